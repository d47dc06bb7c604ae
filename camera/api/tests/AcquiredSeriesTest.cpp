// Reading the acquisition a piece at a time for a save: the counts of every
// image as the whole read gives them, the whole read where pieces are
// refused, each image read on its own as the TIFF save asks, and a failed
// read that no image outlives.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "AcquiredSeries.h"
#include "SaveSources.h"
#include "kelvostatus.h"

namespace {

// A series of counts with the reads a test lets fail, recording what was
// asked.
class TSeriesSources final : public TSaveSources {
 public:
  TSeriesSources(uint64_t pixels, uint32_t images) : mPixels(pixels), mImages(images), mCounts(pixels * images) {
    for (std::size_t k = 0; k < mCounts.size(); ++k) mCounts[k] = static_cast<int32_t>(k * 7919 % 100003) - 500;
  }
  unsigned int Temperature(float*) override { return STATUS_TEMP_OFF; }
  unsigned int MetaDataInfo(SYSTEMTIME*, float*, unsigned int) override { return STATUS_UNAVAILABLE; }
  unsigned int RelativeImageTimes(unsigned int, unsigned int, unsigned long long*, unsigned int) override {
    return STATUS_UNAVAILABLE;
  }
  unsigned int RawMetaData(unsigned int*, unsigned long long*, unsigned int) override { return STATUS_UNAVAILABLE; }
  unsigned int PreAmpGain(int, float*) override { return STATUS_SUCCESS; }
  unsigned int Sensitivity(int, int, int, int, float*) override { return STATUS_SUCCESS; }
  unsigned int AcquiredData(int32_t* array, uint32_t size) override {
    ++wholeReads;
    if (wholeAnswer != STATUS_SUCCESS) return wholeAnswer;
    if (size != mCounts.size()) return STATUS_PARAM2_INVALID;
    std::memcpy(array, mCounts.data(), mCounts.size() * 4);
    return STATUS_SUCCESS;
  }
  unsigned int Images(int32_t first, int32_t last, int32_t* array, uint32_t size, int32_t* validFirst,
                      int32_t* validLast) override {
    *validFirst = first;
    *validLast = last;
    if (first == static_cast<int32_t>(failingImage)) *validFirst = *validLast = 0;
    if (first < 1 || last > static_cast<int32_t>(mImages) || size != mPixels * (last - first + 1))
      return STATUS_PARAM2_INVALID;
    std::memcpy(array, mCounts.data() + (first - 1) * mPixels, std::size_t(size) * 4);
    return STATUS_SUCCESS;
  }
  unsigned int AcquiredImages(uint32_t first, uint32_t last, int32_t* array, uint32_t size) override {
    pieces.push_back({first, last});
    if (!piecesAnswered) return STATUS_UNSUPPORTED;
    if (first <= failingImage && failingImage <= last) return STATUS_NO_DATA_AVAILABLE;
    if (size != mCounts.size() || first < 1 || last > mImages) return STATUS_PARAM2_INVALID;
    std::memcpy(array, mCounts.data() + (first - 1) * mPixels, (last - first + 1) * mPixels * 4);
    return STATUS_SUCCESS;
  }
  unsigned int IRIGData(unsigned char*, unsigned int) override { return STATUS_UNAVAILABLE; }

  const int32_t* Counts(uint32_t image) const { return mCounts.data() + (image - 1) * mPixels; }

  bool piecesAnswered = true;
  uint32_t failingImage = 0;
  unsigned int wholeAnswer = STATUS_SUCCESS;
  int wholeReads = 0;
  std::vector<std::pair<uint32_t, uint32_t>> pieces;

 private:
  uint64_t mPixels;
  uint32_t mImages;
  std::vector<int32_t> mCounts;
};

void ExpectEveryImage(TAcquiredSeries& series, const TSeriesSources& sources, uint64_t pixels, uint32_t images) {
  for (uint32_t n = 1; n <= images; ++n) {
    const int32_t* counts = series.Image(n);
    ASSERT_NE(counts, nullptr) << "image " << n;
    EXPECT_EQ(std::memcmp(counts, sources.Counts(n), pixels * 4), 0) << "image " << n;
  }
  EXPECT_EQ(series.Image(images + 1), nullptr);
  EXPECT_EQ(series.Image(0), nullptr);
  EXPECT_EQ(series.ReadThrough(), images);
}

TEST(AcquiredSeriesTest, EveryImageReadsAsTheWholeReadGivesIt) {
  struct TCase {
    const char* name;
    uint64_t pixels;
    uint32_t images;
    bool pieces;
    std::size_t expectedPieces;
    int expectedWholeReads;
  };
  const TCase cases[] = {
      // A megapixel image is a piece of its own.
      {"one image a piece", 1 << 20, 3, true, 3, 0},
      // 1000 spectra of 1024 pixels: 1024 to a piece, one piece holds all.
      {"short series read whole", 1024, 1000, true, 0, 1},
      {"spectra in pieces", 1000, 2500, true, 3, 0},
      {"pieces refused", 1 << 20, 3, false, 1, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSeriesSources sources(c.pixels, c.images);
    sources.piecesAnswered = c.pieces;
    TAcquiredSeries series(sources, c.pixels, c.images, TAcquiredSeries::TRead::AcquiredData);
    ASSERT_EQ(series.Open(), STATUS_SUCCESS);
    ExpectEveryImage(series, sources, c.pixels, c.images);
    EXPECT_EQ(sources.pieces.size(), c.expectedPieces);
    EXPECT_EQ(sources.wholeReads, c.expectedWholeReads);
  }
}

TEST(AcquiredSeriesTest, FailedReadsAnswerTheirCodeAndGiveNoImage) {
  // The first piece's failure is the open's answer.
  TSeriesSources first(1 << 20, 3);
  first.failingImage = 1;
  TAcquiredSeries refused(first, 1 << 20, 3, TAcquiredSeries::TRead::AcquiredData);
  EXPECT_EQ(refused.Open(), STATUS_NO_DATA_AVAILABLE);
  EXPECT_EQ(refused.Image(1), nullptr);

  // A later piece's failure ends the series: no image after it is served.
  TSeriesSources later(1 << 20, 3);
  later.failingImage = 2;
  TAcquiredSeries broken(later, 1 << 20, 3, TAcquiredSeries::TRead::AcquiredData);
  EXPECT_EQ(broken.Open(), STATUS_SUCCESS);
  EXPECT_NE(broken.Image(1), nullptr);
  EXPECT_EQ(broken.Image(2), nullptr);
  EXPECT_EQ(broken.Image(3), nullptr);
  EXPECT_EQ(broken.Status(), STATUS_NO_DATA_AVAILABLE);
  EXPECT_EQ(broken.ReadThrough(), 1u);

  // The whole read's own answer.
  TSeriesSources whole(64, 3);
  whole.piecesAnswered = false;
  whole.wholeAnswer = STATUS_NOT_INITIALISED;
  TAcquiredSeries unread(whole, 64, 3, TAcquiredSeries::TRead::AcquiredData);
  EXPECT_EQ(unread.Open(), STATUS_NOT_INITIALISED);
  EXPECT_EQ(unread.Image(1), nullptr);

  // A series beyond what one read can be asked for.
  TSeriesSources huge(1, 1);
  TAcquiredSeries beyond(huge, uint64_t{1} << 31, 4, TAcquiredSeries::TRead::AcquiredData);
  EXPECT_EQ(beyond.Open(), STATUS_MEMORY_OR_FILE_ERROR);
}

TEST(AcquiredSeriesTest, ImagesOnTheirOwnAsGetImagesGivesThem) {
  TSeriesSources sources(4096, 5);
  TAcquiredSeries series(sources, 4096, 5, TAcquiredSeries::TRead::Images);
  ASSERT_EQ(series.Open(), STATUS_SUCCESS);
  ExpectEveryImage(series, sources, 4096, 5);
  EXPECT_TRUE(sources.pieces.empty());
  EXPECT_EQ(sources.wholeReads, 0);

  // An image memory does not hold on either side fails as the TIFF save's
  // read does.
  TSeriesSources missing(4096, 5);
  missing.failingImage = 4;
  TAcquiredSeries gap(missing, 4096, 5, TAcquiredSeries::TRead::Images);
  EXPECT_NE(gap.Image(3), nullptr);
  EXPECT_EQ(gap.Image(4), nullptr);
  EXPECT_EQ(gap.Status(), STATUS_MEMORY_OR_FILE_ERROR);
}

TEST(AcquiredSeriesTest, FramesAreTheCountsAsFloats) {
  TSeriesSources sources(1000, 2500);
  TAcquiredFrames frames(sources, 1000, 2500, TAcquiredSeries::TRead::AcquiredData);
  for (uint32_t index : {0u, 1u, 1999u, 2499u, 7u}) {
    const float* frame = frames.ReadFrame(index);
    ASSERT_NE(frame, nullptr);
    const int32_t* counts = sources.Counts(index + 1);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(frame[i], static_cast<float>(counts[i])) << index << " " << i;
  }
  EXPECT_EQ(frames.ReadFrame(2500), nullptr);
  EXPECT_EQ(frames.WriteFrame(0), nullptr);
}

}  // namespace
