// The spool description: deep, independent copies, bounded texts, the valid
// thresholds only, and the pixel count of its sub-images.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FormatSpoolTestSupport.h"
#include "KelvoSpoolKeys.h"

namespace {

// Checks that a spool description can be handed over by value. It owns arrays for its sub-images
// and a separate image rectangle, so a copy has to duplicate these and not share the pointers. The
// tests change or destroy the source after copying, and also copy descriptions that are empty,
// hold too large a count or lack a text terminator. The last test works through the pixel count,
// which the spoolers' geometry checks depend on.
TEST(KelvoSpoolKeys, CopyIsIndependentOfItsSourceAndOutlivesIt) {
  auto source = std::make_unique<TKelvoSpoolKeys>(FormatSpoolTest::Keys(64, 32, 7));
  std::strcpy(source->mUserText, "first run");
  source->mICCDSave.GateDelay = 1234;
  TKelvoSpoolKeys copy(*source);
  TKelvoSpoolKeys assigned;
  assigned = *source;

  // Every array the description owns is overwritten before the source is destroyed. A copy that
  // shared a pointer would show the new values, or read freed memory after the reset.
  source->mSubRects[0].Set(5, 6, 7, 1);
  source->mNHBin[0] = 8;
  source->mNVBin[0] = 9;
  source->mImageRect->Set(2, 2, 2, 2);
  std::strcpy(source->mUserText, "changed");
  source.reset();

  for (const TKelvoSpoolKeys* keys : {&copy, &assigned}) {
    EXPECT_EQ(keys->mSubRects[0].right, 64);
    EXPECT_EQ(keys->mSubRects[0].top, 32);
    EXPECT_EQ(keys->mNHBin[0], 1);
    EXPECT_EQ(keys->mNVBin[0], 1);
    EXPECT_EQ(keys->mImageRect->right, 64);
    EXPECT_STREQ(keys->mUserText, "first run");
    EXPECT_STREQ(keys->mHeadModel, "KH-TEST");
    EXPECT_EQ(keys->mNumberImages, 7u);
    EXPECT_EQ(keys->mICCDSave.GateDelay, 1234u);
    EXPECT_EQ(keys->PixelCount(), 64u * 32u);
  }
}

TEST(KelvoSpoolKeys, DescriptionWithoutSubImagesCopiesEmpty) {
  TKelvoSpoolKeys empty;
  empty.mNumberImages = 3;
  TKelvoSpoolKeys copy(empty);
  EXPECT_EQ(copy.mNumberSubImages, 0);
  EXPECT_EQ(copy.mSubRects, nullptr);
  EXPECT_EQ(copy.mNHBin, nullptr);
  EXPECT_EQ(copy.mNVBin, nullptr);
  EXPECT_EQ(copy.PixelCount(), 0u);
}

TEST(KelvoSpoolKeys, CopiesExactlyTheValidThresholds) {
  TKelvoSpoolKeys source;
  for (int i = 0; i < 4; ++i) source.mPhotonCountingThresholds[i] = 10.0f + i;
  // Two of the four values count as valid: 10 and 11 are copied, and the others stay 0 in the
  // copy.
  source.mNumberThresholds = 2;
  TKelvoSpoolKeys copy(source);
  EXPECT_EQ(copy.mNumberThresholds, 2);
  EXPECT_EQ(copy.mPhotonCountingThresholds[0], 10.0f);
  EXPECT_EQ(copy.mPhotonCountingThresholds[1], 11.0f);
  EXPECT_EQ(copy.mPhotonCountingThresholds[2], 0.0f);
  EXPECT_EQ(copy.mPhotonCountingThresholds[3], 0.0f);

  // A count past the array copies no value beyond it.
  source.mNumberThresholds = 9;
  TKelvoSpoolKeys wide(source);
  // Index 3 holds 10 + 3 = 13, so a count of 9 copies the whole array and stops at its end.
  EXPECT_EQ(wide.mPhotonCountingThresholds[3], 13.0f);
}

TEST(KelvoSpoolKeys, TextsLongerThanTheFieldAreCutTo239Characters) {
  TKelvoSpoolKeys source;
  const std::string longText(300, 'x');
  // The source's own field is only 240 bytes: a text that fills it without a
  // terminator must not be read past its end either.
  std::memset(source.mUserText, 'u', sizeof source.mUserText);
  // Fills all but the last byte, so this text is terminated, unlike mUserText above. Both must
  // come out as 239 characters plus a terminator.
  std::memcpy(source.mHeadModel, longText.data(), sizeof source.mHeadModel - 1);
  TKelvoSpoolKeys copy(source);
  EXPECT_EQ(std::strlen(copy.mUserText), 239u);
  EXPECT_EQ(std::strlen(copy.mHeadModel), 239u);
}

TEST(KelvoSpoolKeys, PixelCountSumsEachBinnedSubImage) {
  struct Case {
    const char* name;
    std::vector<std::array<int, 6>> subs;  // left, top, right, bottom, hbin, vbin
    std::uint64_t pixels;
  };
  // The area is divided by the binning, not each side. A 3 x 3 sub-image binned 2 x 2 gives 9 / 4
  // = 2, so two give 4; dividing the sides first would give 1 each and 2 in all. A binning of 0
  // counts as no pixels instead of dividing by zero, and the empty rectangle has a width of 4 - 5
  // + 1 = 0.
  const Case cases[] = {
      {"1024 x 256 binned 2 x 4", {{1, 256, 1024, 1, 2, 4}}, 32768},
      {"each quotient taken apart", {{1, 3, 3, 1, 2, 2}, {1, 3, 3, 1, 2, 2}}, 4},
      {"two tracks", {{1, 10, 100, 1, 1, 10}, {1, 30, 100, 21, 1, 10}}, 200},
      {"binning 0 is no image", {{1, 10, 10, 1, 0, 1}}, 0},
      {"empty rectangle", {{5, 10, 4, 1, 1, 1}}, 0},
  };
  for (const Case& c : cases) {
    TKelvoSpoolKeys keys;
    const unsigned int n = static_cast<unsigned int>(c.subs.size());
    keys.CreateSubRects(n);
    keys.CreateNHBin(n);
    keys.CreateNVBin(n);
    keys.mNumberSubImages = static_cast<int>(n);
    for (unsigned int i = 0; i < n; ++i) {
      const auto& s = c.subs[i];
      keys.mSubRects[i].left = s[0];
      keys.mSubRects[i].top = s[1];
      keys.mSubRects[i].right = s[2];
      keys.mSubRects[i].bottom = s[3];
      keys.mNHBin[i] = s[4];
      keys.mNVBin[i] = s[5];
    }
    EXPECT_EQ(keys.PixelCount(), c.pixels) << c.name;
  }
}

}  // namespace
