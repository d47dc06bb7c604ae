// The sources a save reads, served by a test: the counts of an acquisition
// image by image, a read that fails for one image, and chosen answers of the
// header queries (temperature, metadata times and ticks, gains).
#ifndef KELVO_API_TESTS_SERVEDACQUISITION_H
#define KELVO_API_TESTS_SERVEDACQUISITION_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "SaveSources.h"

class TServedAcquisition final : public TSaveSources {
 public:
  std::vector<int32_t> counts;  // every image, one after another
  uint32_t pixels = 0;          // per image
  int failingImage = 0;         // 1-based; 0 none
  unsigned int failure = STATUS_NO_DATA_AVAILABLE;
  unsigned int temperatureAnswer = STATUS_TEMP_OFF;
  float temperature = 12.5f;
  bool metaData = false;
  SYSTEMTIME start{};
  std::vector<unsigned long long> relativeNs;  // by frame number from 1
  std::vector<unsigned long long> ticks;       // by frame index from 0
  std::vector<unsigned int> relativeAsked;
  std::vector<std::vector<unsigned char>> irig;  // by image index from 0; none: no IRIG data

  unsigned int Temperature(float* value) override {
    *value = temperature;
    return temperatureAnswer;
  }
  unsigned int MetaDataInfo(SYSTEMTIME* time, float* fromStart, unsigned int) override {
    if (!metaData) return STATUS_UNAVAILABLE;
    *time = start;
    *fromStart = 0.0f;
    return STATUS_SUCCESS;
  }
  unsigned int RelativeImageTimes(unsigned int first, unsigned int, unsigned long long* array, unsigned int) override {
    relativeAsked.push_back(first);
    *array = first - 1 < relativeNs.size() ? relativeNs[first - 1] : 0;
    return STATUS_SUCCESS;
  }
  unsigned int RawMetaData(unsigned int* word, unsigned long long* t, unsigned int frame) override {
    *word = 0;
    *t = frame < ticks.size() ? ticks[frame] : 0;
    return STATUS_SUCCESS;
  }
  unsigned int PreAmpGain(int, float* gain) override {
    *gain = 1.0f;
    return STATUS_SUCCESS;
  }
  unsigned int Sensitivity(int, int, int, int, float* sensitivity) override {
    *sensitivity = 4.5f;
    return STATUS_SUCCESS;
  }
  unsigned int AcquiredData(int32_t* array, uint32_t size) override {
    if (failingImage != 0) return failure;
    if (size != counts.size()) return STATUS_PARAM2_INVALID;
    std::copy(counts.begin(), counts.end(), array);
    return STATUS_SUCCESS;
  }
  unsigned int Images(int32_t first, int32_t last, int32_t* array, uint32_t size, int32_t* validFirst,
                      int32_t* validLast) override {
    if (first != last || size != pixels || first < 1 || uint64_t(first) * pixels > counts.size())
      return STATUS_PARAM3_INVALID;
    if (first == failingImage) return failure;
    std::copy(counts.begin() + (first - 1) * pixels, counts.begin() + first * pixels, array);
    *validFirst = first;
    *validLast = last;
    return STATUS_SUCCESS;
  }
  unsigned int IRIGData(unsigned char* data, unsigned int index) override {
    if (index >= irig.size()) return STATUS_UNAVAILABLE;
    std::copy(irig[index].begin(), irig[index].begin() + std::min<std::size_t>(irig[index].size(), 17), data);
    return STATUS_SUCCESS;
  }
};

#endif
