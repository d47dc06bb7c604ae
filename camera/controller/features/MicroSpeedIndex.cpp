// Loaders of the newest heads' readout tables that are chosen by the
// position of the selected horizontal speed among the amplifier's speeds:
// the timing chip with its clock-edge shortening, the continuous R2 high
// voltage and the pre-horizontal clock. The amplifier's speeds come from
// the library's speed queries, above the controller, through the camera
// hooks.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "AcqData.h"
#include "CameraHooks.h"
#include "I2cAddress.h"
#include "KelvoClock.h"
#include "Micro.h"
#include "kelvostatus.h"

namespace {

constexpr unsigned char kTimingChip = Ti2cAddress::FPGASlave2;
constexpr int kMaxAmplifierSpeeds = 8;
constexpr int kTimingChipWords = 9;
constexpr int kPreHClockWords = 12;
constexpr uint32_t kTimingChipBusyMs = 2;

constexpr int kTablePreAmpGains = 3;

int Amplifier(const AcqData& acq) { return acq.mAmplifier != 0 ? 1 : 0; }

}  // namespace

bool Micro::GetSpeedIndex(AcqData& acq, int& index) {
  // Settings read from a detector INI may leave the selected index past a
  // shorter speed list.
  const int selected = acq.readout_index;
  if (selected < 0 || selected >= std::min(acq.number_readout_speeds, AcqData::kMaxReadoutSpeeds)) return false;
  float speeds[kMaxAmplifierSpeeds] = {};
  int bits[kMaxAmplifierSpeeds] = {};
  int count = 0;
  if (gCameraHooks.amplifierSpeeds == nullptr ||
      gCameraHooks.amplifierSpeeds(acq.mAmplifier, speeds, bits, &count) != STATUS_SUCCESS)
    return false;
  count = std::clamp(count, 0, kMaxAmplifierSpeeds);
  const float speed = acq.readout_speed[selected];
  for (int k = 0; k < count; ++k) {
    if (std::fabs(speeds[k] - speed) < DBL_EPSILON) {
      index = k;
      return true;
    }
  }
  return false;
}

void Micro::SetupTimingChip(AcqData& acq) {
  int k = 0;
  if (acq.mTimingChipEnabled == 0 || !GetSpeedIndex(acq, k)) return;
  const int a = Amplifier(acq);
  const int p = GetPreAmpGainIndex(acq, SelectedChannel(acq));
  // The tables hold three pre-amp gains.
  if (p < 0 || p >= kTablePreAmpGains) return;
  const uint8_t* shorten = acq.mTimingChipConfig.bytes[a][k][p];
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::EnableShorten, shorten[4]);
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::R1Shorten, shorten[0]);
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::R2Shorten, shorten[1]);
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::R3Shorten, shorten[2]);
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::RSTShorten, shorten[3]);
  for (int i = 0; i < kTimingChipWords; ++i) {
    const uint32_t w = acq.mTimingChipConfig.words[a][k][p][i];
    const unsigned char bytes[5] = {static_cast<unsigned char>(i), static_cast<unsigned char>(w & 0xFF),
                                    static_cast<unsigned char>((w >> 8) & 0xFF),
                                    static_cast<unsigned char>((w >> 16) & 0xFF), static_cast<unsigned char>(w >> 24)};
    I2CBurstWrite(kTimingChip, 5, bytes);
  }
  I2CWrite(kTimingChip, Ti2cAddress::MicroWireControl, Ti2cAddress::TimingChipExecute);
  unsigned char control = 0;
  I2CRead(kTimingChip, Ti2cAddress::MicroWireControl, &control);
  // The chip clears its busy bit within this time of the start.
  if ((control & Ti2cAddress::TimingChipExecute) != 0) KelvoUtility::SleepMilliseconds(kTimingChipBusyMs);
}

void Micro::SetupR2HV(AcqData& acq) {
  int k = 0;
  if (acq.mR2HVEnabled == 0 || !GetSpeedIndex(acq, k)) return;
  const int p = GetPreAmpGainIndex(acq, SelectedChannel(acq));
  if (p < 0 || p >= kTablePreAmpGains) return;
  const uint8_t* b = acq.mR2HVSettings[Amplifier(acq)][k][p];
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::ContinuousR2HVEnable, b[0]);
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::RiseToFallGap, b[1]);
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::FallToRiseGap, b[2]);
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::SyncDelay, b[3]);
}

void Micro::SetupPreHClock(AcqData& acq) {
  int k = 0;
  if (acq.mPreHClockEnabled == 0 || !GetSpeedIndex(acq, k)) return;
  for (int i = 0; i < kPreHClockWords; ++i) {
    const uint16_t v = acq.mPreHClockSettings[Amplifier(acq)][k][i];
    const unsigned char bytes[3] = {static_cast<unsigned char>(Ti2cAddress::PreHClock + i),
                                    static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>(v >> 8)};
    I2CBurstWrite(Ti2cAddress::EngineFPGA, 3, bytes);
  }
}
