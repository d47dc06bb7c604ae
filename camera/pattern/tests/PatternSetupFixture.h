// A slot's pattern generator loaded from master and pattern files that a test
// writes, with the parameter record it is programmed from.
#ifndef KELVO_PATTERN_TESTS_PATTERNSETUPFIXTURE_H
#define KELVO_PATTERN_TESTS_PATTERNSETUPFIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "AcqData.h"
#include "FakeCameraFiles.h"
#include "PatternGenerator.h"
#include "PatternGeneratorProbe.h"
#include "SlotState.h"

// Header of a master file.
inline const std::string kHeader =
    "FileVersion = 3\nStructureVersion = 2\nVersion = 5\nSupportsGetKeepCleanTimeFunction = 0\nCCD = TEST\n";

class ProgramFixture : public ::testing::Test {
 protected:
  static constexpr int kSlot = 4;

  void Load(const std::string& master, const std::string& patterns) {
    fakefiles::Clear();
    fakefiles::WriteFile("setup.txt", master);
    fakefiles::WriteFile("setup.pat", patterns);
    PCICardNum = kSlot;
    g.ClearPattern();
    g.SetCurrentSystem(kSlot);
    char dir[] = "", name[] = "setup.txt", pat[] = "setup.pat";
    ASSERT_EQ(g.ReadTriggers(dir, name), 0);
    ASSERT_EQ(g.ReadPattern(0, dir, pat), 0);
    p.ResetSettings();
    NameMasterFile();
  }
  // The section selection reads the master file by the record's name.
  void NameMasterFile() {
    delete[] acq.mMasterFile;
    acq.mMasterFile = new char[16];
    std::strcpy(acq.mMasterFile, "setup.txt");
  }
  // A record with every setting at its default.
  void ResetRecord() {
    acq.~AcqData();
    new (&acq) AcqData();
    NameMasterFile();
    p.ResetSettings();
  }
  void TearDown() override {
    p.ResetSettings();
    g.ClearPattern();
    PCICardNum = 0;
  }
  int Setup(int mode) {
    acq.mode = static_cast<uint8_t>(mode);
    g.SetAcquisitionMode(mode);
    return g.SetupParameters(acq);
  }
  // Text of loop block L (0-based) without the comments: the four groups of
  // each line.
  std::string Words(int L) const {
    const char* text = g.GetLoopBlock(L);
    if (text == nullptr) return "<none>";
    std::string out, line;
    for (const char* c = text; *c != '\0'; ++c) {
      if (*c != '\n') {
        line += *c;
        continue;
      }
      out += line.substr(0, line.find("  ")) + "\n";
      line.clear();
    }
    return out;
  }
  static int Lines(const char* text) {
    int n = 0;
    for (const char* c = text; c != nullptr && *c != '\0'; ++c) n += *c == '\n';
    return n;
  }

  TPatternGenerator& g = patternGenerator[kSlot];
  PatternGeneratorProbe p{patternGenerator[kSlot]};
  AcqData acq;
};

#endif
