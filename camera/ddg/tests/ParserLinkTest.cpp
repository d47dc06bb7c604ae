// The command parser over a recording link, and the mailbox link over a
// scripted engine FPGA.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "ControllerI2C.h"
#include "DDGCommandParser.h"
#include "KelvoClock.h"
#include "KelvoProgress.h"
#include "USBGatrixDDGCommInterface.h"
#include "kelvostatus.h"

namespace {

struct Packet {
  std::string text;
  unsigned commands;
  bool operator==(const Packet& o) const { return text == o.text && commands == o.commands; }
};
void PrintTo(const Packet& p, std::ostream* os) { *os << "{\"" << p.text << "\", " << p.commands << "}"; }

class RecordingLink : public ICommunicationInterface {
 public:
  int Send(const unsigned char* data, unsigned int& length, unsigned int& commands) override {
    packets.push_back({std::string(reinterpret_cast<const char*>(data), length), commands});
    return failSend ? 1 : 0;
  }
  int Receive(unsigned char* data, unsigned int& length) override {
    std::memset(data, 0, length);
    std::memcpy(data, reply.data(), std::min<size_t>(reply.size(), length));
    return 0;
  }
  std::vector<Packet> packets;
  std::string reply;
  bool failSend = false;
};

const char* const kFirstText =
    "AS ON;AS PO;TD 0;TR SY;AU 0;IN ;SH 0;\n"
    "TR OF;FE ;AD 100n;AW 50n;BS OF;CS OF;DS OF;TC OFF;IN ;FR OF;TR TE;TL 1.500;TR SY;";

TEST(CommandParserTest, PacksCommandsUpToSixtyCharacters) {
  RecordingLink link;
  TDDGCommandParser parser(&link);
  EXPECT_EQ(parser.Process(kFirstText, nullptr), TDDGCommandParser::Success);
  const std::vector<Packet> expected = {
      {"AS ON;AS PO;TD 0;TR SY;AU 0;IN ;SH 0;\r", 8},
      {"TR OF;FE ;AD 100n;AW 50n;BS OF;CS OF;DS OF;TC OFF;IN ;FR OF\r", 10},
      {"TR TE;TL 1.500;TR SY\r", 3}};
  EXPECT_EQ(link.packets, expected);
  EXPECT_EQ(expected[1].text.size(), 60u) << "59 characters and the carriage return";
}

TEST(CommandParserTest, DebugLinesAreOwnPacketsWithControlCharactersFiltered) {
  RecordingLink link;
  TDDGCommandParser parser(&link);
  EXPECT_EQ(parser.Process("AS\tON;\nAD\t100n;\n", nullptr), TDDGCommandParser::Success);
  const std::vector<Packet> expected = {{"AS ON;\r", 2}, {"AD 100n;\r", 2}};
  EXPECT_EQ(link.packets, expected);
  RecordingLink raw;
  TDDGCommandParser unfiltered(&raw);
  unfiltered.SetFilterControlChars(false);
  unfiltered.Process("AS\tON;", nullptr);
  ASSERT_EQ(raw.packets.size(), 1u);
  EXPECT_EQ(raw.packets[0].text, "AS\tON\r");
}

TEST(CommandParserTest, CommandsWithoutABreak) {
  RecordingLink link;
  TDDGCommandParser parser(&link);
  const std::string fits(59, 'X');
  EXPECT_EQ(parser.Process((fits + ";").c_str(), nullptr), TDDGCommandParser::Success);
  ASSERT_EQ(link.packets.size(), 1u);
  EXPECT_EQ(link.packets[0].text, fits + "\r");

  RecordingLink longer;
  TDDGCommandParser second(&longer);
  EXPECT_EQ(second.Process(("IN ;" + std::string(60, 'Y') + ";TR SY;").c_str(), nullptr),
            TDDGCommandParser::CommandTooLong);
  // The packet gathered so far goes; the pending one after the error does not.
  const std::vector<Packet> expected = {{"IN \r", 1}};
  EXPECT_EQ(longer.packets, expected);
}

class RecordingProgress : public TKelvoProgress {
 public:
  void SetProgress(int percent, const char*) override { percents.push_back(percent); }
  std::vector<int> percents;
};

TEST(CommandParserTest, ProgressFollowsTheCharactersSent) {
  RecordingLink link;
  TDDGCommandParser parser(&link);
  RecordingProgress progress;
  parser.Process(kFirstText, &progress);
  ASSERT_EQ(progress.percents.size(), 3u);
  // Packets of 37, 59 and 20 characters of a 119-character text.
  EXPECT_EQ(progress.percents, (std::vector<int>{31, 80, 97}));
  RecordingProgress empty;
  EXPECT_EQ(parser.Process("", &empty), TDDGCommandParser::Success);
  EXPECT_EQ(empty.percents, std::vector<int>{100});
}

TEST(CommandParserTest, NoLinkOrNoTextFails) {
  TDDGCommandParser none(nullptr);
  EXPECT_EQ(none.Process("IN ;", nullptr), TDDGCommandParser::Failure);
  RecordingLink link;
  TDDGCommandParser parser(&link);
  EXPECT_EQ(parser.Process(nullptr, nullptr), TDDGCommandParser::Failure);
  EXPECT_TRUE(link.packets.empty());
}

struct Seen {
  std::vector<std::string> replies;
  std::vector<int> results;
};

int Record(void* context, const char*, const char* reply, TDDGCommandParser::TReturnCode result) {
  static_cast<Seen*>(context)->replies.push_back(reply);
  static_cast<Seen*>(context)->results.push_back(result);
  return 0;
}

TEST(CommandParserTest, FailedPacketFailsTheTextAndReachesTheCallback) {
  RecordingLink link;
  link.failSend = true;
  Seen seen;
  TDDGCommandParser parser(&link);
  parser.SetReceiveCallback(&Record, &seen);
  EXPECT_EQ(parser.Process("IN ;\nTR SY;\nFE ;", nullptr), TDDGCommandParser::Failure);
  EXPECT_EQ(link.packets.size(), 2u) << "later complete packets still go; the pending last one does not";
  EXPECT_EQ(seen.results, (std::vector<int>{1, 1}));
  RecordingLink again;
  again.failSend = true;
  TDDGCommandParser aborting(&again);
  aborting.SetAbortOnError(true);
  aborting.Process("IN ;\nTR SY;\nFE ;", nullptr);
  EXPECT_EQ(again.packets.size(), 1u);
}

// ---- The mailbox link ----

// The engine FPGA's mailbox as the link sees it: every access recorded, the
// alarm register answering a script, the reply count and bytes set by the
// test.
class ScriptedMailbox : public IControllerI2C {
 public:
  struct Access {
    char kind;  // 'w' register write, 'r' register read, 'B' burst write, 'b' burst read
    std::vector<uint8_t> bytes;
    bool operator==(const Access& o) const { return kind == o.kind && bytes == o.bytes; }
  };

  unsigned int I2CWrite(unsigned char, unsigned char reg, unsigned char value) override {
    log.push_back({'w', {reg, value}});
    return STATUS_SUCCESS;
  }
  unsigned int I2CRead(unsigned char, unsigned char reg, unsigned char* value) override {
    log.push_back({'r', {reg}});
    *value = 0;
    if (reg == 0xDF) {
      KelvoUtility::AdvanceManualTime(heldUpMs);
      if (alarms.empty()) {
        *value = busy;
      } else {
        *value = alarms.front();
        alarms.pop_front();
      }
    }
    return STATUS_SUCCESS;
  }
  unsigned int I2CBurstWrite(unsigned char, int length, const unsigned char* data) override {
    log.push_back({'B', std::vector<uint8_t>(data, data + length)});
    selected = data[0];
    return STATUS_SUCCESS;
  }
  unsigned int I2CBurstRead(unsigned char, int length, unsigned char* data) override {
    log.push_back({'b', {static_cast<uint8_t>(length)}});
    if (selected == 0xE3) {
      data[0] = static_cast<uint8_t>(replyCount & 0xFF);
      data[1] = static_cast<uint8_t>(replyCount >> 8);
    } else {
      for (int i = 0; i < length; ++i) data[i] = 'A' + static_cast<char>(i % 26);
    }
    return STATUS_SUCCESS;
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

  size_t AlarmReads() const {
    size_t n = 0;
    for (const Access& a : log) n += a.kind == 'r' && a.bytes[0] == 0xDF;
    return n;
  }

  std::vector<Access> log;
  std::deque<uint8_t> alarms;
  uint8_t busy = 0x04;
  // Library time that passes while the alarm is read (a thread held up).
  uint64_t heldUpMs = 0;
  unsigned replyCount = 0;
  uint8_t selected = 0;
};

class MailboxLinkTest : public ::testing::Test {
 protected:
  int Send(const std::string& packet, unsigned commands) {
    unsigned length = static_cast<unsigned>(packet.size());
    return link.Send(reinterpret_cast<const unsigned char*>(packet.data()), length, commands);
  }
  KelvoUtility::TManualTimeScope manual;
  ScriptedMailbox bus;
  TUSBGatrixDDGCommInterface link{bus, false};
};

TEST_F(MailboxLinkTest, PacketGoesThroughTheRegistersInOrder) {
  bus.alarms = {0x04, 0x02};
  EXPECT_EQ(Send("IN ;\r", 1), 0);
  using A = ScriptedMailbox::Access;
  const std::vector<A> expected = {{'w', {0xE0, 0xE0}},
                                   {'B', {0xDE, 4, 0}},
                                   {'B', {0xDC, 'I', 'N', ' ', ';', '\r'}},
                                   {'B', {0xE1, 1, 0}},
                                   {'w', {0xE0, 3}},
                                   {'r', {0xDF}},
                                   {'r', {0xDF}}};
  EXPECT_EQ(bus.log, expected);
  EXPECT_EQ(link.CloseCommunication(), 0);
  EXPECT_EQ(bus.log.back(), (A{'w', {0xE0, 0x80}}));
}

TEST_F(MailboxLinkTest, AlarmDecoding) {
  const struct {
    uint8_t alarm;
    int result;
  } cases[] = {{0x05, 1}, {0x06, 0}, {0x00, 1}, {0x01, 1}, {0x02, 0}};
  for (const auto& c : cases) {
    bus.log.clear();
    bus.alarms = {c.alarm};
    EXPECT_EQ(Send("IN ;\r", 1), c.result) << int(c.alarm);
    EXPECT_EQ(bus.AlarmReads(), 1u) << "no further polls";
  }
}

TEST_F(MailboxLinkTest, BusyPastTenSecondsOfLibraryTimeFails) {
  bus.busy = 0x04;
  EXPECT_EQ(Send("IN ;\r", 1), 1);
  // 2 ms polls: about 5000 of them before 10 s have passed.
  EXPECT_GE(bus.AlarmReads(), 5000u);
  EXPECT_LE(bus.AlarmReads(), 5002u);
}

// A transfer the alarm reports done is done, even when the read that saw it
// came back after the limit; one still busy then fails.
TEST_F(MailboxLinkTest, DoneSeenAfterTheLimitIsDone) {
  bus.heldUpMs = 10001;
  bus.alarms = {0x02};
  EXPECT_EQ(Send("IN ;\r", 1), 0);
  bus.alarms = {0x04};
  EXPECT_EQ(Send("IN ;\r", 1), 1);
  EXPECT_EQ(bus.AlarmReads(), 2u);
}

TEST_F(MailboxLinkTest, LengthsOutsideTheMailboxAreRefusedUntouched) {
  EXPECT_EQ(Send(std::string(257, 'X'), 1), 1);
  EXPECT_EQ(Send("", 0), 1);
  EXPECT_TRUE(bus.log.empty());
  bus.alarms = {0x02};
  EXPECT_EQ(Send(std::string(61, 'X'), 1), 0);
  EXPECT_EQ(bus.log[1], (ScriptedMailbox::Access{'B', {0xDE, 60, 0}}));
}

TEST_F(MailboxLinkTest, ReplyReadsTheCapacityButHandsOnOnlyTheAnnouncedBytes) {
  unsigned char reply[63];
  std::memset(reply, 0x7F, sizeof reply);
  reply[62] = 0;
  unsigned capacity = 62;
  bus.replyCount = 5;
  EXPECT_EQ(link.Receive(reply, capacity), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply)), "ABCDE");
  EXPECT_EQ(bus.log.back(), (ScriptedMailbox::Access{'b', {62}})) << "the full capacity crosses the bus";
  bus.replyCount = 63;
  EXPECT_EQ(link.Receive(reply, capacity), 1) << "announced above the capacity";
  bus.replyCount = 62;
  EXPECT_EQ(link.Receive(reply, capacity), 0);
  EXPECT_EQ(std::strlen(reinterpret_cast<char*>(reply)), 62u);
}

TEST_F(MailboxLinkTest, SkippedRepliesAreEmpty) {
  TUSBGatrixDDGCommInterface skipping(bus, true);
  unsigned char reply[4] = {1, 2, 3, 4};
  unsigned capacity = 4;
  EXPECT_EQ(skipping.Receive(reply, capacity), 0);
  EXPECT_EQ(reply[0], 0);
  EXPECT_EQ(capacity, 0u);
  EXPECT_TRUE(bus.log.empty());
}

TEST_F(MailboxLinkTest, ParserDeliversATerminatedLongestReply) {
  bus.alarms = {0x02};
  bus.replyCount = 62;
  Seen seen;
  TDDGCommandParser parser(&link);
  parser.SetReceiveCallback(&Record, &seen);
  EXPECT_EQ(parser.Process("IN ;", nullptr), TDDGCommandParser::Success);
  ASSERT_EQ(seen.replies.size(), 1u);
  EXPECT_EQ(seen.replies[0].size(), 62u);
  EXPECT_EQ(seen.results[0], 0);
}

}  // namespace
