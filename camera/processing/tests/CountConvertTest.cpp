/*
 * Exercises the count converters through the TCountConvert interface, with the concrete variant
 * chosen by the product number given to CreateInstance. One group of tests writes small QE text
 * files to a scratch folder, loads them with SetSensor and reads them back through GetQE, the
 * wavelength range and the point count. Another fills the sensitivity table directly, from an
 * EEPROM block or from an ini file. The last group hands the converter a recording I2C bus and
 * compares the exact messages that WriteToFPGA sends, which depend on what earlier calls on the
 * same object already sent.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "CountConvert.h"
#include "KelvoTestFiles.h"
#include "RecordingI2C.h"

namespace {

// One folder down, so the name that climbs out of it still lands in this
// process's own folder.
std::string TestDir() { return KelvoTest::UniqueDir("cc/sensors") + "/"; }

using KelvoTest::WriteFile;

}  // namespace

// Products 26 and 5 give variants told apart by their number of speeds, 8 against 4. A null folder
// is accepted, and the generic variant answers 0 to WriteToFPGA without having been given a bus.
TEST(CountConvert, CreateInstancePicksVariantByProduct) {
  std::unique_ptr<TCountConvert> falcor(TCountConvert::CreateInstance(26, "/cfg/"));
  std::unique_ptr<TCountConvert> generic(TCountConvert::CreateInstance(5, nullptr));
  EXPECT_EQ(falcor->GetMaxNumOfSpeeds(), 8);
  EXPECT_EQ(generic->GetMaxNumOfSpeeds(), 4);
  EXPECT_STREQ(falcor->GetConfigDir(), "/cfg/");
  EXPECT_FLOAT_EQ(generic->GetDetectionWavelength(), 500.0f);
  EXPECT_EQ(generic->WriteToFPGA(2.5f, 1, 50.0f, 0), 0u);
}

TEST(CountConvert, QEFileKeepsOnlyIncreasingWavelengths) {
  const std::string dir = TestDir();
  // The second 400 row does not increase the wavelength, so its 99s must be dropped. The backslash
  // line and the blank line are skipped, and tabs and spaces both separate columns, which leaves
  // 400, 500 and 600.
  WriteFile(dir + "QEA.txt", "400\t40\t41\n\\ comment\n400\t99\t99\n500 50 51\n\n600\t60\t61\n");
  std::unique_ptr<TCountConvert> cc(TCountConvert::CreateInstance(5, dir.c_str()));
  ASSERT_EQ(cc->SetSensor("CCD_QEA,back"), 0);
  EXPECT_EQ(cc->GetCount(), 3);
  float lo = 0, hi = 0;
  cc->GetWavelengthRange(&lo, &hi);
  EXPECT_EQ(lo, 400.0f);
  EXPECT_EQ(hi, 600.0f);
  float qe = 0;
  EXPECT_EQ(cc->GetQE(500.0f, 1, &qe), 0);
  EXPECT_FLOAT_EQ(qe, 51.0f);
  // Halfway between 400 (40) and 500 (50), so 40 + 0.5 * 10 = 45.
  EXPECT_EQ(cc->GetQE(450.0f, 0, &qe), 0);
  EXPECT_FLOAT_EQ(qe, 45.0f);
  EXPECT_EQ(cc->GetQE(600.0f, 0, &qe), 0);
  EXPECT_FLOAT_EQ(qe, 60.0f);
  // Beyond the last point the answer is 1 and the value falls back to 100; a curve index without a
  // loaded column answers 2 instead.
  EXPECT_EQ(cc->GetQE(650.0f, 0, &qe), 1);
  EXPECT_EQ(qe, 100.0f);
  EXPECT_EQ(cc->GetQE(450.0f, 2, &qe), 2);
  EXPECT_EQ(cc->GetQE(450.0f, -1, &qe), 2);
}

TEST(CountConvert, QEInterpolatesBetweenPoints) {
  const std::string dir = TestDir();
  WriteFile(dir + "QEB.txt", "300\t10\n400\t50\n500\t70\n600\t20\n");
  std::unique_ptr<TCountConvert> cc(TCountConvert::CreateInstance(5, dir.c_str()));
  ASSERT_EQ(cc->SetSensor("X_QEB"), 0);
  float qe = 0;
  // Halfway between 50 at 400 and 70 at 500; the neighbouring points at 300 and 600 must not
  // influence the result.
  EXPECT_EQ(cc->GetQE(450.0f, 0, &qe), 0);
  EXPECT_FLOAT_EQ(qe, 60.0f);
  EXPECT_EQ(cc->SetDetectionWavelength(600.0f), 0);
  EXPECT_EQ(cc->SetDetectionWavelength(300.0f), 0);
  // Both ends of the loaded range, 300 and 600, are accepted. A wavelength outside it is refused
  // and leaves the last accepted one, 300, in place.
  EXPECT_EQ(cc->SetDetectionWavelength(600.5f), 1);
  EXPECT_EQ(cc->SetDetectionWavelength(-1.0f), 1);
  EXPECT_FLOAT_EQ(cc->GetDetectionWavelength(), 300.0f);
}

TEST(CountConvert, BadSensorNamesAndFilesAreRefused) {
  const std::string dir = TestDir();
  std::string many;
  // 101 points are one more than a curve may have; the 100 points of the next file, from 10 to
  // 1000, just fit.
  for (int i = 1; i <= 101; ++i) many += std::to_string(i * 10) + "\t1\n";
  WriteFile(dir + "MANY.txt", many);
  std::string hundred;
  for (int i = 1; i <= 100; ++i) hundred += std::to_string(i * 10) + "\t1\n";
  WriteFile(dir + "HUNDRED.txt", hundred);
  WriteFile(dir + "TWO.txt", "400\t1\n500\t2\n");
  // This file has enough points to load, so refusing X_../ESCAPE must come from the name and not
  // from the contents.
  WriteFile(dir + "../ESCAPE.txt", "400\t1\n500\t2\n600\t3\n");

  std::unique_ptr<TCountConvert> cc(TCountConvert::CreateInstance(5, dir.c_str()));
  // In order: no underscore, two empty file parts, no such file, too few points, too many points,
  // and two names containing a path separator.
  for (const char* name : {"NoUnderscore", "Trailing_", "X_,comma", "X_MISSING", "X_TWO", "X_MANY",
                           "X_../ESCAPE", "X_sub/HUNDRED"}) {
    EXPECT_EQ(cc->SetSensor(name), 1) << name;
    EXPECT_STREQ(cc->GetSensor(), "") << name;
    float qe = 0;
    EXPECT_EQ(cc->GetQE(400.0f, 0, &qe), 1) << name;
  }
  EXPECT_EQ(cc->SetSensor(nullptr), 1);
  EXPECT_EQ(cc->SetSensor("X_HUNDRED"), 0);
  EXPECT_EQ(cc->GetCount(), 100);
  float qe = 0;
  // After a failed load no curve is left, though the range of the last one stays.
  EXPECT_EQ(cc->SetSensor("X_TWO"), 1);
  EXPECT_EQ(cc->GetQE(500.0f, 0, &qe), 2);
  EXPECT_EQ(qe, 100.0f);
  // The range is checked before the curve: no curve is loaded here, yet 1500 answers 1 while 500,
  // inside the kept range of 10 to 1000, answered 2.
  EXPECT_EQ(cc->GetQE(1500.0f, 0, &qe), 1);
  EXPECT_FLOAT_EQ(cc->GetMaxWavelength(), 1000.0f);

  // A directory and token longer than the path allows are refused.
  std::unique_ptr<TCountConvert> deep(TCountConvert::CreateInstance(5, (dir + std::string(240, 'd') + "/").c_str()));
  EXPECT_EQ(deep->SetSensor("X_HUNDRED"), 1);
}

// The generic variant with its curve tables in view.
class TCurveTables : public TGenericCountConvert {
 public:
  explicit TCurveTables(const std::string& dir) : TGenericCountConvert(dir.c_str()) {}
  // Whether any wavelength or QE value of the tables equals the value.
  bool Holds(float value) const {
    // Scans the full capacity of the tables and not just the current points, so values left behind
    // a shorter curve are found too.
    for (int p = 0; p < MAX_QE_POINTS; ++p) {
      if (mf_wavelengths[p] == value) return true;
      for (int c = 0; c < MAX_QE_CURVES; ++c)
        if (mf_qe[c][p] == value) return true;
    }
    return false;
  }
};

TEST(CountConvert, ShorterOrEmptyQEFileLeavesNothingOfTheEarlierCurve) {
  const std::string dir = TestDir();
  std::string forty, ten;
  // 40 points from 300 to 690 with QE 77 and 78; the shorter file covers 400 to 490 with none of
  // these values.
  for (int i = 0; i < 40; ++i) forty += std::to_string(300 + 10 * i) + "\t77\t78\n";
  for (int i = 0; i < 10; ++i) ten += std::to_string(400 + 10 * i) + "\t50\t51\n";
  WriteFile(dir + "OLD.txt", forty);
  WriteFile(dir + "NEW.txt", ten);
  WriteFile(dir + "EMPTY.txt", "\\ no points\n");
  TCurveTables cc(dir);
  struct Case {
    const char* sensor;
    int loaded;  // SetSensor's answer
    int qeAt650;  // GetQE's answer at a wavelength only the first file covered
  } cases[] = {{"X_NEW", 0, 1}, {"X_EMPTY", 1, 2}};
  for (const Case& c : cases) {
    ASSERT_EQ(cc.SetSensor("X_OLD"), 0);
    // Shows that Holds sees the old curve, without which the check for its absence below would
    // prove nothing.
    ASSERT_TRUE(cc.Holds(77.0f));
    EXPECT_EQ(cc.SetSensor(c.sensor), c.loaded) << c.sensor;
    EXPECT_FALSE(cc.Holds(77.0f) || cc.Holds(78.0f) || cc.Holds(690.0f)) << c.sensor;
    float qe = 0;
    // 650 lies outside the new range of 400 to 490, giving 1. After the empty file the old range
    // still includes it but no curve is left, giving 2.
    EXPECT_EQ(cc.GetQE(650.0f, 0, &qe), c.qeAt650) << c.sensor;
    EXPECT_EQ(qe, 100.0f) << c.sensor;
  }
  float qe = 0;
  ASSERT_EQ(cc.SetSensor("X_NEW"), 0);
  EXPECT_EQ(cc.GetQE(450.0f, 1, &qe), 0);
  EXPECT_FLOAT_EQ(qe, 51.0f);
}

TEST(CountConvert, SensitivitiesRefuseBadValuesAndIndices) {
  std::unique_ptr<TCountConvert> cc(TCountConvert::CreateInstance(17, nullptr));
  EXPECT_EQ(cc->SetSensitivities(2.5f, 7, 2, 1), 0);
  EXPECT_FLOAT_EQ(cc->GetSensitivities(7, 2, 1), 2.5f);
  // NaN compares false with everything, so a plain test for values below zero would let it
  // through.
  for (float bad : {-1.0f, std::nanf("")}) {
    EXPECT_EQ(cc->SetSensitivities(bad, 7, 2, 1), 1);
  }
  EXPECT_EQ(cc->SetSensitivities(1.0f, 8, 0, 0), 1);
  EXPECT_EQ(cc->SetSensitivities(1.0f, 0, -1, 0), 1);
  EXPECT_FLOAT_EQ(cc->GetSensitivities(7, 2, 1), 2.5f);
  EXPECT_EQ(cc->GetSensitivities(0, 3, 0), 0.0f);
  EXPECT_FALSE(cc->SetMode(3));
  EXPECT_TRUE(cc->SetMode(2));
  EXPECT_EQ(cc->GetMode(), 2);
}

// The block holds 4 x 3 x 2 floats, 96 bytes, with the last index running fastest: (0,0,1) is
// float 1 at byte 4, and (3,2,1) is float 3 * 6 + 2 * 2 + 1 = 23 at byte 92.
TEST(CountConvert, EEPROMBlockRoundTripsInTableOrder) {
  std::unique_ptr<TCountConvert> a(TCountConvert::CreateInstance(5, nullptr));
  a->SetSensitivities(1.5f, 0, 0, 1);
  a->SetSensitivities(7.0f, 3, 2, 1);
  unsigned char block[96] = {};
  a->WriteSensitivitiesToEEPROM(block);
  float v;
  std::memcpy(&v, block + 4, 4);
  EXPECT_EQ(v, 1.5f);
  std::memcpy(&v, block + 92, 4);
  EXPECT_EQ(v, 7.0f);
  std::unique_ptr<TCountConvert> b(TCountConvert::CreateInstance(5, nullptr));
  b->ReadSensitivitiesFromEEPROM(block);
  EXPECT_EQ(b->GetSensitivities(3, 2, 1), 7.0f);
  b->ReadSensitivitiesFromEEPROM(nullptr);
}

TEST(CountConvert, SensitivitiesReadFromIniKeysMissingKeysGiveZero) {
  const std::string ini = TestDir() + "det.ini";
  // The digits of a key are the three indices plus one, so Sensitivity321 fills (2,1,0). The same
  // key under [Other] must not be picked up.
  WriteFile(ini, "[Other]\nSensitivity111=8\n[Head]\nSensitivity111=3.25\nSensitivity321 = 1.5e1\nSensitivity432=x\n");
  std::unique_ptr<TCountConvert> cc(TCountConvert::CreateInstance(5, nullptr));
  // Nonzero values set beforehand show that a missing or unreadable key overwrites its entry with
  // 0 and does not leave it alone.
  cc->SetSensitivities(9.0f, 1, 1, 1);
  cc->SetSensitivities(9.0f, 3, 2, 1);
  cc->ReadFromFile("Head", ini.c_str());
  EXPECT_FLOAT_EQ(cc->GetSensitivities(0, 0, 0), 3.25f);
  EXPECT_FLOAT_EQ(cc->GetSensitivities(2, 1, 0), 15.0f);
  EXPECT_EQ(cc->GetSensitivities(1, 1, 1), 0.0f);  // no key
  EXPECT_EQ(cc->GetSensitivities(3, 2, 1), 0.0f);  // no number
  // A file that cannot be read gives every default.
  cc->SetSensitivities(9.0f, 0, 0, 0);
  cc->ReadFromFile("Head", (ini + ".missing").c_str());
  EXPECT_EQ(cc->GetSensitivities(0, 0, 0), 0.0f);
}

TEST(FalcorUltraCountConvert, WritesModeSensitivityGainAndQEThenOnlyChanges) {
  TRecordingI2C i2c;
  std::unique_ptr<TCountConvert> cc(TCountConvert::CreateInstance(17, nullptr, &i2c));
  cc->SetMode(1);
  EXPECT_EQ(cc->WriteToFPGA(2.5f, 1, 40.0f, 0), 20002u);
  // The mode message comes first, then sensitivity, gain as two bytes with the low one first, and
  // QE.
  const std::vector<TRecordingI2C::Bytes> expected = {
      {0x6E, 0x83}, FloatMessage(0x71, 2.5f), {0x72, 1, 0}, FloatMessage(0x73, 40.0f)};
  EXPECT_EQ(i2c.writes, expected);
  for (uint8_t d : i2c.devices) EXPECT_EQ(d, 0x70);

  i2c.writes.clear();
  EXPECT_EQ(cc->WriteToFPGA(2.5f, 1, 40.0f, 0), 20002u);
  // The mode message goes out on every call, even with nothing changed; the other three are sent
  // when their value differs from the last one written.
  EXPECT_EQ(i2c.writes, (std::vector<TRecordingI2C::Bytes>{{0x6E, 0x83}}));

  i2c.writes.clear();
  EXPECT_EQ(cc->WriteToFPGA(2.5f, 10, 40.0f, 0), 20002u);
  // With gain 10 the top bit of the mode byte is clear, 0x03 in place of 0x83.
  EXPECT_EQ(i2c.writes, (std::vector<TRecordingI2C::Bytes>{{0x6E, 0x03}, {0x72, 10, 0}}));

  i2c.writes.clear();
  cc->SetMode(2);
  EXPECT_EQ(cc->WriteToFPGA(2.5f, 0, 2.0f, 0), 20002u);
  // Gain 0 is sent as 1, and again sets the top bit. Sensitivity is still 2.5, so its message is
  // left out.
  EXPECT_EQ(i2c.writes, (std::vector<TRecordingI2C::Bytes>{{0x6E, 0x85}, {0x72, 1, 0}, FloatMessage(0x73, 2.0f)}));

  i2c.writes.clear();
  cc->SetMode(0);
  EXPECT_EQ(cc->WriteToFPGA(2.5f, 1, 2.0f, 0), 20002u);
  EXPECT_EQ(i2c.writes, (std::vector<TRecordingI2C::Bytes>{{0x6E, 0x00}}));
}

TEST(FalcorUltraCountConvert, FailedWriteStopsAndExternalBusIsRestored) {
  TRecordingI2C i2c;
  i2c.external = true;
  i2c.failWrites = true;
  std::unique_ptr<TCountConvert> cc(TCountConvert::CreateInstance(18, nullptr, &i2c));
  cc->SetMode(1);
  EXPECT_EQ(cc->WriteToFPGA(2.5f, 1, 40.0f, 0), 20089u);
  // The first failed message ends the sequence, yet the external bus setting is still switched
  // back on afterwards.
  EXPECT_EQ(i2c.writes.size(), 1u);
  EXPECT_EQ(i2c.busChanges, (std::vector<bool>{false, true}));

  // Nothing was remembered as written: a working bus gets every value.
  i2c.failWrites = false;
  i2c.writes.clear();
  EXPECT_EQ(cc->WriteToFPGA(2.5f, 1, 40.0f, 0), 20002u);
  EXPECT_EQ(i2c.writes.size(), 4u);
}

TEST(FalcorUltraCountConvert, NaNOrNegativeSensitivityIsNotSent) {
  TRecordingI2C i2c;
  std::unique_ptr<TCountConvert> cc(TCountConvert::CreateInstance(17, nullptr, &i2c));
  cc->SetMode(1);
  for (float bad : {std::nanf(""), -2.0f}) {
    // The value is refused before anything is sent, the mode message included.
    EXPECT_EQ(cc->WriteToFPGA(bad, 1, 40.0f, 0), 20066u);
  }
  EXPECT_TRUE(i2c.writes.empty());
  std::unique_ptr<TCountConvert> unwired(TCountConvert::CreateInstance(17, nullptr));
  // Without a bus the call must not report the success code; which other code it gives is left
  // open.
  EXPECT_NE(unwired->WriteToFPGA(2.5f, 1, 40.0f, 0), 20002u);
}
