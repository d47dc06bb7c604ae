// A byte transport that plays a scripted reply stream and records what was
// written, so that the protocol can be driven without a unit.
#ifndef KELVO_SPECTRO_OUTSIDE_TESTS_SCRIPTEDTRANSPORT_H
#define KELVO_SPECTRO_OUTSIDE_TESTS_SCRIPTEDTRANSPORT_H

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "KelvoClock.h"
#include "PexarControl.h"

class TScriptedTransport : public TPexarControl {
 public:
  // Bytes the unit sends, read one by one; once they run out a read delivers
  // nothing (status 4, as a read time-out does) unless a filler is set.
  std::deque<char> input;
  // Repeated for ever once the input has run out (a unit that never ends).
  std::string filler;
  // Library time that passes with every byte read.
  uint64_t msPerByte = 0;
  unsigned writeStatus = 0;
  std::vector<std::string> written;
  unsigned long bytesRead = 0;
  bool* closed = nullptr;

  void Feed(const std::string& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }

  bool IsAvailable() override { return true; }
  unsigned ListDevices(void*, void*, unsigned) override { return 0; }
  unsigned Open(int) override { return 0; }
  unsigned Close() override {
    if (closed) *closed = true;
    return 0;
  }
  unsigned Read(void* buffer, unsigned count, unsigned* received) override {
    *received = 0;
    char* out = static_cast<char*>(buffer);
    while (*received < count) {
      if (input.empty() && !filler.empty()) Feed(filler);
      if (input.empty()) break;
      out[(*received)++] = input.front();
      input.pop_front();
      ++bytesRead;
      if (msPerByte) KelvoUtility::AdvanceManualTime(msPerByte);
    }
    return *received == 0 ? 4 : 0;
  }
  unsigned Write(void* buffer, unsigned count, unsigned* written_) override {
    if (writeStatus != 0) return writeStatus;
    written.emplace_back(static_cast<const char*>(buffer), count);
    *written_ = count;
    return 0;
  }
  unsigned SetTimeouts(unsigned, unsigned) override { return 0; }
  unsigned Purge(unsigned) override { return 0; }
};

#endif
