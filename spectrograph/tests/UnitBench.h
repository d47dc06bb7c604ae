// One of the maker's units on the simulated spectrograph: the driver object
// over the EEPROM model with the controller's mechanics, and the unit built
// over it. Pauses run on manual library time, so moves finish at once.
#ifndef KELVO_SPECTRO_TESTS_UNITBENCH_H
#define KELVO_SPECTRO_TESTS_UNITBENCH_H

#include <memory>
#include <vector>

#include "CorvellaBench.h"
#include "Corvella240iHardware.h"

// Counts the notices of every server it watches.
class NoticeCounter : public TDeviceClient {
 public:
  void ServerChanged(TDeviceServer* server) override { notices.push_back(server); }
  std::vector<TDeviceServer*> notices;
};

class UnitBench : public CorvellaBench {
 protected:
  static constexpr int kWaveStepsOffset = 91, kFilterOffset = 83, kSlitStepsOffset = 95;

  // The unit on the default image, at rest: drive at wave steps, slits and
  // wheel at home, flipper at port 1.
  void UseUnit(int waveSteps = 0) {
    unit.reset();
    sim.LoadEeprom(DefaultEeprom());
    StoreInt(0, kWaveStepsOffset, waveSteps);
    StoreInt(0, kSlitStepsOffset, 0);
    StoreInt(0, kFilterOffset, 1);
    controller.reset();
    controller = std::make_unique<spectrosim::SimSpectroController>(sim);
    controller->SetPosition(0, waveSteps);
    driver = std::make_unique<Corvella>(&i2c, false);
    ASSERT_EQ(driver->ReadSpectCfg(nullptr), 0);
    driver->firstResetPending = false;
    unit = std::make_unique<TCorvella240iHardware>(driver.get());
    controller->ClearMoves();
    sim.ClearLog();
  }

  // Destroyed before the driver object it reaches.
  std::unique_ptr<TCorvella240iHardware> unit;
};

#endif
