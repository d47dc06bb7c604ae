// How many images one transfer carries, the USB packet registers, and the
// small counting and settings calls, against the simulated PCI card and the
// simulated USB cameras.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AcqData.h"
#include "AcqTimings.h"
#include "ControllerUnderTest.h"
#include "Device.h"
#include "EngineRequests.h"
#include "KelvoClock.h"
#include "KelvoPaths.h"
#include "KelvoTestFiles.h"
#include "SimPciDriver.h"
#include "SlotState.h"
#include "UsbTestFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The slot tables, the log directory override and the simulated hardware are shared beyond a
// single controller, so each test sets them up afresh and TearDown puts the slot 0 entries back
// before the base fixture closes.
class TransferTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    dir = KelvoTest::UniqueDir("transfer");
    ini = dir + "/detector.ini";
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n"));
    KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::DiagnosticLogDir, dir);
  }
  void TearDown() override {
    // These tables are globals indexed by slot and outlive the controller. A program number left
    // by PciController would otherwise still be there when the next test in the process opens slot
    // 0.
    sVersion[0][0] = sVersion[0][1] = 0;
    mMicroStatus[0] = kSlotNotInitialised;
    KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::DiagnosticLogDir, "");
    UsbTest::TearDown();
  }

  // A PCI card that sizes its transfers (capability 3) with a 1 MiB buffer,
  // running controller program 149.
  std::unique_ptr<ControllerUnderTest> PciController(bool sizedTransfers = true, unsigned int program = 149) {
    pcisim::SimCard& card = world->AddCard(0);
    card.StartProgram(0x0D);
    if (sizedTransfers) card.capabilities.insert(3);
    card.dmaSize = 1;
    auto micro = std::make_unique<ControllerUnderTest>(ini, 0);
    micro->OpenPCIDriver();
    // EXPECT is used here because the ASSERT macros return without a value and cannot compile in a
    // helper that returns a pointer. A failure is recorded, but the test goes on with the
    // controller.
    EXPECT_EQ(micro->VirtualiseInterrupt(false), 20002);
    // The program number goes straight into slot 0's table and is looked up when a question is
    // asked, so a test can change it later on the same controller.
    sVersion[0][1] = program;
    EXPECT_EQ(micro->GetDMASizeBYTES(), 20002u);
    return micro;
  }
  // A USB camera that packs several images per packet: a Brevan-type head
  // (product 5: 16-bit packet registers; 21: 32-bit totals) with engine
  // FPGA version 3.
  std::unique_ptr<ControllerUnderTest> UsbController(int product = 5) {
    // The camera has to be attached before the controller is constructed, because the constructor
    // chooses between the USB and PCI transports.
    sim.add_device(1, kVendor, static_cast<unsigned>(product), 0x0100);
    auto micro = std::make_unique<ControllerUnderTest>(ini, 0);
    micro->m_fpgaVersion = 3;
    return micro;
  }
  std::vector<Bytes> PacketWrites() {
    std::vector<Bytes> out;
    // The first byte of an engine write is its register address, hence the empty check before it
    // is read. The order of sending is kept: product 5 gives four writes of two bytes, product 21
    // two bursts that start at 0x90 and 0x92.
    for (const Bytes& w : EngineWrites(Records()))
      if (!w.empty() && w[0] >= 0x90 && w[0] <= 0x93) out.push_back(w);
    return out;
  }

  // A fresh card: the old world goes before the new one installs itself.
  void NewWorld() {
    // Assigning from make_unique alone would build the new world while the old one still lived,
    // and the old destructor would run last. Callers let the controller on the old card go out of
    // scope first, which is why they keep it inside a block or loop body.
    world.reset();
    world = std::make_unique<pcisim::SimPciWorld>();
  }

  std::unique_ptr<pcisim::SimPciWorld> world = std::make_unique<pcisim::SimPciWorld>();
  std::string dir, ini;
  AcqData data;
  AcqTimes times;
};

// An acquisition of 1024-pixel images.
Micro::TScanSettings Scan(int mode, int kinetics, int accumulations) {
  Micro::TScanSettings scan;
  scan.imagePixels = 1024;
  scan.acquisitionMode = mode;
  scan.kineticLength = kinetics;
  scan.accumulations = accumulations;
  return scan;
}

// The scan settings and cycle time of one sizing case.
struct SizingCase {
  const char* name;
  int mode;
  int kinetics;
  int accumulations;
  float cycle;
  unsigned int expected;
  // The defaults describe the plain case: no frame transfer, a limit too high to matter, and 4
  // bytes per pixel.
  int frameTransfer = 0;
  unsigned int limit = 0x7FFFFFFF;
  int sixteenBit = 0;
};

// Each answer is the smallest bound that applies, but at least 1. For the series of 5 at 1 ms, the
// time allows 29, the buffer 256 and the series 5, so 5 is expected. A 0.05 s cycle does not fit
// into 0.03 s even once and still gives 1. Mode 9 leaves the time out: 0.5 s per image would allow
// 1, yet 256 of its 1000 images go into a transfer.
TEST_F(TransferTest, DMATransfersAreBoundByTheTargetTimeTheBufferTheLimitAndTheAcquisition) {
  // 1 MiB of 1024-pixel images of 4 bytes: room for 256 per transfer.
  const SizingCase cases[] = {
      {"series of 5 at 1 ms", 3, 5, 1, 0.001f, 5},
      {"cycle longer than the target", 3, 100, 1, 0.05f, 1},
      // 0.03 / 0.001 in single precision is just below 30.
      {"target time bounds a long series", 3, 100, 1, 0.001f, 29},
      {"buffer bounds a fast series", 3, 1000, 1, 0.00001f, 256},
      {"16-bit transfers double the room", 3, 1000, 1, 0.00001f, 512, 0, 0x7FFFFFFF, 1},
      {"user limit", 3, 1000, 1, 0.00001f, 10, 0, 10},
      {"limit 0 means no limit", 3, 1000, 1, 0.00001f, 256, 0, 0},
      {"accumulations bound accumulate mode", 2, 1, 4, 0.001f, 4},
      {"no accumulations still one image", 2, 1, 0, 0.001f, 1},
      {"single scan", 1, 5, 1, 0.001f, 1},
      {"fast kinetics", 4, 5, 1, 0.001f, 1},
      {"frame transfer: series times accumulations", 6, 3, 2, 0.001f, 6, 1},
      {"no frame transfer: accumulations", 6, 3, 2, 0.001f, 2, 0},
      {"mode 9 takes the series up to the buffer", 9, 1000, 1, 0.5f, 256},
      {"run till abort, no continuous mode", 5, 1, 1, 0.001f, 29},
      {"no cycle time", 3, 5, 1, 0.0f, 1},
      {"vanishing cycle time stays inside the buffer", 3, 100000, 1, 1e-30f, 256},
  };
  for (const SizingCase& c : cases) {
    SCOPED_TRACE(c.name);
    NewWorld();
    auto micro = PciController();
    // The expected counts rest on this size: 1048576 / (1024 × 4) is 256, and with 2 bytes per
    // pixel 512. If it is wrong, the remaining cases mean nothing, so the test stops.
    ASSERT_DOUBLE_EQ(micro->m_dmaSizeBytes, 1048576.0);
    micro->m_scan = Scan(c.mode, c.kinetics, c.accumulations);
    micro->m_sixteenBitTransfer = c.sixteenBit;
    micro->SetImagesPerDMALimit(c.limit);
    // The fixture's data and times are shared by the cases, so both are assigned on each pass,
    // even when the case uses the default.
    data.mFrameTransferMode = c.frameTransfer;
    // With the 1e-30 cycle the quotient is about 3e28, far more than an unsigned int holds, so it
    // has to be bounded before it is converted to a count.
    times[AcqTimes::AccumulateCycle] = c.cycle;
    EXPECT_EQ(micro->GetImagesPerDMA(&times, data), c.expected);
  }
}

TEST_F(TransferTest, ModeZeroTakesTheThirdTimeAndAnOldProgramKeepsOneImage) {
  {
    auto micro = PciController();
    micro->m_scan = {1024, 1, 1, 0, 1, 1, 1};
    times[AcqTimes::AccumulateCycle] = 0.5f;
    // The two times are chosen to tell them apart: 0.03 / 0.003 gives the expected 10, while the
    // 0.5 s accumulate cycle would give 1.
    times[AcqTimes::DelayCycle] = 0.003f;
    EXPECT_EQ(micro->GetImagesPerDMA(&times, data), 10u);
    // Without times there is no cycle to divide the target by, and the answer falls back to one
    // image.
    EXPECT_EQ(micro->GetImagesPerDMA(nullptr, data), 1u);
  }
  NewWorld();
  auto old = PciController(true, 148);
  // The same scan and cycle give 29 under program 149 in the sizing test, so the 1 expected here
  // comes from the program number alone.
  old->m_scan = {1024, 100, 1, 3, 1, 1, 1};
  times[AcqTimes::AccumulateCycle] = 0.001f;
  EXPECT_EQ(old->GetImagesPerDMA(&times, data), 1u);
}

TEST_F(TransferTest, MultipleImagesPerTransferNeedSizedTransfersOrUSBPackets) {
  {
    auto micro = PciController(true, 149);
    EXPECT_TRUE(micro->IsMultipleImagesPerDMAAvailable());
    // 148 and 149 are the two sides of the boundary. Program 200 on a card without capability 3
    // shows below that a new enough program is not sufficient by itself.
    sVersion[0][1] = 148;
    EXPECT_FALSE(micro->IsMultipleImagesPerDMAAvailable());
  }
  NewWorld();
  {
    auto plain = PciController(false, 200);
    EXPECT_FALSE(plain->IsMultipleImagesPerDMAAvailable());
  }
  auto usb = UsbController();
  EXPECT_TRUE(usb->IsMultipleImagesPerDMAAvailable());
  usb->m_fpgaVersion = 2;
  EXPECT_FALSE(usb->IsMultipleImagesPerDMAAvailable());
}

TEST_F(TransferTest, USBPacketRegistersCarryImagesFramesAndAlignment) {
  struct PacketCase {
    const char* name;
    int mode, kinetics, accumulations;
    unsigned int limit, dataLength;
    unsigned int expected;
    int frames;
    // The first pair holds the packet size, high byte first, with two flags in its top bits: 0x80
    // for a whole-block packet and 0x40 for a whole-block last packet. The second pair is the
    // frame total. For the largest packet, 16383 is 0x3FFF and fills the 14 bits below the flags,
    // and 20000 is 0x4E20.
    Bytes registers;  // 0x90 to 0x93
  };
  const PacketCase cases[] = {
      // 3 per packet over 10 frames leaves 1; 256 words make both the packet
      // and the last one whole 512-byte blocks.
      {"accumulate 10, 3 per packet", 2, 1, 10, 3, 256, 3, 10, {0xC0, 3, 0, 10}},
      // 11 frames leave 2: 2 × 2 × 128 bytes fill one block, 3 × 2 × 128 do not.
      {"last packet aligned alone", 2, 1, 11, 3, 128, 3, 11, {0x40, 3, 0, 11}},
      {"neither aligned", 2, 1, 10, 3, 100, 3, 10, {0x00, 3, 0, 10}},
      // The packet size is capped at 16383 images.
      {"largest packet", 3, 20000, 1, 0x7FFFFFFF, 1, 16383, 20000, {0x3F, 0xFF, 0x4E, 0x20}},
      {"kinetics times accumulations", 3, 4, 3, 0x7FFFFFFF, 256, 10, 12, {0xC0, 10, 0, 12}},
      {"series of 10 on the kinetic-only mode", 10, 10, 1, 0x7FFFFFFF, 256, 10, 10, {0xC0, 10, 0, 10}},
      {"single scan", 1, 5, 5, 0x7FFFFFFF, 256, 1, 1, {0xC0, 1, 0, 1}},
      // No frames at all must not leave a packet of 0 images.
      {"accumulate with no accumulations", 2, 1, 0, 0x7FFFFFFF, 256, 1, 0, {0xC0, 1, 0, 0}},
      {"run till abort counts no frames", 5, 1, 1, 0x7FFFFFFF, 256, 10, 0, {0xC0, 10, 0, 0}},
  };
  auto micro = UsbController();
  // One controller serves all the cases, so scan, data length, limit and cycle are each set again.
  // The 20000-image case gets a 1e-7 s cycle because 1 ms would stop at 10 images; 0.01 / 1e-7
  // allows about 100000, which lets the 16383 cap decide.
  for (const PacketCase& c : cases) {
    SCOPED_TRACE(c.name);
    micro->m_scan = Scan(c.mode, c.kinetics, c.accumulations);
    micro->SetAcquisitionPointer(nullptr, c.dataLength);
    micro->SetImagesPerDMALimit(c.limit);
    // 1 ms per image: ten images fill the 10 ms a packet should last.
    times[AcqTimes::AccumulateCycle] = c.mode == 3 && c.kinetics > 10000 ? 1e-7f : 0.001f;
    // Clearing the records leaves only the writes of the next call, so the count of four below
    // holds for each case.
    sim.clear_records();
    EXPECT_EQ(micro->GetImagesPerDMA(&times, data), c.expected);
    EXPECT_EQ(micro->m_framesInUSBAcquisition, c.frames);
    EXPECT_FLOAT_EQ(micro->GetSecondsPerDMA(), 0.01f);
    const std::vector<Bytes> writes = PacketWrites();
    // The loop indexes four entries, so a wrong count has to end the test here.
    ASSERT_EQ(writes.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      ASSERT_EQ(writes[i].size(), 2u);
      EXPECT_EQ(writes[i][0], 0x90 + i);
      EXPECT_EQ(writes[i][1], c.registers[i]) << "register 0x" << std::hex << (0x90 + i);
    }
  }
}

TEST_F(TransferTest, RunTillAbortWithRestartsAndFastKineticsSendOneImagePerPacket) {
  auto micro = UsbController();
  micro->m_scan.imagePixels = 1024;
  micro->SetAcquisitionPointer(nullptr, 256);
  times[AcqTimes::AccumulateCycle] = 0.001f;
  micro->m_scan.acquisitionMode = 5;
  // The 1 ms cycle would allow 10 images, as in the run till abort case of the register test. The
  // restart flag alone brings the packet down to 1.
  micro->m_rtaRequiresRestart = true;
  EXPECT_EQ(micro->GetImagesPerDMA(&times, data), 1u);
  EXPECT_EQ(micro->m_framesInUSBAcquisition, 0);

  micro->m_rtaRequiresRestart = false;
  micro->m_scan = {1024, 7, 3, 4, 7, 0, 1};
  // The packet stays at one image either way, but the frame total changes: 7 with this field at 1,
  // and the 3 accumulations with it at 0.
  micro->m_timeScanField = 1;
  EXPECT_EQ(micro->GetImagesPerDMA(&times, data), 1u);
  EXPECT_EQ(micro->m_framesInUSBAcquisition, 7);
  micro->m_timeScanField = 0;
  EXPECT_EQ(micro->GetImagesPerDMA(&times, data), 1u);
  EXPECT_EQ(micro->m_framesInUSBAcquisition, 3);
}

// Each burst is a register address followed by a 32-bit value, low byte first. The alignment flags
// move to the top two bits of the packet size's last byte, which is 0xC0 when both are set.
TEST_F(TransferTest, ThirtyTwoBitTotalsGoAsTwoBursts) {
  auto micro = UsbController(21);
  micro->m_scan = {1024, 70000, 1, 3, 1, 1, 1};
  micro->SetAcquisitionPointer(nullptr, 1);
  times[AcqTimes::AccumulateCycle] = 1e-7f;
  sim.clear_records();
  EXPECT_EQ(micro->GetImagesPerDMA(&times, data), 16383u);
  // 70000 = 0x11170 frames; neither the packet (2 × 16383 bytes) nor the
  // rest (2 × 4468 bytes) fills whole blocks, so no flag is set.
  EXPECT_EQ(PacketWrites(), (std::vector<Bytes>{{0x90, 0xFF, 0x3F, 0x00, 0x00}, {0x92, 0x70, 0x11, 0x01, 0x00}}));

  // Two full packets leave a rest of 0, and that counts as aligned too, so both flags are set. The
  // total of 32766 is 0x7FFE, sent as FE 7F 00 00.
  micro->m_scan.kineticLength = 16383 * 2;
  micro->SetAcquisitionPointer(nullptr, 256);
  sim.clear_records();
  EXPECT_EQ(micro->GetImagesPerDMA(&times, data), 16383u);
  EXPECT_EQ(PacketWrites(), (std::vector<Bytes>{{0x90, 0xFF, 0x3F, 0x00, 0xC0}, {0x92, 0xFE, 0x7F, 0x00, 0x00}}));
}

TEST_F(TransferTest, SettingsCallsStoreOnlyWhatTheyAccept) {
  auto micro = UsbController();
  EXPECT_EQ(micro->SetSecondsPerDMA(0.05f), 1);
  EXPECT_EQ(micro->SetSecondsPerDMA(-0.01f), 0);
  // NaN compares false with everything, so a plain test for negative values would let it through.
  // The 0.05 read back next shows that neither refused value was stored.
  EXPECT_EQ(micro->SetSecondsPerDMA(std::nanf("")), 0);
  EXPECT_FLOAT_EQ(micro->GetSecondsPerDMA(), 0.05f);
  EXPECT_EQ(micro->SetImagesPerDMALimit(7), 1);
  EXPECT_EQ(micro->GetImagesPerDMALimit(), 7u);
  const double before = micro->m_dmaSizeBytes;
  // On a USB camera the call answers success but leaves the size as it was.
  EXPECT_EQ(micro->SetDMASizeBYTES(12345), 20002u);
  EXPECT_DOUBLE_EQ(micro->m_dmaSizeBytes, before);

  EXPECT_EQ(micro->SetSpool(1, 4, nullptr, 3, 9, true), 20002u);
  EXPECT_STREQ(micro->GetSpoolSettings().path, "");
  EXPECT_EQ(micro->GetSpoolSettings().method, 4);
  EXPECT_EQ(micro->GetSpoolSettings().count, 3);
  EXPECT_EQ(micro->GetSpoolSettings().value, 9);
  EXPECT_TRUE(micro->GetSpoolSettings().flag);
  // Only the first 239 characters of a longer path are kept, so callers must not expect to read
  // back the whole string.
  const std::string longPath(400, 'p');
  EXPECT_EQ(micro->SetSpool(1, 2, longPath.c_str(), 0, 0, false), 20002u);
  EXPECT_EQ(std::string(micro->GetSpoolSettings().path), longPath.substr(0, 239));

  micro->m_circularBufferSize = 16;
  int size = -1;
  EXPECT_EQ(micro->GetSizeOfCircularBuffer(&size), 20002u);
  EXPECT_EQ(size, 16);
}

TEST_F(TransferTest, I2CDuringAcquisitionByProduct) {
  std::unique_ptr<ControllerUnderTest> micro;
  const int allowed[] = {5, 7, 8, 9, 12, 13, 14, 15, 17, 18, 21, 22, 26};
  // The range runs past both ends of the list, so the products between and around the allowed ones
  // are checked for a refusal as well.
  for (int id = 0; id <= 30; ++id) {
    // A camera of each product; one that is no camera leaves the slot to a
    // PCI card, whose product id is in no list.
    micro.reset();
    // The controller is released first because its transport still has the simulated camera open.
    // Without the reset, the earlier camera would remain on the bus and hold slot 0.
    sim.reset();
    micro = UsbController(id);
    const bool expected = std::find(std::begin(allowed), std::end(allowed), id) != std::end(allowed);
    EXPECT_EQ(micro->IsI2CAvailableDuringAcquisition(), expected) << "product " << id;
  }
}

TEST_F(TransferTest, DelayWaitsLibraryTimeAndIgnoresValuesItCannotWait) {
  ControllerUnderTest micro{ControllerUnderTest::NoTransport{}};
  // The fixture runs library time 1000 times faster than real time.
  uint64_t start = KelvoUtility::LibraryMicroseconds();
  // The argument is in milliseconds: 200 ms is 200000 library microseconds, which pass in about
  // 0.2 ms of real time at this scale.
  micro.Delay(200.0f);
  EXPECT_GE(KelvoUtility::LibraryMicroseconds() - start, 200000u);

  // In real time: a value that is waited for at all would show as seconds
  // (or, for infinity, never return).
  KelvoUtility::SetTimeScale(1.0);
  for (float bad : {0.0f, -5000.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    start = KelvoUtility::LibraryMicroseconds();
    micro.Delay(bad);
    // Two seconds leaves room for a slow machine, yet is still below the 5 s that a wait for the
    // size of -5000 ms would take.
    EXPECT_LT(KelvoUtility::LibraryMicroseconds() - start, 2000000u) << bad;
  }
}

// The driver buffer of a controller without a transport, holding 0, 1, 2 ...
class DMADataTest : public ::testing::Test {
 protected:
  DMADataTest() : buffer(64) {
    // Each word holds its own index, so a copied image shows which offset it was taken from.
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<int>(i);
    // The controller keeps a raw pointer into the vector, so the vector must not be resized. It is
    // declared before the controller and therefore outlives it.
    micro.mp_driverBuffer = buffer.data();
  }
  ~DMADataTest() override {
    RunTillAbortBuffer[0] = RunTillAbortUser[0] = RunTillAbortLoop[0] = 0;
    TotalAcquiredImages[0] = 0;
  }
  std::vector<int> Take(int index, unsigned int expected = 20002) {
    // The buffer holds no -1, so any word that was written shows up against Untouched, even when
    // the call reports that it has no image.
    std::vector<int> out(micro.m_scan.imagePixels, -1);
    EXPECT_EQ(micro.GetDMAData(out.data(), index), expected) << "image " << index;
    return out;
  }
  std::vector<int> Words(int first, int count) {
    std::vector<int> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out[static_cast<size_t>(i)] = first + i;
    return out;
  }
  std::vector<int> Untouched(int count) { return std::vector<int>(static_cast<size_t>(count), -1); }

  std::vector<int> buffer;
  ControllerUnderTest micro{ControllerUnderTest::NoTransport{}};
};

TEST_F(DMADataTest, ImagesOfATransferAreCopiedByIndexAndNothingOutsideIt) {
  micro.SetAcquisitionPointer(nullptr, 4);
  micro.m_scan = {4, 1, 1, 3, 1, 1, 3};
  EXPECT_EQ(Take(1), Words(0, 4));
  EXPECT_EQ(Take(3), Words(8, 4));
  EXPECT_EQ(Take(0, 20024), Untouched(4)) << "images count from 1";
  EXPECT_EQ(Take(-1, 20024), Untouched(4));
  // The vector has 64 words, so words 12 to 15 do exist. The refusal comes from the scan's count
  // of 3 images, not from the end of the memory.
  EXPECT_EQ(Take(4, 20024), Untouched(4)) << "beyond the driver buffer";
  micro.mp_driverBuffer = nullptr;
  EXPECT_EQ(Take(1, 20024), Untouched(4));
}

TEST_F(DMADataTest, AFastKineticsSeriesInOneTransferIsCutIntoItsSubImages) {
  micro.SetAcquisitionPointer(nullptr, 16);
  micro.m_timeScanField = -1;
  // Four sub-images of 4 words; the driver buffer would allow only one image.
  micro.m_scan = {4, 1, 1, 4, 4, 0, 1};
  EXPECT_EQ(Take(1), Words(0, 4));
  // Sub-image 3 starts at word (3 - 1) × 4 = 8 of the single 16-word transfer.
  EXPECT_EQ(Take(3), Words(8, 4)) << "the third quarter";
  EXPECT_EQ(Take(4), Words(12, 4));
  EXPECT_EQ(Take(5, 20024), Untouched(4));
  // A series that comes split, or a time scan, counts driver-buffer images.
  micro.m_scan.fastKineticsSplit = 1;
  EXPECT_EQ(Take(2, 20024), Untouched(4));
  micro.m_scan.fastKineticsSplit = 0;
  micro.m_timeScanField = 0;
  EXPECT_EQ(Take(2, 20024), Untouched(4));
  // No series at all hands nothing out.
  micro.m_timeScanField = -1;
  micro.m_scan.fastKineticsLength = 0;
  EXPECT_EQ(Take(1, 20024), Untouched(4));
}

TEST_F(DMADataTest, RunTillAbortHandsOutTheRingTransferByTransfer) {
  // A ring of two transfers of two 2-word images.
  micro.SetAcquisitionPointer(nullptr, 2);
  // User counts from 1 and is the transfer being handed out, Buffer is the one being filled, and
  // Loop counts completed passes of the ring. A transfer is handed out only when it is not the one
  // being filled and the total covers its last image.
  micro.m_scan = {2, 1, 1, 5, 1, 1, 2};
  micro.m_circularBufferSize = 2;
  micro.m_imagesPerDMA = 2;
  RunTillAbortUser[0] = 0;
  RunTillAbortBuffer[0] = 1;
  EXPECT_EQ(Take(1, 20024), Untouched(2)) << "no transfer handed out yet";

  RunTillAbortUser[0] = 1;
  RunTillAbortBuffer[0] = 2;
  TotalAcquiredImages[0] = 2;
  EXPECT_EQ(Take(1), Words(0, 2));
  EXPECT_EQ(RunTillAbortUser[0], 1u) << "moves on after the last image only";
  EXPECT_EQ(Take(2), Words(2, 2));
  EXPECT_EQ(RunTillAbortUser[0], 2u);
  EXPECT_EQ(Take(1, 20024), Untouched(2)) << "the transfer being filled";

  RunTillAbortBuffer[0] = 1;
  EXPECT_EQ(Take(1, 20024), Untouched(2)) << "its images are not all acquired";
  TotalAcquiredImages[0] = 4;
  // Transfer 2 starts at word (2 - 1) × 2 × 2 = 4, and its two images needed a total of 4.
  EXPECT_EQ(Take(1), Words(4, 2));
  EXPECT_EQ(Take(2), Words(6, 2));
  // Taking the last image of the last transfer wraps User back to 1 and adds a pass to Loop.
  EXPECT_EQ(RunTillAbortUser[0], 1u);
  EXPECT_EQ(RunTillAbortLoop[0], 1u);
  RunTillAbortBuffer[0] = 2;
  EXPECT_EQ(Take(1, 20024), Untouched(2)) << "the next pass is not acquired yet";
  // In the second pass, transfer 1 needs 1 × 2 × 2 + 2 = 6 images in total. The 4 acquired before
  // were not enough, although the filling had already moved on to transfer 2.
  TotalAcquiredImages[0] = 6;
  EXPECT_EQ(Take(1), Words(0, 2));
}

}  // namespace
