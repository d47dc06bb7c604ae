// What the gated camera EEPROM tests share: a chip image laid out byte by
// byte from the chip's layout, the controller a slot's bring-up makes over a
// simulated PCI card whose program carries the transfers to the head's bus,
// and the 10 ms byte pauses counted at a small time scale.
#ifndef KELVO_HEAD_TESTS_GATEDEEPROMFIXTURE_H
#define KELVO_HEAD_TESTS_GATEDEEPROMFIXTURE_H

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EEGatrixData.h"
#include "GatedChip.h"
#include "KelvoClock.h"
#include "HeadBusFixture.h"


inline std::atomic<int> gByteSleeps{0};
inline std::atomic<int> gOtherSleeps{0};
inline void CountSleep(uint32_t ms) { (ms == EEGatrixData::kByteDelayMs ? gByteSleeps : gOtherSleeps)++; }

class GatedEepromTest : public HeadBusTest {
 protected:
  // The image is made over the controller of the card, before the test.
  GatedEepromTest() : image(Open()) {}
  EEGatrixData& Open() {
    HeadBusTest::SetUp();
    FreshHead();
    mImage = std::make_unique<EEGatrixData>(micro, nullptr);
    return *mImage;
  }
  void SetUp() override {
    mScale = KelvoUtility::GetTimeScale();
    KelvoUtility::SetTimeScale(0.0001);
    gByteSleeps = 0;
    gOtherSleeps = 0;
    KelvoUtility::SetSleepObserver(&CountSleep);
  }
  void TearDown() override {
    KelvoUtility::SetSleepObserver(nullptr);
    HeadBusTest::TearDown();
    KelvoUtility::SetTimeScale(mScale);
  }

  int Serial() {
    int serial = 0;
    micro->GetSerial(&serial);
    return serial;
  }

  std::unique_ptr<EEGatrixData> mImage;
  EEGatrixData& image;

 private:
  double mScale = 1.0;
};

#endif
