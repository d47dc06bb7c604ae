// Reading and writing the head EEPROM through the controller a slot's
// bring-up makes, over simulated cameras: the EEPROM of a USB camera's head,
// and the X24C16 and 24LC256 chips of a PCI head behind the card's program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AcqData.h"
#include "EEFalcorData.h"
#include "KelvoClock.h"
#include "KelvoTestFiles.h"
#include "SimHeadFixture.h"

namespace {

// Counts the pauses of the time seam by length, at a small time scale.
struct PaceCounter {
  static int tens, fifties, others;
  static void Observe(uint32_t ms) { (ms == 10 ? tens : ms == 50 ? fifties : others) += 1; }
  PaceCounter() {
    tens = fifties = others = 0;
    KelvoUtility::SetTimeScale(0.0001);
    KelvoUtility::SetSleepObserver(&Observe);
  }
  ~PaceCounter() {
    KelvoUtility::SetSleepObserver(nullptr);
    KelvoUtility::SetTimeScale(1.0);
  }
};
int PaceCounter::tens = 0, PaceCounter::fifties = 0, PaceCounter::others = 0;

// The first two pages of an image, naming the configuration folder's files
// the settings step reads after the image.
std::vector<uint8_t> FirstPage(uint8_t version) {
  std::vector<uint8_t> p(256, 0);
  std::memcpy(p.data(), "Kelvo", 6);
  p[10] = version;
  std::memcpy(p.data() + 11, "00004242", 8);
  simcam::NameConfigFiles(p.data(), nullptr);
  return p;
}
std::vector<uint8_t> Page2() {
  std::vector<uint8_t> p(256, 0);
  simcam::NameConfigFiles(nullptr, p.data());
  return p;
}

// A detector INI that is also a text copy of the head EEPROM: its head
// section's dark-column count (33) shows that the copy was read; it names
// the configuration folder's files as the pages above do.
const char* const kTextCopy =
    "Head=HX54\n[HX54]\nEPROMVersion=20\nNoDarkColumnsLeft=33\nVornMaster=master.txt\nADChannels=1,1A\n"
    "VornAD1A=PAT4_1A.txt\n";

std::string DetectorIni(const std::string& text) {
  const std::string path = KelvoTest::UniquePath("detector.ini");
  KelvoTest::WriteFile(path, text);
  return path;
}

constexpr int kEepromOpen = 0xC1, kEepromProtect = 0xC2;
constexpr unsigned char kFalcorUltraGuard = 0x2F;

class HeadIO : public SimHeadTest {
 protected:
  void SetUp() override {
    SimHeadTest::SetUp();
    ASSERT_TRUE(simcam::WriteConfigFiles(dir, ""));
  }
  // The readout speeds (MHz) the settings step gives the head: its channel's
  // pattern file lists them, page 2 lets the channel go that fast.
  void SetSpeeds(std::vector<uint8_t>& page2, const std::vector<float>& speeds) {
    constexpr int kFastestOffset = 65;
    const float fastest = 100.0f;
    std::memcpy(page2.data() + kFastestOffset, &fastest, sizeof fastest);
    ASSERT_TRUE(simcam::AddChannelSpeeds(dir, speeds));
  }
  // Places a page of a USB image (page n at EEPROM address 8 + n * page size).
  void PutUSBPage(int n, const std::vector<uint8_t>& page, int pageSize = 256) {
    PutEeprom(8 + n * pageSize, std::vector<uint8_t>(page.begin(), page.begin() + pageSize));
  }
  // The USB camera's transfers since the records were last cleared: the
  // lengths of the head EEPROM's burst reads and writes (a burst of more
  // than a request carries comes as several requests; a one-byte read is a
  // single-register read), the register bursts written, and the write guard
  // lifted (1) and set (0).
  std::vector<int> EepromLengths(bool in, unsigned char device = kUsbEeprom) {
    std::vector<int> out;
    for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
      if ((r.request == 0xB2 || r.request == 0xB3) && r.index == device && ((r.request_type & 0x80) != 0) == in &&
          (!in || r.length > 1))
        out.push_back(r.length);
    return out;
  }
  int BurstWrites() {
    int n = 0;
    for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
      if (r.request == 0xB1 && (r.request_type & 0x80) == 0) ++n;
    return n;
  }
  std::vector<int> GuardLog() {
    std::vector<int> log;
    for (const usbsim_record& r : Records(USBSIM_OP_CONTROL)) {
      if (r.request == kEepromOpen || r.request == kEepromProtect) log.push_back(r.request == kEepromOpen ? 1 : 0);
      if (r.request == 0xB1 && r.index == kFalcorUltraGuard && r.length == 2 && (r.request_type & 0x80) == 0)
        log.push_back(r.data[1] == 0x00 ? 1 : 0);
    }
    return log;
  }
  // The card program's register burst reads of the PCI head.
  int CardBurstReads() {
    int n = 0;
    for (const pcisim::SimCard::Instruction& in : card->Executed()) n += in.code == 30 ? 1 : 0;
    return n;
  }
  AcqData acq;
};

// Requests a burst of n bytes takes.
std::size_t Requests(int n) { return static_cast<std::size_t>((n + 4095) / 4096); }
int Sum(const std::vector<int>& lengths) {
  int sum = 0;
  for (int n : lengths) sum += n;
  return sum;
}
}  // namespace

TEST_F(HeadIO, MeMeMeReadsTheTextCopyEvenWithACameraPresent) {
  struct Case {
    const char* system;
    bool textCopy;
  } cases[] = {{"MeMeMe=1\n", true}, {"MeMeMe=3\n", true}, {"MeMeMe=0\n", false}, {"MeMeMe=-1\n", false}, {"", false}};
  for (const Case& c : cases) {
    acq.IsValid = 0;  // the settings step marks the record valid
    WriteIni(c.system, kTextCopy);
    Micro& micro = OpenUsb(12);
    PutUSBPage(0, FirstPage(20));
    PutUSBPage(1, Page2());
    sim.clear_records();
    EEFalcorData image(&micro, &acq);
    EXPECT_EQ(image.ReadFromEEPROM(true), 0) << c.system;
    EXPECT_EQ(image.DARKCOLUMNS[0] == 33, c.textCopy) << c.system;
    EXPECT_EQ(EepromLengths(true).size(), c.textCopy ? 0u : 1u) << c.system;
  }
}

TEST_F(HeadIO, DemoModeReadsTheTextCopy) {
  // A USB ICCD head: outside demo mode the copy's temperature offset and
  // trips go to the head (one offset write, three trip writes).
  for (bool demo : {true, false}) {
    WriteIni(std::string("MeMeMe=1\n") + (demo ? "DemoMode=1\n" : ""), kTextCopy);
    Micro& micro = OpenUsb(9);
    sim.clear_records();
    EEFalcorData image(&micro, &acq);
    EXPECT_EQ(image.ReadFromEEPROM(true), 0) << demo;
    EXPECT_EQ(image.DARKCOLUMNS[0], 33) << demo;
    EXPECT_EQ(BurstWrites(), demo ? 0 : 4) << demo;
  }
}

TEST_F(HeadIO, USBReadIsOneBurstOfAllPages) {
  struct Case {
    int product;
    int pages;
  } cases[] = {{0, 10}, {12, 16}, {17, 34}, {26, 32}, {21, 22}, {7, 16}};
  for (const Case& c : cases) {
    Micro& micro = OpenUsb(c.product);
    const unsigned char device = c.product == 7 ? 0x52 : kUsbEeprom;
    EEFalcorData image(&micro, &acq);
    int pages = 0;
    image.GetNumberEEPROMPages(&pages);
    EXPECT_EQ(pages, c.pages) << c.product;
    sim.clear_records();
    image.ReadFromUSBEEPROM(false);
    const std::vector<int> reads = EepromLengths(true, device);
    ASSERT_EQ(reads.size(), Requests(c.pages * 256)) << c.product;
    EXPECT_EQ(Sum(reads), c.pages * 256) << c.product;
  }
}

TEST_F(HeadIO, FalcorUltraWithTwoOutputsReadsEachAmplifierFromTwoVernierPages) {
  Micro& micro = OpenUsb(17);
  std::vector<uint8_t> p2 = Page2();
  p2[64] = 2;  // sensor outputs
  SetSpeeds(p2, {1, 2, 3, 4, 5, 6, 7, 8});
  PutUSBPage(0, FirstPage(37));
  PutUSBPage(1, p2);
  // Vernier pages 1 to 4 of the map are pages 6 to 9; four 63-byte entries each.
  for (int v = 0; v < 4; ++v) {
    std::vector<uint8_t> page(256, 0);
    for (int entry = 0; entry < 4; ++entry) std::memset(page.data() + 63 * entry, 0x10 * (v + 1) + entry, 63);
    PutUSBPage(6 + v, page);
  }
  acq.number_readout_speeds = 8;
  EEFalcorData image(&micro, &acq);
  ASSERT_EQ(image.ReadFromEEPROM(true), 0);
  for (int a = 0; a < 2; ++a)
    for (int s = 0; s < 8; ++s) {
      const int page = 2 * a + s / 4;  // vernier page 0 to 3
      const uint8_t expected = static_cast<uint8_t>(0x10 * (page + 1) + s % 4);
      EXPECT_EQ(acq.mVerniers[63 * (8 * a + s)], expected) << a << " " << s;
      EXPECT_EQ(acq.mVerniers[63 * (8 * a + s) + 62], expected) << a << " " << s;
    }
}

TEST_F(HeadIO, SecondAmplifierPageIsNotTakenForAContinuation) {
  // A head with one vernier page per amplifier and more speeds than a page
  // holds: the second page stays the second amplifier's.
  Micro& micro = OpenUsb(12);
  std::vector<uint8_t> p2 = Page2();
  p2[64] = 2;
  SetSpeeds(p2, {1, 2, 3, 4, 5, 6});
  PutUSBPage(0, FirstPage(20));
  PutUSBPage(1, p2);
  PutUSBPage(6, std::vector<uint8_t>(256, 0xA0));
  PutUSBPage(7, std::vector<uint8_t>(256, 0xB0));
  acq.number_readout_speeds = 6;
  const uint8_t untouched = acq.mVerniers[43 * 5];
  EEFalcorData image(&micro, &acq);
  ASSERT_EQ(image.ReadFromEEPROM(true), 0);
  EXPECT_EQ(acq.mVerniers[43 * 4], 0xA0);
  EXPECT_EQ(acq.mVerniers[43 * 5], untouched);  // the sixth entry of amplifier 0 is not on the chip
  EXPECT_EQ(acq.mVerniers[43 * 6], 0xB0);
}

TEST_F(HeadIO, StructureVersionAbove42IsRefusedBeforeConversion) {
  for (uint8_t version : {42, 43, 200}) {
    acq.IsValid = 0;  // the settings step marks the record valid
    Micro& micro = OpenUsb(12);
    PutUSBPage(0, FirstPage(version));
    PutUSBPage(1, Page2());
    sim.clear_records();
    EEFalcorData image(&micro, &acq);
    const int result = image.ReadFromEEPROM(true);
    if (version == 42) {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(image.IsStructureValid());
      EXPECT_EQ(acq.IsValid, 1);
    } else {
      EXPECT_EQ(result, 9);
      EXPECT_FALSE(image.IsStructureValid());
      EXPECT_EQ(std::string(image.GetLastError()), "Structure " + std::to_string(version) + " Not Recognised");
      EXPECT_EQ(acq.IsValid, 0);
      EXPECT_EQ(image.WriteToEEPROM(), 9);
      EXPECT_TRUE(EepromLengths(false).empty());
    }
  }
}

TEST_F(HeadIO, ResultTextsCarryTheLastErrorText) {
  EEFalcorData image(nullptr, &acq);
  const std::string missing = KelvoTest::UniquePath("absent.ini");
  ASSERT_EQ(image.ReadFromFile(missing.c_str()), 7);
  struct Case {
    int result;
    std::string text;
  } const cases[] = {
      {0, "0"},
      {1, "EEPROM error, eErrorGeneral"},
      {2, "EEPROM I2C Error, 2"},
      {3, "EEPROM Pattern Error, " + missing + " Not Found"},
      {4, "EEPROM Master Error, " + missing + " Not Found"},
      {5, "EEPROM error, EEPROM ID string incorrect, " + missing},
      {6, "EEPROM Error, " + missing},
      {7, "EEPROM Detector Error, " + missing + " Not Found"},
      {8, "EEPROM Error, no available vertical shift speeds"},
      {9, "EEPROM Version Error, " + missing},
      {10, "EEPROM error, 10"},
      {-1, "EEPROM error, -1"},
  };
  for (const Case& c : cases) EXPECT_EQ(image.getLastErrorString(c.result), c.text) << c.result;

  // The text a refused structure version left.
  Micro& micro = OpenUsb(12);
  PutUSBPage(0, FirstPage(43));
  EEFalcorData refused(&micro, &acq);
  ASSERT_EQ(refused.ReadFromEEPROM(true), 9);
  EXPECT_EQ(refused.getLastErrorString(9), "EEPROM Version Error, Structure 43 Not Recognised");
}

TEST_F(HeadIO, PCIWithoutAnEEPROMAnswersTwoAndLeavesTheImage) {
  Micro& micro = OpenPci();
  FitPciChip(TPciChip::None);
  EEFalcorData image(&micro, &acq);
  EXPECT_EQ(image.ReadFromEEPROM(true), 2);
  EXPECT_EQ(image.StructureVersion, 0u);
  EXPECT_EQ(image.COOLERTYPE, 2);
  EXPECT_EQ(acq.IsValid, 0);
}

TEST_F(HeadIO, X24C16ReadsItsBlocksAndFallsBackToTheTextCopyOnAWrongIdentity) {
  Micro& micro = OpenPci();
  FitPciChip(TPciChip::X24C16);
  auto p1 = FirstPage(12);
  std::copy(p1.begin(), p1.end(), card->head.Device(0x50).registers.begin());
  std::vector<uint8_t> p2 = Page2();
  p2[8] = 0x00, p2[9] = 0x04;  // 1024 columns
  std::copy(p2.begin(), p2.end(), card->head.Device(0x51).registers.begin());
  acq.number_readout_speeds = 0;
  {
    EEFalcorData image(&micro, &acq);
    EXPECT_EQ(image.ReadFromEEPROM(true), 0);
    EXPECT_EQ(image.IMAGEAREA[0], 1024);
    EXPECT_EQ(image.GetSerialNumber(), 4242);
    EXPECT_EQ(image.NumberOfVerticalPixels(), 0);
    EXPECT_EQ(image.DARKCOLUMNS[0], 0);
  }
  card->head.Device(0x50).registers[5] = 'X';
  // The controller reads its detector INI, now a text copy, when asked.
  WriteIni("", kTextCopy);
  {
    EEFalcorData image(&micro, &acq);
    EXPECT_EQ(image.ReadFromEEPROM(true), 0);
    EXPECT_EQ(image.DARKCOLUMNS[0], 33);
  }
  ASSERT_EQ(std::remove(ini.c_str()), 0);
  {
    EEFalcorData image(&micro, &acq);
    EXPECT_EQ(image.ReadFromEEPROM(true), 7);
    EXPECT_STREQ(image.GetLastError(), ini.c_str());
  }
}

TEST_F(HeadIO, LC256SkipsTheSpeedTableBeforeVersion14AndSettlesAfterTheFirstSelect) {
  for (uint8_t version : {13, 14}) {
    Micro& micro = OpenPci();
    FitPciChip(TPciChip::LC256);
    std::vector<uint8_t>& lc256 = card->head.Device(0x51).eeprom;
    auto p1 = FirstPage(version);
    std::copy(p1.begin(), p1.end(), lc256.begin());
    auto p2 = Page2();
    std::copy(p2.begin(), p2.end(), lc256.begin() + 256);
    std::vector<uint8_t> block8(256, 0);
    const float value = 2.5f;
    std::memcpy(block8.data() + 4 * 23, &value, 4);
    std::memcpy(block8.data() + 96, &value, 4);
    std::copy(block8.begin(), block8.end(), lc256.begin() + 8 * 256);
    acq.number_readout_speeds = 0;
    PaceCounter paces;
    EEFalcorData image(&micro, &acq);
    EXPECT_EQ(image.ReadFromEEPROM(true), 0);
    EXPECT_EQ(image.SPEED_PREAMP_STATE[3][2][1], version > 13 ? 2.5f : 0.0f);
    EXPECT_EQ(image.BASELINE_TEMP_CAL, version > 13 ? 2.5f : 0.0f);
    EXPECT_EQ(PaceCounter::fifties, 1);
  }
}

TEST_F(HeadIO, USBWriteSendsTheImageInOneBurstUnderLiftedProtection) {
  struct Case {
    int product;
    int length;
  } cases[] = {{12, 4088}, {7, 4096}, {0, 2560}, {17, 34 * 256 - 8}};
  for (const Case& c : cases) {
    Micro& micro = OpenUsb(c.product);
    const unsigned char device = c.product == 7 ? 0x52 : kUsbEeprom;
    sim.clear_records();
    EEFalcorData image(&micro, &acq);
    std::memcpy(image.IDSTRING, "Kelvo", 6);
    image.StructureVersion = 20;
    image.IMAGEAREA[0] = 777;
    EXPECT_EQ(image.WriteToEEPROM(), 0) << c.product;
    // One burst of the image after its address byte.
    const std::vector<int> writes = EepromLengths(false, device);
    ASSERT_EQ(writes.size(), Requests(c.length - 1)) << c.product;
    EXPECT_EQ(Sum(writes) + 1, c.length) << c.product;
    // The guard is lifted and set again (the colour head has none to lift).
    EXPECT_EQ(GuardLog(), c.product == 7 ? std::vector<int>{} : (std::vector<int>{1, 0})) << c.product;
    EXPECT_EQ(EepromLengths(true, device).size(), Requests(c.length - 1)) << c.product;  // the read-back
    EXPECT_EQ(std::memcmp(Eeprom(8, 6, device).data(), "Kelvo", 6), 0);
    int32_t columns = 0;
    std::memcpy(&columns, Eeprom(8 + 256 + 8, 4, device).data(), 4);
    EXPECT_EQ(columns, 777);
    EXPECT_EQ(acq.IsValid, 1);

    // What was written reads back as the same image.
    AcqData other;
    EEFalcorData again(&micro, &other);
    again.ReadFromUSBEEPROM(false);
    EXPECT_EQ(again.IMAGEAREA[0], 777);
  }
}

TEST_F(HeadIO, USBWriteFailuresAreReported) {
  {
    Micro& micro = OpenUsb(12);
    sim.set_i2c_nak(camera, 0, kUsbEeprom, 1);  // the chip does not acknowledge the next write
    sim.clear_records();
    EEFalcorData image(&micro, &acq);
    image.StructureVersion = 20;
    EXPECT_EQ(image.WriteToEEPROM(), 2);
    EXPECT_EQ(GuardLog(), (std::vector<int>{1, 0}));
  }
  {
    Micro& micro = OpenUsb(12);
    sim.set_weak_cell(camera, 0, kUsbEeprom, 8 + 300, 1);  // the image's 301st byte does not keep what it is given
    EEFalcorData image(&micro, &acq);
    image.StructureVersion = 20;
    EXPECT_EQ(image.WriteToEEPROM(), 6);
    EXPECT_STREQ(image.GetLastError(), "Error at byte 300");
  }
}

TEST_F(HeadIO, X24C16WritePacesEachBurstAndStopsAtAMismatch) {
  {
    Micro& micro = OpenPci();
    FitPciChip(TPciChip::X24C16);
    acq.number_readout_speeds = 0;
    EEFalcorData image(&micro, &acq);
    std::memcpy(image.IDSTRING, "Kelvo", 6);
    image.StructureVersion = 12;
    image.IMAGEAREA[1] = 333;
    PaceCounter paces;
    EXPECT_EQ(image.WriteToEEPROM(), 0);
    EXPECT_EQ(PaceCounter::tens, 6 * 16);
    EXPECT_EQ(WriteEnableLog(), (std::vector<int>{1, 0}));
    int32_t rows = 0;
    std::memcpy(&rows, card->head.Device(0x51).registers.data() + 12, 4);
    EXPECT_EQ(rows, 333);
  }
  {
    Micro& micro = OpenPci();
    FitPciChip(TPciChip::X24C16);
    card->head.Device(0x51).weakCells.insert(20);  // a byte of page 2
    acq.number_readout_speeds = 0;
    EEFalcorData image(&micro, &acq);
    std::memcpy(image.IDSTRING, "Kelvo", 6);
    image.StructureVersion = 12;
    PaceCounter paces;
    EXPECT_EQ(image.WriteToEEPROM(), 6);
    EXPECT_STREQ(image.GetLastError(), "Error at byte 20");
    EXPECT_EQ(WriteEnableLog().back(), 0);
    EXPECT_EQ(PaceCounter::tens, 2 * 16);
  }
}

TEST_F(HeadIO, X24C16VernierBytesArePacedOneByOne) {
  Micro& micro = OpenPci();
  FitPciChip(TPciChip::X24C16);
  acq.number_readout_speeds = 1;
  acq.mNumAmplifiers = 1;
  for (int j = 0; j < 43; ++j) acq.mVerniers[j] = static_cast<uint8_t>(j + 1);
  std::snprintf(acq.mADChannels[0].mSpeedPrefix, sizeof acq.mADChannels[0].mSpeedPrefix, "1A");
  acq.readout_speed[0] = 2.5f;
  EEFalcorData image(&micro, &acq);
  std::memcpy(image.IDSTRING, "Kelvo", 6);
  image.StructureVersion = 12;
  PaceCounter paces;
  EXPECT_EQ(image.WriteToEEPROM(), 0);
  const int label = static_cast<int>(std::strlen("1A2.5")) + 1;  // one pause per label byte
  EXPECT_EQ(PaceCounter::tens, 6 * 16 + label + 1 + 43);
  const auto& block = card->head.Device(0x52).registers;
  EXPECT_EQ(std::memcmp(block.data(), "1A2.5", 6), 0);
  EXPECT_EQ(block[7], 1);
  EXPECT_EQ(block[49], 43);
}

TEST_F(HeadIO, LC256WriteReadsEveryBlockBackAndReportsAFailedTransfer) {
  PaceCounter paces;
  {
    Micro& micro = OpenPci();
    FitPciChip(TPciChip::LC256);
    const std::vector<uint8_t>& lc256 = card->head.Device(0x51).eeprom;
    acq.number_readout_speeds = 0;
    EEFalcorData image(&micro, &acq);
    ASSERT_EQ(image.GetBaseAddress(), 0x51);
    std::memcpy(image.IDSTRING, "Kelvo", 6);
    image.StructureVersion = 14;
    image.BASELINE_TEMP_CAL = 1.5f;
    EXPECT_EQ(image.WriteToEEPROM(), 0);
    EXPECT_EQ(std::memcmp(lc256.data(), "Kelvo", 6), 0);
    float calibration = 0;
    std::memcpy(&calibration, lc256.data() + 8 * 256 + 96, 4);
    EXPECT_EQ(calibration, 1.5f);
    EXPECT_EQ(WriteEnableLog(), (std::vector<int>{1, 0}));
  }
  {
    Micro& micro = OpenPci();
    FitPciChip(TPciChip::LC256);
    card->head.Device(0x51).nakCount = 1;  // the chip does not acknowledge the next write
    EEFalcorData image(&micro, &acq);
    image.StructureVersion = 14;
    EXPECT_EQ(image.WriteToEEPROM(), 2);
    EXPECT_EQ(WriteEnableLog().back(), 0);
  }
}

TEST_F(HeadIO, TemperatureCircuitVersionBelow33NeedsOneChipRead) {
  Micro& micro = OpenPci();
  FitPciChip(TPciChip::X24C16);
  auto p1 = FirstPage(32);
  std::copy(p1.begin(), p1.end(), card->head.Device(0x50).registers.begin());
  EEFalcorData image(&micro, &acq);
  const int before = CardBurstReads();
  EXPECT_EQ(image.GetTemperatureCircuitVersion(), 0);
  EXPECT_EQ(CardBurstReads() - before, 1);
}

TEST_F(HeadIO, ImagesMadeAndDestroyedByTheFactoryCalls) {
  Micro& micro = OpenUsb(12);
  EEFalcorData* image = EEFalcorData::CreateEEFalcorData(&micro, &acq);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetProductId(), 12);
  EXPECT_EQ(image->GetBaseAddress(), 0x51);
  EXPECT_TRUE(image->IsStructureValid());
  EEFalcorData::DeleteEEFalcorData(image);
  EEFalcorData::DeleteEEFalcorData(nullptr);
  Micro& ostrel = OpenUsb(7);
  EEFalcorData colour(&ostrel, &acq);
  EXPECT_EQ(colour.GetBaseAddress(), 0x52);
}

TEST_F(HeadIO, VernierTextCopyFillsTheCountOfThisFamilyWithDefaults) {
  Micro& micro = OpenUsb(5);  // twelve verniers per pre-amp gain
  acq.number_readout_speeds = 1;
  acq.mNumAmplifiers = 1;
  acq.readout_channel[0] = 0;
  acq.readout_speed[0] = 2.5f;
  std::snprintf(acq.mADChannels[0].mSpeedPrefix, sizeof acq.mADChannels[0].mSpeedPrefix, "1A");
  acq.mVerniers[12] = 0x77;
  const std::string path = DetectorIni("[1A2.5]\n64=5\n66=7\n[1A2.5-HR]\n64=9\n");
  EEFalcorData image(&micro, &acq);
  EXPECT_EQ(image.ReadVerniersFromFile(path.c_str()), 0);
  EXPECT_EQ(acq.mVerniers[0], 5);
  EXPECT_EQ(acq.mVerniers[1], 8);
  EXPECT_EQ(acq.mVerniers[2], 7);
  EXPECT_EQ(acq.mVerniers[11], 8);
  EXPECT_EQ(acq.mVerniers[12], 0x77);  // past this family's twelve
}
