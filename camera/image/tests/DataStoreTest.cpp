/*
 * Pins how pixel stores of three types convert, copy and search their values. A store is made
 * through the factory, filled through one type's setters and often read through another's getters,
 * so a check can cover the conversion on the way in, on the way out or both. The extreme searches
 * take a rectangle in sensor coordinates and a sub-image that maps it onto the stored order.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "DataStore.h"

namespace {
// Needs a known type, since the factory's null for others would be dereferenced here.
std::unique_ptr<DataStore> Make(DataStore::ePixelDataType type, std::size_t n) {
  auto store = DataStore::CreateDataStore(type, n);
  store->Zero();
  return store;
}
}  // namespace

// The fraction is dropped toward zero first, then the low 16 bits are kept: 70000 - 65536 = 4464,
// and -1 becomes 65535. Nothing is clamped.
TEST(DataStore, FloatIntoSixteenBitsTruncatesAndKeepsLowBits) {
  struct Case { float in; std::uint16_t out; };
  for (const Case& c : {Case{65536.7f, 0}, Case{-1.0f, 65535}, Case{3.9f, 3}, Case{65535.9f, 65535},
                        Case{-0.5f, 0}, Case{70000.0f, 4464}}) {
    auto store = Make(DataStore::PixelUnsignedShort, 1);
    store->SetAsFloat(0, c.in);
    EXPECT_EQ(store->GetAsUnsignedShort(0), c.out) << c.in;
  }
}

TEST(DataStore, ConversionsBetweenIntegerTypes) {
  auto i32 = Make(DataStore::PixelInt32, 2);
  i32->SetAsInt(0, 70000);
  EXPECT_EQ(i32->GetAsUnsignedShort(0), 4464);
  i32->SetAsFloat(1, -0.5f);
  EXPECT_EQ(i32->GetAsInt(1), 0);
  i32->SetAsFloat(1, -7.9f);
  EXPECT_EQ(i32->GetAsInt(1), -7);
  auto u16 = Make(DataStore::PixelUnsignedShort, 1);
  u16->SetAsInt(0, -1);
  EXPECT_EQ(u16->GetAsInt(0), 65535);  // zero-extended on the way back
}

// 16777217 is 2^24 + 1, halfway between two floats; the tie goes to the even one, 16777216. The
// source must keep its exact count.
TEST(DataStore, CloneToFloatRoundsToNearestFloat) {
  auto i32 = Make(DataStore::PixelInt32, 1);
  i32->SetAsInt(0, 16777217);
  auto f = DataStore::CloneToFloat(*i32);
  EXPECT_EQ(f->GetType(), DataStore::PixelFloat);
  EXPECT_EQ(f->Get()[0], 16777216.0f);
  EXPECT_EQ(i32->GetAsInt(0), 16777217);
}

TEST(DataStore, CreateRefusesUnknownTypesAndAllowsEmpty) {
  EXPECT_EQ(DataStore::CreateDataStore(static_cast<DataStore::ePixelDataType>(3), 4), nullptr);
  EXPECT_EQ(DataStore::CreateDataStore(static_cast<DataStore::ePixelDataType>(-1), 4), nullptr);
  auto empty = DataStore::CreateDataStore(DataStore::PixelUnsignedShort, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetCount(), 0u);
  EXPECT_EQ(empty->GetType(), DataStore::PixelUnsignedShort);
}

TEST(DataStore, OnlyFloatStoresExposeTheirArray) {
  EXPECT_EQ(Make(DataStore::PixelUnsignedShort, 2)->Get(), nullptr);
  EXPECT_EQ(Make(DataStore::PixelInt32, 2)->Get(), nullptr);
  EXPECT_NE(Make(DataStore::PixelFloat, 2)->Get(), nullptr);
}

TEST(DataStore, WholeArrayTransfersConvertAndCloneCopies) {
  const std::vector<float> in{1.5f, -2.5f, 70000.0f};
  auto u16 = Make(DataStore::PixelUnsignedShort, 3);
  u16->SetDataAsFloat(in.data());
  std::vector<float> out(3);
  u16->CopyToFloatArray(out.data());
  // -2.5 truncates to -2, which wraps to 65534.
  EXPECT_EQ(out, (std::vector<float>{1.0f, 65534.0f, 4464.0f}));
  auto clone = u16->Clone();
  EXPECT_EQ(clone->GetType(), DataStore::PixelUnsignedShort);
  EXPECT_EQ(clone->GetAsUnsignedShort(1), 65534);
  const std::vector<std::int32_t> ints{-1, 2, 3};
  auto f = Make(DataStore::PixelFloat, 3);
  f->SetDataAsInt(ints.data());
  EXPECT_EQ(f->Get()[0], -1.0f);
  const std::vector<std::uint16_t> shorts{9, 8, 7};
  f->SetDataAsUnsignedShort(shorts.data());
  EXPECT_EQ(f->Get()[2], 7.0f);
}

// The largest value, -1, stands at (3, 2) and (4, 3); row 2 is walked before row 3, so (3, 2) is
// reported. All values are negative, so a maximum that started from 0 would fail.
TEST(DataStore, ExtremesScanTheRectangleAndKeepFirstTie) {
  // 4 columns x 3 rows, rows stored from the bottom up.
  const TSubImage sub{1, 3, 4, 1, 1, 1};
  auto f = Make(DataStore::PixelFloat, 12);
  const float values[12] = {-5, -3, -9, -3, -7, -3, -1, -8, -2, -6, -4, -1};
  f->SetDataAsFloat(values);
  TKelvoPoint where(0, 0);
  // Rectangle with top <= bottom, rows walked upwards.
  EXPECT_EQ(f->GetMaximum(TKelvoRect(1, 1, 4, 3), 0, sub, &where), -1.0f);
  EXPECT_EQ(where.x, 3);
  EXPECT_EQ(where.y, 2);
  // Row 1 with its -9 lies outside this rectangle, so -8 wins.
  EXPECT_EQ(f->GetMinimum(TKelvoRect(2, 2, 4, 3), 0, sub, &where), -8.0f);
  EXPECT_EQ(where.x, 4);
  EXPECT_EQ(where.y, 2);
}

// Every pixel already holds the type's highest value, so the minimum is returned but the point
// keeps its -7 marks. A caller that needs a defined point must set it beforehand.
TEST(DataStore, ExtremeThatNothingBeatsLeavesPointUnwritten) {
  const TSubImage sub{1, 2, 2, 1, 1, 1};
  auto u16 = Make(DataStore::PixelUnsignedShort, 4);
  for (std::size_t i = 0; i < 4; ++i) u16->SetAsInt(i, 65535);
  TKelvoPoint where(-7, -7);
  EXPECT_EQ(u16->GetMinimum(TKelvoRect(1, 1, 2, 2), 0, sub, &where), 65535.0f);
  EXPECT_EQ(where.x, -7);
  EXPECT_EQ(where.y, -7);
}
