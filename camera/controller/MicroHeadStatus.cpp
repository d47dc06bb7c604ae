// The intensified head's warning flags, the read-back of its MCP voltage DAC
// and the slot's external gater.
#include <cstring>

#include "Device.h"
#include "I2cAddress.h"
#include "Micro.h"
#include "MicroTrace.h"
#include "kelvostatus.h"

// Static, so all Micro objects share these tables, each using the entry of its own slot. A board
// of -1 marks a slot for which GaterGPIB has not yet stored one.
int Micro::microGaterBoard[kMaxCameraSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};
short Micro::microGaterAddress[kMaxCameraSlots] = {0, 0, 0, 0, 0, 0, 0, 0};

namespace {
constexpr unsigned char kPhosphorBit = 0x10;
}  // namespace

// The answer comes from the transport on the USB gated camera and from the engine's status
// register on other heads. The flag is set to false before either path can fail, so an error never
// leaves an old value in it.
unsigned int Micro::GetPhosphorStatus(bool* flag) {
  KELVO_TRACE("Params: p_flag[ %p ]\n", static_cast<void*>(flag));
  if (flag == nullptr) return STATUS_PARAM1_INVALID;
  if (IsUSBGatrixPresent()) {
    // The transport latches the warning from the camera's status byte, whose
    // phosphor bit is set while the phosphor is fine.
    *flag = false;
    if (mp_device == nullptr) return STATUS_DEVICE_NOT_OPEN;
    *flag = !mp_device->GetPhosphorWarning();
    return STATUS_SUCCESS;
  }
  *flag = false;
  unsigned char flags = 0;
  const unsigned int status = I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::ObixStatusFlags, &flags);
  if (status != STATUS_SUCCESS) return status;
  *flag = (flags & kPhosphorBit) != 0;
  return STATUS_SUCCESS;
}

// A missing device gives false with STATUS_SUCCESS, unlike GetPhosphorStatus, which reports
// STATUS_DEVICE_NOT_OPEN on the USB gated camera. GetFrontEndStatus behaves the same way.
unsigned int Micro::GetTECStatus(bool* flag) {
  KELVO_TRACE("Params: p_flag[ %p ]\n", static_cast<void*>(flag));
  if (flag == nullptr) return STATUS_PARAM1_INVALID;
  *flag = mp_device != nullptr && mp_device->GetTECWarning();
  return STATUS_SUCCESS;
}

unsigned int Micro::GetFrontEndStatus(bool* flag) {
  KELVO_TRACE("Params: p_flag[ %p ]\n", static_cast<void*>(flag));
  if (flag == nullptr) return STATUS_PARAM1_INVALID;
  *flag = mp_device != nullptr && mp_device->GetFrontEndWarning();
  return STATUS_SUCCESS;
}

// *dac is written only on success, so after an error the caller still has its previous value.
unsigned int Micro::GetMCPVoltage(uint32_t* dac) {
  KELVO_TRACE("Params: p_dac[%p ]\n", static_cast<void*>(dac));
  unsigned int status = STATUS_PARAM1_INVALID;
  if (dac != nullptr) {
    uint32_t value = 0;
    if (GetMCPVoltageDACSize() == 8) {
      // The 8-bit DAC sits behind a register, which has to be selected by a one-byte write before
      // the read.
      unsigned char reg = Ti2cAddress::USBICCDMCPVoltageDAC;
      unsigned char byte = 0;
      status = I2CBurstWrite(Ti2cAddress::USBICCDMCPAddress, 1, &reg);
      if (status == STATUS_SUCCESS) status = I2CBurstRead(Ti2cAddress::USBICCDMCPAddress, 1, &byte);
      value = byte;
    } else {
      // The 12-bit DAC answers its value most significant byte first.
      unsigned char bytes[2] = {0, 0};
      status = I2CBurstRead(Ti2cAddress::USBICCD12BitMCPVoltageDAC, 2, bytes);
      // Bytes 0x0C and 0x17 combine to 12 * 256 + 23 = 3095.
      value = static_cast<uint32_t>(bytes[0]) * 256 + bytes[1];
    }
    if (status == STATUS_SUCCESS) {
      *dac = value;
      KELVO_TRACE("Result: dac[ %lu ]\n", static_cast<unsigned long>(value));
    }
  }
  KELVO_TRACE("Result: ret[ %lu ]\n", static_cast<unsigned long>(status));
  return status;
}

// The comparison is exact, including case. A null or unlisted model falls back to type 2, so a
// misspelt name is not reported as an error.
int Micro::GaterTypeOfModel(const char* model) {
  if (model == nullptr) return 2;
  if (std::strcmp(model, "DG535") == 0) return 0;
  if (std::strcmp(model, "9650A") == 0) return 1;
  if (std::strcmp(model, "DDG") == 0) return 3;
  return 2;
}

unsigned int Micro::GaterGPIB(int board, short address, int gaterType) {
  // The address is remembered even when no device is open and the call then fails. A slot outside
  // 0 to 7 skips the tables, which have eight entries, but the device is still told.
  if (m_slot >= 0 && m_slot < 8) {
    microGaterBoard[m_slot] = board;
    microGaterAddress[m_slot] = address;
  }
  if (mp_device == nullptr) return STATUS_DEVICE_NOT_OPEN;
  return mp_device->SetGaterGpib(board, address, gaterType);
}

// Translates the model name to a type number and leaves the storing and sending to the other
// overload.
unsigned int Micro::GaterGPIB(int board, short address, const char* model) {
  return GaterGPIB(board, address, GaterTypeOfModel(model));
}
