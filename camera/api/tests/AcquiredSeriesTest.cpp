// Reading the acquisition a piece at a time for a save: the counts of every
// image as the whole read gives them, the whole read where pieces are
// refused, each image read on its own as the TIFF save asks, a failed read
// that no image outlives, and the reader thread, where the save chooses it,
// that reads the next piece (its counts or its floats) while the writer holds
// one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "AcquiredSeries.h"
#include "SaveSources.h"
#include "SeriesSources.h"
#include "kelvostatus.h"

namespace {

using TAhead = TAcquiredSeries::TAhead;

const char* NameOf(TAhead ahead) {
  return ahead == TAhead::Off ? "no reader" : ahead == TAhead::Counts ? "counts read ahead" : "floats made ahead";
}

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
  for (TAhead ahead : {TAhead::Off, TAhead::Counts}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + NameOf(ahead));
      TSeriesSources sources(c.pixels, c.images);
      sources.piecesAnswered = c.pieces;
      TAcquiredSeries series(sources, c.pixels, c.images, TAcquiredSeries::TRead::AcquiredData, ahead);
      ASSERT_EQ(series.Open(), STATUS_SUCCESS);
      ExpectEveryImage(series, sources, c.pixels, c.images);
      EXPECT_EQ(sources.pieces.size(), c.expectedPieces);
      EXPECT_EQ(sources.wholeReads, c.expectedWholeReads);
    }
  }
}

TEST(AcquiredSeriesTest, FailedReadsAnswerTheirCodeAndGiveNoImage) {
  // The first piece's failure is the open's answer.
  TSeriesSources first(1 << 20, 3);
  first.failingImage = 1;
  TAcquiredSeries refused(first, 1 << 20, 3, TAcquiredSeries::TRead::AcquiredData, TAhead::Counts);
  EXPECT_EQ(refused.Open(), STATUS_NO_DATA_AVAILABLE);
  EXPECT_EQ(refused.Image(1), nullptr);

  // A later piece's failure ends the series: no image after it is served.
  TSeriesSources later(1 << 20, 3);
  later.failingImage = 2;
  TAcquiredSeries broken(later, 1 << 20, 3, TAcquiredSeries::TRead::AcquiredData, TAhead::Counts);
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
  TAcquiredSeries unread(whole, 64, 3, TAcquiredSeries::TRead::AcquiredData, TAhead::Counts);
  EXPECT_EQ(unread.Open(), STATUS_NOT_INITIALISED);
  EXPECT_EQ(unread.Image(1), nullptr);

  // A series beyond what one read can be asked for.
  TSeriesSources huge(1, 1);
  TAcquiredSeries beyond(huge, uint64_t{1} << 31, 4, TAcquiredSeries::TRead::AcquiredData, TAhead::Counts);
  EXPECT_EQ(beyond.Open(), STATUS_MEMORY_OR_FILE_ERROR);
}

TEST(AcquiredSeriesTest, ImagesOnTheirOwnAsGetImagesGivesThem) {
  TSeriesSources sources(4096, 5);
  TAcquiredSeries series(sources, 4096, 5, TAcquiredSeries::TRead::Images, TAhead::Counts);
  ASSERT_EQ(series.Open(), STATUS_SUCCESS);
  ExpectEveryImage(series, sources, 4096, 5);
  EXPECT_TRUE(sources.pieces.empty());
  EXPECT_EQ(sources.wholeReads, 0);

  // An image memory does not hold on either side fails as the TIFF save's
  // read does.
  TSeriesSources missing(4096, 5);
  missing.failingImage = 4;
  TAcquiredSeries gap(missing, 4096, 5, TAcquiredSeries::TRead::Images, TAhead::Counts);
  EXPECT_NE(gap.Image(3), nullptr);
  EXPECT_EQ(gap.Image(4), nullptr);
  EXPECT_EQ(gap.Status(), STATUS_MEMORY_OR_FILE_ERROR);
}

TEST(AcquiredSeriesTest, FramesAreTheCountsAsFloats) {
  for (TAhead ahead : {TAhead::Off, TAhead::Counts, TAhead::Floats}) {
    SCOPED_TRACE(NameOf(ahead));
    TSeriesSources sources(1000, 2500);
    TAcquiredFrames frames(sources, 1000, 2500, TAcquiredSeries::TRead::AcquiredData, ahead);
    for (uint32_t index : {0u, 1u, 1999u, 2499u, 7u, 1048u}) {
      const float* frame = frames.ReadFrame(index);
      ASSERT_NE(frame, nullptr);
      const int32_t* counts = sources.Counts(index + 1);
      for (int i = 0; i < 1000; ++i) ASSERT_EQ(frame[i], static_cast<float>(counts[i])) << index << " " << i;
    }
    EXPECT_EQ(frames.ReadFrame(2500), nullptr);
    EXPECT_EQ(frames.WriteFrame(0), nullptr);
  }
}

TEST(AcquiredSeriesTest, CountsAfterFloatsOfTheSamePieceAreTheCounts) {
  // The floats are made where the piece's counts lie: counts asked for after
  // them, in pieces or read whole, are read again, never the floats' bits;
  // so are the counts of a piece whose floats the reader made (image 1049
  // starts the second piece of 1048 images).
  for (TAhead ahead : {TAhead::Off, TAhead::Counts, TAhead::Floats}) {
    for (bool pieces : {true, false}) {
      SCOPED_TRACE(std::string(pieces ? "pieces, " : "read whole, ") + NameOf(ahead));
      TSeriesSources sources(1000, 2500);
      sources.piecesAnswered = pieces;
      TAcquiredSeries series(sources, 1000, 2500, TAcquiredSeries::TRead::AcquiredData, ahead);
      ASSERT_EQ(series.Open(), STATUS_SUCCESS);
      for (uint32_t n : {1u, 2u, 1u, 2500u, 2499u, 1048u}) {
        const float* floats = series.Floats(n);
        ASSERT_NE(floats, nullptr) << n;
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(floats[i], static_cast<float>(sources.Counts(n)[i])) << n << " " << i;
        const uint32_t next = n == 2500 ? 2499 : n + 1;
        const int32_t* counts = series.Image(next);
        ASSERT_NE(counts, nullptr) << next;
        EXPECT_EQ(std::memcmp(counts, sources.Counts(next), 1000 * 4), 0) << next;
      }
      EXPECT_EQ(series.Status(), STATUS_SUCCESS);
    }
  }
}

TEST(AcquiredSeriesTest, AChangeOfWhatIsReadAheadServesEachImageAsAsked) {
  // As the TIFF save reads: counts for the search, then floats for the
  // export, the change made whether or not a piece is being read ahead; a
  // piece the reader read before the change (image 2), or made into floats
  // after it (image 4), still answers counts and floats alike.
  for (TAcquiredSeries::TRead read : {TAcquiredSeries::TRead::Images, TAcquiredSeries::TRead::AcquiredData}) {
    SCOPED_TRACE(read == TAcquiredSeries::TRead::Images ? "each image on its own" : "in pieces");
    TSeriesSources sources(1 << 20, 6);
    TAcquiredSeries series(sources, 1 << 20, 6, read, TAhead::Counts);
    ASSERT_EQ(series.Open(), STATUS_SUCCESS);
    const auto expectCounts = [&](uint32_t n) {
      const int32_t* counts = series.Image(n);
      ASSERT_NE(counts, nullptr) << n;
      EXPECT_EQ(std::memcmp(counts, sources.Counts(n), std::size_t{1} << 22), 0) << n;
    };
    const auto expectFloats = [&](uint32_t n) {
      const float* floats = series.Floats(n);
      ASSERT_NE(floats, nullptr) << n;
      for (int i = 0; i < 1 << 20; i += 997) ASSERT_EQ(floats[i], static_cast<float>(sources.Counts(n)[i])) << n;
    };
    expectCounts(1);
    series.SetAhead(TAhead::Floats);
    expectFloats(2);
    expectFloats(3);
    expectCounts(4);
    expectFloats(4);
    series.SetAhead(TAhead::Counts);
    expectCounts(5);
    series.SetAhead(TAhead::Floats);
    expectFloats(6);
    expectFloats(1);
    expectCounts(2);
    EXPECT_EQ(series.Status(), STATUS_SUCCESS);
  }
}

TEST(AcquiredSeriesTest, AReadAheadFailureIsTheWritersOnlyOnceItReachesIt) {
  // The reader thread reads the piece after the one the writer holds: the
  // writer gets every image before a failing one, the failure only when it
  // asks for that image, and each image is asked of the sources once, in
  // order, with nothing asked after the failure. A writer of floats asks for
  // floats alone, as counts or as floats made ahead.
  struct TCase {
    const char* name;
    TAcquiredSeries::TRead read;
    uint64_t pixels;
    unsigned int code;
    TAhead ahead;
  };
  const TCase cases[] = {
      {"a megapixel image a piece", TAcquiredSeries::TRead::AcquiredData, 1 << 20, STATUS_NO_DATA_AVAILABLE,
       TAhead::Counts},
      {"each image on its own", TAcquiredSeries::TRead::Images, 4096, STATUS_MEMORY_OR_FILE_ERROR, TAhead::Counts},
      {"floats made ahead", TAcquiredSeries::TRead::AcquiredData, 1 << 20, STATUS_NO_DATA_AVAILABLE, TAhead::Floats},
  };
  constexpr uint32_t kImages = 6;
  constexpr uint32_t kFailing = 4;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSeriesSources sources(c.pixels, kImages);
    sources.failingImage = kFailing;
    TAcquiredSeries series(sources, c.pixels, kImages, c.read, c.ahead);
    ASSERT_EQ(series.Open(), STATUS_SUCCESS);
    const bool floats = c.ahead == TAhead::Floats;
    for (uint32_t n = 1; n < kFailing; ++n) {
      if (floats) {
        const float* values = series.Floats(n);
        ASSERT_NE(values, nullptr) << n;
        for (uint64_t i = 0; i < c.pixels; ++i)
          ASSERT_EQ(values[i], static_cast<float>(sources.Counts(n)[i])) << n << " " << i;
      } else {
        const int32_t* counts = series.Image(n);
        ASSERT_NE(counts, nullptr) << n;
        EXPECT_EQ(std::memcmp(counts, sources.Counts(n), c.pixels * 4), 0) << n;
      }
      EXPECT_EQ(series.Status(), STATUS_SUCCESS) << n;
    }
    EXPECT_EQ(series.ReadThrough(), kFailing - 1);
    if (floats)
      EXPECT_EQ(series.Floats(kFailing), nullptr);
    else
      EXPECT_EQ(series.Image(kFailing), nullptr);
    EXPECT_EQ(series.Status(), c.code);
    for (uint32_t n : {kFailing + 1, 1u}) EXPECT_EQ(series.Image(n), nullptr) << n;
    EXPECT_EQ(series.ReadThrough(), kFailing - 1);

    std::vector<std::pair<uint32_t, uint32_t>> pieces;
    std::vector<int32_t> images;
    for (uint32_t n = 1; n <= kFailing; ++n) {
      if (c.read == TAcquiredSeries::TRead::Images) images.push_back(static_cast<int32_t>(n));
      else pieces.push_back({n, n});
    }
    EXPECT_EQ(sources.pieces, pieces);
    EXPECT_EQ(sources.imageReads, images);
  }
}

TEST(AcquiredSeriesTest, ASeriesLeftPartWayEndsItsReaderWithIt) {
  // A writer that stops after the first image: the reader, which may be
  // reading the second, is done before the series goes, and never reads
  // beyond it.
  for (TAcquiredSeries::TRead read : {TAcquiredSeries::TRead::AcquiredData, TAcquiredSeries::TRead::Images}) {
    TSeriesSources sources(1 << 20, 4);
    {
      TAcquiredSeries series(sources, 1 << 20, 4, read, TAhead::Counts);
      ASSERT_EQ(series.Open(), STATUS_SUCCESS);
      ASSERT_NE(series.Image(1), nullptr);
    }
    EXPECT_LE(sources.pieces.size() + sources.imageReads.size(), 2u);
  }
}

}  // namespace
