// The PCI gated head's delay-generator times and its integrate-on-chip
// (IOC) pulse train. Both take the electrical width of an optical gate width
// from the optical-width calculation of the delay-generator control, through
// the camera hooks; without an answer the optical width is programmed, as
// when the calculation finds no calibration.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "AcqData.h"
#include "AcqTimings.h"
#include "CameraHooks.h"
#include "I2cAddress.h"
#include "KelvoMath.h"
#include "Micro.h"
#include "TriggerMode.h"
#include "kelvostatus.h"

using KelvoUtility::TKelvoMath;

namespace {

constexpr unsigned char kCommand = 0x01;
constexpr unsigned char kOperand = 0x02;  // 0x02 to 0x06, least significant byte first
constexpr unsigned char kExecute = 0x07;
constexpr unsigned char kGateDelayCommand = 0x10;
constexpr unsigned char kGateEndCommand = 0x11;
constexpr unsigned char kT0Command = 0x12;
constexpr unsigned char kLoadTimesCommand = 0x04;
constexpr unsigned char kPulsesLow = 0x08, kPeriodMiddle = 0x09, kPeriodLow = 0x0A, kPulsesHigh = 0x0B;
constexpr unsigned char kPeriodHigh = 0x11;
constexpr double kLongestGatePs = 2.5e13;  // the gate ends within 25 s
constexpr double kStepPs = 25.0;
constexpr double kUnprogrammedT0 = -9999.0;
constexpr double kRowSeconds = 1.6e-5;
constexpr int64_t kLongestPeriod = 0x7FFFFF;

// Adds one half and truncates, as the delay generator's steps are counted.
int64_t RoundHalfUp(double x) { return TKelvoMath::Cast2Int64(x + 0.5); }

// The electrical width of an optical gate width (picoseconds).
double TTLWidth(double opticalWidth) {
  double ttl = opticalWidth;
  if (gCameraHooks.opticalGateTTL != nullptr && gCameraHooks.opticalGateTTL(opticalWidth, &ttl) == STATUS_SUCCESS)
    return ttl;
  return opticalWidth;
}

}  // namespace

unsigned int Micro::SetDDGTimes(double t0, double delay, double width, unsigned int optical) {
  if (m_ddgPresent == 0 || IsUSBGatrixPresent()) return STATUS_SUCCESS;
  if (optical != 0) width = TTLWidth(width);
  if (width + delay > kLongestGatePs) delay = kLongestGatePs - width;
  const int64_t delayCount = TKelvoMath::Cast2Int64(delay / kStepPs);
  const int64_t endCount = TKelvoMath::Cast2Int64((delay + width) / kStepPs);

  auto operand = [this](int64_t value) {
    for (unsigned char reg = kOperand; reg < kOperand + 5; ++reg) {
      I2CWrite(Ti2cAddress::EngineFPGA, reg, static_cast<unsigned char>(value & 0xFF));
      value >>= 8;
    }
    I2CWrite(Ti2cAddress::EngineFPGA, kExecute, 0);
  };
  const unsigned int status = I2CWrite(Ti2cAddress::EngineFPGA, kCommand, kT0Command);
  if (status != STATUS_SUCCESS) return status;
  // The statuses after the command are not read back: the camera keeps
  // what it took, and a later preparation writes every time again.
  if (t0 != kUnprogrammedT0) operand(TKelvoMath::Cast2Int64(40.0 * t0));
  I2CWrite(Ti2cAddress::EngineFPGA, kCommand, kGateDelayCommand);
  operand(delayCount);
  I2CWrite(Ti2cAddress::EngineFPGA, kCommand, kGateEndCommand);
  operand(endCount);
  I2CWrite(Ti2cAddress::EngineFPGA, kCommand, kLoadTimesCommand);
  I2CWrite(Ti2cAddress::EngineFPGA, kExecute, 0);
  return status;
}

unsigned int Micro::SetupIOC(double maxFrequency, AcqData& acq, bool writeRegisters) {
  // Anything but a positive frequency would leave no pulse rate to pick.
  if (!(maxFrequency > 0)) return STATUS_PARAM1_INVALID;
  const bool v101 = GatrixFPGA101();
  const double tClk = v101 ? 1e-6 : 4e-6;
  const double wMin = v101 ? 250.0 : 1000.0;

  TIOCSetting& ioc = acq.mICCDConfiguration.GetIOC();
  if (!ioc.GetEnabled() || (acq.trigger_source == kTriggerExternal && !v101)) return STATUS_SUCCESS;

  double t0 = acq.T0, d = acq.T1, w = acq.T2;
  if (acq.mICCDConfiguration.GetOpticalWidthEnabled()) w = TTLWidth(w);
  t0 = std::max(t0, 0.0);
  d = std::max(d, 0.0);
  w = std::max(w, wMin);
  d = static_cast<double>(RoundHalfUp(d / 25.0)) * 2.5e-11;
  w = static_cast<double>(RoundHalfUp(w / 25.0)) * 2.5e-11;
  t0 = static_cast<double>(RoundHalfUp(t0 / 16.0)) * 1.6e-8;

  double dead = 0;
  if (acq.readout_mode != 0)
    dead = static_cast<double>(acq.shutter.GetClosingTime());
  else if (acq.trigger_source != kTriggerExternal)
    dead = static_cast<double>(static_cast<int64_t>(acq.no_vertical_pixels) + acq.top_dummy_pixels +
                               acq.bottom_dummy_pixels) *
           kRowSeconds;

  AcqTimes times;
  {
    AcqTimings timings(acq, m_slot);
    timings.GetTimings(&times);
  }
  double exposure = times[AcqTimes::Exposure];
  const double gate = std::max(t0, d + w) + tClk;
  if (gate > exposure - dead) exposure = dead + gate;
  exposure -= dead;

  double f = ioc.GetFrequency();
  const double fLow = 1.0 / exposure;
  double fHigh = 1.0 / gate;
  if (fLow > fHigh) fHigh = fLow;
  if (fLow > f) f = fLow;
  if (fHigh > maxFrequency) fHigh = maxFrequency;
  if (f > fHigh) f = fHigh;

  int64_t period = TKelvoMath::Cast2Int64(1.0 / f / tClk + 0.01) - 1;
  if (period > kLongestPeriod) {
    period = kLongestPeriod;
    f = (1.0 / tClk) / static_cast<double>(kLongestPeriod);
  } else if (period <= 1) {
    period = 2;
    f = (1.0 / tClk) / 2.0;
  }
  ioc.SetActualFrequency(f);

  const int64_t maxPulses = std::min<int64_t>(TKelvoMath::Cast2Int64(exposure * f + 0.01), INT32_MAX);
  // The request is held unsigned: a negative count arrives above any
  // maximum and gives way to it like 0 does.
  const int64_t requested = ioc.GetNoOfPulses();
  const int64_t pulses = requested == 0 || requested > maxPulses ? maxPulses : requested;
  if (pulses <= 0) {
    // The exposure has no room for one pulse at this rate: no train is
    // written, which would otherwise count N - 1 = -1 pulses.
    ioc.SetActualNoOfPulses(0);
    return STATUS_IOC_TIMING_ERROR;
  }
  ioc.SetActualNoOfPulses(static_cast<uint32_t>(pulses));
  if (writeRegisters) {
    const uint32_t n = static_cast<uint32_t>(pulses - 1);
    const uint32_t p = static_cast<uint32_t>(period);
    I2CWrite(Ti2cAddress::EngineFPGA, kPulsesLow, static_cast<unsigned char>(n & 0xFF));
    I2CWrite(Ti2cAddress::EngineFPGA, kPulsesHigh, static_cast<unsigned char>((n >> 8) & 0xFF));
    I2CWrite(Ti2cAddress::EngineFPGA, kPeriodLow, static_cast<unsigned char>(p & 0xFF));
    I2CWrite(Ti2cAddress::EngineFPGA, kPeriodMiddle, static_cast<unsigned char>((p >> 8) & 0xFF));
    I2CWrite(Ti2cAddress::EngineFPGA, kPeriodHigh, static_cast<unsigned char>((p >> 16) & 0xFF));
  }
  return STATUS_SUCCESS;
}
