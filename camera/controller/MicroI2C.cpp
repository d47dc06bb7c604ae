// I2C access through the controller: transport requests on a USB camera,
// mailbox instructions 27 to 34 on a PCI card. Writes are logged before they
// are sent, reads after they complete.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "Device.h"
#include "KelvoClock.h"
#include "Micro.h"
#include "SDKLogger.h"
#include "kelvostatus.h"

using namespace KelvoInstruction;

namespace {

// Carries single-byte and burst transfers, stepper moves and typed fields between callers and the
// camera's I2C devices. Each transfer picks its route when called: the USB transport if one is
// present, otherwise an instruction passed to UpLoadInstruction once the device address is
// accepted. The external variants use the second bus on USB and fall back to the ordinary calls
// elsewhere. Text, integer and float helpers are built from single-byte transfers at consecutive
// registers. Stepper moves share the controller's mailbox time-out, which they replace for the
// length of the move and then put back.
constexpr unsigned int kI2CSuccess = STATUS_SUCCESS;
// The head's registers need this long between the bytes of a text field.
constexpr uint32_t kStringByteMs = 10;
// Shorter periods are raised to this value, and the period is sent as its distance from it, so the
// word sent is never negative.
constexpr int kMinimumStepperPeriod = 205;

// Restores the controller's mailbox time-out when a stepper move ends,
// whatever its result.
class TMailboxTimeoutScope {
 public:
  // Keeps a reference to the controller's own field, so the object must stay in scope until the
  // upload returns.
  TMailboxTimeoutScope(unsigned int& timeout, unsigned int value) : mTimeout(timeout), mSaved(timeout) {
    mTimeout = value;
  }
  ~TMailboxTimeoutScope() { mTimeout = mSaved; }
  // A copy would restore the saved value a second time, possibly over a newer one.
  TMailboxTimeoutScope(const TMailboxTimeoutScope&) = delete;
  TMailboxTimeoutScope& operator=(const TMailboxTimeoutScope&) = delete;

 private:
  unsigned int& mTimeout;
  unsigned int mSaved;
};

// Limits the value before the cast, because converting a floating-point number outside the range
// of unsigned int is undefined. The fraction is dropped: 918.55 becomes 918.
unsigned int ClampTimeout(long double ms) {
  if (ms <= 0) return 0;
  if (ms >= static_cast<long double>(UINT_MAX)) return UINT_MAX;
  return static_cast<unsigned int>(ms);
}

}  // namespace

unsigned int Micro::I2CWrite(unsigned char device, unsigned char reg, unsigned char value) {
  // Logged before the address check, so a write refused on the mailbox route still appears in the
  // log.
  if (mp_i2cLogger != nullptr) mp_i2cLogger->I2CWrite(device, reg, value);
  if (m_usbDevicePresent && mp_device != nullptr) return mp_device->I2CWrite(device, reg, value);
  if (AddressRefused(device)) return STATUS_PARAM1_INVALID;
  TInstruction instruction{kI2CWrite, device, reg, value};
  TInstruction reply;
  return static_cast<unsigned int>(UpLoadInstruction(instruction, reply, nullptr));
}

unsigned int Micro::I2CRead(unsigned char device, unsigned char reg, unsigned char* value) {
  if (value == nullptr) return STATUS_PARAM3_INVALID;
  *value = 0;
  unsigned int status = kI2CSuccess;
  if (m_usbDevicePresent && mp_device != nullptr) {
    // The transport answers with a bool here, unlike its writes, which return a status; false
    // becomes STATUS_I2C_ERROR.
    status = mp_device->I2CRead(device, reg, value) ? kI2CSuccess : static_cast<unsigned int>(STATUS_I2C_ERROR);
    // Clears whatever a failed read left behind, so the caller and the log both see 0.
    if (status != kI2CSuccess) *value = 0;
  } else {
    if (AddressRefused(device)) return STATUS_PARAM1_INVALID;
    TInstruction instruction{kI2CRead, device, reg, 0};
    TInstruction reply;
    status = static_cast<unsigned int>(UpLoadInstruction(instruction, reply, nullptr));
    // The byte comes back in the low eight bits of the reply's first parameter.
    if (status == kI2CSuccess) *value = static_cast<unsigned char>(reply.p1 & 0xFF);
  }
  if (mp_i2cLogger != nullptr) mp_i2cLogger->I2CRead(device, reg, *value);
  return status;
}

unsigned int Micro::I2CBurstWrite(unsigned char device, int length, const unsigned char* data) {
  // Zero length succeeds before the pointer is examined, so null data is allowed with it. The same
  // order holds in the other burst calls.
  if (length == 0) return kI2CSuccess;
  // A USB camera's transfer of a negative length fails as a transfer.
  if (length < 0)
    return m_usbDevicePresent && mp_device != nullptr ? STATUS_I2C_TRANSFER_FAILED : STATUS_PARAM2_INVALID;
  if (data == nullptr) return STATUS_PARAM3_INVALID;
  // The length is known to be positive here, so the cast to unsigned cannot turn it into a huge
  // count.
  if (mp_i2cLogger != nullptr) mp_i2cLogger->I2CBurstWrite(device, static_cast<unsigned int>(length), data);
  if (m_usbDevicePresent && mp_device != nullptr) return mp_device->I2CBurstWrite(device, length, data);
  if (AddressRefused(device)) return STATUS_PARAM1_INVALID;
  TInstruction instruction{kI2CBurstWrite, device, static_cast<uint32_t>(length), 0};
  TInstruction reply;
  // The byte sender only reads the payload.
  return static_cast<unsigned int>(UpLoadInstruction(instruction, reply, const_cast<unsigned char*>(data)));
}

unsigned int Micro::I2CBurstRead(unsigned char device, int length, unsigned char* data) {
  if (length == 0) return kI2CSuccess;
  if (length < 0) return STATUS_PARAM2_INVALID;
  if (data == nullptr) return STATUS_PARAM3_INVALID;
  unsigned int status = kI2CSuccess;
  if (m_usbDevicePresent && mp_device != nullptr) {
    status = mp_device->I2CBurstRead(device, length, data) ? kI2CSuccess : static_cast<unsigned int>(STATUS_I2C_ERROR);
  } else {
    if (AddressRefused(device)) return STATUS_PARAM1_INVALID;
    TInstruction instruction{kI2CBurstRead, device, static_cast<uint32_t>(length), 0};
    TInstruction reply;
    status = static_cast<unsigned int>(UpLoadInstruction(instruction, reply, data));
  }
  // Reached after a failed transfer too, so the log then shows whatever the buffer holds.
  if (mp_i2cLogger != nullptr) mp_i2cLogger->I2CBurstRead(device, static_cast<unsigned int>(length), data);
  return status;
}

unsigned int Micro::I2CWriteExternal(unsigned char device, unsigned char reg, unsigned char value) {
  // Without a USB transport this becomes an ordinary write, which does its own logging and address
  // check; logging before this line would record it twice.
  if (!(m_usbDevicePresent && mp_device != nullptr)) return I2CWrite(device, reg, value);
  if (mp_i2cLogger != nullptr) mp_i2cLogger->I2CWrite(device, reg, value);
  return mp_device->I2CWriteExternal(device, reg, value);
}

unsigned int Micro::I2CReadExternal(unsigned char device, unsigned char reg, unsigned char* value) {
  if (!(m_usbDevicePresent && mp_device != nullptr)) return I2CRead(device, reg, value);
  if (value == nullptr) return STATUS_PARAM3_INVALID;
  *value = 0;
  const bool read = mp_device->I2CReadExternal(device, reg, value);
  if (!read) *value = 0;
  if (mp_i2cLogger != nullptr) mp_i2cLogger->I2CRead(device, reg, *value);
  return read ? kI2CSuccess : static_cast<unsigned int>(STATUS_I2C_ERROR);
}

unsigned int Micro::I2CBurstWriteExternal(unsigned char device, int length, const unsigned char* data) {
  if (!(m_usbDevicePresent && mp_device != nullptr)) return I2CBurstWrite(device, length, data);
  if (length == 0) return kI2CSuccess;
  // Returns the same status that I2CBurstWrite gives for a negative length on USB.
  if (length < 0) return STATUS_I2C_TRANSFER_FAILED;
  if (data == nullptr) return STATUS_PARAM3_INVALID;
  if (mp_i2cLogger != nullptr) mp_i2cLogger->I2CBurstWrite(device, static_cast<unsigned int>(length), data);
  return mp_device->I2CBurstWriteExternal(device, length, data);
}

unsigned int Micro::I2CBurstReadExternal(unsigned char device, int length, unsigned char* data) {
  if (!(m_usbDevicePresent && mp_device != nullptr)) return I2CBurstRead(device, length, data);
  if (length == 0) return kI2CSuccess;
  if (length < 0) return STATUS_PARAM2_INVALID;
  if (data == nullptr) return STATUS_PARAM3_INVALID;
  const bool read = mp_device->I2CBurstReadExternal(device, length, data);
  if (mp_i2cLogger != nullptr) mp_i2cLogger->I2CBurstRead(device, static_cast<unsigned int>(length), data);
  return read ? kI2CSuccess : static_cast<unsigned int>(STATUS_I2C_ERROR);
}

unsigned int Micro::I2CReset() {
  TInstruction instruction{kI2CReset, 0, 0, 0};
  TInstruction reply;
  return static_cast<unsigned int>(UpLoadInstruction(instruction, reply, nullptr));
}

// The caller chooses the instruction code. There is no USB branch and no log entry, only the
// address check before the upload.
unsigned int Micro::I2CFastWrite(unsigned int code, unsigned char device, unsigned char reg, unsigned char value) {
  if (AddressRefused(device)) return STATUS_PARAM1_INVALID;
  TInstruction instruction{code, device, reg, value};
  TInstruction reply;
  return static_cast<unsigned int>(UpLoadInstruction(instruction, reply, nullptr));
}

unsigned int Micro::I2CStepperMove(unsigned char device, int period, int n, const unsigned char* pattern,
                                       int pulses) {
  if (AddressRefused(device)) return STATUS_PARAM1_INVALID;
  // The move's words must fit the instruction's 32-bit length.
  if (n < 0 || static_cast<uint64_t>(n) + 3 > 0xFFFFFFFFull / 4) return STATUS_PARAM3_INVALID;
  if (n > 0 && pattern == nullptr) return STATUS_PARAM4_INVALID;
  period = std::max(period, kMinimumStepperPeriod);
  std::vector<uint32_t> words(static_cast<size_t>(n) + 3);
  // Twenty units for each step of period above the minimum: a period of 255 gives (255 - 205) × 20
  // = 1000, and 205 or less gives 0. The 64-bit subtraction and product keep large periods from
  // overflowing int.
  words[0] = static_cast<uint32_t>((static_cast<int64_t>(period) - kMinimumStepperPeriod) * 20);
  words[1] = static_cast<uint32_t>(pulses);
  words[2] = static_cast<uint32_t>(n);
  // Each pattern byte is widened to a 32-bit word, so 8 bytes of pattern make a payload of 4 × (8
  // + 3) = 44 bytes.
  for (int i = 0; i < n; ++i) words[3 + static_cast<size_t>(i)] = pattern[i];

  // Scales with the pulse count and adds a fixed 500. For 1000 pulses at period 255: 1000 × (100 +
  // 280.5) × 1.1 / 1000 + 500 = 918.55, cut to 918. It uses the period after the minimum is
  // applied.
  const long double timeout = static_cast<long double>(pulses) * (100 + 1.1L * period) * 1.1L / 1000 + 500;
  TMailboxTimeoutScope scope(m_mailboxTimeout, ClampTimeout(timeout));
  TInstruction instruction{kI2CStepperMove, device, static_cast<uint32_t>(4 * words.size()), 0};
  TInstruction reply;
  return static_cast<unsigned int>(
      UpLoadInstruction(instruction, reply, reinterpret_cast<unsigned char*>(words.data())));
}

unsigned int Micro::I2CRampStepperMove(unsigned char device, int steps, int fast, int slow, int increment,
                                           const unsigned char* pattern) {
  if (AddressRefused(device)) return STATUS_PARAM1_INVALID;
  // The ramp is counted in steps of the increment: none of 0 or below.
  if (increment <= 0) return STATUS_PARAM5_INVALID;
  if (pattern == nullptr) return STATUS_PARAM6_INVALID;
  int64_t f = std::max(fast, 1);
  int64_t s = std::max<int64_t>(slow, f);
  const int64_t inc = increment;
  if ((2 * s) / inc > steps) s = steps / (2 * inc);
  s = std::max<int64_t>(s, 1);

  // Two pattern bytes are read, so the caller's pattern must hold at least two.
  const uint32_t words[6] = {static_cast<uint32_t>(steps),
                             static_cast<uint32_t>(f),
                             static_cast<uint32_t>(s),
                             static_cast<uint32_t>(increment),
                             pattern[0],
                             pattern[1]};
  const int64_t k = (s - f) / inc;
  // Steps outside both ramps, each costing fast + 1. With steps 1000, fast 100, slow 500 and
  // increment 10, k is 40 and x is (1000 - 80) × 101 = 92920.
  const int64_t x = (steps - (2 * (s - f)) / inc) * (f + 1);
  // The sum over i = 0 .. k - 1 of (slow + 1 - increment × i), in closed form:
  // a long ramp costs no loop. inc × k stays below slow, so nothing overflows.
  const int64_t sum = k > 0 ? k * (s + 1) - (inc * k) * (k - 1) / 2 : 0;
  // The ramp sum counts twice, for speeding up and slowing down. Continuing the example, the sum
  // is 40 × 501 - 400 × 39 / 2 = 12240, so the time-out is (92920 + 24480) / 4 + 500 = 29850.
  const long double timeout = static_cast<long double>((x + 2 * sum) / 4) + 500;

  TMailboxTimeoutScope scope(m_mailboxTimeout, ClampTimeout(timeout));
  TInstruction instruction{kI2CRampStepperMove, device, sizeof words, 0};
  TInstruction reply;
  uint32_t payload[6];
  std::memcpy(payload, words, sizeof payload);
  return static_cast<unsigned int>(UpLoadInstruction(instruction, reply, reinterpret_cast<unsigned char*>(payload)));
}

// Writes exactly length registers: once the text ends, the rest are filled with zeros, and text is
// not read past its terminator. "AB" with length 4 is sent as 'A', 'B', 0, 0. Text that fills the
// whole length is stored without a terminator.
int Micro::WriteString(const char* text, int length, unsigned char device, unsigned char reg) {
  if (length <= 0) return 0;
  if (text == nullptr) return 1;
  bool terminated = false;
  for (int i = 0; i < length; ++i) {
    KelvoUtility::SleepMilliseconds(kStringByteMs);
    const unsigned char byte = terminated ? 0 : static_cast<unsigned char>(text[i]);
    if (byte == 0) terminated = true;
    // Stops at the first failure; registers already written keep their new bytes.
    if (I2CWrite(device, static_cast<unsigned char>(reg + i), byte) != kI2CSuccess) return 1;
  }
  return 0;
}

int Micro::ReadString(char* text, int length, unsigned char device, unsigned char reg) {
  if (length <= 0) return 0;
  if (text == nullptr) return 1;
  for (int i = 0; i < length; ++i) {
    KelvoUtility::SleepMilliseconds(kStringByteMs);
    unsigned char byte = 0;
    const unsigned int status = I2CRead(device, static_cast<unsigned char>(reg + i), &byte);
    text[i] = static_cast<char>(byte);
    // Terminates after every byte, so the text is valid even when a later read fails. The caller's
    // buffer must therefore hold length + 1 characters.
    text[i + 1] = '\0';
    if (status != kI2CSuccess) return 1;
    if (byte == 0) break;
  }
  return 0;
}

// Sends the lowest byte first: 0x01020304 puts 04 at reg, 03 at reg + 1, 02 at reg + 2 and 01 at
// reg + 3. ReadInt relies on the same order.
int Micro::WriteInt(int value, unsigned char device, unsigned char reg) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) {
    KelvoUtility::SleepMilliseconds(kStringByteMs);
    if (I2CWrite(device, static_cast<unsigned char>(reg + i), static_cast<unsigned char>(bits >> (8 * i))) !=
        kI2CSuccess)
      return 1;
  }
  return 0;
}

int Micro::ReadInt(int* value, unsigned char device, unsigned char reg) {
  if (value == nullptr) return 1;
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    KelvoUtility::SleepMilliseconds(kStringByteMs);
    unsigned char byte = 0;
    // Returns before the result is stored, so a failed read leaves the caller's value unchanged.
    if (I2CRead(device, static_cast<unsigned char>(reg + i), &byte) != kI2CSuccess) return 1;
    bits |= static_cast<uint32_t>(byte) << (8 * i);
  }
  std::memcpy(value, &bits, sizeof bits);
  return 0;
}

int Micro::WriteFloat(float value, unsigned char device, unsigned char reg) {
  int bits = 0;
  // Moves the bit pattern, not the number, so ReadFloat gets back exactly the same float. This
  // relies on float and int having the same size.
  std::memcpy(&bits, &value, sizeof bits);
  return WriteInt(bits, device, reg);
}

int Micro::ReadFloat(float* value, unsigned char device, unsigned char reg) {
  if (value == nullptr) return 1;
  int bits = 0;
  if (ReadInt(&bits, device, reg) != 0) return 1;
  std::memcpy(value, &bits, sizeof bits);
  return 0;
}
