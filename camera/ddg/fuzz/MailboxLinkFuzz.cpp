// Arbitrary register answers of the engine FPGA's mailbox through the link
// and the parser: whatever the alarm, counts and reply bytes say, a send
// ends (in library time) and a reply stays within its buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ControllerI2C.h"
#include "DDGCommandParser.h"
#include "KelvoClock.h"
#include "USBGatrixDDGCommInterface.h"
#include "kelvostatus.h"

namespace {

// Every read answers the next input bytes (0 once they run out); every
// access fails when the input says so.
class FuzzedBus : public IControllerI2C {
 public:
  FuzzedBus(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
  unsigned int I2CWrite(unsigned char, unsigned char, unsigned char) override { return Outcome(); }
  unsigned int I2CRead(unsigned char, unsigned char, unsigned char* value) override {
    *value = Next();
    return Outcome();
  }
  unsigned int I2CBurstWrite(unsigned char, int, const unsigned char*) override { return Outcome(); }
  unsigned int I2CBurstRead(unsigned char, int length, unsigned char* data) override {
    for (int i = 0; i < length; ++i) data[i] = Next();
    return Outcome();
  }
  unsigned int I2CWriteExternal(unsigned char, unsigned char, unsigned char) override { return STATUS_SUCCESS; }
  unsigned int I2CReadExternal(unsigned char, unsigned char, unsigned char*) override { return STATUS_SUCCESS; }
  unsigned int I2CBurstWriteExternal(unsigned char, int, const unsigned char*) override { return STATUS_SUCCESS; }
  unsigned int I2CBurstReadExternal(unsigned char, int, unsigned char*) override { return STATUS_SUCCESS; }
  unsigned int I2CEepromProtection(int) override { return STATUS_SUCCESS; }
  unsigned int I2CStepperMove(unsigned char, int, int, const unsigned char*, int) override { return STATUS_SUCCESS; }
  unsigned int I2CRampStepperMove(unsigned char, int, int, int, int, const unsigned char*) override {
    return STATUS_SUCCESS;
  }
  int WriteString(const char*, int, unsigned char, unsigned char) override { return 0; }
  int ReadString(char*, int, unsigned char, unsigned char) override { return 0; }

 private:
  uint8_t Next() { return mPos < mSize ? mData[mPos++] : 0; }
  unsigned int Outcome() { return (Next() & 0xF0) == 0xF0 ? STATUS_USB_ERROR : STATUS_SUCCESS; }
  const uint8_t* mData;
  size_t mSize;
  size_t mPos = 0;
};

int Check(void*, const char*, const char* reply, TDDGCommandParser::TReturnCode) {
  if (std::strlen(reply) > 62) __builtin_trap();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KelvoUtility::TManualTimeScope manual;
  FuzzedBus bus(data, size);
  TUSBGatrixDDGCommInterface link(bus, size > 0 && (data[0] & 1) != 0);
  TDDGCommandParser parser(&link);
  parser.SetReceiveCallback(&Check, nullptr);
  parser.Process("AS ON;AS PO;TD 0;\nTR OF;FE ;AD 100n;\nIN ;", nullptr);
  link.CloseCommunication();
  unsigned position = 0;
  link.GetErrorPosition(position);
  return 0;
}
