/*
 * Models a cooled sensor whose temperature drifts exponentially towards the set point or ambient,
 * and answers the bus devices and card instructions that read or steer it. Public calls take the
 * lock, and those that depend on time first call Sync to bring the temperature up to the clock.
 * Set-point writes in the different device formats meet in SetSetPoint, which records them in
 * degrees and as raw codes. The bus hooks return true when the model handled the transfer and
 * false when it did not.
 */
#include "SimThermalHead.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "SimI2CBus.h"

namespace usbsim {

namespace {

constexpr uint8_t kSensorADC16 = 0x14;
constexpr uint8_t kSensorADC12 = 0x18;
constexpr uint8_t kSetPointDAC16 = 0x41;
constexpr uint8_t kDAC8 = 0x4C;
constexpr uint8_t kGatrixSensor = 0x50;
constexpr uint8_t kGatrixSetPoint = 0x60;
constexpr uint8_t kCoolerRegister = 0xB0;
constexpr double kGatrixDegreesPerCode = 0.08058608;
constexpr double kKelvinOffset = 273.16;

// NaN is caught first because neither rounding nor clamping gives it a usable integer. Other
// values are rounded and held within 0 to top.
long Clamp(double value, long top) {
  if (std::isnan(value)) return 0;
  return std::clamp(std::lround(value), 0L, top);
}

// The 8-bit channel of a register (0x40 to 0x43, or 0xC8 to 0xCB); -1 for
// others.
int Dac8Channel(uint8_t reg) {
  if (reg >= 0x40 && reg <= 0x43) return reg - 0x40;
  if (reg >= 0xC8 && reg <= 0xCB) return reg - 0xC8;
  return -1;
}

}  // namespace

// The caller must hold mLock. The negative start value of mLastMs makes the first call record a
// baseline only, and a clock that steps back moves the baseline without changing the temperature.
// Without a clock, time passes only through Advance.
void SimThermalHead::Sync() {
  if (!clockMs) return;
  const double now = clockMs();
  if (mLastMs >= 0.0 && now > mLastMs) AdvanceLocked((now - mLastMs) / 1000.0);
  mLastMs = now;
}

// Split from Advance because mLock is not recursive and Sync runs with it held.
void SimThermalHead::AdvanceLocked(double seconds) {
  if (seconds <= 0.0) return;
  mNowMs += seconds * 1000.0;
  const double towards = Running() ? mSetPoint : ambientC;
  // This is the exact solution for a constant target, so one long step equals many short ones.
  // From 20 towards -80 with tau 20, 20 seconds give -80 + 100 / e, about -43.2.
  mTemperature = towards + (mTemperature - towards) * std::exp(-seconds / tauSeconds);
}

void SimThermalHead::Advance(double seconds) {
  std::lock_guard<std::mutex> lock(mLock);
  AdvanceLocked(seconds);
}

double SimThermalHead::Temperature() {
  std::lock_guard<std::mutex> lock(mLock);
  Sync();
  return mTemperature;
}

void SimThermalHead::SetTemperature(double degrees) {
  std::lock_guard<std::mutex> lock(mLock);
  // Time already elapsed is applied to the old temperature; otherwise the next Sync would charge
  // it to the new one.
  Sync();
  mTemperature = degrees;
}

void SimThermalHead::StartCooling(double degrees) {
  std::lock_guard<std::mutex> lock(mLock);
  Sync();
  mSetPoint = degrees;
  mSetPointOn = true;
}

double SimThermalHead::SetPoint() {
  std::lock_guard<std::mutex> lock(mLock);
  return mSetPoint;
}

bool SimThermalHead::CoolerRunning() {
  std::lock_guard<std::mutex> lock(mLock);
  return Running();
}

void SimThermalHead::SetTripped(bool tripped) {
  std::lock_guard<std::mutex> lock(mLock);
  // The elapsed time must be modelled with the old trip state, because the flag changes the target
  // of the drift.
  Sync();
  mTripped = tripped;
}

std::vector<uint8_t> SimThermalHead::AdcSetup() {
  std::lock_guard<std::mutex> lock(mLock);
  return mAdcSetup;
}

std::vector<uint32_t> SimThermalHead::RateInstruction() {
  std::lock_guard<std::mutex> lock(mLock);
  return mRate;
}

std::vector<double> SimThermalHead::SetPointHistory() {
  std::lock_guard<std::mutex> lock(mLock);
  return mHistory;
}

std::vector<long> SimThermalHead::SetPointCodes() {
  std::lock_guard<std::mutex> lock(mLock);
  return mCodes;
}

// Codes and history grow together, so equal indexes in the two lists describe the same write. The
// caller holds mLock.
void SimThermalHead::SetSetPoint(double degrees, bool on, long code) {
  mCodes.push_back(code);
  mSetPoint = degrees;
  mSetPointOn = on;
  mHistory.push_back(on ? degrees : std::numeric_limits<double>::quiet_NaN());
}

uint16_t SimThermalHead::SensorWord() const {
  // With adcShift 4 the code is limited to 0x0FFF and moved into the upper bits, so code 0x123
  // reads as 0x1230.
  const long top = 0xFFFF >> adcShift;
  return static_cast<uint16_t>(Clamp(adc16.Code(mTemperature), top) << adcShift);
}

bool SimThermalHead::Write(SimI2CBus& bus, uint8_t address, const uint8_t* data, std::size_t length) {
  std::lock_guard<std::mutex> lock(mLock);
  Sync();
  switch (address) {
    case kSensorADC12:
      if (length == 1) {
        mAdcSetup.push_back(data[0]);
        return true;
      }
      return false;
    case kSetPointDAC16:
      if (length == 3 && data[0] == 0x30) {
        SetSetPoint(dac16.Degrees((data[1] << 8) | data[2]), true, (data[1] << 8) | data[2]);
        return true;
      }
      return false;
    case kDAC8:
      if (length == 2 && Dac8Channel(data[0]) == 0) {
        mDac8SetPoint = data[1];
        // With the default scale, code 100 sets -0.649 × 100 + 26.54 = -38.36 degrees.
        SetSetPoint(dac8.Degrees(data[1]), true, data[1]);
        return true;
      }
      // Writes to the other three channels are accepted but change nothing in the model.
      return length >= 1 && Dac8Channel(data[0]) >= 0;
    case kGatrixSensor:
      return length == 1;
    case kGatrixSetPoint:
      if (length == 2) {
        // Only the low four bits of the first byte count: 0x0B, 0xB8 is code 3000, about -31.4
        // degrees.
        mGatrixSetPoint = static_cast<uint16_t>(((data[0] & 0x0F) << 8) | data[1]);
        SetSetPoint(mGatrixSetPoint * kGatrixDegreesPerCode - kKelvinOffset, true, mGatrixSetPoint);
        return true;
      }
      return false;
    case kEngineFPGA:
      // The register keeps the byte; the cooler follows its enable bit.
      if (length >= 2 && data[0] == kCoolerRegister) mInhibitorEnabled = (data[1] & 1) != 0;
      (void)bus;
      return false;
    default:
      return false;
  }
}

bool SimThermalHead::ReadRegister(SimI2CBus& bus, uint8_t address, uint8_t reg, uint8_t* value) {
  std::lock_guard<std::mutex> lock(mLock);
  Sync();
  if (address == kEngineFPGA && reg == kCoolerRegister) {
    SimI2CDevice& engine = bus.Device(kEngineFPGA);
    uint8_t byte = 0;
    engine.Load(kCoolerRegister, &byte, 1);
    // The trip state is merged into the stored byte, keeping its other bits, and false is returned
    // because the model does not supply the value itself.
    byte = static_cast<uint8_t>(mTripped ? byte | 0x80 : byte & 0x7F);
    engine.Store(kCoolerRegister, &byte, 1);
    return false;
  }
  if (address != kDAC8) return false;
  switch (Dac8Channel(reg)) {
    case 0: *value = static_cast<uint8_t>(Clamp(dac8.Code(mTemperature), 255)); return true;
    case 1: *value = mDac8SetPoint; return true;
    // An ambient of 20 gives 0.519 / 0.0098, which rounds to code 53.
    case 2: *value = static_cast<uint8_t>(Clamp((ambientC * 0.0062 + 0.395) / 0.0098, 255)); return true;
    case 3: *value = static_cast<uint8_t>(Running() ? 100 : 0); return true;
    default: return false;
  }
}

bool SimThermalHead::BurstRead(SimI2CBus& bus, uint8_t address, uint8_t* out, std::size_t length) {
  (void)bus;
  std::lock_guard<std::mutex> lock(mLock);
  Sync();
  if (address == kSensorADC16 || address == kSensorADC12) {
    // A finished conversion is latched; every read starts the next one. Set
    // up for continuous conversion (0x88), the ADC always holds a fresh one.
    const bool continuous = !mAdcSetup.empty() && mAdcSetup.back() == 0x88;
    // With 33 ms conversions, a read at 0 starts one and a read at 40 latches a new word. A read
    // at 50 repeats that word and restarts the wait, so polling faster than the conversion time
    // never refreshes it.
    if (continuous || (mConverting && mNowMs - mConversionStart >= conversionMs)) mLatched = SensorWord();
    mConverting = true;
    mConversionStart = mNowMs;
    const uint8_t word[2] = {static_cast<uint8_t>(mLatched >> 8), static_cast<uint8_t>(mLatched & 0xFF)};
    for (std::size_t i = 0; i < length; ++i) out[i] = i < 2 ? word[i] : 0;
    return true;
  }
  if (address == kGatrixSensor) {
    // This sensor has no conversion delay: 20 degrees reads at once as code 3638, sent as 0x0E,
    // 0x36.
    const long code = Clamp((mTemperature + kKelvinOffset) / kGatrixDegreesPerCode, 0x0FFF);
    const uint8_t word[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF)};
    for (std::size_t i = 0; i < length; ++i) out[i] = i < 2 ? word[i] : 0;
    return true;
  }
  return false;
}

bool SimThermalHead::Instruction(uint32_t code, uint32_t p1, uint32_t p2, uint32_t* replyP1) {
  std::lock_guard<std::mutex> lock(mLock);
  Sync();
  const double span = classicMaximum - classicMinimum;
  switch (code) {
    case 16:
      // Codes run downwards from the maximum: with the range 20 to -80, code 51 is 0 degrees and
      // 255 is -80. The off code is stored as NaN and -1 in the two histories.
      if (p1 == 999)
        SetSetPoint(ambientC, false, -1);
      else
        SetSetPoint(classicMaximum - (p1 / 255.0) * span, true, static_cast<long>(p1));
      *replyP1 = 0;
      return true;
    case 17:
      *replyP1 = classicReplyOverride >= 0
                     ? static_cast<uint32_t>(classicReplyOverride)
                     : static_cast<uint32_t>(Clamp((classicMaximum - mTemperature) * 255.0 / span, 255));
      return true;
    case 33:
      mRate = {p1, p2};
      *replyP1 = 0;
      return true;
    default:
      return false;
  }
}

}  // namespace usbsim
