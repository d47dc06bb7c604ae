// The X24C16 head EEPROM of a simulated PCI card, reached through the real
// controller and the card's register transfers: pages built by the
// independent Python encoder are read, changed and written back, paced and
// read back, under the engine FPGA's write enable.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AcqData.h"
#include "ControllerFixture.h"
#include "EEFalcorData.h"
#include "KelvoClock.h"
#include "KelvoTestFiles.h"
#include "SimulatedCameras.h"

namespace {
std::vector<uint8_t> EncodedPages(int product, int version) {
  const std::string out = KelvoTest::UniqueDir("head_pcisim_pages") + "/pages.bin";
  int status = -1;
  const std::string text = KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + KELVO_HEAD_ENCODER + " " + out +
                                                     " " + std::to_string(product) + " " + std::to_string(version),
                                                 &status);
  EXPECT_EQ(status, 0) << text;
  std::ifstream in(out, std::ios::binary);
  std::vector<uint8_t> pages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The settings step after a read looks for the files the pages name.
  if (pages.size() >= 512) simcam::NameConfigFiles(pages.data(), pages.data() + 256);
  return pages;
}

int gTens = 0;
void CountPause(uint32_t ms) { gTens += ms == 10 ? 1 : 0; }

class HeadPciSim : public ControllerFolderTest {
 protected:
  HeadPciSim() : ControllerFolderTest("head_pcisim") {}
  void SetUp() override {
    ControllerFolderTest::SetUp();
    ASSERT_TRUE(simcam::WriteConfigFiles(dir, ""));
  }
  pcisim::SimPciWorld world;
};
}  // namespace

TEST_F(HeadPciSim, X24C16ImageReadsAndWritesBackThroughTheCard) {
  const std::vector<uint8_t> pages = EncodedPages(-1, 12);
  ASSERT_EQ(pages.size(), 14u * 256);
  pcisim::SimCard& card = StartPciCard(world);
  // Page 1 at 0x50, page 2 at 0x51, compensation at 0x54 to 0x56, HR at 0x57.
  const int blockOf[8] = {0, 1, -1, -1, 2, 3, 4, 5};
  for (int b = 0; b < 8; ++b) {
    usbsim::SimI2CDevice& chip = card.head.Device(static_cast<uint8_t>(0x50 + b));
    chip.sequentialRead = true;
    if (blockOf[b] >= 0) std::copy_n(pages.begin() + 256 * blockOf[b], 256, chip.registers.begin());
  }
  auto micro = OpenPciController(ini);
  AcqData acq;
  acq.number_readout_speeds = 0;
  EEFalcorData image(micro.get(), &acq);
  ASSERT_EQ(image.GetBaseAddress(), 0x50);
  EXPECT_EQ(image.GetSerialNumber(), 12345678 + 12);
  ASSERT_EQ(image.ReadFromEEPROM(true), 0);
  EXPECT_EQ(image.StructureVersion, 12u);
  EXPECT_EQ(image.IMAGEAREA[0], 1024 + 12);
  EXPECT_EQ(acq.IsValid, 1);

  image.IMAGEAREA[1] = 4096;
  gTens = 0;
  KelvoUtility::SetSleepObserver(CountPause);
  const int written = image.WriteToEEPROM();
  KelvoUtility::SetSleepObserver(nullptr);
  ASSERT_EQ(written, 0) << image.GetLastError();
  EXPECT_EQ(gTens, 6 * 16);
  EXPECT_EQ(card.head.ReadRegister(0x70, 0xFB), 0);  // write enable closed again
  std::vector<uint8_t> stored(256);
  card.head.Device(0x51).Load(0, stored.data(), 256);
  int32_t rows = 0;
  std::memcpy(&rows, stored.data() + 12, 4);
  EXPECT_EQ(rows, 4096);
  stored[12] = pages[256 + 12], stored[13] = pages[256 + 13];
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), pages.begin() + 256));
  std::vector<uint8_t> hr(256);
  card.head.Device(0x57).Load(0, hr.data(), 256);
  EXPECT_TRUE(std::equal(hr.begin(), hr.end(), pages.begin() + 5 * 256));
}

TEST_F(HeadPciSim, ReadBackMismatchStopsTheWrite) {
  const std::vector<uint8_t> pages = EncodedPages(-1, 12);
  pcisim::SimCard& card = StartPciCard(world);
  for (int b = 0; b < 8; ++b) card.head.Device(static_cast<uint8_t>(0x50 + b)).sequentialRead = true;
  std::copy_n(pages.begin(), 256, card.head.Device(0x50).registers.begin());
  // The chip of page 2 answers its burst reads with the first byte inverted.
  card.head.Device(0x51).readBackMismatch.insert(1);
  auto micro = OpenPciController(ini);
  AcqData acq;
  acq.number_readout_speeds = 0;
  EEFalcorData image(micro.get(), &acq);
  std::memcpy(image.IDSTRING, "Kelvo", 6);
  image.StructureVersion = 12;
  EXPECT_EQ(image.WriteToEEPROM(), 6);
  EXPECT_STREQ(image.GetLastError(), "Error at byte 1");
  EXPECT_EQ(card.head.ReadRegister(0x70, 0xFB), 0);
  EXPECT_EQ(card.head.Device(0x54).writeCount, 0);  // later pages are not written
}
