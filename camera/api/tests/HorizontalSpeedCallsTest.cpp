// AD channels, horizontal readout speeds and bits per pixel through
// libkelvo.so on simulated USB cameras whose head EEPROM gives them their
// amplifiers and speed limits, and whose pattern files give their AD
// channels' speed lists.
#include <vector>

#include "LoadedReadoutFixture.h"

namespace {

// The tests make the calls through readout and judge the speed entry selected by ShiftTime, the
// time of one pixel: 1e-6 divided by the speed in MHz, so 2e-7 at 5 MHz. The AD channels' lists
// run from fast to slow, while the speed table's entries run from slow to fast across all
// channels, so an index into a list and an entry number differ.
class HorizontalSpeedTest : public ReadoutTest {
 protected:
  // The engine register that tells a Carrow XL its pixel width (2: 20 bits).
  static constexpr unsigned kImageConfiguration = 0xF1;
  static constexpr int kTwentyBits = 2;
  // The value starts at 0xFF, so a read that stores nothing cannot pass for kTwentyBits.
  int ImageConfiguration() {
    unsigned char value = 0xFF;
    camera->Sim().get_i2c_register(camera->Device(), 0, kEngine, kImageConfiguration, &value, 1);
    return value;
  }
  // The check is EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
  // value. A refused call leaves -1, which matches no real speed.
  float Speed(int channel, int amplifier, int index) {
    float speed = -1.0f;
    EXPECT_EQ(readout.GetHSSpeed(channel, amplifier, index, &speed), STATUS_SUCCESS) << channel << amplifier << index;
    return speed;
  }
  int Count(int channel, int amplifier) {
    int n = -1;
    EXPECT_EQ(readout.GetNumberHSSpeeds(channel, amplifier, &n), STATUS_SUCCESS);
    return n;
  }
};

// Selecting a channel also selects a speed, limited by the amplifier in use; a channel with no
// speed left for that amplifier cannot be switched to.
TEST_F(HorizontalSpeedTest, ChannelSelectionTakesTheFastestSpeedTheAmplifierMayUse) {
  // Table 1, 3, 5, 10 MHz of channels 0, 0, 1, 1; amplifier 1 reads up to 5 MHz.
  ASSERT_NO_FATAL_FAILURE(UpWith(kBrevan, 2, {{3.0f, 1.0f}, {10.0f, 5.0f}}, 5.0f));
  ASSERT_EQ(readout.SetOutputAmplifier(1), STATUS_SUCCESS);
  // Channel 1 is selected first so that going to channel 0 is a real change, which has to cause an
  // upload.
  ASSERT_EQ(readout.SetADChannel(1), STATUS_SUCCESS);
  ClearMark();
  ASSERT_EQ(readout.SetADChannel(0), STATUS_SUCCESS);
  EXPECT_TRUE(UploadsAtPrepare());
  // The save keeps six digits.
  EXPECT_NEAR(ShiftTime(), 1e-6f / 3.0f, 1e-12) << "the 3 MHz entry";
  ASSERT_EQ(readout.SetADChannel(1), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(ShiftTime(), 2e-7f) << "10 MHz is above the amplifier's limit";
  ClearMark();
  EXPECT_EQ(readout.SetADChannel(1), STATUS_SUCCESS);
  EXPECT_FALSE(UploadsAtPrepare()) << "the channel already selected";
  EXPECT_EQ(readout.SetADChannel(2), STATUS_PARAM1_INVALID);
  EXPECT_EQ(readout.SetADChannel(-1), STATUS_PARAM1_INVALID);

  // Indices count only the speeds the amplifier may use. Channel 1 offers 10 and 5 MHz to
  // amplifier 0 but only 5 MHz to amplifier 1, so index 0 means a different speed for each.
  EXPECT_EQ(Count(1, 1), 1);
  EXPECT_FLOAT_EQ(Speed(1, 1, 0), 5.0f);
  EXPECT_EQ(Count(1, 0), 2);
  ASSERT_EQ(readout.SetHSSpeed(0, 0), STATUS_SUCCESS);  // 10 MHz
  ASSERT_EQ(readout.SetHSSpeed(1, 0), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(ShiftTime(), 2e-7f) << "the 5 MHz entry";

  // No speed of either channel is left to the amplifier once it reads up
  // to 0.5 MHz: the channel selected is taken as selected, the other
  // refused, and the first entry stays selected.
  ASSERT_TRUE(GiveAmplifiers(2, 0.5f));
  // The camera is brought up again because the amplifier limits come from the head EEPROM, which
  // was rewritten just above.
  ASSERT_NO_FATAL_FAILURE(UpAgain());
  ASSERT_EQ(readout.SetOutputAmplifier(0), STATUS_SUCCESS);
  // Channel 0 is settled while amplifier 0, which still has speeds, is in use. Under amplifier 1
  // the call would otherwise have nothing to choose.
  ASSERT_EQ(readout.SetADChannel(0), STATUS_SUCCESS);
  ASSERT_EQ(readout.SetOutputAmplifier(1), STATUS_SUCCESS);
  EXPECT_EQ(readout.SetADChannel(0), STATUS_SUCCESS) << "already selected";
  EXPECT_EQ(readout.SetADChannel(1), STATUS_REQUEST_FAILED);
  ASSERT_EQ(readout.SetOutputAmplifier(0), STATUS_SUCCESS);
  // Entry 0 is the slowest of 1, 3, 5 and 10 MHz, so a pixel takes 1e-6 s.
  EXPECT_FLOAT_EQ(ShiftTime(), 1e-6f) << "the first entry";
}

TEST_F(HorizontalSpeedTest, OneChannelWithAnAmplifierLimitOffersItsSlowerSpeeds) {
  ASSERT_NO_FATAL_FAILURE(UpWith(kBrevan, 2, {{10.0f, 5.0f, 3.0f, 1.0f}}, 5.0f));
  // The limit is inclusive: 10 MHz drops out while 5 MHz stays, leaving 5, 3 and 1.
  ASSERT_EQ(Count(0, 1), 3);
  EXPECT_FLOAT_EQ(Speed(0, 1, 0), 5.0f);
  EXPECT_FLOAT_EQ(Speed(0, 1, 1), 3.0f);
  EXPECT_FLOAT_EQ(Speed(0, 1, 2), 1.0f);
  float speed = -1.0f;
  // Index 3 exists in the channel's full list of four but lies past the three speeds left to
  // amplifier 1.
  EXPECT_EQ(readout.GetHSSpeed(0, 1, 3, &speed), STATUS_PARAM3_INVALID);
  EXPECT_FLOAT_EQ(speed, -1.0f) << "untouched when refused";
  // The first argument of SetHSSpeed is the amplifier, so this call switches the amplifier as well
  // as the speed.
  ASSERT_EQ(readout.SetHSSpeed(1, 0), STATUS_SUCCESS);
  EXPECT_EQ(SavedInt("OutputAmplifier"), 1);
  EXPECT_FLOAT_EQ(ShiftTime(), 2e-7f) << "the 5 MHz entry";

  // A position beyond the amplifier's speeds is refused with the amplifier kept.
  ASSERT_EQ(readout.SetOutputAmplifier(0), STATUS_SUCCESS);
  // Amplifier 0 was selected just before, so the 1 saved afterwards shows that the amplifier takes
  // effect even when the speed index is refused.
  EXPECT_EQ(readout.SetHSSpeed(1, 3), STATUS_PARAM2_INVALID);
  EXPECT_EQ(SavedInt("OutputAmplifier"), 1);
  EXPECT_EQ(readout.SetHSSpeed(2, 0), STATUS_PARAM1_INVALID) << "no amplifier 2";
  ClearMark();
  EXPECT_EQ(readout.SetHSSpeed(1, 0), STATUS_SUCCESS);
  EXPECT_FALSE(UploadsAtPrepare()) << "amplifier and entry already selected";
}

// With several things wrong in one call, the status tells which check comes first. The first group
// runs with a camera plugged in but not initialised.
TEST_F(HorizontalSpeedTest, RefusalsInTheirOrder) {
  ASSERT_NO_FATAL_FAILURE(Plug(kBrevan));
  // The 5 is there to be overwritten: a call that left n alone would not give 0.
  int n = 5;
  float speed = 0.0f;
  EXPECT_EQ(readout.GetNumberADChannels(&n), STATUS_NOT_INITIALISED);
  EXPECT_EQ(n, 0) << "preset before the slot check";
  EXPECT_EQ(readout.GetNumberHSSpeeds(0, 0, nullptr), STATUS_PARAM3_INVALID) << "the pointer before the slot";
  // Here the slot is checked before the pointer, the reverse of GetNumberHSSpeeds. Once the slot
  // is up, the same call names parameter 4.
  EXPECT_EQ(readout.GetHSSpeed(0, 0, 0, nullptr), STATUS_NOT_INITIALISED);

  ASSERT_TRUE(GiveAmplifiers(2));
  ASSERT_TRUE(GiveChannels({{3.0f, 1.0f}, {10.0f, 5.0f}}));
  ASSERT_NO_FATAL_FAILURE(Initialise());
  struct Case {
    int channel, amplifier, index;
    unsigned int count, speed;
  };
  // The count call takes no index, so the last two cases succeed there and fail only when a speed
  // is asked for.
  for (const Case& c : {Case{2, 0, 0, STATUS_PARAM1_INVALID, STATUS_PARAM1_INVALID},
                        Case{-1, 0, 0, STATUS_PARAM1_INVALID, STATUS_PARAM1_INVALID},
                        Case{0, 2, 0, STATUS_PARAM2_INVALID, STATUS_PARAM2_INVALID},
                        Case{0, -1, 0, STATUS_PARAM2_INVALID, STATUS_PARAM2_INVALID},
                        Case{0, 0, 2, STATUS_SUCCESS, STATUS_PARAM3_INVALID},
                        Case{0, 0, -1, STATUS_SUCCESS, STATUS_PARAM3_INVALID}}) {
    EXPECT_EQ(readout.GetNumberHSSpeeds(c.channel, c.amplifier, &n), c.count) << c.channel << c.amplifier;
    EXPECT_EQ(readout.GetHSSpeed(c.channel, c.amplifier, c.index, &speed), c.speed)
        << c.channel << c.amplifier << c.index;
  }
  EXPECT_EQ(readout.GetNumberADChannels(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(readout.GetBitDepth(0, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(readout.GetHSSpeed(0, 0, 0, nullptr), STATUS_PARAM4_INVALID);
  EXPECT_EQ(readout.GetHorizontalSpeed(0, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(readout.GetNumberHorizontalSpeeds(nullptr), STATUS_PARAM1_INVALID);
  int depth = 0;
  // The depth was 0 before this refused call and is 16 after it, so the output changes even on
  // failure.
  EXPECT_EQ(readout.GetBitDepth(4, &depth), STATUS_PARAM1_INVALID);
  EXPECT_EQ(depth, 16) << "set before the channel check";
  ASSERT_EQ(readout.GetBitDepth(1, &depth), STATUS_SUCCESS);
  EXPECT_EQ(depth, 16);
  ASSERT_EQ(readout.GetNumberADChannels(&n), STATUS_SUCCESS);
  EXPECT_EQ(n, 2);
}

TEST_F(HorizontalSpeedTest, BitsPerPixelFollowTheDividerTableOfCarrowXLHeads) {
  // Where the General17 page holds the 16-bit CDS dividers: four bit-depth
  // columns for each speed-table entry.
  constexpr int kGeneral17 = 9, kDividersOffset = 32;
  ASSERT_NO_FATAL_FAILURE(Plug(kCarrowXL));
  ASSERT_TRUE(GiveAmplifiers(1));
  ASSERT_TRUE(GiveChannels({{3.0f, 1.0f}}));
  // The columns stand for 16, 18, 20 and 22 bits, so entry 0 has no 18-bit mode, its divider being
  // 0.
  const uint16_t row[4] = {5, 0, 7, 9};
  // The page is patched before Initialise so that the dividers are in place when the camera is
  // brought up.
  ASSERT_TRUE(camera->PatchEncoderPage(kGeneral17, kDividersOffset, row, sizeof row));
  ASSERT_NO_FATAL_FAILURE(Initialise());
  // Amplifier 0's list is 3, 1 MHz, so index 1 is 1 MHz, the slowest and therefore entry 0, the
  // row given above.
  ASSERT_EQ(readout.SetHSSpeed(0, 1), STATUS_SUCCESS);  // entry 0
  ClearMark();
  EXPECT_EQ(readout.SetBitsPerPixel(18), STATUS_UNAVAILABLE) << "a zero divider in column 1";
  EXPECT_EQ(readout.SetBitsPerPixel(17), STATUS_PARAM1_INVALID);
  EXPECT_EQ(readout.SetBitsPerPixel(22), STATUS_PARAM1_INVALID);
  ASSERT_EQ(readout.SetBitsPerPixel(20), STATUS_SUCCESS);
  EXPECT_FALSE(UploadsAtPrepare()) << "travels with the next upload another change causes";
  // The new width alone causes no upload, so another setting is changed to bring one about.
  ASSERT_EQ(readout.SetHighCapacity(1), STATUS_SUCCESS);
  ASSERT_TRUE(UploadsAtPrepare());
  // A start tells the camera the width.
  ASSERT_NO_FATAL_FAILURE(SetSeries(1));
  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
  EXPECT_EQ(ImageConfiguration(), kTwentyBits);
  ASSERT_EQ(call.AbortAcquisition(), STATUS_SUCCESS);

  int value = 0;
  // Column 3 reads back as 22 bits, although SetBitsPerPixel refuses 22. Column 1 is refused for
  // its zero divider and column 4 because there are only four columns.
  ASSERT_EQ(readout.GetBitsPerPixel(0, 3, &value), STATUS_SUCCESS);
  EXPECT_EQ(value, 22);
  EXPECT_EQ(readout.GetBitsPerPixel(0, 1, &value), STATUS_PARAM2_INVALID);
  EXPECT_EQ(readout.GetBitsPerPixel(0, 4, &value), STATUS_PARAM2_INVALID);
  EXPECT_EQ(readout.GetBitsPerPixel(2, 0, &value), STATUS_PARAM1_INVALID) << "past the speed table";
  EXPECT_EQ(readout.GetBitsPerPixel(0, 0, nullptr), STATUS_PARAM4_INVALID);

  // Entries past the sixteen rows of the table offer nothing: the first
  // channel's sixteen speeds follow the second channel's two.
  std::vector<float> sixteen;
  // The speeds are 20 down to 5 MHz. With 3 and 4 MHz as entries 0 and 1, a speed of s MHz is
  // entry s - 3, so 19 MHz is entry 16 and 20 MHz entry 17.
  for (int s = 20; s >= 5; --s) sixteen.push_back(static_cast<float>(s));
  ASSERT_TRUE(GiveChannels({sixteen, {4.0f, 3.0f}}));
  // The 64 values are 16 rows of 4, all set to 1, so no zero divider can be the cause of the
  // refusals below.
  uint16_t dividers[64];
  for (uint16_t& d : dividers) d = 1;
  ASSERT_TRUE(camera->PatchEncoderPage(kGeneral17, kDividersOffset, dividers, sizeof dividers));
  ASSERT_NO_FATAL_FAILURE(UpAgain());
  ASSERT_EQ(readout.SetADChannel(0), STATUS_SUCCESS);
  ASSERT_EQ(readout.SetHSSpeed(0, 1), STATUS_SUCCESS);  // 19 MHz, entry 16
  EXPECT_EQ(readout.SetBitsPerPixel(16), STATUS_UNAVAILABLE);
  EXPECT_EQ(readout.GetBitsPerPixel(16, 0, &value), STATUS_PARAM2_INVALID);

  // A head of structure version 40 has no table: the channel's own depth.
  ASSERT_NO_FATAL_FAILURE(Replug(kCarrowXL, 40));
  // The replugged head is given its amplifiers and channels anew before it is initialised.
  ASSERT_TRUE(GiveAmplifiers(1));
  ASSERT_TRUE(GiveChannels({sixteen, {4.0f, 3.0f}}));
  ASSERT_NO_FATAL_FAILURE(Initialise());
  EXPECT_EQ(readout.SetBitsPerPixel(18), STATUS_UNSUPPORTED);
  // Entry 17 is 20 MHz on the first channel, which has 14 bits, and entry 0 is 3 MHz on the
  // second, which has 16. Only column 0 is offered, so column 1 is refused.
  ASSERT_EQ(readout.GetBitsPerPixel(17, 0, &value), STATUS_SUCCESS);
  EXPECT_EQ(value, 14) << "the bit depth of the entry's channel";
  ASSERT_EQ(readout.GetBitsPerPixel(0, 0, &value), STATUS_SUCCESS);
  EXPECT_EQ(value, 16);
  EXPECT_EQ(readout.GetBitsPerPixel(17, 1, &value), STATUS_PARAM2_INVALID);
}

// The arguments are ones a Carrow XL accepts, so the refusals come from the kind of head.
TEST_F(HorizontalSpeedTest, BitsPerPixelNeedACarrowXLHead) {
  ASSERT_NO_FATAL_FAILURE(UpWith(kBrevan, 1, {{3.0f, 1.0f}}));
  int value = 0;
  EXPECT_EQ(readout.SetBitsPerPixel(16), STATUS_UNSUPPORTED);
  EXPECT_EQ(readout.GetBitsPerPixel(0, 0, &value), STATUS_UNSUPPORTED);
}

}  // namespace
