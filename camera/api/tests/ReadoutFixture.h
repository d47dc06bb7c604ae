// Slots brought up over the simulated cameras whose settings are then
// shaped into the readout a test needs: AD channels with their speed lists,
// the speed table the head configuration joins them into, amplifiers and
// their speed limits, vertical speeds.
#ifndef KELVO_API_TESTS_READOUTFIXTURE_H
#define KELVO_API_TESTS_READOUTFIXTURE_H

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "HeadSetupFixture.h"

class ReadoutTest : public HeadSetupTest {
 protected:
  static constexpr int kMirela = 14;
  static constexpr int kUsbGatrix = 15;

  AcqData& Head(int product = kBrevan) {
    AcqData* acq = UsbHead(product);
    EXPECT_NE(acq, nullptr);
    if (acq == nullptr) {
      static AcqData none;
      return none;
    }
    return *acq;
  }

  // Channel lists (MHz, fastest first) joined into the table the head
  // configuration builds: slowest first, each channel's entries one run,
  // the last entry selected. Amplifier 1 limited to ampLimit.
  static void GiveChannels(AcqData& acq, std::initializer_list<std::vector<float>> channels, int amplifiers = 2,
                           float ampLimit = 100.0f) {
    acq.bFalcor = true;
    acq.mNumChannels = static_cast<int>(channels.size());
    acq.mNumAmplifiers = amplifiers;
    acq.mAmplifier = 0;
    acq.mMaxLSSpeed = 100.0f;
    acq.mMaxHRSpeed = ampLimit;
    acq.mMaxHSSpeed = 100.0f;
    struct Entry {
      float speed;
      int channel;
    };
    std::vector<Entry> table;
    int c = 0;
    for (const std::vector<float>& list : channels) {
      acq.mADChannels[c].SetSpeeds(static_cast<int>(list.size()), list.data());
      acq.mADChannels[c].mBits = 14 + 2 * c;
      for (float s : list) table.push_back({s, c});
      ++c;
    }
    std::stable_sort(table.begin(), table.end(), [](const Entry& a, const Entry& b) { return a.speed < b.speed; });
    acq.number_readout_speeds = static_cast<int>(table.size());
    for (std::size_t e = 0; e < table.size(); ++e) {
      acq.readout_speed[e] = table[e].speed;
      acq.readout_channel[e] = table[e].channel;
    }
    acq.readout_index = acq.number_readout_speeds - 1;
  }

  static void GiveVerticalSpeeds(AcqData& acq, std::initializer_list<float> speeds, float normal = 0.0f) {
    acq.number_v_readout_speeds = static_cast<int>(speeds.size());
    std::copy(speeds.begin(), speeds.end(), acq.v_readout_speed);
    acq.mNormalVSSpeed = normal;
    acq.v_readout_index = 0;
  }

  // The slot's upload mark, cleared.
  static void ClearMark() { gNeedsUpload[0] = 0; }
  static int Mark() { return gNeedsUpload[0]; }
};

#endif
