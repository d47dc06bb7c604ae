// Read mode, image area and sub-image list through libkelvo.so on simulated
// USB cameras brought up with Initialize: the refusals in their order, the
// upload mark, the shutter the camera receives again with each read mode,
// the port-mode rule and the list that follows the settings only when they
// are derived again.
#include <vector>

#include "LoadedGeometryFixture.h"
#include "SimulatedI2CWrites.h"

namespace {

class ReadModeCallsTest : public GeometryTest {
 protected:
  // The engine FPGA on the camera's I2C bus and its shutter latch register.
  static constexpr unsigned kEngineFPGA = 0x70, kShutLatch = 0x36;
  void AllPorts() { ASSERT_EQ(geometry.SetSensorPortMode(1), STATUS_SUCCESS); }
  // The image area in the order SetImage takes it, as the image read mode
  // derives it.
  std::vector<int> Area() {
    const std::vector<int> r = First();
    if (r.size() != 6) return r;
    return {r[4], r[5], r[0], r[1], r[2], r[3]};
  }
  std::size_t ShutterWrites() {
    std::size_t n = 0;
    for (const TI2CWrite& w : I2CWrites(camera->Records()))
      if (w.device == kEngineFPGA && !w.bytes.empty() && w.bytes[0] == kShutLatch) ++n;
    return n;
  }
};

TEST_F(ReadModeCallsTest, UninitialisedSlot) {
  ASSERT_NO_FATAL_FAILURE(Plug(kFalcorUltra));
  int n = -1;
  EXPECT_EQ(call.SetReadMode(4), STATUS_NOT_INITIALISED);
  EXPECT_EQ(geometry.SetFullImage(1, 1), STATUS_NOT_INITIALISED);
  EXPECT_EQ(call.SetImage(1, 1, 1, 10, 1, 10), STATUS_NOT_INITIALISED);
  EXPECT_EQ(geometry.GetNumberSubImages(&n), STATUS_NOT_INITIALISED);
  EXPECT_EQ(geometry.GetSubImage(0, &n, &n, &n, &n, &n, &n), STATUS_NOT_INITIALISED);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(geometry.SetPixelMode(16, 0), STATUS_UNSUPPORTED) << "no check at all";
}

TEST_F(ReadModeCallsTest, ReadModeMarksBeforeItsRangeAndReappliesTheShutter) {
  ASSERT_NO_FATAL_FAILURE(Up(kFalcorUltra));
  ASSERT_EQ(call.SetReadMode(4), STATUS_SUCCESS);
  // Geometries of the test's own for the image, multi-track and single-track
  // read modes.
  int bottom = 0, gap = 0;
  ASSERT_EQ(call.SetImage(1, 1, 1, 1024, 1, 512), STATUS_SUCCESS);
  ASSERT_EQ(geometry.SetMultiTrack(2, 10, 0, &bottom, &gap), STATUS_SUCCESS);
  ASSERT_EQ(geometry.SetSingleTrack(100, 3), STATUS_SUCCESS);
  const std::vector<int> image = First();
  ASSERT_EQ(image, (std::vector<int>{1, 1024, 1, 512, 1, 1}));
  for (int mode : {7, -1}) {
    ClearMark();
    EXPECT_EQ(call.SetReadMode(mode), STATUS_PARAM1_INVALID) << mode;
    EXPECT_TRUE(Marked()) << mode << ": its low byte differs from the stored mode";
    EXPECT_EQ(First(), image) << mode << ": still the image read mode";
  }
  ClearMark();
  EXPECT_EQ(call.SetReadMode(260), STATUS_PARAM1_INVALID) << "low byte 4";
  EXPECT_TRUE(Unmarked());
  // Each read mode derives its own list, the count first: those of the
  // geometries set above, and the bring-up's scan, unlike any of them. With
  // no random tracks stored the random-track mode has no list of its own.
  const std::vector<int> known[] = {
      {1, 1, 1024, 1, 1024, 1, 1024},                        // the whole sensor binned into one row
      {2, 1, 1024, 252, 261, 1, 10, 1, 1024, 764, 773, 1, 10},  // two tracks of ten rows, evenly spaced
      {},                                                    // no random tracks stored
      {1, 1, 1024, 99, 101, 1, 3},                           // three rows about row 100
      {1, 1, 1024, 1, 512, 1, 1},                            // the image
      {0},                                                   // no complex areas
      {},                                                    // the bring-up's scan
  };
  std::vector<std::vector<int>> lists;
  for (int mode = 0; mode <= 6; ++mode) {
    const std::size_t before = ShutterWrites();
    EXPECT_EQ(call.SetReadMode(mode), STATUS_SUCCESS) << mode;
    lists.push_back(Derived());
    if (!known[mode].empty()) EXPECT_EQ(lists.back(), known[mode]) << mode;
    EXPECT_EQ(ShutterWrites(), before + 1) << mode;
  }
  for (int a = 0; a <= 6; ++a)
    for (int b = a + 1; b <= 6; ++b)
      if (a != 2 && b != 2) EXPECT_NE(lists[a], lists[b]) << a << " " << b;
}

TEST_F(ReadModeCallsTest, AllPortsModeTakesOnlyImageReadMode) {
  ASSERT_NO_FATAL_FAILURE(Up(kCarrowXL));
  ASSERT_NO_FATAL_FAILURE(AllPorts());
  EXPECT_EQ(call.SetReadMode(0), STATUS_PARAM1_INVALID);
  EXPECT_EQ(call.SetReadMode(4), STATUS_SUCCESS);
}

TEST_F(ReadModeCallsTest, FullImageTakesTheLargestAreaTheBinningDivides) {
  ASSERT_NO_FATAL_FAILURE(Up(kFalcorUltra));
  ClearMark();
  EXPECT_EQ(geometry.SetFullImage(3, 3), STATUS_SUCCESS);
  EXPECT_EQ(Area(), (std::vector<int>{3, 3, 1, 1023, 1, 1023}));
  EXPECT_TRUE(Marked());
  ClearMark();
  EXPECT_EQ(geometry.SetFullImage(3, 3), STATUS_SUCCESS);
  EXPECT_TRUE(Marked()) << "also when nothing changed";

  int maxH = 0;
  ASSERT_EQ(geometry.GetMaximumBinning(4, 0, &maxH), STATUS_SUCCESS);
  struct Case {
    int hbin, vbin;
    unsigned int expected;
  } const cases[] = {{0, 1, STATUS_PARAM1_INVALID},   {maxH + 1, 1, STATUS_PARAM1_INVALID},
                     {1, 0, STATUS_PARAM2_INVALID},   {1, 1025, STATUS_PARAM2_INVALID},
                     {maxH, 1024, STATUS_SUCCESS}};
  for (const Case& c : cases) EXPECT_EQ(geometry.SetFullImage(c.hbin, c.vbin), c.expected) << c.hbin << " " << c.vbin;
}

TEST_F(ReadModeCallsTest, ImageAreaRefusalsInTheirOrder) {
  ASSERT_NO_FATAL_FAILURE(Up(kFalcorUltra));
  ASSERT_EQ(call.SetImage(1, 1, 1, 1024, 1, 1024), STATUS_SUCCESS);
  const std::vector<int> stored = Area();
  struct Case {
    int hbin, vbin, hstart, hend, vstart, vend;
    unsigned int expected;
  } const cases[] = {
      {0, 1, 1, 10, 1, 10, STATUS_PARAM1_INVALID},     {1, 0, 0, 10, 1, 10, STATUS_PARAM2_INVALID},
      {1, 1025, 1, 10, 1, 10, STATUS_PARAM2_INVALID},  {1, 1, 0, 10, 1, 10, STATUS_PARAM3_INVALID},
      {1, 1, 1025, 1025, 1, 10, STATUS_PARAM3_INVALID}, {1, 1, 10, 9, 0, 10, STATUS_PARAM4_INVALID},
      {1, 1, 1, 2, 1, 10, STATUS_PARAM4_INVALID},      {2, 1, 1, 5, 1, 10, STATUS_PARAM4_INVALID},
      {1, 1, 1, 1025, 1, 10, STATUS_PARAM4_INVALID},   {1, 1, 1, 3, 0, 10, STATUS_PARAM5_INVALID},
      {1, 1, 1, 3, 5, 4, STATUS_PARAM6_INVALID},       {1, 1, 1, 3, 1, 1025, STATUS_PARAM6_INVALID},
      {2, 1, 1, 7, 1, 10, STATUS_PARAM1_INVALID},      {2, 2, 1, 1024, 1, 1023, STATUS_PARAM2_INVALID},
  };
  for (const Case& c : cases) {
    ClearMark();
    EXPECT_EQ(call.SetImage(c.hbin, c.vbin, c.hstart, c.hend, c.vstart, c.vend), c.expected)
        << c.hbin << " " << c.vbin << " " << c.hstart << " " << c.hend << " " << c.vstart << " " << c.vend;
    EXPECT_EQ(Area(), stored);
    EXPECT_TRUE(Unmarked());
  }
  ClearMark();
  EXPECT_EQ(call.SetImage(1, 1, 1, 1024, 1, 1024), STATUS_SUCCESS);
  EXPECT_TRUE(Unmarked()) << "the stored area again";
  EXPECT_EQ(call.SetImage(2, 4, 3, 8, 5, 12), STATUS_SUCCESS);
  EXPECT_EQ(Area(), (std::vector<int>{2, 4, 3, 8, 5, 12}));
  EXPECT_TRUE(Marked());
}

TEST_F(ReadModeCallsTest, AllPortsAreaIsCentredWithWholeBinsInEachHalf) {
  ASSERT_NO_FATAL_FAILURE(Up(kCarrowXL));
  ASSERT_NO_FATAL_FAILURE(AllPorts());
  EXPECT_EQ(call.SetImage(1, 1, 101, 924, 1, 1024), STATUS_SUCCESS);
  EXPECT_EQ(call.SetImage(1, 1, 101, 925, 1, 1024), STATUS_PARAM3_INVALID) << "not centred across";
  EXPECT_EQ(call.SetImage(1, 1, 1, 1024, 2, 1024), STATUS_PARAM5_INVALID) << "not centred up and down";
  EXPECT_EQ(call.SetImage(8, 1, 5, 1020, 1, 1024), STATUS_PARAM1_INVALID) << "508 columns a half, not whole bins of 8";
  EXPECT_EQ(call.SetImage(1, 1, 513, 1024, 1, 1024), STATUS_PARAM3_INVALID) << "starts past the middle";
  // The full image's codes of the area come back as those of its binnings.
  EXPECT_EQ(geometry.SetFullImage(3, 1), STATUS_PARAM1_INVALID) << "1023 columns are not centred";
  EXPECT_EQ(geometry.SetFullImage(1, 3), STATUS_PARAM2_INVALID) << "1023 rows are not centred";
  EXPECT_EQ(geometry.SetFullImage(2, 2), STATUS_SUCCESS);
}

TEST_F(ReadModeCallsTest, SubImageListFollowsOnlyTheNextDerivation) {
  ASSERT_NO_FATAL_FAILURE(Up(kFalcorUltra));
  ASSERT_EQ(call.SetReadMode(4), STATUS_SUCCESS);
  ASSERT_EQ(call.SetImage(1, 1, 1, 1024, 1, 1024), STATUS_SUCCESS);
  ASSERT_EQ(Derived().front(), 1);
  ASSERT_EQ(call.SetImage(2, 4, 3, 8, 5, 12), STATUS_SUCCESS);
  int n = 0, x0 = 0, x1 = 0, y0 = 0, y1 = 0, hb = 0, vb = 0;
  ASSERT_EQ(geometry.GetNumberSubImages(&n), STATUS_SUCCESS);
  ASSERT_EQ(n, 1);
  ASSERT_EQ(geometry.GetSubImage(0, &x0, &x1, &y0, &y1, &hb, &vb), STATUS_SUCCESS);
  EXPECT_EQ((std::vector<int>{x0, x1, y0, y1, hb, vb}), (std::vector<int>{1, 1024, 1, 1024, 1, 1})) << "the old list";
  ASSERT_EQ(Derived().front(), 1);
  ASSERT_EQ(geometry.GetSubImage(0, &x0, &x1, &y0, &y1, &hb, &vb), STATUS_SUCCESS);
  EXPECT_EQ((std::vector<int>{x0, x1, y0, y1, hb, vb}), (std::vector<int>{3, 8, 5, 12, 2, 4}));

  EXPECT_EQ(geometry.GetSubImage(1, &x0, &x1, &y0, &y1, &hb, &vb), STATUS_PARAM1_INVALID);
  EXPECT_EQ(geometry.GetSubImage(-1, &x0, &x1, &y0, &y1, &hb, &vb), STATUS_PARAM1_INVALID);
  int* outs[6] = {&x0, &x1, &y0, &y1, &hb, &vb};
  const unsigned int codes[6] = {STATUS_PARAM2_INVALID, STATUS_PARAM3_INVALID, STATUS_PARAM4_INVALID,
                                 STATUS_PARAM5_INVALID, STATUS_PARAM6_INVALID, STATUS_PARAM7_INVALID};
  for (int i = 0; i < 6; ++i) {
    int* p[6] = {outs[0], outs[1], outs[2], outs[3], outs[4], outs[5]};
    p[i] = nullptr;
    EXPECT_EQ(geometry.GetSubImage(0, p[0], p[1], p[2], p[3], p[4], p[5]), codes[i]) << i;
  }
  EXPECT_EQ(geometry.GetNumberSubImages(nullptr), STATUS_PARAM1_INVALID);
}

}  // namespace
