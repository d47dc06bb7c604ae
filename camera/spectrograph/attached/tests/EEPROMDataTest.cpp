/*
 * Runs the spectrograph's configuration object against a simulated chip and checks the fields it
 * holds, the bus transfers it makes and the library time it spends. The usual path is to fill the
 * chip's image, build a camera over it, build an EEPROMData on the camera's controller, read the
 * configuration and then compare. The constructor already chooses the EEPROM device, so the chip's
 * firmware must be set before the object is made. Tests of the file reader and of the wavelength
 * conversion can do without a controller, and the RampTest cases drive the stepper registers on a
 * shared set of chip, camera and configuration.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AttachedFixture.h"
#include "EEPROMData.h"
#include "KelvoClock.h"
#include "KelvoTestFiles.h"

using spectrosim::SimAttachedChip;

namespace {

// Waits go through the time seam: manual time makes them instant and lets
// the tests count them.
class EEPROMDataTest : public ::testing::Test {
 protected:
  KelvoUtility::TManualTimeScope manualTime;
};

// The device depends on the firmware for product 1 only: 9 still gives the paged EEPROM at 0x68,
// and 10 is the first to give 0x53. Products 0 and 5 stay at 0x68 even with firmware 12, and the
// constructor leaves their bus alone.
TEST_F(EEPROMDataTest, ConstructionPicksTheEepromByProductAndFirmware) {
  struct Case {
    int product;
    uint8_t firmware;
    unsigned char device;
    bool firmwareRead;
  };
  const Case cases[] = {{0, 12, 0x68, false}, {5, 12, 0x68, false}, {1, 9, 0x68, true}, {1, 10, 0x53, true}};
  for (const Case& c : cases) {
    SimAttachedChip chip(c.firmware, false);
    TSpectrographCamera camera(chip, c.product);
    const uint64_t before = KelvoUtility::LibraryMilliseconds();
    EEPROMData data(camera.Controller());
    EXPECT_EQ(data.eepromDevice, c.device) << c.product << " " << int(c.firmware);
    if (c.firmwareRead) {
      // A transfer reads as kind, device, register and value, so this is one read of register 0 of
      // device 16.
      EXPECT_EQ(camera.bus.Transfers(), std::vector<std::string>{"R 16 0 0"});
      EXPECT_EQ(KelvoUtility::LibraryMilliseconds() - before, 25u);
    } else {
      EXPECT_TRUE(camera.bus.Transfers().empty());
    }
    EXPECT_EQ(data.fromEEPROM, 0);
    EXPECT_EQ(data.fromFile, 0);
  }
}

// Firmware 12 would select 0x53 if it could be read. The failed read leaves 0x68 in place.
TEST_F(EEPROMDataTest, FailedFirmwareReadKeepsThePagedEeprom) {
  SimAttachedChip chip(12, true);
  chip.failReads = true;
  TSpectrographCamera camera(chip);
  EEPROMData data(camera.Controller());
  EXPECT_EQ(data.eepromDevice, 0x68);
}

TEST_F(EEPROMDataTest, PagedReaderTakesEveryFieldFromTheLayout) {
  SimAttachedChip chip(1, false);
  FillImage(chip, "5.0");
  TSpectrographCamera camera(chip);
  EEPROMData data(camera.Controller());
  ASSERT_EQ(data.ReadFromEEPROM(), 0);
  EXPECT_TRUE(chip.writeEnabled);
  EXPECT_EQ(data.fromEEPROM, 1);
  EXPECT_FLOAT_EQ(data.structureVersion, 5.0f);
  EXPECT_EQ(data.gratings, 2);
  // The arrays count from zero, so index 1 is the second grating, whose lines the fixture puts at
  // address 85.
  EXPECT_FLOAT_EQ(data.lines[1], 600.0f);
  EXPECT_FLOAT_EQ(data.blaze[1], 750.0f);
  EXPECT_EQ(data.gratingOffset[1], 20);
  EXPECT_EQ(data.detectorOffset, 5);
  EXPECT_FLOAT_EQ(data.focalLength, 0.3f);
  EXPECT_FLOAT_EQ(data.angularDeviation, 30.0f);
  EXPECT_FLOAT_EQ(data.focalPlaneTilt, 4.0f);
  EXPECT_EQ(data.maxPosition, 300000);
  EXPECT_EQ(data.minPosition, -2000);
  EXPECT_FLOAT_EQ(data.polynomial[3], 0.5f);
  EXPECT_FLOAT_EQ(data.worm[1], 2000.0f);
  EXPECT_EQ(data.apertures, 6);
  EXPECT_EQ(data.aperturePosition[7], 8000);
  // The fixture fills eight positions, 1000 to 8000, so the ninth stays 0.
  EXPECT_EQ(data.aperturePosition[8], 0);
  // Labels lie five bytes apart, at 66 and 71. "Slit1" fills its five bytes with no room for a
  // terminator, so a reader that did not end the string itself would run on into "Pin".
  EXPECT_STREQ(data.apertureLabel[0], "Slit1");
  EXPECT_STREQ(data.apertureLabel[1], "Pin");
  EXPECT_EQ(data.pulseDelay, 700);
  EXPECT_EQ(data.sensorFix, 1);
  // The search values are not stored in index order: index 1 lies at address 8 and index 2 at 4,
  // and likewise 6 and 7 at 28 and 24. A reader that simply stepped through the addresses would
  // give 102 here.
  EXPECT_EQ(data.waveSearch[1], 101);
  EXPECT_EQ(data.waveSearch[7], 107);
  // The aperture table follows the wave table 72 bytes later with the same order, so index 17 lies
  // at 68 + 72 = 140 and holds 200 + 17.
  EXPECT_EQ(data.apertureSearch[17], 217);
  // Here too the first two are swapped in the image: index 0 is at 148 and index 1 at 144.
  EXPECT_EQ(data.waveSet[0], 9001);
  EXPECT_EQ(data.waveSet[1], 9002);
  EXPECT_EQ(data.apertureSet[2], 9103);
  // The first transfers after the firmware read: control address, then the
  // write enable.
  const std::vector<std::string> transfers = camera.bus.Transfers();
  // The three elements are indexed below, so a shorter list has to end the test here.
  ASSERT_GE(transfers.size(), 3u);
  EXPECT_EQ(transfers[0], "R 16 0 0");
  EXPECT_EQ(transfers[1], "R 104 0 0");
  EXPECT_EQ(transfers[2], "W 111 255 2");
}

// Device 83 is 0x53, and 1280 bytes are five pages of 256. In the burst a field of page p lies at
// 256 * p plus its address, so the same fixture image serves both readers.
TEST_F(EEPROMDataTest, SingleDeviceReaderTakesOneBurstFromAddressZero) {
  SimAttachedChip chip(12, true);
  FillImage(chip, "5.0");
  TSpectrographCamera camera(chip);
  EEPROMData data(camera.Controller());
  ASSERT_EQ(data.eepromDevice, 0x53);
  // Drops the constructor's firmware read, so that the exact list below holds the reader's own
  // transfers.
  camera.bus.Clear();
  ASSERT_EQ(data.ReadFromEEPROM(), 0);
  EXPECT_EQ(camera.bus.Transfers(), (std::vector<std::string>{"W 16 253 0", "BR 83 1280 0"}));
  EXPECT_EQ(data.aperturePosition[2], 3000);
  EXPECT_STREQ(data.apertureLabel[0], "Slit1");
  EXPECT_EQ(data.waveSet[1], 9002);
}

// The first byte of the image must be 16, the control chip's address. With 17 the paged reader
// gives up before it sends the write enable and leaves fromEEPROM at 0.
TEST_F(EEPROMDataTest, ReadersRefuseAnotherControlAddressAndFailedTransfers) {
  {
    SimAttachedChip paged(1, false);
    FillImage(paged, "5.0");
    paged.image[0] = 17;
    TSpectrographCamera camera(paged);
    EEPROMData data(camera.Controller());
    EXPECT_EQ(data.ReadFromEEPROM(), 1);
    EXPECT_FALSE(paged.writeEnabled);
    EXPECT_EQ(data.fromEEPROM, 0);
  }

  SimAttachedChip single(12, true);
  FillImage(single, "5.0");
  TSpectrographCamera camera2(single);
  EEPROMData data2(camera2.Controller());
  // Set only after construction: the constructor has to read firmware 12 to choose the single
  // device, and with failing reads it would have kept the paged one.
  single.failReads = true;
  EXPECT_EQ(data2.ReadFromEEPROM(), 1);
  EXPECT_FALSE(data2.Configured());
}

// The structure version decides which fields are believed. Below 3.0 the worm terms are dropped,
// below 4.0 unusable dummies and pulse delays are replaced by 1 and 500, and only the 5.0 case
// takes the separate set values. The cases sit on both sides of these borders.
TEST_F(EEPROMDataTest, VersionRulesOfTheReaders) {
  struct Case {
    const char* version;
    float worm2;
    int minimumDummies;
    int pulseDelay;
    bool wormKept;
    int minimumExpected;
    int pulseExpected;
    int setMaximum;
  };
  const Case cases[] = {
      {"2.5", 2000, 1, 700, false, 1, 700, 101},   // worm only from 3.0
      {"3.1", 500, 1, 700, false, 1, 700, 101},    // worm period out of range
      {"3.1", 2000, 0, 0, true, 1, 500, 101},      // dummies corrected before 4.0
      {"3.9", 2000, 100, 50000, true, 1, 500, 101},
      {"4.0", 2000, 100, 49999, true, 100, 49999, 101},  // no correction from 4.0
      {"5.0", 3000, 0, 1, true, 0, 1, 9001},
  };
  for (const Case& c : cases) {
    SimAttachedChip chip(1, false);
    FillImage(chip, c.version);
    chip.PutFloat(0, 246, c.worm2);
    chip.PutInt(3, 0, c.minimumDummies);
    chip.PutInt(3, 8, c.pulseDelay);
    TSpectrographCamera camera(chip);
    EEPROMData data(camera.Controller());
    ASSERT_EQ(data.ReadFromEEPROM(), 0) << c.version;
    // The fixture stores 40 as the worm amplitude, so a nonzero value shows that the terms were
    // kept.
    EXPECT_EQ(data.worm[0] != 0, c.wormKept) << c.version;
    if (!c.wormKept) {
      EXPECT_EQ(data.worm[1], 0.0f);
    }
    EXPECT_EQ(data.minimumDummies, c.minimumExpected) << c.version;
    EXPECT_EQ(data.pulseDelay, c.pulseExpected) << c.version;
    // The fixture's own set value is 9001. The 101 expected below version 5.0 is the number it
    // stores for waveSearch[1].
    EXPECT_EQ(data.waveSet[0], c.setMaximum) << c.version;
  }
}

// Each count is a single byte, so the image can claim up to 255. The reader limits apertures to 16
// and gratings to 4, whatever the byte says.
TEST_F(EEPROMDataTest, ApertureCountFromTheEepromIsClampedToSixteen) {
  SimAttachedChip chip(1, false);
  FillImage(chip, "5.0");
  chip.image[256 + 1] = 255;
  chip.image[80] = 200;
  TSpectrographCamera camera(chip);
  EEPROMData data(camera.Controller());
  ASSERT_EQ(data.ReadFromEEPROM(), 0);
  EXPECT_EQ(data.apertures, 16);
  EXPECT_EQ(data.gratings, 4);
}

// Keys the file leaves out take defaults, such as 4 gratings of 1200 lines and "N/A" labels.
// Product 0 keeps the constructor off the bus, so the empty transfer list at the end shows that
// the file reader makes no transfer either.
TEST_F(EEPROMDataTest, FileReaderDefaultsAndSpacedKeys) {
  const std::string dir = KelvoTest::UniqueDir("vrmfile");
  const std::string path = dir + "/vrm.ini";
  ASSERT_TRUE(KelvoTest::WriteFile(path,
                                   "[General]\nID String=Unit 7\nStructure Version Number=3.00\nPulse delay=0\n"
                                   "[Wavelength]\nWorm Coefficient2=2500\n"
                                   "[Aperture]\nNo of Apertures=40\nLabel3=LongLabelText\n"
                                   "[wave]\nSETMINDUM=77\n"));
  SimAttachedChip chip(1, false);
  TSpectrographCamera camera(chip, 0);
  EEPROMData data(camera.Controller());
  ASSERT_EQ(data.ReadFromFile(path.c_str()), 0);
  EXPECT_EQ(data.fromFile, 1);
  EXPECT_EQ(data.fromEEPROM, 0);
  EXPECT_EQ(data.configPath, path);
  EXPECT_STREQ(data.idString, "Unit7");  // the profile reader drops spaces
  EXPECT_EQ(data.pulseDelay, 0);          // no EEPROM range rules
  EXPECT_FLOAT_EQ(data.worm[1], 2500.0f);
  EXPECT_EQ(data.apertures, 16);
  // Label3 counts from one and lands at index 2, and its text is cut to nine characters.
  EXPECT_STREQ(data.apertureLabel[2], "LongLabel");
  EXPECT_STREQ(data.apertureLabel[0], "N/A");
  EXPECT_EQ(data.gratings, 4);
  EXPECT_FLOAT_EQ(data.lines[3], 1200.0f);
  EXPECT_EQ(data.maxPosition, 150000);
  EXPECT_EQ(data.minPosition, -1000);
  EXPECT_EQ(data.minimumApertureDummies, 14);
  EXPECT_EQ(data.waveSet[1], 77);
  EXPECT_EQ(data.waveSearch[16], 400000);
  EXPECT_TRUE(camera.bus.Transfers().empty());
}

// Version 2.9 is just below the border of 3.0, so the coefficient in the file is passed over. No
// controller is needed to read a file.
TEST_F(EEPROMDataTest, FileReaderTakesNoWormBeforeVersionThree) {
  const std::string path = KelvoTest::UniqueDir("vrmfile") + "/old.ini";
  ASSERT_TRUE(KelvoTest::WriteFile(path, "[General]\nStructure Version Number=2.9\n[Wavelength]\nWorm Coefficient2=2500\n"));
  EEPROMData data(nullptr);
  ASSERT_EQ(data.ReadFromFile(path.c_str()), 0);
  EXPECT_EQ(data.worm[1], 0.0f);
}

// A path of 251 characters is refused, as is a null one. No file is ever written here, yet the
// last read answers 0: a missing file gives a configuration made of defaults.
TEST_F(EEPROMDataTest, FilePathIsCompletedIntoItsOwnStringAndBounded) {
  EEPROMData data(nullptr);
  std::string longPath = "/" + std::string(250, 'a');
  EXPECT_EQ(data.ReadFromFile(longPath.c_str()), 1);
  EXPECT_EQ(data.ReadFromFile(nullptr), 1);
  const std::string dir = KelvoTest::UniqueDir("vrmfile");
  char path[300];
  std::snprintf(path, sizeof path, "%s/vrmconf", dir.c_str());
  const std::string before = path;
  ASSERT_EQ(data.ReadFromFile(path), 0);
  // The caller's buffer must come back unchanged, because the extension is added to the object's
  // own copy in configPath.
  EXPECT_EQ(std::string(path), before);
  EXPECT_EQ(data.configPath, before + ".ini");
}

// On the paged EEPROM a state value travels byte by byte, lowest byte first, with a pause after
// each write. The state calls need a configuration read from the EEPROM, and before that they
// answer 1.
TEST_F(EEPROMDataTest, StateCallsOnThePagedEepromWaitAndUseBytes) {
  SimAttachedChip chip(1, false);
  FillImage(chip, "5.0");
  TSpectrographCamera camera(chip);
  EEPROMData data(camera.Controller());
  int steps = 0;
  EXPECT_EQ(data.GetCurrentWaveSteps(&steps), 1);  // not configured yet
  ASSERT_EQ(data.ReadFromEEPROM(), 0);
  camera.bus.Clear();
  const uint64_t before = KelvoUtility::LibraryMilliseconds();
  ASSERT_EQ(data.SetCurrentWaveSteps(-5), 0);
  // Four byte writes of 25 ms each and the setter's own 25 ms.
  EXPECT_EQ(KelvoUtility::LibraryMilliseconds() - before, 125u);
  // -5 is 0xFFFFFFFB, so the first byte sent, to address 234, is 0xFB or 251.
  EXPECT_EQ(camera.bus.Transfers().front(), "W 104 234 251");
  EXPECT_EQ(chip.GetInt(0, 234), -5);
  ASSERT_EQ(data.GetCurrentWaveSteps(&steps), 0);
  EXPECT_EQ(steps, -5);
  ASSERT_EQ(data.SetCurrentAperture(4), 0);
  unsigned char aperture = 0;
  ASSERT_EQ(data.GetCurrentAperture(&aperture), 0);
  EXPECT_EQ(aperture, 4);
  ASSERT_EQ(data.SetPark('c'), 0);
  // The park state is a single byte at address 16 of page 3.
  EXPECT_EQ(chip.image[3 * 256 + 16], 'c');
  ASSERT_EQ(data.SetCurrentWavelength(512.5f), 0);
  float wave = 0;
  ASSERT_EQ(data.GetCurrentWavelength(&wave), 0);
  EXPECT_FLOAT_EQ(wave, 512.5f);
}

// On the single device a whole value goes out in one burst: the page, the address, then the bytes.
// The value 0x01020304 has four different bytes, so a wrong order would show.
TEST_F(EEPROMDataTest, StateCallsOnTheSingleDeviceUseOneBurstWithPageAndAddress) {
  SimAttachedChip chip(12, true);
  FillImage(chip, "5.0");
  TSpectrographCamera camera(chip);
  EEPROMData data(camera.Controller());
  ASSERT_EQ(data.ReadFromEEPROM(), 0);
  camera.bus.Clear();
  ASSERT_EQ(data.SetCurrentWaveSteps(0x01020304), 0);
  const std::vector<std::vector<unsigned char>> burstWrites = camera.bus.BurstWrites();
  ASSERT_EQ(burstWrites.size(), 1u);
  EXPECT_EQ(burstWrites[0], (std::vector<unsigned char>{0, 234, 4, 3, 2, 1}));
  int steps = 0;
  ASSERT_EQ(data.GetCurrentWaveSteps(&steps), 0);
  EXPECT_EQ(steps, 0x01020304);
  // The value comes back in one burst of its own size, four bytes here and one for the park state
  // below.
  EXPECT_EQ(camera.bus.Transfers().back(), "BR 83 4 0");
  ASSERT_EQ(data.SetPark('c'), 0);
  unsigned char park = 0;
  ASSERT_EQ(data.GetPark(&park), 0);
  EXPECT_EQ(park, 'c');
  EXPECT_EQ(camera.bus.Transfers().back(), "BR 83 1 0");
}

// There is no EEPROM behind a configuration read from a file, so the state calls answer 1 and make
// no transfer.
TEST_F(EEPROMDataTest, StateCallsAnswerOneForAFileConfiguration) {
  const std::string path = KelvoTest::UniqueDir("vrmfile") + "/s.ini";
  ASSERT_TRUE(KelvoTest::WriteFile(path, "[General]\n"));
  SimAttachedChip chip(1, false);
  TSpectrographCamera camera(chip, 0);
  EEPROMData data(camera.Controller());
  ASSERT_EQ(data.ReadFromFile(path.c_str()), 0);
  unsigned char park = 0;
  EXPECT_EQ(data.GetPark(&park), 1);
  EXPECT_EQ(data.SetPark('c'), 1);
  EXPECT_EQ(data.SetCurrentWaveSteps(3), 1);
  EXPECT_TRUE(camera.bus.Transfers().empty());
}

// The steps are the arcsine of p in degrees times 2000, so p = 1 gives 90 * 2000 = 180000. With
// 1200 lines x equals the wavelength, which lets the test set p directly.
TEST_F(EEPROMDataTest, WaveToStepsEdgesAndWorm) {
  EEPROMData data(nullptr);
  data.lines[0] = 1200.0f;
  data.polynomial[3] = 1.0f;  // p = x = wavelength
  EXPECT_EQ(data.ConvertWaveToSteps(1.0f, 1), 180000);
  data.gratingOffset[0] = 7;
  data.detectorOffset = -2;
  // Both offsets are added to the steps: 180000 + 7 - 2.
  EXPECT_EQ(data.ConvertWaveToSteps(1.0f, 1), 180005);
  // Beyond 1 or -1 there is no arcsine. Such input, a NaN and a grating number outside 1 to 4 are
  // answered with 1.
  EXPECT_EQ(data.ConvertWaveToSteps(1.5f, 1), 1);
  EXPECT_EQ(data.ConvertWaveToSteps(-1.5f, 1), 1);
  EXPECT_EQ(data.ConvertWaveToSteps(NAN, 1), 1);
  EXPECT_EQ(data.ConvertWaveToSteps(1.0f, 0), 1);
  EXPECT_EQ(data.ConvertWaveToSteps(1.0f, 5), 1);
  // Worm: s - amplitude * sin(s * 2 pi / period + phase).
  data.gratingOffset[0] = 0;
  data.detectorOffset = 0;
  data.worm[0] = 100.0f;
  data.worm[1] = 2000.0f;
  data.worm[2] = 0.5f;
  // The arcsine of 0.5 is 30 degrees, so s is 60000, which is 30 whole worm periods. Only the
  // phase is left in the sine: 60000 - 100 * 0.479 + 0.5 is about 59952.6, cut to 59952.
  const double s = std::asin(0.5) * 57.29577951308232 * 2000.0;
  const double expected = s - 100.0 * std::sin(s * 2 * M_PI / 2000.0 + 0.5) + 0.5;
  EXPECT_EQ(data.ConvertWaveToSteps(0.5f, 1), static_cast<int>(expected));
}

// The bytes of 0x123456 are 0x56, 0x34 and 0x12, that is 86, 52 and 18, sent to three registers
// counting up from 40.
TEST_F(EEPROMDataTest, UploadWritesThreeLowBytesLeastSignificantFirst) {
  SimAttachedChip chip(1, false);
  TSpectrographCamera camera(chip, 0);
  EEPROMData data(camera.Controller());
  data.Upload(16, 0x123456, 40);
  EXPECT_EQ(camera.bus.Transfers(), (std::vector<std::string>{"W 16 40 86", "W 16 41 52", "W 16 42 18"}));
}

// A first-generation chip (structure version 3.0 or less keeps firmware 0).
class RampTest : public EEPROMDataTest {
 protected:
  // The order of these three members matters: the camera is built over the chip and the
  // configuration over the camera's controller, and they are destroyed in reverse.
  SimAttachedChip chip{1, false};
  TSpectrographCamera camera{chip, 0};
  EEPROMData data{camera.Controller()};
  // Hands over the registers written so far and empties the record, so a later call reports only
  // what came after.
  std::vector<int> Writes() {
    std::vector<int> regs = chip.chipWrites;
    chip.chipWrites.clear();
    return regs;
  }
};

// A started move answers 20002, while zero steps or motor number 5 answer 0. The moves add up on
// the same motor: two steps forward, then one back, leave it at 1.
TEST_F(RampTest, FirstGenerationShortMoves) {
  int ramp = -1, rest = -1;
  ASSERT_EQ(data.I2CRampStepperMove(16, 2, 100, 1000, 10, false, true, 1, &ramp, &rest, 0), 20002u);
  EXPECT_EQ(ramp, 1);
  EXPECT_EQ(rest, 0);
  EXPECT_EQ(chip.motors[1].block[2], 0);  // ramp - 1
  EXPECT_EQ(chip.motors[1].block[3], 0);
  EXPECT_EQ(chip.motors[1].position, 2);
  ASSERT_EQ(data.I2CRampStepperMove(16, 1, 100, 1000, 10, false, false, 1, &ramp, &rest, 0), 20002u);
  EXPECT_EQ(chip.motors[1].block[2], 0xFFFFF0);
  EXPECT_EQ(chip.motors[1].position, 1);
  EXPECT_EQ(data.I2CRampStepperMove(16, 0, 100, 1000, 10, false, true, 1, &ramp, &rest, 0), 0u);
  EXPECT_EQ(data.I2CRampStepperMove(16, 5, 100, 1000, 10, false, true, 5, &ramp, &rest, 0), 0u);
}

TEST_F(RampTest, FirstGenerationRampFromStartDownToMinimum) {
  int ramp = 0, rest = 0;
  chip.motors[0].position = -1000;  // well before the sensor that stops the move
  // start 1000 rounds to 1003 over minimum 100 in steps of 7; the ramp
  // lengthens while 7 + 100 < limit and (remaining - 1) / 2 > ramp.
  ASSERT_EQ(data.I2CRampStepperMove(16, 50, 100, 1000, 7, false, true, 0, &ramp, &rest, 2), 20002u);
  // The 50 steps split into 24 up, 24 down and 2 between them.
  EXPECT_EQ(ramp, 24);
  EXPECT_EQ(rest, 2);
  EXPECT_EQ(chip.motors[0].block[0], 1003);
  EXPECT_EQ(chip.motors[0].block[1], 4);
  EXPECT_EQ(chip.motors[0].position, -950);
  // Limit register cleared, clear, stop selector 2 (68), direction, start.
  EXPECT_EQ(Writes(), (std::vector<int>{16, 17, 68, 14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15}));
}

// Motor 0 is held at a limit here. A move further towards it answers 20092 and never starts the
// motor, whereas the opposite direction must still work, or the motor could not leave the limit.
TEST_F(RampTest, FirstGenerationMotorZeroAtALimitRefusesTheWrongDirection) {
  chip.limitActive = true;  // limit A
  int ramp = 0, rest = 0;
  EXPECT_EQ(data.I2CRampStepperMove(16, 10, 100, 1000, 10, false, true, 0, &ramp, &rest, 0), 20092u);
  EXPECT_EQ(chip.motors[0].moves, 0);
  EXPECT_EQ(data.I2CRampStepperMove(16, 10, 100, 1000, 10, false, false, 0, &ramp, &rest, 0), 20002u);
  EXPECT_EQ(chip.motors[0].position, -10);
}

TEST_F(RampTest, FirstGenerationOddHalvedMoveStepsOnceFirst) {
  int ramp = 0, rest = 0;
  // Seven is odd, so one single step goes first and the remaining six are sent as a second move.
  ASSERT_EQ(data.I2CRampStepperMove(16, 7, 100, 1000, 10, true, true, 1, &ramp, &rest, 0), 20002u);
  EXPECT_EQ(chip.motors[1].moves, 2);
  EXPECT_EQ(chip.motors[1].position, 7);  // one step, then 3 half-counted double steps
}

TEST_F(RampTest, SecondGenerationRegisterOrder) {
  // The structure version has to be above 3.0 for the chip's firmware to count, so both are set
  // before the move.
  data.structureVersion = 4.0f;
  chip.firmware = 2;
  int ramp = 0, rest = 0;
  ASSERT_EQ(data.I2CRampStepperMove(16, 40, 500, 400, 10, true, true, 1, &ramp, &rest, 3), 20002u);
  // minimum above start: start = minimum, step 0.
  EXPECT_EQ(chip.motors[1].block[0], 500);
  EXPECT_EQ(chip.motors[1].block[1], 0);
  EXPECT_EQ(chip.motors[1].block[2], 1);
  EXPECT_EQ(chip.motors[1].block[3], 38);
  EXPECT_EQ(Writes(), (std::vector<int>{37, 71, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35}));
  ASSERT_EQ(data.I2CRampStepperMove(16, 1, 500, 400, 10, false, false, 1, &ramp, &rest, 0), 20002u);
  EXPECT_EQ(ramp, 0);
  // A single step leaves no room for a ramp, so it is all in the rest.
  EXPECT_EQ(rest, 1);
}

TEST_F(RampTest, BusyMasksOfBothGenerations) {
  struct Case {
    float version;
    uint8_t firmware;
    uint8_t status;
    int motor;
    int moving;
  };
  // Status register 195 of device 17 as the chip answers it; busyForever
  // gives 0xFF, so the masks are checked through the decision of moving.
  const Case cases[] = {{3.0f, 1, 0xFF, 1, 1}, {4.0f, 2, 0xFF, 0, 1}};
  for (const Case& c : cases) {
    data.structureVersion = c.version;
    chip.firmware = c.firmware;
    chip.busyForever = true;
    EXPECT_EQ(data.EngineMoving(c.motor), c.moving);
  }
  chip.busyForever = false;
  EXPECT_EQ(data.EngineMoving(1), 0);
  // A failed read answers -1, which keeps it apart from 0, a motor at rest.
  chip.failReads = true;
  EXPECT_EQ(data.EngineMoving(1), -1);
}

// Each pause between two polls of a busy chip counts a minute more: ten
// minutes of polls with the real pause would be hundreds of thousands of
// them, each yielding the processor, which a busy machine makes last minutes.
struct TMinutePauses {
  TMinutePauses() {
    KelvoUtility::SetSleepObserver([](uint32_t) { KelvoUtility::AdvanceManualTime(60000); });
  }
  // The observer is not tied to this object, so it has to be removed here, or sleeps in later
  // tests would still add a minute each.
  ~TMinutePauses() { KelvoUtility::SetSleepObserver(nullptr); }
};

// Both ways out of the wait answer 1: reads that keep failing, and a chip that stays busy until
// the limit has passed on library time.
TEST_F(RampTest, BusyWaitsEndAfterFailedPollsOrTenMinutes) {
  chip.failReads = true;
  EXPECT_EQ(data.WaitIdle(1), 1);
  chip.failReads = false;
  chip.busyForever = true;
  TMinutePauses minutes;
  const uint64_t before = KelvoUtility::LibraryMilliseconds();
  EXPECT_EQ(data.WaitIdle(1), 1);
  EXPECT_GE(KelvoUtility::LibraryMilliseconds() - before, EEPROMData::kBusyWaitLimitMs);
  int ramp = 0, rest = 0;
  // The move waits for the chip as well. When it stays busy the answer is not 20002, and the motor
  // must not have been started.
  EXPECT_NE(data.I2CRampStepperMove(16, 10, 100, 1000, 10, false, true, 1, &ramp, &rest, 0), 20002u);
  EXPECT_EQ(chip.motors[1].moves, 0);
}

}  // namespace
