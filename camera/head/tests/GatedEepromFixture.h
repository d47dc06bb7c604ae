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
#include "SimHeadFixture.h"

// A register transfer on the head's bus as the card program carried it: 'w'
// register write {reg, value}, 'r' register read {reg}, 'W' burst write (its
// bytes), 'R' burst read (the bytes answered).
struct Transfer {
  char kind;
  uint8_t device;
  std::vector<uint8_t> bytes;
  bool operator==(const Transfer& other) const {
    return kind == other.kind && device == other.device && bytes == other.bytes;
  }
};

inline std::atomic<int> gByteSleeps{0};
inline std::atomic<int> gOtherSleeps{0};
inline void CountSleep(uint32_t ms) { (ms == EEGatrixData::kByteDelayMs ? gByteSleeps : gOtherSleeps)++; }

class GatedEepromTest : public SimHeadTest {
 protected:
  // The image is made over the controller of the card, before the test.
  GatedEepromTest() : image(Open()) {}
  EEGatrixData& Open() {
    SimHeadTest::SetUp();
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
    SimHeadTest::TearDown();
    KelvoUtility::SetTimeScale(mScale);
  }

  // A new card whose head's bus has seen nothing, and the controller over
  // it; the transfers are counted from here.
  Micro& FreshHead() {
    OpenPci();
    KelvoUtility::SetTimeScale(0.0001);
    ClearTransfers();
    return *micro;
  }
  usbsim::SimI2CBus& Bus() { return card->head; }
  // The register transfers since the last clearing.
  void ClearTransfers() { mFirst = card->Executed().size(); }
  std::vector<Transfer> Transfers() {
    std::vector<Transfer> out;
    const std::vector<pcisim::SimCard::Instruction> executed = card->Executed();
    for (std::size_t i = mFirst; i < executed.size(); ++i) {
      const pcisim::SimCard::Instruction& in = executed[i];
      const uint8_t device = static_cast<uint8_t>(in.p1);
      switch (in.code) {
        case 27: out.push_back({'w', device, {static_cast<uint8_t>(in.p2), static_cast<uint8_t>(in.p3)}}); break;
        case 28: out.push_back({'r', device, {static_cast<uint8_t>(in.p2)}}); break;
        case 29: {
          std::vector<uint8_t> bytes;
          for (uint32_t w : in.data) bytes.push_back(static_cast<uint8_t>(w));
          out.push_back({'W', device, bytes});
          break;
        }
        case 30: out.push_back({'R', device, in.answer}); break;
        default: break;
      }
    }
    return out;
  }
  // Transfers of a kind to a device.
  int Count(char kind, uint8_t device) {
    int n = 0;
    for (const auto& t : Transfers()) n += t.kind == kind && t.device == device;
    return n;
  }
  bool Touched(uint8_t device) {
    for (const auto& t : Transfers())
      if (t.device == device) return true;
    return false;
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
  std::size_t mFirst = 0;
};

#endif
