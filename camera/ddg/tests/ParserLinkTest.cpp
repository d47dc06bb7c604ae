// The command parser and the mailbox link over the real controller of a
// simulated USB gated camera, whose delay generator sits behind the engine
// FPGA's mailbox: what the parser sends is read back as the transfers the
// camera received.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DDGCommandParser.h"
#include "KelvoClock.h"
#include "KelvoProgress.h"
#include "KelvoTestFiles.h"
#include "SlotControllerOnSim.h"
#include "USBGatrixDDGCommInterface.h"
#include "UsbTestFixture.h"
#include "kelvostatus.h"

namespace {

// Runs packets through a simulated USB camera and judges the parser and the link by the control
// transfers the simulator recorded, not by their internal state. The fixture adds the camera,
// opens a controller on it and builds the link over that controller; Script sets how the mailbox
// answers before a test sends. Accesses reduces the recorded transfers to those for the engine
// address, and Packets folds these further into texts with their command counts. Records pile up
// until clear_records, so a test that sends twice clears them in between or counts both sends.
constexpr unsigned kVendor = 0x136E;
constexpr unsigned kGatedCamera = 0x0F;
constexpr uint8_t kEngine = 0x70;
constexpr uint8_t kPacketRegister = 0xDC, kAlarm = 0xDF, kCommandCount = 0xE1;

// The equality operator lets EXPECT_EQ compare whole vectors of packets, and PrintTo, found by
// GoogleTest in the type's own namespace, makes a mismatch print the text and count instead of raw
// bytes.
struct Packet {
  std::string text;
  unsigned commands;
  bool operator==(const Packet& o) const { return text == o.text && commands == o.commands; }
};
void PrintTo(const Packet& p, std::ostream* os) { *os << "{\"" << p.text << "\", " << p.commands << "}"; }

// A transfer the engine FPGA received: 'w' a write ({register, data...}, a
// register write or a burst), 'r' a register read {register}, 'b' a burst
// read {length}.
struct Access {
  char kind;
  std::vector<uint8_t> bytes;
  bool operator==(const Access& o) const { return kind == o.kind && bytes == o.bytes; }
};
void PrintTo(const Access& a, std::ostream* os) {
  *os << a.kind << "{";
  // The cast matters: a uint8_t streamed as it is would print as a character, and register numbers
  // such as 0xDC would be unreadable in a failure message.
  for (uint8_t b : a.bytes) *os << int(b) << ",";
  *os << "}";
}

class MailboxCameraTest : public UsbTest {
 protected:
  // The camera joins the simulated bus before the controller is created, since the controller has
  // to find it there. Opening it makes transfers of its own, so the records are cleared last and a
  // test sees only what it caused.
  void SetUp() override {
    UsbTest::SetUp();
    camera = sim.add_device(1, kVendor, kGatedCamera, 0x0100);
    const std::string ini = KelvoTest::UniqueDir("parser_link") + "/detector.ini";
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n"));
    micro = std::make_unique<TSlotControllerOnSim>(0, ini);
    ASSERT_TRUE(micro->get()->GetUSBDevicePresent());
    link = std::make_unique<TUSBGatrixDDGCommInterface>(**micro, false);
    sim.clear_records();
  }
  void TearDown() override {
    // The link was built on the controller's reference, so it goes first, then the controller, and
    // only then the simulator beneath both.
    link.reset();
    micro.reset();
    UsbTest::TearDown();
  }

  // What the next packets meet: busy polls before done, or every packet
  // failed (an alarm of 0), and a reply.
  void Script(int busyPolls, bool fail = false, const std::string& reply = "") {
    ASSERT_EQ(sim.mailbox_script(camera, busyPolls, -1, 0, 0, fail ? 1 : 0,
                                 reinterpret_cast<const unsigned char*>(reply.data()),
                                 static_cast<unsigned>(reply.size())),
              0);
  }

  std::vector<Access> Accesses() {
    std::vector<Access> out;
    for (const usbsim_record& r : Records(USBSIM_OP_CONTROL)) {
      // Transfers to other addresses are dropped, so expected lists hold engine traffic only.
      if (r.index != kEngine) continue;
      // Bit 0x80 of a USB request type marks the device-to-host direction; it is what tells a
      // burst read from a write, as both use request 0xB1.
      const bool in = (r.request_type & 0x80) != 0;
      // The record keeps at most USBSIM_RECORD_DATA bytes while length counts the whole transfer,
      // so the smaller of the two bounds the copy.
      if (r.request == 0xB1 && !in)
        out.push_back({'w', std::vector<uint8_t>(r.data, r.data + std::min(r.length, USBSIM_RECORD_DATA))});
      else if (r.request == 0xB0 && in)
        out.push_back({'r', {static_cast<uint8_t>(r.value)}});
      else if (r.request == 0xB1 && in)
        out.push_back({'b', {static_cast<uint8_t>(r.length)}});
    }
    return out;
  }
  size_t AlarmReads() {
    size_t n = 0;
    // Adds the comparison's 0 or 1; each alarm read stands for one poll of the mailbox.
    for (const Access& a : Accesses()) n += a.kind == 'r' && a.bytes[0] == kAlarm;
    return n;
  }
  // The packets the mailbox received, each with the command count that
  // went with it.
  std::vector<Packet> Packets() {
    // Relies on the link's write order: the packet bytes go out before their count, so a count
    // belongs to the last packet gathered. A count write ahead of the first packet is ignored.
    std::vector<Packet> out;
    for (const Access& a : Accesses()) {
      if (a.kind != 'w' || a.bytes.empty()) continue;
      if (a.bytes[0] == kPacketRegister) out.push_back({std::string(a.bytes.begin() + 1, a.bytes.end()), 0});
      // Three bytes are the register and a little-endian 16-bit count: {0xE1, 10, 0} gives 10.
      if (a.bytes[0] == kCommandCount && a.bytes.size() == 3 && !out.empty())
        out.back().commands = a.bytes[1] | (a.bytes[2] << 8);
    }
    return out;
  }

  int camera = -1;
  std::unique_ptr<TSlotControllerOnSim> micro;
  std::unique_ptr<TUSBGatrixDDGCommInterface> link;
};

using CommandParserTest = MailboxCameraTest;

const char* const kFirstText =
    "AS ON;AS PO;TD 0;TR SY;AU 0;IN ;SH 0;\n"
    "TR OF;FE ;AD 100n;AW 50n;BS OF;CS OF;DS OF;TC OFF;IN ;FR OF;TR TE;TL 1.500;TR SY;";

// A semicolon where a packet is split is dropped, while one before a newline stays. The count is
// the semicolons left in the packet plus one: the first line keeps its seven and counts 8, the
// second packet keeps nine and counts 10.
TEST_F(CommandParserTest, PacksCommandsUpToSixtyCharacters) {
  TDDGCommandParser parser(link.get());
  EXPECT_EQ(parser.Process(kFirstText, nullptr), TDDGCommandParser::Success);
  const std::vector<Packet> expected = {
      {"AS ON;AS PO;TD 0;TR SY;AU 0;IN ;SH 0;\r", 8},
      {"TR OF;FE ;AD 100n;AW 50n;BS OF;CS OF;DS OF;TC OFF;IN ;FR OF\r", 10},
      {"TR TE;TL 1.500;TR SY\r", 3}};
  EXPECT_EQ(Packets(), expected);
  EXPECT_EQ(expected[1].text.size(), 60u) << "59 characters and the carriage return";
}

// With filtering on, a tab reaches the camera as a space; with it off, the tab passes through. The
// last text has no newline, so its closing semicolon is cut as at any packet end and the packet is
// "AS\tON" with the carriage return.
TEST_F(CommandParserTest, DebugLinesAreOwnPacketsWithControlCharactersFiltered) {
  TDDGCommandParser parser(link.get());
  EXPECT_EQ(parser.Process("AS\tON;\nAD\t100n;\n", nullptr), TDDGCommandParser::Success);
  const std::vector<Packet> expected = {{"AS ON;\r", 2}, {"AD 100n;\r", 2}};
  EXPECT_EQ(Packets(), expected);
  sim.clear_records();
  TDDGCommandParser unfiltered(link.get());
  unfiltered.SetFilterControlChars(false);
  unfiltered.Process("AS\tON;", nullptr);
  const std::vector<Packet> raw = Packets();
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].text, "AS\tON\r");
}

TEST_F(CommandParserTest, CommandsWithoutABreak) {
  TDDGCommandParser parser(link.get());
  // 59 characters are the longest command that fits, because the carriage return takes the
  // sixtieth place; the 60 characters further down are one too many.
  const std::string fits(59, 'X');
  EXPECT_EQ(parser.Process((fits + ";").c_str(), nullptr), TDDGCommandParser::Success);
  const std::vector<Packet> one = Packets();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].text, fits + "\r");

  sim.clear_records();
  TDDGCommandParser second(link.get());
  EXPECT_EQ(second.Process(("IN ;" + std::string(60, 'Y') + ";TR SY;").c_str(), nullptr),
            TDDGCommandParser::CommandTooLong);
  // The packet gathered so far goes; the pending one after the error does not.
  const std::vector<Packet> expected = {{"IN \r", 1}};
  EXPECT_EQ(Packets(), expected);
}

class RecordingProgress : public TKelvoProgress {
 public:
  // Keeps just the percentages, so a test can check both how often progress was reported and with
  // which values.
  void SetProgress(int percent, const char*) override { percents.push_back(percent); }
  std::vector<int> percents;
};

TEST_F(CommandParserTest, ProgressFollowsTheCharactersSent) {
  TDDGCommandParser parser(link.get());
  RecordingProgress progress;
  parser.Process(kFirstText, &progress);
  // One report for each packet. The sums are 37, 96 and 116 of 119 characters, cut to whole
  // percent: 31, 80 and 97. The newline and the two dropped semicolons are not counted, which is
  // why the last value stays below 100.
  ASSERT_EQ(progress.percents.size(), 3u);
  // Packets of 37, 59 and 20 characters of a 119-character text.
  EXPECT_EQ(progress.percents, (std::vector<int>{31, 80, 97}));
  RecordingProgress empty;
  EXPECT_EQ(parser.Process("", &empty), TDDGCommandParser::Success);
  EXPECT_EQ(empty.percents, std::vector<int>{100});
}

TEST_F(CommandParserTest, NoLinkOrNoTextFails) {
  TDDGCommandParser none(nullptr);
  EXPECT_EQ(none.Process("IN ;", nullptr), TDDGCommandParser::Failure);
  TDDGCommandParser parser(link.get());
  EXPECT_EQ(parser.Process(nullptr, nullptr), TDDGCommandParser::Failure);
  EXPECT_TRUE(Packets().empty());
}

struct Seen {
  std::vector<std::string> replies;
  std::vector<int> results;
};

// The parser hands the context pointer back untouched, so it must be the Seen given to
// SetReceiveCallback and must outlive Process. The reply is copied into a string at once.
int Record(void* context, const char*, const char* reply, TDDGCommandParser::TReturnCode result) {
  static_cast<Seen*>(context)->replies.push_back(reply);
  static_cast<Seen*>(context)->results.push_back(result);
  return 0;
}

TEST_F(CommandParserTest, FailedPacketFailsTheTextAndReachesTheCallback) {
  Script(0, true);
  Seen seen;
  TDDGCommandParser parser(link.get());
  parser.SetReceiveCallback(&Record, &seen);
  // "FE ;" has no newline, so it is still pending when the text ends; the two lines before it are
  // complete packets. With SetAbortOnError the first failure ends the text after one packet.
  EXPECT_EQ(parser.Process("IN ;\nTR SY;\nFE ;", nullptr), TDDGCommandParser::Failure);
  EXPECT_EQ(Packets().size(), 2u) << "later complete packets still go; the pending last one does not";
  EXPECT_EQ(seen.results, (std::vector<int>{1, 1}));
  sim.clear_records();
  TDDGCommandParser aborting(link.get());
  aborting.SetAbortOnError(true);
  aborting.Process("IN ;\nTR SY;\nFE ;", nullptr);
  EXPECT_EQ(Packets().size(), 1u);
}

// The link's own time limits are counted in library time, stepped by hand.
class MailboxLinkTest : public MailboxCameraTest {
 protected:
  int Send(const std::string& packet, unsigned commands) {
    unsigned length = static_cast<unsigned>(packet.size());
    return link->Send(reinterpret_cast<const unsigned char*>(packet.data()), length, commands);
  }
  // The engine's reply registers as a packet leaves them: the reply bytes
  // (letters in every one of the 62) and the count it announces.
  void SetReply(unsigned count) {
    // Fills all 62 reply bytes whatever the count, so a reader that ignored the announced count
    // would show extra letters.
    uint8_t bytes[62];
    for (int i = 0; i < 62; ++i) bytes[i] = static_cast<uint8_t>('A' + i % 26);
    ASSERT_EQ(sim.set_i2c_register(camera, 0, kEngine, 0xDD, bytes, sizeof bytes), 0);
    const uint8_t word[2] = {static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)};
    ASSERT_EQ(sim.set_i2c_register(camera, 0, kEngine, 0xE3, word, 2), 0);
  }
  // As a member it is in force before SetUp runs and until the fixture is destroyed, so no part of
  // a test depends on the real clock.
  KelvoUtility::TManualTimeScope manual;
};

// The length register takes the size less one, so five bytes are announced as 4. The scripted
// single busy poll explains the two alarm reads: one busy, one done.
TEST_F(MailboxLinkTest, PacketGoesThroughTheRegistersInOrder) {
  Script(1);
  EXPECT_EQ(Send("IN ;\r", 1), 0);
  const std::vector<Access> expected = {{'w', {0xE0, 0xE0}},
                                        {'w', {0xDE, 4, 0}},
                                        {'w', {0xDC, 'I', 'N', ' ', ';', '\r'}},
                                        {'w', {0xE1, 1, 0}},
                                        {'w', {0xE0, 3}},
                                        {'r', {0xDF}},
                                        {'r', {0xDF}}};
  EXPECT_EQ(Accesses(), expected);
  EXPECT_EQ(link->CloseCommunication(), 0);
  EXPECT_EQ(Accesses().back(), (Access{'w', {0xE0, 0x80}}));
}

TEST_F(MailboxLinkTest, AlarmDecoding) {
  // The result follows bit 0x02 of the alarm: 0x06 and 0x02 have it and succeed; 0x05, 0x00 and
  // 0x01 lack it and fail. None of these values counts as busy, so one read settles each.
  const struct {
    uint8_t alarm;
    int result;
  } cases[] = {{0x05, 1}, {0x06, 0}, {0x00, 1}, {0x01, 1}, {0x02, 0}};
  Script(0);
  for (const auto& c : cases) {
    sim.clear_records();
    ASSERT_EQ(sim.mailbox_alarm(camera, c.alarm), 0);
    EXPECT_EQ(Send("IN ;\r", 1), c.result) << int(c.alarm);
    EXPECT_EQ(AlarmReads(), 1u) << "no further polls";
  }
}

TEST_F(MailboxLinkTest, BusyPastTenSecondsOfLibraryTimeFails) {
  // The mailbox is scripted to stay busy, so only the time limit can end the send.
  ASSERT_EQ(sim.mailbox_script(camera, 0, -1, 0, 1, 0, nullptr, 0), 0);
  EXPECT_EQ(Send("IN ;\r", 1), 1);
  // 2 ms polls: about 5000 of them before 10 s have passed.
  EXPECT_GE(AlarmReads(), 5000u);
  EXPECT_LE(AlarmReads(), 5002u);
}

// Library time that passes while the alarm's answer is on its way back (a
// thread held up).
void HoldUp(void*) { KelvoUtility::AdvanceManualTime(10001); }

// A transfer the alarm reports done is done, even when the read that saw it
// came back after the limit; one still busy then fails.
TEST_F(MailboxLinkTest, DoneSeenAfterTheLimitIsDone) {
  ASSERT_EQ(sim.on_control_answered(camera, 0xB0, kAlarm, &HoldUp, nullptr), 0);
  Script(0);
  EXPECT_EQ(Send("IN ;\r", 1), 0);
  ASSERT_EQ(sim.mailbox_script(camera, 0, -1, 0, 1, 0, nullptr, 0), 0);
  EXPECT_EQ(Send("IN ;\r", 1), 1);
  // One read for each send: the first saw done, the second saw busy with the time already used up
  // and did not poll again.
  EXPECT_EQ(AlarmReads(), 2u);
}

TEST_F(MailboxLinkTest, LengthsOutsideTheMailboxAreRefusedUntouched) {
  // 257 and 0 bytes are refused before any transfer. The 61 bytes sent later are more than the
  // parser would pack, which shows the link's limit to be its own; they are announced as 60.
  EXPECT_EQ(Send(std::string(257, 'X'), 1), 1);
  EXPECT_EQ(Send("", 0), 1);
  EXPECT_TRUE(Accesses().empty());
  Script(0);
  EXPECT_EQ(Send(std::string(61, 'X'), 1), 0);
  EXPECT_EQ(Accesses()[1], (Access{'w', {0xDE, 60, 0}}));
}

TEST_F(MailboxLinkTest, ReplyReadsTheCapacityButHandsOnOnlyTheAnnouncedBytes) {
  unsigned char reply[63];
  // The fill byte makes a missing terminator visible: the string can end after "ABCDE" only if
  // Receive puts a zero behind the fifth byte. With all 62 bytes announced, the zero set by hand
  // at index 62 ends it.
  std::memset(reply, 0x7F, sizeof reply);
  reply[62] = 0;
  unsigned capacity = 62;
  SetReply(5);
  EXPECT_EQ(link->Receive(reply, capacity), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply)), "ABCDE");
  EXPECT_EQ(Accesses().back(), (Access{'b', {62}})) << "the full capacity crosses the bus";
  SetReply(63);
  EXPECT_EQ(link->Receive(reply, capacity), 1) << "announced above the capacity";
  SetReply(62);
  EXPECT_EQ(link->Receive(reply, capacity), 0);
  EXPECT_EQ(std::strlen(reinterpret_cast<char*>(reply)), 62u);
}

TEST_F(MailboxLinkTest, SkippedRepliesAreEmpty) {
  TUSBGatrixDDGCommInterface skipping(**micro, true);
  // Starts from non-zero bytes, so the zero checked below must have been written by Receive, which
  // also sets the capacity to 0 and leaves the bus alone.
  unsigned char reply[4] = {1, 2, 3, 4};
  unsigned capacity = 4;
  EXPECT_EQ(skipping.Receive(reply, capacity), 0);
  EXPECT_EQ(reply[0], 0);
  EXPECT_EQ(capacity, 0u);
  EXPECT_TRUE(Accesses().empty());
}

TEST_F(MailboxLinkTest, ParserDeliversATerminatedLongestReply) {
  Script(0, false, std::string(62, 'R'));
  Seen seen;
  TDDGCommandParser parser(link.get());
  parser.SetReceiveCallback(&Record, &seen);
  EXPECT_EQ(parser.Process("IN ;", nullptr), TDDGCommandParser::Success);
  ASSERT_EQ(seen.replies.size(), 1u);
  // The callback gets a plain C string, so a size of exactly 62 proves that a terminator follows
  // the longest reply.
  EXPECT_EQ(seen.replies[0].size(), 62u);
  EXPECT_EQ(seen.results[0], 0);
}

}  // namespace
