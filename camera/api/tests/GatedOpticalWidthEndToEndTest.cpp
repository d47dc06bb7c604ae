// The USB gated camera's optical gate width through libkelvo.so: the gate
// calibration its head EEPROM carries (4 points, TTL 10 to 40 ns against
// optical 5 to 35 ns, offset 6 ns) in the layout of the EEPROM's structure
// version, read by the library as the camera is brought up with Initialize,
// converts the optical width GetDDGTTLGateWidth is asked and the gate the
// preparation's command text gives the delay generator.
#include <cstdint>
#include <cstring>
#include <vector>

#include "LoadedIntensifierFixture.h"

namespace {

class GatedOpticalWidthEndToEndTest : public LoadedIntensifierTest {
 protected:
  // The calibration block on the encoder's gate-width pages: the point
  // count at byte 1, the offsets from byte 5, then a row of each point.
  static constexpr int kGateWidthPage = 12;
  static constexpr std::size_t kBlockBytes = 512;

  // The camera of the structure version given with the calibration of that
  // version's layout, points points, brought up. From version 31 a row
  // holds TTL, the insertion-delay table, the normal table and a spare, and
  // there are three offsets (the insertion delay's, the normal one's, a
  // spare); before, a row holds TTL and four tables, the mean of the second
  // and fourth being the optical width, with one offset.
  void UpCalibrated(int version, uint8_t points = 4) {
    const float ttl[4] = {10, 20, 30, 40}, optical[4] = {5, 15, 25, 35}, other[4] = {1, 2, 3, 4};
    std::vector<uint8_t> block(kBlockBytes, 0);
    block[1] = points;
    auto put = [&](std::size_t at, float value) { std::memcpy(&block[at], &value, 4); };
    if (version >= 31) {
      put(5, 100.0f);
      put(9, 6.0f);
      for (int p = 0; p < 4; ++p) {
        put(17 + 16 * p, ttl[p]);
        put(17 + 16 * p + 4, other[p]);
        put(17 + 16 * p + 8, optical[p]);
      }
    } else {
      put(5, 6.0f);
      for (int p = 0; p < 4; ++p) {
        put(9 + 20 * p, ttl[p]);
        put(9 + 20 * p + 4, optical[p]);
        put(9 + 20 * p + 12, optical[p]);
      }
    }
    Plug(kUsbGated, version);
    ASSERT_TRUE(camera->PatchEncoderPage(kGateWidthPage, 0, block.data(), block.size()));
    if (kelvo.handle == nullptr) {
      ASSERT_NO_FATAL_FAILURE(Load());
    }
    ASSERT_NO_FATAL_FAILURE(Up());
  }
  // Another camera: the one up shut down and unplugged.
  void Unplug() {
    ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
    up = false;
    usb.clear();
  }
  uint64_t Ttl(kelvou64 optical) {
    kelvou64 ttl = 0;
    EXPECT_EQ(gate.GetDDGTTLGateWidth(optical, &ttl), STATUS_SUCCESS);
    return ttl;
  }
};

TEST_F(GatedOpticalWidthEndToEndTest, BothLayoutsInterpolateTheCalibration) {
  for (int32_t version : {31, 30}) {
    SCOPED_TRACE(version);
    ASSERT_NO_FATAL_FAILURE(UpCalibrated(version));
    EXPECT_EQ(Ttl(4000), 4000u);
    EXPECT_EQ(Ttl(20000), 25000u);
    EXPECT_EQ(Ttl(35000), 40000u);
    EXPECT_EQ(Ttl(50000), 56000u);
    Unplug();
  }
  ASSERT_NO_FATAL_FAILURE(UpCalibrated(31));
  ASSERT_EQ(gate.SetDDGInsertionDelay(1), STATUS_SUCCESS);
  EXPECT_EQ(Ttl(50000), 150000u) << "insertion delay: the insertion-delay table and its offset";
  ASSERT_EQ(gate.SetDDGInsertionDelay(0), STATUS_SUCCESS);
  EXPECT_EQ(Ttl(50000), 56000u);
}

TEST_F(GatedOpticalWidthEndToEndTest, UnusableCalibrationsKeepTheWidth) {
  ASSERT_NO_FATAL_FAILURE(UpCalibrated(31, 3));
  EXPECT_EQ(Ttl(20000), 20000u) << "fewer than 4 points";
  Unplug();
  // A count beyond the 25 points a table holds is no calibration.
  ASSERT_NO_FATAL_FAILURE(UpCalibrated(31, 26));
  ASSERT_EQ(call.SetDDGOpticalWidthEnabled(1), STATUS_SUCCESS);
  EXPECT_EQ(Ttl(20000), 20000u);
}

TEST_F(GatedOpticalWidthEndToEndTest, GateTextUsesTheCalibration) {
  ASSERT_NO_FATAL_FAILURE(UpCalibrated(31));
  ASSERT_EQ(call.SetDDGGateTime(100000, 20000), STATUS_SUCCESS);
  ASSERT_EQ(call.SetDDGOpticalWidthEnabled(1), STATUS_SUCCESS);
  EXPECT_EQ(call.PrepareAcquisition(), STATUS_SUCCESS) << Log();
  EXPECT_EQ(Setting("AW"), "25n") << "the TTL width of 20 ns optical";
}

}  // namespace
