// The custom shutter modes (4 and 5), in which the transport opens and
// closes the shutter around each exposure and the controller waits for the
// shutter to move.
#include <cmath>

#include "AcqTimings.h"
#include "CameraHooks.h"
#include "ExportedCalls.h"
#include "I2cAddress.h"
#include "KelvoClock.h"
#include "Micro.h"
#include "kelvostatus.h"

namespace {

bool IsCustomMode(unsigned char mode) { return mode == 4 || mode == 5; }

void Wait(float ms) {
  if (ms > 0.0f) KelvoUtility::SleepMilliseconds(static_cast<uint32_t>(std::lround(ms)));
}

}  // namespace

unsigned int Micro::SetCustomModeShutterImpl(bool open) {
  if (!IsCustomMode(m_shutter.mode) && !IsCustomMode(m_shutter.externalMode)) return STATUS_SUCCESS;
  const unsigned char readFlag = m_shutterReadMode ? 1 : 0;
  // The code of one shutter in units of its lowest bit (1 internal, 16
  // external).
  auto code = [&](unsigned char mode, unsigned char type, unsigned char unit) -> unsigned char {
    const bool high = type == 1;
    if (!IsCustomMode(mode)) return static_cast<unsigned char>(getShutterByte(mode, type, readFlag) * unit);
    if (mode == 5 || readFlag == 0) return static_cast<unsigned char>(((open == high) ? 2 : 1) * unit);
    if (!open) return static_cast<unsigned char>((high ? 1 : 2) * unit);
    return static_cast<unsigned char>((high ? 0 : 4) * unit);
  };
  unsigned char byte = code(m_shutter.mode, m_shutter.type, 1);
  if (m_externalShutter) byte |= 0x80 | code(m_shutter.externalMode, m_shutter.externalType, 16);

  if (open) {
    float wait = m_shutter.openingTime * 1000.0f;
    float startUp = 0.0f;
    if (gCameraHooks.startUpTime != nullptr && gCameraHooks.startUpTime(&startUp) == STATUS_SUCCESS) {
      float lead = m_shutterReadMode ? 1000.0f * startUp * (IsFalcorUltraPresent() ? 2.0f : 1.0f) : 2000.0f * startUp;
      // The camera's own start-up covers part of the opening time.
      if (lead > 0.0f && wait > lead) wait -= lead;
    }
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::ShutLatch, byte);
    Wait(wait);
  } else {
    float wait = m_shutter.closingTime * 1000.0f;
    const float readout =
        mp_acqTimes != nullptr ? ((*mp_acqTimes)[AcqTimes::DelayCycle] - (*mp_acqTimes)[AcqTimes::Exposure]) * 1000.0f
                               : 0.0f;
    if (m_shutterReadMode && wait > readout) wait -= readout;
    Wait(wait);
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::ShutLatch, byte);
  }
  return STATUS_SUCCESS;
}
