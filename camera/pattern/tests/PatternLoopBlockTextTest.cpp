// The loop-block texts: byte-exact lines, block and pattern addresses, the
// end mark, zero dropping, series lengths, the memories' line limits, missing
// names, the random-track repeating blocks and the debug files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "KelvoPaths.h"
#include "PatternProgram.h"
#include "PatternSetupFixture.h"

namespace {

// P1 has two lines (the fourth digit marks a pattern's last line), P2 one.
const char* kPatterns = "<P1>\n0000\n0001\n<\\P1>\n<P2>\n0001\n<\\P2>\n";

// One section under the names an old and a new controller select.
std::string Program(const std::string& loopBlocks) {
  // Both sections get the same loop blocks, so a test can switch the controller type between two
  // setups and still run the same program.
  std::string m = kHeader;
  for (const char* name : {"SINSIN", "SIHSIN"})
    m += std::string("<") + name + "> program>\n" + loopBlocks + "<\\" + name + ">\n";
  return m;
}

std::string Repeat(const std::string& line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

// The tests go through Load, Setup and WriteLoopBlocks in this order. After a change of the
// acquisition settings Setup is run again before the loop blocks are written, and the results of
// the two calls are checked separately because each can fail on its own.
class LoopBlockText : public ProgramFixture {};

// The first byte is the low byte of the address and bit 0 of the second byte is address bit 8; the
// flags go into the second byte too. The count follows with its low byte first. For address 300
// (12c hex) and count 1234 hex that gives 2c, 01, 34 and 12. Counts outside 0 to 65535 are held at
// the nearer end: -1 becomes 0 and 70000 becomes ffff.
TEST(LoopLine, FieldsAndRanges) {
  struct Case {
    long long address, flags, count;
    const char* line;
  } cases[] = {
      {0, 0, 0, "00000000 00000000 00000000 00000000        07 00h 0000\n"},
      {300, 0, 0x1234, "00101100 00000001 00110100 00010010        07 2ch 1234\n"},
      {130, 6, 65535, "10000010 00000110 11111111 11111111        07 82h ffff\n"},
      {1, 0, -1, "00000001 00000000 00000000 00000000        07 01h 0000\n"},
      {1, 0, 70000, "00000001 00000000 11111111 11111111        07 01h ffff\n"},
  };
  for (const Case& c : cases) {
    std::string text;
    PatternProgram::AppendLoopLine(text, c.address, c.flags, c.count, 7);
    EXPECT_EQ(text, c.line) << c.address << " " << c.count;
  }
}

// Names in loop block 1 are patterns, names in loop block 2 are blocks of loop block 1. A count is
// written as one less than the number of runs, so 300 runs appear as 299, or 12b hex. The modifier
// 00010000 sets value 4 of the second byte in loop block 1 but value 1 in loop block 2, so a
// modifier's bit depends on the memory it is written to.
TEST_F(LoopBlockText, TextsAreByteExact) {
  Load(Program("<LB1>\n<A>\nP1 1 00000000 0 0 0\nP2 3 00010000 0 0 0\n<\\A>\n<B>\nP1 300 00000000 0 0 0\n<\\B>\n"
               "<\\LB1>\n<LB2>\n<C>\nA 2 00010000 0 0 0\nB 1 00101000 0 0 0\n<\\C>\n<\\LB2>\n"),
       kPatterns);
  ASSERT_EQ(Setup(1), 0);
  ASSERT_EQ(g.WriteLoopBlocks(), 0);
  ASSERT_TRUE(g.IsLoopBlock());
  // P1 takes pattern lines 0 and 1, P2 line 2; the last line of a block of
  // loop block 1 carries flag 2, of a later loop block address bit 7.
  EXPECT_STREQ(g.GetLoopBlock(0),
               "00000000 00000000 00000000 00000000        00 00h 0000\n"
               "00000010 00000110 00000010 00000000        01 02h 0002\n"
               "00000000 00000010 00101011 00000001        02 00h 012b\n"
               "-1\n");
  EXPECT_STREQ(g.GetLoopBlock(1),
               "00000000 00000001 00000001 00000000        00 00h 0001\n"
               "10000010 00000110 00000000 00000000        01 82h 0000\n"
               "-1\n");
  // A line is 35 characters of bits, 8 blanks, 11 characters of index, address and count, and a
  // line feed, 55 in all. The -1 line adds 3.
  EXPECT_EQ(g.GetLoopBlockLength(1), 2 * 55 + 3);
  EXPECT_EQ(g.GetLoopBlock(2), nullptr);
}

// Block C ends with two zero counts, so its end mark cannot stay on the last instruction and has
// to move to the last line really written. Each dropped instruction is made up for by a zero line
// before the -1, which keeps the memory at four lines in both runs.
TEST_F(LoopBlockText, DroppedZeroCountsMoveTheEndMarkAndLeavePadding) {
  const std::string lb1 = "<LB1>\n<A>\nP1 1 00000000 0 0 0\n<\\A>\n<B>\nP2 1 00000000 0 0 0\n<\\B>\n<\\LB1>\n";
  Load(Program(lb1 + "<LB2>\n<C>\nA 0 00000000 0 0 0\nA 2 00000000 0 0 0\nB 0 00000000 0 0 0\nB 0 00000000 0 0 0\n"
                     "<\\C>\n<\\LB2>\n"),
       kPatterns);
  // A new-generation controller drops every zero count.
  acq.bUSBActive = true;
  ASSERT_EQ(Setup(1), 0);
  ASSERT_EQ(g.WriteLoopBlocks(), 0);
  // Words gives only the bit columns of a text, and its index counts from 0, so 1 means loop block
  // 2. The one written line is A with 2 runs (count 1), and it carries the end mark.
  EXPECT_EQ(Words(1),
            "10000000 00000000 00000001 00000000\n"
            "00000000 00000000 00000000 00000000\n"
            "00000000 00000000 00000000 00000000\n"
            "00000000 00000000 00000000 00000000\n"
            "-1\n");

  // An old controller writes a zero count that opens its block (as one run).
  acq.bUSBActive = false;
  ASSERT_EQ(Setup(1), 0);
  ASSERT_EQ(g.WriteLoopBlocks(), 0);
  // The opening zero count takes a line with count field 0, which the memory runs once. The end
  // mark still goes to the A line with 2 runs, and only the two B lines are dropped.
  EXPECT_EQ(Words(1),
            "00000000 00000000 00000000 00000000\n"
            "10000000 00000000 00000001 00000000\n"
            "00000000 00000000 00000000 00000000\n"
            "00000000 00000000 00000000 00000000\n"
            "-1\n");
}

TEST_F(LoopBlockText, SeriesLengthSplitsIntoLinesTheCountFieldHolds) {
  Load(Program("<LB1>\n<A>\nP1 1 00000000 0 0 0\n<\\A>\n<\\LB1>\n<LB2>\n<S>\nA SeriesLength 00000000 0 0 0\n"
               "A SeriesLength-1 00000000 0 0 0\n<\\S>\n<\\LB2>\n"),
       kPatterns);
  // A kinetic series of 140000: two lines of 65000 runs and the rest; the
  // second count runs one image less.
  acq.number_in_series = 140000;
  ASSERT_EQ(Setup(3), 0);
  ASSERT_EQ(g.WriteLoopBlocks(), 0);
  // 140000 is 2 * 65000 + 10000. The full lines hold 64999 (fde7 hex) and the rest 9999 (270f
  // hex), low byte first. SeriesLength-1 is 139999, so only its last line changes, to 9998 (270e
  // hex). The end mark belongs on the last of the split lines alone; an earlier one would end the
  // block before the series is complete.
  EXPECT_EQ(Words(1),
            "00000000 00000000 11100111 11111101\n"
            "00000000 00000000 11100111 11111101\n"
            "00000000 00000000 00001111 00100111\n"
            "00000000 00000000 11100111 11111101\n"
            "00000000 00000000 11100111 11111101\n"
            "10000000 00000000 00001110 00100111\n"
            "-1\n");

  // Run till abort: one line of 65000 runs, marked as the endless loop when
  // the camera need not restart.
  acq.SetRTARequiresRestart(false);
  ASSERT_EQ(Setup(5), 0);
  ASSERT_EQ(g.WriteLoopBlocks(), 0);
  // In this memory value 2 of the second byte marks the endless loop, while in loop block 1 the
  // same value ends a block. The end of the block is still marked in the address byte.
  EXPECT_EQ(Words(1),
            "00000000 00000010 11100111 11111101\n"
            "10000000 00000010 11100111 11111101\n"
            "-1\n");

  // A series longer than the memory's lines can count is refused, not cut.
  acq.number_in_series = 126 * 65000 + 70000;
  // 8260000 runs are 127 full lines and a rest of 5000, so the first instruction alone needs 128
  // lines, one more than loop block 2 can hold. Setup does not notice this; WriteLoopBlocks does
  // and also leaves none of the texts written before.
  ASSERT_EQ(Setup(3), 0);
  EXPECT_EQ(g.WriteLoopBlocks(), 1);
  EXPECT_FALSE(g.IsLoopBlock());
}

// Loop block 1 takes 128 lines and loop block 2 takes 127, the -1 line not counted. Equal
// instructions in a row are not merged, so n repeats need n lines and the cases can meet the
// limits exactly.
TEST_F(LoopBlockText, LinesBeyondAMemoryAreRefused) {
  struct Case {
    const char* what;
    int lb1, lb2;
    int result;
  } cases[] = {
      {"128 lines in loop block 1", 128, 1, 0},
      {"129 lines in loop block 1", 129, 1, 1},
      {"127 lines in loop block 2", 1, 127, 0},
      {"128 lines in loop block 2", 1, 128, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(Program("<LB1>\n<A>\n" + Repeat("P1 1 00000000 0 0 0\n", c.lb1) + "<\\A>\n<\\LB1>\n<LB2>\n<C>\n" +
                 Repeat("A 1 00000000 0 0 0\n", c.lb2) + "<\\C>\n<\\LB2>\n"),
         kPatterns);
    // The result of Setup is left open here, because the limits are judged by WriteLoopBlocks.
    Setup(1);
    EXPECT_EQ(g.WriteLoopBlocks(), c.result);
    EXPECT_EQ(g.IsLoopBlock(), c.result == 0);
    if (c.result == 0) {
      // Lines counts the -1 line as well.
      EXPECT_EQ(Lines(g.GetLoopBlock(0)), c.lb1 + 1);
    }
  }
}

TEST_F(LoopBlockText, UnknownNamesAreReportedAndLeaveNoTexts) {
  Load(Program("<LB1>\n<A>\nP1 1 00000000 0 0 0\n<\\A>\n<\\LB1>\n<LB2>\n<C>\nA 1 00000000 0 0 0\n<\\C>\n<\\LB2>\n"),
       kPatterns);
  ASSERT_EQ(Setup(1), 0);
  // A good program is written first so that texts exist when the failing ones follow.
  ASSERT_EQ(g.WriteLoopBlocks(), 0);

  Load(Program("<LB1>\n<A>\nP1 1 00000000 0 0 0\n<\\A>\n<\\LB1>\n<LB2>\n<C>\nNOPE 1 00000000 0 0 0\n<\\C>\n<\\LB2>\n"),
       kPatterns);
  ASSERT_EQ(Setup(1), 0);
  // NOPE stands in loop block 2, where a name means a block and not a pattern. The pattern text
  // can therefore be built, and the name is missed only when the loop blocks are written.
  EXPECT_EQ(g.WriteLoopBlocks(), 2);
  EXPECT_STREQ(g.GetErrorText(), "NOPE");
  EXPECT_FALSE(g.IsLoopBlock());

  Load(Program("<LB1>\n<A>\nP9 1 00000000 0 0 0\n<\\A>\n<\\LB1>\n"), kPatterns);
  // In loop block 1 a name means a pattern, so here Setup already fails. WriteLoopBlocks still
  // reports the name with its own result, 2.
  EXPECT_EQ(Setup(1), 1) << "the pattern text misses it first";
  EXPECT_EQ(g.WriteLoopBlocks(), 2);
  EXPECT_STREQ(g.GetErrorText(), "P9");
}

TEST_F(LoopBlockText, SamePatternWithOtherModifiersGetsItsOwnAddress) {
  Load(Program("<LB1>\n<A>\nP1 1 00000000 0 0 0\nP1 1 00000001 0 0 0\nP1 1 00000000 0 0 0\n<\\A>\n<\\LB1>\n"),
       kPatterns);
  ASSERT_EQ(Setup(1), 0);
  ASSERT_EQ(g.WriteLoopBlocks(), 0);
  EXPECT_EQ(Words(0),
            "00000000 00000000 00000000 00000000\n"
            "00000010 00000000 00000000 00000000\n"
            "00000000 00000010 00000000 00000000\n"
            "-1\n");
  // Two copies of P1 with two lines each, and the -1 line.
  EXPECT_EQ(Lines(g.GetPattern()), 5);
}

// Random tracks of 10, 10, 10 and 5 rows with 10 rows between them: read
// heights 10, 10, 5 after the first track, gaps 10, 10, 10.
class RandomTrackBlocks : public ProgramFixture {
 protected:
  // Sets the acquisition to random tracks. It also sets the sensor height to 512 rows, so a test
  // that needs another height must set it after this call. The tracks are a plain array that is
  // released with delete[] here, so it has to come from new[].
  void Tracks(std::initializer_list<TSubImage> tracks) {
    acq.readout_mode = 2;
    acq.mbRandomTrackAvailable = true;
    acq.crop.SetOriginalCCDYSize(512);
    delete[] acq.RandomTrack.Tracks;
    acq.RandomTrack.noTracks = static_cast<int>(tracks.size());
    acq.RandomTrack.Tracks = new TSubImage[tracks.size()];
    int i = 0;
    for (const TSubImage& t : tracks) acq.RandomTrack.Tracks[i++] = t;
  }
  // RTREAD and RTDUMP get their counts from the tracks, so the row blocks of loop block 1 need a
  // copy for each distinct height. The blocks above them refer to those copies by address:
  // RTPART2R joins a dump and a read, RNDTRKS lists such parts and BLOCK2 runs the lists.
  void SetUp() override {
    Load(kHeader +
             "<SINCIN> random tracks>\n"
             "<LB1>\n<READROWS>\nP1 RTREAD 00000000 0 0 0\nP2 1 00000000 0 0 0\n<\\READROWS>\n"
             "<DUMPROWS>\nP1 RTDUMP 00000000 0 0 0\n<\\DUMPROWS>\n<\\LB1>\n"
             "<LB2>\n<RTPART2R>\nDUMPROWS 1 00000000 0 0 0\nREADROWS 1 00000000 0 0 0\n<\\RTPART2R>\n<\\LB2>\n"
             "<LB3>\n<RNDTRKS>\nRTPART2R 1 00000000 0 0 0\nRTPART2R 1 00000000 0 0 0\n<\\RNDTRKS>\n<\\LB3>\n"
             "<LB4>\n<BLOCK2>\nRNDTRKS 1 00000000 0 0 0\nRNDTRKS 1 00000000 0 0 0\n<\\BLOCK2>\n<\\LB4>\n"
             "<\\SINCIN>\n",
         kPatterns);
  }
};

TEST_F(RandomTrackBlocks, BlocksAreWrittenOncePerDistinctHeight) {
  // The second and fourth values are the last and first row, both included: 20 and 11 make 10
  // rows. The next track starts at row 31, which leaves rows 21 to 30 as a gap of 10.
  Tracks({{1, 20, 512, 11, 1, 1}, {1, 40, 512, 31, 1, 1}, {1, 60, 512, 51, 1, 1}, {1, 75, 512, 71, 1, 1}});
  ASSERT_EQ(Setup(1), 0);
  ASSERT_STREQ(g.GetSectionName(), "SINCIN");
  ASSERT_EQ(g.WriteLoopBlocks(), 0);
  // READROWS for 10 and for 5 rows (read counts 9 and 4), then one DUMPROWS
  // for the gap of 10.
  EXPECT_EQ(Words(0),
            "00000000 00000000 00001001 00000000\n"
            "00000010 00000010 00000000 00000000\n"
            "00000000 00000000 00000100 00000000\n"
            "00000010 00000010 00000000 00000000\n"
            "00000000 00000010 00001001 00000000\n"
            "-1\n");
  // Each distinct (read, gap) pair: the dump copy (after both read copies),
  // then the read copy of its height.
  EXPECT_EQ(Words(1),
            "00000100 00000000 00000000 00000000\n"
            "10000000 00000000 00000000 00000000\n"
            "00000100 00000000 00000000 00000000\n"
            "10000010 00000000 00000000 00000000\n"
            "-1\n");
  EXPECT_EQ(Words(2),
            "00000000 00000000 00000000 00000000\n"
            "10000000 00000000 00000000 00000000\n"
            "00000010 00000000 00000000 00000000\n"
            "10000000 00000000 00000000 00000000\n"
            "-1\n");
  // The two equal successive pairs run one part twice (count 1).
  EXPECT_EQ(Words(3),
            "00000000 00000000 00000000 00000000\n"
            "00000000 00000000 00000001 00000000\n"
            "10000010 00000000 00000000 00000000\n"
            "-1\n");
}

TEST_F(RandomTrackBlocks, TouchingTracksHaveNoDumpCopy) {
  Tracks({{1, 20, 512, 11, 1, 1}, {1, 30, 512, 21, 1, 1}, {1, 40, 512, 31, 1, 1}});
  ASSERT_EQ(Setup(1), 0);
  ASSERT_EQ(g.WriteLoopBlocks(), 0);
  // One read height, no gap: no DUMPROWS copy, no dump line.
  EXPECT_EQ(Words(0),
            "00000000 00000000 00001001 00000000\n"
            "00000010 00000010 00000000 00000000\n"
            "-1\n");
  // Without the dump line the read is both the first and the last line of its block, so it carries
  // the end mark.
  EXPECT_EQ(Words(1), "10000000 00000000 00000000 00000000\n-1\n");
}

TEST_F(RandomTrackBlocks, MoreRecordedLinesThanSensorRowsAreRefused) {
  Tracks({{1, 20, 512, 11, 1, 1}, {1, 40, 512, 31, 1, 1}, {1, 75, 512, 71, 1, 1}});
  // Has to follow Tracks, which sets the height to 512. Setup accepts the tracks even so, and the
  // refusal comes from WriteLoopBlocks.
  acq.crop.SetOriginalCCDYSize(1);
  ASSERT_EQ(Setup(1), 0);
  EXPECT_EQ(g.WriteLoopBlocks(), 3);
  EXPECT_FALSE(g.IsLoopBlock());
}

TEST_F(RandomTrackBlocks, SectionTheMasterFileLacksStopsTheVariant) {
  Tracks({{1, 20, 512, 11, 1, 1}, {1, 40, 512, 31, 1, 1}});
  acq.trigger_source = 1;  // "SENCIN", absent
  // The section now selected holds only block A and none of the row blocks that are copied per
  // height.
  Load(kHeader + "<SENCIN> other>\n<LB1>\n<A>\nP1 1 00000000 0 0 0\n<\\A>\n<\\LB1>\n<\\SENCIN>\n", kPatterns);
  ASSERT_EQ(Setup(1), 0);
  ASSERT_STREQ(g.GetSectionName(), "SENCIN");
  EXPECT_EQ(g.WriteLoopBlocks(), 3) << "the section has no repeating blocks to count";
}

TEST_F(RandomTrackBlocks, FrameTransferCopiesFollowTheirOwnStore) {
  Load(kHeader +
           "<FINCIN> frame-transfer random tracks>\n"
           "<LB1>\n<READROWS>\nP1 RTREAD 00000000 0 0 0\nP2 1 00000000 0 0 0\n<\\READROWS>\n"
           "<DUMPROWS>\nP1 RTDUMP 00000000 0 0 0\n<\\DUMPROWS>\n"
           "<READROWSA>\nP1 RTREAD 00000000 0 0 0\nP2 1 00000000 0 0 0\n<\\READROWSA>\n"
           "<DUMPROWSA>\nP1 RTDUMP 00000000 0 0 0\n<\\DUMPROWSA>\n<\\LB1>\n"
           "<LB2>\n<RTPART2R>\nDUMPROWS 1 00000000 0 0 0\nREADROWS 1 00000000 0 0 0\n<\\RTPART2R>\n<\\LB2>\n"
           "<LB3>\n<RNDTRKS>\nRTPART2R 1 00000000 0 0 0\nRTPART2R 1 00000000 0 0 0\n<\\RNDTRKS>\n<\\LB3>\n"
           "<LB4>\n<BLOCK2>\nRNDTRKS 1 00000000 0 0 0\nRNDTRKS 1 00000000 0 0 0\n<\\BLOCK2>\n<\\LB4>\n"
           "<\\FINCIN>\n",
       kPatterns);
  Tracks({{1, 20, 512, 11, 1, 1}, {1, 40, 512, 31, 1, 1}, {1, 60, 512, 51, 1, 1}, {1, 75, 512, 71, 1, 1}});
  // Setup mode 6 selects the FINCIN section, whose row blocks exist twice, the second time with an
  // A at the end of the name.
  ASSERT_EQ(Setup(6), 0);
  ASSERT_STREQ(g.GetSectionName(), "FINCIN");
  ASSERT_EQ(g.WriteLoopBlocks(), 0);
  const std::string plain =
      "00000000 00000000 00001001 00000000\n"
      "00000010 00000010 00000000 00000000\n"
      "00000000 00000000 00000100 00000000\n"
      "00000010 00000010 00000000 00000000\n"
      "00000000 00000010 00001001 00000000\n";
  // The second group repeats the first bit for bit because the address bytes point to the patterns
  // P1 and P2, which both groups share, and not to the copies' own position in this memory.
  EXPECT_EQ(Words(0), plain + plain + "-1\n") << "the frame-transfer blocks get the same copies";
}

class DebugFiles : public ProgramFixture {};

TEST_F(DebugFiles, WrittenOnlyWhenTheDebugSettingAsksForThem) {
  Load(Program("<LB1>\n<A>\nP1 1 00000000 0 0 0\n<\\A>\n<\\LB1>\n<LB2>\n<C>\nA 1 00000000 0 0 0\n<\\C>\n<\\LB2>\n"),
       kPatterns);
  const std::string dir = fakefiles::Dir() + "/debug";
  // mkdir also fails when the directory is already there, so this relies on a directory without an
  // earlier debug folder.
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::DiagnosticLogDir, dir);
  const char* files[] = {"mylp1.txt", "ram_lb1.mif", "mylp2.txt", "ram_lb2.mif", "mypb.txt", "ram_pl.mif"};
  auto exists = [&](const char* name) {
    struct stat st;
    return ::stat((dir + "/" + name).c_str(), &st) == 0;
  };

  fakefiles::WriteFile("detector.ini", "[System]\nDebug=2\n");
  acq.SetDetectorINI((fakefiles::Dir() + "/detector.ini").c_str());
  ASSERT_EQ(Setup(1), 0);
  ASSERT_EQ(g.WriteLoopBlocks(), 0);
  for (const char* f : files) EXPECT_FALSE(exists(f)) << f;

  // Only the file is rewritten and SetDetectorINI is not called again, so the setting must be read
  // anew in the run that follows. The value has to be 1; a 2 wrote nothing.
  fakefiles::WriteFile("detector.ini", "[System]\nDebug=1\n");
  ASSERT_EQ(Setup(1), 0);
  ASSERT_EQ(g.WriteLoopBlocks(), 0);
  for (const char* f : files) EXPECT_TRUE(exists(f)) << f;
  std::ifstream in(dir + "/mylp2.txt");
  std::stringstream text;
  text << in.rdbuf();
  // The file names count loop blocks from 1 and GetLoopBlock from 0. The file holds the text as it
  // is, with its -1 line, and then the section's name.
  EXPECT_EQ(text.str(), std::string(g.GetLoopBlock(1)) + "<SINSIN>\n");
  // The override outlasts the fixture, so it is emptied here for the tests that follow.
  KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::DiagnosticLogDir, "");
}

}  // namespace
