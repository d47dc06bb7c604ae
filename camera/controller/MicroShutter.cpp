// The shutter as the controller sets it: a PCI card takes the shutter's type,
// mode and times in one instruction; a head with the engine FPGA takes a
// control byte in its shutter latch register, bits 0 to 2 for the internal
// shutter and 4 to 6 for an external one (bit 7 switches external control
// on).
#include <cmath>

#include "AcqData.h"
#include "AcquisitionMode.h"
#include "I2cAddress.h"
#include "KelvoMath.h"
#include "Micro.h"
#include "PatternGenerator.h"
#include "SlotState.h"
#include "kelvostatus.h"

namespace {

constexpr unsigned char kExternalControl = 0x80;
constexpr unsigned char kHighLevelType = 1;
constexpr uint32_t kHighLevelCode = 8;

// Seconds to the card's milliseconds, rounded; negative times count as 0.
uint32_t Milliseconds(float seconds) {
  return KelvoUtility::TKelvoMath::Cast2UInt(static_cast<double>(seconds) * 1000.0 + 0.5);
}

}  // namespace

unsigned char Micro::getShutterByte(unsigned char mode, unsigned char type, unsigned char readModeFlag) {
  const bool high = type == kHighLevelType;
  if (mode == 3 || mode == 4 || mode == 5) return high ? 1 : 2;
  if (mode == 1 || mode == 2 || readModeFlag == 0) return high ? 2 : 1;
  return high ? 0 : 4;
}

unsigned int Micro::SetShutter(AcqData& data) {
  const TShutter& record = data.shutter;
  m_shutter.type = static_cast<unsigned char>(record.GetType());
  m_shutter.mode = static_cast<unsigned char>(record.GetMode());
  m_shutter.customBgMode = static_cast<unsigned char>(record.GetCustomBgMode());
  m_shutter.customMode = static_cast<unsigned char>(record.GetCustomMode());
  m_shutter.closingTime = record.GetClosingTime();
  m_shutter.openingTime = record.GetOpeningTime();
  m_shutter.externalMode = static_cast<unsigned char>(record.GetExternalMode());
  m_shutter.externalType = static_cast<unsigned char>(record.GetExternalType());
  m_shutterReadMode = data.readout_mode != 0;
  m_externalShutter = data.mbExternalShutterControl;
  m_acquisitionMode = data.mode;

  const unsigned char mode = m_shutter.mode;
  const unsigned char readFlag = m_shutterReadMode ? 1 : 0;
  if (m_falcorGeneration != 0) {
    if (m_slot >= 0 && m_slot < kMaxCameraSlots) {
      if (mode == 0)
        patternGenerator[m_slot].SetShutterTime(m_shutter.openingTime, m_shutter.closingTime);
      else
        patternGenerator[m_slot].SetShutterTime(0.0f, 0.0f);
    }
    unsigned char byte = getShutterByte(mode, m_shutter.type, readFlag);
    if (m_externalShutter)
      byte |= kExternalControl |
              static_cast<unsigned char>(getShutterByte(m_shutter.externalMode, m_shutter.externalType, readFlag) << 4);
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::ShutLatch, byte);
  }

  // The card's shutter code. A mode the card has no code for is refused
  // rather than sent with an arbitrary one.
  const bool shortExposureReads = readFlag != 0 && m_acquisitionMode != kAcqModeFastKinetics &&
                                  m_acquisitionMode != kAcqModeFastKineticsVariant;
  uint32_t code = 0;
  switch (mode) {
    case 0: case 4: case 5: code = shortExposureReads ? 1 : 5; break;
    case 1:
      code = m_shutter.customBgMode == 2 ? 2 : 0;
      if (m_shutter.customMode == 2)
        code |= 5;
      else if (m_shutter.customMode == 0)
        code |= shortExposureReads ? 1 : 5;
      break;
    case 2: code = 7; break;
    case 3: code = 0; break;
    default: return STATUS_PARAM1_INVALID;
  }
  if (m_shutter.type == kHighLevelType) code |= kHighLevelCode;
  TInstruction instruction{KelvoInstruction::kSetShutter, code, Milliseconds(m_shutter.openingTime),
                           Milliseconds(m_shutter.closingTime)};
  TInstruction reply;
  return static_cast<unsigned int>(UpLoadInstruction(instruction, reply, nullptr));
}
