// Slots over the simulated cameras brought up as an application does, with
// Initialize, and shut down with ShutDown after each test, under a log,
// system table key and semaphore of the test's own.
#ifndef KELVO_API_TESTS_INITIALISEDSLOTFIXTURE_H
#define KELVO_API_TESTS_INITIALISEDSLOTFIXTURE_H

#include <semaphore.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KelvoTestFiles.h"
#include "LibraryLifetime.h"
#include "SimulatedSlotFixture.h"

class InitialisedSlotTest : public SimulatedSlotTest {
 protected:
  void SetUp() override {
    logPath = KelvoTest::UniquePath("kelvosdk.log");
    keyPath = KelvoTest::UniquePath("shmkey");
    semaphoreName = KelvoTest::UniqueName("init_semaphore");
    KelvoTest::WriteFile(keyPath, "key");
    setenv("KELVO_LOG_FILE", logPath.c_str(), 1);
    setenv("KELVO_SHM_KEY_PATH", keyPath.c_str(), 1);
    setenv("KELVO_SEMAPHORE_NAME", semaphoreName.c_str(), 1);
    SimulatedSlotTest::SetUp();
  }
  void TearDown() override {
    ShutDownSlots();
    sem_unlink(("/" + semaphoreName).c_str());
    std::remove(keyPath.c_str());
    std::remove(logPath.c_str());
    for (const char* name : {"KELVO_LOG_FILE", "KELVO_SHM_KEY_PATH", "KELVO_SEMAPHORE_NAME"}) unsetenv(name);
  }

  // ShutDown for every slot brought up; the system table and the semaphore
  // go with the library's state, so the next Initialize starts the library
  // afresh, and the counts are back to their load-time values.
  void ShutDownSlots() {
    for (int slot : initialised) {
      PCICardNum = slot;
      ShutDown();
    }
    initialised.clear();
    FinaliseLibrary();
    bringup::TearDownAllSlots();
  }
  // What Initialize makes covers every bring-up option.
  unsigned int BringUp(int slot, const std::string& system = "Operation=4\n", const std::string& more = "",
                       const bringup::TBringUpOptions& = {}) {
    return Initialise(slot, system, more);
  }

  // Counts the cameras and brings slot up with Initialize from a
  // configuration folder with system as its [System] section.
  unsigned int Initialise(int slot, const std::string& system = "Operation=4\n", const std::string& more = "") {
    _init();
    PCICardNum = slot;
    std::string dir = bringup::ConfigFolder("api_slot", system, more);
    // A PCI card's bring-up uploads a program and an FPGA file from the
    // folder.
    if (pci != nullptr) EXPECT_TRUE(simcam::WriteCardFiles(dir, {"pciifpga.rbf", "pciifpga_66.rbf"}));
    // A failed bring-up in debug mode keeps its objects until ShutDown.
    initialised.push_back(slot);
    return Initialize(&dir[0]);
  }

  // The classic card's sections (ClassicSections) naming a program file
  // WriteCardFiles writes.
  static std::string ClassicCardSections(const std::string& headKeys = "") {
    return ClassicSections("CodeFile=full.out\n" + headKeys);
  }

  std::string logPath, keyPath, semaphoreName;
  std::vector<int> initialised;
};

#endif
