// Temperature, cooler and fan calls of the current camera. The regulation
// itself is the controller's temperature thread; these calls keep the
// slot's temperature record (mTemperature), hand targets to the controller
// and report what it measures. The record and the status the thread moves
// are changed under globalMutex, inside the controller steps, as the
// thread reads them.
#include "TemperatureCalls.h"

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "I2cAddress.h"
#include "KelvoClock.h"
#include "KelvoMath.h"
#include "Micro.h"
#include "ServiceRoutines.h"
#include "SlotState.h"
#include "kelvo.h"

namespace {

// Stands in for a target while the cooler is off: CoolerOffIn hands it to the controller and
// stores it in set_temperature. The slot's own record.target is left alone, so a later CoolerON
// goes back to the last target asked for.
constexpr int kCoolerOffTarget = -999;
constexpr float kNoReading = -999.0f;
constexpr uint32_t kFanSettleMs = 300;
// The engine-FPGA capability type of Falcor Ultra heads, whose EEPROM says
// how many decimal places their sensor reads to (property 630).
constexpr int kFalcorUltraCameraType = 17;
constexpr unsigned long kTemperatureDecimalsProperty = 630;
constexpr unsigned char kFanControllerConfig = 2, kFanControllerSpeed = 0;
constexpr unsigned char kFanControllerRunning = 0x2A, kFanControllerStopped = 0x1A;
// The order matters: the range tests in SetFanMode and SetUSBGatrixFanMode take kFanFull as the
// lowest mode and kFanOff as the highest.
constexpr int kFanFull = 0, kFanLow = 1, kFanOff = 2;
// The USB gated camera's temperature sensors: limit, high and hysteresis
// registers.
constexpr unsigned char kSensorLimit = 3, kSensorHigh = 5, kSensorHysteresis = 2;

unsigned int TemperatureSettable(const TCameraCapabilities& caps) { return Supported(caps.SetFunctionTemperature()); }
unsigned int PrecisionReadable(const TCameraCapabilities& caps) {
  return Supported(caps.GetCameraType() == kFalcorUltraCameraType);
}
unsigned int FansControllable(const TCameraCapabilities& caps) { return Supported(caps.FeaturesFanControl()); }

// The new target and status after the cooler was switched on or given a new
// target: the thread counts the in-tolerance polls afresh.
void StartRegulating(int slot, Micro& micro) {
  // The status is kept in two places, the controller's status code and the slot's
  // TemperatureState, and both must change together with the cleared count. Callers do this inside
  // a controller step, because the temperature thread works on the same values.
  TemperatureCount[slot] = 0;
  bCooled[slot] = false;
  micro.SetTemperatureStatusCode(STATUS_TEMP_NOT_REACHED);
  TemperatureState[slot] = STATUS_TEMP_NOT_REACHED;
}

bool HasBusFanController(Micro& micro) {
  return micro.IsFalcorUltraPresent() || micro.IsCarrowLRPresent() || micro.IsCarrowXLPresent();
}

unsigned int FanControllerWrite(Micro& micro, unsigned char reg, unsigned char value) {
  // The register number goes first and its value second, both in a single two-byte bus write.
  const unsigned char burst[2] = {reg, value};
  return micro.I2CBurstWrite(Ti2cAddress::FanController, 2, burst);
}

// The fan speed of an engine-FPGA head after registers 41 and 42 were set
// to u: a fan controller on the bus, or the two registers again.
unsigned int SetEngineHeadFanMode(Micro& micro, const AcqData& acq, const TCameraCapabilities* caps, int mode) {
  // SetFanMode derives u the same way for its first step, so both steps agree on the polarity.
  // With a USB device (u = 1) the two registers end as 1,1 for full, 1,0 for low and 0,0 for off;
  // without one they end as 0,0, then 0,1, then 1,1.
  const unsigned char u = micro.GetUSBDevicePresent() ? 1 : 0;
  if (HasBusFanController(micro)) {
    switch (mode) {
      case kFanFull:
        FanControllerWrite(micro, kFanControllerConfig, kFanControllerRunning);
        FanControllerWrite(micro, kFanControllerSpeed, acq.mFanSpeedHigh);
        break;
      case kFanLow:
        // Low is the one mode that can be refused here, and a missing capability record counts as
        // no mid speed. The refusal comes before anything is written to the fan controller, and
        // SetFanMode then keeps the old mFanMode.
        if (caps == nullptr || !caps->FeaturesMidFanControl()) return STATUS_UNSUPPORTED;
        FanControllerWrite(micro, kFanControllerConfig, kFanControllerRunning);
        FanControllerWrite(micro, kFanControllerSpeed, acq.mFanSpeedLow);
        break;
      default:
        FanControllerWrite(micro, kFanControllerConfig, kFanControllerStopped);
        break;
    }
    return STATUS_SUCCESS;
  }
  // First differs from u for off alone, while second equals u for full alone; low is therefore the
  // mode in which the two registers differ.
  const unsigned char first = mode == kFanOff ? 1 - u : u;
  const unsigned char second = mode == kFanFull ? u : 1 - u;
  micro.I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::I2CFanSpeed1, first);
  micro.I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::I2CFanSpeed2, second);
  return STATUS_SUCCESS;
}

}  // namespace

void GetHighLowBytes(unsigned char value, unsigned char* bytes) {
  // Multiplying by 128 is a shift by seven bits, so the upper seven bits of value fill the high
  // byte and its lowest bit becomes the top bit of the low byte. For 45 the product is 5760, or
  // 0x1680, giving bytes[1] = 0x16 and bytes[2] = 0x80. bytes[0] is not touched, which lets the
  // caller keep a register number there; the array needs room for three bytes.
  bytes[1] = static_cast<unsigned char>(value >> 1);
  bytes[2] = static_cast<unsigned char>((value & 1) << 7);
}

void SetUSBGatrixFanMode(Micro& micro, const AcqData& acq, int mode) {
  if (mode < kFanFull || mode > kFanOff || !micro.IsUSBGatrixPresent()) return;
  // The limits and hystereses come from the camera's EEPROM data in every mode. The high threshold
  // does so for full alone and is 0 otherwise, so low and off produce the same six writes.
  const TUSBGatrixEEPROMData& limits = acq.mUSBGatrixEEPROMData;
  struct Write {
    unsigned char sensor, reg, value;
  } const writes[] = {
      {Ti2cAddress::HeatSinkSensor, kSensorLimit, limits.MaxHeatSink},
      {Ti2cAddress::HeatSinkSensor, kSensorHigh, mode == kFanFull ? limits.HighHeatSink : uint8_t{0}},
      {Ti2cAddress::HeatSinkSensor, kSensorHysteresis, limits.HystHeatSink},
      {Ti2cAddress::FrontEndSensor, kSensorLimit, limits.MaxFrontEnd},
      {Ti2cAddress::FrontEndSensor, kSensorHigh, mode == kFanFull ? limits.HighFrontEnd : uint8_t{0}},
      {Ti2cAddress::FrontEndSensor, kSensorHysteresis, limits.HystFrontEnd},
  };
  for (const Write& write : writes) {
    // The register number sits in front of the 16-bit value, where GetHighLowBytes leaves it in
    // place.
    unsigned char burst[3] = {write.reg, 0, 0};
    GetHighLowBytes(write.value, burst);
    micro.I2CBurstWrite(write.sensor, 3, burst);
  }
}

unsigned int ApplyTemperature(int temperature, bool tempOverride) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: Temperature[ %d ]  tempOverride[ %d ]\n", temperature, tempOverride ? 1 : 0);
  const int slot = call.Slot();
  call.NotInitialised().Failed();
  // An override drops the capability test and nothing else: the range, the acquiring rule and the
  // other refusals still apply.
  if (!tempOverride) {
    call.Capability(TemperatureSettable, TCallFrame::kSkipWithoutCapabilities);
  }
  // Both limits are themselves allowed targets, and they are the same two values that
  // GetTemperatureRange reports.
  call.Param(1, [&] { return temperature <= mTemperature[slot].highest && temperature >= mTemperature[slot].lowest; })
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .ActOnController([&](Micro& micro) -> unsigned int {
        TTemperatureSettings& record = mTemperature[slot];
        unsigned int result = STATUS_SUCCESS;
        // Asking for the present target again succeeds without reaching the controller, so a
        // regulation that has already settled is not set back to "not reached".
        if (temperature == record.target) return result;
        // The target is recorded even with the cooler off. A call with -60 then changes the record
        // alone, and the next CoolerON sends -60 to the controller.
        record.target = temperature;
        if (record.coolerOn != 0) {
          AcqData& acq = *Acquisition[slot];
          // set_temperature has to be stored before RecalculateEMGain, which is handed acq and
          // would otherwise be given the previous target.
          acq.set_temperature = temperature;
          result = micro.SetTemperature(temperature);
          micro.RecalculateEMGain(acq);
          StartRegulating(slot, micro);
        }
        return result;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

namespace {

// CoolerOFF's refusals and action in the frame of the call that asks.
unsigned int CoolerOffIn(TCallFrame& call, bool (*mayGoOn)(int slot)) {
  // The slot comes from the frame, not from the current camera, which is what lets CoolerOFF and
  // CoolerOffSlot share this body.
  const int slot = call.Slot();
  call.NotInitialised()
      .AcquiringUnlessAllowed(mayGoOn)
      .Failed()
      .Capability(TemperatureSettable, TCallFrame::kSkipWithoutCapabilities)
      .ActOnController([&](Micro& micro) -> unsigned int {
        TTemperatureSettings& record = mTemperature[slot];
        // A cooler already recorded as off counts as success, and the controller is not contacted.
        if (record.coolerOn == 0) return STATUS_SUCCESS;
        micro.SetTemperatureStatusCode(STATUS_TEMP_OFF);
        // The record goes to off whatever the controller answers to the next line; that answer
        // becomes the code of the call.
        record.coolerOn = 0;
        const unsigned int result = micro.SetTemperature(kCoolerOffTarget);
        AcqData& acq = *Acquisition[slot];
        acq.set_temperature = kCoolerOffTarget;
        micro.RecalculateEMGain(acq);
        return result;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // namespace

unsigned int CoolerOffSlot(int slot, bool (*mayGoOn)(int slot)) {
  // The frame is opened for the slot that was passed in, so a cooler can be switched off without
  // making its camera current.
  KELVO_SLOT_CALL_FRAME(call, slot);
  return CoolerOffIn(call, mayGoOn);
}

extern "C" {

unsigned int SetTemperature(int temperature) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: Temperature[ %d ]\n", temperature);
  // The checks all happen in ApplyTemperature, which opens a frame of its own; its code is taken
  // over unchanged as the result of this call.
  call.Act([&]() -> unsigned int { return ApplyTemperature(temperature, false); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetTemperatureRange(int* mintemp, int* maxtemp) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pi_mintemp[%p ] pi_maxtemp[%p ]\n", static_cast<void*>(mintemp), static_cast<void*>(maxtemp));
  // The limits are read from the slot's record without a controller step. Both pointers are tested
  // before either is written, so a refusal for one leaves the other's value untouched.
  call.NotInitialised()
      .Param(1, mintemp != nullptr)
      .Param(2, maxtemp != nullptr)
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Act([&]() -> unsigned int {
        *mintemp = mTemperature[call.Slot()].lowest;
        *maxtemp = mTemperature[call.Slot()].highest;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  min[ %d ]  max[ %d ]\n", call.Code(), Out(mintemp), Out(maxtemp));
}

unsigned int GetTemperaturePrecision(int* precision) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _pi_precision[%p ]\n", static_cast<void*>(precision));
  call.NotInitialised()
      .Param(1, precision != nullptr)
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Capability(PrecisionReadable, TCallFrame::kUnsupportedWithoutCapabilities)
      .Act([&]() -> unsigned int {
        // The property is delivered as a single byte and widened to int afterwards. Starting from
        // 0 gives the caller a defined number even if the read stores nothing.
        unsigned char places = 0;
        ktsys_EEPRD(kTemperatureDecimalsProperty, &places);
        *precision = places;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  precision[ %d ]\n", call.Code(), Out(precision));
}

unsigned int CoolerOFF(void) {
  KELVO_CALL_FRAME(call);
  return CoolerOffIn(call, performFunctionWhileAcquiring);
}

unsigned int CoolerON(void) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  call.NotInitialised()
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Failed()
      .ActOnController([&](Micro& micro) -> unsigned int {
        TTemperatureSettings& record = mTemperature[slot];
        // Switching on a cooler that already runs must not call StartRegulating, which would throw
        // away the progress the temperature thread has counted.
        if (record.coolerOn == 1) return STATUS_SUCCESS;
        AcqData& acq = *Acquisition[slot];
        const unsigned int result = micro.SetTemperature(record.target);
        // A target the controller refused is not stored, so set_temperature keeps describing what
        // was last accepted. The gain is recalculated in both cases, and after a success it is
        // given the new target.
        if (result == STATUS_SUCCESS) acq.set_temperature = record.target;
        micro.RecalculateEMGain(acq);
        // The record turns to on after the controller has accepted the target. After a failure
        // coolerOn is unchanged, so a repeated call gets past the test above and tries again.
        if (result == STATUS_SUCCESS) {
          record.coolerOn = 1;
          StartRegulating(slot, micro);
        }
        return result;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int IsCoolerOn(int* coolerStatus) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _pi_coolerStatus[%p ]\n", static_cast<void*>(coolerStatus));
  // The answer comes from the controller and not from coolerOn in the slot's record, which holds
  // what these calls last asked for.
  call.NotInitialised()
      .Param(1, coolerStatus != nullptr)
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .ActOnController([&](Micro& micro) -> unsigned int { return micro.IsCoolerOn(coolerStatus); });
  return call.Result("Result: ui_ret[ %u ]  status[ %d ]\n", call.Code(), Out(coolerStatus));
}

unsigned int GetTemperatureStatus(float* SensorTemp, float* TargetTemp, float* AmbientTemp, float* CoolerVolts) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: SensorTemp[%p ]  TargetTemp[%p ]  AmbientTemp[%p ]  CoolerVolts[%p ]\n",
              static_cast<void*>(SensorTemp), static_cast<void*>(TargetTemp), static_cast<void*>(AmbientTemp),
              static_cast<void*>(CoolerVolts));
  // All four outputs are required, and the number given to Param is the position of the argument.
  // Unlike the neighbouring calls, this one has no acquiring step.
  call.NotInitialised()
      .Param(1, SensorTemp != nullptr)
      .Param(2, TargetTemp != nullptr)
      .Param(3, AmbientTemp != nullptr)
      .Param(4, CoolerVolts != nullptr)
      .Failed()
      .CheckController([&](Micro& micro) -> unsigned int {
        const bool engineHead = Acquisition[call.Slot()]->bFalcor;
        // The condition groups as (engineHead || USB device) ? success : unavailable, so either
        // one is enough to go on to the reading.
        return engineHead || micro.GetUSBDevicePresent() ? STATUS_SUCCESS : STATUS_UNAVAILABLE;
      })
      .ActOnController([&](Micro& micro) -> unsigned int {
        return micro.GetTemperatureStatus(SensorTemp, TargetTemp, AmbientTemp, CoolerVolts);
      });
  return call.Result("Result: ui_ret[ %u ]  sensor[ %f ]  target[ %f ]  ambient[ %f ]  volts[ %f ]\n", call.Code(),
                     static_cast<double>(Out(SensorTemp)), static_cast<double>(Out(TargetTemp)),
                     static_cast<double>(Out(AmbientTemp)), static_cast<double>(Out(CoolerVolts)));
}

unsigned int GetTemperatureF(float* temperature) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _pf_temperature[%p ]\n", static_cast<void*>(temperature));
  const int slot = call.Slot();
  // The null test has to stand before the step that stores into *temperature, and that step before
  // the remaining refusals, so that a camera refused for failure or for acquiring leaves -999
  // behind.
  call.NotInitialised()
      .Param(1, temperature != nullptr)
      .Check([&] {
        // No reading until one is made: a refusal leaves the caller none
        // to take for a temperature.
        *temperature = kNoReading;
        return STATUS_SUCCESS;
      })
      .Failed()
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .ActOnController([&](Micro& micro) -> unsigned int {
        float value = kNoReading;
        // The code returned with a reading describes the state of the cooling, so a caller has to
        // look at the value as well as the code.
        unsigned int result = micro.GetTemperature(&value);
        *temperature = value;
        // An "off" answer together with -999 means that the controller delivered no temperature.
        // With coolerOn at 1 the caller gets STATUS_CAMERA_NOT_RESPONDING and the value -999.
        if (result == STATUS_TEMP_OFF && KelvoUtility::TKelvoMath::Cast2Int(value) == kCoolerOffTarget)
          result = STATUS_CAMERA_NOT_RESPONDING;
        // This test comes last and overrides the one above: with the cooler recorded as off the
        // code is STATUS_TEMP_OFF, whatever the controller answered. The value already stored
        // stays as it is.
        if (mTemperature[slot].coolerOn == 0) result = STATUS_TEMP_OFF;
        return result;
      });
  return call.Result("Result: ui_ret[ %u ]  temperature[ %f ]\n", call.Code(), static_cast<double>(Out(temperature)));
}

unsigned int GetTemperature(int* temperature) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _pi_temperature[%p ]\n", static_cast<void*>(temperature));
  call.NotInitialised().Failed().Param(1, temperature != nullptr).Act([&]() -> unsigned int {
    // The caller's own number is the starting value, so it is what comes back if GetTemperatureF
    // refuses before storing anything. Once that call has stored -999 or a reading, this is what
    // gets converted.
    float value = static_cast<float>(*temperature);
    const unsigned int result = GetTemperatureF(&value);
    *temperature = KelvoUtility::TKelvoMath::Cast2Int(value);
    return result;
  });
  return call.Result("Result: ui_ret[ %u ]  temperature[ %d ]\n", call.Code(), Out(temperature));
}

unsigned int SetFanMode(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %0d ]\n", mode);
  const int slot = call.Slot();
  // The capability is tested before the mode, so a camera without fan control reports that first,
  // even for a mode outside 0 to 2.
  call.NotInitialised()
      .Failed()
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Capability(FansControllable, TCallFrame::kSkipWithoutCapabilities)
      .Param(1, mode >= kFanFull && mode <= kFanOff);
  // An engine-FPGA head first has registers 41 and 42 set and its fans
  // settle before the mode is written; the pause is taken between two
  // controller steps, without globalMutex.
  bool engineHead = false;
  bool demo = false;
  unsigned int firstWrite = STATUS_SUCCESS;
  call.CheckController([&](Micro& micro) -> unsigned int {
    const AcqData& acq = *Acquisition[slot];
    // USB gated cameras are left out even when bFalcor is set, since their fan follows the sensor
    // thresholds. The flag is kept outside the step because the pause and the second step both
    // depend on it.
    engineHead = !micro.IsUSBGatrixPresent() && acq.bFalcor;
    if (!engineHead) return STATUS_SUCCESS;
    demo = micro.mDemoMode;
    const unsigned char u = micro.GetUSBDevicePresent() ? 1 : 0;
    // The code of this write is held back for the second step, so a failure here still lets the
    // fan mode be written.
    firstWrite = micro.I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::I2CFanSpeed1, u);
    micro.I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::I2CFanSpeed2, u);
    return STATUS_SUCCESS;
  });
  // A call already refused, a head of another kind and demo mode all go on without waiting.
  if (!call.Decided() && engineHead && !demo) KelvoUtility::SleepMilliseconds(kFanSettleMs);
  call.ActOnController([&](Micro& micro) -> unsigned int {
    AcqData& acq = *Acquisition[slot];
    unsigned int result = STATUS_SUCCESS;
    if (micro.IsUSBGatrixPresent()) {
      SetUSBGatrixFanMode(micro, acq, mode);
    } else if (engineHead) {
      const unsigned int written = SetEngineHeadFanMode(micro, acq, gblpCameraCaps[slot], mode);
      // A refusal of the mode takes precedence; otherwise the code kept from the first step
      // decides. Low on a head without mid speed thus gives STATUS_UNSUPPORTED even if the first
      // write succeeded.
      result = written == STATUS_SUCCESS ? firstWrite : written;
    } else if (acq.Gatrix != 0) {
      // Here the mode is expressed by which register is addressed; the value written is 0 for all
      // three.
      const unsigned char reg = mode == kFanFull  ? Ti2cAddress::GatrixFanFull
                                : mode == kFanLow ? Ti2cAddress::GatrixFanLow
                                                  : Ti2cAddress::GatrixFanOff;
      result = micro.I2CWrite(Ti2cAddress::EngineFPGA, reg, 0);
    }
    // The mode is remembered after success alone. A camera that fits none of the branches keeps
    // STATUS_SUCCESS, so its mode is just recorded.
    if (result == STATUS_SUCCESS) acq.mFanMode = mode;
    return result;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
