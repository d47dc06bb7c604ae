// A controller without a transport that writes down every I2C transfer the
// head settings make, answers reads from a register map, and notes the
// front-end set-ups.
#ifndef KELVO_CONTROLLER_TESTS_RECORDINGHEAD_H
#define KELVO_CONTROLLER_TESTS_RECORDINGHEAD_H

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ControllerUnderTest.h"

class RecordingHead : public ControllerUnderTest {
 public:
  RecordingHead() : ControllerUnderTest(NoTransport{}) {
    m_falcorGeneration = 1;
  }
  void SetDetectorIni(const char* path) { std::strncpy(m_detectorIni, path, sizeof m_detectorIni - 1); }

  // "W dd rr vv" register writes, "B dd xx.." block writes, "R dd rr"
  // register reads, "r dd n" block reads, and "AFE v p c" front-end
  // set-ups; hex bytes.
  // The product id of the head the test plays.
  int productID = 0;
  void GetProductID(int* id) override { *id = productID; }

  std::vector<std::string> log;
  std::map<int, unsigned char> registers;     // (device << 8) | register
  std::map<int, unsigned char> blockAnswers;  // device: first byte of a block read

  unsigned int I2CWrite(unsigned char device, unsigned char reg, unsigned char value) override {
    log.push_back(Hex("W", {device, reg, value}));
    return 20002;
  }
  unsigned int I2CRead(unsigned char device, unsigned char reg, unsigned char* value) override {
    log.push_back(Hex("R", {device, reg}));
    auto it = registers.find(device << 8 | reg);
    *value = it == registers.end() ? 0 : it->second;
    return 20002;
  }
  unsigned int I2CBurstWrite(unsigned char device, int length, const unsigned char* data) override {
    std::vector<int> bytes{device};
    bytes.insert(bytes.end(), data, data + length);
    log.push_back(Hex("B", bytes));
    return 20002;
  }
  unsigned int I2CBurstRead(unsigned char device, int length, unsigned char* data) override {
    log.push_back(Hex("r", {device, length}));
    for (int i = 0; i < length; ++i) data[i] = 0;
    auto it = blockAnswers.find(device);
    if (length > 0 && it != blockAnswers.end()) data[0] = it->second;
    return 20002;
  }
  void PrepareAFE(unsigned short vga, unsigned short pxga, unsigned short clamp) override {
    log.push_back("AFE " + std::to_string(vga) + " " + std::to_string(pxga) + " " + std::to_string(clamp));
  }

  using Micro::m_engineVersion;
  using Micro::m_sixteenBitTransfer;
  using Micro::m_vernierChannel;

  static std::string Hex(const char* kind, std::initializer_list<int> bytes) {
    return Hex(kind, std::vector<int>(bytes));
  }
  static std::string Hex(const char* kind, const std::vector<int>& bytes) {
    std::string out = kind;
    char text[4];
    for (int b : bytes) {
      std::snprintf(text, sizeof text, " %02X", b & 0xFF);
      out += text;
    }
    return out;
  }
};

#endif
