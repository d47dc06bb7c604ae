/*
 * Checks how frames hand out float pointers when pixels are stored in 16 bits. A read makes a
 * float copy that the image's cache and the callers hold by count; a write turns that copy into
 * the store itself. Each successful obtain is paired with a release, and the copy goes once its
 * last holder lets go.
 */
#include <gtest/gtest.h>

#include "ImageFixtures.h"

namespace {
TKelvoImage SixteenBitSeries(std::uint32_t images) { return TwoByTwoSeries(images, DataStore::PixelUnsignedShort); }
}  // namespace

TEST(Frame, OutOfRangeImageNumbersGiveNull) {
  TKelvoImage image = SixteenBitSeries(3);
  EXPECT_EQ(image.ObtainReadImagePtr(0), nullptr);
  EXPECT_EQ(image.ObtainReadImagePtr(4), nullptr);
  EXPECT_EQ(image.ObtainWriteImagePtr(4), nullptr);
  // Sub-images count from 1 too, so 0 and 2 both fail with a single sub-image.
  EXPECT_EQ(image.ObtainReadSubImagePtr(0, 1), nullptr);
  EXPECT_EQ(image.ObtainReadSubImagePtr(2, 1), nullptr);
  EXPECT_NE(image.ObtainReadSubImagePtr(1, 3), nullptr);
  image.ReleaseImagePtr(3);
}

TEST(Frame, ReadCacheKeepsFloatCopiesOfTheTwoLatestFrames) {
  TKelvoImage image = SixteenBitSeries(3);
  for (std::uint32_t i = 1; i <= 3; ++i) {
    ASSERT_NE(image.ObtainReadImagePtr(i), nullptr);
    image.ReleaseImagePtr(i);
  }
  // Two copies are kept, so reading image 3 pushed out that of image 1.
  EXPECT_FALSE(image.GetFrame(1)->HasFloatCopy());
  EXPECT_TRUE(image.GetFrame(2)->HasFloatCopy());
  EXPECT_TRUE(image.GetFrame(3)->HasFloatCopy());
  // Rereading a cached frame costs no conversion: the same array comes back.
  const float* again = image.ObtainReadImagePtr(2);
  const float* third = image.ObtainReadImagePtr(2);
  EXPECT_EQ(again, third);
  image.ReleaseImagePtr(2);
  image.ReleaseImagePtr(2);
  // Both callers have released; the remaining count is the cache's own.
  EXPECT_EQ(image.GetFrame(2)->GetReadCount(), 1);
}

TEST(Frame, WritePointerOnCachedFrameMakesFloatCopyTheStore) {
  TKelvoImage image = SixteenBitSeries(2);
  const float* read = image.ObtainReadImagePtr(1);
  image.ReleaseImagePtr(1);
  float* write = image.ObtainWriteImagePtr(1);
  EXPECT_EQ(write, read);
  image.ReleaseImagePtr(1);
  const Frame* frame = image.GetFrame(1);
  EXPECT_EQ(frame->GetStore().GetType(), DataStore::PixelFloat);
  // The store is now float itself, so no separate copy exists.
  EXPECT_FALSE(frame->HasFloatCopy());
  EXPECT_EQ(image.ObtainReadImagePtr(1), write);
  image.ReleaseImagePtr(1);
}

TEST(Frame, CallerReferenceOutlivesCacheEviction) {
  TKelvoImage image = SixteenBitSeries(3);
  const float* held = image.ObtainReadImagePtr(1);
  for (std::uint32_t i = 2; i <= 3; ++i) {
    image.ObtainReadImagePtr(i);
    image.ReleaseImagePtr(i);
  }
  // Images 2 and 3 fill the cache, but the caller's hold keeps this copy until the release below.
  EXPECT_TRUE(image.GetFrame(1)->HasFloatCopy());
  EXPECT_EQ(held[0], 0.0f);
  image.ReleaseImagePtr(1);
  EXPECT_FALSE(image.GetFrame(1)->HasFloatCopy());
}

TEST(Frame, ImagesWithoutFramesGiveNullNotACrash) {
  TSubImage sub{1, 2, 2, 1, 1, 1};
  TKelvoImage headerOnly(TKelvoRect(1, 2, 2, 1), 1, &sub, 3, false, false, DataStore::PixelFloat);
  EXPECT_EQ(headerOnly.ObtainReadImagePtr(1), nullptr);
  // Three images are declared, yet with this flag set image 1 has a frame and image 2 has none.
  TKelvoImage external(TKelvoRect(1, 2, 2, 1), 1, &sub, 3, true, true, DataStore::PixelFloat);
  EXPECT_NE(external.ObtainReadImagePtr(1), nullptr);
  external.ReleaseImagePtr(1);
  EXPECT_EQ(external.ObtainReadImagePtr(2), nullptr);
}

TEST(Frame, UnknownPixelTypeThrowsAndLeavesNoFrames) {
  TSubImage sub{1, 2, 2, 1, 1, 1};
  EXPECT_THROW(TKelvoImage(TKelvoRect(1, 2, 2, 1), 1, &sub, 2, false, true,
                           static_cast<DataStore::ePixelDataType>(7)),
               std::invalid_argument);
}
