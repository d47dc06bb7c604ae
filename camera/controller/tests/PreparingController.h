// A view of the state the head preparation leaves in a test controller.
#ifndef KELVO_CONTROLLER_TESTS_PREPARINGCONTROLLER_H
#define KELVO_CONTROLLER_TESTS_PREPARINGCONTROLLER_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AcqData.h"
#include "FakeCameraFiles.h"
#include "Micro.h"
#include "PatternGenerator.h"

template <typename Base>
class Preparing : public Base {
 public:
  using Base::Base;

  using Micro::m_cdsControl;
  using Micro::m_engineRevision;
  using Micro::m_engineVersion;
  using Micro::m_gaterDevice;
  using Micro::m_keepCleanTime;
  using Micro::m_mcpGainDacDevice;
  using Micro::m_usbDevicePresent;
  using Micro::mp_headModelCopy;
  using Micro::mp_softTrigger;
};

// Logs of the transfers a preparation made, one line each.
using TransferLog = std::vector<std::string>;

// True when the lines appear in the log in that order (others between).
inline bool InOrder(const TransferLog& log, const TransferLog& lines) {
  auto it = log.begin();
  for (const std::string& line : lines) {
    it = std::find(it, log.end(), line);
    if (it == log.end()) return false;
    ++it;
  }
  return true;
}

// True when a line of the log starts with prefix.
inline bool Has(const TransferLog& log, const std::string& prefix) {
  return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Compares a log with the golden log of that name in PREPARE_GOLDEN_DIR. With
// KELVO_UPDATE_GOLDEN=1 in the environment it writes the golden log instead:
// after a deliberate change, read the difference before committing it.
inline void ExpectGolden(const TransferLog& log, const std::string& name) {
  const std::string path = std::string(PREPARE_GOLDEN_DIR) + "/" + name + ".txt";
  const char* update = std::getenv("KELVO_UPDATE_GOLDEN");
  if (update != nullptr && std::strcmp(update, "1") == 0) {
    std::ofstream out(path);
    for (const std::string& line : log) out << line << "\n";
    return;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  TransferLog golden;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) golden.push_back(line);
  EXPECT_EQ(log, golden) << name;
}

// A small readout program of single scans (internal, external, external
// start and external exposure triggers, on either controller generation)
// loaded into the slot's pattern generator from files of the test's own, and
// named as acq's master file; softTrigger adds the soft-trigger sections.
inline bool LoadReadoutProgram(TPatternGenerator& g, AcqData& acq, bool softTrigger = false) {
  fakefiles::Clear();
  std::string master =
      "FileVersion = 3\nStructureVersion = 2\nVersion = 5\nSupportsGetKeepCleanTimeFunction = 0\nCCD = TEST\n";
  std::vector<const char*> sections = {"SINSIN", "SIHSIN", "SEHSIN", "SENSIN", "SSHSIN", "SBHSIN"};
  if (softTrigger) sections.insert(sections.end(), {"SEHSRN", "FEHSRN"});
  for (const char* name : sections)
    master += std::string("<") + name +
              "> program>\n<LB1>\n<A>\nP1 1 00000000 0 0 0\nP2 3 00010000 0 0 0\n<\\A>\n<B>\nP1 300 00000000 0 0 0\n"
              "<\\B>\n<\\LB1>\n<LB2>\n<C>\nA 2 00010000 0 0 0\nB 1 00101000 0 0 0\n<\\C>\n<\\LB2>\n<\\" +
              name + ">\n";
  fakefiles::WriteFile("setup.txt", master);
  fakefiles::WriteFile("setup.pat", "<P1>\n0000\n0001\n<\\P1>\n<P2>\n0001\n<\\P2>\n");
  g.SetCurrentSystem(0);
  char folder[] = "", name[] = "setup.txt", patterns[] = "setup.pat";
  if (g.ReadTriggers(folder, name) != 0 || g.ReadPattern(0, folder, patterns) != 0) return false;
  delete[] acq.mMasterFile;
  acq.mMasterFile = new char[16];
  std::strcpy(acq.mMasterFile, "setup.txt");
  return true;
}

#endif
