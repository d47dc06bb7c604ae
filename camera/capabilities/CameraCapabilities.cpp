/*
 * Works out at construction what a camera can do, then answers questions about it. The constructor
 * derives flags from the settings record, settles on one internal type number, and then reads the
 * master and pattern files and the engine version, each step relying on the ones before. Later
 * queries combine that type and the flags with text in the head name, the settings and live calls
 * to the controller. Some findings are written back into the settings record. Controller and
 * record are held by pointer and must outlive the object.
 */
#include "CameraCapabilities.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "AcqData.h"
#include "CameraController.h"
#include "CountConvert.h"
#include "I2cAddress.h"
#include "MasterFileParser.h"
#include "PatternFileParser.h"
#include "kelvostatus.h"

namespace {

constexpr int kSystemOperationPDA = 1;
constexpr int kSystemOperationICCD = 5;

// The text must not be null, as a string is built from it. The lambda takes unsigned char because
// tolower is undefined for negative char values.
std::string Lowered(const char* text) {
  std::string s(text);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Uppered(const char* text) {
  std::string s(text);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

bool IsAnyOf(int value, std::initializer_list<int> values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

TCameraCapabilities::TCameraCapabilities(ICameraController* controller, AcqData* data) : mMicro(controller), mAcq(data) {
  // Comes first because DecideCameraType and the mFalcorUltra flag depend on the product number.
  mMicro->GetProductID(&mProductID);

  mFrameTransfer = mAcq->ChipType == 1;
  mGatrix = mAcq->Gatrix == 1;
  mICCD = mAcq->SystemOperation == kSystemOperationICCD;
  mPDA = mAcq->SystemOperation == kSystemOperationPDA;
  mSoftwareGain = mAcq->GainType == 1;
  mFalcorType = mAcq->bFalcor;
  mInGaAs = mAcq->mbNoHSectionUSB;
  mFalcorUltra = mProductID == 17 || mProductID == 18;
  mEMRegister = mAcq->mbEMRegisterPresent;
  // Also settles mFalcor and mFalcorLife, so it has to precede the super kinetics choice below.
  DecideCameraType();

  // The name is compared in lower case, but the stored name keeps its own
  // spelling: the file is opened by it later on a case-sensitive file system.
  if (mFalcor)
    mSuperKinetics = MasterFileNameIsSuperKinetics();
  else
    mSuperKinetics = mFalcorUltra && mFrameTransfer;

  // Runs after mSuperKinetics is set, since the pattern files can only withdraw that flag, not
  // grant it.
  ReadMasterFile();

  // Random tracks imply multi-track, even if the master file lacks the multi-track section.
  if (!mFTMultiTrack) mFTMultiTrack = mFTRandomTrack;
  mAcq->mbNoHVariantSections = !mFiveSections;
  // Only a query, despite its name. It goes by the camera type and, for types 5 and 12, the FPGA
  // version.
  mAcq->mbIsBaselineClamp = SetFunctionBaselineClamp();
  mToviR = mMicro->IsToviRPresent();

  if (mCameraType == 2) {
    unsigned int version = 0;
    mMicro->GetVersion(&version);
    // Keeps the low 16 bits of the version. The threshold 1047 is 4 * 256 + 23, so bytes 4 and 23
    // fail while 4 and 24 pass. A version left at 0 fails as well.
    const unsigned int combined = (version & 0xFFu) + ((version >> 8) & 0xFFu) * 256u;
    mPrescans = combined > 1047u;
  }

  ReadEngineVersion();
}

// The first match wins: the two sensor flags beat the product number, and a listed product number
// beats the flags at the end. mFalcor is set only in the branch for type 2, so a camera recognised
// by its number leaves it untouched even when mFalcorType is true.
void TCameraCapabilities::DecideCameraType() {
  if (mPDA) {
    mCameraType = 0;
  } else if (mInGaAs) {
    mCameraType = 18;
  } else {
    switch (mProductID) {
      // Product numbers in this switch serve as the type unchanged, except 0, which becomes 16,
      // and 26, which becomes 23.
      case 0: mCameraType = 16; return;
      case 1: mCameraType = 1; return;
      case 5: mCameraType = 5; return;
      case 12: mCameraType = 12; return;
      case 22: mCameraType = 22; return;
      case 26: mCameraType = 23; return;
      case 7: mCameraType = 7; return;
      case 8: mCameraType = 8; return;
      case 9: mCameraType = 9; return;
      case 15: mCameraType = 15; return;
      case 13: mCameraType = 13; return;
      case 21: mCameraType = 21; return;
      case 14: mCameraType = 14; return;
      case 3: mCameraType = 3; return;
      default: break;
    }
    if (mGatrix) {
      mCameraType = 11;
    } else if (mICCD) {
      mCameraType = 4;
    } else if (mFalcorUltra) {
      mCameraType = 17;
      // The first channel's speed prefix marks this variant, compared without regard to case.
      // FeaturesPhotonCounting refuses it.
      mFalcorLife = Lowered(mAcq->mADChannels[0].mSpeedPrefix) == "1l";
    } else if (mFalcorType) {
      mCameraType = 2;
      mFalcor = true;
    } else if (mEMRegister) {
      mCameraType = 19;
    } else {
      mCameraType = 6;
    }
  }
}

int TCameraCapabilities::ToPublicCameraType(int internalType) {
  // Indexed by the internal type: 2 gives 1 and 17 gives 21. Type 10 has no public number and
  // gives -1, as does a type outside the table. A new internal type needs its entry at its own
  // index.
  static const int kPublic[] = {0, 7, 1, 12, 2, 8, 4, 11, 9, 10, -1, 5, 13, 15, 17, 18, 16, 21, 14, 3, 6, 23, 28, 31};
  if (internalType < 0 || internalType >= static_cast<int>(sizeof kPublic / sizeof kPublic[0])) return -1;
  return kPublic[internalType];
}

bool TCameraCapabilities::MasterFileNameIsSuperKinetics() const {
  // Looks for the name anywhere in the path, so a directory in front does no harm. Without a
  // master file the answer is no.
  return mAcq->mMasterFile != nullptr && Lowered(mAcq->mMasterFile).find("mstr+.txt") != std::string::npos;
}

int TCameraCapabilities::ChannelCount() const {
  // Bounds the loops over mADChannels whatever count the record holds; a negative count means no
  // channels.
  return std::clamp(mAcq->mNumChannels, 0, static_cast<int>(AcqData::kMaxChannels));
}

// GetSectionExist returns 0 when the section is there. One file without it decides the answer, and
// with no channels the answer is yes.
bool TCameraCapabilities::EveryPatternFileHas(const char* section) const {
  for (int i = 0; i < ChannelCount(); ++i) {
    TPatternFileParser parser(mAcq->mADChannels[i].mCodeFile, mAcq->mDetectorINI, nullptr, true);
    if (parser.GetSectionExist(section) != 0) return false;
  }
  return true;
}

// Without a master file the flags keep their initial values. The two support flags are stored
// before the setup code is checked, so they are updated even when the sections can't be read.
void TCameraCapabilities::ReadMasterFile() {
  if (mAcq->mMasterFile == nullptr) return;
  TMasterFileParser master(mAcq->mMasterFile, mAcq->mDetectorINI, nullptr, true);
  bool flag = false;
  master.GetKeepCleanTimeFunctionSupported(&flag);
  mAcq->mbKeepCleanTimeSupported = flag;
  // Reset so that a call which fills in nothing doesn't inherit the previous answer.
  flag = false;
  master.GetStartUpTimeFunctionSupported(&flag);
  mAcq->mbStartUpTimeSupported = flag;
  if (master.GetSetupCode() != 0) return;

  auto has = [&master](const char* name) { return master.GetSectionExist(name) == 0; };
  mFiveSections = has("VIHSIN") && has("VIHVIN") && has("VSHSIN") && has("VSHVIN") && has("VEHSIN");
  mTimeScan = has("KIHLIN");
  mFTMultiTrack = has("FIHMIN");
  mFTRandomTrack = has("FIHCIN");
  mMultiTrackScan = has("CIHCDN");
  mDualExposure = has("SEHPVN");
  mExtChargeShifting = has("SEHPSN");
  mRegisterPacking = has("FIHSSN");
  mTDI = has("SEHTDI");
  bool acceleratedCrop = false;
  master.GetAcceleratedCropModeSupported(&acceleratedCrop);
  // The pattern files are opened only when the master file already reports accelerated crop.
  mExtendedCropMode = acceleratedCrop && doesPatternFileSupportExtendedCropMode();

  // A feature found in the master file also needs its section in each channel's pattern file; a
  // single file without it withdraws the flag.
  for (int i = 0; i < ChannelCount(); ++i) {
    TPatternFileParser pattern(mAcq->mADChannels[i].mCodeFile, mAcq->mDetectorINI, nullptr, true);
    if (pattern.GetSectionExist("VS-allup") != 0) mExtChargeShifting = false;
    if (pattern.GetSectionExist("VS-im") != 0) mSuperKinetics = false;
  }
}

void TCameraCapabilities::ReadEngineVersion() {
  // A failed read leaves the version byte 0, which keeps the flag clear for
  // the families that depend on the version.
  unsigned char major = 0;
  unsigned char minor = 0;
  if (mMicro->I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::MajorVersion, &major) != STATUS_SUCCESS) major = 0;
  if (mMicro->I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::MinorVersion, &minor) != STATUS_SUCCESS) minor = 0;
  // Type 14 needs a major version from 3 to 99. Type 5 needs major 20 exactly, so 20.25 passes
  // while 20.24 and 21.0 don't. The four types that follow have the feature whatever was read.
  switch (mCameraType) {
    case 14: mMetaData = major >= 3 && major <= 99; break;
    case 5: mMetaData = major == 20 && minor >= 25; break;
    case 17:
    case 21:
    case 22:
    case 23: mMetaData = true; break;
    default: break;
  }
}

bool TCameraCapabilities::HeadHas(const char* text) const {
  // A case-sensitive search anywhere in the name, so a short text such as "60" also matches inside
  // a longer number. A missing name matches nothing.
  return mAcq->szHead != nullptr && std::strstr(mAcq->szHead, text) != nullptr;
}

bool TCameraCapabilities::isUSBCamera() const {
  return IsAnyOf(mCameraType, {1, 5, 7, 8, 9, 12, 13, 14, 15, 17, 18, 21, 22, 23});
}

// USB cameras give 0 and type 2 a fixed figure by card. The rest give their fastest readout speed
// times a million, so 2.5 becomes 2500000, and 0 when no speeds are listed.
int TCameraCapabilities::GetPCICard() const {
  if (isUSBCamera()) return 0;
  if (mCameraType == 2) {
    if (mMicro->GetCardFlag() == 0) return 10000000;
    return mMicro->GetCorsalind() ? 35000000 : 27000000;
  }
  const int count = std::clamp(mAcq->number_readout_speeds, 0, static_cast<int>(AcqData::kMaxReadoutSpeeds));
  float fastest = 0.0f;
  for (int i = 0; i < count; ++i) fastest = std::max(fastest, mAcq->readout_speed[i]);
  return static_cast<int>(fastest * 1000000.0f);
}

bool TCameraCapabilities::IsReadoutFlippedByAmplifier(int amplifier) const {
  // In these types amplifier 0 flips, and only with an EM register. Further down it is amplifier 1
  // that flips, or any amplifier for type 18.
  if (IsAnyOf(mCameraType, {5, 12, 13, 21, 22})) return mEMRegister && amplifier == 0;
  if (mCameraType == 1 || mCameraType == 14) return false;
  return amplifier == 1 || mCameraType == 18;
}

bool TCameraCapabilities::doesPatternFileSupportExtendedCropMode() const { return EveryPatternFileHas("VS-imH"); }

bool TCameraCapabilities::ReadModeFVB() const {
  return !HeadHas("3150") && !IsToviOrOstrelType() && (mCameraType != 2 || mFiveSections);
}

bool TCameraCapabilities::ReadModeMultiTrack() const {
  // The two head names admit multi-track even for the types that the last test would exclude.
  return !HeadHas("3150") && (HeadHas("163") || HeadHas("HN220") || !IsToviOrOstrelType());
}

bool TCameraCapabilities::ReadModeMultiTrackScan() const { return mMultiTrackScan && !HeadHas("60"); }

bool TCameraCapabilities::IsExternalExposureTriggerAvailable() const {
  return IsObixTriggerAvailable() || HeadHas("163") || HeadHas("HN220") || HeadHas("781") || HeadHas("HN274");
}

bool TCameraCapabilities::FeaturesFTExternalExposureTrigger() const {
  // Stricter than the query above: a head name alone isn't enough, the Obix trigger must be there
  // too.
  return IsObixTriggerAvailable() && (mCameraType == 14 || HeadHas("163") || HeadHas("HN220"));
}

bool TCameraCapabilities::IsDualModeAvailable() const { return mDualExposure && mAcq->mDualExposureAvailable != 0; }

bool TCameraCapabilities::IsExternalFVBEMTriggerAvailable() const {
  return mEMRegister && mFiveSections && mAcq->ChipType == 0;
}

bool TCameraCapabilities::IsObixTriggerAvailable() const { return mAcq->mHardwareContinuousMode != 0; }

bool TCameraCapabilities::PixelMode14Bit() const {
  if (!mAcq->bFalcor) return false;
  for (int i = 0; i < ChannelCount(); ++i)
    if (mAcq->mADChannels[i].mBits == 14) return true;
  return false;
}

bool TCameraCapabilities::PixelMode16Bit() const {
  // Outside the bFalcor family 16 bits is taken as given without looking at the channels. Within
  // it, one matching channel is enough.
  if (!mAcq->bFalcor) return true;
  for (int i = 0; i < ChannelCount(); ++i)
    if (mAcq->mADChannels[i].mBits == 16) return true;
  return false;
}

bool TCameraCapabilities::PixelModeMONO() const { return !mMicro->IsCCDColour(); }
bool TCameraCapabilities::PixelModeCMY() const { return mMicro->IsCCDColour(); }

bool TCameraCapabilities::SetFunctionTemperature() const { return !(mToviR && HeadHas("MONO")); }

bool TCameraCapabilities::SetFunctionMCPGain() const {
  // An ICCD needs software gain here, whereas SetFunctionGateMode accepts it without.
  return mGatrix || (mICCD && mSoftwareGain) || isUSBGatrix() || isUSBICCD();
}

bool TCameraCapabilities::SetFunctionGateMode() const { return mGatrix || mICCD || isUSBGatrix() || isUSBICCD(); }

bool TCameraCapabilities::SetFunctionDDGTimes() const {
  return (mGatrix && HeadHas("HQ7")) || isUSBGatrix() || isUSBICCD();
}

bool TCameraCapabilities::SetFunctionTessaline() const { return mAcq->MCPType != 0; }

bool TCameraCapabilities::SetFunctionGateDelayStep() const { return (mGatrix && HeadHas("HQ7")) || isUSBGatrix(); }

bool TCameraCapabilities::SetFunctionBaselineClamp() const {
  if (IsAnyOf(mCameraType, {2, 17, 22, 23})) return true;
  return (mCameraType == 5 || mCameraType == 12) && mMicro->GetFPGAVersion() > 2;
}

bool TCameraCapabilities::SetFunctionVSAmplitude() const {
  return (mCameraType == 2 && !HeadHas("3150")) || IsAnyOf(mCameraType, {5, 12, 15, 17});
}

bool TCameraCapabilities::SetFunctionHighCapacity() const {
  return HeadHas("3150") || mCameraType == 23 ||
         ((mCameraType == 5 || mCameraType == 12) && mAcq->mBrevanCapabilities.IsHighCapacityGainAvailable()) ||
         (mCameraType == 22 && mAcq->mNumAmplifiers > 1);
}

bool TCameraCapabilities::SetFunctionPreAmpGain() const {
  return IsAnyOf(mCameraType, {1, 2, 5, 12, 13, 14, 15, 17, 21, 22, 23});
}

bool TCameraCapabilities::SetFunctionCropMode() const { return mMicro->IsCropModeSupported(); }

bool TCameraCapabilities::SetFunctionDMAParameters() const { return mMicro->IsMultipleImagesPerDMAAvailable(); }

bool TCameraCapabilities::SetFunctionMultiTrackHRange() const {
  return IsAnyOf(mCameraType, {2, 5, 12, 13, 15, 17, 21, 22, 23});
}

bool TCameraCapabilities::SetFunctionRandomTrackNoGaps() const {
  // The engine version matters only when USB isn't active.
  return mAcq->bUSBActive || (mFalcor && mAcq->mEngineVersion >= 101);
}

bool TCameraCapabilities::GetFunctionHVFlag() const { return mMicro->IsHVFlagPresent(); }

bool TCameraCapabilities::FeaturesPhotonCounting() const {
  // Decided in order: an ICCD qualifies at once, other cameras need bFalcor, type 17 then depends
  // on its variant, and the remainder on the section flag.
  if (mAcq->SystemOperation == kSystemOperationICCD) return true;
  if (!mAcq->bFalcor) return false;
  if (mCameraType == 17) return !mFalcorLife;
  return !mAcq->mbNoHSectionUSB;
}

bool TCameraCapabilities::FeaturesCountConvert() const {
  const TCountConvert* countConvert = mAcq->GetCountConvertInstance();
  return countConvert != nullptr && countConvert->GetAvailability();
}

bool TCameraCapabilities::FeaturesShutterEx() const { return mAcq->mbExternalShutterControl; }
bool TCameraCapabilities::FeaturesDDGLite() const { return mMicro->IsDDGLitePresent(); }
bool TCameraCapabilities::FeaturesSaturationEvent() const { return mAcq->mbDamageWarningsAvailable; }

bool TCameraCapabilities::FeaturesExternalI2C() const {
  // Starts at 0 so that a call which fills in nothing reads as not available.
  unsigned int available = 0;
  mMicro->IsExternalI2CBusAvailable(&available);
  return available != 0;
}

bool TCameraCapabilities::FeaturesFanControl() const { return mAcq->bFalcor && mAcq->mInternalFan == 1; }

bool TCameraCapabilities::FeaturesMidFanControl() const {
  return mAcq->bFalcor && !IsAnyOf(mCameraType, {7, 8, 13, 14, 15, 21});
}

bool TCameraCapabilities::FeaturesReadTemperatureDuringAcqisition() const { return mMicro->CanTalkWhilstAcquiring(); }

bool TCameraCapabilities::FeaturesModalis() const {
  if ((mCameraType != 2 && mCameraType != 17) || mAcq->szHead == nullptr || mAcq->szHead[0] == '\0') return false;
  const std::string upper = Uppered(mAcq->szHead);
  // "HX" in the name rules the feature out unless "5617" is there too: "hx5617" passes, "HX100"
  // doesn't. Upper case makes the spelling irrelevant.
  return !(upper.find("HX") != std::string::npos && upper.find("5617") == std::string::npos);
}

bool TCameraCapabilities::FeaturesDualPreAmpGain() const { return mMicro->IsDualPreAmpPresent(); }
bool TCameraCapabilities::FeaturesDefectCorrection() const { return mMicro->IsDefectCorrectionAvailableViaFPGA(); }

// The EM gain queries narrow step by step: 12 bit requires 8 bit, linear requires 12 bit, and real
// requires linear. A change here reaches the two below.
bool TCameraCapabilities::EMGain12Bit() const { return EMGain8Bit() && mAcq->mGainDAC == 12; }

bool TCameraCapabilities::EMGainLinear12() const {
  if (!EMGain12Bit()) return false;
  // Judged by converting gain 0: only a positive result counts as linear, so a value left at 0
  // means no.
  int real = 0;
  mMicro->EMToReal(*mAcq, 0, &real);
  return real > 0;
}

bool TCameraCapabilities::EMGainReal12() const {
  // The master file must be present for both families, although only the first one looks at its
  // name.
  if (!EMGainLinear12() || mAcq->mMasterFile == nullptr) return false;
  return (mFalcor && MasterFileNameIsSuperKinetics()) || mFalcorUltra;
}
