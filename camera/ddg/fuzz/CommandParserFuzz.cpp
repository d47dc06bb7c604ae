// Arbitrary text through the command parser over a recording link: every
// packet holds at most 60 characters and its carriage return, and the
// reply reaching the callback is always terminated within its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DDGCommandParser.h"

namespace {

class CheckingLink : public ICommunicationInterface {
 public:
  int Send(const unsigned char* data, unsigned int& length, unsigned int& commands) override {
    if (length < 2 || length > 61 || data[length - 1] != '\r' || commands == 0) std::abort();
    return failEvery != 0 && ++sent % failEvery == 0 ? 1 : 0;
  }
  int Receive(unsigned char* data, unsigned int& length) override {
    std::memset(data, 'R', length);
    return 0;
  }
  unsigned failEvery = 0;
  unsigned sent = 0;
};

int Check(void*, const char* packet, const char* reply, TDDGCommandParser::TReturnCode) {
  if (std::strlen(packet) > 61 || std::strlen(reply) > 62) std::abort();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckingLink link;
  link.failEvery = flags & 0x3;
  TDDGCommandParser parser(&link);
  parser.SetFilterControlChars((flags & 0x4) != 0);
  parser.SetAbortOnError((flags & 0x8) != 0);
  parser.SetReceiveCallback(&Check, nullptr);
  parser.Process(text.c_str(), nullptr);
  return 0;
}
