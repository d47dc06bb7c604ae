// Gating on the controller: the PCI gated head's delay-generator trigger,
// recalibration and integrate-on-chip toggle, the gate modes of the PCI
// gater, the MCP gating and insertion delay bytes, and the damage-warning
// threshold instructions of the controller.
#include "AcqData.h"
#include "I2cAddress.h"
#include "Micro.h"
#include "TriggerMode.h"
#include "kelvostatus.h"

using namespace KelvoInstruction;

namespace {

constexpr unsigned char kCommand = 0x01;
constexpr unsigned char kExecute = 0x07;
constexpr unsigned char kToggleA = 0x0C;
constexpr unsigned char kToggleB = 0x0D;
constexpr unsigned char kTriggerExternalCommand = 0x02;
constexpr unsigned char kTriggerCommand = 0x03;
constexpr unsigned char kRecalibrateCommand = 0x05;
constexpr int kHighestGateMode = 5;
constexpr unsigned char kFirstGateRegister = 2;
constexpr unsigned char kLastGateRegister = 7;

}  // namespace

void Micro::SetDDGTrigger(AcqData& acq) {
  if (IsUSBGatrixPresent() || acq.Gatrix == 0) return;
  const unsigned char code =
      !GatrixFPGA101() && acq.trigger_source == kTriggerExternal ? kTriggerExternalCommand : kTriggerCommand;
  I2CWrite(Ti2cAddress::EngineFPGA, kCommand, code);
  I2CWrite(Ti2cAddress::EngineFPGA, kExecute, 0);
}

void Micro::RecalibrateDDG(AcqData& acq) {
  m_ddgPresent = static_cast<unsigned int>(acq.Gatrix);
  if (m_ddgPresent == 0 || IsUSBGatrixPresent()) return;
  I2CWrite(Ti2cAddress::EngineFPGA, kCommand, kRecalibrateCommand);
  I2CWrite(Ti2cAddress::EngineFPGA, kExecute, 0);
  unsigned char version = 0;
  // An older delay-generator FPGA does not answer: it counts as version 1.
  m_gatrixFPGAVersion = I2CRead(Ti2cAddress::EngineFPGA, kCommand, &version) == STATUS_SUCCESS ? version : 1;
}

void Micro::ToggleIOC(bool iocEnabled, int trigger) {
  if (IsUSBGatrixPresent()) return;
  unsigned char reg;
  if (GatrixFPGA101())
    reg = iocEnabled ? kToggleA : kToggleB;
  else if (iocEnabled)
    reg = trigger == kTriggerExternal ? kToggleB : kToggleA;
  else
    reg = trigger == 0 ? kToggleB : kToggleA;
  I2CWrite(Ti2cAddress::EngineFPGA, reg, 0);
}

unsigned int Micro::SetGateMode(int mode) {
  if (!GetUSBDevicePresent()) return SetPCIGateMode(mode);
  if (!m_usbGatingPresent) return STATUS_GATING_UNAVAILABLE;
  return SetUSBGateMode(mode);
}

unsigned int Micro::SetPCIGateMode(int mode) {
  if (static_cast<unsigned int>(mode) > kHighestGateMode) return STATUS_PARAM1_INVALID;
  unsigned char values[8] = {};
  GaterRegisterColumn(mode, values);
  values[5] = m_mcpGating;
  values[2] = m_insertionDelay;

  unsigned int result = STATUS_SUCCESS;
  for (unsigned char reg = kFirstGateRegister; reg <= kLastGateRegister; ++reg) {
    if (values[reg] == m_gateRegisterShadow[reg]) continue;
    const unsigned int status = I2CWrite(m_gaterDevice, reg, values[reg]);
    // The shadow holds only what the gater took: a register whose write
    // failed is written again by the next call.
    if (status == STATUS_SUCCESS)
      m_gateRegisterShadow[reg] = values[reg];
    else if (result == STATUS_SUCCESS)
      result = status;
  }
  return result;
}

void Micro::GaterRegisterColumn(int mode, unsigned char* values) {
  // 0xFF in 3 for "DDG on", in 4 for "CW off", in 6 for "Fire only" and
  // "CW on", in 7 for "Direct Gate" and "CW on".
  for (int reg = kFirstGateRegister; reg <= kLastGateRegister; ++reg) values[reg] = 0x00;
  values[3] = mode == 5 ? 0xFF : 0x00;
  values[4] = mode == 4 ? 0xFF : 0x00;
  values[6] = mode == 1 || mode == 3 ? 0xFF : 0x00;
  values[7] = mode == 2 || mode == 3 ? 0xFF : 0x00;
}

// The USB gated camera adds the byte into its gate-mode code as given; the
// other gaters take it as a switch.
unsigned char Micro::GatingByte(int value) {
  if (IsUSBGatrixPresent()) return static_cast<unsigned char>(value);
  return value == 0 ? 0x00 : 0xFF;
}

unsigned int Micro::SetMCPGating(int value) {
  m_mcpGating = GatingByte(value);
  return STATUS_SUCCESS;
}

unsigned int Micro::SetInsertionDelay(int value) {
  m_insertionDelay = GatingByte(value);
  return STATUS_SUCCESS;
}

unsigned int Micro::setDamageWarningThresholdValue(unsigned int threshold) {
  if (IsDamageWarningsAvailableViaFPGA()) return writeDamageWarningThresholdToFPGA(threshold);
  TInstruction instruction{kDamageThreshold, threshold, 0, 0};
  TInstruction reply;
  return static_cast<unsigned int>(UpLoadInstruction(instruction, reply, nullptr));
}

unsigned int Micro::ThresholdCount(unsigned int* count) {
  if (count == nullptr) return STATUS_PARAM1_INVALID;
  *count = 0;
  TInstruction instruction{kThresholdCount, 0, 0, 0};
  TInstruction reply;
  const unsigned int status = static_cast<unsigned int>(UpLoadInstruction(instruction, reply, nullptr));
  if (status == STATUS_SUCCESS) *count = reply.p1;
  return status;
}
