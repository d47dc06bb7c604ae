/*
 * Plays the device end of a command mailbox. When the control register receives the start value,
 * the text waiting in the data register is taken, split into commands and sorted into settings and
 * frame numbers. The same step then prepares the alarm readings, error position and reply, so they
 * are in place before the host polls. Configuration fields choose the outcome, and the public
 * lists record what arrived.
 */
#include "SimMailboxDelayGenerator.h"

#include <algorithm>

#include "SimI2CBus.h"

namespace usbsim {

namespace {

constexpr uint8_t kTxData = 0xDC, kRxData = 0xDD, kTxCount = 0xDE, kAlarm = 0xDF, kControl = 0xE0;
constexpr uint8_t kCommandCount = 0xE1, kErrorPosition = 0xE2, kRxCount = 0xE3;
constexpr uint8_t kStart = 3, kEndOfText = 0x80;
constexpr uint8_t kFailed = 0x01, kDone = 0x02, kBusy = 0x04;

unsigned Word(const SimI2CDevice& engine, uint8_t reg) {
  uint8_t bytes[2] = {0, 0};
  engine.Load(reg, bytes, 2);
  return bytes[0] | (bytes[1] << 8);
}

void SetWord(SimI2CDevice& engine, uint8_t reg, unsigned value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
  engine.Store(reg, bytes, 2);
}

}  // namespace

void SimMailboxDelayGenerator::Written(SimI2CDevice& engine, uint8_t reg) {
  if (!enabled || reg != kControl) return;
  const uint8_t control = engine.registers[kControl];
  if (control == kStart) Carry(engine);
  if (control == kEndOfText) ++textsEnded;
}

void SimMailboxDelayGenerator::Carry(SimI2CDevice& engine) {
  // The count register holds the length less one, so 4 means five bytes. The cap limits a packet
  // to 256 bytes.
  const size_t length = std::min<size_t>(Word(engine, kTxCount) + 1, 256);
  std::vector<uint8_t> bytes(length);
  engine.Load(kTxData, bytes.data(), length);
  std::string text(bytes.begin(), bytes.end());
  if (!text.empty() && text.back() == '\r') text.pop_back();
  packets.push_back(text);
  packetCounts.push_back(Word(engine, kCommandCount));
  size_t start = 0;
  // "TR PO;FR 5" gives "TR PO" and then "FR 5". After the last piece start becomes size + 1, which
  // ends the loop.
  while (start <= text.size()) {
    const size_t end = std::min(text.find(';', start), text.size());
    Read(text.substr(start, end - start));
    start = end + 1;
  }

  const int index = static_cast<int>(packets.size()) - 1;
  std::deque<uint8_t>& polls = engine.readings[kAlarm];
  // Polls left over from an earlier packet would otherwise be answered ahead of this one's.
  polls.clear();
  uint8_t outcome = kDone;
  if (stayBusy) {
    outcome = kBusy;
  } else if (answerZero) {
    outcome = 0;
  } else if (index == rejectPacket) {
    outcome = kFailed;
    SetWord(engine, kErrorPosition, rejectPosition);
  }
  if (alarm >= 0) outcome = static_cast<uint8_t>(alarm);
  // With busyPolls 2 and success, two 0x04 readings are queued and the register holds 0x02. A busy
  // outcome needs no queue, since the register itself reads busy.
  for (int i = 0; i < busyPolls && outcome != kBusy; ++i) polls.push_back(kBusy);
  engine.registers[kAlarm] = outcome;
  const size_t n = std::min(reply.size(), kReplyCapacity);
  std::vector<uint8_t> answer(kReplyCapacity, 0);
  std::copy_n(reply.begin(), n, answer.begin());
  engine.Store(kRxData, answer.data(), answer.size());
  SetWord(engine, kRxCount, static_cast<unsigned>(reply.size()));
}

void SimMailboxDelayGenerator::Read(const std::string& command) {
  if (command.size() < 2) return;
  commands.push_back(command);
  const std::string name = command.substr(0, 2);
  const std::string parameter = command.size() > 3 ? command.substr(3) : "";
  if (parameter == "PO" || parameter == "NE") {
    settings[name + ".polarity"] = parameter;
  } else if (name == "TR" && (parameter == "HI" || parameter == "TE")) {
    settings[name + ".termination"] = parameter;
  } else if (name == "FR" && !parameter.empty() && parameter[0] >= '0' && parameter[0] <= '9') {
    frames.push_back(static_cast<unsigned>(std::stoul(parameter)));
  } else {
    settings[name] = parameter;
  }
}

}  // namespace usbsim
