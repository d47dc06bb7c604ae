/*
 * Passes command text to the delay generator and fetches its replies through engine FPGA
 * registers, where a failed bus access ends the operation at once. A send loads the byte count,
 * the data and the command count in that order, starts the transfer, then polls the alarm register
 * until it shows done, failure or a timeout. A reply is fetched by a separate call that first asks
 * for its announced size. The register helpers return true on success, while the int methods built
 * on them return 0. No lock is held across these register sequences, so calls on one link must not
 * interleave.
 */
#include "USBGatrixDDGCommInterface.h"

#include <cstring>

#include "ControllerI2C.h"
#include "I2cAddress.h"
#include "KelvoClock.h"
#include "kelvostatus.h"

namespace {

constexpr unsigned char kEngine = Ti2cAddress::EngineFPGA;
constexpr unsigned char kLoadPacket = 0xE0;
constexpr unsigned char kStartTransfer = 0x03;
constexpr unsigned char kEndOfText = 0x80;
constexpr unsigned char kAlarmFailure = 0x01;
constexpr unsigned char kAlarmDone = 0x02;
constexpr unsigned char kAlarmBusy = 0x04;
constexpr unsigned char kControlReady = 0x02;

}  // namespace

TUSBGatrixDDGCommInterface::TUSBGatrixDDGCommInterface(IControllerI2C& controller, bool skipReplies)
    : m_controller(controller), mb_skipReplies(skipReplies) {}

bool TUSBGatrixDDGCommInterface::WriteRegister(unsigned char reg, unsigned char value) {
  return m_controller.I2CWrite(kEngine, reg, value) == STATUS_SUCCESS;
}

bool TUSBGatrixDDGCommInterface::WriteRegister16(unsigned char reg, unsigned int value) {
  // The low byte goes first: 255 is sent as 0xFF, 0x00. ReadRegister16 puts its two bytes together
  // in the same order.
  const unsigned char burst[3] = {reg, static_cast<unsigned char>(value & 0xFF),
                                  static_cast<unsigned char>((value >> 8) & 0xFF)};
  return m_controller.I2CBurstWrite(kEngine, 3, burst) == STATUS_SUCCESS;
}

bool TUSBGatrixDDGCommInterface::ReadRegister16(unsigned char reg, unsigned int& value) {
  unsigned char bytes[2] = {0, 0};
  // A one-byte write carries only the register number and so selects what the following burst read
  // returns.
  if (m_controller.I2CBurstWrite(kEngine, 1, &reg) != STATUS_SUCCESS) return false;
  if (m_controller.I2CBurstRead(kEngine, 2, bytes) != STATUS_SUCCESS) return false;
  value = static_cast<unsigned int>(bytes[0]) | (static_cast<unsigned int>(bytes[1]) << 8);
  return true;
}

int TUSBGatrixDDGCommInterface::Send(const unsigned char* data, unsigned int& length, unsigned int& commands) {
  // The upper limit also protects the fixed stack buffer below, which has room for the register
  // number and kMaxSendLength bytes.
  if (data == nullptr || length == 0 || length > kMaxSendLength) return 1;
  if (!WriteRegister(Ti2cAddress::USBGatrixDDGControl, kLoadPacket)) return 1;
  // The register takes the length less one, so a 61 byte packet writes 60; the zero check above
  // keeps this from wrapping.
  if (!WriteRegister16(Ti2cAddress::USBGatrixDDGTxByteCount, length - 1)) return 1;
  unsigned char burst[kMaxSendLength + 1];
  burst[0] = Ti2cAddress::USBGatrixDDGTxData;
  std::memcpy(burst + 1, data, length);
  if (m_controller.I2CBurstWrite(kEngine, static_cast<int>(length + 1), burst) != STATUS_SUCCESS) return 1;
  if (!WriteRegister16(Ti2cAddress::USBGatrixDDGCommandCount, commands)) return 1;
  if (!WriteRegister(Ti2cAddress::USBGatrixDDGControl, kStartTransfer)) return 1;

  const uint64_t start = KelvoUtility::LibraryMilliseconds();
  for (;;) {
    unsigned char alarm = 0;
    const bool read = m_controller.I2CRead(kEngine, Ti2cAddress::USBGatrixDDGAlarm, &alarm) == STATUS_SUCCESS;
    // Failed is the starting value, so a failed read or an alarm with none of the three bits set
    // ends the send. The failure bit outranks done, and done outranks busy.
    enum { Failed, Done, Busy } state = Failed;
    if (read && (alarm & kAlarmFailure) == 0) {
      if ((alarm & kAlarmDone) != 0)
        state = Done;
      else if ((alarm & kAlarmBusy) != 0)
        state = Busy;
    }
    // Only a transfer still busy runs out of time: one the alarm reports
    // done is done, even when this thread was held up past the limit
    // before it looked.
    if (state == Busy && KelvoUtility::LibraryMilliseconds() - start > mui32_timeoutMs) return 1;
    KelvoUtility::SleepMilliseconds(mui32_pollMs);
    if (state == Failed) return 1;
    if (state == Done) return 0;
  }
}

int TUSBGatrixDDGCommInterface::Receive(unsigned char* data, unsigned int& length) {
  if (data == nullptr || length == 0) return 1;
  if (mb_skipReplies) {
    data[0] = 0;
    length = 0;
    return 0;
  }
  unsigned int announced = 0;
  // A reply longer than the caller's buffer is refused before any data is read, which also keeps
  // the subtraction in the clearing step from wrapping.
  if (!ReadRegister16(Ti2cAddress::USBGatrixDDGRxByteCount, announced) || length < announced) return 1;
  const unsigned char reg = Ti2cAddress::USBGatrixDDGRxData;
  if (m_controller.I2CBurstWrite(kEngine, 1, &reg) != STATUS_SUCCESS) return 1;
  if (m_controller.I2CBurstRead(kEngine, static_cast<int>(length), data) != STATUS_SUCCESS) return 1;
  // The whole capacity crosses the bus; only the announced bytes are the
  // reply, so what follows them is cleared rather than handed on.
  std::memset(data + announced, 0, length - announced);
  return 0;
}

int TUSBGatrixDDGCommInterface::CloseCommunication() {
  return WriteRegister(Ti2cAddress::USBGatrixDDGControl, kEndOfText) ? 0 : 1;
}

int TUSBGatrixDDGCommInterface::GetErrorPosition(unsigned int& position) {
  unsigned int value = 0;
  if (!ReadRegister16(Ti2cAddress::USBGatrixDDGErrorPosition, value)) return 1;
  position = value;
  return 0;
}

bool TUSBGatrixDDGCommInterface::IsReadyToSend() {
  unsigned char control = 0;
  if (m_controller.I2CRead(kEngine, Ti2cAddress::USBGatrixDDGControl, &control) != STATUS_SUCCESS) return false;
  return (control & kControlReady) != 0;
}
