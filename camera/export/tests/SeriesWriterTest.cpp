// The writer base under the exporters and the spoolers: the names of a
// series' files, the split into files, and an output file that keeps its
// first failure to the close, also for what goes through its stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "KelvoTestFiles.h"
#include "SeriesWriter.h"

namespace {

using SeriesWriter::TFileNames;
using SeriesWriter::TOutputFile;
using SeriesWriter::TSplit;

TEST(SeriesWriter, FileNamesOfASeries) {
  const TFileNames names("/data/run.1/cube", ".fits");
  EXPECT_EQ(names.First(), "/data/run.1/cube.fits");
  EXPECT_EQ(names.OfFile(0), "/data/run.1/cube.fits");
  EXPECT_EQ(names.OfFile(1), "/data/run.1/cube_X2.fits");
  EXPECT_EQ(names.Further(1), "/data/run.1/cube_X1.fits");
  EXPECT_EQ(names.Numbered(7, 9), "/data/run.1/cube_000000007.fits");
  EXPECT_EQ(names.Numbered(12345, 4), "/data/run.1/cube_12345.fits");

  struct Case {
    const char* path;
    const char* any;   // without any extension of the file name
    const char* tiff;  // without a TIFF extension only
  };
  const Case cases[] = {
      {"/data/run.1/cube.fits", "/data/run.1/cube", "/data/run.1/cube.fits"},
      {"/data/run.1/cube", "/data/run.1/cube", "/data/run.1/cube"},
      {"shot.TIFF", "shot", "shot"},
      {"shot.Tif", "shot", "shot"},
      {"shot.tif.bak", "shot.tif", "shot.tif.bak"},
      {".tif", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TFileNames::StemOf(c.path), c.any) << c.path;
    EXPECT_EQ(TFileNames::StemOf(c.path, {".tiff", ".tif"}), c.tiff) << c.path;
  }
}

TEST(SeriesWriter, SplitIntoFilesOfNImages) {
  const TSplit split(3);
  EXPECT_EQ(split.FileOf(2), 0u);
  EXPECT_EQ(split.FileOf(3), 1u);
  EXPECT_EQ(split.FirstOf(2), 6u);
  EXPECT_EQ(split.PlaceOf(7), 1u);
  EXPECT_TRUE(split.IsLastOfFile(5));
  EXPECT_FALSE(split.IsLastOfFile(6));
  // No images per file would divide by zero: one image a file instead.
  EXPECT_EQ(TSplit(0).FileOf(4), 4u);
}

TEST(SeriesWriter, FirstFailureIsKeptUntilCleared) {
  SeriesWriter::TFirstFailure failure;
  unsigned int image = 99;
  EXPECT_FALSE(failure.Get(image));
  failure.Note(4);
  failure.Note(2);
  EXPECT_TRUE(failure.Get(image));
  EXPECT_EQ(image, 4u);
  failure.Clear();
  EXPECT_FALSE(failure.Get(image));
}

TEST(SeriesWriter, FileWritesInOrderAndAtOffsets) {
  const std::string path = KelvoTest::UniquePath("series_writer.bin");
  TOutputFile file;
  ASSERT_TRUE(file.Open(path, 64));
  EXPECT_TRUE(file.Write("abcdef", 6));
  EXPECT_TRUE(file.Seek(10));
  file.Stream() << "xy" << 42;
  EXPECT_EQ(file.Stream().tellp(), 14);
  file.Stream().seekp(1);
  file.Stream().write("B", 1);
  EXPECT_TRUE(file.Stream().good());
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(KelvoTest::ReadFile(path), std::string("aBcdef\0\0\0\0xy42", 14));
  EXPECT_TRUE(file.Close());  // nothing open: nothing to report
}

// A file written over holds exactly what a file emptied first would: the
// old bytes past the new end and under a gap are gone.
TEST(SeriesWriter, FileWrittenOverHoldsOnlyTheNewBytes) {
  const std::string path = KelvoTest::UniquePath("series_writer_over.bin");
  {
    std::ofstream old(path, std::ios::binary);
    old << std::string(40, 'o');
  }
  TOutputFile file;
  ASSERT_TRUE(file.Open(path, 64, TOutputFile::TExisting::WriteOver));
  EXPECT_TRUE(file.Write("abcdef", 6));
  EXPECT_TRUE(file.Seek(10));
  EXPECT_TRUE(file.Write("xy", 2));
  EXPECT_TRUE(file.Seek(1));
  EXPECT_TRUE(file.Write("B", 1));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(KelvoTest::ReadFile(path), std::string("aBcdef\0\0\0\0xy", 12));
  // A new file is made as well.
  std::remove(path.c_str());
  ASSERT_TRUE(file.Open(path, 0, TOutputFile::TExisting::WriteOver));
  EXPECT_TRUE(file.Write("new", 3));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(KelvoTest::ReadFile(path), "new");
  std::remove(path.c_str());
  EXPECT_FALSE(file.Open(KelvoTest::UniquePath("no/such/folder/x.bin"), 0, TOutputFile::TExisting::WriteOver));
}

// A device that takes no data: the failure surfaces however it is written,
// and the close reports it even when the writes themselves looked fine.
TEST(SeriesWriter, FailureIsKeptToTheClose) {
  if (!KelvoTest::FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TOutputFile file;
  ASSERT_TRUE(file.Open("/dev/full"));
  EXPECT_TRUE(file.Write("abc", 3));  // still in the buffer
  EXPECT_FALSE(file.Flush());
  EXPECT_TRUE(file.Failed());
  EXPECT_FALSE(file.Write("d", 1));
  EXPECT_FALSE(file.Seek(0));
  EXPECT_FALSE(file.Close());

  ASSERT_TRUE(file.Open("/dev/full"));
  EXPECT_FALSE(file.Failed());
  file.Stream() << "record";
  file.Stream().flush();
  EXPECT_FALSE(file.Stream().good());
  EXPECT_FALSE(file.Close());

  ASSERT_TRUE(file.Open("/dev/full"));
  EXPECT_TRUE(file.Stream().good());  // a new file starts a clean stream
  EXPECT_TRUE(file.Write("abc", 3));
  EXPECT_FALSE(file.Close());

  // Written over, as emptied.
  ASSERT_TRUE(file.Open("/dev/full", 0, TOutputFile::TExisting::WriteOver));
  EXPECT_TRUE(file.Write("abc", 3));
  EXPECT_FALSE(file.Close());

  EXPECT_FALSE(file.Open(KelvoTest::UniquePath("no/such/folder/x.bin")));
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace
