// The parameter set-up of the next acquisition: what the slot's settings mean
// for a PCI card (sensor format, parameter block, gater block, readout
// pattern), for the transport (counters, delay, gating, trigger) and for the
// engine FPGA, and the controller's own record of the acquisition that the
// memory set-up, the transfer sizing and the image retrieval read.
//
// An acquisition of another shape than the settings say is built by
// rewriting the settings for a while (accumulations run as a kinetic series
// of single scans); the caller's values are put back on every way out.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AcqData.h"
#include "AcqTimings.h"
#include "AcquisitionMode.h"
#include "CameraModeChecker.h"
#include "ColumnCorrect.h"
#include "CountConvert.h"
#include "Device.h"
#include "ICCDConfiguration.h"
#include "KelvoMath.h"
#include "Micro.h"
#include "PatternGenerator.h"
#include "PhotonCounting.h"
#include "SlotState.h"
#include "SoftTriggerValidate.h"
#include "kelvostatus.h"

namespace {

// Words of the parameter block (byte offset / 4).
enum TBlockWord : int {
  kAcquisitionModeWord = 0,
  kReadModeWord = 1,
  kStoreTypeWord = 2,
  kTriggerWord = 3,
  // Word 4 has no name and is not written in this set-up; the block starts zeroed, so it goes out
  // as 0.
  kExposureWord = 5,
  kDelayKeepCleansWord = 6,
  kAccumulateKeepCleansWord = 7,
  kKineticKeepCleansWord = 8,
  kAccumulationsWord = 9,
  kImagesWord = 10,
  kDummyVShiftWord = 11,
  kDataVShiftWord = 12,
  kVerticalHorizontalWord = 13,
  kDummyHShiftWord = 14,
  kDataHShiftWord = 15,
  kFKRowsWord = 16,
  kFKTracksWord = 17,
  kTimeBaseWord = 18,
  kDumpModeWord = 19,
  kChipTypeWord = 20,
  kFTExtraTimeWord = 21,
  kPipelineWord = 22,
  kFastReadoutWord = 23,
  kFirstDMAWord = 24,
  kSecondDMAWord = 25,
  kFKVerticalShiftWord = 26,
  kImageLengthWord = 27,
  kImagesPerDMAWord = 28,
};

constexpr int kRunTillAbortImages = 2147483647;
constexpr int kRestartedRunTillAbortImages = 65000;
constexpr int kAccumulateAsSeriesOperation = 99;
constexpr int kGatedOperation = 5;
// The pipeline table holds a column of four speeds for unbinned readout,
// then one for binned readout.
constexpr int kPipelineSpeeds = 4;
// MHz added to a readout rate before it is truncated to whole MHz.
constexpr double kSpeedTolerance = 0.0001;
// Controller programs after this version take 16-bit images as half as many
// 32-bit words.
constexpr uint32_t kLastFullWordProgram = 150;

// A figure of the settings as a signed 32-bit word: truncated toward zero,
// held inside the word's range, 0 for not-a-number.
int32_t TruncatedWord(double value) { return KelvoUtility::TKelvoMath::Cast2Int(value); }

// Saturates instead of wrapping. Callers multiply in 64 bits first, so a large stretch factor ends
// at INT32_MAX rather than at a negative row count.
int32_t Clamped(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A negative value goes out as its two's complement pattern: -1 becomes 0xFFFFFFFF.
uint32_t Word(int64_t value) { return static_cast<uint32_t>(Clamped(value)); }

// Seconds to the card's microseconds: value × 10^6 + rounding, truncated.
uint32_t Microseconds(float seconds, double rounding) {
  // A rounding of 0.5 gives the nearest microsecond, while 0.1 all but truncates and only lifts
  // values just below a whole one. With 0.1, 4.95 µs gives 5 and 4.85 µs gives 4; with 0.5 both
  // give 5.
  return static_cast<uint32_t>(TruncatedWord(static_cast<double>(seconds) * 1e6 + rounding));
}

// A gate time in seconds as whole nanoseconds, rounded up.
int GateNanoseconds(float seconds) {
  // Taking off 0.1 ns first keeps float noise from adding a whole nanosecond: 5.05 ns gives 5,
  // while 5.2 ns gives 6. A time of 0 becomes the ceiling of -0.1, which is 0, so an unset gate
  // step still tests as no step.
  return TruncatedWord(std::ceil((static_cast<double>(seconds) - 1e-10) * 1e9));
}

// Counts of images and accumulations are at least 1.
int64_t AtLeastOne(int64_t value) { return value < 1 ? 1 : value; }

// The slow-vertical factor stretches every row; 0 or less is no valid
// setting (it would make every vertical figure 0), so it counts as 1 as it
// does for the timing model.
int64_t SlowVerticalFactor(const AcqData& acq) {
  return acq.FakeSlowVerticalSpeedFactor < 1 ? 1 : acq.FakeSlowVerticalSpeedFactor;
}

// The rows a photon-counting CCD reads in image mode: one row more at full
// resolution, else enough for the binned row above the full image.
int64_t PhotonCountingRows(const AcqData& acq) {
  // With 512 rows, full resolution gives 513. Otherwise an image ending at row 512 with a binning
  // of 4 needs 516, while one ending at row 500 needs 504 and keeps the 512 rows of the sensor.
  const int64_t rows = acq.no_vertical_pixels;
  if (acq.FullResolution != 0) return rows + 1;
  const int64_t needed = int64_t{acq.FullImageVEnd} + acq.FullImageVBin;
  return needed > rows ? needed : rows;
}

bool HasSubImages(const AcqData& acq) { return acq.sub_images != nullptr && acq.no_subimages > 0; }

// What the parameter set-up rewrites in the caller's settings while it
// builds a kinetic series out of accumulations, put back on every way out.
class TSeriesSettingsGuard {
 public:
  // The values are saved here, so the guard must be built before the first rewrite. It refers to
  // the caller's settings, which must outlive it.
  explicit TSeriesSettingsGuard(AcqData& acq)
      : mAcq(acq),
        mMode(acq.mode),
        mAccumulations(acq.no_of_accumulations),
        mSeries(acq.number_in_series),
        mAccumulateCycle(acq.accumulate_cycle_time),
        mKineticCycle(acq.kinetic_cycle_time) {}
  ~TSeriesSettingsGuard() { Restore(); }
  TSeriesSettingsGuard(const TSeriesSettingsGuard&) = delete;
  TSeriesSettingsGuard& operator=(const TSeriesSettingsGuard&) = delete;

  // Arms Restore. A block that changes one of the saved fields must call this, or the change stays
  // in the caller's settings. Calling it twice does no harm, because the values were saved at
  // construction.
  void Rewritten() { mRewritten = true; }
  void Restore() {
    if (!mRewritten) return;
    mAcq.mode = mMode;
    mAcq.no_of_accumulations = mAccumulations;
    mAcq.number_in_series = mSeries;
    mAcq.accumulate_cycle_time = mAccumulateCycle;
    mAcq.kinetic_cycle_time = mKineticCycle;
    // Disarms the guard, so that after an explicit Restore the destructor does not write the saved
    // values a second time.
    mRewritten = false;
  }

 private:
  AcqData& mAcq;
  uint8_t mMode;
  int32_t mAccumulations;
  int32_t mSeries;
  float mAccumulateCycle;
  float mKineticCycle;
  bool mRewritten = false;
};

}  // namespace

// Looks up the pipeline value of the selected readout speed, and gives 0 unless the shift time and
// the selected speed agree. A shift of 0.1 µs makes 10 MHz, so readout_speed[index] must be
// exactly 10. With index 2 the result is then PipeLine[2] unbinned or PipeLine[6] binned. A speed
// that is not a whole number of MHz fails the comparison and gives 0 too.
uint32_t Micro::PipelineSetting(const AcqData& acq) {
  const double shift = acq.data_h_shift_speed;
  // A shift time of 0 (or one that is no time at all) names no speed.
  if (!(shift > 0.0) || !std::isfinite(shift)) return 0;
  // The rate is a whole number of MHz held in a single float: 0.2 µs comes
  // out a hair below 5 MHz, which truncation alone would make 4.
  const double megahertz = (1.0 / shift) * 0.000001 + kSpeedTolerance;
  // Converting a double beyond the range of int is undefined, so a tiny shift time has to leave
  // before the cast.
  if (!(megahertz < 2147483647.0)) return 0;
  const int speed = static_cast<int>(megahertz);
  const int index = acq.readout_index;
  const int speeds = std::min(acq.number_readout_speeds, AcqData::kMaxReadoutSpeeds);
  // Without the kPipelineSpeeds limit, an index of 4 or more in the unbinned column would run on
  // into the binned one.
  if (index < 0 || index >= speeds || index >= kPipelineSpeeds) return 0;
  if (acq.readout_speed[index] != static_cast<float>(speed)) return 0;
  // The first sub-image alone decides for the whole readout, and having no sub-images counts as
  // unbinned.
  const bool unbinned = !HasSubImages(acq) || acq.sub_images[0].horizontal_bin == 1;
  return static_cast<uint32_t>(acq.PipeLine[(unbinned ? 0 : kPipelineSpeeds) + index]);
}

// Announces the sensor's geometry to the card as bottom, image and top rows, then left, image and
// right columns. Only the rows are stretched: 512 rows with a factor of 2 go out as 1024.
// UploadReadoutPattern derives its detector with the same corrections, so a change to one must be
// made in the other, or the pattern no longer fits the announced format.
unsigned int Micro::SendSensorFormat(AcqData& acq, bool photonCountingCCD) {
  const int64_t factor = SlowVerticalFactor(acq);
  int64_t rows = acq.no_vertical_pixels;
  int64_t left = acq.left_dummy_pixels;
  int64_t right = acq.right_dummy_pixels;
  if (photonCountingCCD) {
    if (acq.readout_mode == 4) {
      int leftCorrection = 0, rightCorrection = 0;
      GetEMCCDCorrection(acq, &leftCorrection, &rightCorrection);
      // A dummy count of 0 or less is no readout the card can make.
      left = std::max<int64_t>(left + leftCorrection, 1);
      right = std::max<int64_t>(right + rightCorrection, 1);
      rows = PhotonCountingRows(acq);
    } else {
      // Outside image mode the whole register length is added as further dummy pixels on the left,
      // and the right side stays as set.
      left += acq.mEMCCDRegisterSize;
    }
  }
  const int32_t record[6] = {Clamped(acq.bottom_dummy_pixels * factor), Clamped(rows * factor),
                             Clamped(acq.top_dummy_pixels * factor),    Clamped(left),
                             acq.no_horizontal_pixels,                  Clamped(right)};
  return SetSensorFormat(record);
}

// Joins directory, file prefix and, for appending spool modes, a suffix into one path: "/data/run"
// and "a" give "/data/run/a". The strnlen limits keep a text without a terminator from being read
// past kTextLength. When spooling is off, that is recorded too, so the spool set-up of an earlier
// acquisition does not carry over.
unsigned int Micro::RecordSpool(AcqData& acq) {
  if (!acq.bSpool) return SetSpool(0, 1, nullptr, 0, 0, false);
  std::string text;
  if (acq.mSpoolPath != nullptr) {
    text.assign(acq.mSpoolPath, strnlen(acq.mSpoolPath, AcqData::kTextLength));
    if (!text.empty() && text.back() != '/') text += '/';
  }
  if (acq.filePrefix != nullptr) text.append(acq.filePrefix, strnlen(acq.filePrefix, AcqData::kTextLength));
  const bool append = (acq.miSpoolMode == 5 || acq.miSpoolMode == 6) && acq.mbAppendSpoolFile;
  if (append) {
    char suffix[AcqData::kTextLength] = {};
    acq.GetAppendString(suffix);
    text += suffix;
  }
  // The spool files are named from this text: one cut short would write
  // them somewhere the caller did not ask for.
  if (text.size() >= sizeof m_spool.path) {
    SetSpool(0, 1, nullptr, 0, 0, false);
    return STATUS_SPOOL_SETUP_ERROR;
  }
  // The counter moves only after the path was found to fit, so a refused path leaves it alone. It
  // stops at INT32_MAX, since going further would overflow.
  if (append && acq.increment < INT32_MAX) ++acq.increment;
  return SetSpool(1, acq.miSpoolMode, text.c_str(), 1, acq.miSpoolType, acq.mbSpoolRamDisk);
}

// Programs the gate by one of three routes, or clears it when the system is not gated or has no
// gater. Each route also finds out whether the gate steps during the series; that answer goes to
// the transport as its kinetic wait and to the card as the kKineticWait instruction. The
// instruction is sent even without a transport device, and then carries 0.
unsigned int Micro::SetGatingForAcquisition(AcqData& acq) {
  const TICCDConfiguration& iccd = acq.mICCDConfiguration;
  const bool slotValid = m_slot >= 0 && m_slot < kMaxCameraSlots;
  // Board number 0 is a valid gater board, but address 0 means there is none.
  const bool gaterOnSlot = slotValid && microGaterBoard[m_slot] >= 0 && microGaterAddress[m_slot] > 0;
  const bool gated = m_systemOperation == kGatedOperation;
  bool step = false;
  if (mp_device != nullptr) {
    Device& device = *mp_device;
    const bool ioc = iccd.GetIOC().GetEnabled();
    const bool opticalWidth = iccd.GetOpticalWidthEnabled();
    auto delayStep = [&]() {
      const TDDGStepSetting& setting = iccd.GetDelayStep();
      if (setting.GetMode() == TDDGStepSetting::NoStep) {
        // Writes a zero step instead of just returning, so that a step programmed for an earlier
        // acquisition does not stay in force.
        device.SetVariableStep(0, 0.0, 0.0);
        return false;
      }
      double first = 0.0, second = 0.0;
      setting.GetCoefficients(first, second);
      device.SetVariableStep(setting.GetMode(), first, second);
      return true;
    };
    auto noGate = [&]() {
      device.SetGater(0.0, 0.0, false, false);
      device.SetVariableStep(0, 0.0, 0.0);
    };
    if (IsUSBGatrixPresent()) {
      if (gated && gaterOnSlot) {
        const __DDGTimingPair& gate = iccd.GetGater().GetTime();
        device.SetGater(static_cast<double>(gate.delay.GetU64TimePS()), static_cast<double>(gate.width.GetU64TimePS()),
                        ioc, opticalWidth);
        step = delayStep();
      } else {
        noGate();
      }
    } else if (acq.Gatrix == 1) {
      if (gated) {
        device.SetGater(acq.T1, acq.T2, ioc, opticalWidth);
        step = delayStep();
      } else {
        noGate();
      }
    } else if (gated && gaterOnSlot) {
      const int stepNs = GateNanoseconds(acq.gate_step);
      // The order here is delay, step, width, not the delay and width pair of the other routes.
      // The step is judged after rounding, so a gate_step of 0 s gives 0 ns and asks for no
      // kinetic wait.
      device.SetGater(GateNanoseconds(acq.gate_delay), stepNs, GateNanoseconds(acq.gate_width));
      step = stepNs != 0;
    } else {
      device.SetGater(0, 0, 0);
    }
    device.SetTrigger(acq.trigger_source);
    device.SetAveragingFilterMode(acq.mAveragingFilterMode == 6 ? 1 : 0);
    device.SetKineticWait(step ? 1u : 0u);
  }
  TInstruction instruction{KelvoInstruction::kKineticWait, step ? 1u : 0u, 0, 0}, reply;
  return static_cast<unsigned int>(UpLoadInstruction(instruction, reply, nullptr));
}

// Runs after the parameter block and the gating were accepted. It returns nothing, so its write
// results do not reach the caller of SetAcquisitionParameters.
void Micro::WriteAcquisitionFPGAOutputs(AcqData& acq) {
  unsigned int amplifierStatus = STATUS_SUCCESS;
  if (IsOutputAmpSelectAvailableViaFPGA()) {
    int type = 0;
    acq.getTypeAmplifier(acq.mAmplifier, &type);
    amplifierStatus = writeAmplifierTypeToFPGA(static_cast<unsigned int>(type));
    if (IsFalcorUltraPresent()) SetCDSTopoutValue(type == 0 ? acq.mTopoutValueEM : acq.mTopoutValueConventional);
  }
  if (IsDefectCorrectionAvailableViaFPGA() && amplifierStatus == STATUS_SUCCESS) {
    ColumnCorrect& corrector = ColumnCorrect::Instance();
    // A binning the corrector cannot handle turns the correction off rather than skipping the
    // write, so a correction enabled earlier does not stay on.
    const unsigned short enable = corrector.IsBinningValid(acq) ? acq.mColumnCorrectionEnabled : 0;
    corrector.SetDefectCorrectionEnabled(enable, this);
    if (enable != 0) corrector.WriteDefectCorrectionToFPGA(acq, this);
  }
  if (IsAdditionalADCConfigurable()) WriteADCMuxSelectToFPGA();
}

// Builds the readout pattern in three steps whose order matters: choose the sub-images, stretch
// their rows by the slow-vertical factor, then apply the photon-counting corrections, which count
// in stretched rows. It reads acq.mode, so it must run while a series rewrite is still in place.
// Without sub-images the generator has nothing to work on and the result is STATUS_PATTERN_ERROR.
unsigned int Micro::UploadReadoutPattern(AcqData& acq, bool photonCountingCCD) {
  // The pattern is built from copies: the settings are never stretched, so
  // they read as before whatever happens here.
  const int64_t factor = SlowVerticalFactor(acq);
  DetectorInfo detector{acq.no_horizontal_pixels,
                        Clamped(acq.no_vertical_pixels * factor),
                        Clamped(acq.top_dummy_pixels * factor),
                        Clamped(acq.bottom_dummy_pixels * factor),
                        acq.left_dummy_pixels,
                        acq.right_dummy_pixels};
  std::vector<TSubImage> subImages;
  int readMode = acq.readout_mode;
  if (acq.mode == kAcqModeFastKinetics && acq.VirtualChip == 0) {
    // Fast kinetics reads one band of tracks × rows below the exposed rows.
    if (HasSubImages(acq)) {
      const TSubImage& first = acq.sub_images[0];
      const int64_t rows = acq.no_vertical_pixels, tracks = acq.FKTracks, height = acq.FKRows;
      // The band sits one track height below the top and holds tracks × height rows. With 1024
      // rows, 4 tracks and a height of 100 it runs from row 525 to row 924, which is 400 rows.
      subImages.push_back(TSubImage{first.left, Clamped(rows - height), first.right,
                                    Clamped(rows - (tracks + 1) * height + 1),
                                    acq.FKReadMode == 0 ? first.vertical_bin : 1, first.horizontal_bin});
    }
    // The band is generated in read mode 1 whatever the settings say, while UpLoadPattern below is
    // still given the caller's readout_mode.
    readMode = 1;
  } else if (HasSubImages(acq)) {
    subImages.assign(acq.sub_images, acq.sub_images + acq.no_subimages);
  }
  for (TSubImage& s : subImages) {
    s.top = Clamped(s.top * factor);
    // Rows count from 1 and both edges are included, so the bottom edge must map to the first of
    // its stretched rows. With a factor of 2, rows 11 to 20 become 21 to 40: twice as many rows,
    // with no gap to the neighbouring area. Scaling the bottom like the top would give 22 and lose
    // a row.
    s.bottom = Clamped((int64_t{s.bottom} - 1) * factor + 1);
    s.vertical_bin = Clamped(s.vertical_bin * factor);
  }
  if (photonCountingCCD) {
    if (acq.readout_mode == 4) {
      int leftCorrection = 0, rightCorrection = 0;
      GetEMCCDCorrection(acq, &leftCorrection, &rightCorrection);
      detector.leftDummy = Clamped(std::max<int64_t>(int64_t{detector.leftDummy} + leftCorrection, 1));
      detector.rightDummy = Clamped(std::max<int64_t>(int64_t{detector.rightDummy} + rightCorrection, 1));
      // The extra row above the image, within the rows the sensor format
      // announced.
      detector.height = Clamped(PhotonCountingRows(acq) * factor);
      if (!subImages.empty()) {
        // One sensor row is already factor rows here, and the binning was stretched in the loop
        // above. With a factor of 1, a top of 512 and a binning of 4, the edge moves to 516, held
        // at the detector height.
        const int64_t raise = acq.FullResolution != 0 ? factor : subImages[0].vertical_bin;
        subImages[0].top = Clamped(std::min<int64_t>(subImages[0].top + raise, detector.height));
      }
    } else {
      detector.leftDummy = Clamped(int64_t{detector.leftDummy} + acq.mEMCCDRegisterSize);
    }
  }
  std::vector<unsigned int> words(kReadPatternCapacity);
  const int count = GenerateReadoutPattern(detector, static_cast<int>(subImages.size()), subImages.data(), readMode,
                                           words.data(), kReadPatternCapacity, acq.mode);
  // No sub-images give no words; a pattern that does not fit the buffer
  // (-1) is no pattern either.
  if (count <= 0) return STATUS_PATTERN_ERROR;
  return static_cast<unsigned int>(UpLoadPattern(words.data(), count, acq.readout_mode));
}

// Sets up the next acquisition in a fixed order. Sensor format and spool path come first, as they
// need no rewritten settings. Then accumulations may become a series, the counts and the image
// shape are recorded, the timings worked out and the parameter block sent. Shutter, gating, photon
// counting, FPGA outputs and readout pattern follow. A failure of the sensor format, spool, block
// or gating step returns at once and leaves the later steps undone.
unsigned int Micro::SetAcquisitionParameters(AcqData& acq, bool uploadTimingProgram) {
  const bool slotValid = m_slot >= 0 && m_slot < kMaxCameraSlots;
  const bool photonCountingCCD = m_falcorGeneration == 0 && acq.PhotonCountingCCD != 0;

  unsigned int status = SendSensorFormat(acq, photonCountingCCD);
  if (status != STATUS_SUCCESS) return status;
  status = RecordSpool(acq);
  if (status != STATUS_SUCCESS) return status;

  // Accumulations run as a series: under system operation 99 when asked,
  // and for the cosmic-ray filter of an accumulation.
  TSeriesSettingsGuard guard(acq);
  m_systemOperation = acq.SystemOperation;
  m_accumulateAsSeries = false;
  if (m_systemOperation == kAccumulateAsSeriesOperation && acq.mode != kAcqModeRealTime && acq.mbAccumulateAsSeries &&
      acq.no_of_accumulations > 1) {
    // An accumulation of 10 scans becomes a kinetic series of 10 images with one accumulation
    // each. The accumulation count must be copied before it is set to 1.
    acq.number_in_series = acq.no_of_accumulations;
    acq.no_of_accumulations = 1;
    acq.mode = kAcqModeKineticSeries;
    m_accumulateAsSeries = true;
    guard.Rewritten();
  }
  // This must follow the rewrite above: an accumulation already turned into a series now counts as
  // a kinetic series of single scans and gets cosmic-ray mode 2, not 1.
  m_cosmicRayMode = 0;
  if (acq.bCosmic) {
    if (acq.mode == kAcqModeAccumulate)
      m_cosmicRayMode = 1;
    else if (acq.mode == kAcqModeKineticSeries && acq.no_of_accumulations == 1)
      m_cosmicRayMode = 2;
  }
  m_storeType = acq.store_type;
  if (m_cosmicRayMode == 1) {
    acq.mode = kAcqModeKineticSeries;
    acq.number_in_series = acq.no_of_accumulations;
    acq.no_of_accumulations = 1;
    // Each scan of the accumulation is now a step of the series, so the series takes over its
    // cycle time. Five accumulations 0.1 s apart become five images 0.1 s apart.
    acq.kinetic_cycle_time = acq.accumulate_cycle_time;
    guard.Rewritten();
  }

  // A first count from the store type: the series length counts for store type 0, under system
  // operation 99 also for store type 1, and for the cosmic-ray series regardless of it. The switch
  // on the mode below may still replace it, for instance by 1 for an accumulation.
  int64_t images = 1;
  if (m_cosmicRayMode == 1)
    images = acq.number_in_series;
  else if (m_systemOperation == kAccumulateAsSeriesOperation)
    images = m_storeType <= 1 ? acq.number_in_series : 1;
  else
    images = m_storeType == 0 ? acq.number_in_series : 1;
  images = AtLeastOne(images);

  const int mode = acq.mode;
  int64_t accumulations = acq.no_of_accumulations;
  if (mode == kAcqModeKineticSeries || RunsTillAbort(mode) ||
      (mode == kAcqModeFrameTransfer && acq.FrameTransferAcqMode == 1)) {
    // The averaging filter comes before the run-till-abort rule: in filter mode 6 its frame count
    // stands in for the accumulations even in a run without end.
    if (acq.mAveragingFilterMode == 6)
      accumulations = acq.mAveragingFrameCount;
    else if (RunsTillAbort(mode))
      accumulations = 1;
  }
  accumulations = AtLeastOne(accumulations);

  // What the memory set-up, the transfer sizing and the retrieval read.
  m_shape.acquisitionMode = mode;
  m_shape.readMode = acq.readout_mode;
  m_shape.virtualChip = acq.VirtualChip != 0;
  // A fast kinetics storage mode stores -1, which matches neither of the time scan values 0 and 1
  // tested in the switch below.
  m_timeScanField = acq.mFKStorageMode != 0 ? -1 : acq.TimeScanAcqMode;
  m_shape.timeScan = IsTimeScanMode();
  m_shape.photonCountingCCD = photonCountingCCD;
  m_shape.fastKineticsTracks = acq.FKTracks;
  const bool series =
      mode == kAcqModeAccumulate || mode == kAcqModeKineticSeries || mode == kAcqModeFrameTransfer;
  m_shape.prescans = series ? acq.mPreScan : 0;
  if (HasSubImages(acq)) {
    const TSubImage& first = acq.sub_images[0];
    const int geometry[6] = {first.left,  first.top,          first.right,
                             first.bottom, first.vertical_bin, first.horizontal_bin};
    std::copy(geometry, geometry + 6, m_shape.firstSubImage);
    // Both edges belong to the image: columns 1 to 1024 with a binning of 2 give a width of 512.
    // Left-over columns are dropped, so 1023 columns give 511, and reversed edges end as a width
    // of 0.
    const int64_t columns = int64_t{first.right} - first.left + 1;
    // A binning of 0 or less bins nothing.
    const int64_t binned = first.horizontal_bin > 0 ? columns / first.horizontal_bin : columns;
    m_shape.imageWidth = binned > 0 ? static_cast<unsigned int>(std::min<int64_t>(binned, UINT32_MAX)) : 0u;
  } else {
    m_shape.imageWidth = 0;
  }

  unsigned int bufferMiB = 0;
  if (mp_device != nullptr) {
    mp_device->GetCircularBufferSize(&bufferMiB);
    mp_device->SetMetaDataTickInterval(acq.mMetadataTickInterval);
  }
  {
    // Counts the whole images that fit: a 64 MiB buffer holds 32 images of 1024 × 1024 pixels at 2
    // bytes each. An image length of 0 gives 0 images instead of a division by zero.
    const uint64_t imageBytes = uint64_t{GetDataLength()} * (m_sixteenBitTransfer != 0 ? 2u : 4u);
    const uint64_t fit = imageBytes == 0 ? 0 : uint64_t{bufferMiB} * 1048576u / imageBytes;
    m_imagesInCircularBuffer = static_cast<unsigned int>(std::min<uint64_t>(fit, UINT32_MAX));
  }

  uint32_t block[kParameterBlockWords] = {};
  {
    AcqTimings timings(acq, m_slot);
    // A single scan without a timing program upload reuses the times already held. The null test
    // makes sure there are times from here on, because they are dereferenced below in every mode.
    if (mode != kAcqModeSingleScan || uploadTimingProgram || mp_acqTimes == nullptr) {
      if (mp_acqTimes == nullptr) mp_acqTimes.reset(new AcqTimes());
      if (uploadTimingProgram && slotValid) {
        patternGenerator[m_slot].SetupParameters(acq);
        patternGenerator[m_slot].WriteLoopBlocks();
      }
      timings.GetTimings(mp_acqTimes.get());
      // Only the checker sees this substitute. It is asked about continuous running for a kinetic
      // series when mbBroltAvailable is set, and for a frame transfer without external trigger;
      // the acquisition itself keeps its mode.
      unsigned int checkedMode = static_cast<unsigned int>(mode);
      if (mode == kAcqModeKineticSeries && acq.mbBroltAvailable) checkedMode = kAcqModeRunTillAbort;
      if (mode == kAcqModeFrameTransfer && acq.trigger_source != 1)
        checkedMode = kAcqModeFrameTransferRunTillAbort;
      const TCameraModeChecker checker(acq.mbBroltAvailable, acq.GetHardwareContinuousMode(), checkedMode,
                                       acq.trigger_source, acq.readout_mode, acq.mAdvancedTriggerModeState,
                                       acq.mbFPGAExtTrigFTAvailable, acq.IsFTCropModeEnabled());
      if (checker.CheckForContinuousModeActive()) {
        m_minCalculatedExposure = timings.GetMinCalculatedExposureTime();
        const bool fastSwitching = mp_softTrigger != nullptr && mp_softTrigger->GetFPGATavrenCompatible();
        // The ring exposure limits go in by address and are not among the values the guard saves,
        // so whatever the call stores there stays in the caller's settings.
        DoExposureTimeRegWrite(checker.GetContinuousMode(), acq.mNumberRingExposureTimes, acq.mRingExposureTimes,
                               acq.mAdjustedRingExposureTimes, &acq.mRingExposureMin, &acq.mRingExposureMax,
                               acq.mCrystalSpeed, acq.data_h_shift_speed, checker.CheckForOverlapped(),
                               checker.GetHardwareContinuousMode(), fastSwitching);
      }
    }

    switch (mode) {
      case kAcqModeRealTime:
      case kAcqModeSingleScan:
      case kAcqModeFastKinetics:
        accumulations = 1;
        // With 8 tracks, time scan value 0 makes one image of 8 accumulations and value 1 makes 8
        // images of one. Otherwise only fast kinetics on a virtual chip counts a track as an
        // image.
        if (m_timeScanField == 0) {
          accumulations = AtLeastOne(acq.FKTracks);
          images = 1;
        } else if (m_timeScanField == 1) {
          images = AtLeastOne(acq.FKTracks);
        } else {
          images = mode == kAcqModeFastKinetics && m_shape.virtualChip ? AtLeastOne(acq.FKTracks) : 1;
        }
        break;
      case kAcqModeAccumulate:
        images = 1;
        break;
      case kAcqModeRunTillAbort:
      case kAcqModeFrameTransferRunTillAbort:
        images = kRunTillAbortImages;
        break;
      case kAcqModeFrameTransfer:
        if (acq.FrameTransferAcqMode == 0) images = 1;
        break;
      default:
        break;
    }
    // These are the final counts. They are recorded before the images per DMA and the 16-bit store
    // decision are worked out.
    m_shape.imageCount = static_cast<unsigned int>(images);
    m_shape.accumulations = static_cast<unsigned int>(accumulations);
    m_scan.imagePixels = GetDataLength();
    m_scan.kineticLength = Clamped(images);
    m_scan.accumulations = Clamped(accumulations);
    m_scan.acquisitionMode = mode;
    m_scan.fastKineticsLength = acq.FKTracks;
    m_scan.fastKineticsSplit = m_shape.virtualChip ? 1 : 0;
    m_imagesPerDMA = GetImagesPerDMA(mp_acqTimes.get(), acq);
    m_scan.imagesPerDriverBuffer = m_imagesPerDMA;

    m_shape.circularBufferPointerMode = mode == kAcqModeSingleScan || RunsTillAbort(mode) ? 1u : 0u;
    const bool transferModeSupported =
        mp_device != nullptr &&
        mp_device->IsModeSupported(m_sixteenBitTransfer != 0 ? Device::eModeStandard : Device::eModeAlternate);
    const TCountConvert* countConvert = acq.GetCountConvertInstance();
    const int countConvertMode = countConvert != nullptr ? countConvert->GetMode() : 0;
    // Sums need more than 16 bits: two readings of 40000 already make 80000. In cosmic-ray mode 1
    // the accumulation count was rewritten to 1, so it has to be excluded separately.
    m_shape.sixteenBitStore = transferModeSupported && countConvertMode == 0 && accumulations == 1 &&
                              m_cosmicRayMode != 1 && acq.mADChannels[SelectedChannel(acq)].mBits <= 16;
    m_dataType = acq.data_type;
    // The FITS spooler's pixel type is the spool type the caller chose.
    m_shape.fitsDataType = static_cast<unsigned int>(std::max(acq.miSpoolType, 0));
    m_shape.readMode = acq.readout_mode;

    SetRetrievalFlips(acq);
    ReadSensorDefects(acq);

    const AcqTimes& times = *mp_acqTimes;
    const bool frameTransfer = IsFrameTransferMode(mode);
    const bool externalTrigger = acq.trigger_source == 1;
    // The card's read mode differs from the setting: 2 is sent as 1, and 0 in a frame transfer
    // mode as 3. Fast kinetics uses its own read mode, or 4 for a time scan. m_shape.readMode
    // keeps the caller's value.
    int readWord = acq.readout_mode;
    if (mode == kAcqModeFastKinetics) readWord = IsTimeScanMode() ? 4 : acq.FKReadMode;
    if (readWord == 2) readWord = 1;
    if (frameTransfer && readWord == 0) readWord = 3;
    block[kReadModeWord] = static_cast<uint32_t>(readWord);
    // The unit depends on the mode: microseconds for fast kinetics, milliseconds from the general
    // exposure time. So 20 µs in fast kinetics is sent as 20, and an ordinary 0.1 s as 100, both
    // rounded to the nearest unit. An externally triggered frame transfer sends 0.
    if (mode == kAcqModeFastKinetics)
      block[kExposureWord] = static_cast<uint32_t>(
          TruncatedWord((static_cast<double>(times[AcqTimes::FastKineticsExposure]) + 0.0000005) * 1e6));
    else if (frameTransfer)
      block[kExposureWord] = externalTrigger ? 0u : static_cast<uint32_t>(timings.FTExposureTime());
    else
      block[kExposureWord] =
          static_cast<uint32_t>(TruncatedWord(static_cast<double>(times[AcqTimes::Exposure]) * 1000.0 + 0.5));
    auto keepCleans = [&](unsigned int (AcqTimings::*count)()) -> uint32_t {
      // The external trigger is tested first, so a triggered frame transfer gets 1 and not 0. The
      // timing model is asked only when neither case applies.
      if (externalTrigger) return 1;
      if (frameTransfer) return 0;
      return (timings.*count)();
    };
    block[kDelayKeepCleansWord] = keepCleans(&AcqTimings::GetDelayKeepCleans);
    block[kAccumulateKeepCleansWord] = keepCleans(&AcqTimings::GetAccumulateKeepCleans);
    block[kKineticKeepCleansWord] = keepCleans(&AcqTimings::GetKineticKeepCleans);
    block[kFKRowsWord] = static_cast<uint32_t>(acq.FKRows);
    block[kFKTracksWord] = static_cast<uint32_t>(acq.FKTracks);
    block[kTimeBaseWord] = m_systemOperation == 2 ? 100u : mode == kAcqModeFastKinetics ? 1u : 1000u;
    block[kDumpModeWord] = static_cast<uint32_t>(acq.DumpMode);
    block[kChipTypeWord] = acq.ChipType;
    block[kFTExtraTimeWord] = frameTransfer && !externalTrigger ? static_cast<uint32_t>(timings.GetFTExtraTime()) : 0u;
    block[kPipelineWord] = PipelineSetting(acq);
    // The limit is 2.1 µs per pixel: a shift of 2 µs counts as fast readout, 2.5 µs does not.
    block[kFastReadoutWord] = acq.data_h_shift_speed < 0.0000021f ? 1u : 0u;
    m_fastKineticsRows = acq.FKRows;
    m_exposureTime = mode == kAcqModeFastKinetics ? times[AcqTimes::FastKineticsExposure] : times[AcqTimes::Exposure];
    if (mp_device != nullptr) {
      const double delayMs = static_cast<double>(times[AcqTimes::DelayCycle]) * 1000.0;
      // Whole milliseconds, cut off: 0.25 s gives 250. Negative, not-a-number or too large delays
      // fail the test and give 0, since casting them would be undefined.
      mp_device->SetDelay(delayMs > 0.0 && delayMs < 4294967295.0 ? static_cast<unsigned int>(delayMs) : 0u);
    }
  }

  // The card runs these modes as a kinetic series; for run till abort the images word below then
  // carries the very large count.
  block[kAcquisitionModeWord] = RunsTillAbort(mode) || mode == kAcqModeTimeDelayedIntegration
                                    ? static_cast<uint32_t>(kAcqModeKineticSeries)
                                    : static_cast<uint32_t>(mode);
  block[kStoreTypeWord] = acq.store_type;
  block[kTriggerWord] = acq.trigger_source;

  const int64_t prescans = m_shape.prescans;
  int64_t accumulationsWord = accumulations;
  int64_t imagesWord = images;
  // These controllers get the prescans folded into the counts. Accumulating 10 scans with 2
  // prescans sends 12 accumulations and 1 image. A series of 5 images with 3 accumulations and 2
  // prescans sends 1 accumulation and 2 + 5 × 3 = 17 images. The transport below still gets the
  // plain counts.
  if (m_falcorGeneration != 0) {
    const bool asAccumulate =
        mode == kAcqModeAccumulate || (mode == kAcqModeFrameTransfer && acq.FrameTransferAcqMode == 0);
    const bool asKinetics =
        mode == kAcqModeKineticSeries || (mode == kAcqModeFrameTransfer && acq.FrameTransferAcqMode != 0);
    if (asAccumulate) {
      accumulationsWord = accumulations + prescans;
      imagesWord = 1;
    } else if (asKinetics) {
      accumulationsWord = 1;
      // Clamped before the product can leave 64 bits.
      imagesWord = prescans + std::min<int64_t>(images, INT32_MAX) * std::min<int64_t>(accumulations, INT32_MAX);
    }
  }
  block[kDummyVShiftWord] = Microseconds(acq.dummy_v_shift_speed, 0.1);
  block[kDataVShiftWord] = Microseconds(acq.data_v_shift_speed, 0.1);
  block[kVerticalHorizontalWord] = Microseconds(acq.vertical_horizontal_time, 0.5);
  block[kDummyHShiftWord] = Microseconds(acq.dummy_h_shift_speed, 0.5);
  block[kDataHShiftWord] = Microseconds(acq.data_h_shift_speed, 0.5);
  if (mp_device != nullptr) {
    mp_device->SetAccumulation(static_cast<unsigned int>(accumulations));
    mp_device->SetSeriesLength(static_cast<unsigned int>(images));
    // Tests the rounded microseconds, so shift times from about 0.5 up to 1.5 µs count as 1.
    mp_device->SetBlockCopy(block[kDataHShiftWord] == 1 && m_systemOperation != 2 ? 1u : 0u);
    mp_device->SetTriggerMode(acq.trigger_source);
  }
  unsigned int firstDMA = 0, secondDMA = 0;
  GetPhysicalDMAAddress(firstDMA, secondDMA);
  block[kFirstDMAWord] = firstDMA;
  block[kSecondDMAWord] = secondDMA;
  block[kFKVerticalShiftWord] = Microseconds(acq.FKVerticalShift, 0.5);
  // Must come after the prescan arithmetic, because it replaces the images word outright.
  // Accumulations and the transport's series length stay as they are.
  if (RunsTillAbort(mode)) imagesWord = IsRTARequiresRestart() ? kRestartedRunTillAbortImages : kRunTillAbortImages;
  block[kAccumulationsWord] = Word(accumulationsWord);
  block[kImagesWord] = Word(imagesWord);
  uint64_t length = GetDataLength();
  // Rounds up so that an odd last pixel gets a word of its own: 1025 pixels take 513 words.
  if (m_sixteenBitTransfer != 0 && slotValid && sVersion[m_slot][1] > kLastFullWordProgram) length = (length + 1) / 2;
  block[kImageLengthWord] = static_cast<uint32_t>(length);
  block[kImagesPerDMAWord] = m_imagesPerDMA;

  unsigned char payload[sizeof block];
  std::memcpy(payload, block, sizeof block);
  TInstruction instruction{KelvoInstruction::kSetAcquisitionParameters, sizeof block, 0, 0}, reply;
  status = static_cast<unsigned int>(UpLoadInstruction(instruction, reply, payload));

  // The block is already sent, so this changes only the host's records. It matters for time scan
  // value 0, where the card was told of one image with FKTracks accumulations while the host goes
  // on to count FKTracks images. The records are updated even when the upload failed.
  if (mode == kAcqModeFastKinetics && m_shape.virtualChip) images = AtLeastOne(acq.FKTracks);
  m_shape.imageCount = static_cast<unsigned int>(images);
  m_scan.kineticLength = Clamped(images);
  if (status != STATUS_SUCCESS) return status;

  if (m_falcorGeneration == 0) SetShutter(acq);
  status = SetGatingForAcquisition(acq);
  if (status != STATUS_SUCCESS) return status;

  if (TPhotonCounting* photonCounting = acq.GetPhotonCountingInstance()) {
    // The mode tested is the rewritten one, so an accumulation run as a series still qualifies;
    // run-till-abort modes do not.
    photonCounting->SetAvailability((acq.PhotonCountingCCD != 0 || m_systemOperation == kGatedOperation) &&
                                    (mode == kAcqModeFrameTransfer || mode == kAcqModeKineticSeries ||
                                     mode == kAcqModeAccumulate));
    photonCounting->Upload();
  }
  WriteAcquisitionFPGAOutputs(acq);

  // The status is held back instead of returned at once, so the settings are restored and the
  // acquisition is described even when the pattern failed.
  const unsigned int patternStatus = UploadReadoutPattern(acq, photonCountingCCD);
  // Restoring comes after the pattern, which needs the rewritten mode, and before
  // DescribeAcquisition, which is thus given the caller's own mode, counts and cycle times.
  guard.Restore();
  DescribeAcquisition(acq);
  return patternStatus;
}
