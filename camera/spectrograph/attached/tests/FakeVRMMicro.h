// A camera controller whose I2C calls reach the simulated attached
// spectrograph, recording each call.
#ifndef KELVO_SPECTROGRAPH_ATTACHED_TESTS_FAKEVRMMICRO_H
#define KELVO_SPECTROGRAPH_ATTACHED_TESTS_FAKEVRMMICRO_H

#include <cstdio>
#include <string>
#include <vector>

#include "NeutralMicro.h"
#include "SimAttachedChip.h"

// Each bus call is first written to the log and then passed to the chip, whose answer goes back
// unchanged. A call that fails on the chip is therefore recorded too.
class FakeVRMMicro : public NeutralMicro {
 public:
  // Only a reference to the chip is kept, so the chip must outlive this object.
  explicit FakeVRMMicro(spectrosim::SimAttachedChip& chip, int product = 1) : mChip(chip), mProduct(product) {}

  unsigned int I2CWrite(unsigned char device, unsigned char reg, unsigned char value) override {
    Log("W", device, reg, value);
    return mChip.Write(device, reg, value);
  }
  unsigned int I2CRead(unsigned char device, unsigned char reg, unsigned char* value) override {
    Log("R", device, reg, 0);
    return mChip.Read(device, reg, value);
  }
  unsigned int I2CBurstWrite(unsigned char device, int length, const unsigned char* data) override {
    // The last number is the first data byte, or 0 for an empty burst, whose data is not touched.
    Log("BW", device, length, length > 0 ? data[0] : 0);
    // The bytes are copied, so the caller may reuse its buffer.
    if (length > 0) burstWrites.emplace_back(data, data + length);
    return mChip.BurstWrite(device, length, data);
  }
  unsigned int I2CBurstRead(unsigned char device, int length, unsigned char* data) override {
    Log("BR", device, length, 0);
    return mChip.BurstRead(device, length, data);
  }
  unsigned int I2CStepperMove(unsigned char device, int period, int n, const unsigned char* pattern,
                              int pulses) override {
    Log("SM", device, n, pulses);
    (void)period;
    // The chip counts steps, and two pulses make one: 10 pulses move it by 5.
    return mChip.StepperPattern(pattern, pulses / 2);
  }
  unsigned int I2CRampStepperMove(unsigned char device, int steps, int fast, int slow, int increment,
                                  const unsigned char* pattern) override {
    Log("RM", device, steps, fast);
    (void)slow, (void)increment;
    return mChip.StepperPattern(pattern, steps);
  }
  void GetProductID(int* id) override {
    // Logged with the rest, but left out by BusCalls.
    calls.push_back("PID");
    *id = mProduct;
  }
  unsigned int GetUpSoftware(unsigned int* first, unsigned int* second) override {
    *first = 0;
    *second = upSoftwareSecond;
    return 20002;
  }

  unsigned int I2CEepromProtection(int) override { return 20002; }
  unsigned int SetCustomModeShutter(bool) override { return 20002; }

  // Read at each GetUpSoftware call, so a test may change it between two calls.
  unsigned int upSoftwareSecond = 0;
  std::vector<std::string> calls;
  std::vector<std::vector<unsigned char>> burstWrites;

  // Calls other than the product query.
  std::vector<std::string> BusCalls() const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c != "PID") out.push_back(c);
    return out;
  }

 private:
  void Log(const char* kind, int device, int a, int b) {
    // Two letters and three integers of at most 11 characters each fit with room to spare.
    char text[64];
    std::snprintf(text, sizeof text, "%s %d %d %d", kind, device, a, b);
    calls.push_back(text);
  }
  spectrosim::SimAttachedChip& mChip;
  int mProduct;
};

#endif
