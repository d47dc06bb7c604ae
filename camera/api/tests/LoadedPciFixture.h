// The start the PCI card programs share: the simulated card world made and a
// classic card plugged on node 0 before libkelvo.so loads (the stand-in card
// driver the program links counts the cards as the library loads), the
// program's own calls looked up, the card's camera brought up with Initialize
// from a configuration folder, and the card world dropped after the library
// has shut the camera down.
#ifndef KELVO_API_TESTS_LOADEDPCIFIXTURE_H
#define KELVO_API_TESTS_LOADEDPCIFIXTURE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ClassicPciCard.h"
#include "LoadedLibraryFixture.h"

// The program's own exported calls as members, looked up as the library
// loads: LIST is an X-macro list of call names.
#define KELVO_PCI_PROGRAM_CALLS(LIST) \
  std::string MissingCalls() override { return KELVO_MISSING_CALLS(LIST, kelvo.handle); } \
  LIST(KELVO_CALL_MEMBER)

class LoadedPciTest : public LoadedLibraryTest {
 protected:
  void TearDown() override {
    LoadedLibraryTest::TearDown();
    cards.reset();
  }

  // The names of the program's own calls the loaded library lacks.
  virtual std::string MissingCalls() { return std::string(); }

  // A new card world with a classic card on node 0 driving a head of the
  // product, its thermal model the fixture's.
  pcisim::SimCard& PlugCard(uint16_t headProduct = 0x0D) {
    card = &PlugClassicPciCard(cards, thermal, headProduct);
    return *card;
  }
  // The library loaded with the cards in and the program's calls looked up.
  void LoadWithTheCards() {
    EXPECT_TRUE(kelvo.Load());
    EXPECT_EQ(MissingCalls(), "");
  }
  // The camera brought up from the folder: Initialize's answer, 0 when the
  // library did not load.
  unsigned int BringUp(std::string dir) { return kelvo.handle != nullptr ? kelvo.Initialize(&dir[0]) : 0; }
  unsigned int LoadAndBringUp(const std::string& dir) {
    LoadWithTheCards();
    return BringUp(dir);
  }
  // A folder naming the classic head DV437 on its controller, with the card's
  // program and FPGA files.
  static std::string ClassicFolder(const std::string& tag) {
    return ClassicPciFolder(tag, "Operation=4\nHead=DV437\nController=CC-010\n", "DV437", "CodeFile=full.out\n",
                            {"pciifpga.rbf", "pciifpga_66.rbf"});
  }
  // The classic card plugged, the library loaded and the camera brought up
  // from a classic folder; `up` keeps Initialize's answer.
  pcisim::SimCard& UpClassicCard(const std::string& tag) {
    pcisim::SimCard& plugged = PlugCard();
    up = LoadAndBringUp(ClassicFolder(tag));
    EXPECT_EQ(up, 20002u) << Log();
    return plugged;
  }

  // A word of the acquisition parameters the card took last with its
  // preparation instruction (-1: none taken).
  static int64_t ParameterSent(pcisim::SimCard& target, std::size_t word) {
    constexpr uint32_t kParameters = 7;
    int64_t value = -1;
    for (const pcisim::SimCard::Instruction& i : target.Executed())
      if (i.code == kParameters && i.data.size() > word) value = i.data[word];
    return value;
  }

  // A classic folder whose head names a program file the folder lacks, with
  // the detector INI's debug flag, which keeps the slot of a failed bring-up
  // failed for inspection, as it keeps a user's.
  static std::string FailingFolder(const std::string& tag) {
    return ClassicPciFolder(tag, "Operation=4\nHead=DV437\nController=CC-010\nDebug=8\n", "DV437",
                            "CodeFile=missing.out\n", {"pciifpga.rbf", "pciifpga_66.rbf"});
  }
  // The classic card plugged, the library loaded and the camera's bring-up
  // failed on a failing folder.
  pcisim::SimCard& FailedClassicCard(const std::string& tag) {
    pcisim::SimCard& plugged = PlugCard();
    up = LoadAndBringUp(FailingFolder(tag));
    EXPECT_EQ(up, 20006u) << Log();
    return plugged;
  }

  unsigned int up = 0;
  usbsim::SimThermalHead thermal;
  std::unique_ptr<simcam::TSimulatedPciCards> cards;
  pcisim::SimCard* card = nullptr;
};

#endif
