// Head preparation of the engine-FPGA generation: everything the head needs
// before it takes data, in the one order the heads expect. I2C results are
// not looked at, except the vertical clock edge flag: a head that refuses it
// does not get the analogue settings that depend on it.
#include <cstdio>
#include <cstring>

#include "AcqData.h"
#include "AcqTimings.h"
#include "AcquisitionMode.h"
#include "CameraFileAccess.h"
#include "CameraModeChecker.h"
#include "I2cAddress.h"
#include "Micro.h"
#include "PatternGenerator.h"
#include "PhotonCounting.h"
#include "SlotState.h"
#include "SoftTriggerValidate.h"
#include "kelvostatus.h"

namespace {

// kEdgeFlag and kSpeedFilter are registers inside the engine FPGA. kVoltageDac and kCapacityPot
// are I2C addresses of their own, passed where the FPGA's address otherwise goes.
// kTestPatternRestart is a bit within the FPGA's FifoControl register.
constexpr unsigned char kEdgeFlag = 0x2F;
constexpr unsigned char kSpeedFilter = 0xFE;
constexpr unsigned char kVoltageDac = 0x0D;
constexpr unsigned char kCapacityPot = 0x2E;
constexpr unsigned char kTestPatternRestart = 0x08;
// From this EEPROM layout on the headboard text is not refreshed: the one an
// earlier preparation kept stays.
constexpr int kFirstLayoutKeepingHeadboard = 24;

// A heap copy of at most limit characters of text (null for none).
char* CopyText(const char* text, size_t limit) {
  if (text == nullptr) return nullptr;
  // strnlen stops at limit, so a text that fills its field without a terminator is still read
  // within bounds. The copy comes from new[], and its holder must release it with delete[].
  const size_t n = strnlen(text, limit);
  char* copy = new char[n + 1];
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

// What one shutter's rule asks of the pattern generator's shutter times.
enum class ShutterTimes { Keep, Zero, Given };
// The caller uses only the low three bits of code. Keep leaves the generator's shutter times as an
// earlier step set them, so the order in which rules are applied matters.
struct ShutterRule {
  unsigned char code;
  ShutterTimes times;
};

// The code of one shutter (type, mode) for the acquisition type; fvb is
// readout mode 0.
ShutterRule ShutterCode(int storeType, int type, int mode, bool fvb) {
  // Type 1 swaps the codes against the other types. For store type 1, type 1 with mode 0 gives 1
  // and type 0 with mode 0 gives 2; mode 2 reverses both.
  const bool high = type == 1;
  if (storeType == 1) {
    const bool openFirst = mode == 3 || mode == 0 || mode == 1;
    return {static_cast<unsigned char>(openFirst == high ? 1 : 2), ShutterTimes::Keep};
  }
  if (storeType != 0 && storeType != 2) return {0, ShutterTimes::Keep};
  if (mode == 3) return {static_cast<unsigned char>(high ? 1 : 2), ShutterTimes::Keep};
  if (mode == 4 || mode == 5) return {static_cast<unsigned char>(high ? 1 : 2), ShutterTimes::Zero};
  // fvb counts only for modes the lines above have not settled, so modes 3, 4 and 5 behave alike
  // in each readout mode. Mode 0 outside fvb falls through to the last line, the one rule that
  // asks for the real opening and closing times.
  if (mode == 2 || mode == 1 || fvb) return {static_cast<unsigned char>(high ? 2 : 1), ShutterTimes::Keep};
  return {static_cast<unsigned char>(high ? 0 : 4), ShutterTimes::Given};
}

}  // namespace

// Packs both shutters into one latch byte: the internal code in bits 0 to 2, the external code in
// bits 4 to 6, and bit 7 set when the external shutter is controlled separately. Internal code 1
// with external code 4 gives 0x01 | 0x80 | 0x40 = 0xC1. For store type 1 it also sets
// number_in_series to 1, which the caller has to restore.
unsigned char Micro::PrepareShutterByte(AcqData& acq) {
  TPatternGenerator* generator = m_slot >= 0 && m_slot < kMaxCameraSlots ? &patternGenerator[m_slot] : nullptr;
  const TShutter& shutter = acq.shutter;
  const int storeType = acq.store_type;
  const bool fvb = acq.readout_mode == 0;
  if (storeType == 1) acq.number_in_series = 1;
  // Clearing the times first makes Keep mean zero for these store types, instead of whatever the
  // previous preparation left in the generator.
  if ((storeType == 0 || storeType == 2) && generator != nullptr) generator->SetShutterTime(0.0f, 0.0f);

  auto apply = [&](const ShutterRule& rule) {
    if (generator == nullptr) return;
    if (rule.times == ShutterTimes::Zero) generator->SetShutterTime(0.0f, 0.0f);
    if (rule.times == ShutterTimes::Given) generator->SetShutterTime(shutter.GetOpeningTime(), shutter.GetClosingTime());
  };
  const ShutterRule internal = ShutterCode(storeType, shutter.GetType(), shutter.GetMode(), fvb);
  apply(internal);
  unsigned char byte = internal.code & 0x07;
  if (acq.mbExternalShutterControl) {
    const ShutterRule external = ShutterCode(storeType, shutter.GetExternalType(), shutter.GetExternalMode(), fvb);
    // Applied after the internal rule, so the external shutter has the last word on the times:
    // Zero wipes times the internal rule gave, while Keep lets them stand.
    apply(external);
    byte = static_cast<unsigned char>(byte | 0x80 | ((external.code & 0x07) << 4));
  }
  return byte;
}

// Creates the soft trigger validator and derives from it, and from the FPGA version, the
// availability flags that the camera-mode checker is given later. It replaces any validator
// already held.
void Micro::ValidateSoftTrigger(AcqData& acq) {
  TUpSoftware versions{0, 0};
  GetUpSoftware(&versions);
  mp_softTrigger.reset(new TSoftTriggerValidate(GetI2CInterface(), acq.bFalcor, versions.second,
                                                !GetUSBDevicePresent(), acq.mMasterFile,
                                                acq.mDetectorINI, gblDLLhandle));
  acq.SetHardwareContinuousMode(mp_softTrigger->GetHardwareContinuousMode());
  acq.SetHardwareFPGATavrenCompatible(mp_softTrigger->GetFPGATavrenCompatible());

  unsigned char major = 0, minor = 0;
  I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::MajorVersion, &major);
  I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::MinorVersion, &minor);
  // Major and minor are compared as a pair: 2.6 is too old, 2.7 and 3.0 are enough. The hardware
  // continuous mode must have been taken from the validator before this line.
  acq.mbBroltAvailable = acq.GetHardwareContinuousMode() != 0 && (major > 2 || (major == 2 && minor > 6));
  // The first release is tested before the general family because its threshold is lower: version
  // 10.0 passes here, whereas the other branch needs 10.128 or a major version above 10.
  if (IsFalcorUltraRel1Present())
    acq.mbFPGAExtTrigFTAvailable = major > 9 || (major == 9 && minor >= 128);
  else if (IsFalcorUltraPresent())
    acq.mbFPGAExtTrigFTAvailable = major > 10 || (major == 10 && minor >= 128);
  else
    acq.mbFPGAExtTrigFTAvailable = false;
}

void Micro::PrepareFalcorImpl(AcqData& acq) {
  int product = 0;
  GetProductID(&product);
  if (product == 15 || product == 17 || product == 18 || product == 26 || product == 22) PrepareUSBGatrix(acq);
  // Heads of generation 0 get only the sensor compensation coefficients, the same write that ends
  // the full preparation, and skip everything in between.
  if (m_falcorGeneration == 0) {
    writeSensorCompensationCoeffsToFPGA(acq);
    return;
  }

  // The head's identity as the controller keeps it.
  m_engineVersion = static_cast<unsigned char>(acq.mEngineVersion);
  m_engineRevision = static_cast<unsigned char>(acq.mEngineRevision);
  // Taken over early because later steps branch on this member: the high capacity gain route, the
  // bias voltages, the binned offsets and the noise suppression all depend on the layout version.
  m_headEPROMVersion = acq.mEPROMVersion;
  delete[] mp_headModelCopy;
  mp_headModelCopy = CopyText(acq.szHead, static_cast<size_t>(AcqData::kTextLength));
  if (m_headEPROMVersion < kFirstLayoutKeepingHeadboard) {
    delete[] mp_hardwareVersion;
    mp_hardwareVersion = CopyText(acq.mHeadboard, sizeof acq.mHeadboard - 1);
  }
  std::snprintf(acq.mHeadModel, sizeof acq.mHeadModel, "%s", m_cameraModel);

  PrepareUSBICCD(acq);

  TPatternGenerator* generator = m_slot >= 0 && m_slot < kMaxCameraSlots ? &patternGenerator[m_slot] : nullptr;
  // PrepareShutterByte may force the series length to 1. The caller's value is kept here and put
  // back after UploadData, so the steps in between work with the forced value.
  const int numberInSeries = acq.number_in_series;
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::ShutLatch, PrepareShutterByte(acq));
  if (generator != nullptr) generator->SetAcquisitionMode(acq.mode);

  char speedText[256] = {};
  char amplifierText[16] = {};
  const int channel = SelectedChannel(acq);
  const char* channelText = acq.mADChannels[channel].mSpeedPrefix;
  const int channelTextLength = static_cast<int>(strnlen(channelText, sizeof acq.mADChannels[channel].mSpeedPrefix));
  const float selectedSpeed = SelectedSpeed(acq);
  const bool jkChannel = HasJKChannel(acq);

  const bool ostrel = IsOstrelPresent();
  const bool brevanType = IsBrevanType();
  acq.miFPGAVersion = GetFPGAVersion();
  acq.miFPGARevision = GetFPGARevision();
  // The output amplifier and high capacity decisions further down query these capabilities, so the
  // head model has to be set first.
  if (brevanType) {
    acq.mbBrevanType = true;
    acq.mBrevanCapabilities.SetHeadModel(acq.szHead);
  }
  SetupCropMode(acq);
  // Must precede the checker, which takes the flags this sets in acq. It runs only while no
  // validator exists; later preparations use the flags acq already holds.
  if (mp_softTrigger == nullptr) ValidateSoftTrigger(acq);

  // Trigger modes as the camera-mode checker decides them.
  unsigned int checkerMode = acq.mode;
  // Only the local copy of the mode is remapped. The pattern generator has already been given
  // acq.mode, and acq itself keeps the mode that was asked for.
  if ((checkerMode == kAcqModeAccumulate || checkerMode == kAcqModeKineticSeries) && acq.mbBroltAvailable)
    checkerMode = kAcqModeRunTillAbort;
  if (checkerMode == kAcqModeFrameTransfer && acq.trigger_source != 1)
    checkerMode = kAcqModeFrameTransferRunTillAbort;
  bool broltActive = false, continuousActive = false, overlapped = false;
  int hardwareContinuousMode = 0, continuousMode = 0;
  {
    const TCameraModeChecker checker(acq.mbBroltAvailable, acq.GetHardwareContinuousMode(), checkerMode,
                                     acq.trigger_source, acq.readout_mode, acq.mAdvancedTriggerModeState,
                                     acq.mbFPGAExtTrigFTAvailable, acq.IsFTCropModeEnabled());
    broltActive = checker.CheckForBroltModeActive();
    continuousActive = checker.CheckForContinuousModeActive();
    overlapped = checker.CheckForOverlapped();
    hardwareContinuousMode = checker.GetHardwareContinuousMode();
    continuousMode = checker.GetContinuousMode();
  }
  // Starts from 0 so that the trigger cases need to write this latch only where they want another
  // value: trigger source 0, and source 6 on a USB Gatrix.
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::ArmLatch1, 0);

  // The readout timing program.
  if (generator != nullptr) {
    if (!acq.oldVornINI) {
      // The precision argument bounds the prefix, which may lack a terminator. %g drops trailing
      // zeros, so a speed of 10.0 is appended as 10 and 2.5 as 2.5.
      std::snprintf(speedText, sizeof speedText, "%.*s%g", channelTextLength, channelText,
                    static_cast<double>(selectedSpeed));
      if (acq.mAmplifier != 0) std::snprintf(amplifierText, sizeof amplifierText, "-HR");
      generator->SetHSpeed(speedText);
      generator->SetSelectedHSpeed(selectedSpeed);
      generator->SetAmplifier(amplifierText);
    }
    generator->SetSpeed(acq.mVSSpeedOffset + acq.v_readout_index);
    generator->SetupParameters(acq);
    generator->WriteLoopBlocks();
    m_keepCleanTime = generator->GetKeepCleanTime(0, "");
  }

  // This reset has to come before the trigger cases: sources 7 and 11 write 1 to the Mode register
  // there, and clearing it afterwards would undo that.
  if (!broltActive && !continuousActive) {
    deleteObixVariables();
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::Mode, 0);
    for (unsigned char reg : {Ti2cAddress::DelayTimeScale, Ti2cAddress::DelayTimeDelay, Ti2cAddress::ExposureScale,
                              Ti2cAddress::RingExposure}) {
      const unsigned char pair[2] = {reg, 0};
      I2CBurstWrite(Ti2cAddress::EngineFPGA, 2, pair);
    }
  }

  // Trigger and exposure registers; the first case that applies.
  const bool fastSwitching = mp_softTrigger != nullptr && mp_softTrigger->GetFPGATavrenCompatible();
  const bool usbGatrix = IsUSBGatrixPresent();
  if (!continuousActive && (acq.trigger_source == 7 || acq.trigger_source == 11)) {
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::ArmLatch, 2);
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::Mode, 1);
  } else if (broltActive) {
    // The times go into the member, not a local, because DescribeAcquisition reads the accumulate
    // and kinetic cycle times from it.
    if (mp_acqTimes == nullptr) mp_acqTimes.reset(new AcqTimes{});
    AcqTimings(acq, m_slot).GetTimings(mp_acqTimes.get());
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::ArmLatch, 1);
    // Handled as a ring of one exposure: the user's exposure stands where the ring times go, and
    // exposure_time where the adjusted ring times go.
    DoExposureTimeRegWrite(3, 1, &acq.mUserTimes.Exposure, &acq.exposure_time, &acq.mRingExposureMin,
                           &acq.mRingExposureMax, acq.mCrystalSpeed, acq.data_h_shift_speed, overlapped,
                           hardwareContinuousMode, fastSwitching);
  } else if (continuousActive) {
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::ArmLatch, 1);
    DoExposureTimeRegWrite(continuousMode, acq.mNumberRingExposureTimes, acq.mRingExposureTimes,
                           acq.mAdjustedRingExposureTimes, &acq.mRingExposureMin, &acq.mRingExposureMax,
                           acq.mCrystalSpeed, acq.data_h_shift_speed, overlapped, hardwareContinuousMode,
                           fastSwitching);
  } else if (acq.trigger_source == 0) {
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::ArmLatch, 0);
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::ArmLatch1, usbGatrix ? 2 : 1);
    if (jkChannel || ostrel) I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::Mode, 0);
  } else {
    const bool iocTrigger = usbGatrix && acq.mICCDConfiguration.GetIOC().GetActualTrigger() == 1;
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::ArmLatch, iocTrigger ? 3 : 1);
    if (usbGatrix && acq.trigger_source == 6) I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::ArmLatch1, 2);
    if (jkChannel || ostrel) I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::Mode, 0);
  }

  // The slow vertical clock edge: a head that does not take it gets none of
  // the analogue settings below that follow it.
  const bool slowEdge = static_cast<double>(acq.mEdgeChange) > static_cast<double>(acq.data_v_shift_speed) * 1e6 + 0.01;
  // The shift speed is scaled by 1e6 before the comparison, and the 0.01 margin keeps rounding
  // from turning equal values into a slow edge. With mEdgeChange 3, a shift of 2e-6 gives 3 > 2.01
  // and flag 1; a shift of 3e-6 gives 3 > 3.01 and flag 0.
  const unsigned char edge[2] = {kEdgeFlag, static_cast<unsigned char>(slowEdge ? 1 : 0)};
  const unsigned int edgeStatus = I2CBurstWrite(Ti2cAddress::EngineFPGA, 2, edge);

  if (jkChannel) {
    // The thresholds are tested from the fastest down, each including its own limit: 54 gives 5,
    // 40 gives 3, 27 gives 1 and 20 gives 0.
    const int code = selectedSpeed >= 54.0f ? 5 : selectedSpeed >= 35.0f ? 3 : selectedSpeed >= 27.0f ? 1 : 0;
    WriteAUXPort(8, code);
    I2CWrite(Ti2cAddress::EngineFPGA, kSpeedFilter, static_cast<unsigned char>(code));
  }
  if (!IsCarrowXLPresent()) setVSAmplitude(acq);

  if (edgeStatus == STATUS_SUCCESS && !acq.oldVornINI) {
    setVerniers(acq);
    setFilters(acq);
    unsigned char amplifier = static_cast<unsigned char>(acq.mAmplifier);
    // Unless the head has exactly two amplifiers, the selected one is ignored: 0 is written if the
    // model offers EM gain, otherwise 1.
    if (brevanType && acq.mNumAmplifiers != 2) amplifier = acq.mBrevanCapabilities.IsEMGainAvailable() ? 0 : 1;
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::OutputAmplifierSelect, amplifier);
    if (acq.szHead != nullptr && std::strstr(acq.szHead, "3150") != nullptr) {
      const unsigned char command[3] = {0x04, static_cast<unsigned char>(acq.mHighCapacity == 1 ? 0x2F : 0x20),
                                        static_cast<unsigned char>(acq.mHighCapacity == 1 ? 0xE1 : 0x0F)};
      I2CBurstWrite(kVoltageDac, 3, command);
    }
    if ((IsBrevanPresent() || IsCarrowPresent()) && acq.mBrevanCapabilities.IsHighCapacityGainAvailable() &&
        GetEnableAutoHighCapacityGain() != 0) {
      if (m_headEPROMVersion <= 13) {
        const unsigned char pot[2] = {0x03, static_cast<unsigned char>(acq.mHighCapacity == 1 ? acq.mBrevanHCGHigh
                                                                                           : acq.mBrevanHCGLow)};
        I2CBurstWrite(kCapacityPot, 2, pot);
      } else {
        SendCameraVoltages(acq);
      }
    }
    ChangeEMRegR2DCVoltage(acq);
    // The analogue gain is left alone only when the channel has a digital pre-amp and the head is
    // not a dual pre-amp one.
    if (!(IsDigitalPreAmpPresent(channel) && !IsDualPreAmpPresent())) AdjustAnaloguePreAmpGain(acq);
  }

  if (IsCarrowXLPresent())
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::SensorCapacity,
             static_cast<unsigned char>(acq.mAmplifier > 0 ? acq.mSensorHighCapacityConfig : 0));
  else if (IsCarrowLRPresent() && m_headEPROMVersion >= 42)
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::SensorCapacity,
             static_cast<unsigned char>(acq.mHighCapacity > 0 ? acq.mSensorHighCapacityConfig : 0));

  if (m_headEPROMVersion >= 8 && jkChannel) {
    for (const auto& [command, v] : {std::pair<unsigned char, int>{0x04, acq.mAmpRstVoltage},
                                     std::pair<unsigned char, int>{0x08, acq.mCDSBiasVoltage}}) {
      // The low eight bits of the voltage setting are split across two bytes: the upper four sit
      // beside 0x20, the lower four at the top of the last byte. A setting of 0xAB is sent as
      // 0x2A, 0xB0.
      const unsigned char bytes[3] = {command, static_cast<unsigned char>(0x20 | ((v >> 4) & 0x0F)),
                                      static_cast<unsigned char>((v << 4) & 0xFF)};
      I2CBurstWrite(kVoltageDac, 3, bytes);
    }
  }

  BaselineClamp(acq.mBaselineClamp, acq.mBaselineClampLevel);
  SetEMCCDGain(acq);
  UploadData(true);
  acq.number_in_series = numberInSeries;

  // Test pattern restart or ADC calibration, then CDS and offsets.
  const bool pellanType = IsPellanType();
  if (brevanType && IsBrevanType()) {
    if (pellanType) {
      TTestPattern& pattern = acq.mTestPattern;
      const TPhotonCounting* counting = acq.GetPhotonCountingInstance();
      const bool photonCounting = counting != nullptr && counting->GetEnabled();
      // The restart is a pulse on one bit, with the other FifoControl bits kept from the read:
      // 0x05 is written as 0x0D, then as 0x05. Clearing the request afterwards gives one restart
      // per request, and photon counting holds it back.
      if (!photonCounting && pattern.TestPattern == 3 && pattern.ResetTestPattern == 1) {
        unsigned char fifo = 0;
        I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::FifoControl, &fifo);
        I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::FifoControl,
                 static_cast<unsigned char>(fifo | kTestPatternRestart));
        I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::FifoControl,
                 static_cast<unsigned char>(fifo & ~kTestPatternRestart));
        pattern.ResetTestPattern = 0;
      }
    } else {
      CalibrateBrevanType(acq, false);
    }
  }
  if (brevanType) {
    AdjustCDSRegister(m_cdsControl, &acq);
    const bool binned = acq.sub_images != nullptr && acq.sub_images[0].horizontal_bin > 1;
    if (!pellanType) {
      AdjustBrevanTypeReferenceOffset(reinterpret_cast<char*>(m_brevanReferenceOffsets), &acq);
      AdjustBrevanTypeCDSSamples(reinterpret_cast<char*>(m_brevanCDSSamples), &acq, m_brevanCDSSamples16);
    } else if (Is16BitCDS()) {
      AdjustCDSSamples(m_cdsSamples16, &acq);
      AdjustPAGDivider(m_pagDividers16, &acq);
      // The dynamic routine gets both tables because it adds the binning offset itself, whereas
      // the fixed one takes a single table already chosen for the binning.
      if (acq.mDynamicCDSOffsetEnabled != 0)
        AdjustDigitalPAGDynamicOffset(m_digitalPagOffsets, acq.mDynamicCDSOffsetTables[0],
                                      acq.mDynamicCDSOffsetTables[1], acq.mDynamicCDSOffsetTables[2],
                                      m_binDigitalPagOffsets, &acq);
      else
        AdjustDigitalPAGOffset(binned ? m_binDigitalPagOffsets : m_digitalPagOffsets, &acq);
    } else {
      AdjustCDSSamples(m_cdsSamples, &acq);
      AdjustPAGDivider(m_pagDividers, &acq);
      if (binned && (IsPellanPresent() || IsPellanCCDPresent() || IsUSBGatrixPresent()) && m_headEPROMVersion > 24)
        AdjustBinPAGOffset(m_binPagOffsets, &acq);
      else
        AdjustPAGOffset(m_pagOffsets, &acq);
    }
    InitializeBrevanType(acq);
  }

  SetupTimingChip(acq);
  SetupR2HV(acq);
  SetupPreHClock(acq);
  setupSensorPortConfiguration(acq);
  SetupPotsVoltages(acq);
  if (m_headEPROMVersion >= 42) {
    const int index = acq.readout_index;
    // Each readout speed has its own bit: index 2 is on with mask 0x04 and off with 0x03. An index
    // outside 0 to 7 switches the suppression off and is kept out of the shift.
    SetupLowFreqNoiseSuppression(index >= 0 && index < 8 && ((acq.mLowFrequencyNoiseSuppression >> index) & 1) != 0);
  }
  Delay(50.0f);
  writeSensorCompensationCoeffsToFPGA(acq);
}
