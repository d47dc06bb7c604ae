// Read mode, image area and sub-image list on slots brought up over the
// simulated USB cameras: the refusals in their order, the upload mark, the
// shutter the camera receives again with each read mode, the port-mode rule
// and the list that follows the settings only when they are derived again.
#include "GeometryFixture.h"
#include "I2cAddress.h"

namespace {

class ReadModeCallsTest : public GeometryTest {
 protected:
  void AllPorts() { Acq().mPortMode.Set(TPortMode::AllPorts); }
  std::vector<int> Area() {
    const AcqData& a = Acq();
    return {a.FullImageHBin, a.FullImageVBin, a.FullImageHStart, a.FullImageHEnd, a.FullImageVStart, a.FullImageVEnd};
  }
  std::size_t ShutterWrites(simcam::TSimulatedUsbCamera& camera) {
    std::size_t n = 0;
    for (const TI2CWrite& w : I2CWrites(camera.Records()))
      if (w.device == Ti2cAddress::EngineFPGA && !w.bytes.empty() && w.bytes[0] == Ti2cAddress::ShutLatch) ++n;
    return n;
  }
};

TEST_F(ReadModeCallsTest, UninitialisedSlot) {
  int n = -1;
  EXPECT_EQ(SetReadMode(4), STATUS_NOT_INITIALISED);
  EXPECT_EQ(SetFullImage(1, 1), STATUS_NOT_INITIALISED);
  EXPECT_EQ(SetImage(1, 1, 1, 10, 1, 10), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetNumberSubImages(&n), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetSubImage(0, &n, &n, &n, &n, &n, &n), STATUS_NOT_INITIALISED);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(SetPixelMode(16, 0), STATUS_UNSUPPORTED) << "no check at all";
}

TEST_F(ReadModeCallsTest, ReadModeMarksBeforeItsRangeAndReappliesTheShutter) {
  simcam::TSimulatedUsbCamera& camera = Up(kFalcorUltra);
  ASSERT_EQ(SetReadMode(4), STATUS_SUCCESS);
  for (int mode : {7, -1}) {
    ClearMark();
    EXPECT_EQ(SetReadMode(mode), STATUS_PARAM1_INVALID) << mode;
    EXPECT_TRUE(Marked()) << mode << ": its low byte differs from the stored mode";
    EXPECT_EQ(Acq().readout_mode, 4);
  }
  ClearMark();
  EXPECT_EQ(SetReadMode(260), STATUS_PARAM1_INVALID) << "low byte 4";
  EXPECT_TRUE(Unmarked());
  for (int mode = 0; mode <= 6; ++mode) {
    const std::size_t before = ShutterWrites(camera);
    EXPECT_EQ(SetReadMode(mode), STATUS_SUCCESS) << mode;
    EXPECT_EQ(Acq().readout_mode, mode);
    EXPECT_EQ(ShutterWrites(camera), before + 1) << mode;
  }
}

TEST_F(ReadModeCallsTest, AllPortsModeTakesOnlyImageReadMode) {
  Up(kCarrowXL);
  AllPorts();
  EXPECT_EQ(SetReadMode(0), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetReadMode(4), STATUS_SUCCESS);
}

TEST_F(ReadModeCallsTest, FullImageTakesTheLargestAreaTheBinningDivides) {
  Up(kFalcorUltra);
  ClearMark();
  Acq().FullResolution = 1;
  EXPECT_EQ(SetFullImage(3, 3), STATUS_SUCCESS);
  EXPECT_EQ(Area(), (std::vector<int>{3, 3, 1, 1023, 1, 1023}));
  EXPECT_EQ(Acq().FullResolution, 0);
  EXPECT_TRUE(Marked());
  ClearMark();
  EXPECT_EQ(SetFullImage(3, 3), STATUS_SUCCESS);
  EXPECT_TRUE(Marked()) << "also when nothing changed";

  int maxH = 0;
  ASSERT_EQ(GetMaximumBinning(4, 0, &maxH), STATUS_SUCCESS);
  struct Case {
    int hbin, vbin;
    unsigned int expected;
  } const cases[] = {{0, 1, STATUS_PARAM1_INVALID},   {maxH + 1, 1, STATUS_PARAM1_INVALID},
                     {1, 0, STATUS_PARAM2_INVALID},   {1, 1025, STATUS_PARAM2_INVALID},
                     {maxH, 1024, STATUS_SUCCESS}};
  for (const Case& c : cases) EXPECT_EQ(SetFullImage(c.hbin, c.vbin), c.expected) << c.hbin << " " << c.vbin;
}

TEST_F(ReadModeCallsTest, ImageAreaRefusalsInTheirOrder) {
  Up(kFalcorUltra);
  ASSERT_EQ(SetImage(1, 1, 1, 1024, 1, 1024), STATUS_SUCCESS);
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
    EXPECT_EQ(SetImage(c.hbin, c.vbin, c.hstart, c.hend, c.vstart, c.vend), c.expected)
        << c.hbin << " " << c.vbin << " " << c.hstart << " " << c.hend << " " << c.vstart << " " << c.vend;
    EXPECT_EQ(Area(), stored);
    EXPECT_TRUE(Unmarked());
  }
  ClearMark();
  EXPECT_EQ(SetImage(1, 1, 1, 1024, 1, 1024), STATUS_SUCCESS);
  EXPECT_TRUE(Unmarked()) << "the stored area again";
  EXPECT_EQ(SetImage(2, 4, 3, 8, 5, 12), STATUS_SUCCESS);
  EXPECT_EQ(Area(), (std::vector<int>{2, 4, 3, 8, 5, 12}));
  EXPECT_TRUE(Marked());
}

TEST_F(ReadModeCallsTest, AllPortsAreaIsCentredWithWholeBinsInEachHalf) {
  Up(kCarrowXL);
  AllPorts();
  EXPECT_EQ(SetImage(1, 1, 101, 924, 1, 1024), STATUS_SUCCESS);
  EXPECT_EQ(SetImage(1, 1, 101, 925, 1, 1024), STATUS_PARAM3_INVALID) << "not centred across";
  EXPECT_EQ(SetImage(1, 1, 1, 1024, 2, 1024), STATUS_PARAM5_INVALID) << "not centred up and down";
  EXPECT_EQ(SetImage(8, 1, 5, 1020, 1, 1024), STATUS_PARAM1_INVALID) << "508 columns a half, not whole bins of 8";
  EXPECT_EQ(SetImage(1, 1, 513, 1024, 1, 1024), STATUS_PARAM3_INVALID) << "starts past the middle";
  // The full image's codes of the area come back as those of its binnings.
  EXPECT_EQ(SetFullImage(3, 1), STATUS_PARAM1_INVALID) << "1023 columns are not centred";
  EXPECT_EQ(SetFullImage(1, 3), STATUS_PARAM2_INVALID) << "1023 rows are not centred";
  EXPECT_EQ(SetFullImage(2, 2), STATUS_SUCCESS);
}

TEST_F(ReadModeCallsTest, SubImageListFollowsOnlyTheNextDerivation) {
  Up(kFalcorUltra);
  ASSERT_EQ(SetReadMode(4), STATUS_SUCCESS);
  ASSERT_EQ(SetImage(1, 1, 1, 1024, 1, 1024), STATUS_SUCCESS);
  ASSERT_EQ(UpdateAcqStruct(), STATUS_SUCCESS);
  ASSERT_EQ(SetImage(2, 4, 3, 8, 5, 12), STATUS_SUCCESS);
  int n = 0, x0 = 0, x1 = 0, y0 = 0, y1 = 0, hb = 0, vb = 0;
  ASSERT_EQ(GetNumberSubImages(&n), STATUS_SUCCESS);
  ASSERT_EQ(n, 1);
  ASSERT_EQ(GetSubImage(0, &x0, &x1, &y0, &y1, &hb, &vb), STATUS_SUCCESS);
  EXPECT_EQ((std::vector<int>{x0, x1, y0, y1, hb, vb}), (std::vector<int>{1, 1024, 1, 1024, 1, 1})) << "the old list";
  ASSERT_EQ(UpdateAcqStruct(), STATUS_SUCCESS);
  ASSERT_EQ(GetSubImage(0, &x0, &x1, &y0, &y1, &hb, &vb), STATUS_SUCCESS);
  EXPECT_EQ((std::vector<int>{x0, x1, y0, y1, hb, vb}), (std::vector<int>{3, 8, 5, 12, 2, 4}));

  EXPECT_EQ(GetSubImage(1, &x0, &x1, &y0, &y1, &hb, &vb), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetSubImage(-1, &x0, &x1, &y0, &y1, &hb, &vb), STATUS_PARAM1_INVALID);
  int* outs[6] = {&x0, &x1, &y0, &y1, &hb, &vb};
  const unsigned int codes[6] = {STATUS_PARAM2_INVALID, STATUS_PARAM3_INVALID, STATUS_PARAM4_INVALID,
                                 STATUS_PARAM5_INVALID, STATUS_PARAM6_INVALID, STATUS_PARAM7_INVALID};
  for (int i = 0; i < 6; ++i) {
    int* p[6] = {outs[0], outs[1], outs[2], outs[3], outs[4], outs[5]};
    p[i] = nullptr;
    EXPECT_EQ(GetSubImage(0, p[0], p[1], p[2], p[3], p[4], p[5]), codes[i]) << i;
  }
  EXPECT_EQ(GetNumberSubImages(nullptr), STATUS_PARAM1_INVALID);
}

}  // namespace
