// The crop calls through libkelvo.so on a simulated USB camera brought up
// with Initialize on a configuration folder whose master file offers the
// crop: full-vertical-binning crop and its refusals, the crop switched on at
// the full height after an invalid one, the setters that then validate
// against the crop size.
#include <string>
#include <vector>

#include "LoadedGeometryFixture.h"

namespace {

#define CROP_CALLS(X) X(SetCropMode) X(SetIsolatedCropModeType) X(SetSingleTrack) X(GetDetector)

class CropCallsEndToEndTest : public GeometryTest {
 protected:
  static constexpr int kSensor = 512;

  // A 512 x 512 camera that offers the crop.
  void UpWithCrop() {
    ASSERT_NO_FATAL_FAILURE(Plug(kFalcorUltra, kSensor, kSensor));
    ASSERT_TRUE(simcam::WriteMasterFile(config, "SupportsAcceleratedCropMode = 1\n", "<KIHLIN>\n<\\KIHLIN>\n"));
    ASSERT_EQ(KELVO_MISSING_CALLS(CROP_CALLS, kelvo.handle), "");
    ASSERT_NO_FATAL_FAILURE(Initialise());
  }
  // The detector's columns and rows as the library reports them: the crop's
  // while the crop is on.
  std::vector<int> Detector() {
    int columns = -1, rows = -1;
    EXPECT_EQ(GetDetector(&columns, &rows), STATUS_SUCCESS);
    return {columns, rows};
  }
  // Whether the crop is on: only then does a change of crop type mark the
  // settings for upload. The type is left at 0.
  bool CropOn() {
    ClearMark();
    EXPECT_EQ(SetIsolatedCropModeType(1), STATUS_SUCCESS);
    const bool marked = Marked();
    EXPECT_EQ(SetIsolatedCropModeType(0), STATUS_SUCCESS);
    ClearMark();
    return marked;
  }

  CROP_CALLS(KELVO_CALL_MEMBER)
};

TEST_F(CropCallsEndToEndTest, EarlyCropTakesFullVerticalBinningOnly) {
  ASSERT_NO_FATAL_FAILURE(UpWithCrop());
  ASSERT_EQ(call.SetReadMode(4), STATUS_SUCCESS);
  EXPECT_EQ(SetCropMode(1, 100, 0), STATUS_UNSUPPORTED);
  EXPECT_EQ(SetCropMode(1, 100, 5), STATUS_PARAM3_INVALID) << "whatever the read mode";
  EXPECT_EQ(SetCropMode(2, 100, 0), STATUS_PARAM1_INVALID);
  ASSERT_EQ(call.SetReadMode(0), STATUS_SUCCESS);
  ClearMark();
  EXPECT_EQ(SetCropMode(1, 0, 0), STATUS_PARAM2_INVALID);
  EXPECT_TRUE(Marked());
  EXPECT_TRUE(CropOn()) << "on, at the full height";
  EXPECT_EQ(Detector(), (std::vector<int>{kSensor, kSensor}));
  EXPECT_EQ(SetCropMode(1, 100, 0), STATUS_SUCCESS);
  EXPECT_EQ(Detector(), (std::vector<int>{kSensor, 100})) << "the detector is the crop";
  EXPECT_EQ(SetSingleTrack(100, 2), STATUS_PARAM2_INVALID) << "other setters validate against the crop";
  EXPECT_EQ(SetCropMode(0, 0, 0), STATUS_SUCCESS);
  EXPECT_FALSE(CropOn());
  EXPECT_EQ(Detector(), (std::vector<int>{kSensor, kSensor}));
}

}  // namespace
