// The simulated PCI card driver through the system calls it replaces: its
// nodes, the card's requests, its notifications, and the card program's side
// of the instruction exchange through the mailboxes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KelvoPaths.h"
#include "PCIDeviceDriver.h"
#include "PCINodeCalls.h"
#include "SimPciDriver.h"

namespace {

using namespace PCIRequest;

constexpr uint32_t kAcknowledge = 0x80000000u;

// One open node of the card, reached only through the installed node calls.
class Node {
 public:
  explicit Node(int number) {
    const std::string path = KelvoUtility::GetKelvoPath(KelvoUtility::KelvoPath::PciDeviceNodePrefix) +
                             std::to_string(number);
    fd = GetPCINodeCalls().open(path.c_str(), O_RDWR);
  }
  ~Node() {
    if (fd >= 0) GetPCINodeCalls().close(fd);
  }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  int Request(unsigned long code, uint64_t* words) { return GetPCINodeCalls().ioctl(fd, code, words); }
  uint64_t Opreg(uint64_t reg) {
    uint64_t w[2] = {reg, 0};
    Request(OpregRead, w);
    return w[1];
  }
  void WriteBox(uint64_t box, uint64_t word) {
    uint64_t w[2] = {box, word};
    ASSERT_EQ(Request(MailboxWrite, w), 0);
  }
  uint64_t ReadBox(uint64_t box) {
    uint64_t w[2] = {box, 0};
    EXPECT_EQ(Request(MailboxRead, w), 0);
    return w[1];
  }
  // An instruction as the library sends it: p3, p2 and p1 into outgoing
  // mailboxes 4, 3 and 2, the code into mailbox 1, then its data words and
  // their sum through mailbox 1.
  void Send(uint32_t code, uint32_t p1, uint32_t p2, uint32_t p3, const std::vector<uint32_t>& data = {},
            int checksumError = 0) {
    WriteBox(3, p3);
    WriteBox(2, p2);
    WriteBox(1, p1);
    WriteBox(0, code);
    uint32_t sum = 0;
    for (uint32_t word : data) {
      WriteBox(0, word);
      sum += word;
    }
    if (!data.empty()) WriteBox(0, sum + static_cast<uint32_t>(checksumError));
  }
  // The reply in incoming mailboxes 2 to 4, once all three are flagged.
  std::array<uint32_t, 3> Reply() {
    std::array<uint32_t, 3> words{};
    EXPECT_EQ(Opreg(13) & 0xFFF00000ull, 0x11100000ull) << "a reply's three boxes are flagged";
    for (int box = 0; box < 3; ++box) words[box] = static_cast<uint32_t>(ReadBox(5 + box));
    return words;
  }

  int fd = -1;
};

TEST(SimPciDriver, TheWorldOwnsItsNodesWhileItLasts) {
  const PCINodeCalls* system = &GetPCINodeCalls();
  {
    pcisim::SimPciWorld world;
    world.AddCard(0);
    world.AddCard(2);
    EXPECT_NE(&GetPCINodeCalls(), system);
    struct Case {
      int node;
      bool opens;
    };
    for (const Case& c : {Case{0, true}, Case{1, false}, Case{2, true}, Case{3, false}}) {
      Node node(c.node);
      EXPECT_EQ(node.fd >= 0, c.opens) << "node " << c.node;
      if (!c.opens) {
        EXPECT_EQ(errno, ENOENT);
      }
    }
    EXPECT_EQ(GetPCINodeCalls().open("/dev/null", O_RDWR), -1) << "nothing outside the world's prefix";
    uint64_t word = 0;
    EXPECT_EQ(GetPCINodeCalls().ioctl(12345, GetCardType, &word), -1);
    EXPECT_EQ(errno, EBADF);
    Node left(0);  // still open when the world goes
    ASSERT_GE(left.fd, 0);
    EXPECT_EQ(world.OpenNodes(), 1);
    left.fd = -1;
  }
  EXPECT_EQ(&GetPCINodeCalls(), system);
  EXPECT_EQ(KelvoUtility::GetKelvoPath(KelvoUtility::KelvoPath::PciDeviceNodePrefix).find("simulated"),
            std::string::npos);
}

TEST(SimPciDriver, RequestsAnswerTheCardsSettingsAndRefuseWhatTheDriverWould) {
  pcisim::SimPciWorld world;
  pcisim::SimCard& card = world.AddCard(0);
  card.cardType = 2;
  card.version = 0x04010002;
  card.capabilities = {1, 7};
  card.refused = {GetIRQ};
  Node node(0);
  ASSERT_GE(node.fd, 0);
  struct Case {
    const char* name;
    unsigned long code;
    uint64_t in;
    int result;
    int error;
    uint64_t out;
  };
  const Case cases[] = {
      {"card type", GetCardType, 0, 0, 0, 2},
      {"version", VxDVersion, 0, 0, 0, 0x04010002},
      {"capability held", GetCapability, 7, 0, 0, 1},
      {"capability not held", GetCapability, 2, 0, 0, 0},
      {"refused request", GetIRQ, 0, -1, EIO, 0},
      {"unknown request", 0x80086C7F, 0, -1, ENOTTY, 0},
      {"mailbox out of range", MailboxRead, 3, -1, EINVAL, 3},
      {"nothing pending", GetSignalType, 0, -1, EINVAL, 0},
  };
  for (const Case& c : cases) {
    uint64_t words[8] = {c.in};
    errno = 0;
    EXPECT_EQ(node.Request(c.code, words), c.result) << c.name;
    if (c.result != 0) {
      EXPECT_EQ(errno, c.error) << c.name;
    }
    EXPECT_EQ(words[0], c.out) << c.name;
  }
  EXPECT_EQ(card.Requests(GetCapability), 2);
  EXPECT_EQ(card.Requests(GetIRQ), 1) << "a refused request still reached the card";

  // The NVRAM and the operation registers keep what was written.
  uint64_t nvram[2] = {12, 0xBEEF};
  ASSERT_EQ(node.Request(NvramWrite, nvram), 0);
  nvram[1] = 0;
  ASSERT_EQ(node.Request(NvramRead, nvram), 0);
  EXPECT_EQ(nvram[1], 0xBEEFu);
  uint64_t opreg[2] = {9, 77};
  ASSERT_EQ(node.Request(OpregWrite, opreg), 0);
  EXPECT_EQ(node.Opreg(9), 77u);
  EXPECT_EQ(card.Opreg(9), 77u);
}

TEST(SimPciDriver, ProgressWritesItsPixelsOnlyInsideTheStorageAndNotificationsComeInOrder) {
  pcisim::SimPciWorld world;
  pcisim::SimCard& card = world.AddCard(0);
  card.capabilities = {1, 2};  // the blocking wait, no signal
  Node node(0);
  uint64_t size = 4096;
  ASSERT_EQ(node.Request(AllocateKernelStorage, &size), 0);
  void* mapped = GetPCINodeCalls().mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, node.fd, 0);
  ASSERT_EQ(mapped, card.storage);
  EXPECT_EQ(GetPCINodeCalls().mmap(nullptr, 8192, PROT_READ, MAP_SHARED, node.fd, 0), MAP_FAILED) << "past it";
  auto* pixels = static_cast<uint16_t*>(mapped);

  uint64_t sixteen = 1;
  ASSERT_EQ(node.Request(Set16BitOutput, &sixteen), 0);
  uint64_t pointer[3] = {reinterpret_cast<uintptr_t>(pixels + 8), 0, 8};  // 8 bytes: four pixels
  ASSERT_EQ(node.Request(SetDataPointer, pointer), 0);
  card.PostProgress(3, 1, 0x1234);
  EXPECT_EQ(pixels[7], 0);
  for (int i = 8; i < 12; ++i) EXPECT_EQ(pixels[i], 0x1234) << i;
  EXPECT_EQ(pixels[12], 0);
  // A pointer that leaves the storage gets nothing written.
  pointer[0] = reinterpret_cast<uintptr_t>(pixels + 2046);
  ASSERT_EQ(node.Request(SetDataPointer, pointer), 0);
  card.PostProgress(4, 0, 0x5678);
  EXPECT_EQ(pixels[2047], 0);
  card.PostCameraEvent(0x40);
  card.PostMessage(9);

  // Pending notifications end a wait at once and are taken in order: their
  // type, then their words.
  struct Expected {
    uint64_t type;
    std::array<uint64_t, 3> words;
  };
  for (const Expected& e : {Expected{1, {0, 3, 1}}, Expected{1, {0, 4, 0}}, Expected{4, {0x40, 0, 0}},
                            Expected{0, {9, 0, 0}}}) {
    ASSERT_EQ(node.Request(WaitDriverEvent, nullptr), 0);
    uint64_t type = 99;
    ASSERT_EQ(node.Request(GetSignalType, &type), 0);
    EXPECT_EQ(type, e.type);
    std::array<uint64_t, 3> words{};
    ASSERT_EQ(node.Request(GetAcqProgress, words.data()), 0);
    EXPECT_EQ(words, e.words);
  }
  uint64_t type = 0;
  EXPECT_EQ(node.Request(GetSignalType, &type), -1) << "none left";
}

// With a frame size set, progress fills the named storage as a ring of
// frames: every image since the last report, each with the value plus its
// number, wrapping at the end; new storage or a lower count starts again.
TEST(SimPciDriver, ProgressWithAFrameSizeWritesEachImageIntoItsSlot) {
  pcisim::SimPciWorld world;
  pcisim::SimCard& card = world.AddCard(0);
  card.capabilities = {1, 2};
  Node node(0);
  uint64_t size = 4096;
  ASSERT_EQ(node.Request(AllocateKernelStorage, &size), 0);
  void* mapped = GetPCINodeCalls().mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, node.fd, 0);
  ASSERT_EQ(mapped, card.storage);
  auto* pixels = static_cast<uint16_t*>(mapped);
  uint64_t sixteen = 1;
  ASSERT_EQ(node.Request(Set16BitOutput, &sixteen), 0);
  uint64_t pointer[3] = {reinterpret_cast<uintptr_t>(pixels), 6, 12};  // three frames of two pixels
  ASSERT_EQ(node.Request(SetDataPointer, pointer), 0);
  card.frameBytes = 4;
  auto slots = [&] { return std::vector<uint16_t>(pixels, pixels + 7); };

  card.PostProgress(0, 1, 100);  // image 0 in progress
  EXPECT_EQ(slots(), (std::vector<uint16_t>{100, 100, 0, 0, 0, 0, 0}));
  card.PostProgress(2, 0, 200);  // images 0 and 1 done
  EXPECT_EQ(slots(), (std::vector<uint16_t>{200, 200, 201, 201, 0, 0, 0}));
  card.PostProgress(4, 1, 300);  // images 2 and 3 done, 4 in progress: 3 wraps to slot 0
  EXPECT_EQ(slots(), (std::vector<uint16_t>{303, 303, 304, 304, 302, 302, 0})) << "nothing past the storage named";
  card.PostProgress(1, 0, 0);  // a new acquisition
  EXPECT_EQ(slots(), (std::vector<uint16_t>{0, 0, 304, 304, 302, 302, 0}));
  card.PostProgress(2, 0, 10);
  ASSERT_EQ(node.Request(SetDataPointer, pointer), 0);
  card.PostProgress(3, 0, 50);  // new storage named: from image 0 again
  EXPECT_EQ(slots(), (std::vector<uint16_t>{50, 50, 51, 51, 52, 52, 0}));
}

// A wait with nothing pending blocks until a notification or a cancel.
TEST(SimPciDriver, ABlockedWaitEndsOnANotificationOrACancel) {
  pcisim::SimPciWorld world;
  pcisim::SimCard& card = world.AddCard(0);
  Node node(0);
  for (bool cancel : {false, true}) {
    std::atomic<bool> done{false};
    std::thread waiter([&] {
      EXPECT_EQ(node.Request(WaitDriverEvent, nullptr), 0);
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    if (cancel)
      node.Request(CancelWaitDriverEvent, nullptr);
    else
      card.PostMessage(1);
    waiter.join();
    uint64_t type = 0;
    EXPECT_EQ(node.Request(GetSignalType, &type), cancel ? -1 : 0) << (cancel ? "cancelled" : "notified");
  }
}

std::atomic<int> gSignals{0};

// Cards without the blocking wait raise SIGIO at the node's owner, once it
// asked for asynchronous notification.
TEST(SimPciDriver, CardsWithoutTheBlockingWaitSignalTheirOwner) {
  struct sigaction action{};
  action.sa_handler = [](int) { ++gSignals; };
  struct sigaction previous{};
  ASSERT_EQ(sigaction(SIGIO, &action, &previous), 0);
  pcisim::SimPciWorld world;
  pcisim::SimCard& card = world.AddCard(0);
  Node node(0);
  struct Case {
    const char* name;
    std::set<uint64_t> capabilities;
    bool async;
    int signals;
  };
  const Case cases[] = {{"not asked", {1}, false, 0}, {"asked", {1}, true, 1}, {"blocking wait", {1, 2}, true, 0}};
  for (const Case& c : cases) {
    card.capabilities = c.capabilities;
    ASSERT_EQ(GetPCINodeCalls().fcntl(node.fd, F_SETOWN, getpid()), 0);
    ASSERT_EQ(GetPCINodeCalls().fcntl(node.fd, F_SETFL, c.async ? O_ASYNC : 0), 0);
    gSignals = 0;
    card.PostMessage(5);
    for (int i = 0; i < 100 && gSignals.load() < c.signals; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(gSignals.load(), c.signals) << c.name;
  }
  world.RefuseSignalHandler(true);
  EXPECT_EQ(GetPCINodeCalls().sigaction(SIGIO, &action, nullptr), -1);
  sigaction(SIGIO, &previous, nullptr);
}

class CardProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    card.StartProgram(0x0D);
    ASSERT_GE(node.fd, 0);
  }
  pcisim::SimPciWorld world;
  pcisim::SimCard& card = world.AddCard(0);
  Node node{0};
};

TEST_F(CardProgram, RegisterInstructionsReachTheHeadAndAnswerWithTheAcknowledgeBit) {
  node.Send(27, 0x2C, 0x05, 0x9A);  // write {5, 0x9A} to device 0x2C
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{27 | kAcknowledge, 0, 0}));
  EXPECT_EQ(card.head.Device(0x2C).registers[5], 0x9A);
  node.Send(28, 0x2C, 0x05, 0);  // read register 5
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{28 | kAcknowledge, 0x9A, 0}));
  EXPECT_EQ(node.Opreg(13) & 0xFFF00000ull, 0u) << "read: no reply waiting";

  // A device that does not acknowledge: the reply lacks the bit and carries
  // the program's error word.
  card.head.Device(0x2D).nakCount = 1;
  node.Send(27, 0x2D, 0x01, 0x02);
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{27, 2, 0}));
  card.refuseCodes[28] = 0x77;
  node.Send(28, 0x2C, 0x05, 0);
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{28, 0x77, 0}));
  const std::vector<pcisim::SimCard::Instruction> executed = card.Executed();
  ASSERT_EQ(executed.size(), 4u);
  EXPECT_EQ(executed[1].p2, 5u);
}

TEST_F(CardProgram, DataInstructionsAreCheckedByTheirSumAndRepliedToOneReplyAtATime) {
  // A burst of three bytes to device 0x2C: the pointer byte 0x10, then two
  // data bytes; two replies, the second presented once the first was read.
  node.Send(29, 0x2C, 3, 0, {0x10, 0xAB, 0xCD});
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{29 | kAcknowledge, 0, 0}));
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{29 | kAcknowledge, 0, 0}));
  EXPECT_EQ(card.head.Device(0x2C).registers[0x10], 0xAB);
  EXPECT_EQ(card.head.Device(0x2C).registers[0x11], 0xCD);

  node.Send(29, 0x2C, 2, 0, {0x10, 0x01}, 1);  // the sum is off by one
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{29, 1, 0}));
  EXPECT_EQ(card.head.Device(0x2C).registers[0x10], 0xAB) << "a bad instruction is not carried out";
  const std::vector<pcisim::SimCard::Instruction> executed = card.Executed();
  ASSERT_EQ(executed.size(), 2u);
  EXPECT_EQ(executed[0].data, (std::vector<uint32_t>{0x10, 0xAB, 0xCD}));
  EXPECT_FALSE(executed[1].checksumGood);
}

TEST_F(CardProgram, AGuardedWordAddressedChipKeepsDataOnlyUnderTheWriteEnable) {
  usbsim::SimI2CDevice& chip = card.head.Device(0x51);
  chip.wordAddressed = true;
  chip.writeGuarded = true;
  chip.eeprom.assign(32 * 1024, 0xFF);
  chip.weakCells.insert(0x0102);
  // Two address bytes, then data: refused while the engine's enable is 0.
  node.Send(29, 0x51, 4, 0, {0x01, 0x00, 0xAA, 0xBB});
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{29 | kAcknowledge, 0, 0}));
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{29, 2, 0}));
  EXPECT_EQ(chip.eeprom[0x0100], 0xFF);
  node.Send(27, usbsim::kEngineFPGA, usbsim::kEepromWriteEnable, 1);
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{27 | kAcknowledge, 0, 0}));
  node.Send(29, 0x51, 5, 0, {0x01, 0x00, 0xAA, 0xBB, 0x11});
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{29 | kAcknowledge, 0, 0}));
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{29 | kAcknowledge, 0, 0}));
  EXPECT_EQ(chip.eeprom[0x0100], 0xAA);
  EXPECT_EQ(chip.eeprom[0x0101], 0xBB);
  EXPECT_EQ(chip.eeprom[0x0102], 0xEE) << "the weak cell keeps the inverted byte";
  // An address select alone is taken without the enable; a register read
  // answers the byte at the address and moves past it.
  node.Send(27, usbsim::kEngineFPGA, usbsim::kEepromWriteEnable, 0);
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{27 | kAcknowledge, 0, 0}));
  node.Send(29, 0x51, 2, 0, {0x01, 0x00});
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{29 | kAcknowledge, 0, 0}));
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{29 | kAcknowledge, 0, 0}));
  node.Send(28, 0x51, 0, 0);
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{28 | kAcknowledge, 0xAA, 0}));
  EXPECT_EQ(chip.memoryAddress, 0x0101);

  // One more transfer goes through, then the head stops answering; the
  // burst read before it records the bytes it answered.
  card.transfersLeft = 2;
  node.Send(30, 0x51, 2, 0);
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{30 | kAcknowledge, 0, 0}));
  EXPECT_EQ(node.ReadBox(5), 0xBBu);
  EXPECT_EQ(node.ReadBox(5), 0xEEu);
  EXPECT_EQ(card.Executed().back().answer, (std::vector<uint8_t>{0xBB, 0xEE}));
  node.Send(28, 0x2C, 0x05, 0);
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{28 | kAcknowledge, 0, 0}));
  node.Send(30, 0x51, 2, 0);
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{30, 2, 0}));
  EXPECT_TRUE(card.Executed().back().answer.empty());
  node.Send(27, 0x2C, 0x05, 0x9A);
  EXPECT_EQ(node.Reply(), (std::array<uint32_t, 3>{27, 2, 0}));
  EXPECT_EQ(card.head.Device(0x2C).registers[5], 0) << "a write the head did not answer";
}

TEST_F(CardProgram, AStalledCardNeverTakesTheWordInMailboxOne) {
  card.stallOutbound = true;
  node.Send(2, 0, 0, 0);
  EXPECT_EQ(node.Opreg(13) & 0xF, 1u) << "mailbox 1 stays full";
  EXPECT_TRUE(card.Executed().empty());
  EXPECT_EQ(card.Written().size(), 4u) << "every word was still written";
}

}  // namespace
