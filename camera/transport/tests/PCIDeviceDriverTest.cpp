// The PCI driver wrapper over the simulated driver: request codes, the
// result mapping, record copies and the open sequence.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "PCICameraManager.h"
#include "PCIDeviceDriver.h"
#include "SimPciDriver.h"

// The kernel's own ioctl macros are the independent source of the codes.
#define KELVO_CHECK_CODE(name, macro) static_assert(PCIRequest::name == (macro), #name)
// These checks run at compile time, so a wrong code stops the build and no test has to run. A code
// packs the direction, the letter, the number and the argument size: on x86 Linux, write, 'l',
// 0x01 and 8 bytes give 0x40086C01. Changing the argument type would change the code as well.
KELVO_CHECK_CODE(MailboxWrite, _IOW('l', 0x01, uint64_t));
// _IOR and _IOW name the direction as the caller sees it: R means the driver fills the caller's
// record, W that it reads it, and _IOWR both.
KELVO_CHECK_CODE(MailboxRead, _IOR('l', 0x02, uint64_t));
KELVO_CHECK_CODE(OpregWrite, _IOW('l', 0x06, uint64_t));
KELVO_CHECK_CODE(OpregRead, _IOR('l', 0x07, uint64_t));
KELVO_CHECK_CODE(NvramWrite, _IOW('l', 0x0D, uint64_t));
KELVO_CHECK_CODE(NvramRead, _IOR('l', 0x0E, uint64_t));
KELVO_CHECK_CODE(VxDStatus, _IOR('l', 0x1E, uint64_t));
KELVO_CHECK_CODE(VxDVersion, _IOR('l', 0x1F, uint64_t));
KELVO_CHECK_CODE(LockDMABuffers, _IOWR('l', 0x20, uint64_t));
KELVO_CHECK_CODE(UnlockDMABuffers, _IOW('l', 0x21, uint64_t));
// _IO requests carry no argument, so direction and size are zero and, on x86 Linux, only 0x6C22
// remains.
KELVO_CHECK_CODE(VirtualizeInt, _IO('l', 0x22));
KELVO_CHECK_CODE(DevirtualizeInt, _IO('l', 0x23));
KELVO_CHECK_CODE(ResetMicro, _IOR('l', 0x24, uint64_t));
KELVO_CHECK_CODE(ScanParams, _IOW('l', 0x25, uint64_t));
KELVO_CHECK_CODE(Inport, _IOWR('l', 0x28, uint64_t));
KELVO_CHECK_CODE(InportB, _IOWR('l', 0x29, uint64_t));
KELVO_CHECK_CODE(Outport, _IOWR('l', 0x2A, uint64_t));
KELVO_CHECK_CODE(OutportB, _IOWR('l', 0x2B, uint64_t));
KELVO_CHECK_CODE(LockLargeDMABuffer, _IOWR('l', 0x2D, uint64_t));
KELVO_CHECK_CODE(ScanStatus, _IOR('l', 0x2E, uint64_t));
KELVO_CHECK_CODE(SetPhotonCounting, _IOW('l', 0x2F, uint64_t));
KELVO_CHECK_CODE(SetDataPointer, _IOW('l', 0x30, uint64_t));
KELVO_CHECK_CODE(ScanStart, _IOR('l', 0x34, uint64_t));
KELVO_CHECK_CODE(ScanAbort, _IOR('l', 0x35, uint64_t));
KELVO_CHECK_CODE(GetSignalType, _IOR('l', 0x37, uint64_t));
KELVO_CHECK_CODE(GetMessage, _IOR('l', 0x38, uint64_t));
KELVO_CHECK_CODE(GetAcqProgress, _IOR('l', 0x39, uint64_t));
KELVO_CHECK_CODE(NextKinetic, _IO('l', 0x3A));
KELVO_CHECK_CODE(FreeKernelStorage, _IO('l', 0x3C));
KELVO_CHECK_CODE(AllocateKernelStorage, _IOW('l', 0x3D, uint64_t));
KELVO_CHECK_CODE(GetDataOffset, _IOR('l', 0x3E, uint64_t));
KELVO_CHECK_CODE(GetDMAMode, _IOR('l', 0x42, uint64_t));
KELVO_CHECK_CODE(IsCircularBufferAvailable, _IOR('l', 0x44, uint64_t));
KELVO_CHECK_CODE(GetDMASize, _IOR('l', 0x45, uint64_t));
KELVO_CHECK_CODE(GetCurrentBuffer, _IOR('l', 0x46, uint64_t));
KELVO_CHECK_CODE(GetCircularBufferSize, _IOR('l', 0x47, uint64_t));
KELVO_CHECK_CODE(WaitDriverEvent, _IO('l', 0x48));
KELVO_CHECK_CODE(GetCapability, _IOWR('l', 0x49, uint64_t));
KELVO_CHECK_CODE(GetCardType, _IOR('l', 0x4B, uint64_t));
KELVO_CHECK_CODE(GetCamEvent, _IOR('l', 0x4C, uint64_t));
KELVO_CHECK_CODE(Set16BitOutput, _IOW('l', 0x4D, uint64_t));
KELVO_CHECK_CODE(SetOperationMode, _IOW('l', 0x4E, uint64_t));
KELVO_CHECK_CODE(SetTriggerMode, _IOW('l', 0x4F, uint64_t));
KELVO_CHECK_CODE(GetSaturatedPixelCount, _IOR('l', 0x50, uint64_t));
KELVO_CHECK_CODE(SetCameraStatusEnable, _IOW('l', 0x51, uint64_t));
KELVO_CHECK_CODE(GetKernelDMAAddress, _IOR('l', 0x52, uint64_t));
KELVO_CHECK_CODE(GetIRQ, _IOR('l', 0x53, uint64_t));
KELVO_CHECK_CODE(CancelWaitDriverEvent, _IO('l', 0x54));

namespace {

class PCIDeviceDriverTest : public ::testing::Test {
 protected:
  // Each test gets a new world with no cards. The drivers are locals of the test body, so they are
  // gone before the world is.
  pcisim::SimPciWorld world;
};

TEST_F(PCIDeviceDriverTest, OpenOfAMissingNodeAnswers2AndIsSilentWhenQuiet) {
  for (int n = 0; n < 3; ++n) world.AddCard(n);
  TPCIDeviceDriver quiet(true);
  // Capture begins just before Open and is read right after it, so the text examined is what this
  // one call printed.
  testing::internal::CaptureStderr();
  EXPECT_EQ(quiet.Open(3), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(quiet.IsOpen());

  TPCIDeviceDriver loud(false);
  testing::internal::CaptureStderr();
  EXPECT_EQ(loud.Open(3), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("open() failed"), std::string::npos);
}

// Opening an open driver answers 0 without moving to the new node. The two card types tell the
// nodes apart: 5 shows that requests still go to node 0, and the count of one shows that node 1
// was not left open.
TEST_F(PCIDeviceDriverTest, SecondOpenKeepsTheFirstNode) {
  world.AddCard(0).cardType = 5;
  world.AddCard(1).cardType = 6;
  TPCIDeviceDriver driver(true);
  ASSERT_EQ(driver.Open(0), 0);
  EXPECT_EQ(driver.Open(1), 0);
  unsigned long type = 0;
  EXPECT_EQ(driver.GetCardType(type), 0);
  EXPECT_EQ(type, 5u);
  EXPECT_EQ(world.OpenNodes(), 1);
}

TEST_F(PCIDeviceDriverTest, EveryRequestOnAClosedNodeAnswers1AndSendsNothing) {
  pcisim::SimCard& card = world.AddCard(0);
  TPCIDeviceDriver driver(true);
  ASSERT_EQ(driver.Open(0), 0);
  // The driver is opened and then closed, so this covers a handle that was valid once, not one
  // that was never opened.
  driver.Close();
  EXPECT_EQ(world.OpenNodes(), 0);
  // The outputs start at 9, and the check further down finds a still at 9: a request on a closed
  // node must not write to it.
  unsigned long a = 9, b = 9, c = 9;
  unsigned char byte = 0;
  int irq = 0;
  void* address = &a;
  EXPECT_EQ(driver.MailboxWrite(0, 1), 1);
  EXPECT_EQ(driver.OpregRead(13, a), 1);
  EXPECT_EQ(driver.NvramRead(69, byte), 1);
  EXPECT_EQ(driver.GetIRQ(irq), 1);
  EXPECT_EQ(driver.ScanStart(a), 1);
  EXPECT_EQ(driver.GetAcqProgress(a, b, c), 1);
  EXPECT_EQ(driver.WaitDriverEvent(), 1);
  EXPECT_EQ(driver.Map(address, 16), 1);
  EXPECT_EQ(driver.Unmap(address, 16), 1);
  EXPECT_EQ(a, 9u);
  // The sum is zero only if neither of the two requests reached the card.
  EXPECT_EQ(card.Requests(PCIRequest::MailboxWrite) + card.Requests(PCIRequest::ScanStart), 0);
}

// The answers keep the causes apart: 1 for a closed node, 2 for a failed open and 3 for a request
// that the driver refused.
TEST_F(PCIDeviceDriverTest, ARefusalAnswers3AndLeavesTheOutWords) {
  pcisim::SimCard& card = world.AddCard(0);
  card.refused = {PCIRequest::ScanStatus, PCIRequest::OpregRead, PCIRequest::LockDMABuffers};
  TPCIDeviceDriver driver(true);
  ASSERT_EQ(driver.Open(0), 0);
  // Two different start values, so that a swap of the two words would be noticed as well as an
  // overwrite.
  unsigned long first = 11, second = 12;
  EXPECT_EQ(driver.ScanStatus(first, second), 3);
  EXPECT_EQ(driver.LockDMABuffers(64, first, second), 3);
  EXPECT_EQ(driver.OpregRead(13, first), 3);
  EXPECT_EQ(first, 11u);
  EXPECT_EQ(second, 12u);
  // One request was counted, so the 3 came from the driver's refusal and the wrapper did not try
  // again.
  EXPECT_EQ(card.Requests(PCIRequest::ScanStatus), 1);
}

TEST_F(PCIDeviceDriverTest, RecordsCarryTheirWordsBothWays) {
  pcisim::SimCard& card = world.AddCard(0);
  // Lists the capabilities the card has: asking for 5 gives 1, and asking for 2, which is not in
  // the list, gives 0.
  card.capabilities = {0, 5};
  // Wider than the int that GetIRQ fills. The upper half is non-zero on purpose: only the low 32
  // bits, 0x42, may come through.
  card.irq = 0x1234567800000042ul;
  card.SetNvram(69, 0x7740);  // the driver's word; only the low byte is the NVRAM's
  TPCIDeviceDriver driver(true);
  ASSERT_EQ(driver.Open(0), 0);

  unsigned long value = 7;
  EXPECT_EQ(driver.GetCapability(5, value), 0);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(driver.GetCapability(2, value), 0);
  EXPECT_EQ(value, 0u);

  unsigned char byte = 0;
  EXPECT_EQ(driver.NvramRead(69, byte), 0);
  EXPECT_EQ(byte, 0x40);
  int irq = 0;
  EXPECT_EQ(driver.GetIRQ(irq), 0);
  EXPECT_EQ(irq, 0x42);

  unsigned long params[7] = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(driver.ScanParams(params, 7), 0);
  // The last of the seven words is checked, since a copy that stops short would lose that one
  // first.
  EXPECT_EQ(card.scanParams[6], 7u);

  unsigned long status = 0;
  EXPECT_EQ(driver.Outport(0x40, 0x99, status), 0);
  // The status is a word the driver writes back into the record, separate from the wrapper's
  // return value of 0.
  EXPECT_EQ(status, 20002u);
  // Word 1 of the port record is the value; the port number, 0x40, is not it.
  EXPECT_EQ(card.lastPort[1], 0x99u);
}

TEST_F(PCIDeviceDriverTest, MapGivesTheKernelStorageOrNull) {
  pcisim::SimCard& card = world.AddCard(0);
  TPCIDeviceDriver driver(true);
  ASSERT_EQ(driver.Open(0), 0);
  // Starts as a valid pointer, so the null after the first Map must have been written by the call.
  // Map answers 0 in that case too, so a caller has to test the address and not only the result.
  void* address = &card;
  EXPECT_EQ(driver.Map(address, 4096), 0);  // nothing allocated yet
  EXPECT_EQ(address, nullptr);
  ASSERT_EQ(driver.AllocateKernelStorage(1 << 20), 0);
  EXPECT_EQ(driver.Map(address, 1 << 20), 0);
  // Once storage is allocated, the mapping is the card's own block and not a copy of it.
  EXPECT_EQ(address, card.storage);
  EXPECT_EQ(driver.Unmap(address, 1 << 20), 0);
}

TEST_F(PCIDeviceDriverTest, WaitReturnsOnCancelFromAnotherThread) {
  world.AddCard(0).capabilities = {1, 2};
  TPCIDeviceDriver driver(true);
  ASSERT_EQ(driver.Open(0), 0);
  // Nothing orders the two threads, so the cancel may be sent before the waiter has begun to wait.
  // The wait has to end in either order, otherwise the join below would not return.
  std::thread waiter([&] { EXPECT_EQ(driver.WaitDriverEvent(), 0); });
  EXPECT_EQ(driver.CancelWaitDriverEvent(), 0);
  // The thread uses driver by reference, so it must have finished before the test body ends;
  // destroying a thread that was not joined would also end the program.
  waiter.join();
}

}  // namespace

namespace {

// The manager is reached through Instance while the world is new for each case, so GetCount has to
// probe the nodes again on each call; a remembered count would fail as soon as the next case
// differs.
TEST(PCICameraManagerTest, CountsNodesUpToTheFirstMissing) {
  struct Case {
    std::vector<int> nodes;
    unsigned int count;
  };
  // Counting starts at node 0, so a lone node 1 gives 0. The last two rows mark the upper limit:
  // eight nodes and nine nodes both give 8.
  const Case cases[] = {
      {{}, 0},
      {{0, 1, 3}, 2},  // node 2 missing ends the count even though 3 exists
      {{1}, 0},
      {{0, 1, 2, 3, 4, 5, 6, 7}, 8},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8}, 8},
  };
  for (const Case& c : cases) {
    pcisim::SimPciWorld world;
    for (int n : c.nodes) world.AddCard(n);
    testing::internal::CaptureStderr();
    EXPECT_EQ(TPCICameraManager::Instance()->GetCount(), c.count) << c.nodes.size() << " nodes";
    // Each count below the limit ends at a node that cannot be opened, and that expected failure
    // must not print anything.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(world.OpenNodes(), 0);  // no probe leaves its node open
  }
}

}  // namespace
