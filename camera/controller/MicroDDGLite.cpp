// Register access to the DDG Lite pulse generator in the engine FPGA of
// later USB ICCD heads. Values pass through unconverted: times are already
// counts of the generator's 25 ns step. Every operation traces its
// arguments, what it sends or read, and its result.
#include "DDGLiteSettings.h"
#include "I2cAddress.h"
#include "Micro.h"
#include "MicroTrace.h"
#include "kelvostatus.h"

namespace {

// The register map runs on without gaps from here: the global control byte at 0xA9, then three
// blocks of five registers, 0xAA to 0xAE for channel 0, 0xAF to 0xB3 for channel 1 and 0xB4 to
// 0xB8 for channel 2. A change to the block size moves the later blocks, so these constants must
// match the generator.
constexpr unsigned char kGlobalControl = 0xA9;
constexpr unsigned char kFirstChannelRegister = 0xAA;
constexpr unsigned int kChannels = 3;
constexpr unsigned int kRegistersPerChannel = 5;

// Register k of a channel: 0 control byte, 1 initial delay, 2 pulse width,
// 3 inter-pulse delay, 4 pulses per exposure.
enum TChannelRegister { kControl = 0, kInitialDelay = 1, kPulseWidth = 2, kInterPulseDelay = 3, kPulses = 4 };

unsigned char ChannelRegister(unsigned int channel, TChannelRegister k) {
  // Channel 1's pulse width, for example, is 0xAA + 5 x 1 + 2 = 0xB1. The channel is not checked
  // here, and a number out of range gives a register outside the channel blocks, so the result may
  // go on the bus only after Refusal has accepted the channel.
  return static_cast<unsigned char>(kFirstChannelRegister + kRegistersPerChannel * channel + k);
}

// The checks every operation makes before it touches the bus.
unsigned int Refusal(Micro& micro, bool channelOperation, unsigned int channel, bool nullOutput,
                     unsigned int nullStatus) {
  // The order decides which error a caller sees when several apply: a head without the generator
  // answers STATUS_UNSUPPORTED even for a bad channel or a null pointer, and a bad channel is
  // reported before a null output.
  if (!micro.IsDDGLitePresent()) return STATUS_UNSUPPORTED;
  if (channelOperation && channel >= kChannels) return STATUS_PARAM1_INVALID;
  if (nullOutput) return nullStatus;
  return STATUS_SUCCESS;
}

// The macro expects a local named function in the scope that uses it, so the shared helpers take
// the public method's name as a parameter and their trace lines appear under that method. The line
// number is still that of the macro's use.
#define DDG_TRACE(...) KelvoControllerTrace::Writef(function, __LINE__, __VA_ARGS__)

// One 32-bit register write: the value line, the 5-byte burst, the failure
// line when it failed, the result line.
unsigned int Write32(Micro& micro, const char* function, unsigned int channel, TChannelRegister k, uint32_t value,
                     const char* valueLine) {
  unsigned int ret = Refusal(micro, true, channel, false, 0);
  if (ret == STATUS_SUCCESS) {
    // valueLine is the format string itself and must hold one %lu, to match the unsigned long
    // passed with it.
    KelvoControllerTrace::Writef(function, __LINE__, valueLine, static_cast<unsigned long>(value));
    // The register number leads the burst and the four value bytes follow, lowest first: a count
    // of 1000 (0x3E8) for channel 0's initial delay goes out as AB E8 03 00 00.
    unsigned char image[5] = {ChannelRegister(channel, k), 0, 0, 0, 0};
    Micro::Kelvou32ToLittleEndian(value, image + 1);
    const unsigned int status = micro.I2CBurstWrite(Ti2cAddress::EngineFPGA, 5, image);
    if (status != STATUS_SUCCESS) {
      DDG_TRACE("I2C Fail[ %lu ]\n", static_cast<unsigned long>(status));
      ret = STATUS_USB_ERROR;
    }
  }
  DDG_TRACE("Result: ui ret[ %u ]\n", ret);
  return ret;
}

// One 32-bit register read: the register number written, four bytes read.
// The value is stored only when both transfers succeeded.
unsigned int Read32(Micro& micro, const char* function, unsigned int channel, TChannelRegister k, uint32_t* value) {
  // No check is made here: ReadTime and GetDDGLitePulsesPerExposure call Refusal first, and value
  // must not be null.
  unsigned char reg = ChannelRegister(channel, k);
  // This one-byte burst carries no data and just names the register for the read that follows, so
  // no other transfer to the FPGA may come between the two.
  unsigned int status = micro.I2CBurstWrite(Ti2cAddress::EngineFPGA, 1, &reg);
  if (status != STATUS_SUCCESS) {
    DDG_TRACE("I2C Write Fail[ %lu ]\n", static_cast<unsigned long>(status));
    return STATUS_USB_ERROR;
  }
  unsigned char bytes[4] = {0, 0, 0, 0};
  status = micro.I2CBurstRead(Ti2cAddress::EngineFPGA, 4, bytes);
  if (status != STATUS_SUCCESS) {
    DDG_TRACE("I2C Read Fail[ %lu ]\n", static_cast<unsigned long>(status));
    return STATUS_USB_ERROR;
  }
  *value = Micro::LittleEndianToKelvou32(bytes);
  return STATUS_SUCCESS;
}

// A read-back of a time register, converted to seconds.
unsigned int ReadTime(Micro& micro, const char* function, unsigned int channel, TChannelRegister k, float* seconds,
                      const char* valueLine, const char* resultLine) {
  unsigned int ret = Refusal(micro, true, channel, seconds == nullptr, STATUS_PARAM2_INVALID);
  if (ret == STATUS_SUCCESS) {
    uint32_t count = 0;
    // The count goes to a local first, so the caller's float changes only after a complete read.
    ret = Read32(micro, function, channel, k, &count);
    if (ret == STATUS_SUCCESS) {
      *seconds = TDDGLiteSettings::DDGLiteDACToTime(count);
      KelvoControllerTrace::Writef(function, __LINE__, valueLine, static_cast<double>(*seconds));
    }
  }
  // resultLine must take a %u and then a %f. After a refusal or a failed read the figure shown is
  // whatever the caller's float already held, or 0.0 when the pointer is null.
  KelvoControllerTrace::Writef(function, __LINE__, resultLine, ret, seconds != nullptr ? static_cast<double>(*seconds) : 0.0);
  return ret;
}

// A control byte write: the value line, the 2-byte burst, the failure line
// when it failed, the result line. refusal is what the checks answered.
unsigned int WriteControl(Micro& micro, const char* function, unsigned int refusal, unsigned char reg,
                          unsigned char value) {
  // The checks are run by the caller because the global byte and the channel bytes need different
  // ones. The register number is computed before their answer is looked at; for a refused channel
  // it means nothing, but it is not sent.
  unsigned int ret = refusal;
  if (ret == STATUS_SUCCESS) {
    DDG_TRACE("Setting Control byte[ %02X ]\n", static_cast<unsigned int>(value));
    const unsigned char image[2] = {reg, value};
    const unsigned int status = micro.I2CBurstWrite(Ti2cAddress::EngineFPGA, 2, image);
    if (status != STATUS_SUCCESS) {
      DDG_TRACE("I2C Fail[ %lu ]\n", static_cast<unsigned long>(status));
      ret = STATUS_USB_ERROR;
    }
  }
  DDG_TRACE("Result: ui ret[ %u ]\n", ret);
  return ret;
}

// A control byte read straight into the caller's output.
unsigned int ReadControl(Micro& micro, const char* function, unsigned int refusal, unsigned char reg,
                         unsigned char* value) {
  unsigned int ret = refusal;
  if (ret == STATUS_SUCCESS) {
    const unsigned int status = micro.I2CRead(Ti2cAddress::EngineFPGA, reg, value);
    if (status != STATUS_SUCCESS) {
      DDG_TRACE("I2C Fail[ %lu ]\n", static_cast<unsigned long>(status));
      ret = STATUS_USB_ERROR;
    } else {
      DDG_TRACE("Control byte[ %d ]\n", static_cast<int>(*value));
    }
  }
  DDG_TRACE("Result: ui ret[ %u ]  byte[ %u ]\n", ret, value != nullptr ? static_cast<unsigned int>(*value) : 0u);
  return ret;
}

}  // namespace

int Micro::Kelvou32ToLittleEndian(uint32_t value, unsigned char* bytes) {
  // Shifting, rather than copying memory, makes the order independent of the host: 0x12345678
  // becomes 78 56 34 12. The buffer must have room for four bytes.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  return 0;
}

uint32_t Micro::LittleEndianToKelvou32(const unsigned char* bytes) {
  uint32_t value = 0;
  // Starting from the highest byte, each turn moves the earlier ones up by eight bits: E8 03 00 00
  // gives 0, 0, 3 and then 0x3E8 = 1000.
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

unsigned int Micro::SetDDGLiteGlobalControlByte(unsigned char value) {
  const char* function = __PRETTY_FUNCTION__;
  DDG_TRACE("Params: byte[ %u ]\n", static_cast<unsigned int>(value));
  return WriteControl(*this, function, Refusal(*this, false, 0, false, 0), kGlobalControl, value);
}

unsigned int Micro::SetDDGLiteControlByte(unsigned int channel, unsigned char value) {
  const char* function = __PRETTY_FUNCTION__;
  DDG_TRACE("Params: channel[ %d ]  byte[ %u ]\n", static_cast<int>(channel), static_cast<unsigned int>(value));
  return WriteControl(*this, function, Refusal(*this, true, channel, false, 0), ChannelRegister(channel, kControl),
                      value);
}

unsigned int Micro::SetDDGLiteInitialDelayDAC(unsigned int channel, uint32_t count) {
  const char* function = __PRETTY_FUNCTION__;
  DDG_TRACE("Params: channel[ %u ]  delay[ %lu ]\n", channel, static_cast<unsigned long>(count));
  // No range is enforced on the count: 40 means 1 microsecond, and the full 32 bits are accepted.
  return Write32(*this, function, channel, kInitialDelay, count, "Setting Initial Delay[ %lu ]\n");
}

unsigned int Micro::SetDDGLitePulseWidthDAC(unsigned int channel, uint32_t count) {
  const char* function = __PRETTY_FUNCTION__;
  DDG_TRACE("Params: channel[ %u ]  width[ %lu ]\n", channel, static_cast<unsigned long>(count));
  return Write32(*this, function, channel, kPulseWidth, count, "Setting Pulse Width[ %lu ]\n");
}

unsigned int Micro::SetDDGLiteInterPulseDelayDAC(unsigned int channel, uint32_t count) {
  const char* function = __PRETTY_FUNCTION__;
  DDG_TRACE("Params: channel[ %u ]  delay[ %lu ]\n", channel, static_cast<unsigned long>(count));
  return Write32(*this, function, channel, kInterPulseDelay, count, "Setting Inter Pulse Delay[ %lu ]\n");
}

unsigned int Micro::SetDDGLitePulsesPerExposure(unsigned int channel, uint32_t pulses) {
  const char* function = __PRETTY_FUNCTION__;
  DDG_TRACE("Params: channel[ %u ]  pulses[ %lu ]\n", channel, static_cast<unsigned long>(pulses));
  // This register holds a plain number of pulses, not a time, though it travels the same way as
  // the delays.
  return Write32(*this, function, channel, kPulses, pulses, "Setting PulsesPerExp[ %lu ]\n");
}

unsigned int Micro::GetDDGLiteGlobalControlByte(unsigned char* value) {
  const char* function = __PRETTY_FUNCTION__;
  DDG_TRACE("Params: p_byte[%p ]\n", static_cast<void*>(value));
  return ReadControl(*this, function, Refusal(*this, false, 0, value == nullptr, STATUS_PARAM2_INVALID),
                     kGlobalControl, value);
}

unsigned int Micro::GetDDGLiteControlByte(unsigned int channel, unsigned char* value) {
  const char* function = __PRETTY_FUNCTION__;
  DDG_TRACE("Params: channel[ %d ]  p_byte[%p ]\n", static_cast<int>(channel), static_cast<void*>(value));
  return ReadControl(*this, function, Refusal(*this, true, channel, value == nullptr, STATUS_PARAM2_INVALID),
                     ChannelRegister(channel, kControl), value);
}

unsigned int Micro::GetDDGLiteInitialDelay(unsigned int channel, float* seconds) {
  const char* function = __PRETTY_FUNCTION__;
  DDG_TRACE("Params: channel[ %d ]  pf_delay[%p ]\n", static_cast<int>(channel), static_cast<void*>(seconds));
  // The setter takes counts but the getter returns seconds, so a caller that wants to write a
  // value back must convert it to counts first.
  return ReadTime(*this, function, channel, kInitialDelay, seconds, "Initial Delay[ %f ]\n",
                  "Result: ui ret[ %u ]  delay[ %f ]\n");
}

unsigned int Micro::GetDDGLitePulseWidth(unsigned int channel, float* seconds) {
  const char* function = __PRETTY_FUNCTION__;
  DDG_TRACE("Params: channel[ %d ]  _pf_width[%p ]\n", static_cast<int>(channel), static_cast<void*>(seconds));
  return ReadTime(*this, function, channel, kPulseWidth, seconds, "Pulse Width[ %f ]\n",
                  "Result: ui ret[ %u ]  width[ %f ]\n");
}

unsigned int Micro::GetDDGLiteInterPulseDelay(unsigned int channel, float* seconds) {
  const char* function = __PRETTY_FUNCTION__;
  DDG_TRACE("Params: channel[ %d ]  pf_delay[%p ]\n", static_cast<int>(channel), static_cast<void*>(seconds));
  return ReadTime(*this, function, channel, kInterPulseDelay, seconds, "Inter Pulse Delay[ %f ]\n",
                  "Result: ui ret[ %u ]  delay[ %f ]\n");
}

unsigned int Micro::GetDDGLitePulsesPerExposure(unsigned int channel, uint32_t* pulses) {
  const char* function = __PRETTY_FUNCTION__;
  DDG_TRACE("Params: channel[ %d ]  p_pulses[%p ]\n", static_cast<int>(channel), static_cast<void*>(pulses));
  // The steps are those of ReadTime, kept separate since the count is handed back as an integer
  // with no conversion to seconds.
  unsigned int ret = Refusal(*this, true, channel, pulses == nullptr, STATUS_PARAM2_INVALID);
  if (ret == STATUS_SUCCESS) {
    uint32_t count = 0;
    ret = Read32(*this, function, channel, kPulses, &count);
    if (ret == STATUS_SUCCESS) {
      *pulses = count;
      DDG_TRACE("PulsePerExp[ %lu ]\n", static_cast<unsigned long>(count));
    }
  }
  DDG_TRACE("Result: ui ret[ %u ]  pulses[ %lu ]\n", ret,
            pulses != nullptr ? static_cast<unsigned long>(*pulses) : 0ul);
  return ret;
}
