// A PCI card's head of the engine-FPGA generation, for the PCI card programs
// that need one: its X24C16 EEPROM holding the independent encoder's pages,
// and the configuration folder that names it, with the program and FPGA
// files the card runs for such heads.
#ifndef KELVO_API_TESTS_ENGINEPCIHEAD_H
#define KELVO_API_TESTS_ENGINEPCIHEAD_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "KelvoTestFiles.h"
#include "SimPciDriver.h"
#include "SimulatedCameras.h"

// The card's head made one of the engine-FPGA generation: its X24C16 EEPROM
// (page 1 at 0x50, page 2 at 0x51, the compensation pages at 0x54 to 0x56,
// the HR page at 0x57) holds the encoder's pages naming the configuration
// folder's files, with the engine version given.
inline void MakeEngineHead(pcisim::SimCard& card, uint8_t engineVersion) {
  // Where page 1 holds the engine FPGA's version.
  constexpr int kEngineVersionOffset = 89;
  std::vector<uint8_t> pages = simcam::HeadEEPROMPages(-1, 12);
  ASSERT_EQ(pages.size(), 14u * 256);
  simcam::NameConfigFiles(pages.data(), pages.data() + 256);
  pages[kEngineVersionOffset] = engineVersion;
  // The engine head reads its temperature through the engine FPGA: the
  // classic head's sensor would answer at the EEPROM's first address.
  card.head.thermal = nullptr;
  const int pageAt[8] = {0, 1, -1, -1, 2, 3, 4, 5};
  for (int b = 0; b < 8; ++b) {
    usbsim::SimI2CDevice& chip = card.head.Device(static_cast<uint8_t>(0x50 + b));
    chip.sequentialRead = true;
    if (pageAt[b] >= 0) std::copy_n(pages.begin() + 256 * pageAt[b], 256, chip.registers.begin());
  }
}

// A folder naming the head as one of the engine-FPGA generation, whose
// master file holds the sections given.
inline std::string EnginePciFolder(const std::string& tag, const std::string& masterSections = "") {
  const std::string dir =
      simcam::ConfigFolder(tag, "Operation=4\nHead=DV437\nController=CC-010\n", "[DV437]\nFalcor=1\n");
  // The card runs the engine heads' program and FPGA under their own names.
  EXPECT_TRUE(simcam::WriteCardFiles(dir, {"falcor.rbf"}));
  EXPECT_TRUE(KelvoTest::WriteFile(dir + "/falcor.cof", KelvoTest::ReadFile(dir + "/full.out")));
  if (!masterSections.empty()) {
    EXPECT_TRUE(simcam::WriteMasterFile(dir, "", masterSections));
  }
  return dir;
}

#endif
