// The controller over a PCI card: the real PCI transport on the simulated
// driver, whose card program answers the instruction words and carries out
// the register transfers on the head model.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ControllerFixture.h"
#include "ControllerUnderTest.h"
#include "DevicePCI.h"
#include "EngineRequests.h"
#include "KelvoClock.h"
#include "KelvoPaths.h"
#include "KelvoTestFiles.h"
#include "SimPciDriver.h"
#include "SlotState.h"
#include "UsbTestFixture.h"

namespace {

using Written = std::vector<std::pair<int, uint32_t>>;
constexpr unsigned long kOpregRead = 0x80086C07;
constexpr unsigned long kMailboxRead = 0x80086C02;
constexpr unsigned long kResetMicroRequest = 0x80086C24;

// Controllers are locals of the test bodies while the world is a member of the fixture, so every
// controller is destroyed while its card still exists. That order matters because the destructor
// still sends instructions and resets the card. Each test also puts its card in the world before
// it makes a controller.
class MicroPciTest : public ControllerFolderTest {
 protected:
  MicroPciTest() : ControllerFolderTest("micro_pci") {}
  pcisim::SimCard& Card(uint16_t product = 0x0D) { return StartPciCard(world, product); }
  std::unique_ptr<ControllerUnderTest> Open() { return OpenPciController(ini); }
  // What the library wrote to the outgoing mailboxes from position from on.
  static Written Since(pcisim::SimCard& card, size_t from) {
    Written all = card.Written();
    // Both iterators come from the one local copy. The mark is clamped to the number of words
    // present, so a mark past the end gives an empty list instead of an iterator out of range.
    return Written(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
  }

  pcisim::SimPciWorld world;
};

// Reverses the four bytes of a word: the bytes 12 34 56 78, loaded on a little-endian host as
// 0x78563412, become 0x12345678.
uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }

// Whether the controller waits exactly timeout ms of library time for the
// answer to the instruction of code that send makes, read from a card that
// never answers it: library time stands still but for the steps made here,
// the controller still polls timeout - 1 ms after it began to wait (after
// twice the polls it counts before giving up) and gives up once the last
// millisecond has passed.
::testing::AssertionResult WaitsForTheAnswer(pcisim::SimCard& card, uint32_t code, uint32_t timeout,
                                             const std::function<unsigned int()>& send) {
  constexpr int kCountedPolls = Micro::kMailboxCountedPolls;
  // This limit runs on real time, since library time is stopped during the check and could never
  // expire. All uses of until share the one minute, so a controller that hangs yields a failure
  // instead of blocking the run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto until = [&](const std::function<bool()>& done) {
    while (!done())
      if (std::chrono::steady_clock::now() > deadline) return false;
    return true;
  };
  // The card has to know which code to leave unanswered, the clock has to stand still and the
  // executed count has to be taken before the thread starts. Otherwise the call could be answered,
  // could start its wait on running time, or could reach the card before the count it is compared
  // with.
  card.unansweredCodes = {code};
  KelvoUtility::TManualTimeScope manual;
  const size_t executed = card.Executed().size();
  std::future<unsigned int> call = std::async(std::launch::async, send);
  auto returned = [&] { return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  int polls = 0;
  // An instruction that arrived is not enough: if the call has already returned there is no wait
  // left to measure, so that counts as a failure too.
  if (!until([&] { return card.Executed().size() > executed || returned(); }) || returned()) {
    result = ::testing::AssertionFailure() << "the instruction never reached the card";
  } else if (card.Executed().back().code != code) {
    result = ::testing::AssertionFailure() << "the card took instruction " << card.Executed().back().code;
  } else {
    // Well inside the polling for the answer: its start time is taken.
    polls = card.Requests(kOpregRead);
    // If the clock moved before the controller noted its start, the wait would begin late. With
    // 500 ms, a start noted at 499 would end at 999, and the last 1 ms step would not finish it.
    until([&] { return card.Requests(kOpregRead) > polls + 100; });
    KelvoUtility::AdvanceManualTime(timeout - 1u);
    // The count starts afresh after the clock has moved, so the polls required next all happen at
    // timeout - 1 ms. By then the counted polls are used up twice over, and only the missing
    // millisecond can keep the controller waiting.
    polls = card.Requests(kOpregRead);
    if (!until([&] { return card.Requests(kOpregRead) > polls + 2 * kCountedPolls || returned(); }) || returned())
      result = ::testing::AssertionFailure() << "gave up before " << timeout << " ms";
    KelvoUtility::AdvanceManualTime(1);
    if (result && !until(returned)) result = ::testing::AssertionFailure() << "still waiting at " << timeout << " ms";
  }
  // Whatever happened, the call ends before the scope does.
  while (!returned()) KelvoUtility::AdvanceManualTime(UINT32_MAX);
  const unsigned int status = call.get();
  // The code is made answerable again only once the call is over, so that later instructions of
  // the same test get their replies.
  card.unansweredCodes.clear();
  // A give-up must also report 20013. An earlier failure keeps its own message, as it says more
  // about the cause than the status does.
  if (result && status != 20013u) result = ::testing::AssertionFailure() << "answered " << status;
  return result;
}

TEST_F(MicroPciTest, WithoutUSBCamerasTheSlotGetsThePCITransport) {
  Card();
  // The controller is built directly instead of through Open(), because the test looks at the
  // state before VirtualiseInterrupt has run.
  ControllerUnderTest micro(ini, 0);
  EXPECT_FALSE(micro.GetUSBDevicePresent());
  EXPECT_NE(dynamic_cast<DevicePCI*>(micro.GetTransport()), nullptr);
  EXPECT_EQ(micro.GetSlot(), 0xFFFF) << "no location before the interrupt is set up";
}

TEST_F(MicroPciTest, NoInstructionLeavesBeforeTheInterruptIsSetUp) {
  pcisim::SimCard& card = Card();
  ControllerUnderTest micro(ini, 0);
  micro.OpenPCIDriver();
  TInstruction in{2, 0, 0, 0}, reply;
  // The same instruction goes out on both sides of VirtualiseInterrupt. Before it the call fails
  // and no mailbox word is written; afterwards it succeeds and the reply carries the card's two
  // hardware words in p1 and p2.
  EXPECT_EQ(micro.UpLoadInstruction(in, reply, nullptr), 20013);
  EXPECT_TRUE(card.Written().empty());
  EXPECT_EQ(micro.VirtualiseInterrupt(false), 20002);
  EXPECT_EQ(micro.UpLoadInstruction(in, reply, nullptr), 20002);
  EXPECT_EQ(reply.p1, card.hardwareWords[0]);
  EXPECT_EQ(reply.p2, card.hardwareWords[1]);
  EXPECT_EQ(reply.p3, 0u);
}

TEST_F(MicroPciTest, ProgramCodeWordsAreByteSwappedAndSummedDataIsNot) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  const unsigned char bytes[8] = {0x12, 0x34, 0x56, 0x78, 0xF0, 0xDE, 0xBC, 0x9A};
  uint32_t w0, w1;
  std::memcpy(&w0, bytes, 4);
  std::memcpy(&w1, bytes + 4, 4);
  struct Case {
    uint32_t code;
    uint32_t first, second;
  };
  // Code 1 sends 0x12345678 and 0xF0DEBC9A, code 6 the same bytes unswapped as 0x78563412 and
  // 0x9ABCDEF0. The checksum is the sum of the words as sent, kept to 32 bits: 0x03131312 for code
  // 1 and 0x13131302 for code 6, the carry dropped in both.
  for (const Case& c : {Case{1, Swap(w0), Swap(w1)}, Case{6, w0, w1}}) {
    // Each case gets a fresh copy, so a change the upload made to the buffer could not spoil the
    // next case.
    unsigned char payload[8];
    std::memcpy(payload, bytes, 8);
    const size_t from = card.Written().size();
    TInstruction in{c.code, 8, 0x1000, 0x20}, reply;
    EXPECT_EQ(micro->UpLoadInstruction(in, reply, payload), 20002) << c.code;
    // Each pair is a mailbox and its word. The parameters go first, p3 to p1 in mailboxes 4 to 2,
    // then the code in mailbox 1. The data words and their sum follow through that same mailbox,
    // so their order is part of the format.
    const Written expected = {
        {4, 0x20}, {3, 0x1000}, {2, 8}, {1, c.code}, {1, c.first}, {1, c.second}, {1, c.first + c.second}};
    EXPECT_EQ(Since(card, from), expected) << c.code;
    EXPECT_TRUE(card.Executed().back().checksumGood) << c.code;
  }
}

TEST_F(MicroPciTest, ReplyCodeDecidesTheResult) {
  struct Case {
    bool wrongCode;
    uint32_t refuseWith;
    int expected;
  };
  // A reply with the wrong code gives the fixed result 20005, whereas a refusal passes the card's
  // own word through: 77 from the card is 77 to the caller.
  for (const Case& c : {Case{false, 0, 20002}, Case{true, 0, 20005}, Case{false, 77, 77}}) {
    pcisim::SimCard& card = Card();
    card.wrongReplyCode = c.wrongCode;
    card.refuseWithWord = c.refuseWith;
    card.programVersion = 0x1234;  // an acknowledged reply wins whatever its p1
    auto micro = Open();
    TInstruction in{3, 0, 0, 0}, reply;
    EXPECT_EQ(micro->UpLoadInstruction(in, reply, nullptr), c.expected) << c.wrongCode << " " << c.refuseWith;
  }
}

TEST_F(MicroPciTest, StalledCardGivesUpOnlyAfterTheTimeOutAndTheCountedPolls) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  // The stall begins only after Open(), so that the set-up of the controller still gets through.
  card.stallOutbound = true;
  const int pollsBefore = card.Requests(kOpregRead);
  const uint64_t start = KelvoUtility::LibraryMilliseconds();
  TInstruction in{27, kEngine, 1, 2}, reply;
  EXPECT_EQ(micro->UpLoadInstruction(in, reply, nullptr), 20013);
  // Giving up needs both conditions, at least 500 ms and at least 10000 polls, so each is checked
  // by itself.
  EXPECT_GE(KelvoUtility::LibraryMilliseconds() - start, 500u);
  EXPECT_GE(card.Requests(kOpregRead) - pollsBefore, 10000);
  // This count covers the card's whole life, not just this call, so it also relies on Open()
  // reading no reply mailbox.
  EXPECT_EQ(card.Requests(kMailboxRead), 0) << "no reply read";
  // The mailbox lock is free again for another thread.
  auto other = std::async(std::launch::async, [] {
    KelvoUtility::TAutoKelvoCriticalSection lock(MailBoxSection[0]);
    return true;
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST_F(MicroPciTest, FailedMailboxWriteEndsTheInstructionWithoutReadingAReply) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  card.refused.insert(0x40086C01);  // the driver refuses mailbox writes
  const unsigned long resetWrites = static_cast<unsigned long>(card.Requests(0x40086C06));
  TInstruction in{2, 0, 0, 0}, reply;
  EXPECT_EQ(micro->UpLoadInstruction(in, reply, nullptr), 20013);
  EXPECT_EQ(card.Requests(kMailboxRead), 0);
  EXPECT_GT(static_cast<unsigned long>(card.Requests(0x40086C06)), resetWrites) << "mailboxes and FIFOs reset";
  card.refused.clear();
  EXPECT_EQ(micro->UpLoadInstruction(in, reply, nullptr), 20002) << "the next instruction goes through";
}

TEST_F(MicroPciTest, RegisterTransfersReachTheHead) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  EXPECT_EQ(micro->I2CWrite(kEngine, 0x10, 0x5A), 20002u);
  EXPECT_EQ(card.head.ReadRegister(kEngine, 0x10), 0x5A);
  unsigned char value = 0;
  EXPECT_EQ(micro->I2CRead(kEngine, 0x10, &value), 20002u);
  EXPECT_EQ(value, 0x5A);

  // The first byte of a burst is the register to start at, so 1, 2 and 3 land in 0x20, 0x21 and
  // 0x22. The burst of one byte below therefore writes no data: it only sets the register from
  // which the burst read continues.
  const unsigned char block[4] = {0x20, 1, 2, 3};
  EXPECT_EQ(micro->I2CBurstWrite(kEngine, 4, block), 20002u);
  EXPECT_EQ(card.head.ReadRegister(kEngine, 0x22), 3);
  const unsigned char pointer = 0x20;
  EXPECT_EQ(micro->I2CBurstWrite(kEngine, 1, &pointer), 20002u);
  unsigned char back[3] = {};
  EXPECT_EQ(micro->I2CBurstRead(kEngine, 3, back), 20002u);
  EXPECT_EQ(std::vector<unsigned char>(back, back + 3), (std::vector<unsigned char>{1, 2, 3}));

  card.head.Device(0x2B).nakCount = 1;
  EXPECT_NE(micro->I2CWrite(0x2B, 0, 1), 20002u) << "a device that does not acknowledge";
  EXPECT_EQ(micro->I2CReset(), 20002u);
  EXPECT_EQ(card.Executed().back().code, 31u);
}

TEST_F(MicroPciTest, AddressesOutsideTheBusAreRefusedBeforeAnythingIsSent) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  const size_t before = card.Written().size();
  // The values lie on both sides of the 7-bit range: 0x00 below it, 0x80 just above it and 0xFF at
  // the far end.
  for (unsigned char device : {0x00, 0x80, 0xFF}) {
    // The value starts as 0x77 to show that a refused read still sets the caller's byte to 0
    // instead of leaving it as it was.
    unsigned char value = 0x77;
    EXPECT_EQ(micro->I2CRead(device, 0, &value), 20066u) << int(device);
    EXPECT_EQ(value, 0) << int(device);
    EXPECT_EQ(micro->I2CWrite(device, 0, 1), 20066u) << int(device);
    const unsigned char byte = 1;
    EXPECT_EQ(micro->I2CBurstWrite(device, 1, &byte), 20066u) << int(device);
    EXPECT_EQ(micro->I2CFastWrite(27, device, 0, 1), 20066u) << int(device);
  }
  EXPECT_EQ(card.Written().size(), before);
}

TEST_F(MicroPciTest, EmptyBurstsSucceedWithoutTrafficOrLogEntry) {
  WriteIni("LogI2C=1\n");
  pcisim::SimCard& card = Card();
  auto micro = Open();
  const std::string log = dir + "/I2CLog0.txt";
  const std::string before = KelvoTest::ReadFile(log);
  const size_t written = card.Written().size();
  unsigned char byte = 0;
  EXPECT_EQ(micro->I2CBurstWrite(kEngine, 0, &byte), 20002u);
  EXPECT_EQ(micro->I2CBurstRead(kEngine, 0, &byte), 20002u);
  EXPECT_EQ(card.Written().size(), written);
  EXPECT_EQ(KelvoTest::ReadFile(log), before);
  // A burst of one byte proves that logging is on. Without it the unchanged log above would also
  // pass with logging switched off.
  EXPECT_EQ(micro->I2CBurstWrite(kEngine, 1, &byte), 20002u);
  EXPECT_NE(KelvoTest::ReadFile(log), before) << "a real burst is logged";
}

// NoteSleep is a plain function without a state of its own, so the list is global. The test
// empties it before installing the observer and removes the observer right after the write, so
// that only the sleeps of WriteString are counted.
std::vector<uint32_t> sleeps;
void NoteSleep(uint32_t ms) { sleeps.push_back(ms); }

TEST_F(MicroPciTest, TextFillsConsecutiveRegistersAndWrapsAfterTheLast) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  sleeps.clear();
  KelvoUtility::SetSleepObserver(NoteSleep);
  // The length of 5 decides how many registers are written, not the two letters: the remaining
  // three get 0. The register number wraps at 8 bits, so 0xFE and 0xFF are followed by 0x00. Each
  // write is followed or preceded by its own 10 ms sleep, five in all.
  EXPECT_EQ(micro->WriteString("AB", 5, kEngine, 0xFE), 0);
  KelvoUtility::SetSleepObserver(nullptr);
  EXPECT_EQ(sleeps, std::vector<uint32_t>(5, 10u));
  const uint8_t expected[5][2] = {{0xFE, 'A'}, {0xFF, 'B'}, {0x00, 0}, {0x01, 0}, {0x02, 0}};
  for (const auto& e : expected) EXPECT_EQ(card.head.ReadRegister(kEngine, e[0]), e[1]) << int(e[0]);

  // The buffer is filled with x so that the end of the string found below must have come from the
  // zero registers.
  char text[6] = "xxxxx";
  EXPECT_EQ(micro->ReadString(text, 5, kEngine, 0xFE), 0);
  EXPECT_STREQ(text, "AB");
  EXPECT_EQ(micro->WriteString("A", 2, 0x80, 0), 1) << "a refused write stops the text";

  EXPECT_EQ(micro->WriteInt(0x11223344, kEngine, 0x30), 0);
  // The lowest byte goes to the lowest register, so 0x30 holds 0x44 of 0x11223344.
  EXPECT_EQ(card.head.ReadRegister(kEngine, 0x30), 0x44);
  int number = 0;
  EXPECT_EQ(micro->ReadInt(&number, kEngine, 0x30), 0);
  EXPECT_EQ(number, 0x11223344);
  float f = 0;
  EXPECT_EQ(micro->WriteFloat(2.5f, kEngine, 0x40), 0);
  EXPECT_EQ(micro->ReadFloat(&f, kEngine, 0x40), 0);
  EXPECT_EQ(f, 2.5f);
}

TEST_F(MicroPciTest, RampedMoveSendsTheRulesWordsWithItsOwnTimeOut) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  const unsigned char pattern[2] = {0x0A, 0x05};
  const size_t before = card.Executed().size();
  EXPECT_EQ(micro->I2CRampStepperMove(0x20, 10, 30, 50, 1, pattern), 20002u);
  const pcisim::SimCard::Instruction sent = card.Executed().back();
  EXPECT_EQ(sent.code, 34u);
  EXPECT_EQ(sent.p1, 0x20u);
  // p2 is the length of the data in bytes: six words of four bytes make 24.
  EXPECT_EQ(sent.p2, 24u);
  EXPECT_EQ(sent.data, (std::vector<uint32_t>{10, 30, 5, 1, 0x0A, 0x05}));
  EXPECT_TRUE(sent.checksumGood);
  ASSERT_EQ(card.Executed().size(), before + 1);
  // The words sent do not show the time-out, so the same move is made again on a card that stays
  // silent and the wait itself is measured.
  EXPECT_TRUE(WaitsForTheAnswer(card, 34, 965, [&] { return micro->I2CRampStepperMove(0x20, 10, 30, 50, 1, pattern); }));
  // The move changes the shared time-out only for its own instruction. It is checked after a move
  // that timed out, so the failing path has to restore it as well.
  EXPECT_EQ(micro->m_mailboxTimeout, 500u) << "restored";

  // A ramp with ramp terms: k = 3 steps of the increment.
  EXPECT_EQ(micro->I2CRampStepperMove(0x20, 100, 2, 8, 2, pattern), 20002u);
  EXPECT_EQ(card.Executed().back().data[2], 8u);
  // k = 3, x = (100 - 6) * 3 = 282, s = 9 + 7 + 5 = 21: (282 + 42) / 4 + 500.
  EXPECT_TRUE(WaitsForTheAnswer(card, 34, 581, [&] { return micro->I2CRampStepperMove(0x20, 100, 2, 8, 2, pattern); }));
}

TEST_F(MicroPciTest, LongestRampKeepsItsTimeOutInRangeAndReturnsAtOnce) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  const unsigned char pattern[2] = {0, 0};
  // About 10^9 ramp steps: the time-out saturates instead of wrapping.
  EXPECT_EQ(micro->I2CRampStepperMove(0x20, INT_MAX, 1, INT_MAX, 1, pattern), 20002u);
  // The wait of 4294967295 ms, almost 50 days, passes on the manual clock in one step of UINT_MAX
  // - 1 and one of 1, so it costs no real time.
  EXPECT_TRUE(WaitsForTheAnswer(card, 34, UINT_MAX,
                                [&] { return micro->I2CRampStepperMove(0x20, INT_MAX, 1, INT_MAX, 1, pattern); }));
  EXPECT_EQ(micro->m_mailboxTimeout, 500u);
}

TEST_F(MicroPciTest, RampedMoveRefusesAnIncrementItWouldDivideBy) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  const unsigned char pattern[2] = {0, 0};
  const size_t before = card.Written().size();
  for (int increment : {0, -1})
    EXPECT_EQ(micro->I2CRampStepperMove(0x20, 10, 30, 50, increment, pattern), 20076u) << increment;
  EXPECT_EQ(card.Written().size(), before);
}

TEST_F(MicroPciTest, StepperMoveRaisesThePeriodAndTheTimeOut) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  const unsigned char pattern[3] = {1, 2, 3};
  EXPECT_EQ(micro->I2CStepperMove(0x20, 100, 3, pattern, 1000), 20002u);
  const pcisim::SimCard::Instruction sent = card.Executed().back();
  EXPECT_EQ(sent.code, 32u);
  EXPECT_EQ(sent.p2, 24u);
  EXPECT_EQ(sent.data, (std::vector<uint32_t>{0, 1000, 3, 1, 2, 3}));
  // 1000 × (100 + 1.1 × 205) × 1.1 / 1000 + 500 = 858.05.
  EXPECT_TRUE(WaitsForTheAnswer(card, 32, 858, [&] { return micro->I2CStepperMove(0x20, 100, 3, pattern, 1000); }));
  EXPECT_EQ(micro->m_mailboxTimeout, 500u);
}

TEST_F(MicroPciTest, ScatterListCoversTheBufferPageByPage) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  // 2048-pixel rows: an entry per row would step 8192 bytes and run off the
  // end of the buffer's pages.
  EXPECT_EQ(micro->ScatterDMAInitialize(2048, 1), 20002);
  const auto executed = card.Executed();
  ASSERT_GE(executed.size(), 2u);
  for (int buffer = 0; buffer < 2; ++buffer) {
    // Each buffer has its own instruction, and the two are the last ones carried out. The check
    // for at least two above keeps this unsigned index from wrapping below zero.
    const auto& sent = executed[executed.size() - 2 + static_cast<size_t>(buffer)];
    EXPECT_EQ(sent.code, 35u);
    EXPECT_EQ(sent.p1, 16u);
    EXPECT_EQ(sent.p2, static_cast<uint32_t>(buffer));
    ASSERT_EQ(sent.data.size(), 4u);
    // The data are pairs of address and length. The 8192 bytes take two pairs of 4096, the second
    // starting where the first ends, and four words make the 16 bytes in p1.
    EXPECT_EQ(sent.data[2], sent.data[0] + 4096);
    EXPECT_EQ(sent.data[1], 4096u);
    EXPECT_EQ(sent.data[3], 4096u);
  }
  card.scatterAnswer = 1;
  EXPECT_EQ(micro->ScatterDMAInitialize(16, 16), 20055);
  // Blocks that do not cover the buffer are never handed to the card.
  card.scatterBlockLimit = 4096;
  const size_t sent = card.Executed().size();
  // The card is still set to give the answer that led to 20055 above. Getting 20007 with no new
  // instruction shows that the coverage is checked before the card is asked.
  EXPECT_EQ(micro->ScatterDMAInitialize(2048, 1), 20007);
  EXPECT_EQ(card.Executed().size(), sent);
  EXPECT_EQ(micro->ScatterDMAInitialize(0, 16), 20066);
}

TEST_F(MicroPciTest, EngineVersionReportedAsEEIsVersion2) {
  pcisim::SimCard& card = Card(0x0D);
  auto micro = Open();
  micro->RetrieveFPGADetails();
  EXPECT_EQ(micro->GetFPGAVersion(), 4) << "the product table's head";
  EXPECT_EQ(micro->GetFPGARevision(), 1);
  // A raw 0xEE in register 0x00 is reported as version 2, while the revision is taken from
  // register 0xFF as it stands. The getters show the new values only after RetrieveFPGADetails has
  // run again.
  card.head.Device(kEngine).registers[0x00] = 0xEE;
  card.head.Device(kEngine).registers[0xFF] = 9;
  micro->RetrieveFPGADetails();
  EXPECT_EQ(micro->GetFPGAVersion(), 2);
  EXPECT_EQ(micro->GetFPGARevision(), 9);
}

TEST_F(MicroPciTest, DriverVersionKeepsItsLowHalf) {
  pcisim::SimCard& card = Card();
  card.version = 0x7FFF1234;
  auto micro = Open();
  unsigned int version = 0;
  EXPECT_EQ(micro->GetVersion(&version), 20002u);
  // The low 16 bits, 0x1234, come from the driver, and the high half 0x7FFF is replaced by 0x0302.
  // The same number must reach both the caller and the slot's global entry.
  EXPECT_EQ(version, 0x03021234u);
  EXPECT_EQ(vxdVersion[0], 0x03021234u);
}

// ---- The word stream against an independent encoder ----

std::string Hex(const unsigned char* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Gives the words in the order of their bytes in memory, so on a little-endian host 10 becomes
// 0a000000, the same form in which Hex gives a byte payload.
std::string Words(const std::vector<uint32_t>& words) {
  return Hex(reinterpret_cast<const unsigned char*>(words.data()), 4 * words.size());
}

TEST_F(MicroPciTest, WordStreamMatchesAnIndependentEncoderOfTheWireFormat) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  const size_t from = card.Written().size();
  std::string instructions;
  // Each expected instruction is noted from the arguments of the call, not from what the card saw,
  // so both sides stay independent. The notes have to follow the order of the calls, because the
  // captured words form one continuous stream.
  auto note = [&instructions](uint32_t code, uint32_t p1, uint32_t p2, uint32_t p3, const std::string& payload) {
    if (!instructions.empty()) instructions += ",";
    instructions += "{\"code\":" + std::to_string(code) + ",\"p1\":" + std::to_string(p1) +
                    ",\"p2\":" + std::to_string(p2) + ",\"p3\":" + std::to_string(p3);
    if (!payload.empty()) instructions += ",\"payload\":\"" + payload + "\"";
    instructions += "}";
  };

  unsigned char program[8] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04};
  note(1, 8, 0x4000, 0x100, Hex(program, 8));
  TInstruction reply;
  EXPECT_EQ(micro->UpLoadInstruction({1, 8, 0x4000, 0x100}, reply, program), 20002);
  unsigned char data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xFE};  // a short last word
  note(6, 10, 0x8000, 0, Hex(data, 10));
  EXPECT_EQ(micro->UpLoadInstruction({6, 10, 0x8000, 0}, reply, data), 20002);
  note(27, kEngine, 0x41, 0x99, "");
  EXPECT_EQ(micro->I2CWrite(kEngine, 0x41, 0x99), 20002u);
  note(28, kEngine, 0x41, 0, "");
  unsigned char value = 0;
  EXPECT_EQ(micro->I2CRead(kEngine, 0x41, &value), 20002u);
  const unsigned char block[5] = {0x50, 0xFF, 0x80, 0x00, 0x7F};
  note(29, kEngine, 5, 0, Hex(block, 5));
  EXPECT_EQ(micro->I2CBurstWrite(kEngine, 5, block), 20002u);
  note(30, kEngine, 3, 0, "");
  unsigned char back[3];
  EXPECT_EQ(micro->I2CBurstRead(kEngine, 3, back), 20002u);
  const unsigned char steps[3] = {1, 2, 3};
  // The words of the move are written out here, so the script checks how they are framed on the
  // wire, not how the move derives them.
  note(32, 0x20, 24, 0, Words({0, 1000, 3, 1, 2, 3}));
  EXPECT_EQ(micro->I2CStepperMove(0x20, 100, 3, steps, 1000), 20002u);
  const unsigned char pattern[2] = {0x0A, 0x05};
  note(34, 0x20, 24, 0, Words({10, 30, 5, 1, 0x0A, 0x05}));
  EXPECT_EQ(micro->I2CRampStepperMove(0x20, 10, 30, 50, 1, pattern), 20002u);
  note(31, 0, 0, 0, "");
  EXPECT_EQ(micro->I2CReset(), 20002u);

  std::string captured;
  for (const auto& word : Since(card, from)) {
    if (!captured.empty()) captured += ",";
    captured += "[" + std::to_string(word.first) + "," + std::to_string(word.second) + "]";
  }
  const std::string path = dir + "/stream.json";
  ASSERT_TRUE(KelvoTest::WriteFile(path, "{\"instructions\":[" + instructions + "],\"captured\":[" + captured + "]}"));
  int status = -1;
  const std::string output =
      KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + MAILBOX_STREAM_CHECK + " " + path + " 2>&1", &status);
  EXPECT_EQ(status, 0) << output;
  // The script must both exit with 0 and begin its output with ok:, so an exit code of 0 alone
  // does not pass. Its error output is merged in to appear in the failure message.
  EXPECT_EQ(output.rfind("ok:", 0), 0u) << output;
}

// ---- Destruction ----

std::vector<std::pair<uint8_t, uint8_t>> EngineWrites(pcisim::SimCard& card, size_t from) {
  std::vector<std::pair<uint8_t, uint8_t>> out;
  const auto executed = card.Executed();
  for (size_t i = from; i < executed.size(); ++i) {
    const auto& in = executed[i];
    if (in.code == 27 && in.p1 == kEngine) out.emplace_back(static_cast<uint8_t>(in.p2), static_cast<uint8_t>(in.p3));
    if (in.code == 29 && in.p1 == kEngine && in.data.size() == 2)
      out.emplace_back(static_cast<uint8_t>(in.data[0]), static_cast<uint8_t>(in.data[1]));
  }
  return out;
}

// Writes to the head's temperature devices (8-bit DAC 0x4C, 16-bit
// set-point DAC 0x41), as {device, bytes...}.
std::vector<std::vector<uint32_t>> CoolerWrites(pcisim::SimCard& card, size_t from) {
  std::vector<std::vector<uint32_t>> out;
  const auto executed = card.Executed();
  for (size_t i = from; i < executed.size(); ++i) {
    const auto& in = executed[i];
    if (in.code == 27 && in.p1 == 0x4C) out.push_back({in.p1, in.p2, in.p3});
    if (in.code == 29 && in.p1 == 0x41) {
      std::vector<uint32_t> write{in.p1};
      write.insert(write.end(), in.data.begin(), in.data.end());
      out.push_back(write);
    }
  }
  return out;
}

TEST_F(MicroPciTest, DestructionBringsAnEngineHeadToRest) {
  pcisim::SimCard& card = Card();
  const int resetsBefore = card.Requests(kResetMicroRequest);
  size_t from = 0;
  {
    auto micro = Open();
    ASSERT_EQ(micro->m_falcorGeneration, 1) << "the card's NVRAM marks an engine head";
    // The mark is the last thing taken before the block ends and destroys the controller, so the
    // entries from it on are those of the destructor.
    from = card.Executed().size();
  }
  EXPECT_EQ(CoolerWrites(card, from), (std::vector<std::vector<uint32_t>>{{0x4C, 0x40, 0}}))
      << "an 8-bit engine head: cooler-off code 0 to the DAC's set-point channel";
  // The comparison is exact in number and order, so the repeated pair 0x29 and 0x2A must appear
  // twice and no other engine write may come between.
  const std::vector<std::pair<uint8_t, uint8_t>> expected = {{0x29, 0}, {0x2A, 0}, {0x29, 0},
                                                             {0x2A, 0}, {0x23, 0}, {0x24, 0}};
  EXPECT_EQ(EngineWrites(card, from), expected);
  EXPECT_GT(card.Requests(kResetMicroRequest), resetsBefore) << "the card is reset";
}

TEST_F(MicroPciTest, DestructionOfAHeadWithoutEngineTouchesNoHeadDevice) {
  pcisim::SimCard& card = Card();
  // The card has to be marked before Open(), since the generation is already settled when Open()
  // returns.
  card.SetNvram(69, 'A');  // a first-generation card
  size_t from = 0;
  int resets = 0;
  {
    auto micro = Open();
    ASSERT_EQ(micro->m_falcorGeneration, 0);
    from = card.Executed().size();
    resets = card.Requests(kResetMicroRequest);
  }
  EXPECT_EQ(card.Executed().size(), from);
  EXPECT_GT(card.Requests(kResetMicroRequest), resets) << "still reset";
}

TEST_F(MicroPciTest, MaintainedCoolingKeepsTheCoolerAndSkipsTheReset) {
  WriteIni("Debug=2\n");
  pcisim::SimCard& card = Card();
  int resets = 0;
  size_t from = 0;
  {
    auto micro = Open();
    ASSERT_EQ(micro->m_maintainCooling, 1);
    // The circuit is built so that there is one which could switch the cooler off. With the same
    // call and no Debug setting, the next test sees a cooler write on destruction.
    ASSERT_EQ(micro->BuildTemperatureCircuitObjects(1), 20002u);
    resets = card.Requests(kResetMicroRequest);
    from = card.Executed().size();
  }
  EXPECT_TRUE(CoolerWrites(card, from).empty());
  EXPECT_EQ(card.Requests(kResetMicroRequest), resets);
  EXPECT_EQ(EngineWrites(card, from).size(), 6u) << "fans and sequencer still go to rest";
}

TEST_F(MicroPciTest, TemperatureCircuitTakesTheCoolerOffWhenPresent) {
  pcisim::SimCard& card = Card();
  size_t from = 0;
  {
    auto micro = Open();
    ASSERT_EQ(micro->BuildTemperatureCircuitObjects(1), 20002u);
    from = card.Executed().size();
  }
  EXPECT_EQ(CoolerWrites(card, from), (std::vector<std::vector<uint32_t>>{{0x41, 0x30, 0x00, 20}}))
      << "the circuit gets the range maximum (20) instead of the DAC's off code";
}

}  // namespace
