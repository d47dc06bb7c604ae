/*
 * Builds the image object that describes a slot's current acquisition and fills in its header.
 * GetImage works out the geometry and the number of images, and records the store type in the
 * settings. WriteKeys reads that store type back when it picks the data type, so GetImage has to
 * run first. WriteKeys then copies the settings over, with WriteGains and WriteTimeStamps asking
 * the save sources for what the settings do not hold. The user text comes from gKmfComment, a
 * per-slot table that CopyToKmfComment fills; SetKmfComment fills a separate one,
 * gPersistKmfComment.
 */
#include "SaveImage.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "AcqData.h"
#include "AcqTimings.h"
#include "AcquisitionMode.h"
#include "CallFrame.h"
#include "CountConvert.h"
#include "ICCDConfiguration.h"
#include "KelvoMath.h"
#include "LibraryVersion.h"
#include "Micro.h"
#include "NoiseFilter.h"
#include "PhotonCounting.h"
#include "SaveSources.h"
#include "SlotState.h"
#include "TNimboImage.h"

namespace {

// The four read modes are compared with readout_mode, kGatedOperation with SystemOperation and
// kUsbGatedCamera with the capability object's cameraType.
constexpr int kReadFullVerticalBinning = 0;
constexpr int kReadSingleTrack = 3;
constexpr int kReadImage = 4;
constexpr int kReadMultiTrackScan = 6;
constexpr int kGatedOperation = 5;
constexpr int kUsbGatedCamera = 15;
// Fills whichever of the two header temperatures does not apply, so that one of them always holds
// this marker.
constexpr float kNoTemperature = -999.0f;
constexpr const char* kUserType = "User Type";

// Replaces a slot's comment entry with a copy of text (none for null or
// empty).
void ReplaceComment(char*& entry, const char* text) {
  // The copy is complete before the old entry is freed, so text may point into the entry itself,
  // and an allocation that throws leaves the old comment in place.
  char* copy = nullptr;
  if (text != nullptr && *text != '\0') {
    const std::size_t length = std::strlen(text);
    copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
  }
  delete[] entry;
  entry = copy;
}

// The first sub-image as an image-mode save describes it: flipped and
// rotated as the data are, over a sensor of width w and height h.
TSubImage Transformed(const TSubImage& s, const AcqData& acq) {
  const int w = acq.no_horizontal_pixels;
  const int h = acq.no_vertical_pixels;
  TSubImage t = s;
  // Coordinates count from 1 and include both ends, hence the + 1. With w = 1024, columns 1 to 100
  // become 925 to 1024; left and right trade places so that left stays the smaller.
  if (acq.mbImageFlipX) {
    t.left = w - s.right + 1;
    t.right = w - s.left + 1;
  }
  if (acq.mbImageFlipY) {
    t.bottom = h - s.top + 1;
    t.top = h - s.bottom + 1;
  }
  // A quarter turn makes rows of columns. With w = 1024 and h = 256, the area left 1, right 100,
  // bottom 1, top 50 turns clockwise into left 1, right 50, bottom 925, top 1024, and
  // anticlockwise into left 207, right 256, bottom 1, top 100. Clockwise wins if both flags are
  // set.
  if (acq.mbImageClock) {
    t.left = s.bottom;
    t.top = w - s.left + 1;
    t.right = s.top;
    t.bottom = w - s.right + 1;
  } else if (acq.mbImageAntiClock) {
    t.left = h - s.top + 1;
    t.top = s.right;
    t.right = h - s.bottom + 1;
    t.bottom = s.left;
  }
  return t;
}

// The header's code for the readout port: 0 for all ports, 1 to 4 for a single corner, and -1 when
// the sensor has no port configuration or the mode is neither of these.
int PortReadoutMode(const AcqData& acq, const TSaveCapabilities& caps) {
  if (!caps.sensorPortConfiguration) return -1;
  if (acq.mPortMode.IsAllPortsMode()) return 0;
  if (!acq.mPortMode.IsSinglePortMode()) return -1;
  switch (acq.mSinglePortSelected.Get()) {
    case TSinglePortSelected::BottomLeft:
      return 1;
    case TSinglePortSelected::BottomRight:
      return 2;
    case TSinglePortSelected::TopLeft:
      return 3;
    case TSinglePortSelected::TopRight:
      return 4;
  }
  return -1;
}

// Pre-amp gain and sensitivity of the selected channel, speed and gain.
void WriteGains(TNimboImageData& x, AcqData& acq, Micro& micro, TSaveSources& sources) {
  // An index outside the speed table falls back to entry 0, which keeps the channel lookup below
  // within its array.
  const int index = acq.readout_index >= 0 && acq.readout_index < AcqData::kMaxReadoutSpeeds ? acq.readout_index : 0;
  const int channel = acq.readout_channel[index];
  int gain = acq.mPreAmpGainIndex;
  float preAmpGain = 0.0f;
  // With a dual pre-amp the header gets the index itself as its gain, and that index also goes
  // into the sensitivity query. The digital case looks its gain up by its own index but leaves the
  // query's index at mPreAmpGainIndex.
  if (micro.IsDualPreAmpPresent()) {
    preAmpGain = static_cast<float>(acq.mDualPreAmpGainIndex);
    gain = acq.mDualPreAmpGainIndex;
  } else if (micro.IsDigitalPreAmpPresent(channel)) {
    sources.PreAmpGain(static_cast<int>(acq.muiDigitalPreAmpIndex), &preAmpGain);
  } else if (gain >= 0 && gain < static_cast<int>(sizeof acq.mPreAmpGain / sizeof acq.mPreAmpGain[0])) {
    preAmpGain = acq.mPreAmpGain[gain];
  }
  x.SetPreAmpGain(preAmpGain);
  // The speed index for the query counts the table entries after the selected one that share its
  // channel and lie below the amplifier's limit. With four entries on one channel, entry 1
  // selected and entries 2 and 3 below the limit, speed is 2; with the last entry selected it is
  // 0.
  int speed = 0;
  const float limit = acq.mAmplifier == 0 ? acq.mMaxLSSpeed : acq.mMaxHRSpeed;
  const int speeds = acq.number_readout_speeds < AcqData::kMaxReadoutSpeeds ? acq.number_readout_speeds : AcqData::kMaxReadoutSpeeds;
  for (int i = speeds - 1; i > index; --i)
    if (acq.readout_channel[i] == channel && limit > acq.readout_speed[i]) ++speed;
  // The query's status is not looked at: the header gets 0 unless the source writes a value.
  float sensitivity = 0.0f;
  sources.Sensitivity(channel, speed, acq.mAmplifier, gain, &sensitivity);
  x.SetSensitivity(sensitivity);
}

// The start time and the per-image times and ticks when the transport keeps
// metadata; else the save's time stays.
void WriteTimeStamps(TNimboImage& image, TSaveSources& sources) {
  SYSTEMTIME start{};
  float fromStart = 0.0f;
  if (sources.MetaDataInfo(&start, &fromStart, 0) != STATUS_SUCCESS) {
    image.SetMetaData(0);
    return;
  }
  image.SetMetaData(1);
  image.SetTime(TimeFromSystemTime(start));
  // Each image is made of this many frames, so image i starts at frame accumulations x i. The
  // count comes from the image's own header, which WriteKeys must have set before this runs.
  const uint64_t accumulations = image.GetNoIntegrations() > 0 ? static_cast<uint64_t>(image.GetNoIntegrations()) : 0;
  for (uint32_t i = 0; i < image.GetNumberImages(); ++i) {
    // Reckoned in 64 bits, since a long accumulated series can pass the 32-bit frame numbers the
    // sources take; such a frame is not asked for and its time or ticks stay 0. With 10
    // accumulations, i = 2 gives frame 20: the times query counts from 1 and asks for 21, the raw
    // metadata counts from 0 and asks for 20.
    const uint64_t frame = accumulations * i;
    unsigned long long t = 0;
    if (frame + 1 <= UINT32_MAX) sources.RelativeImageTimes(static_cast<unsigned int>(frame + 1),
                                                             static_cast<unsigned int>(frame + 1), &t, 1);
    // The time is stored as a thousandth of the source's value, so 1500000 becomes 1500.
    image.SetImageTime(i + 1, (KelvoUtility::TKelvoMath::Cast2UInt(static_cast<double>(t) * 0.001)));
    unsigned int word = 0;
    unsigned long long ticks = 0;
    if (frame <= UINT32_MAX) sources.RawMetaData(&word, &ticks, static_cast<unsigned int>(frame));
    image.SetImageTicks(i + 1, ticks);
  }
}

}  // namespace

std::unique_ptr<TNimboImage> GetImage(AcqData& acq, int storeType, bool allocate) {
  const bool fastKinetics = acq.mode == kAcqModeFastKinetics;
  const int readMode = acq.readout_mode;
  // These modes describe their data with one sub-image however many the settings list; the others
  // use the whole list.
  int subImages = fastKinetics || readMode == kReadFullVerticalBinning || readMode == kReadSingleTrack ||
                          readMode == kReadImage
                      ? 1
                      : acq.no_subimages;
  // Changes the caller's settings, not just the image: WriteKeys chooses the y data type from this
  // field.
  acq.store_type = static_cast<uint16_t>(storeType & 0xFF);
  int images = 1;
  // Fast kinetics counts its tracks as images only in storage mode 1 or with a time scan.
  // Otherwise a series length is used only for store type 0 in a kinetic series, or in frame
  // transfer with its acquisition mode 1; all else is one image.
  if (fastKinetics) {
    if (acq.mFKStorageMode == 1 || acq.TimeScanAcqMode != 0) images = acq.FKTracks;
  } else if (storeType == 0 && (acq.mode == kAcqModeKineticSeries ||
                                 (acq.mode == kAcqModeFrameTransfer && acq.FrameTransferAcqMode == 1))) {
    images = acq.number_in_series;
  }
  if (images < 1) images = 1;
  std::vector<TSubImage> list;
  if (acq.sub_images != nullptr && acq.no_subimages > 0) {
    if (readMode == kReadImage) {
      list.push_back(Transformed(acq.sub_images[0], acq));
    } else {
      list.assign(acq.sub_images, acq.sub_images + acq.no_subimages);
    }
  }
  // The constructor is never told of more sub-images than the list holds; with no list the count
  // drops to 0 and the pointer is null.
  if (subImages > static_cast<int>(list.size())) subImages = static_cast<int>(list.size());
  // A quarter turn swaps the sides: a 1024 by 256 sensor passes 1024 as the vertical extent and
  // 256 as the horizontal one.
  const bool rotated = acq.mbImageClock || acq.mbImageAntiClock;
  TKelvoRect rect(1, rotated ? acq.no_horizontal_pixels : acq.no_vertical_pixels,
                  rotated ? acq.no_vertical_pixels : acq.no_horizontal_pixels, 1);
  if (fastKinetics && !list.empty()) rect.top = list[0].top;
  return std::unique_ptr<TNimboImage>(new (std::nothrow) TNimboImage(
      rect, subImages, list.empty() ? nullptr : list.data(), images, false, allocate, DataStore::PixelFloat));
}

void WriteKeys(TNimboImage& image, int slot, AcqData& acq, Micro& micro, const TSaveCapabilities& caps,
               TSaveSources& sources) {
  TNimboImageData& x = image;
  // A provisional time, the moment of the save; WriteTimeStamps below replaces it with the
  // acquisition's start when there is metadata.
  x.SetTime(static_cast<int64_t>(std::time(nullptr)));
  x.SetHeadModel(acq.szHead != nullptr ? acq.szHead : "");
  float temperature = 0.0f;
  const unsigned int temperatureStatus = sources.Temperature(&temperature);
  // At a settled temperature the header records the set point, not the reading. Otherwise the
  // reading goes into the unstabilized field: a reading of -42.5 is stored there, with -999 as the
  // temperature.
  if (temperatureStatus == STATUS_SUCCESS || temperatureStatus == STATUS_TEMP_STABLE) {
    x.SetUnstabilizedTemperature(kNoTemperature);
    x.SetTemperature(static_cast<float>(acq.set_temperature));
  } else {
    x.SetUnstabilizedTemperature(temperature);
    x.SetTemperature(kNoTemperature);
  }
  TShutter& shutter = x.GetShutter();
  shutter.SetClosingTime(acq.shutter.GetClosingTime());
  shutter.SetType(acq.shutter.GetType());
  shutter.SetMode(acq.shutter.GetMode());
  shutter.SetExternalType(acq.shutter.GetExternalType());
  shutter.SetExternalMode(acq.shutter.GetExternalMode());
  shutter.SetCustomMode(acq.shutter.GetCustomMode());
  shutter.SetCustomBgMode(acq.shutter.GetCustomBgMode());
  image.SetPixelLength(acq.pixel_width);
  image.SetPixelHeight(acq.pixel_height);
  image.SetXType(static_cast<unsigned char>(acq.x_data_type & 0xFF), kUserType);
  image.SetXUnit(acq.x_unit, kUserType);
  image.SetXCalConstants(acq.x_cal[0], acq.x_cal[1], acq.x_cal[2], acq.x_cal[3]);
  AcqTimes times;
  {
    AcqTimings timings(acq, slot);
    timings.GetTimings(&times);
  }
  x.SetFilename("Acquisition");
  // In fast kinetics the exposure time also serves as the kinetic cycle time, and the read pattern
  // comes from FKReadMode. The delay and accumulate cycle below come from the computed timings in
  // either case.
  if (acq.mode == kAcqModeFastKinetics) {
    x.SetExposureTime(acq.FKExposureTime);
    x.SetKineticCycleTime(acq.FKExposureTime);
    x.SetReadPattern(static_cast<unsigned char>(acq.FKReadMode & 0xFF));
  } else {
    x.SetExposureTime(times[AcqTimes::Exposure]);
    x.SetKineticCycleTime(times[AcqTimes::KineticCycle]);
    x.SetReadPattern(acq.readout_mode);
  }
  x.SetDelay(times[AcqTimes::DelayCycle]);
  x.SetIntegrationCycleTime(times[AcqTimes::AccumulateCycle]);
  x.SetMode(acq.mode);
  x.SetTriggerSource(acq.trigger_source);
  x.SetNoIntegrations(acq.no_of_accumulations);
  image.SetKelvoImagePortReadoutMode(PortReadoutMode(acq, caps));
  const TICCDConfiguration& iccd = acq.mICCDConfiguration;
  // With Gatrix set, delay and width come from T1 and T2, and the step is the first coefficient of
  // the constant step setting; the second is not used.
  if (acq.Gatrix != 0) {
    x.SetGateDelay(static_cast<float>(acq.T1));
    x.SetGateWidth(static_cast<float>(acq.T2));
    double c1 = 0.0, c2 = 0.0;
    iccd.GetDelayStep().GetCoefficients(TDDGStepSetting::Constant, c1, c2);
    x.SetGateStep(static_cast<float>(c1));
  } else {
    x.SetGateDelay(acq.gate_delay);
    x.SetGateWidth(acq.gate_width);
    x.SetGateStep(acq.gate_step);
  }
  if (acq.SystemOperation == kGatedOperation) x.SetGateMode(static_cast<int32_t>(iccd.GetGater().GetMode()));
  x.SetOperation(acq.SystemOperation);
  x.SetPixelReadoutTime(acq.data_h_shift_speed);
  x.SetCentreRow(acq.center_row);
  x.SetRowOffset(acq.track_offset);
  x.SetFastTrackHeight(acq.FKRows);
  x.SetVShiftSpeed(acq.data_v_shift_speed);
  x.SetIOC(iccd.GetIOC().GetEnabled() ? 1 : 0);
  x.SetFreq(static_cast<float>(iccd.GetIOC().GetFrequency()));
  x.SetMCP(iccd.GetTessalineEnabled() ? 1 : 0);
  x.SetInsertionDelay(acq.b_insertionDelay ? 1 : 0);
  x.SetVertClockAmp(acq.VertClockAmp);
  TICCDSave& iccdSave = x.GetICCDSave();
  iccdSave.SetTriggerLevel(acq.mTriggerLevel);
  iccdSave.SetTriggerTermination(static_cast<int>(iccd.GetTriggerTermination()));
  iccdSave.SetInvertTriggerSource(acq.mbTriggerInvert);
  // The gain is recorded as 0 unless EM gain is active or the system is gated, so a leftover
  // setting does not look as if it had been applied.
  x.SetGain(acq.mEMGainActive != 0 || acq.SystemOperation == kGatedOperation ? acq.Gain : 0);
  x.SetEMRealGain(acq.mEMGainMode == 2 || acq.mEMGainMode == 3 ? 1 : 0);
  x.SetOutputAmp(acq.mAmplifier);
  WriteGains(x, acq, micro, sources);
  // Without a count convert or photon counting object, these fields keep what the image already
  // held. The noise filter differs: its mode and threshold are written either way, as 0 when there
  // is no filter.
  if (const TCountConvert* convert = acq.GetCountConvertInstance()) {
    x.SetWavelength(convert->GetDetectionWavelength());
    x.SetCountConvert(convert->GetAvailability() ? 1 : 0);
    x.SetCountConvertMode(convert->GetMode());
  }
  if (const TPhotonCounting* counting = acq.GetPhotonCountingInstance())
    x.SetPhotonCountingEnabled(counting->GetEnabled() ? 1 : 0);
  uint32_t filterMode = 0;
  float threshold = 0.0f;
  if (const TNoiseFilter* filter = acq.GetNoiseFilterInstance()) {
    filter->GetChosenFilter(&filterMode);
    filter->GetNoiseThreshold(&threshold);
  }
  x.SetFilterMode(filterMode);
  x.SetThreshold(threshold);
  if (acq.readout_mode == kReadMultiTrackScan) {
    x.SetSIDisplacement(acq.mSubFrameDisplacement);
    x.SetSINumberSubframes(acq.mMultiTrackScan.NumberSubframes);
  } else {
    x.SetSIDisplacement(0);
    x.SetSINumberSubframes(1);
  }
  x.SetAveragingFilterMode(static_cast<int32_t>(acq.mAveragingFilterMode));
  x.SetAveragingFactor(acq.mAveragingFactor);
  x.SetFrameCount(acq.mAveragingFrameCount);
  // Has to follow SetTime and SetNoIntegrations above: it overrides the first and multiplies by
  // the second.
  WriteTimeStamps(image, sources);
  int serial = 0;
  micro.GetSerial(&serial);
  x.SetSerial(serial);
  x.SetNumPulses(static_cast<int32_t>(iccd.GetIOC().GetActualNoOfPulses()));
  x.SetFrameTransferAcqMode(acq.FrameTransferAcqMode);
  x.SetBaselineClamp(acq.mBaselineClamp);
  x.SetPreScan(static_cast<int32_t>(acq.mPreScan));
  x.SetBaselineOffset(acq.mBaselineOffset);
  x.SetFlipX(acq.mbImageFlipX ? 1 : 0);
  x.SetFlipY(acq.mbImageFlipY ? 1 : 0);
  x.SetClock(acq.mbImageClock ? 1 : 0);
  x.SetAClock(acq.mbImageAntiClock ? 1 : 0);
  unsigned int major = 0, minor = 0, build = 0, revision = 0;
  getSDKVersion(major, minor, build, revision);
  x.SetSWVersionEx(major, minor, build, revision);
  // Store types 1 and 2 are their own y type; any other takes the low byte of data_type, so store
  // type 0 with data_type 3 gives 3.
  const int yType = acq.store_type == 1 ? 1 : acq.store_type == 2 ? 2 : (acq.data_type & 0xFF);
  image.SetYType(static_cast<unsigned char>(yType), kUserType);
  // A null entry means no comment, and the user text is left alone. The slot is used as an index
  // without a check here, so the caller must pass a valid one.
  if (const char* comment = gKmfComment[slot]) {
    x.GetUserText().SetText(comment, static_cast<unsigned int>(std::strlen(comment)));
  }
  if (caps.cameraType == kUsbGatedCamera) {
    iccdSave.LoadICCDInfo(&iccd);
    // Set after the load, so that the value from the settings is the one that stands.
    iccdSave.SetInsertionDelay(acq.b_insertionDelay ? 1 : 0);
  }
  image.SetFastKineticsStorageMode(acq.mFKStorageMode);
  image.SetFastKineticsTimeScanMode(acq.TimeScanAcqMode);
}

int64_t TimeFromSystemTime(const SYSTEMTIME& time) {
  std::tm calendar{};
  // The C calendar counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
  // Milliseconds are dropped.
  calendar.tm_year = time.wYear - 1900;
  calendar.tm_mon = time.wMonth - 1;
  calendar.tm_mday = time.wDay;
  calendar.tm_hour = time.wHour;
  calendar.tm_min = time.wMinute;
  calendar.tm_sec = time.wSecond;
  // The C library decides whether summer time was in force: a fixed flag
  // would put a summer acquisition's start an hour off.
  calendar.tm_isdst = -1;
  // A time that mktime cannot represent comes back as -1.
  return static_cast<int64_t>(std::mktime(&calendar));
}

void CopyToKmfComment(int slot, const char* comment) {
  // An invalid slot is ignored without any sign to the caller.
  if (!ValidSlot(slot)) return;
  ReplaceComment(gKmfComment[slot], comment);
}

extern "C" unsigned int SetKmfComment(char* comment) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: comment[ %s ]\n", OutText(comment));
  call.Act([&]() -> unsigned int {
    // Writes the persistent entry only; WriteKeys reads gKmfComment, so the text reaches a saved
    // image only once it has been copied there. The call answers success even when the slot is
    // invalid and nothing was stored.
    if (ValidSlot(call.Slot())) ReplaceComment(gPersistKmfComment[call.Slot()], comment);
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}
