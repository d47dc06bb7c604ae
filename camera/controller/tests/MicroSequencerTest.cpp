// The timing program upload: the older sequencer's registers on a PCI card's
// head, the newer sequencer's image through a PCI card and through the USB
// transport's download, each compared with what the simulated head took.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AcqData.h"
#include "ControllerFixture.h"
#include "ControllerUnderTest.h"
#include "EngineRequests.h"
#include "FakeCameraFiles.h"
#include "KelvoClock.h"
#include "KelvoPaths.h"
#include "KelvoTestFiles.h"
#include "PatternGenerator.h"
#include "PatternGeneratorProbe.h"
#include "SequencerText.h"
#include "SimPciDriver.h"
#include "UsbTestFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Rows = std::vector<Bytes>;

// The highest bit comes first, so 5 becomes 00000101.
std::string Field(uint8_t value) {
  std::string out;
  for (int b = 7; b >= 0; --b) out.push_back((value >> b) & 1 ? '1' : '0');
  return out;
}

// A text row of the given bytes, with a trailing comment.
std::string Row(const Bytes& bytes) {
  // Each field ends in one space and the comment begins with another. This makes the double space
  // up to which a row's fields are read: bytes 1 and 2 give "00000001 00000010  row".
  std::string line;
  for (uint8_t b : bytes) line += Field(b) + " ";
  return line + " row\n";
}

// Rows of loop block n (1 to 5): as many fields as its registers take.
Rows BlockRows(int n, int count, int salt = 0) {
  // Loop block 2 takes five fields in a row and the other blocks four.
  const size_t width = n == 2 ? 5 : 4;
  Rows rows;
  for (int r = 0; r < count; ++r) {
    Bytes row;
    // The values depend on block, row, field and salt, so a row that lands in the wrong place is
    // noticed. Block 2 starts with 32 to 36, and block 4 with salt 7 starts with 71 to 74. Another
    // salt changes every byte of a block.
    for (size_t k = 0; k < width; ++k) row.push_back(static_cast<uint8_t>(16 * n + 3 * r + static_cast<int>(k) + salt));
    rows.push_back(row);
  }
  return rows;
}

std::string Text(const Rows& rows, bool comments = false) {
  // The comment between the rows contains something that looks like a field. A reader that does
  // not drop the whole line would take an additional row from it.
  std::string text = comments ? "/ first comment\n" : "";
  for (size_t i = 0; i < rows.size(); ++i) {
    text += Row(rows[i]);
    if (comments) text += "/ between rows  00000001\n";
  }
  return text + "-1\n";
}

const Rows kPatternRows = {{1, 2, 3, 4, 5, 6}, {0xFF, 0x00, 0xAA, 0x55, 0xF0, 0x0F}, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};
// The older sequencer skips the end line inside the pattern; the newer one
// ends the pattern there.
std::string PatternText() {
  // The end line after the first row makes the two sequencers give different results from one
  // text: the older one commits all three rows, the newer one takes just the first.
  return "/ pattern\n" + Row(kPatternRows[0]) + "-1\n" + Row(kPatternRows[1]) + Row(kPatternRows[2]);
}

std::vector<std::string> BlockTexts(int salt = 0) {
  std::vector<std::string> texts;
  // The blocks get 3, 4, 2, 3 and 4 rows. Several tests below rebuild these counts with the same 2
  // + n % 3, so the two have to change together.
  for (int n = 1; n <= 5; ++n) texts.push_back(Text(BlockRows(n, 2 + n % 3, salt)));
  return texts;
}

// The pattern generator outlives a single test, and the upload compares its texts with those sent
// last. It is cleared before and after each test so that no text or earlier copy carries over.
class SequencerTest : public ControllerFolderTest {
 protected:
  SequencerTest() : ControllerFolderTest("sequencer") {}
  void SetUp() override {
    ControllerFolderTest::SetUp();
    patternGenerator[0].ClearPattern();
  }
  void TearDown() override {
    patternGenerator[0].ClearPattern();
    ControllerFolderTest::TearDown();
  }
  void SetTexts(const std::string& pattern, const std::vector<std::string>& blocks) {
    // The probe puts the texts straight into the generator, so the upload can be tested without
    // the setup files from which they are normally built.
    PatternGeneratorProbe(patternGenerator[0]).SetProgramTexts(pattern.c_str(), blocks);
  }
  // The image a Python builder makes from the same texts.
  Bytes PeerImage(const std::string& pattern, const std::vector<std::string>& blocks) {
    std::string args;
    // The pattern goes first and the loop blocks follow, so the position in this list is the area
    // number. The builder gets the files in that order, after the name of its output file.
    const std::vector<std::string> texts = [&] {
      std::vector<std::string> all = {pattern};
      all.insert(all.end(), blocks.begin(), blocks.end());
      return all;
    }();
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string path = dir + "/area" + std::to_string(i) + ".txt";
      EXPECT_TRUE(KelvoTest::WriteFile(path, texts[i]));
      args += " " + path;
    }
    const std::string out = dir + "/peer.bin";
    // The builder's error output is merged into the text it returns, so a failure shows the reason
    // along with the status.
    int status = -1;
    const std::string output =
        KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + SEQUENCER_IMAGE_BUILDER + " " + out + args + " 2>&1",
                              &status);
    EXPECT_EQ(status, 0) << output;
    const std::string image = KelvoTest::ReadFile(out);
    return Bytes(image.begin(), image.end());
  }
};

// ---- The older sequencer, through a PCI card ----

class VozaTest : public SequencerTest {
 protected:
  // The card has to be started before the controller is opened on it, and the tests keep to that
  // order.
  pcisim::SimCard& Card() { return StartPciCard(world); }
  std::unique_ptr<ControllerUnderTest> Open() { return OpenPciController(ini); }
  // Area 0 holds the pattern rows and areas 1 to 5 the loop blocks. The rows pile up over several
  // uploads, so a test for a second upload expects the old rows followed by the new ones.
  static const Rows& Committed(pcisim::SimCard& card, int area) { return card.head.Device(kEngine).sequencerRows[area]; }

  pcisim::SimPciWorld world;
};

Rows Concat(Rows a, const Rows& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(VozaTest, PatternRowsAreFollowedByFourZeroRowsAndEachRowIsCommitted) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  SetTexts(PatternText(), BlockTexts());
  EXPECT_EQ(micro->UploadData(true), 20002);

  // Pattern rows are six bytes wide, so the four rows that follow the text are six zeros each.
  const Rows zeros(4, Bytes(6, 0));
  EXPECT_EQ(Committed(card, 0), Concat(kPatternRows, zeros)) << "rows 0-2 from the text, rows 3-6 zero";
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(Committed(card, n), BlockRows(n, 2 + n % 3)) << "loop block " << n;
  // The sequencer is opened first and clocked and released last.
  const auto executed = card.Executed();
  // The list is checked first because taking the front or back of an empty one is undefined.
  ASSERT_FALSE(executed.empty());
  EXPECT_EQ(executed.front().code, 29u);
  EXPECT_EQ(executed.front().data, (std::vector<uint32_t>{0x2D, 1}));
  EXPECT_EQ(executed.back().data, (std::vector<uint32_t>{0x35, 0}));
  EXPECT_TRUE(patternGenerator[0].IsDataIdentical()) << "the uploaded texts are the copies now";
}

TEST_F(VozaTest, UnchangedTextsAreNotSentAgain) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  SetTexts(PatternText(), BlockTexts());
  micro->UploadData(true);
  // The total after the first upload is the reference. Neither a full nor an exposure-only call
  // may add a single command while the texts stay the same.
  const size_t sent = card.Executed().size();
  EXPECT_EQ(micro->UploadData(true), 20002);
  EXPECT_EQ(micro->UploadData(false), 20002);
  EXPECT_EQ(card.Executed().size(), sent);

  // Only the changed loop block goes again.
  std::vector<std::string> blocks = BlockTexts();
  blocks[3] = Text(BlockRows(4, 2, 7));
  SetTexts(PatternText(), blocks);
  micro->UploadData(true);
  // Block 4 held 3 rows from the first upload and gets 2 new ones, which makes 5 in the order they
  // were sent.
  EXPECT_EQ(Committed(card, 4), Concat(BlockRows(4, 3), BlockRows(4, 2, 7)));
  // Seven rows are the three of the text and the four zero rows, sent once. A second sending would
  // make fourteen.
  EXPECT_EQ(Committed(card, 0).size(), 7u) << "the pattern is not sent again";
  EXPECT_EQ(Committed(card, 2), BlockRows(2, 4));
}

TEST_F(VozaTest, AnExposureChangeRewritesAtMostFourRowsOfTheFirstBlock) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  std::vector<std::string> blocks = BlockTexts();
  blocks[0] = Text(BlockRows(1, 6));
  SetTexts(PatternText(), blocks);
  micro->UploadData(true);
  ASSERT_EQ(Committed(card, 1).size(), 6u);
  const size_t from = card.Executed().size();

  // The new salt changes all six rows, so the limit of four comes from the upload with false and
  // not from the number of rows that differ.
  blocks[0] = Text(BlockRows(1, 6, 1));
  SetTexts(PatternText(), blocks);
  micro->UploadData(false);
  const Rows changed = BlockRows(1, 6, 1);
  // The block then shows ten rows: the six of the full upload and the first four of the new text.
  const Rows expected = Concat(BlockRows(1, 6), Rows(changed.begin(), changed.begin() + 4));
  EXPECT_EQ(Committed(card, 1), expected);
  // Its strobe is a single-register write.
  int strobes = 0;
  // Commands before the exposure change are skipped, so the count covers the four rewritten rows,
  // one strobe for each.
  const auto executed = card.Executed();
  for (size_t i = from; i < executed.size(); ++i)
    if (executed[i].code == 27 && executed[i].p2 == 34) ++strobes;
  EXPECT_EQ(strobes, 4);
}

TEST_F(VozaTest, CommentLinesChangeNothing) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  std::vector<std::string> blocks = BlockTexts();
  blocks[1] = Text(BlockRows(2, 3), true);
  SetTexts(PatternText(), blocks);
  micro->UploadData(true);
  // The rows stay the same and just the comments go, yet the block is sent again. The comparison
  // works on the text and not on the bytes read from it, and both sendings commit equal rows.
  blocks[1] = Text(BlockRows(2, 3), false);
  SetTexts(PatternText(), blocks);
  micro->UploadData(true);
  EXPECT_EQ(Committed(card, 2), Concat(BlockRows(2, 3), BlockRows(2, 3)));
}

TEST_F(VozaTest, PatternLoadingSwitchedOffSendsNothing) {
  // The setting has to be in the ini before the controller is opened below.
  WriteIni("Debug=4\n");
  pcisim::SimCard& card = Card();
  auto micro = Open();
  // Opening the controller sends commands of its own. The count is taken afterwards so that just
  // the upload is judged.
  const size_t from = card.Executed().size();
  SetTexts(PatternText(), BlockTexts());
  EXPECT_EQ(micro->UploadData(true), 20002);
  EXPECT_EQ(card.Executed().size(), from);
}

TEST_F(VozaTest, NothingIsSentWithoutAProgram) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  const size_t from = card.Executed().size();
  EXPECT_EQ(micro->UploadData(true), 20002);
  // Loop blocks alone are not a program: without a pattern the upload still reports success and
  // sends nothing.
  PatternGeneratorProbe(patternGenerator[0]).SetProgramTexts(nullptr, BlockTexts());
  EXPECT_EQ(micro->UploadData(true), 20002);
  EXPECT_EQ(card.Executed().size(), from);
}

TEST_F(VozaTest, ARefusedOpeningSendsNothingAndTheUploadStaysDue) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  SetTexts(PatternText(), BlockTexts());
  // The head refuses one command, which is the opening write, and then works again. This lets the
  // second upload below succeed without any repair.
  card.head.Device(kEngine).nakCount = 1;
  const size_t from = card.Executed().size();
  EXPECT_NE(micro->UploadData(true), 20002);
  EXPECT_EQ(card.Executed().size(), from + 1) << "only the refused opening write";
  EXPECT_FALSE(patternGenerator[0].IsDataIdentical());

  EXPECT_EQ(micro->UploadData(true), 20002);
  // Each block shows its rows once. The refused attempt therefore committed none of them, and the
  // retry sent the whole program.
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(Committed(card, n), BlockRows(n, 2 + n % 3)) << "loop block " << n;
}

// The sleep observer is a plain function and cannot carry state of its own, so the pauses are
// collected in a variable outside the test.
std::vector<uint32_t> gPauses;
void NotePause(uint32_t ms) { gPauses.push_back(ms); }

TEST_F(VozaTest, AHeadWithoutVernierChannelGetsTimeToSettle) {
  Card();
  auto micro = Open();
  KelvoUtility::SetSleepObserver(NotePause);
  int tens[2] = {0, 0};
  for (int vernier : {1, 0}) {
    gPauses.clear();
    micro->m_vernierChannel = vernier;
    // The flag also serves as salt. With equal texts the second upload would be skipped, and its
    // pauses could not be compared with the first.
    SetTexts(PatternText(), BlockTexts(vernier));
    micro->UploadData(true);
    tens[vernier] = static_cast<int>(std::count(gPauses.begin(), gPauses.end(), 10u));
  }
  // The observer is removed before the result is checked, so later tests do not write into this
  // list.
  KelvoUtility::SetSleepObserver(nullptr);
  EXPECT_EQ(tens[0], tens[1] + 1) << "one 10 ms pause after the upload";
}

TEST_F(VozaTest, PatternWordsGoToTheCardsProgramAsInstructionNine) {
  pcisim::SimCard& card = Card();
  auto micro = Open();
  unsigned int words[3] = {0x11223344, 0x55667788, 0x99AABBCC};
  EXPECT_EQ(micro->UpLoadPattern(words, 3, 7), 20002);
  const auto last = card.Executed().back();
  EXPECT_EQ(last.code, 9u);
  // The length is given in bytes: 3 words of 4 bytes make 12. The 7 passed as third argument
  // arrives unchanged as the second parameter.
  EXPECT_EQ(last.p1, 12u);
  EXPECT_EQ(last.p2, 7u);
  EXPECT_EQ(last.data, (std::vector<uint32_t>{0x11223344, 0x55667788, 0x99AABBCC}));
  // A missing buffer and a negative count have different error codes, although the count is valid
  // in the first call and the buffer in the second.
  EXPECT_EQ(micro->UpLoadPattern(nullptr, 3, 0), 20066);
  EXPECT_EQ(micro->UpLoadPattern(words, -1, 0), 20067);
}

// ---- The newer sequencer's image through a PCI card ----

class CyclonePciTest : public VozaTest {
 protected:
  // The card is opened as usual and the versions are then set by hand, which makes the upload take
  // the newer path. FPGA version 2 leads to one whole image, version 3 to areas loaded one by one.
  std::unique_ptr<ControllerUnderTest> OpenCyclone(int fpgaVersion) {
    auto micro = Open();
    micro->m_engineVersion = 101;
    micro->m_fpgaVersion = fpgaVersion;
    return micro;
  }
  // Area selections written to the clock register, in order.
  static std::vector<uint32_t> ClockWrites(pcisim::SimCard& card, size_t from) {
    // The start index cuts off earlier uploads, so a test can look at the clock writes of its last
    // upload alone.
    std::vector<uint32_t> out;
    const auto executed = card.Executed();
    for (size_t i = from; i < executed.size(); ++i)
      if (executed[i].code == 27 && executed[i].p1 == kEngine && executed[i].p2 == 0x23) out.push_back(executed[i].p3);
    return out;
  }
};

TEST_F(CyclonePciTest, TheWholeImageMatchesAnIndependentBuilder) {
  pcisim::SimCard& card = Card();
  auto micro = OpenCyclone(2);
  const std::vector<std::string> blocks = BlockTexts();
  SetTexts(PatternText(), blocks);
  EXPECT_EQ(micro->UploadData(true), 20002);
  // The pattern area takes 512 rows of 6 bytes, 3072 in all, and each of the five loop blocks
  // takes 512 bytes, which adds up to 5632. Block 1 begins at 3072, and block 2 therefore at 3584.
  ASSERT_EQ(card.downloadStream.size(), 5632u);
  EXPECT_EQ(card.downloadStream, PeerImage(PatternText(), blocks));
  // The pattern ends at its end line here; loop block 2 starts at its area
  // whatever the length of loop block 1.
  EXPECT_EQ(Bytes(card.downloadStream.begin(), card.downloadStream.begin() + 6), kPatternRows[0]);
  // Byte 6 is zero because the end line stands after the first row. The second pattern row would
  // have put 0xFF here.
  EXPECT_EQ(card.downloadStream[6], 0);
  EXPECT_EQ(card.downloadStream[3584], BlockRows(2, 4)[0][0]);
  // The clock register is stopped before the image and started after it. The whole image needs no
  // selection in between.
  EXPECT_EQ(ClockWrites(card, 0), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(micro->UploadData(true), 20002);
  EXPECT_EQ(card.downloadStream.size(), 5632u) << "unchanged: nothing sent";
}

// The texts the pattern generator writes from a readout program, uploaded as
// they stand: the camera receives what the independent builder makes of them.
TEST_F(CyclonePciTest, GeneratedProgramTextsReachTheCamera) {
  // The in-memory files are shared between tests, so they are emptied here and again at the end.
  fakefiles::Clear();
  std::string master =
      "FileVersion = 3\nStructureVersion = 2\nVersion = 5\nSupportsGetKeepCleanTimeFunction = 0\nCCD = TEST\n";
  // The same program is written under both section names, differing in nothing but the name.
  for (const char* name : {"SINSIN", "SIHSIN"})
    master += std::string("<") + name +
              "> program>\n<LB1>\n<A>\nP1 1 00000000 0 0 0\nP2 3 00010000 0 0 0\n<\\A>\n<B>\nP1 300 00000000 0 0 0\n"
              "<\\B>\n<\\LB1>\n<LB2>\n<C>\nA 2 00010000 0 0 0\nB 1 00101000 0 0 0\n<\\C>\n<\\LB2>\n<\\" +
              name + ">\n";
  fakefiles::WriteFile("setup.txt", master);
  fakefiles::WriteFile("setup.pat", "<P1>\n0000\n0001\n<\\P1>\n<P2>\n0001\n<\\P2>\n");
  TPatternGenerator& g = patternGenerator[0];
  g.SetCurrentSystem(0);
  char folder[] = "", name[] = "setup.txt", patterns[] = "setup.pat";
  ASSERT_EQ(g.ReadTriggers(folder, name), 0);
  ASSERT_EQ(g.ReadPattern(0, folder, patterns), 0);
  PatternGeneratorProbe(g).ResetSettings();
  AcqData acq;
  // The name buffer is replaced and not overwritten, since its present size is not known here. The
  // new one also comes from new[], to match the delete[] used for the old one.
  delete[] acq.mMasterFile;
  acq.mMasterFile = new char[16];
  std::strcpy(acq.mMasterFile, "setup.txt");
  acq.mode = 1;
  g.SetAcquisitionMode(1);
  ASSERT_EQ(g.SetupParameters(acq), 0);
  ASSERT_EQ(g.WriteLoopBlocks(), 0);
  ASSERT_NE(g.GetPattern(), nullptr);
  std::vector<std::string> blocks;
  // The generator marks the end of its blocks with a null pointer. The texts are copied into
  // strings, so the builder works from copies of its own.
  for (int i = 0; g.GetLoopBlock(i) != nullptr; ++i) blocks.push_back(g.GetLoopBlock(i));
  ASSERT_EQ(blocks.size(), 2u);
  const std::string pattern = g.GetPattern();

  pcisim::SimCard& card = Card();
  auto micro = OpenCyclone(2);
  EXPECT_EQ(micro->UploadData(true), 20002);
  ASSERT_EQ(card.downloadStream.size(), 5632u);
  // The builder gets two blocks here, and the image still has its full length of 5632 bytes.
  EXPECT_EQ(card.downloadStream, PeerImage(pattern, blocks));
  PatternGeneratorProbe(g).ResetSettings();
  fakefiles::Clear();
}

TEST_F(CyclonePciTest, IndividualLoadingSendsOnlyChangedAreasEachSelectedFirst) {
  pcisim::SimCard& card = Card();
  auto micro = OpenCyclone(3);
  std::vector<std::string> blocks = BlockTexts();
  SetTexts(PatternText(), blocks);
  micro->UploadData(true);
  // After the stop, each area is selected by an odd value and then the value one below it: 1 and 0
  // for the pattern, 4n - 1 and 4n - 2 for loop block n. Block 2 gives 7 and 6. The last 1 starts
  // the clock again.
  EXPECT_EQ(ClockWrites(card, 0), (std::vector<uint32_t>{0, 1, 0, 3, 2, 7, 6, 11, 10, 15, 14, 19, 18, 1}));
  const size_t from = card.Executed().size(), streamed = card.downloadStream.size();

  blocks[1] = Text(BlockRows(2, 2, 9));
  SetTexts(PatternText(), blocks);
  micro->UploadData(true);
  EXPECT_EQ(ClockWrites(card, from), (std::vector<uint32_t>{0, 7, 6, 1}));
  // The stream keeps growing over the uploads, so the new part is cut out. It is 2 rows of 5
  // bytes, without padding up to the size of the area.
  const Bytes sent(card.downloadStream.begin() + static_cast<long>(streamed), card.downloadStream.end());
  Bytes expected;
  for (const Bytes& row : BlockRows(2, 2, 9)) expected.insert(expected.end(), row.begin(), row.end());
  EXPECT_EQ(sent, expected);
}

TEST_F(CyclonePciTest, TextsBeyondTheirAreaAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    int area;
    int rows;
  };
  pcisim::SimCard& card = Card();
  auto micro = OpenCyclone(2);
  for (const Case& c : {Case{"pattern of 513 rows", 0, 513}, Case{"loop block of 129 rows", 3, 129}}) {
    SCOPED_TRACE(c.name);
    std::string pattern = PatternText();
    // The area number is used as salt, so the loop blocks of the second case differ from those the
    // first case left on the card.
    std::vector<std::string> blocks = BlockTexts(c.area);
    const size_t width = c.area == 0 ? 6 : 4;
    // This replaces the text of the tested area and leaves the others valid, so a refusal can come
    // from the one text that is too long.
    auto place = [&](int rows) {
      const std::string text = Text(Rows(static_cast<size_t>(rows), Bytes(width, 0x5A)));
      if (c.area == 0)
        pattern = text;
      else
        blocks[static_cast<size_t>(c.area - 1)] = text;
      SetTexts(pattern, blocks);
    };
    place(c.rows);
    // Both positions are taken before the refused call. As that call sends nothing, the stream
    // from here on belongs to the upload that fits.
    const size_t from = card.Executed().size(), streamed = card.downloadStream.size();
    EXPECT_EQ(micro->UploadData(true), 20015);
    EXPECT_EQ(card.Executed().size(), from);
    EXPECT_FALSE(patternGenerator[0].IsDataIdentical()) << "the upload stays due";
    // One row fewer fills the area exactly and goes.
    place(c.rows - 1);
    // The limits are exact: 512 pattern rows of 6 bytes fill 3072 bytes, and 128 rows of 4 bytes
    // fill the 512 of a loop block.
    EXPECT_EQ(micro->UploadData(true), 20002);
    EXPECT_EQ(Bytes(card.downloadStream.begin() + static_cast<long>(streamed), card.downloadStream.end()),
              PeerImage(pattern, blocks));
  }
}

// ---- The newer sequencer's image through the USB transport ----

class CycloneUsbTest : public SequencerTest {
 protected:
  // The member hides the free function of the same name, so the call needs the leading colons to
  // reach it.
  std::vector<Bytes> EngineWrites() { return ::EngineWrites(Records()); }
  Bytes Stream(int camera) {
    // The first call has no buffer and asks for the size, the second one fills a buffer of that
    // size.
    const int size = sim.get_download_stream(camera, nullptr, 0);
    Bytes out(static_cast<size_t>(size));
    sim.get_download_stream(camera, out.data(), static_cast<unsigned>(out.size()));
    return out;
  }
};

TEST_F(CycloneUsbTest, WithoutIndividualLoadingOneDownloadCarriesTheWholeImage) {
  const int camera = sim.add_device(1, kVendor, 0x01, 0x0100);  // Fennick: no individual loading
  ControllerUnderTest micro(ini, 0);
  const std::vector<std::string> blocks = BlockTexts();
  SetTexts(PatternText(), blocks);
  // Opening the camera has already produced traffic. It is dropped here so that the counts and the
  // first and last writes below belong to the upload.
  sim.clear_records();
  EXPECT_EQ(micro.UploadData(true), 20002);
  EXPECT_EQ(Stream(camera), PeerImage(PatternText(), blocks));

  // The download goes in 48-byte blocks, each after the load-mode write;
  // the FIFO is reset before it and set running after it.
  int blocksSent = 0, loadModes = 0;
  std::vector<int> fifo;
  // Writes are told apart by length and register: two bytes to 0x1B with value 0 set the load
  // mode, two bytes to 0x80 control the FIFO, and anything longer is a block of the image.
  for (const Bytes& w : EngineWrites()) {
    if (w.size() == 2 && w[0] == 0x1B && w[1] == 0) ++loadModes;
    else if (w.size() == 2 && w[0] == 0x80) fifo.push_back(w[1]);
    else if (w.size() > 2) ++blocksSent;
  }
  // 5632 bytes in blocks of 48 make 117 full blocks and a last one of 16 bytes, so 118.
  EXPECT_EQ(blocksSent, 118);
  EXPECT_EQ(loadModes, 118);
  ASSERT_FALSE(fifo.empty());
  EXPECT_EQ(fifo.front(), 4);
  EXPECT_EQ(fifo.back(), 5);
  const std::vector<Bytes> writes = EngineWrites();
  // The sequencer clock starts last, once the FIFO is running again, so the head does not start on
  // a half-loaded program.
  EXPECT_EQ(writes.back(), (Bytes{0x23, 1}));
}

TEST_F(CycloneUsbTest, IndividualLoadingOnABrevanTypeHeadSelectsNoArea) {
  const int camera = sim.add_device(1, kVendor, 0x0D, 0x0100);  // Pellan, FPGA 4
  ControllerUnderTest micro(ini, 0);
  // The FPGA details have to be read first, since the question on the next line depends on them.
  micro.RetrieveFPGADetails();
  ASSERT_TRUE(micro.IsIndividualLoadingAvailable());
  SetTexts(PatternText(), BlockTexts());
  sim.clear_records();
  micro.UploadData(true);
  std::vector<int> clock;
  for (const Bytes& w : EngineWrites())
    if (w.size() == 2 && w[0] == 0x23) clock.push_back(w[1]);
  // Only the stops and starts of the sequencer clock (the FIFO flush's
  // among them), no area selection.
  for (int value : clock) EXPECT_TRUE(value == 0 || value == 1) << value;
  ASSERT_FALSE(clock.empty());
  EXPECT_EQ(clock.front(), 0);
  EXPECT_EQ(clock.back(), 1);
  // The areas follow one another in the stream, each from its start.
  Bytes expected = kPatternRows[0];
  for (int n = 1; n <= 5; ++n)
    for (const Bytes& row : BlockRows(n, 2 + n % 3)) expected.insert(expected.end(), row.begin(), row.end());
  EXPECT_EQ(Stream(camera), expected);
}

TEST_F(CycloneUsbTest, AnIntensifiedHeadGetsItsConverterSetUpAfterTheImage) {
  sim.add_device(1, kVendor, 0x09, 0x0100);
  ControllerUnderTest micro(ini, 0);
  micro.SetCameraModel("USB ICCD");
  SetTexts(PatternText(), BlockTexts());
  sim.clear_records();
  micro.UploadData(true);
  const std::vector<Bytes> writes = EngineWrites();
  // The checks below count back from the end of the list, which would reach before its start if
  // there were fewer than four writes.
  ASSERT_GE(writes.size(), 4u);
  EXPECT_EQ(writes[writes.size() - 4], (Bytes{0x80, 5}));
  // The two converter writes come between restarting the FIFO and starting the clock, and they
  // differ in one bit, 0x10.
  EXPECT_EQ(writes[writes.size() - 3], (Bytes{0x87, 0x49}));
  EXPECT_EQ(writes[writes.size() - 2], (Bytes{0x87, 0x59}));
  EXPECT_EQ(writes.back(), (Bytes{0x23, 1}));
}

// ---- The text rules ----

TEST(SequencerText, FieldsAreTakenUpToTheFirstDoubleSpace) {
  struct Case {
    const char* line;
    Bytes bytes;
  };
  // Fields start every nine characters: eight digits and a separator that may be any character. In
  // the short field the first space counts as the eighth digit and reads as 0, so 0000001 becomes
  // 00000010, which is 2.
  const Case cases[] = {
      {"00000001 00000010  comment", {1, 2}},
      {"00000001 00000010 00000011", {}},                 // no double space: no bytes
      {"11111111x2222222y  any other digit is 0", {0xFF, 0x00}},
      {"0000001  short field", {0x02}},                   // the field reaches the double space
      {"00000001  ", {1}},
      {"", {}},
  };
  for (const Case& c : cases) {
    Bytes out;
    KelvoSequencerText::RowBytes(c.line, c.line + std::strlen(c.line), out);
    EXPECT_EQ(out, c.bytes) << c.line;
  }
}

TEST(SequencerText, EndLinesAreThoseWithANegativeLeadingNumber) {
  struct Case {
    const char* line;
    bool negative;
  };
  // Leading spaces are skipped, but the sign must touch its digits, and -0 is not below zero. The
  // long number does not fit in 64 bits and still has to count as negative.
  const Case cases[] = {{"-1", true},   {"  -12 text", true}, {"-0", false},       {"- 1", false},
                        {"+5", false},  {"0", false},         {"-99999999999999999999", true},
                        {"00000001 00000010  x", false}};
  for (const Case& c : cases)
    EXPECT_EQ(KelvoSequencerText::IsNegative(c.line, c.line + std::strlen(c.line)), c.negative) << c.line;
}

}  // namespace
