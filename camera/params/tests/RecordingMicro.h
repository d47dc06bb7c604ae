// A stand-in controller that records every I2C write to the camera bus and
// answers writes and reads with a status the test chooses.
#ifndef KELVO_PARAMS_TESTS_RECORDINGMICRO_H
#define KELVO_PARAMS_TESTS_RECORDINGMICRO_H

#include <vector>

#include "FakeController.h"

class RecordingMicro : public FakeController {
public:
  struct Transfer {
    unsigned char device;
    std::vector<unsigned char> bytes;  // register first
  };

  unsigned int status = STATUS_SUCCESS;
  unsigned char readValue = 0;
  std::vector<Transfer> writes;

  unsigned int I2CWrite(unsigned char device, unsigned char reg, unsigned char value) override {
    writes.push_back({device, {reg, value}});
    return status;
  }
  unsigned int I2CRead(unsigned char, unsigned char, unsigned char* value) override {
    *value = readValue;
    return status;
  }
  unsigned int I2CBurstWrite(unsigned char device, int length, const unsigned char* data) override {
    writes.push_back({device, std::vector<unsigned char>(data, data + length)});
    return status;
  }
};

#endif
