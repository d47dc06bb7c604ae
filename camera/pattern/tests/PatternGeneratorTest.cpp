// The generator object of a slot: loading the head's files, the pattern
// names of instructions, the head queries and the upload accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AcqData.h"
#include "FakeCameraFiles.h"
#include "HeadStoreCamera.h"
#include "PatternFixtures.h"
#include "PatternGenerator.h"
#include "PatternGeneratorProbe.h"
#include "SlotState.h"

namespace {

// The generator's calls take char*, while the tests pass literals. The cast is defined only as
// long as the callee leaves the text alone, because writing to a literal is undefined behaviour.
char* Text(const char* text) { return const_cast<char*>(text); }

// The tests work on the global generator of slot 1, so lists, settings and copied texts would
// carry over from one test to the next. That is why both SetUp and TearDown clear it.
class Generator : public ::testing::Test {
 protected:
  void SetUp() override {
    fakefiles::Clear();
    fakefiles::WriteFile("master.txt", fixtures::kMaster);
    fakefiles::WriteFile("chan0.pat", fixtures::kPatterns);
    PCICardNum = 1;
    g.ClearPattern();
    // ClearPattern leaves the generator without a trigger list, and loading into a missing list
    // stores nothing. SetCurrentSystem has to follow it so that the read calls have lists to fill.
    g.SetCurrentSystem(1);
  }
  void TearDown() override {
    g.ClearPattern();
    PatternGeneratorProbe(g).ResetSettings();
    // The slot tables hold plain pointers to the fixture's acq and to a camera local to one test.
    // They are reset so that the next test does not find pointers to destroyed objects.
    Acquisition[1] = nullptr;
    microProcessor[1] = nullptr;
    PCICardNum = 0;
  }
  // Valid only while the trigger list exists: after ClearPattern GetTriggerList returns null and
  // this would dereference it.
  int Triggers() const { return g.GetTriggerList()->GetItemsInContainer(); }

  TPatternGenerator& g = patternGenerator[1];
  AcqData acq;
};

TEST_F(Generator, ReadTriggersAppendsTheSectionsOfTheMasterFile) {
  EXPECT_EQ(g.ReadTriggers(Text(""), Text("master.txt")), 0);
  ASSERT_EQ(Triggers(), 7);
  EXPECT_STREQ((*g.GetTriggerList())[0]->GetShortName(), "SINCIN");
  EXPECT_EQ((*g.GetTriggerList())[0]->GetNumberLoopBlocks(), 2);

  EXPECT_EQ(g.ReadTriggers(Text(""), Text("absent.txt")), 3);
  EXPECT_EQ(Triggers(), 7) << "a missing file leaves the list";
  g.SetCurrentSystem(1);
  EXPECT_EQ(Triggers(), 7) << "existing lists stay";
  EXPECT_EQ(g.ReadTriggers(Text(""), Text("master.txt")), 0);
  EXPECT_EQ(Triggers(), 14) << "entries are appended until ClearPattern";

  g.ClearPattern();
  EXPECT_EQ(g.GetTriggerList(), nullptr);
  EXPECT_EQ(g.ReadTriggers(Text(""), Text("master.txt")), 0) << "the file is there";
  EXPECT_EQ(g.GetTriggerList(), nullptr) << "but there is no list to load into";
}

// The store holds only store.txt and store.pat, the computer only master.txt and chan0.pat. As no
// name exists in both places, a result of 0 or 3 tells which place was searched.
TEST_F(Generator, MasterFileComesFromTheComputerWhateverTheSource) {
  acq.SetCameraFileSource(AcqData::CameraSource);
  Acquisition[1] = &acq;
  THeadStoreCamera camera;
  ASSERT_TRUE(camera.Start(1, {{"store.txt", fixtures::kMaster}, {"store.pat", fixtures::kPatterns}}));
  microProcessor[1] = camera.micro.get();
  EXPECT_EQ(g.ReadTriggers(Text(""), Text("store.txt")), 3);
  EXPECT_EQ(g.ReadTriggers(Text(""), Text("master.txt")), 0);
  EXPECT_EQ(g.ReadPattern(0, Text(""), Text("chan0.pat")), 3) << "the camera's store only";
  EXPECT_EQ(g.ReadPattern(0, Text(""), Text("store.pat")), 0);
  EXPECT_EQ(g.GetNumberVerticalLines(), 5);
}

TEST_F(Generator, VerticalLinesComeFromTheLastVSAllPatternOfChannel0) {
  EXPECT_EQ(g.GetNumberVerticalLines(), 8);
  EXPECT_EQ(g.ReadPattern(1, Text(""), Text("chan0.pat")), 0);
  EXPECT_EQ(g.GetNumberVerticalLines(), 8) << "only channel 0 counts";
  EXPECT_EQ(g.ReadPattern(0, Text(""), Text("chan0.pat")), 0);
  EXPECT_EQ(g.GetPatternList(0)->GetItemsInContainer(), 10);
  // The file holds two VS-all patterns, the first of 8 lines and the last of 5. Since 8 is also
  // the answer with nothing loaded, only the 5 shows that the last one was taken.
  EXPECT_EQ(g.GetNumberVerticalLines(), 5);
  EXPECT_EQ(g.ReadPattern(0, Text(""), Text("absent.pat")), 3);
  // A channel number out of range is answered with 0, like a success. The result alone therefore
  // does not prove that a list was filled: channel 4 has none.
  EXPECT_EQ(g.ReadPattern(4, Text(""), Text("chan0.pat")), 0);
  EXPECT_EQ(g.ReadPattern(-1, Text(""), Text("chan0.pat")), 0);
  EXPECT_EQ(g.GetPatternList(4), nullptr);
  g.ClearPattern();
  EXPECT_EQ(g.GetNumberVerticalLines(), 8);
}

TEST_F(Generator, ReadVersionsAsksTheMasterFile) {
  int first = 0, second = 0;
  EXPECT_EQ(g.ReadVersions(Text(""), Text("master.txt"), &first, &second), 0);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 2);
  // A missing file does not leave the outputs as they were: the 3 and 2 of the call before are
  // overwritten with 1.
  EXPECT_EQ(g.ReadVersions(Text(""), Text("absent.txt"), &first, &second), 3);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(g.GetTriggerList()->GetItemsInContainer(), 0) << "the generator is not touched";
}

// A name is put in upper case, then gets the speed text and the amplifier text if it is one of the
// HS, PIXCLK or PREEXP kind; the VS and VH names get neither. With the Mirela setting, HS-AMP-PDM
// becomes plain HS on channel 0 but keeps its name on channel 1. HV takes the amplifier text alone
// when CarrowXL is set.
TEST_F(Generator, PatternNamesOfInstructions) {
  g.SetHSpeed(Text("2A10"));
  g.SetAmplifier(Text("-HR"));
  struct Case {
    const char* shortName;
    bool mirela, carrowXL;
    int adChannel;
    const char* name;
  } cases[] = {
      {"hs", false, false, 0, "HS2A10-HR"},
      {"HS-EXP", false, false, 0, "HS-EXP2A10-HR"},
      {"pixclk", false, false, 0, "PIXCLK2A10-HR"},
      {"PreExp", false, false, 0, "PREEXP2A10-HR"},
      {"VS-st", false, false, 0, "VS-ST"},
      {"HS-AMP-PDM", true, false, 0, "HS2A10-HR"},
      {"HS-AMP-PDM", true, false, 1, "HS-AMP-PDM2A10-HR"},
      {"hs-rd", true, false, 0, "HS2A10-HR"},
      {"hv", false, true, 0, "HV-HR"},
      {"VH", false, false, 0, "VH"},
      {"CURLFIX", false, true, 0, "CURLFIX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortName);
    PatternGeneratorProbe p(g);
    p.Mirela() = c.mirela;
    p.CarrowXL() = c.carrowXL;
    p.ADChannel() = c.adChannel;
    TLoopInst inst;
    inst.Load((std::string(c.shortName) + " 1 0 0 0 0").c_str());
    char out[64];
    g.GetShortName(&inst, out);
    EXPECT_STREQ(out, c.name);
  }
  // The longest name with the longest texts still fits the 64 characters.
  g.SetHSpeed(Text("123456789012345678"));
  g.SetAmplifier(Text("ABCDEFGHIJKLMNOPQ"));
  TLoopInst inst;
  inst.Load(("HS" + std::string(40, 'X') + " 1").c_str());
  char out[64];
  g.GetShortName(&inst, out);
  // Each part is cut on its own: the 42 characters of the name to 31, the speed text from 18 to 15
  // and the amplifier text from 17 to 15. That makes 61 characters and the terminator, which fits
  // out.
  EXPECT_EQ(std::string(out), "HS" + std::string(29, 'X') + "123456789012345" + "ABCDEFGHIJKLMNO");
}

TEST_F(Generator, InversionDelaysAndBaseValue) {
  acq.mHRInversionDelays.StoreInversionDelayForSpeed(3.0f, 4);
  acq.mHRInversionDelays.StoreInversionDelayForSpeed(1.0f, 0);
  acq.mInversionDelays.StoreInversionDelayForSpeed(3.0f, 9);
  struct Case {
    float speed;
    int count;
  } cases[] = {{3.0f, 4}, {1.0f, 1}, {5.0f, 1}};
  // Speed 3.0 is stored in both tables with different counts, so a 4 shows that the HR table was
  // read. A stored 0 (speed 1.0) and a speed without an entry (5.0) both give 1.
  for (const Case& c : cases) {
    g.SetSelectedHSpeed(c.speed);
    EXPECT_EQ(g.GetNumberOfInversionDelays(acq), c.count) << c.speed;
  }

  EXPECT_EQ(g.GetBaseValue(acq), 1);
  acq.mbIsBaselineClamp = true;
  acq.mBaselineClamp = 1;
  acq.mBaselineCorrection = 77;
  EXPECT_EQ(g.GetBaseValue(acq), 77);
  // Changing mBaselineClamp alone brings the answer back to 1, although mbIsBaselineClamp is still
  // set and the correction of 77 is still stored.
  acq.mBaselineClamp = 0;
  EXPECT_EQ(g.GetBaseValue(acq), 1);
}

TEST_F(Generator, UnchangedProgramsAreRecognised) {
  // The program texts as the writers leave them.
  PatternGeneratorProbe p(g);
  struct {
    std::vector<std::string> loopBlocks;
    std::string pattern;
  } program;
  EXPECT_FALSE(g.IsLoopBlock());
  EXPECT_FALSE(g.IsPattern());
  program.loopBlocks = {"00000001  LB1\n-1\n", "00000010  LB2\n-1\n"};
  program.pattern = "000000000000000000000000000000000000000000000001\n-1\n";
  p.InstallTexts(program.loopBlocks, program.pattern.c_str());
  ASSERT_TRUE(g.IsLoopBlock());
  ASSERT_TRUE(g.IsPattern());
  // The length counts the end mark but no terminator: 13 characters and a line feed, then 3 for
  // the -1 line, make 17.
  EXPECT_EQ(g.GetLoopBlockLength(1), 17);
  EXPECT_STREQ(g.GetLoopBlock(1), "00000010  LB2\n-1\n");
  // 48 digits and a line feed, then 3 for the -1 line.
  EXPECT_EQ(g.GetPatternLength(), 52);

  // Before the first upload nothing is identical.
  EXPECT_FALSE(g.IsDataIdentical());
  EXPECT_FALSE(g.IsLoopBlockIdentical(0));
  EXPECT_FALSE(g.IsPatternIdentical());

  g.CopyLoopBlocks();
  EXPECT_TRUE(g.IsLoopBlockIdentical(0));
  EXPECT_TRUE(g.IsLoopBlockIdentical(1));
  EXPECT_FALSE(g.IsDataIdentical()) << "the pattern was not copied yet";
  g.CopyPattern();
  EXPECT_TRUE(g.IsPatternIdentical());
  EXPECT_TRUE(g.IsDataIdentical());

  // The new text differs in one digit and has the same length, so comparing lengths would not
  // notice the change.
  program.loopBlocks[1] = "00000011  LB2\n-1\n";
  p.InstallTexts(program.loopBlocks, program.pattern.c_str());
  EXPECT_FALSE(g.IsDataIdentical()) << "one loop block changed";
  EXPECT_TRUE(g.IsLoopBlockIdentical(0));
  EXPECT_FALSE(g.IsLoopBlockIdentical(1));
  g.CopyLoopBlocks();
  EXPECT_TRUE(g.IsDataIdentical());

  program.pattern = "000000000000000000000000000000000000000000000011\n-1\n";
  p.InstallTexts(program.loopBlocks, program.pattern.c_str());
  EXPECT_FALSE(g.IsDataIdentical()) << "only the pattern changed";
  EXPECT_FALSE(g.IsPatternIdentical());

  // A program with another loop block is not identical to fewer copies.
  program.pattern = "000000000000000000000000000000000000000000000001\n-1\n";
  // The pattern is back to its copied text, so the third loop block, which has no copy, is the
  // only difference left.
  program.loopBlocks.push_back("00000100  LB3\n-1\n");
  p.InstallTexts(program.loopBlocks, program.pattern.c_str());
  EXPECT_FALSE(g.IsDataIdentical());
  EXPECT_FALSE(g.IsLoopBlockIdentical(2));

  // Three loop blocks are installed, so index 3 is the first one past the end. Out-of-range
  // indexes are answered with null, 0 or false.
  for (int index : {-1, 3, 100}) {
    EXPECT_EQ(g.GetLoopBlock(index), nullptr) << index;
    EXPECT_EQ(g.GetLoopBlockLength(index), 0) << index;
    EXPECT_FALSE(g.IsLoopBlockIdentical(index)) << index;
  }

  // A reload drops the copies: the first program after it is uploaded.
  g.ClearPattern();
  EXPECT_FALSE(g.IsLoopBlock());
  EXPECT_FALSE(g.IsPattern());
  // The pattern text equals the one copied before the clear, so a false answer from
  // IsPatternIdentical shows that its copy is gone. The loop blocks differed even before, because
  // of LB3.
  p.InstallTexts(program.loopBlocks, program.pattern.c_str());
  EXPECT_FALSE(g.IsDataIdentical());
  EXPECT_FALSE(g.IsPatternIdentical());
}

}  // namespace
