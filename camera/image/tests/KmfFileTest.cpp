/*
 * Writes whole multi-channel files to memory or disk, alters or cuts some of them, and checks what
 * the reader makes of the bytes. A file is a magic line, a version, a presence flag for each
 * source with the header and frames of those present, then an XML footer, its length and a closing
 * mark. The tests find fields by offset in that layout, so a format change shifts their numbers.
 * Damaged headers or frames make the load fail, while a bad footer only goes missing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "KelvoTestFiles.h"
#include "KmfFile.h"
#include "TKmfDataXML.h"

namespace {

// 10 frames of 100 values, numbered so every value is distinct.
TNimboImage SeriesOfTen() {
  TSubImage sub{1, 1, 100, 1, 1, 1};
  TNimboImage image(TKelvoRect(1, 1, 100, 1), 1, &sub, 10, false, true, DataStore::PixelFloat);
  for (std::uint32_t i = 1; i <= 10; ++i) {
    float* pixels = image.ObtainWriteImagePtr(i);
    // Image i holds i * 1000 to i * 1000 + 99, so the last value of the series is 10099.
    for (int k = 0; k < 100; ++k) pixels[k] = static_cast<float>(i * 1000 + k);
  }
  return image;
}

// A failed write is reported, but the bytes written so far are still returned.
std::string FileOf(TNimboImage& image, int storeType) {
  std::stringstream stream;
  EXPECT_TRUE(KmfFile::WriteFile(stream, image, storeType));
  return stream.str();
}

bool Load(const std::string& bytes, KmfFile::Contents& contents, bool headersOnly = false) {
  std::istringstream is(bytes);
  return KmfFile::ReadFile(is, contents, headersOnly);
}

// The last 12 bytes are an 8-byte length, lowest byte first, and a 4-byte mark. Going from byte 7
// down takes in the highest byte first, so the result does not depend on the host's byte order.
std::uint64_t FooterLength(const std::string& bytes) {
  std::uint64_t length = 0;
  for (int i = 7; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(bytes[bytes.size() - 12 + i]);
  return length;
}

}  // namespace

TEST(KmfFile, BackgroundAcquisitionFillsOnlyTheThirdSource) {
  TNimboImage image = SeriesOfTen();
  const std::string bytes = FileOf(image, 1);
  // After the version come the flags of the first three sources: 0, 0, then 1 for the background.
  ASSERT_EQ(bytes.rfind("Kelvo Technology Multi-Channel File\n65538 0\n0\n1\n", 0), 0u);

  KmfFile::Contents contents;
  ASSERT_TRUE(Load(bytes, contents));
  for (int position = 0; position < KmfFile::cmSources; ++position)
    EXPECT_EQ(contents.sources[position] != nullptr, position == 2) << position;
  EXPECT_TRUE(contents.hasFooter);

  const std::uint64_t length = FooterLength(bytes);
  // The XML ends where the 12-byte tail begins, so counting back its length gives its start.
  const std::string footer = bytes.substr(bytes.size() - 12 - length, length);
  EXPECT_EQ(bytes.substr(bytes.size() - 4), "KMFX");
  const std::size_t at = footer.find("<Signals />");
  ASSERT_NE(at, std::string::npos) << footer;
  EXPECT_NE(footer.find("<Signals /><References /><Backgrounds><Background><TNimboImageData>"), std::string::npos);
  EXPECT_NE(footer.find("</Background></Backgrounds><Lives /><Sources />"), std::string::npos);
}

// 10 images * 100 values * 4 bytes = 4000 bytes of frames. Four absence flags of 2 bytes each
// follow, then the XML; adding the 12-byte tail must give the exact file size.
TEST(KmfFile, FramesFillExactlyTheirBytesAndTheFooterFollows) {
  TNimboImage image = SeriesOfTen();
  const std::string bytes = FileOf(image, 0);
  KmfFile::Contents contents;
  ASSERT_TRUE(Load(bytes, contents));
  const std::int64_t dataStart = contents.sources[0]->GetDataStartOffset();
  const std::string after = bytes.substr(static_cast<std::size_t>(dataStart) + 4000);
  EXPECT_EQ(after.rfind("0\n0\n0\n0\n<?xml", 0), 0u);
  float last;
  // The last float starts at 4000 - 4 = 3996: image 10, value 99, so 10 * 1000 + 99.
  std::memcpy(&last, bytes.data() + dataStart + 3996, 4);
  EXPECT_FLOAT_EQ(last, 10099.0f);
  const std::size_t xmlOffset = static_cast<std::size_t>(dataStart) + 4000 + 8;
  EXPECT_EQ(bytes.size(), xmlOffset + FooterLength(bytes) + 12);
}

TEST(KmfFile, WholeFileRoundTrip) {
  TNimboImage image = SeriesOfTen();
  image.SetExposureTime(0.25f);
  image.SetMilliseconds(250);
  image.SetPreAmpGainText("Gain 4x");
  image.GetUserText().SetText("comment", 7);
  image.GetIRIGData().SetSeriesLength(10);
  image.GetIRIGData().SetIRIGAvailablity(true);
  unsigned char code[16] = {1, 2, 3};
  image.GetIRIGData().SetIRIGData(9, code);
  image.SetXType(2, nullptr);
  image.SetXCalConstants(500, 0.1, 0, 0);
  image.SetKelvoImageLineScanSpeed(0.5f);

  KmfFile::Contents contents;
  ASSERT_TRUE(Load(FileOf(image, 0), contents));
  TNimboImage& back = *contents.sources[0];
  EXPECT_FLOAT_EQ(back.GetExposureTime(), 0.25f);
  EXPECT_EQ(back.GetMilliseconds(), 250);
  EXPECT_STREQ(back.GetPreAmpGainText(), "Gain 4x");
  EXPECT_STREQ(back.GetUserText().GetBuffer(), "comment");
  EXPECT_EQ(back.GetIRIGData().GetSeriesLength(), 10);
  EXPECT_TRUE(back.GetIRIGData().GetIRIGAvailablity());
  EXPECT_EQ(back.GetIRIGData().GetIRIGData(9).data[2], 3);
  EXPECT_DOUBLE_EQ(back.GetXCalConstant(1), 0.1);
  EXPECT_FLOAT_EQ(back.GetKelvoImageLineScanSpeed(), 0.5f);
  EXPECT_TRUE(back.Equal(image));
  // 400 bytes are one image of 100 floats; memcmp demands identical bits.
  for (std::uint32_t i = 1; i <= 10; ++i)
    EXPECT_EQ(std::memcmp(back.ObtainReadImagePtr(i), image.ObtainReadImagePtr(i), 400), 0) << i;

  KmfFile::Contents headers;
  // Loading headers only must still give the series length and the milliseconds set above.
  ASSERT_TRUE(Load(FileOf(image, 0), headers, true));
  EXPECT_EQ(headers.sources[0]->GetSeriesLength(), 10);
  EXPECT_EQ(headers.sources[0]->GetMilliseconds(), 250);
}

TEST(KmfFile, MagicLinesAndVersions) {
  TNimboImage image = SeriesOfTen();
  const std::string bytes = FileOf(image, 0);
  // Everything after the magic line, to be put behind other first lines.
  const std::string rest = bytes.substr(std::strlen("Kelvo Technology Multi-Channel File\n"));

  KmfFile::Contents other;
  EXPECT_TRUE(Load("Veral Instruments Multi-Channel File\n" + rest, other));
  EXPECT_NE(other.sources[0], nullptr);

  std::string later = bytes;
  // The first 65538 is the file's version; 65539 raises only its minor part. Such a file loads its
  // footer but no source.
  later.replace(later.find("65538"), 5, "65539");
  KmfFile::Contents v13;
  EXPECT_TRUE(Load(later, v13));
  EXPECT_EQ(v13.sources[0], nullptr);
  EXPECT_TRUE(v13.hasFooter);

  KmfFile::Contents longLine;
  // The first line may have at most 79 characters: 80 fail, while 79 of an unknown text load
  // without a source.
  EXPECT_FALSE(Load(std::string(80, 'K') + "\n" + rest, longLine));
  KmfFile::Contents shorter;
  EXPECT_TRUE(Load(std::string(79, 'K') + "\n" + rest, shorter));
  EXPECT_EQ(shorter.sources[0], nullptr);

  // Our magic line with no version number behind it is damaged, not foreign.
  KmfFile::Contents noVersion;
  EXPECT_FALSE(Load("Kelvo Technology Multi-Channel File\nx" + rest, noVersion));
}

TEST(KmfFile, BadFilesAreRefusedWithoutHugeAllocations) {
  TNimboImage image = SeriesOfTen();
  const std::string bytes = FileOf(image, 0);
  KmfFile::Contents contents;
  // Truncated inside the frames, inside the header, and before a count.
  for (std::size_t size : {bytes.size() / 2, std::size_t{300}, std::size_t{44}}) {
    KmfFile::Contents truncated;
    EXPECT_FALSE(Load(bytes.substr(0, size), truncated)) << size;
  }
  // An active header.
  std::string active = bytes;
  // The replacement has the same 11 characters, so one field changes and all later offsets stay.
  active.replace(active.find("65567 0 0 1"), 11, "65567 0 1 1");
  EXPECT_FALSE(Load(active, contents));
  // A footer length larger than the file: no footer.
  std::string footer = bytes;
  // Eight length bytes of 255 give 2^64 - 1. The closing mark stays intact, so it is the length
  // alone that makes the footer be ignored, and the load still succeeds.
  for (int i = 0; i < 8; ++i) footer[footer.size() - 12 + i] = '\xff';
  KmfFile::Contents noFooter;
  EXPECT_TRUE(Load(footer, noFooter));
  EXPECT_FALSE(noFooter.hasFooter);
  // No trailer at all.
  KmfFile::Contents bare;
  // Dropping the last byte breaks the closing mark.
  EXPECT_TRUE(Load(bytes.substr(0, bytes.size() - 1), bare));
  EXPECT_FALSE(bare.hasFooter);
}

// Follows a spooled series: write a header for 100 images, append 60 frames, then rewrite the
// header in place for the real count. The frames do not move, so the new header must end at the
// same data start.
TEST(KmfFile, SpoolHeaderRewriteKeepsFramesAndRefusesAGrownHeader) {
  const std::string path = KelvoTest::UniquePath("spool.kmf");
  TSubImage sub{1, 1, 4, 1, 1, 1};
  TNimboImage image(TKelvoRect(1, 1, 4, 1), 1, &sub, 100, false, false, DataStore::PixelFloat);
  image.SetHeaderOnly(true);
  std::uint32_t dataStart = 0;
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(file.is_open()) << path;
    KmfFile::WritePreamble(file);
    KmfFile::WritePresence(file, true);
    file << image;
    // Taken straight after the header and before the first frame; the rewrite must land on this
    // offset.
    dataStart = static_cast<std::uint32_t>(file.tellp());
    const float frame[4] = {1, 2, 3, 4};
    // Room was reserved for 100 images; 60 arrived.
    for (int i = 0; i < 60; ++i) file.write(reinterpret_cast<const char*>(frame), sizeof frame);
    // The first source is present, so the other four get absence flags behind the frames.
    for (int i = 0; i < 4; ++i) KmfFile::WritePresence(file, false);

    // Fewer images than reserved: padded to the same data start.
    TNimboImage finished(TKelvoRect(1, 1, 4, 1), 1, &sub, 60, false, false, DataStore::PixelFloat);
    finished.GetUserText().SetText("Image 1 to 60.", 14);
    ASSERT_TRUE(KmfFile::RewriteSpoolHeader(file, finished, dataStart));
    ASSERT_TRUE(KmfFile::WriteFooter(file, &finished, 0));

    // More images than reserved would run into the frames.
    TNimboImage grown(TKelvoRect(1, 1, 4, 1), 1, &sub, 1000, false, false, DataStore::PixelFloat);
    // The refusal must leave the file as it was, since the checks below still expect 60 images and
    // the first frame.
    EXPECT_FALSE(KmfFile::RewriteSpoolHeader(file, grown, dataStart));
  }
  // The block above has closed its stream, so the buffered bytes are written out before this
  // second stream reads them.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  float first;
  std::memcpy(&first, bytes.data() + dataStart, 4);
  EXPECT_FLOAT_EQ(first, 1.0f);
  std::istringstream is(bytes);
  KmfFile::Contents contents;
  ASSERT_TRUE(KmfFile::ReadFile(is, contents, true));
  ASSERT_NE(contents.sources[0], nullptr);
  EXPECT_EQ(contents.sources[0]->GetSeriesLength(), 60);
  EXPECT_EQ(contents.sources[0]->GetDataStartOffset(), dataStart);
  EXPECT_STREQ(contents.sources[0]->GetUserText().GetBuffer(), "Image 1 to 60.");
  std::remove(path.c_str());
}
