// Head preparation on the slot's controller over a simulated USB camera or
// PCI card: which registers each family gets, the shutter and trigger
// decisions, the texts kept, and what a refused edge flag holds back. A USB
// camera's transfers are read from the controller's own I2C log; a PCI
// card's from the instructions its program carried out, where the register
// transfers are instructions 27 to 30.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AcqData.h"
#include "EngineRequests.h"
#include "SlotWithSpeeds.h"
#include "ControllerFixture.h"
#include "ControllerI2CLog.h"
#include "KelvoClock.h"
#include "PatternGeneratorProbe.h"
#include "PhotonCounting.h"
#include "PreparingController.h"
#include "SimPciDriver.h"
#include "SlotState.h"

namespace {

using Log = TransferLog;
using PrepHead = Preparing<ControllerUnderTest>;

// One instruction the card carried out as a log line: "W dd rr vv" (27),
// "R dd rr" (28), "B dd xx.." (29), "r dd n" (30), else "I code p1 p2".
std::string CardTransfer(const pcisim::SimCard::Instruction& in) {
  // The masks to 0xFF keep each number at two digits, so the longest fixed line, such as "W 70 FA
  // A5", is ten characters. A block of arbitrary length is collected in a string instead, with
  // this buffer holding one byte's text at a time.
  char text[48];
  switch (in.code) {
    case 27:
      std::snprintf(text, sizeof text, "W %02X %02X %02X", in.p1 & 0xFF, in.p2 & 0xFF, in.p3 & 0xFF);
      return text;
    case 28:
      std::snprintf(text, sizeof text, "R %02X %02X", in.p1 & 0xFF, in.p2 & 0xFF);
      return text;
    case 29: {
      std::snprintf(text, sizeof text, "B %02X", in.p1 & 0xFF);
      std::string line = text;
      for (uint32_t byte : in.data) {
        std::snprintf(text, sizeof text, " %02X", byte & 0xFF);
        line += text;
      }
      return line;
    }
    case 30:
      std::snprintf(text, sizeof text, "r %02X %02X", in.p1 & 0xFF, in.p2 & 0xFF);
      return text;
    default:
      // Other instructions are written in decimal, unlike the hex transfer lines: code 12 with
      // parameters 8 and 3 becomes "I 12 8 3".
      return "I " + std::to_string(in.code) + " " + std::to_string(in.p1) + " " + std::to_string(in.p2);
  }
}

// The settings, the simulated hardware and the log positions live for one whole test, while Fresh
// replaces the controller as often as a case needs. What a case stores in acq therefore stays
// there for the next case unless that case sets it again.
class PrepareTest : public ControllerFolderTest {
 protected:
  PrepareTest() : ControllerFolderTest("prepare") {}
  void SetUp() override {
    ControllerFolderTest::SetUp();
    // The ini has to be written before Fresh, because the controller is constructed from it. It
    // switches on the I2C log in hex, the form in which the expected lines are written.
    WriteIni("LogI2C=1\nHexI2C=1\n");
    i2cLog.Open(dir + "/I2CLog0.txt");
    KelvoUtility::SetTimeScale(0.001);
    probe.ResetSettings();
    acq.readout_index = 0;
    acq.number_readout_speeds = 1;
    acq.readout_speed[0] = 5.0f;
    acq.readout_channel[0] = 0;
    std::strcpy(acq.mADChannels[0].mSpeedPrefix, "1A");
    Fresh(0, false);
  }
  void TearDown() override {
    // The controller goes first, because its destruction clears the slot's timing program and it
    // should not run on after the settings and files below it are reset. The time scale is static
    // state and must go back to 1.0 for the tests that follow.
    head.reset();
    KelvoUtility::SetTimeScale(1.0);
    probe.ResetSettings();
    patternGenerator[0].ClearPattern();
    fakefiles::Clear();
    ControllerFolderTest::TearDown();
  }

  // A new controller of slot 0: over a simulated USB camera of the product,
  // or over the simulated PCI card (no USB camera plugged). Its engine
  // reports an ADC calibration done at once.
  void Fresh(int product, bool usb = true) {
    // The old controller must be gone before the new one is built. Assigning to head alone would
    // construct the second while the first still held slot 0, and the first would then clear the
    // slot's timing program after the new one had started.
    head.reset();
    usbHead = usb;
    acq.bFalcor = usb;  // a PCI head's detector INI does not set "Falcor"
    // One simulated camera is used throughout a test: the first USB head plugs it in, and later
    // ones give the same device another product number. A handle of 0 means that none is plugged
    // in.
    if (usb) {
      if (camera == 0) camera = sim.add_device(1, kVendor, static_cast<unsigned>(product), 0x0100);
      else sim.set_identity(camera, kVendor, static_cast<unsigned>(product), 0x0100);
      sim.set_calibration_delay(camera, 0);
      head = std::make_unique<PrepHead>(ini, 0);
    } else {
      // The camera has to be unplugged before the controller is constructed, or it would find a
      // USB device. The card is started once per test and then kept.
      if (camera != 0) sim.unplug(camera);
      camera = 0;
      if (card == nullptr) card = &StartPciCard(world);
      card->head.Device(kEngine).calibrationDelayReads = 0;
      head = std::make_unique<PrepHead>(ini, 0);
      head->OpenPCIDriver();
      ASSERT_EQ(head->VirtualiseInterrupt(false), 20002);
    }
    ASSERT_EQ(head->GetUSBDevicePresent(), usb);
    // The controller before it cleared the slot's timing program as it went.
    ASSERT_TRUE(LoadReadoutProgram(patternGenerator[0], acq));
    // Fresh leaves the head in the engine generation. A test of an earlier one must set 0 after
    // Fresh or Product, since both can put back the 1.
    head->m_falcorGeneration = 1;
    speeds.Use(*head);
    headProduct = product;
    SetRegister(kEngine, 0x80, 0x80);
    // Drops the transfers made while opening, so that a test which calls a preparation method
    // directly and then Take sees that method's traffic alone.
    Take();
  }
  // The same controller while the head stays the same.
  void Product(int id, bool usb = true) {
    // An unchanged head keeps its controller, with everything that one remembers from earlier
    // preparations. Tests that need a first preparation in each case call Fresh instead. SetUp
    // leaves a PCI head with product 0, so Product(0) still builds a USB controller.
    if (id != headProduct || usb != usbHead) Fresh(id, usb);
  }
  void SetRegister(unsigned device, unsigned reg, unsigned char value) {
    if (usbHead) sim.set_i2c_register(camera, 0, device, reg, &value, 1);
    else card->head.Device(static_cast<uint8_t>(device)).registers[reg & 0xFF] = value;
  }
  // The transfers since the last call.
  Log Take() {
    if (usbHead) return i2cLog.Take();
    // With a card the text log is emptied and thrown away, so that its lines cannot turn up in a
    // later Take after a change to a USB camera.
    i2cLog.Take();
    const auto all = card->Executed();
    Log out;
    // The card hands back its whole history, so the position of the last call picks out the new
    // part: with 40 taken and 55 carried out, entries 40 to 54 are returned. The minimum keeps the
    // start within the list if it has become shorter.
    for (size_t i = std::min(executedTaken, all.size()); i < all.size(); ++i) out.push_back(CardTransfer(all[i]));
    executedTaken = all.size();
    return out;
  }
  Log Prepare() {
    // Whatever a test did to the head beforehand is discarded, so the returned log holds the
    // traffic of PrepareFalcor alone.
    Take();
    head->PrepareFalcor(acq);
    return Take();
  }
  // The lines of a log that start with one of the prefixes, in order.
  static Log Only(const Log& log, std::initializer_list<const char*> prefixes) {
    Log out;
    for (const std::string& line : log)
      for (const char* p : prefixes)
        if (line.rfind(p, 0) == 0) {
          out.push_back(line);
          // Stops at the first matching prefix, so a line that fits two of them is kept once and
          // the result can be compared line for line.
          break;
        }
    return out;
  }
  // The head model text the settings own.
  void SetHead(const char* model) {
    // The old text is freed before the new one is copied, so the argument must not point into
    // acq.szHead. The array form of new matches the delete[] used here and on the next call.
    delete[] acq.szHead;
    acq.szHead = new char[std::strlen(model) + 1];
    std::strcpy(acq.szHead, model);
  }

  pcisim::SimPciWorld world;
  pcisim::SimCard* card = nullptr;
  int camera = 0;
  bool usbHead = false;
  int headProduct = 0;
  // Number of entries of the card's history that Take has already returned.
  size_t executedTaken = 0;
  ControllerI2CLog i2cLog;
  AcqData acq;
  PatternGeneratorProbe probe{patternGenerator[0]};
  SlotWithSpeeds speeds{acq, {5.0f}};
  // Declared last so that it is destroyed first, while the settings, the log, the probe and the
  // simulated card it works with still exist.
  std::unique_ptr<PrepHead> head;
};

TEST_F(PrepareTest, HeadOfAnEarlierGenerationGetsOnlyTheTestPattern) {
  struct Case {
    int product;
    Log expected;
  };
  // The value is wider than a byte on purpose: 0x1A5 must reach register 0xFA as A5, and the upper
  // part must not spill into 0x6D, which gets 00.
  acq.mTestPattern.TestPattern = 0x1A5;
  const Case cases[] = {
      {0, {}},
      {5, {}},
      {9, {}},
      {15, {"W 70 FA A5", "W 70 6D 00"}},
      {17, {"W 70 FA A5", "W 70 6D 00"}},
      {18, {"W 70 FA A5", "W 70 6D 00"}},
      {22, {"W 70 FA A5", "W 70 6D 00"}},
      {26, {"W 70 FA A5", "W 70 6D 00"}},
  };
  for (const Case& c : cases) {
    Product(c.product);
    // Set after Product, which may have built a new controller with generation 1. At 0 the
    // preparation ends after the test pattern, and for products 0, 5 and 9 nothing is sent at all.
    head->m_falcorGeneration = 0;
    // A marker value: building a timing program would overwrite the acquisition mode, so finding
    // -7 afterwards shows that none was built.
    probe.AcquisitionMode() = -7;
    EXPECT_EQ(Prepare(), c.expected) << "product " << c.product;
    EXPECT_EQ(probe.AcquisitionMode(), -7) << "no timing program for product " << c.product;
    EXPECT_EQ(head->mp_headModelCopy, nullptr);
  }
}

TEST_F(PrepareTest, PhotonCountingHeadsGetTheRampInsteadOfThePattern) {
  TGenericPhotonCounting counting(nullptr, nullptr);
  counting.SetEnabled(true);
  acq.SetPhotonCountingInstance(&counting);
  acq.mTestPattern.TestPattern = 2;
  acq.mTestPattern.PhotonCountingTestPattern = 0x107;
  acq.mTestPattern.PhotonCountingRangeLow = 0x1234;
  acq.mTestPattern.PhotonCountingRangeHigh = 0xABCD;
  head->PrepareUSBGatrix(acq);
  // Pattern 2 is set but 0xFA gets 00, because the ramp takes its place. The ramp pattern 0x107 is
  // cut to its low byte 07, and the bounds go out low byte first: 0x1234 as 34 12 and 0xABCD as CD
  // AB.
  EXPECT_EQ(Take(), (Log{"W 70 FA 00", "W 70 6D 07", "B 70 6B 34 12", "B 70 6C CD AB"}));
  EXPECT_EQ(head->m_gaterDevice, 0x41);
  EXPECT_EQ(head->m_mcpGainDacDevice, 0x61);
  // The counting object is local and ends before the fixture's settings do, so the pointer is
  // taken back before it could dangle.
  acq.SetPhotonCountingInstance(nullptr);
}

TEST_F(PrepareTest, ShutterLatchFollowsTheAcquisitionTypeAndShutterTable) {
  struct Case {
    int storeType, type, mode, readoutMode;
    bool external;
    int externalType, externalMode;
    // The internal code sits in the low bits. With an external shutter bit 7 is set and the
    // external code is shifted up by four: external code 4 with internal code 1 gives 0x80 + 0x40
    // + 0x01 = 0xC1, and external 1 with internal 0 gives 0x90.
    const char* latch;
    float open, close;  // the generator's shutter times afterwards (-1: untouched)
  };
  const Case cases[] = {
      // Series of one: code by whether the shutter opens first; times untouched.
      {1, 1, 0, 4, false, 0, 0, "W 70 36 01", -1, -1},
      {1, 1, 2, 4, false, 0, 0, "W 70 36 02", -1, -1},
      {1, 0, 3, 4, false, 0, 0, "W 70 36 02", -1, -1},
      {1, 0, 4, 4, false, 0, 0, "W 70 36 01", -1, -1},
      // Stored acquisitions: the table, first match wins.
      {0, 1, 3, 4, false, 0, 0, "W 70 36 01", 0, 0},
      {0, 1, 4, 4, false, 0, 0, "W 70 36 01", 0, 0},
      {2, 1, 5, 4, false, 0, 0, "W 70 36 01", 0, 0},
      {0, 1, 1, 4, false, 0, 0, "W 70 36 02", 0, 0},
      {0, 1, 0, 0, false, 0, 0, "W 70 36 02", 0, 0},
      {0, 1, 0, 4, false, 0, 0, "W 70 36 00", 0.25f, 0.5f},
      {0, 0, 3, 4, false, 0, 0, "W 70 36 02", 0, 0},
      {0, 0, 4, 4, false, 0, 0, "W 70 36 02", 0, 0},
      {0, 0, 2, 4, false, 0, 0, "W 70 36 01", 0, 0},
      {2, 0, 0, 4, false, 0, 0, "W 70 36 04", 0.25f, 0.5f},
      // Any other acquisition type: code 0, times untouched.
      {3, 1, 0, 4, false, 0, 0, "W 70 36 00", -1, -1},
      // The external shutter by the same rules, in bits 4 to 6, with the
      // internal shutter's times.
      {0, 1, 3, 4, true, 0, 0, "W 70 36 C1", 0.25f, 0.5f},
      {0, 1, 0, 4, true, 1, 4, "W 70 36 90", 0, 0},
      {1, 1, 0, 4, true, 0, 2, "W 70 36 91", -1, -1},
  };
  Product(0);
  for (const Case& c : cases) {
    acq.store_type = static_cast<uint16_t>(c.storeType);
    acq.shutter.SetType(static_cast<char>(c.type));
    acq.shutter.SetDynamicShutterControl(true);
    acq.shutter.SetMode(static_cast<char>(c.mode));
    acq.shutter.SetOpeningTime(0.25f);
    acq.shutter.SetClosingTime(0.5f);
    acq.readout_mode = static_cast<uint8_t>(c.readoutMode);
    acq.mbExternalShutterControl = c.external;
    acq.shutter.SetExternalType(static_cast<char>(c.externalType));
    acq.shutter.SetExternalMode(static_cast<char>(c.externalMode));
    // The generator keeps its times between preparations, so the marker is written again before
    // each case. Otherwise the times of the previous case could pass for an untouched value.
    probe.ShutterOpenTime() = probe.ShutterCloseTime() = -1;
    const std::string what = "store " + std::to_string(c.storeType) + " type " + std::to_string(c.type) + " mode " +
                             std::to_string(c.mode) + " readout " + std::to_string(c.readoutMode);
    // The filtered log is compared as a whole, so a second write to the latch register fails the
    // case even if its value is right.
    EXPECT_EQ(Only(Prepare(), {"W 70 36"}), Log{c.latch}) << what;
    EXPECT_FLOAT_EQ(probe.ShutterOpenTime(), c.open) << what;
    EXPECT_FLOAT_EQ(probe.ShutterCloseTime(), c.close) << what;
  }
}

TEST_F(PrepareTest, SeriesOfOneIsBuiltAndTheSeriesLengthComesBack) {
  Product(17);
  // The length differs from 1 so that both effects show: the generator is built with 1, yet the
  // settings hold 7 again when the preparation returns.
  acq.number_in_series = 7;
  acq.store_type = 1;
  Prepare();
  EXPECT_EQ(probe.NumberInSeries(), 1) << "the timing program is built for one image";
  EXPECT_EQ(acq.number_in_series, 7);

  // The counterpart with nothing changed but the acquisition type: the same 7 now reaches the
  // generator, so the 1 above came from the type.
  acq.store_type = 0;
  Prepare();
  EXPECT_EQ(probe.NumberInSeries(), 7);
  EXPECT_EQ(acq.number_in_series, 7);
}

TEST_F(PrepareTest, HeadIsGivenItsPauseInLibraryTime) {
  Product(17);
  const uint64_t start = KelvoUtility::LibraryMicroseconds();
  Prepare();
  // This is a lower bound in the library's own clock, 50 ms, since the transfers of the
  // preparation may add to the elapsed time.
  EXPECT_GE(KelvoUtility::LibraryMicroseconds() - start, 50000u);
}

TEST_F(PrepareTest, HeadTextsAreCopiedAndLaterLayoutsKeepTheEarlierHeadboard) {
  Product(9);
  SetHead("DH334T-18U-E3");
  // The kept engine version is the low byte of this value, so 0x101 is expected back as 0x01.
  acq.mEngineVersion = 0x101;
  acq.mEngineRevision = 7;
  acq.mEPROMVersion = 12;
  // Six bytes are copied so that the terminator goes along with the five characters.
  std::memcpy(acq.mHeadboard, "C1234", 6);
  head->SetCameraModel("Kelvo USB ICCD");
  Prepare();
  ASSERT_NE(head->GetHeadModelCopy(), nullptr);
  EXPECT_STREQ(head->GetHeadModelCopy(), "DH334T-18U-E3");
  EXPECT_NE(head->GetHeadModelCopy(), acq.szHead) << "a copy of its own";
  EXPECT_STREQ(head->GetHeadboardCopy(), "C1234");
  EXPECT_EQ(head->m_engineVersion, 0x01);
  EXPECT_EQ(head->m_engineRevision, 7);
  EXPECT_EQ(head->GetHeadEPROMVersion(), 12);
  EXPECT_STREQ(acq.mHeadModel, "Kelvo USB ICCD");
  EXPECT_EQ(head->m_mcpGainDacDevice, 0x48) << "revision C gating addresses";

  // From layout 24 the EEPROM carries no headboard text: the earlier one stays.
  acq.mEPROMVersion = 24;
  std::memcpy(acq.mHeadboard, "E9999", 6);
  Prepare();
  EXPECT_STREQ(head->GetHeadboardCopy(), "C1234");
  EXPECT_EQ(head->GetHeadEPROMVersion(), 24);

  // An unterminated headboard field is cut at its five characters.
  acq.mEPROMVersion = 23;
  std::memset(acq.mHeadboard, 'F', sizeof acq.mHeadboard);
  Prepare();
  EXPECT_STREQ(head->GetHeadboardCopy(), "FFFFF");
  // The gating addresses follow the headboard text kept by this same preparation: the letter
  // changed from C to F, and the gain DAC address from 0x48 to 0x60.
  EXPECT_EQ(head->m_mcpGainDacDevice, 0x60) << "revision F gating addresses";
}

TEST_F(PrepareTest, SpeedAndAmplifierTextsGoToTheGeneratorUnlessTheHeadHasAnOldIni) {
  Product(17);
  acq.readout_speed[0] = 2.5f;
  acq.mAmplifier = 1;
  acq.mVSSpeedOffset = 2;
  acq.v_readout_index = 3;
  acq.number_in_series = 4;
  Prepare();
  EXPECT_STREQ(probe.HSpeedText(), "1A2.5");
  EXPECT_STREQ(probe.AmplifierText(), "-HR");
  EXPECT_FLOAT_EQ(probe.SelectedHSpeed(), 2.5f);
  // The generator's speed is the offset plus the vertical index: 2 + 3 = 5. It is the same with an
  // old INI, which holds back the two texts but not this number.
  EXPECT_EQ(probe.Speed(), 5);

  // Without this reset the texts of the first preparation would still be in the generator, and the
  // checks for empty texts could not tell whether the second one wrote them.
  probe.ResetSettings();
  acq.oldVornINI = true;
  const Log log = Prepare();
  EXPECT_STREQ(probe.HSpeedText(), "");
  EXPECT_STREQ(probe.AmplifierText(), "");
  EXPECT_EQ(probe.Speed(), 5);
  EXPECT_EQ(probe.NumberInSeries(), 4) << "the timing program is still built";
  EXPECT_FALSE(Has(log, "W 70 2E")) << "no output amplifier";
  EXPECT_TRUE(Has(log, "B 70 2F")) << "the edge flag is still written";
}

TEST_F(PrepareTest, RefusedEdgeFlagHoldsBackTheAnalogueSettings) {
  // A PCI head with a j/k channel whose model has the high-capacity DAC.
  Product(-1, false);
  std::strcpy(acq.mADChannels[0].mSpeedPrefix, "1J");
  SetHead("DV3150");
  acq.mEPROMVersion = 8;
  acq.mAmplifier = 1;
  acq.mEdgeChange = 100;
  acq.data_v_shift_speed = 0.00005f;  // 50 us: a slow edge
  const Log taken = Prepare();
  EXPECT_TRUE(Has(taken, "B 70 2F 01"));
  EXPECT_TRUE(Has(taken, "W 70 2E 01")) << "output amplifier";
  EXPECT_TRUE(Has(taken, "B 0D 04 20 0F")) << "3150 DAC command";

  // From here on the card refuses the edge flag's register. The controller still tries the write,
  // so the line stays in the log, but the steps that depend on its success must be absent.
  card->head.Device(kEngine).refusedRegisters.insert(0x2F);
  const Log refused = Prepare();
  EXPECT_TRUE(Has(refused, "B 70 2F 01"));
  EXPECT_FALSE(Has(refused, "W 70 2E")) << "no output amplifier";
  EXPECT_FALSE(Has(refused, "B 0D 04 20 0F")) << "no 3150 DAC command";
  // Only the held-back steps are missing: everything else is sent alike.
  Log rest = taken;
  // Each line of the refused run strikes out one equal line of the accepted run, so repeated lines
  // are counted properly. What is left over are the held-back steps: there must be some, and
  // neither the mode register 0x3C nor the flag itself may be among them.
  for (const std::string& line : refused) {
    auto it = std::find(rest.begin(), rest.end(), line);
    ASSERT_NE(it, rest.end()) << line << " is not sent when the flag is taken";
    rest.erase(it);
  }
  EXPECT_FALSE(rest.empty());
  for (const std::string& line : rest) EXPECT_FALSE(line.rfind("W 70 3C", 0) == 0 || line.rfind("B 70 2F", 0) == 0) << line;
}

TEST_F(PrepareTest, ArmAndModeRegistersFirstMatchWins) {
  struct Case {
    const char* what;
    int product;
    bool usb;
    const char* channel;
    int trigger;
    int iocTrigger;
    Log expected;
  };
  // The sequences begin alike: 0x3D and 0xF9 are cleared before the mode goes to 0x3C, and arming,
  // if there is any, comes last. The order of tests matters for trigger 1 on product 15, where an
  // IOC trigger gives mode 03 instead of 01. Products 7 and 8 and the j/k channel end by clearing
  // 0xF9 once more.
  const Case cases[] = {
      {"external exposure", 17, true, "1A", 7, 0, {"W 70 3D 00", "W 70 F9 00", "W 70 3C 02", "W 70 F9 01"}},
      {"external exposure FT", 17, true, "1A", 11, 0, {"W 70 3D 00", "W 70 F9 00", "W 70 3C 02", "W 70 F9 01"}},
      {"internal", 17, true, "1A", 0, 0, {"W 70 3D 00", "W 70 F9 00", "W 70 3C 00", "W 70 3D 01"}},
      {"internal USB Gatrix", 15, true, "1A", 0, 0, {"W 70 3D 00", "W 70 F9 00", "W 70 3C 00", "W 70 3D 02"}},
      {"internal Ostrel", 8, true, "1A", 0, 0,
       {"W 70 3D 00", "W 70 F9 00", "W 70 3C 00", "W 70 3D 01", "W 70 F9 00"}},
      {"internal j/k channel", -1, false, "1J", 0, 0,
       {"W 70 3D 00", "W 70 F9 00", "W 70 3C 00", "W 70 3D 01", "W 70 F9 00"}},
      {"j on a USB camera is no j/k channel", 17, true, "1J", 0, 0,
       {"W 70 3D 00", "W 70 F9 00", "W 70 3C 00", "W 70 3D 01"}},
      {"external", 17, true, "1A", 1, 0, {"W 70 3D 00", "W 70 F9 00", "W 70 3C 01"}},
      {"external USB Gatrix with IOC trigger", 15, true, "1A", 1, 1, {"W 70 3D 00", "W 70 F9 00", "W 70 3C 03"}},
      {"external USB Gatrix", 15, true, "1A", 1, 0, {"W 70 3D 00", "W 70 F9 00", "W 70 3C 01"}},
      {"external start USB Gatrix", 15, true, "1A", 6, 0,
       {"W 70 3D 00", "W 70 F9 00", "W 70 3C 01", "W 70 3D 02"}},
      {"external start", 17, true, "1A", 6, 0, {"W 70 3D 00", "W 70 F9 00", "W 70 3C 01"}},
      {"external Ostrel", 7, true, "1A", 1, 0, {"W 70 3D 00", "W 70 F9 00", "W 70 3C 01", "W 70 F9 00"}},
  };
  for (const Case& c : cases) {
    Product(c.product, c.usb);
    std::strcpy(acq.mADChannels[0].mSpeedPrefix, c.channel);
    acq.trigger_source = static_cast<uint8_t>(c.trigger);
    // Set for each case, because the settings are shared and the one case with an IOC trigger
    // would otherwise change the mode of those after it.
    acq.mICCDConfiguration.GetIOC().SetActualTrigger(static_cast<uint32_t>(c.iocTrigger));
    EXPECT_EQ(Only(Prepare(), {"W 70 3C", "W 70 3D", "W 70 F9"}), c.expected) << c.what;
  }
}

TEST_F(PrepareTest, ContinuousAndBroltModesWriteTheExposureRing) {
  Product(17);
  // Neither mode: the registers are cleared pair by pair after the mode.
  const Log plain = Prepare();  // the first preparation decides the trigger facts
  EXPECT_TRUE(InOrder(plain, {"W 70 F9 00", "B 70 F4 00", "B 70 F5 00", "B 70 F6 00", "B 70 F7 00"}));
  // As a head with the soft-trigger sections and a recent FPGA would have it.
  acq.mbBroltAvailable = true;
  // These facts are set after a first preparation because that one decides them itself and would
  // overwrite values given earlier. Later preparations leave them as they are.
  acq.SetHardwareContinuousMode(1);
  acq.readout_mode = 4;
  acq.trigger_source = 1;
  acq.mode = 5;
  acq.mRingExposureTimes[0] = 0.01f;
  acq.mRingExposureTimes[1] = 0.02f;
  acq.mNumberRingExposureTimes = 2;
  const float* actual = acq.mAdjustedRingExposureTimes;
  const Log continuous = Prepare();
  EXPECT_EQ(std::count(continuous.begin(), continuous.end(), "B 70 F4 00"), 0) << "the registers are not cleared";
  EXPECT_TRUE(Has(continuous, "W 70 3C 01"));
  EXPECT_TRUE(Has(continuous, "B 70 F7")) << "ring exposures";
  EXPECT_GT(actual[0], 0.0f);

  // Advanced trigger modes off: the Brolt mode of a single exposure.
  acq.mAdvancedTriggerModeState = 0;
  acq.mode = 1;
  acq.mUserTimes.Exposure = 0.03f;
  // Starts at zero so that a positive value afterwards can only have been written by the
  // preparation.
  acq.exposure_time = 0;
  const Log brolt = Prepare();
  EXPECT_EQ(std::count(brolt.begin(), brolt.end(), "B 70 F4 00"), 0);
  EXPECT_TRUE(Has(brolt, "W 70 3C 01"));
  EXPECT_TRUE(Has(brolt, "B 70 F7"));
  EXPECT_GT(acq.exposure_time, 0.0f);
}

TEST_F(PrepareTest, SoftTriggerFactsAreDecidedOnTheFirstPreparationOnly) {
  struct Case {
    int product;
    unsigned char major, minor;
    bool extTrigFT;
  };
  // The version is compared major first, then minor. For product 17 the limit lies between 9.127
  // and 9.128. Product 18 fails at 9.200 although 200 is above 128, and passes at 11.0 although 0
  // is below it. Product 22 does not get the feature even at 12.0.
  const Case cases[] = {{17, 9, 128, true},  {17, 9, 127, false}, {18, 9, 200, false},
                        {18, 10, 128, true}, {18, 11, 0, true},   {22, 12, 0, false}};
  for (const Case& c : cases) {
    // Fresh and not Product: neighbouring cases share a product, and a reused controller would
    // already have decided its trigger facts.
    Fresh(c.product);
    SetRegister(kEngine, 0x00, c.major);
    SetRegister(kEngine, 0xFF, c.minor);
    AcqData settings;
    head->PrepareFalcor(settings);
    Log log = Take();
    EXPECT_EQ(settings.mbFPGAExtTrigFTAvailable, c.extTrigFT) << c.product << " " << int(c.major) << "." << int(c.minor);
    EXPECT_FALSE(settings.mbBroltAvailable) << "no soft-trigger sections without a master file";
    EXPECT_TRUE(Has(log, "R 70 00"));

    // The opposite of the decided value is planted. A controller that decided again would put the
    // right value back, and would read the engine version from register 0x00 once more.
    settings.mbFPGAExtTrigFTAvailable = !c.extTrigFT;
    head->PrepareFalcor(settings);
    log = Take();
    EXPECT_EQ(settings.mbFPGAExtTrigFTAvailable, !c.extTrigFT) << "kept from the first preparation";
    EXPECT_FALSE(Has(log, "R 70 00"));
  }
}

TEST_F(PrepareTest, USBICCDGatingAddressesFollowTheHeadboardLetter) {
  struct Case {
    int product;
    const char* headboard;
    unsigned char gainDac, gater;
    bool ddgLite;
  };
  // The letter counts in either case: C gives one address pair, D to Z another with the DDG Lite
  // settings, and anything else leaves 0x2B for both. "1D" and "[1" probe the edges, as "["
  // directly follows "Z" in ASCII and only the first character counts. A letter has no effect on
  // product 17.
  const Case cases[] = {
      {9, "C1", 0x48, 0x70, false}, {9, "c1", 0x48, 0x70, false}, {9, "D1", 0x60, 0x70, true},
      {9, "z1", 0x60, 0x70, true},  {9, "Z1", 0x60, 0x70, true},  {9, "B1", 0x2B, 0x2B, false},
      {9, "a1", 0x2B, 0x2B, false}, {9, "1D", 0x2B, 0x2B, false}, {9, "[1", 0x2B, 0x2B, false},
      {9, nullptr, 0x2B, 0x2B, false}, {17, "D1", 0x2B, 0x2B, false},
  };
  for (const Case& c : cases) {
    Fresh(c.product);
    // The method is called directly, without the copying step of a full preparation, so the
    // headboard text is placed in the controller by hand.
    head->SetHeadTexts("model", c.headboard);
    AcqData settings;
    EXPECT_EQ(head->PrepareUSBICCD(settings), 0);
    const Log log = Take();
    const std::string what = std::to_string(c.product) + " " + (c.headboard != nullptr ? c.headboard : "none");
    EXPECT_EQ(head->m_mcpGainDacDevice, c.gainDac) << what;
    EXPECT_EQ(head->m_gaterDevice, c.gater) << what;
    EXPECT_EQ(Has(log, "B 70 A9"), c.ddgLite) << what << ": DDG Lite settings";
  }
}

TEST_F(PrepareTest, PellanTypeTestPatternRestartsOnceOnRequest) {
  // The restart reads FifoControl and pulses its bit 3 (the timing program
  // upload writes the register too, leaving 0x05 in it, but never reads it).
  Product(13);
  acq.mTestPattern.TestPattern = 3;
  acq.mTestPattern.ResetTestPattern = 1;
  const Log restarted = Prepare();
  // The upload has left 0x05, so setting bit 3 gives 0x05 + 0x08 = 0x0D, and clearing it again
  // restores 0x05.
  EXPECT_TRUE(InOrder(restarted, {"R 70 80", "W 70 80 0D", "W 70 80 05"}));
  EXPECT_EQ(std::count(restarted.begin(), restarted.end(), "R 70 80"), 1);
  EXPECT_EQ(acq.mTestPattern.ResetTestPattern, 0u);
  EXPECT_FALSE(Has(Prepare(), "R 70 80")) << "no second restart";

  // Not while photon counting, and not for another pattern.
  TGenericPhotonCounting counting(nullptr, nullptr);
  counting.SetEnabled(true);
  acq.SetPhotonCountingInstance(&counting);
  // The request was cleared when it was served, so it has to be made again. Neither of the two
  // preparations below may serve it, which is why it still reads 1 at the end.
  acq.mTestPattern.ResetTestPattern = 1;
  EXPECT_FALSE(Has(Prepare(), "R 70 80"));
  acq.SetPhotonCountingInstance(nullptr);
  acq.mTestPattern.TestPattern = 2;
  EXPECT_FALSE(Has(Prepare(), "R 70 80"));
  EXPECT_EQ(acq.mTestPattern.ResetTestPattern, 1u);
}

TEST_F(PrepareTest, PellanTypeOffsetTableFollowsBinningFamilyAndLayout) {
  struct Case {
    int product, eepromVersion, hbin;
    const char* offset;
    const char* notSent;
  };
  // Analogue offsets (8-bit register) of the ordinary CDS heads; digital
  // offsets (two bytes) of the 16-bit CDS heads.
  const Case cases[] = {
      {13, 25, 2, "W 70 8B 22", "W 70 8B 11"},       {13, 24, 2, "W 70 8B 11", "W 70 8B 22"},
      {13, 25, 1, "W 70 8B 11", "W 70 8B 22"},       {15, 25, 2, "W 70 8B 22", "W 70 8B 11"},
      {14, 25, 2, "W 70 8B 11", "W 70 8B 22"},       {21, 30, 2, "B 70 8B 44 03", "B 70 8B 33 03"},
      {21, 30, 1, "B 70 8B 33 03", "B 70 8B 44 03"},
  };
  // One digital gain (1/1) at the first divider of each speed group: the
  // heads with digital pre-amp gains find their offset entry 0 through it.
  unsigned short samples[16] = {1}, dividers[64] = {1};
  unsigned char pagOffsets[16], binPagOffsets[16];
  short digital[64], binDigital[64];
  // Each table is filled with a single value, so the result shows which table was chosen whatever
  // index was used. The digital values go out low byte first: 0x333 as 33 03 and 0x344 as 44 03.
  std::fill(std::begin(pagOffsets), std::end(pagOffsets), 0x11);
  std::fill(std::begin(binPagOffsets), std::end(binPagOffsets), 0x22);
  std::fill(std::begin(digital), std::end(digital), 0x333);
  std::fill(std::begin(binDigital), std::end(binDigital), 0x344);
  for (const Case& c : cases) {
    Fresh(c.product);
    head->SetCDSControl(0, samples, dividers, pagOffsets, binPagOffsets, digital, binDigital);
    acq.mEPROMVersion = c.eepromVersion;
    delete[] acq.sub_images;
    acq.sub_images = new TSubImage[1]{{1, 1, 512, 512, 1, c.hbin}};
    acq.no_subimages = 1;
    acq.FullResolution = 0;  // the timing program rebuilds the sub-images of an image
    acq.FullImageHBin = c.hbin;
    const Log log = Prepare();
    ASSERT_NE(acq.sub_images, nullptr);
    // Confirms that the binning survived the rebuilding of the sub-images. If it had been reset,
    // the offset checks below would be testing a different case.
    EXPECT_EQ(acq.sub_images[0].horizontal_bin, c.hbin);
    const std::string what = std::to_string(c.product) + " layout " + std::to_string(c.eepromVersion) + " binning " +
                             std::to_string(c.hbin);
    EXPECT_TRUE(Has(log, c.offset)) << what;
    EXPECT_FALSE(Has(log, c.notSent)) << what;
  }
}

TEST_F(PrepareTest, AutomaticHighCapacityGainOfBrevanAndCarrowHeads) {
  // Early layouts set the capacity pot alone; later ones send the whole
  // camera-voltage set (its first entry: VRDH, device 0x2D register 0).
  struct Case {
    int product;
    const char* model;
    int eepromVersion, highCapacity, autoGain;
    const char* pot;
    bool voltageSet;
  };
  acq.mBrevanHCGLow = 0x21;
  acq.mBrevanHCGHigh = 0x7E;
  const Case cases[] = {
      {5, "DU762", 13, 1, 1, "B 2E 03 7E", false}, {5, "DU762", 13, 0, 1, "B 2E 03 21", false},
      {12, "DU758", 10, 1, 1, "B 2E 03 7E", false}, {5, "DU762", 14, 1, 1, nullptr, true},
      {5, "DU762", 13, 1, 0, nullptr, false},       {5, "DU888", 13, 1, 1, nullptr, false},
      {13, "DU762", 13, 1, 1, nullptr, false},
  };
  for (const Case& c : cases) {
    Fresh(c.product);
    head->SetEnableAutoHighCapacityGain(c.autoGain);
    SetHead(c.model);
    acq.mEPROMVersion = c.eepromVersion;
    acq.mHighCapacity = c.highCapacity;
    const Log log = Prepare();
    const std::string what = std::to_string(c.product) + " " + c.model + " layout " + std::to_string(c.eepromVersion);
    EXPECT_EQ(Has(log, "B 2D 00"), c.voltageSet) << what;
    if (c.pot != nullptr) EXPECT_TRUE(Has(log, c.pot)) << what;
    // Checked only where neither form is expected. With the voltage set a null pot text does not
    // mean that the pot is left alone, so nothing is claimed about it there.
    if (c.pot == nullptr && !c.voltageSet) EXPECT_FALSE(Has(log, "B 2E 03")) << what;
  }
}

TEST_F(PrepareTest, BrevanTypeOutputAmplifierFollowsItsModel) {
  struct Case {
    int product;
    const char* model;
    int amplifiers, amplifier;
    const char* select;
  };
  // For product 5 the DU413 with one amplifier gets 00 even though amplifier 1 is chosen, and 01
  // once it has two. Product 8 passes the choice through for the same model.
  const Case cases[] = {
      {5, "DU897", 1, 1, "W 70 2E 01"}, {5, "DU413", 1, 1, "W 70 2E 00"}, {5, "DU413", 2, 1, "W 70 2E 01"},
      {17, "DU888", 1, 0, "W 70 2E 01"}, {8, "DU413", 1, 1, "W 70 2E 01"}, {8, "DU897", 1, 0, "W 70 2E 00"},
  };
  for (const Case& c : cases) {
    Product(c.product);
    SetHead(c.model);
    acq.mNumAmplifiers = c.amplifiers;
    acq.mAmplifier = c.amplifier;
    EXPECT_EQ(Only(Prepare(), {"W 70 2E"}), Log{c.select}) << c.product << " " << c.model;
  }
}

TEST_F(PrepareTest, SensorCapacityByFamilyAndLayout) {
  struct Case {
    int product, eepromVersion, amplifier, highCapacity;
    Log expected;
  };
  acq.mSensorHighCapacityConfig = 0x5A;
  // Amplifier and capacity are set opposite to each other to show which one decides: product 22
  // follows the amplifier, product 26 the capacity setting and only from layout 42. Where the list
  // is empty the register must not be written at all.
  const Case cases[] = {
      {22, 30, 1, 0, {"W 70 C4 5A"}}, {22, 30, 0, 1, {"W 70 C4 00"}}, {26, 42, 0, 1, {"W 70 C4 5A"}},
      {26, 42, 1, 0, {"W 70 C4 00"}}, {26, 41, 1, 1, {}},             {17, 50, 1, 1, {}},
  };
  for (const Case& c : cases) {
    Product(c.product);
    acq.mEPROMVersion = c.eepromVersion;
    acq.mAmplifier = c.amplifier;
    acq.mHighCapacity = c.highCapacity;
    EXPECT_EQ(Only(Prepare(), {"W 70 C4"}), c.expected) << c.product << " layout " << c.eepromVersion;
  }
}

TEST_F(PrepareTest, PciHeadWithAJKChannelMatchesTheGoldenLog) {
  // Everything a PCI head of the engine generation gets, controller
  // instructions included, as the card carried them out.
  Product(-1, false);
  SetHead("DV420A-OE");
  std::strcpy(acq.mADChannels[0].mSpeedPrefix, "1J");
  acq.readout_speed[0] = 33.0f;
  acq.mEPROMVersion = 12;
  acq.mAmpRstVoltage = 0x2A0;
  acq.mCDSBiasVoltage = 0x150;
  acq.mEdgeChange = 100;
  acq.data_v_shift_speed = 0.000016f;
  acq.trigger_source = 1;
  ExpectGolden(Prepare(), "prepare_pci_jk");
}

TEST_F(PrepareTest, JKChannelSpeedFilterAndDacVoltages) {
  struct Case {
    float speed;
    int code;
  };
  Product(-1, false);
  std::strcpy(acq.mADChannels[0].mSpeedPrefix, "2k");
  acq.mEPROMVersion = 8;
  acq.mAmpRstVoltage = 0x123;
  acq.mCDSBiasVoltage = 0x0AB;
  // The filter steps are probed at their edges: 26.9 still gives 0 and 27.0 gives 1, while 53.0
  // stays at 3 and 54.0 moves to 5. The same code must reach both the card, as instruction 12, and
  // register 0xFE of the head.
  for (const Case& c : {Case{26.9f, 0}, Case{27.0f, 1}, Case{35.0f, 3}, Case{53.0f, 3}, Case{54.0f, 5}}) {
    acq.readout_speed[0] = c.speed;
    const Log log = Prepare();
    const std::string code = std::to_string(c.code);
    EXPECT_TRUE(Has(log, "I 12 8 " + code)) << c.speed;
    char filter[16];
    std::snprintf(filter, sizeof filter, "W 70 FE %02X", c.code);
    EXPECT_TRUE(Has(log, filter)) << c.speed;
    // Each voltage is sent as a leading 2, the low eight bits of the value and a zero digit: 0x123
    // becomes 22 30 and 0x0AB becomes 2A B0.
    EXPECT_TRUE(InOrder(log, {"B 0D 04 22 30", "B 0D 08 2A B0"})) << c.speed;
  }
  acq.mEPROMVersion = 7;
  const Log early = Prepare();
  EXPECT_FALSE(Has(early, "B 0D 04") || Has(early, "B 0D 08")) << "no voltages before layout 8";
}

}  // namespace
