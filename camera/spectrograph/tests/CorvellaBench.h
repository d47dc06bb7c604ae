// A driver object on the simulated spectrograph: the EEPROM model with the
// controller's mechanics attached, pauses compressed and counted.
#ifndef KELVO_SPECTROGRAPH_TESTS_CORVELLABENCH_H
#define KELVO_SPECTROGRAPH_TESTS_CORVELLABENCH_H

#include <cstring>
#include <memory>
#include <vector>

#include "Corvella.h"
#include "SimSpectroController.h"
#include "SpectroBench.h"

class CorvellaBench : public SpectroBench {
 protected:
  // Library time moves only by the driver's own pauses, so the bounds of its
  // waits are reached after the number of polls they stand for, at once. The
  // simulated spectrograph answers on the driver's own thread: no other
  // thread needs the pauses' yields.
  void SetUp() override {
    SpectroBench::SetUp();
    KelvoUtility::SetManualTime(true);
    KelvoUtility::SetManualTimeYields(false);
  }
  void TearDown() override {
    KelvoUtility::SetManualTimeYields(true);
    KelvoUtility::SetManualTime(false);
    SpectroBench::TearDown();
  }

  // The configuration the driver writes by default, with gratings of 300
  // lines per mm whose polynomial is p = 0.0006 per nm (zero orders 193,
  // 160192, 320192), written once.
  static const spectrosim::EepromImage& DefaultEeprom() {
    static const spectrosim::EepromImage image = [] {
      spectrosim::SimSpectroBus bus;
      spectrosim::SimSpectroI2C i2c(bus);
      EECorvData data(&i2c, false);
      data.POLY[3] = 0.0024f;
      data.CURRSLIT[0] = data.CURRSLIT[1] = 25.0f;
      EXPECT_EQ(data.WriteToEEPROM(), 0);
      return bus.Eeprom();
    }();
    return image;
  }

  // The 3.0 image, with the stored positions known.
  void UseEeprom(uint8_t version = 23) {
    LoadFixture("3.0");
    controller.reset();
    controller = std::make_unique<spectrosim::SimSpectroController>(sim, version);
    driver = std::make_unique<Corvella>(&i2c, false);
    ASSERT_EQ(driver->ReadSpectCfg(nullptr), 0);
    sim.ClearLog();
    controller->ClearMoves();
  }

  // Writes of device 16 (the engine), in order: register and value.
  std::vector<std::pair<int, int>> EngineWrites() const {
    std::vector<std::pair<int, int>> writes;
    for (const spectrosim::Transfer& t : sim.Log())
      if (t.kind == spectrosim::TransferKind::Write && t.address == kCorvellaEngineAddress)
        writes.emplace_back(t.reg, t.value);
    return writes;
  }
  int StoredInt(int page, int offset) {
    const spectrosim::Page& p = sim.EepromPage(page);
    return static_cast<int>(static_cast<uint32_t>(p[offset]) | static_cast<uint32_t>(p[offset + 1]) << 8 |
                            static_cast<uint32_t>(p[offset + 2]) << 16 | static_cast<uint32_t>(p[offset + 3]) << 24);
  }
  void StoreInt(int page, int offset, int value) {
    spectrosim::Page& p = sim.EepromPage(page);
    for (int i = 0; i < 4; ++i) p[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  }
  float StoredFloat(int page, int offset) {
    const uint32_t word = static_cast<uint32_t>(StoredInt(page, offset));
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
  }
  void StoreFloat(int page, int offset, float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    StoreInt(page, offset, static_cast<int>(word));
  }

  std::unique_ptr<spectrosim::SimSpectroController> controller;
  std::unique_ptr<Corvella> driver;
};

#endif
