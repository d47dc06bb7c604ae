// The gated head of the PCI gated camera programs: a classic card whose head
// carries the delay generator in its engine FPGA and the gated EEPROM, its
// configuration folder (an intensified system), and the delay generator's
// timing commands as the card carried them out.
#ifndef KELVO_API_TESTS_GATEDPCICARD_H
#define KELVO_API_TESTS_GATEDPCICARD_H

#include <cstdint>
#include <string>
#include <vector>

#include "ClassicPciCard.h"
#include "GatedChip.h"

using GatedCommand = usbsim::SimDelayGenerator::Command;
// The delay generator's commands: T0 in 25 ns steps, the gate's delay and
// end in 25 ps steps.
constexpr uint8_t kGatedT0 = 0x12, kGatedGateDelay = 0x10, kGatedGateEnd = 0x11;

// The card's head made gated: the delay generator of FPGA version 100 and
// the gated EEPROM the bring-up reads the intensifier's description from.
inline void MakeGatedHead(pcisim::SimCard& card) {
  card.head.delayGenerator.enabled = true;
  card.head.delayGenerator.fpgaVersion = 100;
  GatedChip::Complete("2.0").LoadInto(card.head);
}

// A folder naming the gated head, as an intensified system (operation 5).
inline std::string GatedPciFolder() {
  return ClassicPciFolder("gated_pci", "Operation=5\nHead=DH7HQ7\nController=CC-010\n", "DH7HQ7",
                          "Gatrix=1\nCodeFile=full.out\n", {"pciifpga.rbf", "pciifpga_66.rbf"});
}

// The delay generator's timing commands among those carried out since
// before: T0, then the gate's delay and end, with their operands.
inline std::vector<GatedCommand> GatedTiming(pcisim::SimCard& card, std::size_t before) {
  std::vector<GatedCommand> out;
  const std::vector<GatedCommand>& executed = card.head.delayGenerator.executed;
  for (std::size_t i = before; i < executed.size(); ++i)
    if (executed[i].code == kGatedT0 || executed[i].code == kGatedGateDelay || executed[i].code == kGatedGateEnd)
      out.push_back(executed[i]);
  return out;
}

#endif
