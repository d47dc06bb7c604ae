// Flip and rotation of retrieved images on a slot brought up over the
// simulated USB camera: the refusals, what a refused vertical flip keeps,
// the settings record's mirror, and the calls made while the slot acquires.
#include "GeometryFixture.h"

namespace {

using OrientationCallsTest = GeometryTest;

TEST_F(OrientationCallsTest, FlipsAndRotationWithTheirRefusals) {
  int h = -1, v = -1, r = -1;
  EXPECT_EQ(SetImageFlip(1, 1), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetImageRotate(&r), STATUS_NOT_INITIALISED);
  EXPECT_EQ(r, -1);
  Up(kFalcorUltra);

  EXPECT_EQ(SetImageFlip(2, 0), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetImageFlip(&h, &v), STATUS_SUCCESS);
  EXPECT_EQ(h, 0) << "nothing changed";
  EXPECT_FALSE(Acq().mbImageFlipX);
  EXPECT_EQ(SetImageFlip(1, 2), STATUS_PARAM2_INVALID);
  EXPECT_EQ(GetImageFlip(&h, &v), STATUS_SUCCESS);
  EXPECT_EQ(h, 1) << "the horizontal flip stays set";
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(Acq().mbImageFlipX);
  EXPECT_FALSE(Acq().mbImageFlipY);
  EXPECT_EQ(GetImageFlip(&h, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(GetImageFlip(nullptr, &v), STATUS_PARAM1_INVALID);

  EXPECT_EQ(SetImageRotate(3), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetImageRotate(-1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetImageRotate(1), STATUS_SUCCESS);
  EXPECT_TRUE(Acq().mbImageClock);
  EXPECT_EQ(SetImageRotate(2), STATUS_SUCCESS);
  EXPECT_TRUE(Acq().mbImageAntiClock);
  EXPECT_FALSE(Acq().mbImageClock);
  EXPECT_EQ(GetImageRotate(&r), STATUS_SUCCESS);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(GetImageRotate(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(OrientationCallsTest, AllFourWorkWhileAcquiringAndNeedNoUpload) {
  Up(kFalcorUltra);
  ClearMark();
  mMicroStatus[kSlot] = kSlotAcquiring;
  int h = -1, v = -1, r = -1;
  EXPECT_EQ(SetImageFlip(0, 1), STATUS_SUCCESS);
  EXPECT_EQ(SetImageRotate(1), STATUS_SUCCESS);
  EXPECT_EQ(GetImageFlip(&h, &v), STATUS_SUCCESS);
  EXPECT_EQ(GetImageRotate(&r), STATUS_SUCCESS);
  mMicroStatus[kSlot] = kSlotIdle;
  EXPECT_EQ(h, 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(r, 1);
  EXPECT_TRUE(Unmarked());
}

}  // namespace
