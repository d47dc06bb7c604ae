// Uploads, power, shutter and the small controller commands of a PCI card:
// the real PCI transport on the simulated driver, whose card program answers
// the instructions and keeps what they carried.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AcqData.h"
#include "AcqTimings.h"
#include "ControllerFixture.h"
#include "ControllerUnderTest.h"
#include "EngineRequests.h"
#include "KelvoClock.h"
#include "KelvoPaths.h"
#include "KelvoTestFiles.h"
#include "SimPciDriver.h"
#include "SlotState.h"
#include "UsbTestFixture.h"

namespace {


// NotePause is a free function with no fixture to write to, so the pauses gather in a variable
// shared by the tests; SetUp empties it so that no test sees another's entries.
std::vector<uint32_t> gPauses;
void NotePause(uint32_t ms) { gPauses.push_back(ms); }

// A test first calls Card() to put a card in the simulated world, then Open() to build the
// controller on it, and judges the controller by what the card recorded.
class MicroCommandsPciTest : public ControllerFolderTest {
 protected:
  MicroCommandsPciTest() : ControllerFolderTest("micro_commands") {}
  void SetUp() override {
    ControllerFolderTest::SetUp();
    gPauses.clear();
    KelvoUtility::SetSleepObserver(NotePause);
  }
  void TearDown() override {
    // The observer is taken off before the base class cleans up, so pauses made after the test no
    // longer reach gPauses.
    KelvoUtility::SetSleepObserver(nullptr);
    ControllerFolderTest::TearDown();
  }
  pcisim::SimCard& Card(uint16_t product = 0x0D) { return StartPciCard(world, product); }
  std::unique_ptr<ControllerUnderTest> Open() { return OpenPciController(ini); }
  // Keeps the order of execution and covers the card's whole record, so a test that issues the
  // same instruction more than once must compare counts or look at the last entry.
  static std::vector<pcisim::SimCard::Instruction> Coded(pcisim::SimCard& card, uint32_t code) {
    std::vector<pcisim::SimCard::Instruction> out;
    for (const auto& in : card.Executed())
      if (in.code == code) out.push_back(in);
    return out;
  }

  pcisim::SimPciWorld world;
};

// ---- Controller program ----

// The program files and the instructions a correct upload sends come from a
// Python writer of the file format; the card's record of each instruction
// must match them word for word.
TEST_F(MicroCommandsPciTest, ProgramFilesFromAnIndependentWriterGoOutAsItExpects) {
  int status = -1;
  // The 2>&1 brings the script's error text into output, which the assertion prints when the
  // writer fails.
  const std::string output =
      KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + COFF_WRITER + " " + dir + " 2>&1", &status);
  ASSERT_EQ(status, 0) << output;
  // Each line holds a file name, then the code, the three parameters and as many data words as the
  // instruction carries.
  std::ifstream expected(dir + "/expected.txt");
  std::vector<std::pair<std::string, pcisim::SimCard::Instruction>> lines;
  for (std::string line; std::getline(expected, line);) {
    std::istringstream in(line);
    std::string file;
    pcisim::SimCard::Instruction instruction;
    in >> file >> std::hex >> instruction.code >> instruction.p1 >> instruction.p2 >> instruction.p3;
    // The hex setting stays on the stream, so the data words are read as hex too. Extraction fails
    // at the end of the line, which ends the loop; a line without data words leaves data empty.
    for (uint32_t word; in >> word;) instruction.data.push_back(word);
    lines.emplace_back(file, instruction);
  }
  ASSERT_EQ(lines.size(), 4u);

  for (const char* file : {"full.out", "nodata.out", "codeless.out"}) {
    // A fresh card for each file keeps the uploads apart, so the sizes compared below are those of
    // one upload.
    pcisim::SimCard& card = Card();
    auto micro = Open();
    EXPECT_EQ(micro->UpLoadFile(file), 20002) << file;
    // Only instructions 1 and 6 belong to the upload; whatever else the controller sent to the
    // card is left out of the comparison.
    std::vector<pcisim::SimCard::Instruction> sent;
    for (const auto& in : card.Executed())
      if (in.code == 1 || in.code == 6) sent.push_back(in);
    std::vector<pcisim::SimCard::Instruction> want;
    for (const auto& line : lines)
      if (line.first == file) want.push_back(line.second);
    ASSERT_EQ(sent.size(), want.size()) << file << ": no data section, only instruction 1";
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].code, want[i].code) << file;
      EXPECT_EQ(sent[i].p1, want[i].p1) << file;
      EXPECT_EQ(sent[i].p2, want[i].p2) << file;
      EXPECT_EQ(sent[i].p3, want[i].p3) << file;
      EXPECT_EQ(sent[i].data, want[i].data) << file << " instruction " << sent[i].code;
      EXPECT_TRUE(sent[i].checksumGood) << file;
    }
  }
}

TEST_F(MicroCommandsPciTest, ProgramsThatDoNotFitTheirFileOrLeaveTheFolderSendNothing) {
  int status = -1;
  const std::string output =
      KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + COFF_WRITER + " " + dir + " 2>&1", &status);
  ASSERT_EQ(status, 0) << output;
  // The copy under sub is a program that uploads properly from the folder itself, so its refusal
  // below can only come from the path in its name.
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/sub' && cp '" + dir + "/full.out' '" + dir + "/sub/'").c_str()), 0);
  const char* refused[] = {"cut.out",  "far.out", "short.out", "missing.out", "sub/full.out",
                           "../" /* parent */, "..full.out", ""};
  pcisim::SimCard& card = Card();
  {
    // The block destroys this controller before the bare one further down opens the same card.
    auto micro = Open();
    for (const char* name : refused) {
      EXPECT_EQ(micro->UpLoadFile(name), 20006) << name;
      EXPECT_TRUE(Coded(card, 1).empty() && Coded(card, 6).empty()) << name;
    }
    EXPECT_EQ(micro->UpLoadFile(nullptr), 20006);
  }

  // A detector INI path without a folder would make a bare name open in the
  // working directory.
  char previous[4096] = {};
  // The working directory belongs to the whole process, so it is saved here and put back at the
  // end. The block in between uses EXPECT only: a failing ASSERT would return early and leave
  // later tests in the wrong directory.
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // The test folder becomes the working directory, so full.out could be opened there by its bare
  // name. The refusals therefore show that the name is not looked up in the working directory.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  {
    // Built by hand because Open() passes ini, while this case needs an INI path with no folder in
    // it. VirtualiseInterrupt must answer 20002 first, so that the refusals concern the file and
    // not the card.
    ControllerUnderTest bare("detector.ini", 0);
    bare.OpenPCIDriver();
    EXPECT_EQ(bare.VirtualiseInterrupt(false), 20002);
    EXPECT_EQ(bare.UpLoadFile("full.out"), 20006);
    EXPECT_EQ(bare.UpFlexFile("full.out"), 20053);
  }
  EXPECT_EQ(chdir(previous), 0);
  // The card's record spans both controllers, so this covers the program and the bitstream
  // attempts of the whole test.
  EXPECT_TRUE(Coded(card, 1).empty() && Coded(card, 26).empty());
}

// ---- FPGA bitstream ----

TEST_F(MicroCommandsPciTest, BitstreamGoesOutInWholeWordsAndTheCardsAnswerDecides) {
  // 1001 bytes make 250 whole words and one byte over, which forces a padded word: 251 words, or
  // 1004 bytes. The pattern changes from byte to byte, so swapped or shifted data would show.
  std::string bytes(1001, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 13));
  ASSERT_TRUE(KelvoTest::WriteFile(dir + "/head.rbf", bytes));
  pcisim::SimCard& card = Card();
  auto micro = Open();
  micro->m_falcorGeneration = 0;
  // Opening the controller may pause as well; clearing here leaves only the pauses of the upload.
  gPauses.clear();
  EXPECT_EQ(micro->UpFlexFile("head.rbf"), 20002);
  auto sent = Coded(card, 26);
  ASSERT_EQ(sent.size(), 1u);
  // The first parameter is the padded length in bytes, 251 x 4, not the 1001 bytes of the file.
  EXPECT_EQ(sent[0].p1, 1004u);
  ASSERT_EQ(sent[0].data.size(), 251u);
  EXPECT_TRUE(sent[0].checksumGood);
  uint32_t last = 0;
  // Byte 1000 is 0xA5 ^ 0xC8 = 0x6D, as 1000 x 13 = 13000 ends in 0xC8. Copied into a zeroed word,
  // it gives the expected last word with its three padding bytes at zero.
  std::memcpy(&last, bytes.data() + 1000, 1);
  EXPECT_EQ(sent[0].data.back(), last) << "the bytes completing the last word are zero";
  EXPECT_TRUE(gPauses.empty()) << "no settle time for a head without the engine FPGA";

  // The file is good and is sent, but the card answers 3, which gives 20052. A file that cannot be
  // opened gives 20053 and sends nothing, so the count at the end stays at two. The settle pause
  // is made even though the card's answer was a failure.
  card.bitstreamAnswer = 3;
  micro->m_falcorGeneration = 1;
  gPauses.clear();
  EXPECT_EQ(micro->UpFlexFile("head.rbf"), 20052);
  EXPECT_EQ(gPauses, std::vector<uint32_t>{4000}) << "an engine-FPGA head settles after its bitstream";
  EXPECT_EQ(micro->UpFlexFile("absent.rbf"), 20053);
  EXPECT_EQ(Coded(card, 26).size(), 2u);
}

// ---- Versions, sensor format, power ----

TEST_F(MicroCommandsPciTest, VersionsComeFromTheCardAndTheProgramVersionIsKeptPerSlot) {
  pcisim::SimCard& card = Card();
  // Each 32-bit word is split into its upper and lower half, upper first: 0x00260001 becomes 0x26
  // and 1. The program version splits the same way, 0x000200A5 into 2 and 0xA5.
  card.hardwareWords[0] = 0x00260001;
  card.hardwareWords[1] = 0x00030004;
  card.programVersion = 0x000200A5;
  auto micro = Open();
  Micro::THardware hardware{};
  EXPECT_EQ(micro->GetHardware(&hardware), 20002u);
  EXPECT_EQ(hardware.words[0], 0x26);
  EXPECT_EQ(hardware.words[1], 1);
  EXPECT_EQ(hardware.words[2], 3);
  EXPECT_EQ(hardware.words[3], 4);
  EXPECT_EQ(hardware.extra, 0u);
  unsigned int first = 0, second = 0;
  // Naming the class in the call runs the version of Micro itself, whatever the test subclass may
  // override.
  EXPECT_EQ(micro->Micro::GetUpSoftware(&first, &second), 20002u);
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(second, 0xA5u);
  // The first index is the slot, 0 for this controller, and the second picks the lower half of the
  // version. BaselineClamp decides by this stored number, as a later test shows.
  EXPECT_EQ(sVersion[0][1], 0xA5u);

  unsigned char format[24];
  // The bytes count up from 1, so the first word 0x04030201 proves that they are packed lowest
  // byte first. The 24 bytes make six words, while the first parameter stays a byte count.
  for (int i = 0; i < 24; ++i) format[i] = static_cast<unsigned char>(i + 1);
  EXPECT_EQ(micro->SetSensorFormat(format), 20002u);
  auto sent = Coded(card, 19);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].p1, 24u);
  ASSERT_EQ(sent[0].data.size(), 6u);
  EXPECT_EQ(sent[0].data[0], 0x04030201u);
}

// Instruction 46 with parameter 2 asks for the power state, 1 switches on and 0 switches off. A
// camera already in the wanted state gets the question alone.
TEST_F(MicroCommandsPciTest, CameraPowerAsksFirstAndCountsASilentSwitchAsTheCardIntends) {
  struct Case {
    bool on;              // PowerOnCamera, else PowerOffCamera
    uint32_t state;       // the card's power state before
    bool silent;          // the card does not answer while switching
    unsigned int result;
    std::vector<uint32_t> sent;  // p1 of each instruction 46
  };
  // The two silent rows differ on purpose: no answer while switching on still counts as success,
  // 20002, while no answer while switching off is reported as 20990.
  const Case cases[] = {
      {true, 1, false, 20002, {2}},      {true, 0, false, 20002, {2, 1}}, {true, 0, true, 20002, {2, 1}},
      {false, 0, false, 20002, {2}},     {false, 1, false, 20002, {2, 0}}, {false, 1, true, 20990, {2, 0}},
  };
  for (const Case& c : cases) {
    pcisim::SimCard& card = Card();
    card.powerState = c.state;
    card.silentWhileSwitchingPower = c.silent;
    auto micro = Open();
    // Without this flag both the question and the switch are skipped, and PowerOnCamera still
    // answers 20002, as the check after the loop shows.
    micro->m_corsalindPCIe = true;
    EXPECT_EQ(c.on ? micro->PowerOnCamera() : micro->PowerOffCamera(), c.result) << c.on << c.state << c.silent;
    std::vector<uint32_t> sent;
    for (const auto& in : Coded(card, 46)) sent.push_back(in.p1);
    EXPECT_EQ(sent, c.sent) << c.on << c.state << c.silent;
  }
  pcisim::SimCard& card = Card();
  auto micro = Open();
  EXPECT_EQ(micro->PowerOnCamera(), 20002u) << "no power switching on other cards";
  EXPECT_TRUE(Coded(card, 46).empty());
}

// ---- Shutter ----

struct ShutterCase {
  // The first six numbers of a row are the inputs, loaded into AcqData in the loop; pciCode is the
  // first parameter expected in instruction 22.
  int mode, type, readMode, acqMode, customBg, custom;
  uint32_t pciCode;
  unsigned char latch;  // register byte on an engine-FPGA head
};

TEST_F(MicroCommandsPciTest, ShutterSettingsGiveTheCardsCodeAndTheLatchByte) {
  // Rows can be read in pairs. The first two differ only in acquisition mode, 1 against 4, and the
  // code goes from 9 to 13. Mode 2 gives 7 with type 0 and 15 with type 1, so the type adds 8. The
  // latch byte does not follow the card's code: code 13 appears with latch 0, 2 and 1.
  const ShutterCase cases[] = {
      {0, 1, 4, 1, 2, 0, 9, 0},  {0, 1, 4, 4, 2, 0, 13, 0}, {0, 1, 0, 1, 2, 0, 13, 2},
      {2, 0, 4, 1, 2, 0, 7, 1},  {2, 1, 4, 1, 2, 0, 15, 2}, {3, 0, 4, 1, 2, 0, 0, 2},
      {1, 0, 4, 1, 2, 2, 7, 1},  {1, 0, 4, 1, 0, 0, 1, 1},  {1, 0, 4, 10, 0, 0, 5, 1},
      {1, 1, 0, 1, 2, 1, 10, 2}, {5, 0, 4, 1, 2, 0, 1, 2},  {4, 1, 4, 10, 2, 0, 13, 1},
  };
  pcisim::SimCard& card = Card();
  auto micro = Open();
  micro->m_falcorGeneration = 1;
  // One AcqData serves all rows, so the loop must set every field that a row names, or a value
  // would carry over from the row before.
  AcqData acq;
  for (const ShutterCase& c : cases) {
    acq.shutter.SetMode(static_cast<char>(c.mode));
    acq.shutter.SetType(static_cast<char>(c.type));
    acq.shutter.SetCustomBgMode(static_cast<char>(c.customBg));
    acq.shutter.SetCustomMode(static_cast<char>(c.custom));
    // Times are given in seconds and sent in whole milliseconds: 0.0256 s is 25.6 ms and goes out
    // as 26, and 0.0104 s is 10.4 ms and goes out as 10. One rounds up and one down, so plain
    // truncation would fail.
    acq.shutter.SetOpeningTime(0.0256f);
    acq.shutter.SetClosingTime(0.0104f);
    acq.readout_mode = static_cast<uint8_t>(c.readMode);
    acq.mode = static_cast<uint8_t>(c.acqMode);
    // The card keeps the instructions of earlier rows, so the check is that exactly one more
    // arrived.
    const size_t before = Coded(card, 22).size();
    EXPECT_EQ(micro->SetShutter(acq), 20002u) << c.mode << " " << c.type;
    auto sent = Coded(card, 22);
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().p1, c.pciCode) << "mode " << c.mode << " type " << c.type << " read " << c.readMode
                                          << " acq " << c.acqMode;
    EXPECT_EQ(sent.back().p2, 26u) << "opening time in milliseconds, rounded";
    EXPECT_EQ(sent.back().p3, 10u);
    EXPECT_EQ(card.head.ReadRegister(kEngine, 0x36), c.latch) << "mode " << c.mode << " type " << c.type;
  }
  // External shutter control adds bit 7 and the external code in bits 4-6.
  acq.shutter.SetMode(0);
  acq.shutter.SetType(1);
  acq.readout_mode = 4;
  acq.mbExternalShutterControl = true;
  acq.shutter.SetExternalMode(1);
  acq.shutter.SetExternalType(0);
  EXPECT_EQ(micro->SetShutter(acq), 20002u);
  // 0x90 is bit 7 plus external code 1 in bits 4 to 6; the low bits are 0, the latch that mode 0
  // with type 1 has in the first row of the table.
  EXPECT_EQ(card.head.ReadRegister(kEngine, 0x36), 0x90);
}

TEST_F(MicroCommandsPciTest, ShutterModeWithoutACardCodeIsRefusedUnsent) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  AcqData acq;
  // Modes 0 to 5 have codes in the table of the previous test; 6 is the first one past them.
  acq.shutter.SetMode(6);
  EXPECT_EQ(micro->SetShutter(acq), 20066u);
  EXPECT_TRUE(Coded(card, 22).empty());
}

// ---- Small commands ----

TEST_F(MicroCommandsPciTest, SmallCommandsCarryTheirArguments) {
  pcisim::SimCard& card = Card();
  card.capabilities = {1, 4};  // the driver takes the operation mode
  card.auxInputs[2] = 0x5A;
  auto micro = Open();
  int value = -1;
  EXPECT_EQ(micro->ReadAUXPort(2, &value), 20002u);
  EXPECT_EQ(value, 0x5A);
  EXPECT_EQ(micro->WriteAUXPort(1, 7), 20002u);
  EXPECT_EQ(card.auxOutputs[1], 7u);
  EXPECT_EQ(micro->SetOperationMode(3), 20002u);
  EXPECT_EQ(card.operationMode, 3u) << "the transport is told too";
  EXPECT_EQ(micro->ReadyNextKinetic(), 20002u);
  EXPECT_EQ(micro->SetPCIMode(4, 5), 20002u);
  const auto executed = card.Executed();
  std::vector<std::vector<uint32_t>> words;
  // Instructions 2 and 3 are not what these commands are checked for and are dropped, so the list
  // must match the five commands in order and with nothing between them.
  for (const auto& in : executed)
    if (in.code != 2 && in.code != 3) words.push_back({in.code, in.p1, in.p2, in.p3});
  const std::vector<std::vector<uint32_t>> want = {
      {11, 2, 0, 0}, {12, 1, 7, 0}, {24, 3, 0, 0}, {23, 0, 0, 0}, {37, 4, 5, 0}};
  EXPECT_EQ(words, want);

  // A refusal word from the card comes back unchanged as the result, 9 here, and not as one of the
  // library's own codes.
  card.refuseWithWord = 9;
  value = -1;
  EXPECT_EQ(micro->ReadAUXPort(2, &value), 9u);
  EXPECT_EQ(value, -1) << "a refused read leaves the value alone";
  EXPECT_EQ(micro->SetOperationMode(2), 9u);
  EXPECT_EQ(card.operationMode, 2u) << "the transport is told whatever the card answered";
}

TEST_F(MicroCommandsPciTest, BaselineClampFollowsTheProgramVersionOrTheEngineRegisters) {
  struct Case {
    uint32_t version;
    std::vector<std::vector<uint32_t>> sent;
  };
  // The versions sit on either side of the two limits: instruction 36 is sent from 146 on, and
  // instruction 38 with the level joins it from 162 on. Below 146 nothing is sent, yet the call
  // still succeeds.
  const Case cases[] = {{145, {}}, {146, {{36, 1}}}, {161, {{36, 1}}}, {162, {{36, 1}, {38, 500}}}};
  for (const Case& c : cases) {
    pcisim::SimCard& card = Card();
    auto micro = Open();  // a card's own product id: not of the Brevan type
    // The version goes straight into the slot's entry after Open(), so that no value stored
    // earlier decides the case.
    sVersion[0][1] = c.version;
    EXPECT_EQ(micro->BaselineClamp(1, 500), 20002u);
    std::vector<std::vector<uint32_t>> sent;
    for (const auto& in : card.Executed())
      if (in.code == 36 || in.code == 38) sent.push_back({in.code, in.p1});
    EXPECT_EQ(sent, c.sent) << c.version;
  }
  // A Brevan-type head (a USB camera of product 5, beside the card) with
  // engine FPGA version 3 gets the level, or 0 when the clamp is off, in its
  // two clamp registers.
  pcisim::SimCard& card = Card();
  const int camera = sim.add_device(1, 0x136E, 5, 0x0100);
  ControllerUnderTest micro(ini, 0);
  micro.m_fpgaVersion = 3;
  // On a card, version 200 would send both instructions. The last check finds no instruction 36,
  // so the engine registers replace the card's route here and do not add to it.
  sVersion[0][1] = 200;
  auto clampRegister = [&](unsigned char reg) {
    // The start value 0xAA differs from every expected byte, so a register read that delivers
    // nothing cannot pass for a zero.
    unsigned char value = 0xAA;
    sim.get_i2c_register(camera, 0, kEngine, reg, &value, 1);
    return value;
  };
  // The level goes out high byte first over the two registers: 500 is 0x1F4, so 0x01 lands in 0x8D
  // and 0xF4 in 0x8E.
  EXPECT_EQ(micro.BaselineClamp(1, 0x1F4), 20002u);
  EXPECT_EQ(clampRegister(0x8D), 0x01);
  EXPECT_EQ(clampRegister(0x8E), 0xF4);
  EXPECT_EQ(micro.BaselineClamp(0, 500), 20002u);
  EXPECT_EQ(clampRegister(0x8D), 0x00);
  EXPECT_EQ(clampRegister(0x8E), 0x00);
  EXPECT_TRUE(Coded(card, 36).empty());
  // sVersion outlives the fixture, so the planted 200 is cleared for the tests that follow.
  sVersion[0][1] = 0;
}

TEST_F(MicroCommandsPciTest, EepromProtectionNeedsAUSBCamera) {
  Card();
  auto micro = Open();
  EXPECT_EQ(micro->I2CEepromProtection(1), 20013u);
  EXPECT_EQ(micro->I2CEepromProtection(0), 20013u);
}

// ---- Checks without hardware ----

TEST(MicroValidation, MultiTrackScanReportsTheFirstFailingParameter) {
  ControllerUnderTest micro{ControllerUnderTest::NoTransport{}};
  AcqData acq;
  acq.no_vertical_pixels = 40;
  acq.no_horizontal_pixels = 100;
  acq.readout_index = 0;
  // The channel is found in two steps: readout_index 0 selects readout_channel[0], which names
  // channel 1, so the pipeline length of 10 has to be set on that channel.
  acq.readout_channel[0] = 1;
  acq.mADChannels[1].mPipeLine = 10;
  struct Case {
    int height, tracks, left, right, hbin, vbin, gap, offset, skip, subFrames;
    unsigned int result;
  };
  // Three tracks of 10 rows with two gaps of 5 fill the 40 rows exactly, and an offset of 2 takes
  // them to 42. A gap of 6 also makes 42 but is reported as a gap error, 20083. The rows with
  // 2000000000 need products beyond the range of a 32-bit int and must still be refused, not wrap
  // round to a sum that fits.
  const Case cases[] = {
      {10, 3, 1, 100, 1, 1, 5, 2, 0, 1, 20084},  // e1 = 40, e2 = 42
      {10, 3, 1, 100, 1, 1, 5, 0, 0, 1, 20002},  {0, 1, 1, 100, 1, 1, 0, 0, 0, 1, 20066},
      {41, 1, 1, 100, 1, 1, 0, 0, 0, 1, 20066},  {10, 5, 1, 100, 1, 1, 0, 0, 0, 1, 20067},
      {10, 1, 0, 100, 1, 1, 0, 0, 0, 1, 20068},  {10, 1, 1, 101, 1, 1, 0, 0, 0, 1, 20069},
      {10, 1, 50, 58, 1, 1, 0, 0, 0, 1, 20069},  {10, 1, 1, 100, 3, 10, 0, 0, 0, 1, 20076},
      {10, 1, 1, 100, 20, 10, 0, 0, 0, 1, 20076}, {10, 1, 1, 100, 2, 5, 0, 0, 0, 1, 20077},
      {10, 1, 1, 100, 1, 3, 0, 0, 0, 1, 20077},  {10, 1, 1, 100, 1, 0, 0, 0, 0, 1, 20077},
      {10, 2, 1, 100, 1, 1, -1, 0, 0, 1, 20083}, {10, 3, 1, 100, 1, 1, 6, 0, 0, 1, 20083},
      {10, 1, 1, 100, 1, 1, 0, -1, 0, 1, 20084}, {10, 1, 1, 100, 1, 1, 0, 0, -1, 2, 20085},
      {10, 1, 1, 100, 1, 1, 0, 0, 31, 2, 20085}, {10, 1, 1, 100, 1, 1, 0, 0, 0, 0, 20086},
      {10, 1, 1, 100, 1, 1, 0, 0, 10, 4, 20002}, {10, 1, 1, 100, 1, 1, 0, 0, 11, 4, 20086},
      {10, 2000000000, 1, 100, 1, 1, 0, 0, 0, 1, 20067},
      {10, 1, 1, 100, 1, 1, 0, 0, 2000000000, 2000000000, 20085},
  };
  for (const Case& c : cases)
    EXPECT_EQ(micro.ValidateMultiTrackScan(&acq, c.height, c.tracks, c.left, c.right, c.hbin, c.vbin, c.gap, c.offset,
                                           c.skip, c.subFrames),
              c.result)
        << c.height << " " << c.tracks << " " << c.left << "-" << c.right << " bin " << c.hbin << "x" << c.vbin
        << " gap " << c.gap << " offset " << c.offset << " skip " << c.skip << " sub " << c.subFrames;
}

// The refusals are checked from the outside in: no list, no tracks, a trigger without a section,
// then the file. The last call differs from the one before only in its trigger, so 20006 shows
// that the list and count were accepted.
TEST(MicroValidation, RandomTracksNeedAListAndTheMasterFilesFigures) {
  ControllerUnderTest micro{ControllerUnderTest::NoTransport{}};
  AcqData acq;
  int tracks[4] = {1, 10, 20, 30};
  EXPECT_EQ(micro.ValidateRandomTracks(&acq, nullptr, 2), 20094u);
  EXPECT_EQ(micro.ValidateRandomTracks(&acq, tracks, 0), 20094u);
  acq.trigger_source = 10;  // no section letter for this trigger
  EXPECT_EQ(micro.ValidateRandomTracks(&acq, tracks, 2), 20094u);
  acq.trigger_source = 0;
  EXPECT_EQ(micro.ValidateRandomTracks(&acq, tracks, 2), 20006u) << "no master file: its figures are unavailable";
}

TEST(MicroValidation, DumpGateNeedsEMGainASingleRegisterAndItsMasterFileSection) {
  const std::string folder = KelvoTest::UniqueDir("dump_gate");
  const std::string header =
      "FileVersion = 3\nStructureVersion = 2\nVersion = 5\nSupportsGetKeepCleanTimeFunction = 1\n"
      "CCD = TEST1024_BV\n\n";
  auto section = [](const char* name) {
    return std::string("<") + name + "> test>\n<LB1>\n<READROWS>\nHS 1 00000000 1000 0 0\n<\\READROWS>\n<\\LB1>\n<\\" +
           name + ">\n";
  };
  // The sections have the same body and differ only in name. The two files differ only in FIHCDN,
  // so that section alone decides between the first row and the plain.mst row.
  ASSERT_TRUE(KelvoTest::WriteFile(folder + "/gate.mst", header + section("SINCIN") + section("FIHCDN") + "-1\n"));
  ASSERT_TRUE(KelvoTest::WriteFile(folder + "/plain.mst", header + section("SINCIN") + "-1\n"));
  struct Case {
    bool em;
    int registerSize;
    const char* master;
    bool available;
  };
  // Each refused row changes one thing from the first, which is available. With 1024 pixels a
  // register of 2048 is refused while 1500 passes, so the size need not equal the pixel count.
  const Case cases[] = {{true, 1024, "gate.mst", true},   {false, 1024, "gate.mst", false},
                        {true, 2048, "gate.mst", false},  {true, 1500, "gate.mst", true},
                        {true, 1024, "plain.mst", false}, {true, 1024, "absent.mst", false}};
  ControllerUnderTest micro{ControllerUnderTest::NoTransport{}};
  for (const Case& c : cases) {
    AcqData acq;
    acq.no_horizontal_pixels = 1024;
    acq.mbEMRegisterPresent = c.em;
    acq.mEMCCDRegisterSize = c.registerSize;
    const std::string path = folder + "/" + c.master;
    acq.mMasterFile = new char[path.size() + 1];
    std::memcpy(acq.mMasterFile, path.c_str(), path.size() + 1);
    EXPECT_EQ(micro.IsDumpGateAvailable(&acq), c.available) << c.em << " " << c.registerSize << " " << c.master;
  }
}

// A refused value must leave the earlier one in place: after 2 and -1 are turned down, the
// horizontal flip still reads 1.
TEST(MicroValidation, OrientationAndTextsKeepOnlyValuesTheyCanHold) {
  ControllerUnderTest micro{ControllerUnderTest::NoTransport{}};
  int value = -1;
  EXPECT_EQ(micro.SetDataHFlip(1), 20002u);
  EXPECT_EQ(micro.SetDataHFlip(2), 20066u);
  EXPECT_EQ(micro.SetDataHFlip(-1), 20066u);
  EXPECT_EQ(micro.GetDataHFlip(&value), 20002u);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(micro.SetDataVFlip(0), 20002u);
  EXPECT_EQ(micro.SetDataRotate(2), 20002u);
  EXPECT_EQ(micro.SetDataRotate(3), 20066u);
  EXPECT_EQ(micro.GetDataRotate(&value), 20002u);
  EXPECT_EQ(value, 2);
  // One flip is enough, since the vertical one was set to 0 above.
  EXPECT_TRUE(micro.IsFlipSet());
  EXPECT_TRUE(micro.IsRotateSet());

  micro.SetControllerCardModel("CCI-23456");  // 9 characters
  EXPECT_STREQ(micro.GetControllerCardModel(), "CCI-23456");
  // A text that is too long is refused whole and the old one stays; it is not cut to fit.
  micro.SetControllerCardModel("CCI-234567");  // 10: no room for the terminator
  EXPECT_STREQ(micro.GetControllerCardModel(), "CCI-23456");
  micro.SetControllerCardModel("CCI-2345678");
  EXPECT_STREQ(micro.GetControllerCardModel(), "CCI-23456");
  micro.SetControllerCardModel(nullptr);
  EXPECT_STREQ(micro.GetControllerCardModel(), "CCI-23456");

  // This text is cut instead of refused: of four characters the first three are kept.
  char config[] = "ABCD";
  micro.SetSystemConfig(config);
  EXPECT_STREQ(micro.GetSystemConfig(), "ABC");
}

}  // namespace
