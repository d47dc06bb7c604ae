// The acquisition description the format spoolers copy into their files, the
// acquisition memory's storage configuration, and the image size, count
// conversion and noise filter the engine FPGA needs, all from the settings
// the parameter set-up has just taken over.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>

#include "AcqData.h"
#include "AcqTimings.h"
#include "AcquisitionMode.h"
#include "AcquisitionSetupProxy.h"
#include "CameraCapabilities.h"
#include "CountConvert.h"
#include "DigitalPreAmp.h"
#include "DudColumnCorrector.h"
#include "KelvoSpoolKeys.h"
#include "Micro.h"
#include "NoiseFilter.h"
#include "PhotonCounting.h"
#include "SlotState.h"
#include "kelvostatus.h"

namespace {

// A spool data file holds at least this many bytes (30 MiB), and never less
// than one image.
constexpr std::uint64_t kMinimumMultiImageFileSize = 31457280;
constexpr float kNoTemperature = -999.0f;

// Binned pixels of first .. last; 0 for an empty span or a binning below 1.
int BinnedLength(int first, int last, int bin) {
  if (bin < 1 || last < first) return 0;
  return static_cast<int>((static_cast<std::int64_t>(last) - first + 1) / bin);
}

// The sub-images acq describes: none when the list is missing.
int SubImageCount(const AcqData& acq) { return acq.sub_images != nullptr ? std::max(acq.no_subimages, 0) : 0; }

int BinnedWidth(const AcqData& acq) {
  if (SubImageCount(acq) == 0) return 0;
  const TSubImage& first = acq.sub_images[0];
  return BinnedLength(first.left, first.right, first.horizontal_bin);
}

int BinnedHeight(const AcqData& acq) {
  std::int64_t rows = 0;
  for (int i = 0; i < SubImageCount(acq); ++i) {
    const TSubImage& s = acq.sub_images[i];
    rows += BinnedLength(s.bottom, s.top, s.vertical_bin);
  }
  return static_cast<int>(std::min<std::int64_t>(rows, std::numeric_limits<int>::max()));
}

// The selected readout speed entry, or -1 when readout_index is outside the
// table.
int SpeedEntry(const AcqData& acq) {
  return acq.readout_index >= 0 && acq.readout_index < AcqData::kMaxReadoutSpeeds ? acq.readout_index : -1;
}

void CopyText(char* destination, std::size_t size, const char* source) {
  if (source == nullptr) source = "";
  std::size_t length = std::strlen(source);
  if (length >= size) length = size - 1;
  std::memcpy(destination, source, length);
  destination[length] = '\0';
}

// Whether converting counts makes them larger than the counts read, as the
// count conversion's engine FPGA decides it when it takes the settings (EM
// gains below 1 count as 1 there too).
bool ConversionEnlarges(int mode, float sensitivity, int emGain, float qe) {
  const float perGain = sensitivity / static_cast<float>(std::max(emGain, 1));
  if (mode == 1) return perGain > 1.0f;
  if (mode != 2) return false;
  // Without a quantum efficiency every photon count is unbounded.
  if (qe == 0.0f) return perGain > 0.0f;
  return perGain / qe > 1.0f;
}

}  // namespace

void Micro::DescribeAcquisition(AcqData& acq) {
  // ---- The description ----
  TKelvoSpoolKeys& keys = GetSpoolKeys();
  const bool fastKinetics = acq.mode == kAcqModeFastKinetics;
  const bool timeScan = m_timeScanField >= 0;
  keys.mImageRect->Set(1, fastKinetics ? acq.FKRows : acq.no_vertical_pixels, acq.no_horizontal_pixels, 1);

  const int subImages = SubImageCount(acq);
  keys.mNumberSubImages = subImages;
  keys.CreateSubRects(static_cast<unsigned int>(subImages));
  keys.CreateNHBin(static_cast<unsigned int>(subImages));
  keys.CreateNVBin(static_cast<unsigned int>(subImages));
  for (int i = 0; i < subImages; ++i) {
    const TSubImage& s = acq.sub_images[i];
    keys.mSubRects[i].Set(s.left, s.top, s.right, s.bottom);
    keys.mNHBin[i] = s.horizontal_bin;
    keys.mNVBin[i] = s.vertical_bin;
  }

  keys.mExposureTime = m_exposureTime;
  keys.mPixelReadoutTime = acq.data_h_shift_speed;
  keys.mDataType = 1;
  keys.mAcquisitionMode = acq.mode;
  if (fastKinetics)
    keys.mReadMode = timeScan ? 4u : static_cast<std::uint32_t>(acq.FKReadMode);
  else
    keys.mReadMode = static_cast<std::uint32_t>(m_shape.readMode);
  // The x axis counts pixels.
  keys.mXCalibration[0] = 0.0f;
  keys.mXCalibration[1] = 1.0f;
  keys.mXCalibration[2] = 0.0f;
  keys.mXCalibration[3] = 0.0f;
  keys.mXType = 1;
  keys.mXUnit = 0;
  keys.mTriggerMode = acq.trigger_source;
  keys.mTime = static_cast<std::int64_t>(std::time(nullptr));
  keys.mUserText[0] = '\0';
  if (fastKinetics) {
    keys.mNumberImages = static_cast<std::uint32_t>(acq.FKTracks);
    keys.mFKHeight = static_cast<std::uint32_t>(acq.FKRows);
  } else {
    keys.mNumberImages = m_shape.imageCount;
  }
  CopyText(keys.mHeadModel, sizeof keys.mHeadModel, acq.szHead);
  keys.mAccumulateCycleTime = mp_acqTimes ? (*mp_acqTimes)[AcqTimes::AccumulateCycle] : 0.0f;
  keys.mKineticCycleTime = mp_acqTimes ? (*mp_acqTimes)[AcqTimes::KineticCycle] : 0.0f;
  keys.mNumberAccumulations = acq.no_of_accumulations;
  keys.mOperation = acq.SystemOperation;
  keys.mGain = acq.mEMGainActive == 0 && acq.SystemOperation != 5 ? 0 : acq.Gain;
  keys.mVertClockAmp = acq.VertClockAmp;
  keys.mVShiftSpeed = acq.data_v_shift_speed;
  keys.mOutputAmp = acq.mAmplifier;
  keys.mPreAmpGain = DescribedPreAmpGain(acq);
  GetSerial(&keys.mSerial);

  if (m_spool.active != 0) {
    // A temperature that has not settled is kept apart from a stable one.
    float degrees = kNoTemperature;
    const unsigned int status = GetTemperature(&degrees);
    const bool settled = status == STATUS_SUCCESS || status == STATUS_TEMP_STABLE;
    keys.mTemperature = settled ? degrees : kNoTemperature;
    keys.mUnstabilizedTemperature = settled ? kNoTemperature : degrees;
  }
  keys.mBaselineClamp = acq.mBaselineClamp;
  keys.mPreScan = static_cast<std::int32_t>(acq.mPreScan);
  keys.mFlipX = m_hFlip != 0 ? 1 : 0;
  keys.mFlipY = m_vFlip != 0 ? 1 : 0;
  if (IsUSBGatrixPresent()) {
    keys.mICCDSave.LoadICCDInfo(&acq.mICCDConfiguration);
    keys.mICCDSave.SetInsertionDelay(acq.b_insertionDelay ? 1 : 0);
  }
  keys.mEMRealGain = acq.mEMGainMode == 2 || acq.mEMGainMode == 3 ? 1 : 0;
  keys.mBaselineOffset = acq.mBaselineOffset;
  keys.mSWVersion = static_cast<std::uint32_t>(acq.mSDKVersion);
  GetAppVersion(keys.mSWVersionEx[0], keys.mSWVersionEx[1], keys.mSWVersionEx[2], keys.mSWVersionEx[3]);
  keys.mThreshold = 0.0f;
  keys.mFilterMode = 0;
  keys.mNumberThresholds = 0;
  keys.mPhotonCountingEnabled = 0;
  if (const TPhotonCounting* counting = acq.GetPhotonCountingInstance()) {
    keys.mPhotonCountingEnabled = counting->GetEnabled() ? 1 : 0;
    const std::uint32_t divisions = std::min(counting->GetNumberPhotonCountingDivisions(), TPhotonCounting::MAX_DIVISIONS);
    keys.mNumberThresholds = static_cast<std::int32_t>(divisions);
    for (std::uint32_t i = 0; i < divisions; ++i)
      keys.mPhotonCountingThresholds[i] = static_cast<float>(counting->GetPhotonCountingDivisions(i));
  }

  // ---- The storage configuration, and what the engine FPGA must know ----
  ConnectProcessingObjects(acq);
  TAcquisitionSetupConfiguration config;
  if (mp_acquisitionSetup != nullptr) config = mp_acquisitionSetup->GetConfiguration();
  config.mCompress = acq.mAcqMemConfig.Compression != 0;
  config.mMultiFile = acq.mAcqMemConfig.MultiImageFiles != 0;
  config.mFilesPerDirectory = acq.mAcqMemConfig.MultiImageFilesPerDirectory;
  config.mSpoolFormat = 0;

  const int width = BinnedWidth(acq);
  const int height = BinnedHeight(acq);
  if (FPGARequiresImageSize()) {
    // A fast-kinetics series outside time scan arrives as one image of all
    // its frames.
    const std::int64_t frames = fastKinetics && !timeScan ? std::max(acq.FKTracks, 1) : 1;
    writeImageSizeToFPGA(static_cast<unsigned int>(width), static_cast<unsigned int>(height * frames));
  } else if (IsDefectCorrectionAvailableViaFPGA()) {
    writeImageSizeToFPGA(static_cast<unsigned int>(width), static_cast<unsigned int>(height));
  }
  config.mHeight = height;
  config.mWidth = width;
  config.mReadMode = acq.readout_mode;

  // Whatever the engine FPGA does not filter or convert, the acquisition
  // memory does in software.
  if (TNoiseFilter* filter = acq.GetNoiseFilterInstance()) {
    if (filter->WriteToFPGA() != STATUS_SUCCESS) {
      std::uint32_t mode = 0;
      float threshold = 0.0f;
      filter->GetChosenFilter(&mode);
      filter->GetNoiseThreshold(&threshold);
      config.mNoiseFilterMode = static_cast<std::int32_t>(mode);
      config.mNoiseThreshold = threshold;
    }
  } else {
    config.mNoiseFilterMode = 0;
  }
  config.mAveragingMode = static_cast<std::int32_t>(acq.mAveragingFilterMode);
  config.mFrameAverageCount = acq.mAveragingFrameCount;
  config.mAveragingFactor = acq.mAveragingFactor;
  config.mBaseline = acq.mBaselineClamp == 0 ? acq.mBaselineOffset + acq.mBaseline : acq.mBaselineClampLevel;
  config.mEMGain = acq.mEMGainActive == 0 || acq.mAmplifier != 0 ? 1 : acq.Gain;
  config.mAccumulations = acq.no_of_accumulations;

  int bytesPerPixel = 2;
  float sensitivity = 0.0f;
  TCountConvert* convert = acq.GetCountConvertInstance();
  if (convert != nullptr) {
    const int entry = SpeedEntry(acq);
    const int preAmpGain = GetPreAmpGainIndex(acq, SelectedChannel(acq));
    float qe = 0.0f;
    convert->GetQE(convert->GetDetectionWavelength(), IsMirelaPresent() ? acq.mAmplifier : 0, &qe);
    sensitivity = convert->GetSensitivities(entry, preAmpGain, acq.mAmplifier);
    int amplifierType = 0;
    acq.getTypeAmplifier(acq.mAmplifier, &amplifierType);
    const int emGain = amplifierType == 0 && acq.mEMGainActive != 0 ? acq.Gain : 1;
    const unsigned int written = convert->WriteToFPGA(sensitivity, emGain, qe, acq.mBaseline);
    const bool wideOutput = GetFPGAVersion() >= 6 || (GetFPGAVersion() == 5 && GetFPGARevision() >= 15);
    if (written == STATUS_SUCCESS && wideOutput && ConversionEnlarges(convert->GetMode(), sensitivity, emGain, qe))
      bytesPerPixel = 4;
    if (written != STATUS_SUCCESS) {
      config.mCountConvertMode = convert->GetMode();
      config.mSensitivity = sensitivity;
      config.mQuantumEfficiency = qe;
    }
  } else {
    config.mCountConvertMode = 0;
  }
  if (acq.mADChannels[SelectedChannel(acq)].mBits > 16 && acq.mBitsPerPixel > 16) bytesPerPixel = 4;
  SetBytesPerPixel(bytesPerPixel, acq.mBitsPerPixel);

  keys.mSensitivity = sensitivity;
  keys.mWavelength = convert != nullptr ? convert->GetDetectionWavelength() : 0.0f;
  keys.mCountConvertMode = convert != nullptr ? convert->GetMode() : 0;
  keys.mCountConvert = convert != nullptr && convert->GetAvailability() ? 1 : 0;
  keys.mAveragingFilterMode = static_cast<std::int32_t>(acq.mAveragingFilterMode);
  keys.mAveragingFactor = acq.mAveragingFactor;
  keys.mFrameCount = acq.mAveragingFrameCount;

  const std::uint64_t fileSize =
      std::max(kMinimumMultiImageFileSize, static_cast<std::uint64_t>(GetDataLength()) * bytesPerPixel);
  config.mFileSize = fileSize;
  acq.mAcqMemConfig.MultiImageFileSize =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(fileSize, std::numeric_limits<std::uint32_t>::max()));
  if (mp_acquisitionSetup != nullptr) mp_acquisitionSetup->SetConfiguration(config);

  // The defect list names sensor columns; the corrector mirrors them when
  // the amplifier reverses the readout.
  if (m_slot >= 0 && m_slot < kMaxCameraSlots && gblpCameraCaps[m_slot] != nullptr)
    dudColumnCorrector.SetFlippedByAmplifier(gblpCameraCaps[m_slot]->IsReadoutFlippedByAmplifier(acq.mAmplifier));
}

float Micro::DescribedPreAmpGain(AcqData& acq) {
  if (IsDualPreAmpPresent()) return static_cast<float>(acq.mAnaloguePreAmpGainIndex);
  if (IsDigitalPreAmpPresent(0)) {
    // The gain as the exported pre-amp gain query reports it: the digital
    // gain relative to the smallest the selected speed offers, 0 when that
    // speed does not offer it.
    const int entry = SpeedEntry(acq);
    const int channel = SelectedChannel(acq);
    const std::uint32_t index = acq.muiDigitalPreAmpIndex;
    if (!IsDigitalPreAmpPresent(channel)) return index < 16 ? acq.mPreAmpGain[index] : 0.0f;
    const TDigitalPreAmp* preAmp = GetDigitalPreAmp();
    if (preAmp == nullptr || entry < 0 || !preAmp->IsPreAmpGainAvailable(channel, entry, static_cast<int>(index)))
      return 0.0f;
    const float gain = preAmp->GetPreAmpGain(static_cast<int>(index));
    const float smallest = preAmp->GetMinPreAmpGain(entry);
    return smallest > 0.0f ? gain / smallest : gain;
  }
  const int index = acq.mPreAmpGainIndex;
  return index >= 0 && index < 16 ? acq.mPreAmpGain[index] : 0.0f;
}
