// The figures the stand-in pattern generators of the eight slots answer;
// tests set them directly.
#ifndef KELVO_PARAMS_TESTS_FAKEPATTERNGENERATOR_H
#define KELVO_PARAMS_TESTS_FAKEPATTERNGENERATOR_H

namespace fakepattern {

struct Figures {
  float exposure = 0, accumulate = 0, kinetic = 0, fourth = 0;
  float secondExposure = 0;
  float randomTrack = 0;
  float minimumRecommended = 0;
  float registerClean = 0;
  float minimumExposure = 0;
  float minimumCycle = 0;
  float keepClean = 0;
};

// The figures of one slot's generator.
Figures& Of(int slot);
void Clear();

}  // namespace fakepattern

#endif
