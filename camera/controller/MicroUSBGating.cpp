// Gate modes of the USB intensified cameras (the USB gated camera's
// gate-mode device, the six gater registers of USB ICCD heads of revision A
// and B, the one gate-mode register of later revisions), the gating monitor,
// and the coupling of the gate mode "DDG on" with channel A of the DDG Lite
// pulse generator.
#include "AcqData.h"
#include "Device.h"
#include "I2cAddress.h"
#include "Micro.h"
#include "kelvostatus.h"

namespace {

constexpr int kModes = 6;
constexpr int kCWOff = 4;
constexpr int kDDGOn = 5;
constexpr unsigned char kGatrixCodeRegister = 0x01;
constexpr unsigned char kGatrixResetRegister = 0x03;
constexpr unsigned char kMonitor = 0x48;

bool ModeValid(int mode) { return mode >= 0 && mode < kModes; }

// The result of a gate-mode write: a refused mode first, then the first
// failed write.
unsigned int GateModeResult(int mode, unsigned int writeStatus) {
  if (!ModeValid(mode)) return STATUS_PARAM1_INVALID;
  return writeStatus;
}

struct TMonitorWindow {
  unsigned char reg, low, high;
  int bit;
};
constexpr TMonitorWindow kMonitorWindows[3] = {{0x40, 140, 160, 0x08}, {0x41, 93, 113, 0x10}, {0x42, 93, 113, 0x20}};

bool ChannelAOn(const AcqData& acq) { return (acq.mDDGLiteSettings.GetControlByte(0) & 1) != 0; }

}  // namespace

unsigned int Micro::SetUSBGateMode(int mode) {
  if (!isUSBLibraryLoaded()) return STATUS_DEVICE_NOT_OPEN;
  if (IsUSBGatrixPresent()) return SetUSBGatrixGateMode(mode);
  if (m_gaterDevice == 0x2B) return SetUSBICCDRevABGateMode(mode);
  return SetUSBICCDRevCGateMode(mode);
}

unsigned int Micro::SetUSBICCDRevABGateMode(int mode) {
  // Registers 2 to 7; 2 and 5 (insertion delay, MCP gating) stay 0 here.
  unsigned char values[8] = {};
  GaterRegisterColumn(ModeValid(mode) ? mode : kCWOff, values);
  if (mp_device == nullptr) return STATUS_DEVICE_NOT_OPEN;
  unsigned int status = STATUS_SUCCESS;
  for (unsigned char reg = 2; reg <= 7; ++reg) {
    const unsigned int written = mp_device->I2CWrite(m_gaterDevice, reg, values[reg]);
    if (written != STATUS_SUCCESS && status == STATUS_SUCCESS) status = written;
  }
  return GateModeResult(mode, status);
}

unsigned int Micro::SetUSBICCDRevCGateMode(int mode) {
  static constexpr unsigned char kCodes[kModes] = {8, 9, 6, 4, 3, 2};
  const unsigned char code = kCodes[ModeValid(mode) ? mode : kCWOff];
  if (code == m_usbGateModeCache) return GateModeResult(mode, STATUS_SUCCESS);
  if (mp_device == nullptr) return STATUS_DEVICE_NOT_OPEN;
  const unsigned int status = mp_device->I2CWrite(m_gaterDevice, Ti2cAddress::USBGateMode, code);
  if (status == STATUS_SUCCESS) m_usbGateModeCache = code;
  return GateModeResult(mode, status);
}

unsigned int Micro::SetUSBGatrixGateMode(int mode) {
  // The insertion delay and MCP gating bytes are part of the code, so a
  // change of either reaches the camera with the next call.
  const unsigned char carried = static_cast<unsigned char>(m_insertionDelay + m_mcpGating);
  unsigned char code;
  switch (ModeValid(mode) ? mode : kCWOff) {
    case 0: code = static_cast<unsigned char>(4 + carried); break;
    case 1: code = static_cast<unsigned char>(3 + carried); break;
    case 2: code = static_cast<unsigned char>(2 + carried); break;
    case 3: code = 0; break;
    case 4: code = 15; break;
    default: code = static_cast<unsigned char>(1 + carried); break;
  }
  if (code == m_usbGateModeCache) return GateModeResult(mode, STATUS_SUCCESS);
  unsigned int status = I2CWrite(Ti2cAddress::USBGatrixGateMode, kGatrixCodeRegister, code);
  const unsigned int reset = I2CWrite(Ti2cAddress::USBGatrixGateMode, kGatrixResetRegister, 0);
  if (status == STATUS_SUCCESS) status = reset;
  if (status == STATUS_SUCCESS) m_usbGateModeCache = code;
  return GateModeResult(mode, status);
}

unsigned int Micro::setUSBGatingValues(int gain, int mode) {
  if (!isUSBLibraryLoaded()) return STATUS_DEVICE_NOT_OPEN;
  const unsigned int gainStatus = SetGain(gain);
  if (gainStatus != STATUS_SUCCESS) return gainStatus;
  const unsigned int status = SetUSBGateMode(mode);
  return status == STATUS_PARAM1_INVALID ? static_cast<unsigned int>(STATUS_PARAM2_INVALID) : status;
}

unsigned int Micro::USBGatingStatus(int* information) {
  if (!isUSBLibraryLoaded()) return STATUS_DEVICE_NOT_OPEN;
  if (!m_usbGatingPresent) return STATUS_GATING_UNAVAILABLE;
  if (information == nullptr) return STATUS_PARAM1_INVALID;
  unsigned int result = STATUS_SUCCESS;
  for (const TMonitorWindow& window : kMonitorWindows) {
    // The monitor answers its new reading on the second read; a second read
    // that failed gives no reading, which counts as outside the window.
    unsigned char reading = 0;
    mp_device->I2CRead(kMonitor, window.reg, &reading);
    const bool read = mp_device->I2CRead(kMonitor, window.reg, &reading);
    if (read && reading >= window.low && reading <= window.high)
      *information |= window.bit;
    else
      result = STATUS_GATING_STATUS_ERROR;
  }
  return result;
}

unsigned int Micro::UpdateDDGLiteGateMode(AcqData& acq, bool gateModeChanged) {
  if (!IsDDGLitePresent()) return STATUS_SUCCESS;
  TGaterSetting& gater = acq.mICCDConfiguration.GetGater();
  TDDGLiteSettings& ddg = acq.mDDGLiteSettings;
  auto globalOn = [&] {
    if ((ddg.GetGlobalControlByte() & 1) != 0) return;
    ddg.SetGlobalControlByte(static_cast<uint8_t>(ddg.GetGlobalControlByte() | 1));
    SetDDGLiteGlobalControlByte(1);
  };
  if (gateModeChanged) {
    const uint8_t channelA = ddg.GetControlByte(0);
    if (gater.GetMode() == kDDGOn) {
      if (!ChannelAOn(acq)) {
        ddg.SetControlByte(0, static_cast<uint8_t>(channelA | 1));
        SetDDGLiteControlByte(0, ddg.GetControlByte(0));
      }
      globalOn();
    } else if (ChannelAOn(acq)) {
      ddg.SetControlByte(0, static_cast<uint8_t>(channelA & ~1));
      SetDDGLiteControlByte(0, ddg.GetControlByte(0));
    }
    return STATUS_SUCCESS;
  }
  if (!m_usbGatingPresent) return STATUS_SUCCESS;
  if (ChannelAOn(acq) && gater.GetMode() != kDDGOn) {
    gater.SetMode(TGaterSetting::TGateMode(kDDGOn));
    SetGateMode(kDDGOn);
    globalOn();
  } else if (!ChannelAOn(acq) && gater.GetMode() == kDDGOn) {
    gater.SetMode(TGaterSetting::TGateMode(kCWOff));
    SetGateMode(kCWOff);
  }
  return STATUS_SUCCESS;
}
