// The fast-kinetics, dual-exposure and Ferrovale calls through libkelvo.so
// on simulated USB cameras whose head EEPROMs give the sensor 512 rows and a
// storage area of 200.
#include "LoadedHeadSetupFixture.h"

namespace {

class FastKineticsTest : public LoadedHeadSetupTest {
 protected:
  // A camera of the product and head model with the test's sensor.
  bool Head(int product, const std::string& device = "4") { return Plug(product, device) && SetSensorRows(512, 200); }

  // A Falcor head whose master file names the storage-area readout and whose
  // pattern file has the storage area's vertical shift.
  bool StorageAreaHead() {
    storageArea = true;
    char name[28] = "mstr+.txt";
    return Head(kFalcor) && camera->PatchEncoderPage(1, kMasterFileOffset, name, sizeof name);
  }
  void FillFolder(const std::string& dir) override {
    LoadedHeadSetupTest::FillFolder(dir);
    if (!storageArea) return;
    KelvoTest::WriteFile(dir + "/mstr+.txt", KelvoTest::ReadFile(dir + "/master.txt"));
    std::string pattern = KelvoTest::ReadFile(dir + "/PAT" + model + "_1A.txt");
    std::string storage = pattern.substr(pattern.find("<VS-all>"));
    for (std::size_t at; (at = storage.find("VS-all")) != std::string::npos;) storage.replace(at, 6, "VS-im");
    KelvoTest::WriteFile(dir + "/PAT" + model + "_1A.txt", pattern + storage);
  }

  bool storageArea = false;
  static constexpr int kMasterFileOffset = 227;
};

TEST_F(FastKineticsTest, LongestSeriesByStorageModeAndSensor) {
  // The band's rows, vertical binning and offset, and the longest series.
  struct TBand {
    int rows, vbin, offset, longest;
  };
  auto fits = [&](const TBand& c) {
    EXPECT_EQ(calls.SetFastKineticsEx(c.rows, c.longest, 0.1f, 4, 1, c.vbin, c.offset), STATUS_SUCCESS) << c.longest;
    EXPECT_EQ(calls.SetFastKineticsEx(c.rows, c.longest + 1, 0.1f, 4, 1, c.vbin, c.offset), STATUS_PARAM2_INVALID);
  };
  // Above the band's offset.
  ASSERT_TRUE(Head(kBrevan) && Up()) << Log();
  fits({10, 1, 95, 95 / 10 + 1});
  EXPECT_EQ(calls.SetFastKineticsEx(10, 1, 0.1f, 4, 1, 11, 0), STATUS_PARAM6_INVALID) << "bins at most the band";
  EXPECT_EQ(calls.SetFastKineticsEx(10, 1, 0.1f, 4, 1, 1, 503), STATUS_PARAM7_INVALID) << "the band leaves the sensor";
  EXPECT_EQ(calls.SetFastKineticsStorageMode(1), STATUS_UNSUPPORTED) << "the head's program has no storage-area mode";

  // And in the storage area of a frame-transfer sensor.
  ASSERT_TRUE(SetModel(kEMModel) && UpAgain()) << Log();
  fits({10, 1, 95, (200 + 95) / 10 + 1});
}

TEST_F(FastKineticsTest, StorageAreaBinsTheSeriesAndTakesNoFullVerticalBinning) {
  ASSERT_TRUE(StorageAreaHead() && Up()) << Log();
  ASSERT_EQ(calls.SetFastKineticsEx(10, 1, 0.1f, 4, 1, 2, 0), STATUS_SUCCESS);
  ASSERT_EQ(calls.SetFastKineticsStorageMode(1), STATUS_SUCCESS);
  // Binned into the storage area.
  const int longest = (200 - 1) * 2 / 10;
  EXPECT_EQ(calls.SetFastKineticsEx(10, longest, 0.1f, 4, 1, 2, 0), STATUS_SUCCESS) << longest;
  EXPECT_EQ(calls.SetFastKineticsEx(10, longest + 1, 0.1f, 4, 1, 2, 0), STATUS_PARAM2_INVALID);

  EXPECT_EQ(calls.SetFastKinetics(10, 1, 0.1f, 0, 1, 1), STATUS_PARAM4_INVALID) << "the storage area takes no FVB";
  EXPECT_EQ(calls.SetFastKinetics(0, 1, 0.1f, 0, 1, 1), STATUS_PARAM1_INVALID) << "the rows are judged first";
}

TEST_F(FastKineticsTest, DualExposureNeedsTheCapabilityAndFerrovaleTheSensor) {
  float t1 = 0, t2 = 0;
  ASSERT_TRUE(Plug(kBrevan) && Loaded());
  EXPECT_EQ(calls.SetDualExposureMode(1), STATUS_NOT_INITIALISED);
  ASSERT_TRUE(Up()) << Log();
  EXPECT_EQ(calls.SetDualExposureMode(1), STATUS_UNSUPPORTED);
  EXPECT_EQ(calls.SetDualExposureTimes(0.01f, 0.5f), STATUS_UNSUPPORTED);
  EXPECT_EQ(calls.GetDualExposureTimes(&t1, &t2), STATUS_UNSUPPORTED);

  int width = 0, height = 0;
  ASSERT_EQ(calls.GetDetector(&width, &height), STATUS_SUCCESS);
  EXPECT_EQ(calls.SetFerrovale(0, 10), STATUS_PARAM1_INVALID);
  EXPECT_EQ(calls.SetFerrovale(10, 0), STATUS_PARAM2_INVALID);
  EXPECT_EQ(calls.SetFerrovale(width + 1, 10), STATUS_PARAM1_INVALID);
  EXPECT_EQ(calls.SetFerrovale(10, height + 1), STATUS_PARAM2_INVALID);
  Uploaded();
  ASSERT_EQ(calls.SetFerrovale(width, height), STATUS_SUCCESS);
  EXPECT_FALSE(UploadsAtPrepare()) << "the region is not marked for upload";
}

}  // namespace
