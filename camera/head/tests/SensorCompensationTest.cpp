// The sensor compensation store: its EEPROM layout, the coefficient lookup
// by nearest temperature and index, and the comma-separated file, which
// Python's csv module writes and reads as well.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HeadBankBus.h"
#include "KelvoException.h"
#include "KelvoTestFiles.h"
#include "SensorCompensation.h"

namespace {

constexpr uint8_t kStore = 0x54;
constexpr size_t kPerPort = TSensorCompensation::kFloatsPerPort;

// A store image: version, ports, temperatures (0x7F after them) and the
// coefficient c of float index i being value(i).
struct StoreImage {
  // Version 2.1 with four ports and one temperature is the image that loads; each refusal case
  // below changes a single field of it.
  uint16_t major = 2, minor = 1;
  uint8_t ports = 4;
  std::vector<signed char> temperatures = {-75};
  // Steps of 0.25 are exact in a float, so tests may compare with EXPECT_EQ. The values repeat
  // after 1000 floats, from -7.0 up to 242.75.
  float Value(size_t i) const { return 0.25f * static_cast<float>(i % 1000) - 7.0f; }
  // Bytes 0 to 3 hold the two version words, low byte first, byte 4 the ports and bytes 5 to 14
  // ten temperature slots. Coefficients follow from byte 15, four bytes each, so float 2 sits at
  // byte 23.
  void Put(HeadBankBus& bus) const {
    auto& b = bus.chips[kStore];
    b[0] = major & 0xFF, b[1] = major >> 8, b[2] = minor & 0xFF, b[3] = minor >> 8, b[4] = ports;
    for (int i = 0; i < 10; ++i)
      b[5 + i] = i < static_cast<int>(temperatures.size()) ? static_cast<uint8_t>(temperatures[i]) : 0x7F;
    for (size_t i = 0; i < kPerPort * ports * temperatures.size(); ++i) {
      const float v = Value(i);
      std::memcpy(&b[15 + 4 * i], &v, 4);
    }
  }
};

// Both stores answer the same coefficients for these temperatures, every
// amplifier and speed, at bits index b and pre-amp index g.
void ExpectSameTables(TSensorCompensation& want, TSensorCompensation& got, std::vector<int> temperatures, int b,
                      int g, float tolerance) {
  // A failed ASSERT leaves only this helper, not the test that called it. GetCoeffs appends to its
  // vector, so w and o are made new for each entry.
  for (int t : temperatures)
    for (int a = 0; a < 2; ++a)
      for (int s = 0; s < 4; ++s) {
        std::vector<float> w, o;
        ASSERT_EQ(want.GetCoeffs(static_cast<char>(t), a, b, g, s, w), 0);
        ASSERT_EQ(got.GetCoeffs(static_cast<char>(t), a, b, g, s, o), 0);
        ASSERT_EQ(o.size(), w.size());
        for (size_t i = 0; i < o.size(); ++i) EXPECT_NEAR(o[i], w[i], tolerance) << t << " " << a << " " << s;
      }
}

class SensorCompensationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus.AddChip(kStore, 65536);
    bus.unguarded = kStore;
    bus.bankProtected = false;
  }
  // The bus must stay declared above the store: members are built in this order, and the store
  // takes the bus's address.
  HeadBankBus bus;
  TSensorCompensation store{&bus, kStore};
};

TEST_F(SensorCompensationTest, ANullBusIsRefused) {
  try {
    TSensorCompensation none(nullptr, kStore);
    ADD_FAILURE();
  } catch (const TKelvoException& e) {
    EXPECT_STREQ(e.GetText(), "TSensorCompensation parameter (i2cInterface) is invalid");
    EXPECT_EQ(e.GetCode(), 100);
  }
}

TEST_F(SensorCompensationTest, LoadChecksTheStoredHeaderStepByStep) {
  struct Case {
    const char* what;
    StoreImage image;
    int code;
  } cases[] = {
      {"minor 0", [] { StoreImage s; s.minor = 0; return s; }(), 2},
      {"major 3", [] { StoreImage s; s.major = 3; return s; }(), 1},
      {"no ports", [] { StoreImage s; s.ports = 0; return s; }(), 5},
      {"17 ports", [] { StoreImage s; s.ports = 17; return s; }(), 5},
      {"no temperature", [] { StoreImage s; s.temperatures.clear(); return s; }(), 4},
      {"valid", StoreImage{}, 0},
  };
  // One store loads the images in turn over the same chip. The valid one comes last, so its
  // coefficients are the ones looked up below.
  for (const Case& c : cases) {
    c.image.Put(bus);
    EXPECT_EQ(store.LoadCoeffs(), c.code) << c.what;
  }
  std::vector<float> out;
  EXPECT_EQ(store.GetCoeffs(-75, 1, 2, 2, 3, out), 0);
  ASSERT_EQ(out.size(), 32u);
  // Entries run by amplifier, bits, pre-amp, speed and port, with eight floats per port. Here that
  // gives ((1*3+2)*3+2)*4+3 = 71, times 4 ports and 8 floats = 2272, so out[0] is 0.25*272-7 = 61.
  const size_t first = ((((1 * 3 + 2) * 3 + 2) * 4 + 3) * 4) * 8;
  EXPECT_EQ(out[0], StoreImage{}.Value(first));
  EXPECT_EQ(out[31], StoreImage{}.Value(first + 31));

  // The store still holds the valid table at this point. A load that fails on the bus has to drop
  // it, hence 6 below and not the old values.
  bus.failReads = true;
  EXPECT_EQ(store.LoadCoeffs(), 3);
  EXPECT_EQ(store.GetCoeffs(-75, 0, 0, 0, 0, out), 6) << "a failed load holds no coefficients";
}

TEST_F(SensorCompensationTest, TheNearestTemperatureWinsAndTheFirstOnATie) {
  StoreImage image;
  image.ports = 1;
  image.temperatures = {-70, -80};
  image.Put(bus);
  ASSERT_EQ(store.LoadCoeffs(), 0);
  std::vector<float> out;
  // -75 is 5 away from both -70 and -80, and -70 is stored first.
  ASSERT_EQ(store.GetCoeffs(-75, 0, 0, 0, 0, out), 0);
  EXPECT_EQ(out[0], image.Value(0));
  // -76 is 4 from -80 and 6 from -70. The second lookup appends to the eight floats of the first,
  // so its own begin at out[8].
  ASSERT_EQ(store.GetCoeffs(-76, 0, 0, 0, 0, out), 0);
  EXPECT_EQ(out[8], image.Value(kPerPort));
}

TEST_F(SensorCompensationTest, IndicesOutsideTheTableAreRefusedAndTouchNothing) {
  StoreImage{}.Put(bus);
  ASSERT_EQ(store.LoadCoeffs(), 0);
  std::vector<float> before;
  for (int a = 0; a < 2; ++a) ASSERT_EQ(store.GetCoeffs(-75, a, 2, 2, 3, before), 0);
  const std::vector<float> values(32, 99.0f);
  struct Case {
    // Each index needs its own check. Speed 4 at pre-amp 0 would flatten to entry 4, which is
    // pre-amp 1 at speed 0, so a check of the flat position alone would let it through.
    unsigned amplifier, bits, pag, speed;
  } cases[] = {{0, 0, 0, 4}, {0, 0, 3, 0}, {2, 0, 0, 0}, {0, 3, 0, 0}, {255, 255, 255, 255}};
  for (const Case& c : cases) {
    std::vector<float> out;
    EXPECT_EQ(store.GetCoeffs(-75, c.amplifier, c.bits, c.pag, c.speed, out), 7);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(store.SetCoeffs(-75, c.amplifier, c.bits, c.pag, c.speed, values.data()), 7);
  }
  std::vector<float> after;
  for (int a = 0; a < 2; ++a) ASSERT_EQ(store.GetCoeffs(-75, a, 2, 2, 3, after), 0);
  EXPECT_EQ(after, before);
  // A store that never loaded answers 6 to lookups and saves alike, and the save stops before it
  // touches the write protection.
  TSensorCompensation empty(&bus, kStore);
  std::vector<float> out;
  EXPECT_EQ(empty.GetCoeffs(-75, 0, 0, 0, 0, out), 6);
  EXPECT_EQ(empty.SaveCoeffs(), 6);
  EXPECT_TRUE(bus.eepromProtects.empty()) << "nothing to save, nothing written";
}

TEST_F(SensorCompensationTest, SaveWritesWhatLoadReadsBack) {
  // Two temperatures and three ports, changed after loading.
  StoreImage image;
  image.ports = 3;
  image.temperatures = {-60, -20};
  image.Put(bus);
  ASSERT_EQ(store.LoadCoeffs(), 0);
  const std::vector<float> values(24, 1.5f);
  // The 24 values are three ports of eight floats. SetCoeffs picks the nearest temperature as the
  // lookup does, so -25 changes the table of -20, which is read back below.
  ASSERT_EQ(store.SetCoeffs(-25, 1, 1, 2, 3, values.data()), 0);
  // Erasing the chip first makes sure the load below sees only bytes the save wrote.
  bus.chips[kStore].assign(65536, 0xFF);
  EXPECT_EQ(store.SaveCoeffs(), 0);
  EXPECT_EQ(bus.eepromProtects, (std::vector<unsigned int>{1, 0}));

  TSensorCompensation loaded(&bus, kStore);
  ASSERT_EQ(loaded.LoadCoeffs(), 0);
  EXPECT_EQ(loaded.GetNumberOfPorts(), 3);
  EXPECT_EQ(loaded.GetTemperatures(), (std::vector<signed char>{-60, -20}));
  ExpectSameTables(store, loaded, {-60, -20}, 1, 2, 0.0f);
  std::vector<float> got;
  ASSERT_EQ(loaded.GetCoeffs(-20, 1, 1, 2, 3, got), 0);
  EXPECT_EQ(got, values);

  // A failed write stops the save, and the store is closed again.
  bus.eepromProtects.clear();
  bus.failWrites = 1;
  EXPECT_EQ(store.SaveCoeffs(), 3);
  EXPECT_EQ(bus.eepromProtects, (std::vector<unsigned int>{1, 0}));
}

TEST_F(SensorCompensationTest, TheFileRoundTripsToSixDecimalsAndPythonAgrees) {
  StoreImage image;
  image.ports = 2;
  image.temperatures = {-70, -40};
  image.Put(bus);
  ASSERT_EQ(store.LoadCoeffs(), 0);
  const std::string dir = KelvoTest::UniqueDir("sensor_compensation");
  const std::string ours = dir + "/ours.csv";
  ASSERT_EQ(store.SaveToFile(ours), 0);

  // Python reads our file: one row per port of every entry, each temperature
  // under its own table.
  int status = -1;
  std::string out = KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + SENSOR_COMPENSATION_CSV + " check " +
                                              ours + " 2>&1",
                                          &status);
  EXPECT_EQ(status, 0) << out;
  // 288 rows are 2 temperatures * 2 amplifiers * 3 bits * 3 pre-amps * 4 speeds * 2 ports.
  EXPECT_EQ(out, "rows 288 temperatures -70,-40 ports 2\n");

  TSensorCompensation loaded(&bus, kStore);
  ASSERT_EQ(loaded.LoadCoeffs(), 0);
  // The second store gets zeros at speed 0 of the compared indices, where the file holds other
  // values. Without this the comparison would pass even if LoadFromFile did nothing.
  std::vector<float> zeros(16, 0.0f);
  for (int t : {-70, -40})
    for (int a = 0; a < 2; ++a) ASSERT_EQ(loaded.SetCoeffs(static_cast<char>(t), a, 0, 0, 0, zeros.data()), 0);
  ASSERT_EQ(loaded.LoadFromFile(ours), 0);
  ExpectSameTables(store, loaded, {-70, -40}, 0, 0, 5e-7f);
}

TEST_F(SensorCompensationTest, AFileFromPythonLoadsAndItsBadLinesAreSkipped) {
  const std::string dir = KelvoTest::UniqueDir("sensor_compensation_py");
  const std::string file = dir + "/python.csv";
  int status = -1;
  std::string out = KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + SENSOR_COMPENSATION_CSV + " write " +
                                              file + " 2>&1",
                                          &status);
  ASSERT_EQ(status, 0) << out;
  ASSERT_EQ(store.LoadFromFile(file), 0);
  EXPECT_EQ(store.GetNumberOfPorts(), 3) << "ports above 16 and malformed lines do not count";
  std::vector<float> out1;
  ASSERT_EQ(store.GetCoeffs(-75, 1, 2, 1, 3, out1), 0);
  ASSERT_EQ(out1.size(), 24u);
  // Each port takes eight consecutive floats. The first two ports read zero, and the third runs
  // from -1.0 to -0.125.
  for (int n = 0; n < 8; ++n) {
    EXPECT_FLOAT_EQ(out1[n], 0.0f);
    EXPECT_FLOAT_EQ(out1[8 + n], 0.0f);
    EXPECT_FLOAT_EQ(out1[16 + n], 0.125f * n - 1.0f);
  }
  std::vector<float> out2;
  ASSERT_EQ(store.GetCoeffs(-75, 0, 0, 0, 0, out2), 0);
  EXPECT_FLOAT_EQ(out2[0], 3.5f);
  for (size_t i = 1; i < out2.size(); ++i) EXPECT_FLOAT_EQ(out2[i], 0.0f) << i;

  // No port anywhere: nothing changes.
  const std::string portless = dir + "/portless.csv";
  // The field before the eight coefficients is 0 and counts as no port. The call still answers 0
  // and the three ports loaded earlier stay, while a missing file answers 6.
  ASSERT_TRUE(KelvoTest::WriteFile(portless, "// only a comment\n-75,0,0,0,0,0,1,2,3,4,5,6,7,8\n"));
  EXPECT_EQ(store.LoadFromFile(portless), 0);
  EXPECT_EQ(store.GetNumberOfPorts(), 3);
  EXPECT_EQ(store.LoadFromFile(dir + "/missing.csv"), 6);
}

}  // namespace
