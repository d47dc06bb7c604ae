/*
 * Checks that sub-image lists are mirrored for the selected readout port and restored afterwards,
 * that bad lists and port selections are refused with a set text and code, and that full image
 * geometry is kept per port mode. The conversion tests work on the list held by AcqData, which the
 * wrapper changes in place for its lifetime. The refusal tests go through one helper that turns an
 * exception into its text, so that they can compare strings.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AcqData.h"
#include "ConvertPort.h"
#include "FullImageConfig.h"
#include "KelvoException.h"

namespace {

std::vector<TSubImage> List(const AcqData& acq) { return {acq.sub_images, acq.sub_images + acq.no_subimages}; }

// The exception text and code of a throwing call, or "" when it did not throw.
template <typename F>
std::string Thrown(F&& call, int* code = nullptr) {
  try {
    call();
  } catch (const TKelvoException& e) {
    if (code != nullptr) *code = e.GetCode();
    return e.GetText();
  }
  return "";
}

}  // namespace

// On 1000 pixels a coordinate x becomes 1001 - x and the two ends of a range swap: columns 1 to
// 200 become 801 to 1000. For the top ports the rows are mirrored and the list order is reversed
// too, which keeps the bottom rows ascending: 101, 301, 901.
TEST(PortConversion, EachSinglePortMirrorsItsOwnAxes) {
  const std::vector<TSubImage> given = {{1, 100, 200, 1, 1, 2}, {301, 700, 400, 601, 3, 1}, {10, 900, 20, 800, 1, 1}};
  struct Case {
    TSinglePortSelected::Port port;
    std::vector<TSubImage> expected;
  } const cases[] = {
      {TSinglePortSelected::BottomLeft, given},
      {TSinglePortSelected::BottomRight, {{801, 100, 1000, 1, 1, 2}, {601, 700, 700, 601, 3, 1}, {981, 900, 991, 800, 1, 1}}},
      {TSinglePortSelected::TopLeft, {{10, 201, 20, 101, 1, 1}, {301, 400, 400, 301, 3, 1}, {1, 1000, 200, 901, 1, 2}}},
      {TSinglePortSelected::TopRight, {{981, 201, 991, 101, 1, 1}, {601, 400, 700, 301, 3, 1}, {801, 1000, 1000, 901, 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.port));
    AcqData acq;
    acq.no_horizontal_pixels = acq.no_vertical_pixels = 1000;
    acq.no_subimages = 3;
    acq.sub_images = new TSubImage[3]{given[0], given[1], given[2]};
    acq.mSinglePortSelected.Set(c.port);
    {
      TConvertPortWrapper wrapper(acq);
      ASSERT_TRUE(wrapper.PerformPortModeConversion());
      EXPECT_EQ(List(acq), c.expected);
    }
    EXPECT_EQ(List(acq), given);  // the wrapper reverted on leaving the scope
  }
}

TEST(PortConversion, HalfSensorConvertersRefuseBadListsWithTheirOwnText) {
  TSubImage two[2] = {};
  IConvertPort::Data data;
  data.subImages = two;
  data.numberOfSubImages = 2;
  int width = 1025, height = 512, code = 0;
  EXPECT_EQ(Thrown([&] { TConvertDualPort c(data, width, height); }, &code),
            "TConvertDualPort::validateData data.numberOfSubImages is not one");
  EXPECT_EQ(code, 100);
  EXPECT_EQ(Thrown([&] { TConvertAllPorts c(data, width, height); }),
            "TConvertAllPorts::validateData data.numberOfSubImages is not one");
  // The count is still 2 here, so the expected text also shows that the null pointer is tested
  // before the count.
  data.subImages = nullptr;
  EXPECT_EQ(Thrown([&] { TConvertDualPort c(data, width, height); }),
            "TConvertDualPort::validateData data.subImages is NULL");
  EXPECT_EQ(Thrown([&] { TConvertAllPorts c(data, width, height); }),
            "TConvertAllPorts::validateData data.subImages is NULL");
  EXPECT_EQ(Thrown([&] { TConvertSinglePort c(data, width, height); }),
            "TConvertSinglePort::validateData data.subImages is NULL");
  // The refused conversions must leave the caller's sizes as they were, neither halved nor
  // rounded.
  EXPECT_EQ(width, 1025);
  EXPECT_EQ(height, 512);
}

TEST(PortConversion, InvalidSelectionsKeepTheOldValueWithCode101) {
  TPortMode mode;
  mode.Set(TPortMode::DualPort);
  int code = 0;
  // The cast forces a value that Set has to reject; the mode chosen before must then still be in
  // force.
  EXPECT_EQ(Thrown([&] { mode.Set(TPortMode::Mode(3)); }, &code), "TPortMode::Set parameter is invalid");
  EXPECT_EQ(code, 101);
  EXPECT_TRUE(mode.IsDualPortMode());
  TSinglePortSelected single;
  EXPECT_EQ(Thrown([&] { single.Set(TSinglePortSelected::Port(4)); }), "TSinglePortSelected::Set parameter is invalid");
  EXPECT_EQ(Thrown([&] { single.Set(TSinglePortSelected::Port(-1)); }), "TSinglePortSelected::Set parameter is invalid");
  TDualPortSelected dual;
  dual.Set(TDualPortSelected::Top);
  EXPECT_EQ(Thrown([&] { dual.Set(TDualPortSelected::Port(2)); }), "TDualPortSelected::Set parameter is invalid");
  EXPECT_TRUE(dual.IsTop());
}

TEST(FullImageConfig, EachPortModeGetsBackItsOwnGeometry) {
  AcqData acq;
  // Both objects write to the same acq, which holds only the geometry applied last, while each
  // object remembers its own.
  TFullImageConfig single(acq), allPorts(acq);
  // The first two arguments are the horizontal and vertical binning, followed by the ranges.
  allPorts.Update(2, 4, 1, 256, 1, 256);
  EXPECT_EQ(acq.FullImageHEnd, 256);
  EXPECT_EQ(acq.FullImageVBin, 4);
  single.Update();  // switching to single port restores its geometry
  EXPECT_EQ(acq.FullImageHEnd, 512);
  EXPECT_EQ(acq.FullImageHBin, 1);
  // Without arguments Update applies the remembered values again, here those given in the first
  // call.
  allPorts.Update();
  EXPECT_EQ(acq.FullImageHStart, 1);
  EXPECT_EQ(acq.FullImageHEnd, 256);
  EXPECT_EQ(acq.FullImageHBin, 2);
  EXPECT_EQ(acq.FullImageVEnd, 256);
}
