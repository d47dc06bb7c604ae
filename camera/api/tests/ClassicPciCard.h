// The classic PCI card the PCI card programs bring their cameras up on: a
// simulated card world with one card of the first generation on node 0, its
// head carrying the thermal model, and the configuration folders that name
// it, with the program and FPGA files its bring-up uploads.
#ifndef KELVO_API_TESTS_CLASSICPCICARD_H
#define KELVO_API_TESTS_CLASSICPCICARD_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SimPciDriver.h"
#include "SimThermalHead.h"
#include "SimulatedCameras.h"

// A new card world (the old one goes first: one world at a time) with a
// classic card on node 0 driving a head of the product, whose thermal model
// keeps its temperature and has the range 20 to -80 degrees.
inline pcisim::SimCard& PlugClassicPciCard(std::unique_ptr<simcam::TSimulatedPciCards>& cards,
                                            usbsim::SimThermalHead& thermal, uint16_t headProduct = 0x0D) {
  cards.reset();
  cards = std::make_unique<simcam::TSimulatedPciCards>();
  pcisim::SimCard& card = cards->Add(0, headProduct, true);
  thermal.tauSeconds = 1e9;
  thermal.classicMaximum = 20;
  thermal.classicMinimum = -80;
  card.head.thermal = &thermal;
  return card;
}

// A configuration folder of a classic card: the system keys, the head
// section (its name and keys) and the controller's and cooling sections,
// with the card's program files and the FPGA files named.
inline std::string ClassicPciFolder(const std::string& tag, const std::string& system, const std::string& head,
                                    const std::string& headKeys, const std::vector<std::string>& fpgaFiles) {
  const std::string dir = simcam::ConfigFolder(
      tag, system,
      "[" + head + "]\nFalcor=0\nCooling=Classic\n" + headKeys +
          "[CC-010]\nReadOutSpeeds=1,2\n[Cooling]\nClassic=20,-80,20,-80\n");
  EXPECT_TRUE(simcam::WriteCardFiles(dir, fpgaFiles));
  return dir;
}

// The card made one of the newer code (hardware of decode version 38), and
// the folder's FPGA files with that code's file beside them: the files the
// folder now holds.
inline std::vector<std::string> MakeNewerCodeCard(pcisim::SimCard& card, const std::string& dir,
                                                  std::vector<std::string> fpgaFiles) {
  card.hardwareWords[0] = 0x00260026u;
  fpgaFiles.push_back("falcor40.rbf");
  EXPECT_TRUE(simcam::WriteCardFiles(dir, fpgaFiles));
  return fpgaFiles;
}

#endif
