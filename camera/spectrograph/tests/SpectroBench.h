// A configuration image on the simulated spectrograph bus, with the
// library's pauses compressed and counted.
#ifndef KELVO_SPECTROGRAPH_TESTS_SPECTROBENCH_H
#define KELVO_SPECTROGRAPH_TESTS_SPECTROBENCH_H

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "EECorvData.h"
#include "KelvoClock.h"
#include "SimSpectroBus.h"
#include "SimSpectroFixtures.h"
#include "SimSpectroI2C.h"

// Joins an EECorvData to a simulated bus, so that tests can load an EEPROM fixture and call the
// image directly. SetUp empties the pause list before it installs the observer, and TearDown
// removes the observer and restores real time, because these settings outlive the test object.
class SpectroBench : public testing::Test {
 protected:
  static std::vector<uint32_t>& Pauses() {
    static std::vector<uint32_t> pauses;
    return pauses;
  }
  static void NotePause(uint32_t ms) { Pauses().push_back(ms); }

  void SetUp() override {
    Pauses().clear();
    KelvoUtility::SetTimeScale(1e-6);
    KelvoUtility::SetSleepObserver(&SpectroBench::NotePause);
  }
  void TearDown() override {
    KelvoUtility::SetSleepObserver(nullptr);
    KelvoUtility::SetTimeScale(1.0);
  }

  void LoadFixture(const std::string& version) { sim.LoadEeprom(spectrosim::MakeFixture(version)); }
  void EnableWrites() {
    sim.Write(kCorvellaEepromBase + kCorvellaWriteEnableDeviceOffset, kCorvellaWriteEnableRegister,
              kCorvellaWriteEnableCode);
  }
  static unsigned char Page(int n) { return static_cast<unsigned char>(kCorvellaEepromBase + n); }

  // Order matters: i2c refers to sim and data points to i2c, so each must be built after, and
  // destroyed before, the one it uses.
  spectrosim::SimSpectroBus sim;
  spectrosim::SimSpectroI2C i2c{sim};
  EECorvData data{&i2c, false};
};

#endif
