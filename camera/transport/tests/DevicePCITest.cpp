// The PCI camera transport over the simulated driver, made by the real
// controller of its slot, which it tells of the card and asks for the
// engine's restarts and the shutter. The stand-in USB library is first on
// the library path, so the USB count that places the PCI cards after the USB
// cameras comes from simulated cameras, never the host's.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AcqData.h"
#include "CircularBufferPointerAcquisitionMemoryStore.h"
#include "CircularBufferType.h"
#include "ControllerNotices.h"
#include "DevicePCI.h"
#include "GpibOSHandler.h"
#include "KelvoEvent.h"
#include "KelvoTestFiles.h"
#include "PCIDeviceDriver.h"
#include "SimPciDriver.h"
#include "SlotControllerOnSim.h"
#include "USBCameraManager.h"
#include "UsbTestFixture.h"

namespace {

// Drives the PCI transport against simulated cards and checks both its answers and what reached
// the card. A test adds a card to the simulated world, lets a slot controller make its DevicePCI,
// opens the driver and then compares status codes with the card's registers, request counts and
// executed instructions. In the signal thread tests, control runs the other way: the card posts a
// notification, the transport's thread turns it into frame counts, ring updates, restarts or
// shutter writes, and then sets the wait event the test waits on. Spool settings, thread details
// and frame totals are globals indexed by slot, so a test that changes the first two puts them
// back.
constexpr unsigned kVendor = 0x136E;
constexpr int kLongWaitMs = 60000000;  // library time: one minute at the tests' scale

constexpr uint32_t kAbortInstruction = 21;
// A register write carries the target in p1, the register in p2 and the value in p3. The shutter
// and engine checks compare these three.
constexpr uint32_t kRegisterWrite = 27;
constexpr uint32_t kEngine = 0x70;
constexpr uint32_t kShutterLatch = 0x36;

// Keeps the simulated cards, a settings file for each test and the controllers made so far. The
// members are destroyed in reverse order, so the world, declared first, outlives the controllers
// that use its cards.
class DevicePCITest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    ini = KelvoTest::UniqueDir("device_pci") + "/detector.ini";
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n"));
  }
  void TearDown() override {
    // The controllers go before the base class takes down its USB simulation, so that their
    // destructors still find it in place.
    devices.clear();
    UsbTest::TearDown();
  }
  // The transport the slot's controller makes (no USB camera for the slot:
  // the card's).
  DevicePCI& Make(int slot, TMicroAcquisitionListener* listener = nullptr) {
    // Held through unique_ptr, so the transport reference returned for one slot stays valid when a
    // later call makes the vector grow.
    devices.push_back(std::make_unique<TSlotControllerOnSim>(slot, ini, listener));
    DevicePCI* device = dynamic_cast<DevicePCI*>(devices.back()->Transport());
    EXPECT_NE(device, nullptr);
    return *device;
  }
  // The controller of the transport made first.
  Micro& Controller() { return *devices.front()->get(); }
  DevicePCI& Open(int slot = 0) {
    DevicePCI& d = Make(slot);
    EXPECT_EQ(d.OpenPCIDriver(), 20002u);
    return d;
  }
  // Posts one progress notification and waits until the card's signal thread
  // has handled it to the end (setting the wait event is its last step), so
  // notifications and waits pair one to one.
  void Progress(pcisim::SimCard& card, KelvoUtility::TKelvoEvent& arrived, uint64_t images, uint64_t accumulations,
                uint32_t pixel = 0) {
    card.PostProgress(images, accumulations, pixel);
    // A failed assertion here leaves this helper but not the test that called it, so further
    // failures may follow the first. The image count in the message shows which notification got
    // no answer.
    ASSERT_TRUE(arrived.Wait(kLongWaitMs)) << images;
  }

  // The instructions the card carried out, of one code, from the n-th on.
  static std::vector<pcisim::SimCard::Instruction> Executed(pcisim::SimCard& card, uint32_t code, size_t from = 0) {
    std::vector<pcisim::SimCard::Instruction> out;
    const std::vector<pcisim::SimCard::Instruction> all = card.Executed();
    // The start is a position among all instructions, not among those of the wanted code. A caller
    // takes the size of card.Executed() beforehand and passes it here.
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].code == code) out.push_back(all[i]);
    return out;
  }

  pcisim::SimPciWorld world;
  std::string ini;
  std::vector<std::unique_ptr<TSlotControllerOnSim>> devices;
};

TEST_F(DevicePCITest, CardNodesFollowTheUSBCameras) {
  sim.add_device(1, kVendor, 1, 0x0100);
  // One USB camera takes the first slot, so slot 2 belongs to PCI node 2 - 1 = 1. The card type 7
  // marks that node's card and shows that the transport opened the right one.
  ASSERT_EQ(TUSBCameraManager::Instance()->GetCount(), 1u);
  world.AddCard(1).cardType = 7;
  DevicePCI& d = Open(2);
  EXPECT_EQ(d.GetCardType(), 7);
}

TEST_F(DevicePCITest, CardGenerationIsToldToTheController) {
  struct Case {
    uint64_t type;
    uint64_t nvram69;
    int falcor;
    bool classic, corsalind, pcie;
  };
  // Word 69 of the NVRAM decides the generation for type 0: 'A' is the classic card with
  // generation 0, '@' gives generation 1. For types 1 and 2 the same 'A' still gives generation 1.
  // In the row with 0x140 the low byte is 0x40, which is '@'.
  const Case cases[] = {
      {0, '@', 1, false, false, false},
      {0, 'A', 0, true, false, false},
      {3, 0x140, 1, false, false, false},  // only the low byte of the driver's word counts
      {1, 'A', 1, false, true, false},
      {2, 'A', 1, false, true, true},
  };
  for (const Case& c : cases) {
    pcisim::SimCard& card = world.AddCard(0);
    card.cardType = c.type;
    card.SetNvram(69, c.nvram69);
    // Each case's card is opened by a fresh controller.
    devices.clear();
    Open(0);
    EXPECT_EQ(Controller().m_falcorGeneration, c.falcor) << "type " << c.type;
    EXPECT_EQ(Controller().IsClassicCard(), c.classic) << "type " << c.type;
    EXPECT_EQ(Controller().GetCorsalind(), c.corsalind) << "type " << c.type;
    EXPECT_EQ(Controller().GetCorsalindPCIe(), c.pcie) << "type " << c.type;
    // Leaves no controller on node 0 when the next case adds its card there.
    devices.clear();
  }
}

TEST_F(DevicePCITest, OpeningFailsWithoutNodeStorageOrStandardMode) {
  // There is no USB camera in this test, so slot and node numbers agree: slot 0 has no card, slot
  // 1 a card whose storage cannot be mapped, slot 2 a card without capabilities.
  EXPECT_EQ(Make(0).OpenPCIDriver(), 20010u) << "no node";
  world.AddCard(1).failMapping = true;
  EXPECT_EQ(Make(1).OpenPCIDriver(), 20010u) << "no storage";
  world.AddCard(2).capabilities = {};
  EXPECT_EQ(Make(2).OpenPCIDriver(), 20078u) << "no standard mode";
}

TEST_F(DevicePCITest, RefusedSignalHandlerFailsOnlyACardThatNeedsIt) {
  world.RefuseSignalHandler(true);
  world.AddCard(0);
  EXPECT_EQ(Make(0).OpenPCIDriver(), 302u) << "SIGIO notification cannot work without the handler";
  // Capability 1 is the standard mode and 2 the blocking wait in the driver. With both, the
  // transport opens although the signal handler is refused.
  world.AddCard(1).capabilities = {1, 2};
  EXPECT_EQ(Make(1).OpenPCIDriver(), 20002u) << "a card with the blocking wait needs no signal";
}

TEST_F(DevicePCITest, MailboxPrimitives) {
  pcisim::SimCard& card = world.AddCard(0);
  DevicePCI& d = Make(0);
  unsigned int value = 0;
  EXPECT_EQ(d.SendToMailBox(1, 5), 100u) << "driver not open yet";
  ASSERT_EQ(d.OpenPCIDriver(), 20002u);

  // Boxes are numbered 1 to 4. For sending, 0 is as wrong as 5, while the test for emptiness
  // accepts 0 for all boxes together.
  EXPECT_EQ(d.SendToMailBox(0, 1), 103u);
  EXPECT_EQ(d.SendToMailBox(5, 1), 103u);
  EXPECT_EQ(d.ReadFromMailBox(5, &value), 103u);
  EXPECT_EQ(d.InMailBoxEmpty(5), 103u);

  // The emptiness test answers 20002 when there is nothing in the box and 101 when there is,
  // whereas reading an empty box gives 102.
  EXPECT_EQ(d.InMailBoxEmpty(0), 20002u);
  EXPECT_EQ(d.ReadFromMailBox(2, &value), 102u);
  card.SetInbound(3, 0x77);
  EXPECT_EQ(d.InMailBoxEmpty(0), 101u) << "box 0 tests all four";
  EXPECT_EQ(d.InMailBoxEmpty(2), 20002u);
  EXPECT_EQ(d.ReadFromMailBox(3, &value), 20002u);
  EXPECT_EQ(value, 0x77u);
  // The top byte does not belong to the value handed back: 0xAB123456 is read as 0x123456.
  card.SetInbound(4, 0xAB123456u);
  EXPECT_EQ(d.ReadFromMailBox(4, &value), 20002u);
  EXPECT_EQ(value, 0x123456u);

  EXPECT_EQ(d.SendToMailBox(2, 0xCAFE), 20002u);
  EXPECT_EQ(d.OutMailBoxEmpty(2), 101u);
  // A box still waiting for the card must not be overwritten. The second send is refused and the
  // card goes on seeing 0xCAFE.
  EXPECT_EQ(d.SendToMailBox(2, 0xBEEF), 101u) << "not yet taken by the card";
  EXPECT_EQ(card.Outbound(2), 0xCAFEu);
  EXPECT_EQ(d.OutMailBoxEmpty(0), 20002u);

  card.refused = {PCIRequest::MailboxWrite, PCIRequest::MailboxRead};
  // Filled first, so that the read below fails because the driver refuses it (104) and not because
  // the box is empty (102).
  card.SetInbound(1, 1);
  EXPECT_EQ(d.SendToMailBox(1, 1), 105u);
  EXPECT_EQ(d.ReadFromMailBox(1, &value), 104u);
  card.refused = {PCIRequest::OpregRead};
  EXPECT_EQ(d.OutMailBoxEmpty(1), 100u);
}

TEST_F(DevicePCITest, HandshakeOfTheNewerCards) {
  pcisim::SimCard& card = world.AddCard(0);
  card.cardType = 1;
  DevicePCI& d = Open(0);
  // On these cards the handshake goes through operation registers: the signal for the card shows
  // in register 13, the acknowledgement of a read in register 16.
  EXPECT_EQ(d.SignalAddOnToReadMailBoxes(0xF), 20002u);
  EXPECT_EQ(card.Opreg(13), 0xFu);
  EXPECT_EQ(d.WaitAddOnToReadMailBoxes(), 20002u);
  EXPECT_EQ(d.SignalMailBoxRead(), 20002u);
  EXPECT_EQ(card.Opreg(16), 0u);
}

TEST_F(DevicePCITest, HandshakeGivesUpAfterTheGraceAndTenThousandPolls) {
  pcisim::SimCard& card = world.AddCard(0);
  card.cardType = 2;
  card.handshakeStuck = true;
  DevicePCI& d = Open(0);
  // Opening the card may read registers too, so the polls are counted as a difference.
  const int before = card.Requests(PCIRequest::OpregRead);
  // Turns real microseconds into library milliseconds by dividing by the time scale. At a scale of
  // 0.01, for example, 5000 real microseconds are 5 ms and count as 500. Both limits are checked:
  // the wait must last 500 library milliseconds and also make 10000 polls.
  const double start = KelvoUtility::MonotonicMicroseconds() / 1000.0 / KelvoUtility::GetTimeScale();
  EXPECT_EQ(d.WaitAddOnToReadMailBoxes(), 100u);
  const double elapsed = KelvoUtility::MonotonicMicroseconds() / 1000.0 / KelvoUtility::GetTimeScale() - start;
  EXPECT_GE(elapsed, 500.0);
  EXPECT_GE(card.Requests(PCIRequest::OpregRead) - before, 10000);
  EXPECT_EQ(d.SignalMailBoxRead(), 100u);
}

// The sleep observer is a plain function without room for state, so what it hears is kept in a
// global that is cleared before each case.
std::vector<uint32_t> gSleeps;
void RecordSleep(uint32_t ms) { gSleeps.push_back(ms); }

TEST_F(DevicePCITest, ResetClearsTheResetBitsAndSettlesAFalcorHead) {
  pcisim::SimCard& card = world.AddCard(0);
  DevicePCI& d = Open(0);
  const struct {
    int falcor;
    std::vector<uint32_t> sleeps;
  } cases[] = {{0, {}}, {1, {4000}}};
  for (const auto& c : cases) {
    unsigned long reg15 = 0x0F000401;
    // A second driver object on the same node writes register 15 directly, so the test sets the
    // starting value without going through the transport.
    TPCIDeviceDriver probe(true);
    ASSERT_EQ(probe.Open(0), 0);
    ASSERT_EQ(probe.OpregWrite(15, reg15), 0);
    // Set by hand after opening, so that one card can serve both cases. Generation 0 must not
    // sleep at all, and generation 1 must sleep exactly once, for 4000.
    Controller().m_falcorGeneration = c.falcor;
    gSleeps.clear();
    // Installed around Reset alone, so that sleeps made elsewhere are not recorded.
    KelvoUtility::SetSleepObserver(RecordSleep);
    EXPECT_EQ(d.Reset(), 20002u);
    KelvoUtility::SetSleepObserver(nullptr);
    // Of 0x0F000401, bits 24 to 27 are 0x0F000000 and bit 10 is 0x400; without them 0x1 is left.
    // ResetMailAndFifos further down clears 0x0E000000 alone and so leaves 0x01000401.
    EXPECT_EQ(card.Opreg(15), 0x1u) << "bits 24 to 27 and 10 cleared";
    EXPECT_EQ(gSleeps, c.sleeps) << "falcor " << c.falcor;
  }
  TPCIDeviceDriver probe(true);
  ASSERT_EQ(probe.Open(0), 0);
  ASSERT_EQ(probe.OpregWrite(15, 0x0F000401ul), 0);
  EXPECT_EQ(d.ResetMailAndFifos(), 20002u);
  EXPECT_EQ(card.Opreg(15), 0x01000401u) << "only the FIFO bits 25 to 27 cleared";
  card.refused = {PCIRequest::ResetMicro};
  EXPECT_EQ(d.Reset(), 20017u) << "a refused processor reset is reported, the rest goes on";
}

TEST_F(DevicePCITest, AllocateHandsOutOnlyWhatFitsTheMappedStorage) {
  pcisim::SimCard& card = world.AddCard(0);
  DevicePCI& d = Open(0);
  // The bytes left in the 48 MiB mapping behind the card's data offset. Allocate counts in
  // elements, so room / 4 of the wide type is the largest request that fits and one more must give
  // null.
  const unsigned int room = 0x3000000u - static_cast<unsigned int>(card.dataOffset);
  unsigned int* wide = nullptr;
  d.Allocate(wide, room / 4);
  ASSERT_EQ(reinterpret_cast<unsigned char*>(wide), card.storage + card.dataOffset);
  EXPECT_EQ(card.dataPointer[2], room);
  EXPECT_EQ(card.sixteenBit, 0u);
  d.Allocate(wide, room / 4 + 1);
  EXPECT_EQ(wide, nullptr);

  unsigned short* narrow = nullptr;
  d.Allocate(narrow, 100);
  EXPECT_NE(narrow, nullptr);
  // The overload is chosen by the pointer's type and also tells the card the sample width. The
  // size given to the card is in bytes, so 100 narrow elements make 200.
  EXPECT_EQ(card.sixteenBit, 1u);
  EXPECT_EQ(card.dataPointer[2], 200u);
  d.Allocate(narrow, room / 2 + 1);
  EXPECT_EQ(narrow, nullptr);

  Controller().SetStorageMode(1);  // storage mode: no size given to the card, but still bounded
  // 0x40000000 elements of 4 bytes are 2^32 bytes, which is 0 in 32-bit arithmetic. A limit tested
  // on the wrapped product would let this request through.
  d.Allocate(wide, 0x40000000u);
  EXPECT_EQ(wide, nullptr);
  d.Allocate(wide, 16);
  EXPECT_NE(wide, nullptr);
  // Still the 200 of the narrow allocation above, which shows that storage mode gave the card no
  // new size.
  EXPECT_EQ(card.dataPointer[2], 200u);
}

TEST_F(DevicePCITest, DriverAnswersMappedToStatusCodes) {
  pcisim::SimCard& card = world.AddCard(0);
  DevicePCI& d = Open(0);
  unsigned int size = 0;
  int index = -1;
  // An index of 2 is answered with the error 100, yet the driver's value is still handed out. With
  // index 1 the same call succeeds.
  card.currentBuffer = 2;
  EXPECT_EQ(d.GetCurrentBuffer(&index), 100u);
  EXPECT_EQ(index, 2);
  card.currentBuffer = 1;
  EXPECT_EQ(d.GetCurrentBuffer(&index), 20002u);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(d.GetCircularBufferSize(&size), 20002u);
  EXPECT_EQ(size, 16u);

  // When the driver refuses, several calls still fill in a fallback beside the error: a buffer
  // size of 48, buffer index 0 and a fixed version number. A caller that uses the value must not
  // take it for the driver's answer.
  card.refused = {PCIRequest::GetCircularBufferSize, PCIRequest::GetCurrentBuffer, PCIRequest::VxDVersion,
                  PCIRequest::LockDMABuffers, PCIRequest::GetIRQ, PCIRequest::ScanStart};
  EXPECT_EQ(d.GetCircularBufferSize(&size), 20007u);
  EXPECT_EQ(size, 48u);
  EXPECT_EQ(d.GetCurrentBuffer(&index), 20007u);
  EXPECT_EQ(index, 0);
  unsigned int version = 0;
  EXPECT_EQ(d.GetVxDVersion(&version), 20017u);
  EXPECT_EQ(version, 0x03020000u);
  int irq = 0;
  EXPECT_EQ(d.GetIRQ(irq), 20007u);
  EXPECT_EQ(d.StartAcquisition(), 20017u);
  d.Initialize(false);
  EXPECT_EQ(d.ConfigureDriverMemory(10, 10), 303u);

  card.refused.clear();
  EXPECT_EQ(d.ConfigureDriverMemory(10, 10), 20002u) << "lock of a x 4 bytes in DMA mode 0";
  // The locked buffers' addresses are the driver's answer: the second 40
  // bytes after the first in the simulated driver.
  unsigned int first = 0, second = 0;
  d.GetPhysicalDMAAddress(first, second);
  EXPECT_NE(first, 0u);
  // The first argument of 10 makes buffers of 10 x 4 = 40 bytes, which is the distance between the
  // two addresses.
  EXPECT_EQ(second, first + 40u);
  d.Initialize(true);
  EXPECT_EQ(d.ConfigureDriverMemory(10, 10), 303u) << "nothing locked when told to skip";
  d.GetPhysicalDMAAddress(first, second);
  // The bitwise or is 0 only if both addresses are, so one check covers the pair.
  EXPECT_EQ(first | second, 0u);
  DMABlock block{};
  EXPECT_EQ(d.ScatterDMAInitialize(0, 4096, 1, &block), 20002u);
  EXPECT_EQ(block.address, 0x20000000u);
  EXPECT_EQ(block.length, 4096u);
}

TEST_F(DevicePCITest, FixedAnswersOfAnUnopenedCard) {
  DevicePCI& d = Make(0);
  unsigned int u = 7;
  int i = 7;
  int* p = &i;
  unsigned char bytes[4] = {9, 9, 9, 9};
  // A row keeps the call as a function, so calls with different signatures can share one loop, and
  // the name in the message tells which one failed.
  struct Row {
    const char* name;
    std::function<unsigned int()> call;
    unsigned int answer;
  };
  // Calls that need the open driver answer 20003. The others have fixed answers of 20002, 0 or 1
  // whatever the state of the card. Results of other types are cast to unsigned int to fit the
  // table.
  const Row rows[] = {
      {"ConfigRead", [&] { return d.ConfigRead(bytes, 4); }, 20002},
      {"NVRAMRead", [&] { return d.NVRAMRead(69, bytes); }, 20003},
      {"GetLivePointer", [&] { return d.GetLivePointer(&p); }, 20003},
      {"GetBufferPointer", [&] { return d.GetBufferPointer(&p); }, 20003},
      {"SetLivePointer", [&] { return d.SetLivePointer(&i, 1); }, 20003},
      {"SetTimePointer", [&] { return d.SetTimePointer(&i, 1); }, 20003},
      {"SetBufferPointer", [&] { return d.SetBufferPointer(&i, 1); }, 20003},
      {"SetDriverEvent", [&] { return d.SetDriverEvent(nullptr); }, 20003},
      {"SetAcqStatusEvent", [&] { return d.SetAcqStatusEvent(nullptr); }, 20003},
      {"SetSaturationEvent", [&] { return d.SetSaturationEvent(nullptr); }, 20003},
      {"GetAcquisitionStatus", [&] { return d.GetAcquisitionStatus(&u); }, 20003},
      {"StartAcquisition", [&] { return d.StartAcquisition(); }, 20003},
      {"Reset", [&] { return d.Reset(); }, 20003},
      {"ResetMicro", [&] { return d.ResetMicro(); }, 20003},
      {"SetOperationMode", [&] { return d.SetOperationMode(5); }, 20003},
      {"SetTriggerMode", [&] { return d.SetTriggerMode(1); }, 20003},
      {"SetMetaData", [&] { return d.SetMetaData(1); }, 0},
      {"TemperatureSupported", [&] { return d.TemperatureSupported(&u); }, 20002},
      {"IsExternalI2CBusAvailable", [&] { return d.IsExternalI2CBusAvailable(&u); }, 0},
      {"I2CWriteExternal", [&] { return d.I2CWriteExternal(1, 2, 3); }, 0},
      {"I2CBurstWriteExternal", [&] { return d.I2CBurstWriteExternal(1, 4, bytes); }, 0},
      {"GetNumberUSBdevices", [&] { return d.GetNumberUSBdevices(&i); }, 0},
      {"GetProductID", [&] { return d.GetProductID(&i); }, 0},
      {"GetWarningFlags", [&] { return d.GetWarningFlags(bytes); }, 0},
      {"SetTemperature", [&] { return d.SetTemperature(-999, 0); }, 20002},
      {"SetKineticWait", [&] { return d.SetKineticWait(1); }, 20002},
      {"GetMetaDataInfo", [&] { return static_cast<unsigned int>(d.GetMetaDataInfo(nullptr, nullptr, 0)); }, 1},
      {"GetIRIGData", [&] { return static_cast<unsigned int>(d.GetRawMetaDataInfo(nullptr, nullptr, 0)); }, 1},
      {"SetWaitEvent", [&] { return static_cast<unsigned int>(d.SetWaitEvent(nullptr)); }, 1},
      {"SetupCircularBuffer", [&] { return static_cast<unsigned int>(d.SetupCircularBuffer(10)); }, 1},
      {"GetCapability", [&] { return static_cast<unsigned int>(d.GetCapability(1)); }, 0},
      {"IsCircularBufferAvailable", [&] { return static_cast<unsigned int>(d.IsCircularBufferAvailable()); }, 0},
      {"usbLibraryLoaded", [&] { return static_cast<unsigned int>(d.usbLibraryLoaded()); }, 0},
      {"I2CRead", [&] { return static_cast<unsigned int>(d.I2CRead(1, 2, bytes)); }, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(r.call(), r.answer) << r.name;

  // Slots 113, 115 and 117 read nothing.
  unsigned char out[4] = {9, 9, 9, 9};
  d.I2CBurstRead(0x70, 4, out);
  d.I2CReadExternal(0x70, 1, out);
  d.I2CBurstReadExternal(0x70, 4, out);
  for (unsigned char b : out) EXPECT_EQ(b, 9);
  EXPECT_EQ(d.GetPipes(), false);
  EXPECT_EQ(d.IsFX3Device(0xF3), false);
}

TEST_F(DevicePCITest, SpoolStemIsCopiedBounded) {
  DevicePCI& d = Make(0);
  std::string stem(400, 'x');
  // The target is filled with 'y' first. If the copy did not end its text, strlen would run on
  // past the 279 characters expected of a stem cut from 400.
  std::memset(gblSpool[0].stem, 'y', sizeof gblSpool[0].stem);
  EXPECT_EQ(d.SetSpool(1, 0, 0, nullptr, &stem[0], 0, 0), 20002u);
  EXPECT_EQ(std::strlen(gblSpool[0].stem), 279u);
}

TEST_F(DevicePCITest, AnActiveSpoolThatOverflowedReportsStatusFour) {
  pcisim::SimCard& card = world.AddCard(0);
  card.scanState = 2;
  DevicePCI& d = Open(0);
  const struct {
    int active;
    int overflow;
    unsigned int idle;     // the card's own state
    unsigned int running;  // the software series is running
  } cases[] = {
      {0, 0, 2, 3},
      {0, 1, 2, 3},
      {1, 0, 2, 3},
      {1, 2, 2, 3},  // only the overflow flag itself counts
      {1, 1, 4, 4},
  };
  // The idle pass has to come first: StartAcquisition is called once, and the software series then
  // runs for all cases of the second pass.
  for (bool running : {false, true}) {
    if (running) ASSERT_EQ(d.StartAcquisition(), 20002u);
    for (const auto& c : cases) {
      ASSERT_EQ(d.SetSpool(c.active, 1, 0, nullptr, nullptr, 0, 0), 20002u);
      EXPECT_EQ(gblSpool[0].enabled, c.active);
      EXPECT_EQ(gblSpool[0].method, 1);
      // Written after SetSpool, so the value read by GetAcquisitionStatus is the one of this case,
      // whatever SetSpool did to the flag.
      gblSpool[0].overflow = c.overflow;
      unsigned int state = 0;
      EXPECT_EQ(d.GetAcquisitionStatus(&state), 20002u);
      EXPECT_EQ(state, running ? c.running : c.idle)
          << "active " << c.active << " overflow " << c.overflow << " running " << running;
    }
  }
  // The spool settings are global to the process, so spooling on slot 0 is switched off again for
  // the tests that follow.
  d.SetSpool(0, 0, 0, nullptr, nullptr, 0, 0);
}

// ---- Gater texts through a recording GPIB back end ----

std::vector<std::string> gGpibTexts;
void RecordSend(int, short, const void* data, unsigned long count, int) {
  // The bytes come with a count and need not end in a zero, so the text is built from the length.
  gGpibTexts.emplace_back(static_cast<const char*>(data), count);
}
// Nothing is put into the caller's buffer; a marker with the requested count joins the texts, so
// the order of sends and receives can be compared in one list.
void RecordReceive(int, short, void*, unsigned long count, int) { gGpibTexts.push_back("<receive " + std::to_string(count) + ">"); }
void Nothing(int) {}
void NothingRemote(int, const short*) {}
const KelvoGpib::Backend kRecorder = {Nothing, NothingRemote, RecordSend, RecordReceive};

TEST_F(DevicePCITest, GaterCommandTextsOfTheThreeTypes) {
  struct Case {
    int type;
    std::vector<std::string> texts;
  };
  // Delay 1234567 and width 2000000 are in picoseconds. Type 1 sends whole nanoseconds and its
  // second text is the end of the pulse, 1234 + 2000 = 3234. Type 2 sends seconds with six
  // significant digits. Type 0 sends the picoseconds with an e-12 suffix. Types 0 and 1 finish by
  // asking for an error status and reading 10 bytes, type 2 does not.
  const Case cases[] = {
      {1, {"C\nC0000001234\n", "D\nD0000003234\n", "ES", "<receive 10>"}},
      {2, {":pulse1:delay 1.23457e-06", ":pulse1:width      2e-06"}},
      {0, {"dt 5,1,1234567e-12", "dt 6,5,2000000e-12", "ES", "<receive 10>"}},
  };
  world.AddCard(0);
  DevicePCI& d = Open(0);
  KelvoGpib::SetBackendForTests(&kRecorder);
  for (const Case& c : cases) {
    gGpibTexts.clear();
    gblThreadDetails[0].operationMode = 5;
    d.SetGaterGpib(0, 12, c.type);
    d.SetGater(1234567.0, 2000000.0, false, false);
    EXPECT_EQ(d.StartAcquisition(), 20002u);
    EXPECT_EQ(gGpibTexts, c.texts) << "type " << c.type;
    // Ends the acquisition, so that the next gater type begins from an idle card.
    d.AbortAcquisition();
  }
  // The back end and the operation mode are shared by the whole process, so both are put back.
  KelvoGpib::SetBackendForTests(nullptr);
  gblThreadDetails[0].operationMode = 0;
}

// ---- Signal thread ----

class SignalThreadTest : public DevicePCITest, public ::testing::WithParamInterface<bool> {
 protected:
  // Capability 2: the thread blocks in the driver's wait; otherwise SIGIO.
  // The card's program answers the controller's instructions.
  pcisim::SimCard& AddCard(int node) {
    pcisim::SimCard& card = world.AddCard(node);
    // The parameter picks how the thread learns of news, so each test of the suite runs once with
    // the signal and once with the driver's wait and must give the same results.
    card.capabilities = GetParam() ? std::set<uint64_t>{1, 2} : std::set<uint64_t>{1};
    card.StartProgram(0x0D);
    return card;
  }
  // The card opened with the controller's instructions going out to it.
  DevicePCI& OpenForInstructions(int slot) {
    DevicePCI& d = Open(slot);
    EXPECT_EQ(devices.back()->get()->VirtualiseInterrupt(false), 20002);
    return d;
  }
  // The controller's shutter in a custom mode (4, low level, read mode 0):
  // it latches 1 when it opens and 2 when it closes.
  void CustomShutter() {
    AcqData acq;
    acq.shutter.SetMode(4);
    acq.shutter.SetType(0);
    acq.readout_mode = 0;
    Controller().SetShutter(acq);
  }
  void Scan(DevicePCI& d, int accumulations, int series, int mode) {
    // The first three words are the accumulations per image, the number of images in the series
    // and the acquisition mode. In mode 3 the series ends by itself at that number of images, in
    // mode 5 it runs until it is aborted.
    const int words[8] = {accumulations, series, mode, 0, 0, 0, 1, 0};
    ASSERT_EQ(d.SetScanParameters(words, sizeof words), 20002u);
  }
};

// The running frame count reaches the acquisition memory's ring of three
// accumulations to an image, which tells the controller's listener of each
// image through its store.
TEST_P(SignalThreadTest, ProgressBecomesTheRunningFrameCount) {
  pcisim::SimCard& card = AddCard(0);
  TControllerNotices listener;
  DevicePCI& d = Make(0, &listener);
  ASSERT_EQ(d.OpenPCIDriver(), 20002u);
  ASSERT_EQ(devices.back()->get()->VirtualiseInterrupt(false), 20002);
  CustomShutter();
  TCircularBufferPointerAcquisitionMemoryStore<unsigned int> store(16, &Controller());
  TCircularBufferType<unsigned int> ring(&store, &d, 16, 3);
  ASSERT_TRUE(ring.IsMemoryAllocated());
  // The store reads images through pointers into the ring, so it has to be given one for each slot
  // before the first progress arrives.
  std::vector<unsigned int*> slots(ring.GetNumberImages());
  for (size_t s = 0; s < slots.size(); ++s) slots[s] = ring.GetImagePointer(static_cast<int>(s));
  store.SetBufferPointers(static_cast<unsigned int>(slots.size()), slots.data());
  KelvoUtility::TKelvoEvent arrived(false, false);
  d.SetCirBuffer(&ring);
  d.SetWaitEvent(&arrived);
  unsigned int* pixels = ring.GetImagePointer(0);
  ASSERT_NE(pixels, nullptr);
  Scan(d, 3, 4, 3);
  ASSERT_EQ(d.StartAcquisition(), 20002u);
  // The card says idle, but the status below must still be 3, because the software series has not
  // ended.
  card.scanState = 0;  // the card idles between scans
  unsigned int state = 0;
  EXPECT_EQ(d.GetAcquisitionStatus(&state), 20002u);
  EXPECT_EQ(state, 3u);

  // Two notifications that are not progress go ahead of the first real one. The frame count
  // checked next must come from the progress alone.
  card.PostMessage(99);
  card.PostCameraEvent(1);
  Progress(card, arrived, 2, 1, 0x1234);
  EXPECT_EQ(TotalAcquiredImages[0].load(), 7u);  // 1 + 2 x 3
  // Images have 16 pixels, so index 15 is the last of image 0: the whole image is in place when
  // its progress is reported.
  EXPECT_EQ(pixels[15], 0x1234u) << "the card's data is in the buffer before its progress";
  int accumulations = 0, images = 0;
  d.GetAcquisitionProgress(&accumulations, &images);
  EXPECT_EQ(accumulations, 1);
  EXPECT_EQ(images, 2);
  EXPECT_EQ(card.Requests(PCIRequest::ScanAbort), 0);

  // Four images of three accumulations make 12 frames, the full series of Scan(d, 3, 4, 3). In the
  // notices the second number is 2 for a whole image and 0 for one that has begun, which is why
  // image 2 appears twice.
  Progress(card, arrived, 4, 0);
  // 7 frames: images 0 and 1 whole and the first of image 2; 12: the rest.
  EXPECT_EQ(listener.Notices(),
            (std::vector<TControllerNotices::TNotice>{{0, 2}, {1, 2}, {2, 0}, {2, 2}, {3, 2}}));
  EXPECT_EQ(card.Requests(PCIRequest::ScanAbort), 1) << "the series end ends the scan on the card";
  EXPECT_EQ(d.GetAcquisitionStatus(&state), 20002u);
  EXPECT_EQ(state, 0u);
  int total = 0;
  d.GetTotalNumberImagesAcquired(&total);
  EXPECT_EQ(total, 12);
  // The series end closes the shutter last.
  const std::vector<pcisim::SimCard::Instruction> all = card.Executed();
  // Checked first because back() on an empty vector is undefined.
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().code, kRegisterWrite);
  EXPECT_EQ(all.back().p1, kEngine);
  EXPECT_EQ(all.back().p2, kShutterLatch);
  EXPECT_EQ(all.back().p3, 2u);
  // The ring lives on this test's stack, while the transport lives until TearDown, so the
  // transport must let go of it here.
  d.SetCirBuffer(nullptr);
}

// The card's progress reaches the acquisition memory's own ring, built over
// the card's transfer memory, and through it a store that reads the images
// where the card wrote them.
TEST_P(SignalThreadTest, ProgressReachesTheRingOverTheCardsMemory) {
  pcisim::SimCard& card = AddCard(0);
  TControllerNotices listener;
  DevicePCI& d = Make(0, &listener);
  ASSERT_EQ(d.OpenPCIDriver(), 20002u);
  // The store tells the controller, which tells its listener.
  TCircularBufferPointerAcquisitionMemoryStore<unsigned int> store(16, &Controller());
  TCircularBufferType<unsigned int> ring(&store, &d, 16, 3);
  ASSERT_TRUE(ring.IsMemoryAllocated());
  unsigned int mib = 0;
  ASSERT_EQ(d.GetCircularBufferSize(&mib), 20002u);
  // An image takes 16 pixels x 4 bytes = 64 bytes. A buffer of 16 MiB, for example, holds 262144
  // of them.
  EXPECT_EQ(ring.GetNumberImages(), mib * 1048576u / 64u);
  // The ring's first image is the card's own transfer memory behind the data offset, not a copy of
  // it.
  EXPECT_EQ(reinterpret_cast<unsigned char*>(ring.GetImagePointer(0)), card.storage + card.dataOffset);
  std::vector<unsigned int*> slots(ring.GetNumberImages());
  for (size_t s = 0; s < slots.size(); ++s) slots[s] = ring.GetImagePointer(static_cast<int>(s));
  store.SetBufferPointers(static_cast<unsigned int>(slots.size()), slots.data());

  KelvoUtility::TKelvoEvent arrived(false, false);
  d.SetCirBuffer(&ring);
  d.SetWaitEvent(&arrived);
  Scan(d, 3, 4, 3);
  ASSERT_EQ(d.StartAcquisition(), 20002u);
  card.PostCameraEvent(1);
  Progress(card, arrived, 2, 1, 0x1234);  // 7 frames: images 0 and 1 and one frame of image 2
  EXPECT_EQ(listener.Notices(), (std::vector<TControllerNotices::TNotice>{{0, 2}, {1, 2}, {2, 0}}));
  unsigned int first = 0, last = 0;
  store.GetAvailableImages(first, last);
  // The last image is 3 although two are whole: the third has had one of its three frames and
  // already counts as available.
  EXPECT_EQ(last, 3u);
  std::vector<unsigned int> image(16);
  ASSERT_TRUE(store.GetData(1, image.data()));
  EXPECT_EQ(image, std::vector<unsigned int>(16, 0x1234u));
  d.SetCirBuffer(nullptr);
}

TEST_P(SignalThreadTest, RunTillAbortRestartsAtEachMultipleOf61750) {
  pcisim::SimCard& card = AddCard(0);
  DevicePCI& d = OpenForInstructions(0);
  KelvoUtility::TKelvoEvent arrived(false, false);
  d.SetWaitEvent(&arrived);
  Scan(d, 1, 1000000, 5);
  ASSERT_EQ(d.StartAcquisition(), 20002u);
  const struct {
    int images;
    int restarts;
  } steps[] = {{61749, 0}, {61750, 1}, {100000, 1}, {123499, 1}, {123500, 2}, {123501, 2}};
  // With one accumulation per image, frames and images are the same number. The steps sit just
  // before, on and after 61750 and 2 x 61750 = 123500, with one in between, so both a missing and
  // a repeated restart would show.
  for (const auto& s : steps) {
    Progress(card, arrived, static_cast<uint64_t>(s.images), 0);
    // Each restart of the run begins with the abort instruction.
    EXPECT_EQ(Executed(card, kAbortInstruction).size(), static_cast<size_t>(s.restarts)) << s.images;
  }
  // The count reaches the series length set above, but in this mode that must not end the scan on
  // the card.
  Progress(card, arrived, 1000000, 0);
  EXPECT_EQ(card.Requests(PCIRequest::ScanAbort), 0) << "run till abort is ended by the controller";
}

TEST_P(SignalThreadTest, ModeZeroPulsesTheEngineAfter32499Notifications) {
  pcisim::SimCard& card = AddCard(0);
  DevicePCI& d = OpenForInstructions(0);
  KelvoUtility::TKelvoEvent arrived(false, false);
  d.SetWaitEvent(&arrived);
  Scan(d, 1, 1000000, 0);
  ASSERT_EQ(d.StartAcquisition(), 20002u);
  // Starting the acquisition sends register writes of its own, so the search begins behind them.
  const size_t before = card.Executed().size();
  // Goes on past the pulse, so the comparison also shows that it came once: register 0x23 is set
  // to 0 and then back to 1, with no other register write in the whole run.
  for (int n = 1; n <= 32501; ++n) Progress(card, arrived, static_cast<uint64_t>(n), 0);
  std::vector<std::vector<uint32_t>> writes;
  for (const auto& in : Executed(card, kRegisterWrite, before)) writes.push_back({in.p1, in.p2, in.p3});
  EXPECT_EQ(writes, (std::vector<std::vector<uint32_t>>{{0x70, 0x23, 0}, {0x70, 0x23, 1}}));
}

TEST_P(SignalThreadTest, AClassicCardNeitherRestartsNorPulses) {
  pcisim::SimCard& card = AddCard(0);
  // Set before the card is opened, because that is when the controller is told the generation.
  card.SetNvram(69, 'A');
  DevicePCI& d = OpenForInstructions(0);
  KelvoUtility::TKelvoEvent arrived(false, false);
  d.SetWaitEvent(&arrived);
  Scan(d, 1, 1000000, 5);
  ASSERT_EQ(d.StartAcquisition(), 20002u);
  // The same count that makes a newer card restart in this mode must leave the classic card alone.
  Progress(card, arrived, 61750, 0);
  EXPECT_TRUE(Executed(card, kAbortInstruction).empty()) << "no restart";
}

TEST_P(SignalThreadTest, EachCardHearsItsOwnNotifications) {
  pcisim::SimCard& first = AddCard(0);
  pcisim::SimCard& second = AddCard(1);
  DevicePCI& a = Open(0);
  DevicePCI& b = Open(1);
  KelvoUtility::TKelvoEvent aArrived(false, false), bArrived(false, false);
  a.SetWaitEvent(&aArrived);
  b.SetWaitEvent(&bArrived);
  Scan(a, 1, 100, 3);
  Scan(b, 1, 100, 3);
  a.StartAcquisition();
  b.StartAcquisition();
  // Every SIGIO wakes both threads; the one whose card has nothing pending
  // goes back to waiting.
  for (int n = 1; n <= 20; ++n) {
    Progress(second, bArrived, static_cast<uint64_t>(n), 0);
    // The second card reports each of the 20 rounds and the first every other one, 10 in all. Had
    // a thread taken the other card's news, a wait would fail or the totals of the two slots would
    // not come out as 20 and 10.
    if (n % 2 == 0) Progress(first, aArrived, static_cast<uint64_t>(n / 2), 0);
  }
  EXPECT_EQ(TotalAcquiredImages[1].load(), 20u);
  EXPECT_EQ(TotalAcquiredImages[0].load(), 10u);
  int images = 0, accumulations = 0;
  a.GetAcquisitionProgress(&accumulations, &images);
  EXPECT_EQ(images, 10);
}

INSTANTIATE_TEST_SUITE_P(Notification, SignalThreadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // GoogleTest puts this text into the test's name, so it has to be
                           // unique for each value and made of letters, digits or underscores.
                           return std::string(info.param ? "DriverWait" : "Sigio");
                         });

}  // namespace
