// The AD channel and horizontal speed calls against an independent model:
// random head profiles (channels, speed lists, bit depths, limits, enable
// flags) go into the settings, the head configuration joins them into the
// speed table, and the library's counts, speeds and channel selections are
// written out with the profiles for a Python model written from the rules
// alone, which predicts them and reports every difference.
#include <cstdio>
#include <random>
#include <sstream>

#include "KelvoTestFiles.h"
#include "ReadoutFixture.h"

namespace {

class ReadoutPeerModelTest : public ReadoutTest {};

// Exact enough to give back the single-precision value.
std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

std::string FloatList(const float* values, int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i > 0 ? ", " : "") + Number(values[i]);
  return out + "]";
}

TEST_F(ReadoutPeerModelTest, CountsSpeedsAndSelectionsAgreeWithTheModel) {
  AcqData& acq = Head();
  const float pool[] = {0.05f, 0.1f, 0.5f, 1.0f, 2.0f, 3.0f, 5.0f, 10.0f,
                        13.0f, 17.0f, 20.0f, 27.0f, 30.0f, 35.0f, 40.0f, 50.0f};
  const int bitsChoices[] = {14, 16, 18};
  std::mt19937 random(65);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::ostringstream records;
  for (int p = 0; p < 200; ++p) {
    GiveChannels(acq, {{1.0f}});
    acq.mNumChannels = 1 + pick(4);
    std::ostringstream profile;
    profile << "{\"channels\": [";
    for (int c = 0; c < acq.mNumChannels; ++c) {
      // A list of distinct speeds, fastest first, from the pool.
      std::vector<float> list(std::begin(pool), std::end(pool));
      std::shuffle(list.begin(), list.end(), random);
      list.resize(static_cast<std::size_t>(1 + pick(16)));
      std::sort(list.begin(), list.end(), std::greater<float>());
      acq.mADChannels[c].SetSpeeds(static_cast<int>(list.size()), list.data());
      acq.mADChannels[c].mBits = bitsChoices[pick(3)];
      profile << (c > 0 ? ", " : "") << "{\"speeds\": " << FloatList(list.data(), static_cast<int>(list.size()))
              << ", \"bits\": " << acq.mADChannels[c].mBits << "}";
    }
    acq.mMaxLSSpeed = pool[pick(16)];
    acq.mMaxHRSpeed = pool[pick(16)];
    acq.mMaxHSSpeed = pool[pick(16)];
    for (bool& enabled : acq.mSpeedEnabled) enabled = pick(8) != 0;
    const int amplifier = pick(2);
    profile << "], \"limits\": " << Number(acq.mMaxLSSpeed) << ", \"hr\": " << Number(acq.mMaxHRSpeed)
            << ", \"hs\": " << Number(acq.mMaxHSSpeed) << ", \"enabled\": [";
    for (int i = 0; i < AcqData::kMaxEnabledFlags; ++i) profile << (i > 0 ? ", " : "") << acq.mSpeedEnabled[i];
    profile << "], \"amplifier\": " << amplifier;
    acq.readout_index = -1;
    acq.GenerateReadoutSpeeds();

    std::ostringstream answers;
    answers << ", \"counts\": [";
    for (int c = 0; c < acq.mNumChannels; ++c)
      for (int a = 0; a < 2; ++a) {
        int n = -1;
        EXPECT_EQ(GetNumberHSSpeeds(c, a, &n), STATUS_SUCCESS);
        answers << (c + a > 0 ? ", " : "") << n;
        for (int i = 0; i < n; ++i) {
          float s = -1.0f;
          EXPECT_EQ(GetHSSpeed(c, a, i, &s), STATUS_SUCCESS);
          answers << ", " << Number(s);
        }
      }
    answers << "], \"select\": [";
    const int last = acq.number_readout_speeds - 1;
    for (int c = 0; c < acq.mNumChannels; ++c) {
      acq.readout_index = last;
      acq.mAmplifier = amplifier;
      const unsigned int code = SetADChannel(c);
      answers << (c > 0 ? ", " : "") << "[" << code << ", " << acq.readout_index << "]";
    }
    answers << "]";
    records << profile.str() << answers.str() << "}\n";
  }
  const std::string path = KelvoTest::UniquePath("readout_profiles.jsonl");
  ASSERT_TRUE(KelvoTest::WriteFile(path, records.str()));
  int status = -1;
  const std::string report =
      KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + READOUT_MODEL + " " + path + " 2>&1", &status);
  EXPECT_EQ(status, 0) << report;
  std::remove(path.c_str());
}

}  // namespace
