// What every prepare costs the pattern generator: the section selection
// (settings copy, sub-images, section name, working copy, pattern text,
// loop-count names, loop counts) and the minimum cycle time, over a master
// file of the size a camera head ships (forty sections of five loop blocks)
// and an AD channel of sixty patterns. The reference is the time a prepare
// may spend here: 5 ms.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "AcqData.h"
#include "KelvoBench.h"
#include "PatternGenerator.h"
#include "SlotState.h"

namespace {

constexpr double kBudgetSeconds = 0.005;

// A section shaped as heads ship them: many pattern blocks in loop block 1,
// fewer and shorter blocks in each higher loop block.
std::string Section(const std::string& name) {
  static const char* const kNames[] = {"A+B+C", "XBIN", "Y/YBIN", "R+D+E", "PIPE", "EKC", "C+B-X2", "E+Y1"};
  static const int kBlocks[] = {20, 8, 4, 2, 1};
  static const int kInstructions[] = {5, 3, 2, 2, 2};
  std::string s = "<" + name + "> section>\n";
  for (int L = 1; L <= 5; ++L) {
    s += "<LB" + std::to_string(L) + ">\n";
    for (int b = 0; b < kBlocks[L - 1]; ++b) {
      s += "<BLK" + std::to_string(L) + "_" + std::to_string(b) + ">\n";
      for (int i = 0; i < kInstructions[L - 1]; ++i) {
        const int n = b * kInstructions[L - 1] + i;
        const std::string target =
            L == 1 ? "PAT" + std::to_string(n % 60) : "BLK" + std::to_string(L - 1) + "_" + std::to_string(n % kBlocks[L - 2]);
        const std::string count = (i % 2 == 0) ? kNames[n % 8] : std::to_string(1 + i);
        s += target + " " + count + " 0000000" + std::to_string(i & 1) + " 1 " + std::to_string(1 << (i % 3)) +
             " 0\n";
      }
      s += "<\\BLK" + std::to_string(L) + "_" + std::to_string(b) + ">\n";
    }
    s += "<\\LB" + std::to_string(L) + ">\n";
  }
  return s + "<\\" + name + ">\n";
}

}  // namespace

int main() {
  const std::string master = KelvoBench::WorkPath("master.txt");
  const std::string patterns = KelvoBench::WorkPath("chan0.pat");
  {
    std::ofstream m(master);
    m << "FileVersion = 3\nStructureVersion = 2\nVersion = 5\nSupportsGetKeepCleanTimeFunction = 1\nCCD = BENCH\n";
    for (int i = 0; i < 39; ++i) m << Section("S" + std::to_string(100000 + i).substr(1));
    m << Section("SINSIN") << "-1\n";
    std::ofstream p(patterns);
    for (int i = 0; i < 60; ++i) {
      p << "<PAT" << i << ">\n";
      for (int l = 0; l < 4; ++l) p << (l == 3 ? "000100000000000000000000000000000000000000000001\n"
                                               : "000000000000000000000000000000000000000000000011\n");
      p << "<\\PAT" << i << ">\n";
    }
  }

  PCICardNum = 0;
  TPatternGenerator& g = patternGenerator[0];
  g.SetCurrentSystem(0);
  char noDir[] = "";
  std::string masterName = master, patternName = patterns;
  KelvoBench::Require(g.ReadTriggers(noDir, &masterName[0]) == 0 && g.ReadPattern(0, noDir, &patternName[0]) == 0,
                      "the benchmark files cannot be read");

  AcqData acq;
  acq.mMasterFile = new char[master.size() + 1];
  std::strcpy(acq.mMasterFile, master.c_str());
  acq.mode = 3;
  acq.number_in_series = 10;
  acq.mUserTimes.Exposure = 0.01f;
  g.SetAcquisitionMode(3);

  // The section must be found and its names replaced, or nothing is measured.
  KelvoBench::Require(g.SetupParameters(acq) == 0 && std::strcmp(g.GetSectionName(), "SINSIN") == 0,
                      "the benchmark section was not selected");
  KelvoBench::Require(g.WriteLoopBlocks() == 0, "the benchmark program does not fit the loop blocks");
  KelvoBench::Times times;
  for (int i = 0; i < 50; ++i)
    times.Add(KelvoBench::Seconds([&] {
      g.SetupParameters(acq);
      g.GetMinimumCycleTime(acq.mUserTimes.Exposure, 0.0f);
    }));
  KelvoBench::ReportLatency("pattern_prepare_latency", times.Best(), kBudgetSeconds);

  g.ClearPattern();
  std::remove(master.c_str());
  std::remove(patterns.c_str());
  return 0;
}
