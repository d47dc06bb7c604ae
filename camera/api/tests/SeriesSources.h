// A series of counts a test serves to a save, with the reads it lets fail.
#ifndef KELVO_API_TESTS_SERIESSOURCES_H
#define KELVO_API_TESTS_SERIESSOURCES_H

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "SaveSources.h"
#include "kelvostatus.h"

// A series of counts with the reads a test lets fail, recording what was
// asked.
class TSeriesSources final : public TSaveSources {
 public:
  // Fills the series with a fixed pattern from -500 to 99502: element 0 is -500, element 1 is
  // 7419, element 13 is 102947 % 100003 - 500 = 2444. The values repeat only after 100003
  // elements, so neighbouring images of the sizes used here differ and a save that mixes them up
  // shows.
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
    // Counted before the checks, so a refused read counts too.
    ++wholeReads;
    if (wholeAnswer != STATUS_SUCCESS) return wholeAnswer;
    if (size != mCounts.size()) return STATUS_PARAM2_INVALID;
    std::memcpy(array, mCounts.data(), mCounts.size() * 4);
    return STATUS_SUCCESS;
  }
  unsigned int Images(int32_t first, int32_t last, int32_t* array, uint32_t size, int32_t* validFirst,
                      int32_t* validLast) override {
    imageReads.push_back(first);
    *validFirst = first;
    *validLast = last;
    // This failure is told through the valid range, 0 to 0, while the call still copies and
    // answers success; a caller has to look at the range.
    if (first == static_cast<int32_t>(failingImage)) *validFirst = *validLast = 0;
    if (first < 1 || last > static_cast<int32_t>(mImages) || size != mPixels * (last - first + 1))
      return STATUS_PARAM2_INVALID;
    std::memcpy(array, mCounts.data() + (first - 1) * mPixels, std::size_t(size) * 4);
    return STATUS_SUCCESS;
  }
  unsigned int AcquiredImages(uint32_t first, uint32_t last, int32_t* array, uint32_t size) override {
    // Noted before the answer, so a failing piece is the last entry.
    pieces.push_back({first, last});
    if (!piecesAnswered) return STATUS_UNSUPPORTED;
    // Images count from 1, so the default of 0 fails none.
    if (first <= failingImage && failingImage <= last) return STATUS_NO_DATA_AVAILABLE;
    // The size must be that of the whole series, 3145728 for three images of 1024 × 1024, although
    // only the piece is copied, to the start of the array.
    if (size != mCounts.size() || first < 1 || last > mImages) return STATUS_PARAM2_INVALID;
    std::memcpy(array, mCounts.data() + (first - 1) * mPixels, (last - first + 1) * mPixels * 4);
    return STATUS_SUCCESS;
  }
  unsigned int IRIGData(unsigned char*, unsigned int) override { return STATUS_UNAVAILABLE; }

  // The image counts from 1; the pointer is good for as long as this object lives.
  const int32_t* Counts(uint32_t image) const { return mCounts.data() + (image - 1) * mPixels; }

  bool piecesAnswered = true;
  uint32_t failingImage = 0;
  unsigned int wholeAnswer = STATUS_SUCCESS;
  int wholeReads = 0;
  std::vector<std::pair<uint32_t, uint32_t>> pieces;
  std::vector<int32_t> imageReads;

 private:
  uint64_t mPixels;
  uint32_t mImages;
  std::vector<int32_t> mCounts;
};

#endif
