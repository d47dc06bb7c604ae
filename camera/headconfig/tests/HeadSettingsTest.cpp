// The head EEPROM image turned into the slot's settings by the controller of
// a simulated camera: identity, head model, system and chip type, readout
// channels with their pattern files in the slot's real pattern generator,
// the vertical shift speed search, the full-image area and the result codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AcqData.h"
#include "ControllerUnderTest.h"
#include "EEFalcorData.h"
#include "KelvoTestFiles.h"
#include "PatternGenerator.h"
#include "PatternGeneratorProbe.h"
#include "SimPciDriver.h"
#include "SimulatedCameras.h"
#include "SlotState.h"
#include "UsbTestFixture.h"
#include "kelvostatus.h"

namespace {

constexpr int kSlot = 0;
constexpr unsigned kVendor = 0x136E;
constexpr unsigned char kEngineFPGA = 0x70;
constexpr unsigned char kUSBControlRegister = 0xC9;

// The slot's controller with a view of what the settings handed it.
class SettingsController : public ControllerUnderTest {
 public:
  using ControllerUnderTest::ControllerUnderTest;
  using Micro::m_cdsControl;
  using Micro::m_temperatureRateControl;
  using Micro::m_temperatureRateStep;
  using Micro::m_temperatureShutdown;
  using Micro::mp_additionalDataChips;
  // Starts at -1 so that a GetSerial that writes nothing can be told from a serial of 0, which the
  // wrong-identity test expects.
  int Serial() {
    int serial = -1;
    GetSerial(&serial);
    return serial;
  }
};

// The owner stops the transport's threads before the controller goes, as
// the library's shut-down does.
struct ControllerRelease {
  void operator()(SettingsController* controller) const {
    if (controller == nullptr) return;
    controller->StopTransportThreads();
    delete controller;
  }
};
using ControllerPtr = std::unique_ptr<SettingsController, ControllerRelease>;

// A pattern file whose vertical shift pattern has the given number of lines
// (the fourth bit marks the last line).
std::string PatternText(int verticalLines) {
  // The loop starts at 1 because the closing line counts too: 8 gives seven lines of 0000 and one
  // of 0001. A count of 1 or less still gives the closing line.
  std::string text = "// pattern\n<VS-all>\n";
  for (int i = 1; i < verticalLines; ++i) text += "0000\n";
  return text + "0001\n<\\VS-all>\n";
}

// A test lets Build put a controller and a fresh image into the slot, changes fields of the image
// or of acq, and calls Update, which converts the image into acq, the controller and the slot's
// pattern generator. The slot's globals hold plain pointers to objects this fixture owns, so
// LeaveSlot has to run before those objects go. Build does not renew acq: what one case of a loop
// leaves there, the next case finds.
class HeadSettings : public UsbTest {
 protected:
  // The configuration directory is a folder of its own inside the test's
  // folder, so that a name reaching into the parent has a file to find.
  void SetUp() override {
    UsbTest::SetUp();
    // A fatal failure in the base SetUp leaves only that function, so it has to be asked for here
    // before going on.
    if (HasFatalFailure()) return;
    base = KelvoTest::UniqueDir("head_settings");
    dir = base + "/config";
    ::mkdir(dir.c_str(), 0755);
    // The slot's pattern generator is a global that outlives a test; without the reset and the
    // clearing, a list loaded by an earlier test would still be found by those that expect none.
    probe.ResetSettings();
    patternGenerator[kSlot].ClearPattern();
  }
  void TearDown() override {
    // The order matters: the slot lets go of the pointers first, then the image goes, which was
    // built on the controller, then the controller and its camera, and last the simulated bus of
    // the base class.
    LeaveSlot(kSlot);
    image.reset();
    Close();
    UsbTest::TearDown();
  }

  // The settings and controller in the slot, idle, as the binning limits
  // the settings ask find them.
  static void Install(int slot, AcqData* settings, ICameraController* controller) {
    // The pointers are set before the status turns idle, and LeaveSlot takes the status back
    // before it clears them, so the slot does not read as idle while it holds null pointers.
    Acquisition[slot] = settings;
    microProcessor[slot] = controller;
    mMicroStatus[slot] = kSlotIdle;
  }
  static void LeaveSlot(int slot) {
    mMicroStatus[slot] = kSlotNotInitialised;
    microProcessor[slot] = nullptr;
    Acquisition[slot] = nullptr;
  }

  // A simulated USB camera of the product plugged in, and the slot's
  // controller over it.
  ControllerPtr Controller(int slot, int product, const std::string& detectorIni, int* device) {
    *device = sim.add_device(1, kVendor, static_cast<unsigned>(product), 0x0100);
    // Non-fatal checks, because gtest's fatal ones can be used only in functions returning void
    // and this one returns the controller.
    EXPECT_GT(*device, 0) << product;
    ControllerPtr made(new SettingsController(detectorIni, slot));
    EXPECT_TRUE(made->GetUSBDevicePresent()) << product;
    return made;
  }
  void Close() {
    // The controller goes before the camera or card it talks to. Resetting camera and mProduct
    // makes a second Close harmless and forces the next Build to make a new controller.
    micro.reset();
    if (camera > 0) sim.unplug(camera);
    camera = -1;
    cards.reset();
    mProduct = -1;
  }

  // A camera whose configuration directory holds the master file and the
  // channel 2 pattern file of an image with the defaults below. The camera
  // and controller stay while the product and detector INI do.
  void Build(int product, const std::string& detectorIni = "") {
    LeaveSlot(kSlot);
    image.reset();
    const std::string ini = detectorIni.empty() ? dir + "/detector.ini" : detectorIni;
    // The controller is kept when product and INI path match and the last head was not on a PCI
    // card, so its state, such as the serial, carries over between such Builds. The image is made
    // anew in either case.
    if (micro == nullptr || product != mProduct || ini != mIni || cards != nullptr) {
      Close();
      micro = Controller(kSlot, product, ini, &camera);
      mProduct = product, mIni = ini;
    }
    Fill();
  }
  // The same with the head on a PCI card whose controller program has the
  // version given.
  void BuildPci(uint32_t programVersion) {
    LeaveSlot(kSlot);
    image.reset();
    Close();
    // The card must exist, with its program version set, before OpenPCIDriver looks for it.
    // mProduct stays -1 after Close, so a later Build changes back to a USB camera.
    cards = std::make_unique<simcam::TSimulatedPciCards>();
    cards->Add(0).programVersion = programVersion;
    micro.reset(new SettingsController(dir + "/detector.ini", kSlot));
    micro->OpenPCIDriver();
    EXPECT_FALSE(micro->GetUSBDevicePresent());
    mIni = dir + "/detector.ini";
    Fill();
  }
  void Fill() {
    // The slot is filled before the image is made. The texts set here decide the file names the
    // conversion looks for: device 4 and channel label 2A give PAT4_2A.txt, so a test that changes
    // DEVICE has to write a pattern file to match.
    Install(kSlot, &acq, micro.get());
    image.reset(new EEFalcorData(micro.get(), &acq));
    std::snprintf(image->IDSTRING, sizeof image->IDSTRING, "Kelvo");
    std::snprintf(image->HEAD, sizeof image->HEAD, "AB");
    std::snprintf(image->DEVICE, sizeof image->DEVICE, "4");
    image->StructureVersion = 20;
    image->PIXELSIZE[0] = image->PIXELSIZE[1] = 16.0f;
    // Despite their names these two bound the shift times from below and above: times under 0.9 us
    // are skipped and those over 10 us end the list.
    image->ABSMAXVSPD = 0.9f;
    image->MINVSPD = 10.0f;
    image->CRYSTALSPEED = 25.0f;
    WriteMaster("master.txt");
    WritePattern("PAT4_2A.txt", 8);
  }
  // The engine FPGA's version registers of the USB camera's head.
  void SetEngineVersion(uint8_t major, uint8_t minor) {
    sim.set_i2c_register(camera, 0, kEngineFPGA, 0x00, &major, 1);
    sim.set_i2c_register(camera, 0, kEngineFPGA, 0xFF, &minor, 1);
  }
  // An EM gain calibration under which the largest gain has a register
  // value (converts) or none (a non-positive first coefficient).
  void SetEMCalibration(bool converts) {
    image->MAX_GAIN = 300;
    image->FITTEMP = -10;
    image->EMCOEFF[0][0] = converts ? 1.0f : 0.0f;
    image->EMCOEFF[0][1] = 100.0f;
    image->EMCOEFF[0][2] = image->EMCOEFF[0][3] = 0.0f;
  }
  void WriteMaster(const std::string& name) { ASSERT_TRUE(KelvoTest::WriteFile(dir + "/" + name, "// master\n")); }
  void WritePattern(const std::string& name, int lines) {
    ASSERT_TRUE(KelvoTest::WriteFile(dir + "/" + name, PatternText(lines)));
  }
  // Result codes seen in the tests: 0 for success, 3 for a missing or refused pattern file, 4 for
  // the master file, 5 for a wrong identity and 8 when no vertical speed fits.
  int Update() { return image->UpdateAcqData(acq); }
  std::vector<float> VerticalSpeeds() const {
    return std::vector<float>(acq.v_readout_speed, acq.v_readout_speed + acq.number_v_readout_speeds);
  }

  std::string base;
  std::string dir;
  PatternGeneratorProbe probe{patternGenerator[kSlot]};
  AcqData acq;
  ControllerPtr micro;
  int camera = -1;
  std::unique_ptr<simcam::TSimulatedPciCards> cards;
  std::unique_ptr<EEFalcorData> image;

 private:
  int mProduct = -1;
  std::string mIni;
};

void ExpectSpeeds(const std::vector<float>& actual, const std::vector<float>& expected) {
  // Fatal, since the loop indexes both lists by the expected size and would read past a shorter
  // result.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-4) << "speed " << i;
}

}  // namespace

TEST_F(HeadSettings, WrongIdentityLeavesTheSettingsUntouched) {
  Build(5);
  // Differs from the accepted text only in the case of its first letter, so the comparison is
  // case-sensitive. The values expected below for acq are those it had before the call; a
  // converted image would leave one channel, not four.
  std::snprintf(image->IDSTRING, sizeof image->IDSTRING, "kelvo");
  std::snprintf(image->SERIALNO, sizeof image->SERIALNO, "X-1234");
  EXPECT_EQ(Update(), 5);
  EXPECT_STREQ(image->GetLastError(), "Error in EEPROM");
  EXPECT_EQ(acq.szHead, nullptr);
  EXPECT_EQ(acq.IsValid, 0);
  EXPECT_EQ(acq.SystemOperation, 4);
  EXPECT_EQ(acq.mNumChannels, 4);
  EXPECT_EQ(micro->Serial(), 0) << "the serial is not handed on";
  EXPECT_EQ(patternGenerator[kSlot].GetTriggerList(), nullptr) << "the generator is not loaded";
}

TEST_F(HeadSettings, SerialAndSystemTypeFromTheIdentityTexts) {
  struct Case {
    const char* serial;
    int expected;
  } serials[] = {{"X-1234", 1234}, {"ABC", 0}, {"12ab3", 12}, {"", 0}};
  // The number is the first run of digits: "12ab3" stops at 12, "X-1234" skips its prefix, and a
  // text without digits gives 0 instead of an error.
  for (const Case& c : serials) {
    Build(5);
    std::snprintf(image->SERIALNO, sizeof image->SERIALNO, "%s", c.serial);
    EXPECT_EQ(Update(), 0);
    EXPECT_EQ(micro->Serial(), c.expected) << c.serial;
  }
  struct Head {
    const char* head;
    int system;
  } heads[] = {{"HQ5", 5}, {"HQ7", 5}, {"HW3", 5}, {"AB2", 2}, {"AB5", 4}, {"HQ", 4}, {"HQ4", 4}, {"HW32", 4}};
  // The whole text counts, not just its beginning: HW3 gives 5 but HW32 falls back to 4, as do HQ
  // without a digit and HQ4.
  for (const Head& h : heads) {
    Build(5);
    std::snprintf(image->HEAD, sizeof image->HEAD, "%s", h.head);
    EXPECT_EQ(Update(), 0);
    EXPECT_EQ(acq.SystemOperation, h.system) << h.head;
  }
}

TEST_F(HeadSettings, HeadModelText) {
  struct Case {
    int product;
    const char* master;
    float pixel;
    int width;
    const char* sensor;
    const char* model;
    bool inGaAs;
  } cases[] = {
      {5, "InGaAs_1.txt", 25.0f, 1024, "", "AB91", true},
      {5, "INGAAS_1.txt", 25.0f, 512, "", "AB90", true},
      {5, "ingaas_1.txt", 20.0f, 512, "BQ", "AB92_BQ", true},
      {5, "master.txt", 25.0f, 1024, "BQ", "AB4_BQ", false},
      {5, "master.txt", 25.0f, 1024, "B", "AB4", false},
  };
  // An InGaAs master file, matched in any case, replaces the device number by 90, 91 or 92: 25 um
  // pixels give 91 at 1024 columns and 90 at 512, and 20 um gives 92. Other heads append DEVICE,
  // hence AB4. The sensor suffix appears for the two-letter BQ and not for the single B.
  for (const Case& c : cases) {
    Build(c.product);
    std::snprintf(image->MASTERFILE, sizeof image->MASTERFILE, "%s", c.master);
    WriteMaster(c.master);
    image->PIXELSIZE[0] = c.pixel;
    image->IMAGEAREA[0] = c.width;
    std::snprintf(image->SENSOR, sizeof image->SENSOR, "%s", c.sensor);
    EXPECT_EQ(Update(), 0) << image->GetLastError();
    EXPECT_STREQ(acq.szHead, c.model);
    EXPECT_EQ(acq.mbNoHSectionUSB, c.inGaAs) << c.master;
    std::string lower = c.master;
    // The cast is needed because tolower is undefined for negative char values.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_STREQ(image->MASTERFILE, lower.c_str()) << "lower-cased in the image";
    EXPECT_EQ(std::string(acq.mMasterFile), dir + "/" + lower);
  }
}

TEST_F(HeadSettings, GatedHeadModelSuffixAndClockLevels) {
  Build(15);
  image->mUSBGatrix.TubeDiameter = 18;
  image->mUSBGatrix.GateWidth = 'W';
  // Copying two of the three letters leaves the option field without a terminator; a conversion
  // that read it as a C string would run on into what follows, so the expected model ends at XY.
  std::memcpy(image->mUSBGatrix.Tube_Option, "XYZ", 2);  // two characters, no terminator
  std::snprintf(image->SENSOR, sizeof image->SENSOR, "BQ");
  EXPECT_EQ(Update(), 0);
  EXPECT_STREQ(acq.szHead, "AB4-18W-XY") << "suffix cut to 8 characters, no sensor suffix";
  EXPECT_EQ(acq.mMinVerticalClockVoltages, 3);
  EXPECT_EQ(acq.mVerticalClockVoltageStep, -50);
  EXPECT_EQ(acq.miNumberVerticalClockVoltages, 3);

  // The same image defaults on another product give other clock levels, so the levels follow the
  // product and not the image.
  Build(5);
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(acq.mMinVerticalClockVoltages, 5);
  EXPECT_EQ(acq.mVerticalClockVoltageStep, 25);
}

TEST_F(HeadSettings, ExternalShutterControlAndChipType) {
  struct Case {
    int version;
    const char* head;
    const char* board;
    bool external;
  } cases[] = {{20, "AB352", "S1", true}, {20, "AB352", "R1", false}, {20, "AB413", "D", true},
               {20, "AB413", "C", false}, {24, "AB627", "", true},    {24, "AB352", "", false}};
  for (const Case& c : cases) {
    // At structure version 20 the board text decides between two otherwise equal heads: S1 against
    // R1 for AB352, D against C for AB413. At version 24 the board text is empty and the head name
    // decides.
    Build(5);
    image->StructureVersion = static_cast<uint32_t>(c.version);
    image->SHUTTER = 1;
    std::snprintf(image->HEAD, sizeof image->HEAD, "%s", c.head);
    std::snprintf(image->HDVERSION_OLD, sizeof image->HDVERSION_OLD, "%s", c.board);
    EXPECT_EQ(Update(), 0);
    EXPECT_EQ(acq.mbExternalShutterControl, c.external) << c.head << " " << c.board << " v" << c.version;
  }
  // Head model with "163": the engine must be newer than 1.5.
  Build(5);
  image->SHUTTER = 1;
  std::snprintf(image->DEVICE, sizeof image->DEVICE, "163");
  WritePattern("PAT163_2A.txt", 8);
  // Version 1.6 is the first that passes and 1.5 the last that does not. Both run on the same
  // image, so the engine registers alone change the answer.
  SetEngineVersion(1, 6);
  EXPECT_EQ(Update(), 0);
  EXPECT_TRUE(acq.mbExternalShutterControl);
  SetEngineVersion(1, 5);
  EXPECT_EQ(Update(), 0);
  EXPECT_FALSE(acq.mbExternalShutterControl);

  // Chip type: an Ostrel head keeps 1, another head 0, "3150" forces 0.
  // The Ostrel head's front end is prepared once its firmware runs, with
  // the image's options (USB control not yet on: the engine gets them with
  // it switched on).
  Build(7);
  // Set by hand, since the front end is prepared only when the firmware counts as running.
  micro->m_firmwareLoaded = true;
  image->AFE_OPTIONS = 0x52;
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(acq.ChipType, 1u);
  EXPECT_FALSE(acq.bEMClockCompensation);
  EXPECT_TRUE(micro->m_afeInitialised);
  EXPECT_FALSE(micro->m_toviR);
  unsigned char usbControl = 0;
  sim.get_i2c_register(camera, 0, kEngineFPGA, kUSBControlRegister, &usbControl, 1);
  // The options 0x52 with bit 0x08, the USB control, added: 0x52 | 0x08 = 0x5A.
  EXPECT_EQ(usbControl, 0x5A);
  std::snprintf(image->DEVICE, sizeof image->DEVICE, "3150");
  WritePattern("PAT3150_2A.txt", 8);
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(acq.ChipType, 0u);
  Build(4);
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(acq.ChipType, 0u);
}

TEST_F(HeadSettings, GeometryTakesTheOverridesWhenSet) {
  Build(5);
  image->IMAGEAREA[0] = 1024, image->IMAGEAREA[1] = 256;
  image->EMPIXELS = 1100;
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(acq.no_horizontal_pixels, 1024);
  EXPECT_EQ(acq.no_vertical_pixels, 256);
  EXPECT_EQ(acq.mEMCCDRegisterSize, 1100);
  EXPECT_EQ(acq.left_dummy_pixels, image->DARKCOLUMNS[0]);
  // The user values apply only while their adjust flags are set; the first Update, without them,
  // took 1024 and 1100 from the image. The overridden width must reach all three width fields, or
  // they would disagree.
  acq.mAdjustHorizontalPixels = 1, acq.mUserHorizontalPixels = 1000;
  acq.mAdjustEMCCDRegisterSize = 1, acq.mUserEMCCDRegisterSize = 1050;
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(acq.no_horizontal_pixels, 1000);
  EXPECT_EQ(acq.mRealCCD.x, 1000);
  EXPECT_EQ(acq.mHeadWidth, 1000);
  EXPECT_EQ(acq.mEMCCDRegisterSize, 1050);
}

TEST_F(HeadSettings, ChannelRecordsAndTheirPatternFiles) {
  Build(5);
  // Two bits per element, highest pair first: 0xE4 is 11 10 01 00 in binary, which gives 3, 2, 1,
  // 0 in elements 4 to 7, while elements 0 to 3 stay 0.
  image->CHFILTER[1] = 0xE4;
  image->COMPNORMAL[2][1][0] = 1234;
  // Read as signed, 0xFFF6 is 65526 - 65536 = -10. The middle index 1 in these tables is the
  // image's channel 2; it drops out in the converted record, because each AD channel carries its
  // own tables.
  image->HROFFSET[1][1][0] = 0xFFF6;  // -10 as a 16-bit value
  image->VGA[1][1][3] = 99;
  image->ADDITIONAL_DATA_ENABLED = 1;
  EXPECT_EQ(Update(), 0) << image->GetLastError();
  ASSERT_EQ(acq.mNumChannels, 1);
  const ADChannel& channel = acq.mADChannels[0];
  EXPECT_STREQ(channel.mSpeedPrefix, "2A");
  EXPECT_EQ(std::string(channel.mCodeFile), dir + "/PAT4_2A.txt");
  const int filters[8] = {0, 0, 0, 0, 3, 2, 1, 0};
  for (int e = 0; e < 8; ++e) EXPECT_EQ(channel.mFilter[e], filters[e]) << "element " << e;
  EXPECT_EQ(channel.mPipeLine, 3);
  EXPECT_EQ(channel.mNumSpeeds, 1);
  EXPECT_FLOAT_EQ(channel.mDataHSSpeeds[0], 5.0f);
  EXPECT_EQ(channel.mNormal[2][0], 1234);
  EXPECT_EQ(channel.mHROffset[1][0], -10);
  EXPECT_EQ(channel.mVGA[1][3], 99);
  EXPECT_EQ(acq.number_readout_speeds, 1);
  ASSERT_NE(patternGenerator[kSlot].GetPatternList(0), nullptr);
  EXPECT_EQ(patternGenerator[kSlot].GetPatternList(0)->GetItemsInContainer(), 1) << "channel 2 loaded as AD channel 0";
  EXPECT_NE(patternGenerator[kSlot].GetTriggerList(), nullptr);
  EXPECT_NE(micro->mp_additionalDataChips, nullptr) << "the head's data store set up";
  EXPECT_EQ(acq.IsValid, 1);

  // The older naming leaves the label out of the file name.
  Build(5);
  // Build has already written PAT4_2A.txt, so finding PAT4.txt in the record shows that the naming
  // changed and not that one file was missing.
  image->VORNPATTERN = 1;
  WritePattern("PAT4.txt", 8);
  EXPECT_EQ(Update(), 0) << image->GetLastError();
  EXPECT_EQ(std::string(acq.mADChannels[0].mCodeFile), dir + "/PAT4.txt");
  EXPECT_TRUE(acq.oldVornINI);
}

TEST_F(HeadSettings, PreAmpGainCount) {
  struct Case {
    int product;
    uint32_t version;
    float second;
    int gains;
  } cases[] = {{14, 5, 2.0f, 2}, {5, 5, 2.0f, 3}, {5, 4, 2.0f, 1}, {5, 5, 1.0f, 1}, {1, 3, NAN, 2}};
  for (const Case& c : cases) {
    Build(c.product);
    image->StructureVersion = c.version;
    // A second multiplier of 1.0 counts as no further gain, giving 1 even though the third is 4.0.
    // NaN is not equal to 1.0 and so still counts as a second gain. Structure version 4 gives one
    // gain where version 5 gives three for product 5, and product 14 stops at two.
    image->PREAMPMULT[0] = 1.0f, image->PREAMPMULT[1] = c.second, image->PREAMPMULT[2] = 4.0f;
    EXPECT_EQ(Update(), 0);
    EXPECT_EQ(acq.mNumberPreAmpGains, c.gains) << "product " << c.product << " version " << c.version;
    EXPECT_FLOAT_EQ(acq.mPreAmpGain[0], 1.0f);
  }
}

TEST_F(HeadSettings, VerticalSpeedSearch) {
  Build(5);
  EXPECT_EQ(Update(), 0);
  // With these defaults the times are 0.2 + 0.2 * n us for n = 0, 1, 2, 4, 8, 16, 32. The first
  // three lie below 0.9, which makes the offset 3, and the next doubling would give 13.0, above
  // the limit of 10. 6.6 is entry 6 counted from 0, hence the external speed.
  ExpectSpeeds(VerticalSpeeds(), {1.0f, 1.8f, 3.4f, 6.6f});
  EXPECT_EQ(acq.mVSSpeedOffset, 3) << "0.2, 0.4 and 0.6 us are too short";
  EXPECT_EQ(probe.ExtSpeed(), 6) << "first time above 0.9 and 5 us";
  EXPECT_EQ(acq.number_fkv_readout_speeds, 4);
  EXPECT_NEAR(acq.FKVerticalShift, 6.6e-6, 1e-10);
  EXPECT_EQ(acq.v_readout_index, 0);
  // The list is in microseconds, but the shift speeds handed on are in seconds: 1.0 becomes
  // 1.0e-6.
  EXPECT_NEAR(acq.data_v_shift_speed, 1.0e-6, 1e-11);
  EXPECT_EQ(acq.dummy_v_shift_speed, acq.data_v_shift_speed);

  // A caller's index past the list is pulled back to the last speed.
  acq.v_readout_index = 9;
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(acq.v_readout_index, 3);
  EXPECT_NEAR(acq.data_v_shift_speed, 6.6e-6, 1e-10);
}

TEST_F(HeadSettings, FastCrystalTakesFineStepsAfterTheFirstLine) {
  Build(5);
  WritePattern("PAT4_2A.txt", 4);
  image->CRYSTALSPEED = 12.5f;
  image->ABSMAXVSPD = 0.01f;
  image->MINVSPD = 1.0f;
  EXPECT_EQ(Update(), 0);
  // Steps of 0.0125 us are added to 0.05: 1, 2, 3 and 4 of them, then 8, 16, 32 and 64, which
  // gives 0.85. The next, 0.05 + 128 * 0.0125 = 1.65, is above the limit of 1.0 and ends the list,
  // but the search for the external speed goes on to 512 steps, 6.45.
  ExpectSpeeds(VerticalSpeeds(), {0.05f, 0.0625f, 0.075f, 0.0875f, 0.1f, 0.15f, 0.25f, 0.45f, 0.85f});
  EXPECT_EQ(acq.mVSSpeedOffset, 0);
  EXPECT_EQ(probe.ExtSpeed(), 11) << "6.45 us, the first time above 5 us, comes after 1.65 and 3.25 us";
}

TEST_F(HeadSettings, OneRowSensorKeepsTheFirstAdmissibleSpeed) {
  Build(5);
  image->IMAGEAREA[1] = 1;
  // Would be valid for the four speeds of a taller sensor; with one speed left it has to fall back
  // to 0.
  acq.v_readout_index = 2;
  EXPECT_EQ(Update(), 0);
  ExpectSpeeds(VerticalSpeeds(), {1.0f});
  EXPECT_EQ(acq.v_readout_index, 0);
  EXPECT_EQ(probe.ExtSpeed(), 15) << "SetExtSpeed not called";
}

TEST_F(HeadSettings, FullImageAreaAndBinningLimits) {
  Build(5);
  acq.FullImageVStart = 1, acq.FullImageVEnd = 10, acq.FullImageVBin = 4;
  acq.FullImageHStart = 0, acq.FullImageHEnd = 600, acq.FullImageHBin = 100;
  EXPECT_EQ(Update(), 0);
  // Rows 1 to 10 in bins of 4 need three bins, so the end moves out to 12. For the columns a start
  // of 0 becomes 1, a bin of 100 above the limit of 64 becomes 1, and the end of 600 is cut to the
  // 512 columns.
  EXPECT_EQ(acq.FullImageVEnd, 12);
  EXPECT_EQ(acq.FullImageVBin, 4);
  EXPECT_EQ(acq.mMaxHorizontalBinning, 64);
  EXPECT_EQ(acq.FullImageHBin, 1) << "above the horizontal limit";
  EXPECT_EQ(acq.FullImageHStart, 1);
  EXPECT_EQ(acq.FullImageHEnd, 512);

  // The end is rounded up to whole bins, then pulled back inside the sensor.
  acq.FullImageHStart = 1, acq.FullImageHEnd = 511, acq.FullImageHBin = 3;
  EXPECT_EQ(Update(), 0);
  // 511 columns in bins of 3 round up to 171 bins, 513 columns; that is past 512, so one bin is
  // dropped: 170 * 3 = 510.
  EXPECT_EQ(acq.FullImageHEnd, 510);

  // Without an answer from the binning limits (the slot not initialised) the
  // record keeps its values.
  mMicroStatus[kSlot] = kSlotNotInitialised;
  acq.mMaxVerticalBinning = 0;
  // The bin of 300 is kept because there is no limit to compare it with. Two bins would need 600
  // rows, more than the sensor's 512, so the end falls back to one bin, 300.
  acq.FullImageVBin = 300, acq.FullImageVStart = 1, acq.FullImageVEnd = 512;
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(acq.FullImageVBin, 300);
  EXPECT_EQ(acq.FullImageVEnd, 300);
}

TEST_F(HeadSettings, FullImageRangeOfADamagedPixelCountStaysInItsField) {
  // No columns, and a row count at the bottom of its field: the range is
  // worked out without overflowing and ends at the count.
  Build(5);
  image->IMAGEAREA[0] = 0;
  image->IMAGEAREA[1] = INT32_MIN;
  acq.FullImageVStart = 1, acq.FullImageVEnd = 10, acq.FullImageVBin = 1;
  acq.FullImageHStart = 1, acq.FullImageHEnd = 10, acq.FullImageHBin = 1;
  // The result code is left unchecked, since only the range matters here. Taking 1 from INT32_MIN
  // in 32 bits would overflow, which is undefined for signed values.
  Update();
  EXPECT_EQ(acq.FullImageVStart, 1);
  EXPECT_EQ(acq.FullImageVEnd, INT32_MIN);
  EXPECT_EQ(acq.FullImageHStart, 1);
  EXPECT_EQ(acq.FullImageHEnd, 0);
}

TEST_F(HeadSettings, BinningLimitsAreThoseOfTheHeadsOwnSlot) {
  // Another slot is current, with a head of 100 rows (its camera first on
  // the bus: the USB cameras take the slots in their order).
  constexpr int kOther = 1;
  const int otherCamera = sim.add_device(1, kVendor, 5, 0x0100);
  Build(5);
  AcqData other;
  other.no_vertical_pixels = 100;
  ControllerPtr otherMicro(new SettingsController(dir + "/detector.ini", kOther));
  ASSERT_TRUE(otherMicro->GetUSBDevicePresent());
  Install(kOther, &other, otherMicro.get());
  // PCICardNum is global, so its value is kept and put back below; otherwise the following tests
  // would run with slot 1 current.
  const int current = PCICardNum;
  PCICardNum = kOther;

  // With the limits of the current slot, 300 would exceed its 100 rows and the bin would be
  // reduced.
  acq.FullImageVBin = 300, acq.FullImageVStart = 1, acq.FullImageVEnd = 300;
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(acq.mMaxVerticalBinning, 512);
  EXPECT_EQ(acq.FullImageVBin, 300) << "within this head's rows, though above the current slot's";

  PCICardNum = current;
  // The slot must let go of other and its controller before either is destroyed, and the camera is
  // unplugged only after its controller is gone.
  LeaveSlot(kOther);
  otherMicro.reset();
  sim.unplug(otherCamera);
}

TEST_F(HeadSettings, ResultPrecedence) {
  struct Case {
    const char* name;
    bool pattern, master, speeds;
    int result;
    const char* errorFile;
  } cases[] = {
      {"all present", true, true, true, 0, ""},
      {"pattern missing", false, true, true, 3, "PAT4_2A.txt"},
      {"master missing", true, false, true, 4, "master.txt"},
      {"both missing", false, false, true, 3, "PAT4_2A.txt"},
      {"no speed", true, true, false, 8, ""},
      {"no speed and no master", true, false, false, 8, "master.txt"},
  };
  // No speed (8) outranks a missing pattern (3), which outranks a missing master (4). The error
  // text is separate from the code: with no speed and no master the result is 8, yet the text
  // names the master file.
  for (const Case& c : cases) {
    Build(5);
    // Removed after Build, because Fill writes both files anew for each case.
    if (!c.pattern) std::remove((dir + "/PAT4_2A.txt").c_str());
    if (!c.master) std::remove((dir + "/master.txt").c_str());
    // A lower bound of 20 us above the upper limit of 10 us leaves no admissible time.
    if (!c.speeds) image->ABSMAXVSPD = 20.0f;
    EXPECT_EQ(Update(), c.result) << c.name;
    if (*c.errorFile != '\0') {
      EXPECT_EQ(std::string(image->GetLastError()), dir + "/" + c.errorFile) << c.name;
    }
    EXPECT_EQ(acq.IsValid, 1) << c.name << ": the conversion runs to the end";
  }
}

TEST_F(HeadSettings, NoVerticalSpeedLeavesZeroSpeedsAndIndexZero) {
  Build(5);
  image->ABSMAXVSPD = 20.0f;
  // With an empty list, pulling the index back to the last entry would give -1; it has to end at
  // 0, and the shift speeds have to become 0 instead of being read from the list.
  acq.v_readout_index = 5;
  EXPECT_EQ(Update(), 8);
  EXPECT_EQ(acq.number_v_readout_speeds, 0);
  EXPECT_EQ(acq.number_fkv_readout_speeds, 0);
  EXPECT_EQ(acq.v_readout_index, 0) << "never before the list";
  EXPECT_EQ(acq.data_v_shift_speed, 0.0f);
  EXPECT_EQ(acq.dummy_v_shift_speed, 0.0f);
  EXPECT_EQ(acq.FKVerticalShift, 0.0f);
}

TEST_F(HeadSettings, NamesFromTheHeadStayInTheConfigurationDirectory) {
  // A file of that name next to the directory exists, yet counts as missing.
  ASSERT_TRUE(KelvoTest::WriteFile(base + "/m.txt", "// master\n"));
  Build(5);
  std::snprintf(image->MASTERFILE, sizeof image->MASTERFILE, "../m.txt");
  EXPECT_EQ(Update(), 4);
  EXPECT_STREQ(acq.mMasterFile, "");

  Build(5);
  std::snprintf(image->MASTERFILE, sizeof image->MASTERFILE, "sub/master.txt");
  EXPECT_EQ(Update(), 4);

  Build(5);
  // The name becomes "..4_2A.txt", which would stay inside the directory and exists there, yet it
  // is refused for its dots. The record's file name stays empty while the error text still carries
  // the composed path.
  std::snprintf(image->CHPATTERN[1], sizeof image->CHPATTERN[1], "..");
  WritePattern("..4_2A.txt", 8);
  EXPECT_EQ(Update(), 3);
  EXPECT_STREQ(acq.mADChannels[0].mCodeFile, "");
  EXPECT_EQ(std::string(image->GetLastError()), dir + "/..4_2A.txt");

  Build(5);
  // DEVICE becomes part of the pattern file name, so a separator in it is refused just like one in
  // the name fields.
  std::snprintf(image->DEVICE, sizeof image->DEVICE, "a/b");
  EXPECT_EQ(Update(), 3);
}

TEST_F(HeadSettings, BareDetectorIniNameLooksInTheWorkingFolder) {
  char previous[4096] = {};
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  Build(5, "detector.ini");
  // The result is kept and the working folder put back before the checks, since that folder
  // belongs to the whole process. A bare INI name has no directory part, so the file names are
  // expected without one.
  const int result = Update();
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_EQ(result, 0) << "not the file system root: " << image->GetLastError();
  EXPECT_STREQ(acq.mMasterFile, "master.txt");
  EXPECT_STREQ(acq.mADChannels[0].mCodeFile, "PAT4_2A.txt");
}

TEST_F(HeadSettings, CDSControlIndexStaysInsideTheTable) {
  Build(21);
  image->StructureVersion = 34;
  // Each entry carries its own index, so the value read back tells which one was used: 0x12 for
  // readout index 2, and 0x10, entry 0, once the index is out of range.
  for (int i = 0; i < 16; ++i) image->XCDS_CONTROL[i] = static_cast<uint8_t>(0x10 + i);
  image->DYNAMIC_CDS_OFFSET_MIN[3] = -7;
  image->DYNAMIC_CDS_OFFSET_ENABLE = 1;
  acq.number_readout_speeds = 4;
  acq.readout_index = 2;
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(static_cast<unsigned char>(micro->m_cdsControl), 0x12);
  EXPECT_EQ(acq.mBrevanRegisterBits, 0x12);
  EXPECT_EQ(acq.mDynamicCDSOffsetTables[0][3], -7);
  EXPECT_EQ(acq.mDynamicCDSOffsetEnabled, 1);

  acq.readout_index = 40;  // past the speed list and the table
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(static_cast<unsigned char>(micro->m_cdsControl), 0x10);

  // The dynamic offsets need structure version 34. The flag is still 1 from the Update before, so
  // reading 0 shows that it is cleared and not merely left alone.
  image->StructureVersion = 33;
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(acq.mDynamicCDSOffsetEnabled, 0);
}

TEST_F(HeadSettings, CoolingRateOfAFalcorHead) {
  Build(5);
  std::snprintf(image->HEAD, sizeof image->HEAD, "Hj");
  acq.bFalcor = true;
  EXPECT_EQ(Update(), 0);
  EXPECT_TRUE(acq.mTempRateControl.TempRateControlEnable);
  EXPECT_EQ(acq.mTempRateControl.TemperatureRate, 4u);
  EXPECT_EQ(acq.mTempRateControl.TemperatureShutdown, 10);
  EXPECT_EQ(acq.mTempRateControl.TemperatureCheckInterval, 60u);
  EXPECT_FLOAT_EQ(micro->m_temperatureRateStep, 4.0f);
  EXPECT_EQ(micro->m_temperatureShutdown, 10);
  EXPECT_TRUE(micro->m_temperatureRateControl);

  // A PCI head with an older controller program keeps the image's limits.
  BuildPci(53);
  std::snprintf(image->HEAD, sizeof image->HEAD, "Hj");
  acq.bFalcor = true;
  // If the controller were given this rate, its step would read 6; it reads 3 because rate control
  // is not switched on for this program version. The flag in acq was set by the USB case above, so
  // the conversion must clear it.
  image->mTempRateControl.TemperatureRate = 6;
  image->mTempRateControl.TemperatureCheckInterval = 30;
  EXPECT_EQ(Update(), 0);
  EXPECT_FALSE(acq.mTempRateControl.TempRateControlEnable);
  EXPECT_FLOAT_EQ(micro->m_temperatureRateStep, 3.0f);
}

TEST_F(HeadSettings, EMGainModeAndAvailability) {
  struct Case {
    int product;
    const char* device;
    int photonCounting;
    uint8_t gainDAC;
    uint32_t version;
    bool converts;  // the calibration gives the largest gain a register value
    int mode;
    bool available;
  } cases[] = {
      {4, "4", 1, 12, 8, true, 1, true},      // an older structure never asks the calibration
      {4, "4", 1, 8, 9, true, 2, true},       // a calibration that converts
      {4, "4", 1, 8, 9, false, 0, true},      // one that does not
      {4, "4", 0, 8, 9, false, 0, false},     // not a photon-counting sensor
      {9, "4", 1, 8, 9, false, 0, false},     // excluded product
      {4, "3150", 1, 8, 9, false, 0, false},  // excluded sensor
  };
  // Mode 1 comes with structure version 8 and mode 2 with version 9 when the largest gain
  // converts. Mode 0 does not by itself mean unavailable: the third row keeps the gain available,
  // while the last three lose it through the sensor or the product.
  for (const Case& c : cases) {
    Build(c.product);
    std::snprintf(image->DEVICE, sizeof image->DEVICE, "%s", c.device);
    // The device text is part of the pattern name, so without this file the 3150 row would return
    // 3 instead of 0.
    WritePattern(std::string("PAT") + c.device + "_2A.txt", 8);
    image->GAIN_DAC = c.gainDAC;
    image->StructureVersion = c.version;
    acq.PhotonCountingCCD = c.photonCounting;
    SetEMCalibration(c.converts);
    EXPECT_EQ(Update(), 0) << image->GetLastError();
    EXPECT_EQ(acq.mEMGainMode, c.mode) << "product " << c.product << " version " << c.version;
    EXPECT_EQ(acq.IsEMGainAvailable(), c.available) << "product " << c.product << " " << c.device;
  }
}

TEST_F(HeadSettings, HardwareTablesFollowTheStructureVersion) {
  struct Case {
    uint32_t version;
    bool timingChip, preH, clocks, pots, noise;
  } cases[] = {{34, false, false, false, false, false}, {35, true, false, false, false, false},
               {37, true, true, false, false, false},   {40, true, true, true, false, false},
               {41, true, true, true, true, false},     {42, true, true, true, true, true}};
  for (const Case& c : cases) {
    Build(5);
    image->StructureVersion = c.version;
    image->TIMING_CHIP_ENABLE = 1, image->TIMING_CHIP_REGISTERS[1][7][2][8] = 0xA5A5;
    image->PREH_CLOCK_ENABLE = 1, image->PREH_CLOCK_CONFIG[1][7][11] = 77;
    image->CLOCK_CONFIG_ENABLE = 1, image->HCLOCK_CONFIG[9] = 9;
    // The image holds the voltages as a flat list, the settings as [2][16][3]: entry 95 is 1 * 48
    // + 15 * 3 + 2, the last one, [1][15][2].
    image->POTS_VOLTAGES_ENABLE = 1, image->POTS_VOLTAGES[95] = 33;
    image->LOW_FREQ_NOISE_SUPPRESSION = 4;
    // The 7 and 99 are planted in every round, so a version too old for a table must write 0 over
    // them; a conversion that merely skipped the table would leave them and fail.
    acq.mTimingChipEnabled = acq.mPreHClockEnabled = acq.mClockConfigsEnabled = 7;
    acq.mPotsVoltages[1][15][2] = 99;
    acq.mLowFrequencyNoiseSuppression = 0;
    EXPECT_EQ(Update(), 0);
    const std::string v = "version " + std::to_string(c.version);
    EXPECT_EQ(acq.mTimingChipEnabled, c.timingChip ? 1 : 0) << v;
    if (c.timingChip) {
      EXPECT_EQ(acq.mTimingChipConfig.words[1][7][2][8], 0xA5A5u) << v;
    }
    EXPECT_EQ(acq.mPreHClockEnabled, c.preH ? 1 : 0) << v;
    EXPECT_EQ(acq.mClockConfigsEnabled, c.clocks ? 1 : 0) << v;
    EXPECT_EQ(acq.mPotsVoltages[1][15][2], c.pots ? 33 : 0) << v;
    EXPECT_EQ(acq.mLowFrequencyNoiseSuppression, c.noise ? 4 : 0) << v;
  }
}
