// File maps and mapped views, with numpy reading back what views wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KelvoFileMap.h"
#include "KelvoFileMapView.h"
#include "KelvoFileSystemLimits.h"
#include "KelvoTestFiles.h"

using namespace KelvoUtility;

namespace {

// A failed stat gives -1, which keeps a missing file apart from an empty one.
long long SizeOnDisk(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

class FileMapTest : public ::testing::Test {
 protected:
  // Cases that never create the file also end here, so the result of remove is ignored.
  void TearDown() override { std::remove(path.c_str()); }
  std::string path = KelvoTest::UniquePath("filemap") + ".raw";
};

// A map for writing takes its blocks when it opens: where the file system
// has no room for them, the open fails, instead of a store through a view
// into a hole ending the process with SIGBUS. Each case in a child process.
TEST(FileMapRoom, NoRoomFailsTheOpenAndNotAStoreThroughAView) {
  // limit runs inside the child and answers false when the restriction could not be put in place.
  struct Case {
    const char* what;
    std::function<bool(const std::string& dir)> limit;
  } cases[] = {
      {"file-size limit of 0", [](const std::string&) { return KelvoTest::LimitFileSize(0); }},
      {"file-size limit below the length", [](const std::string&) { return KelvoTest::LimitFileSize(4096); }},
      {"full file system", [](const std::string& dir) { return KelvoTest::MountSmallFileSystem(dir, 64); }},
  };
  for (const Case& c : cases) {
    const std::string dir = KelvoTest::UniqueDir("filemap_room");
    // File-size limits and mounts would disturb later cases, so they are set in a child and end
    // with it. Its result is 0 for the expected error, 1 if the map opened after all and 2 for a
    // different error.
    const int status = KelvoTest::InChild([&] {
      if (!c.limit(dir)) return KelvoTest::kNoFileSystemNamespace;
      const std::string file = dir + "/image.raw";
      TKelvoFileMap map(file.c_str(), TKelvoFileMap::eReadWrite, 1 << 20);
      if (map.Open()) {
        // Reached only if the open succeeded despite the limit. Storing to the whole 1 MiB touches
        // its pages, so a hole shows up as a SIGBUS status of 135 instead of a plain 1.
        TKelvoFileMapView<unsigned char> view(&map, 0, 1 << 20, TKelvoFileMapView<unsigned char>::eReadWrite, false);
        if (view.Open()) std::memset(view.GetWritePointer(), 7, 1 << 20);
        return 1;
      }
      return map.GetLastError() == TKelvoFileMap::eFileStatusFailed ? 0 : 2;
    });
    std::error_code error;
    // The error_code overload does not throw, so a failed cleanup cannot end the test.
    std::filesystem::remove_all(dir, error);
    if (status == KelvoTest::kNoFileSystemNamespace) {
      std::printf("%s: no user namespace to mount a file system in; not run here\n", c.what);
      continue;
    }
    EXPECT_EQ(status, 0) << c.what << " (128 + 7 is SIGBUS)";
  }
}

TEST_F(FileMapTest, CreatesTheLengthAndNeverShrinks) {
  {
    TKelvoFileMap map(path.c_str(), TKelvoFileMap::eReadWrite, 1000000);
    EXPECT_EQ(map.GetFileSize(), 0);  // closed
    ASSERT_TRUE(map.Open());
    EXPECT_EQ(map.GetFileSize(), 1000000);
    EXPECT_TRUE(map.Open());  // already open
    EXPECT_TRUE(map.Close());
    EXPECT_EQ(map.GetFileDescriptor(), -1);
    EXPECT_TRUE(map.Close());
  }
  // The length passed in is a minimum: asking for 10 bytes leaves the existing 1000000 in place.
  TKelvoFileMap again(path.c_str(), TKelvoFileMap::eReadWrite, 10);
  ASSERT_TRUE(again.Open());
  EXPECT_EQ(again.GetFileSize(), 1000000);
  EXPECT_STREQ(again.GetFilename(), path.c_str());
}

// A created data file is the owner's to read and write, and nobody's to run.
TEST_F(FileMapTest, CreatedFilesAreReadWriteForTheOwnerOnly) {
  // With the mask cleared, the mode on disk is the one the map asked for. The mask belongs to the
  // whole process, so it is restored before an ASSERT can leave the function.
  const mode_t previous = umask(0);
  TKelvoFileMap map(path.c_str(), TKelvoFileMap::eReadWrite, 16);
  const bool opened = map.Open();
  umask(previous);
  ASSERT_TRUE(opened);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // 07777 drops the file-type bits but keeps the set-id and sticky bits in the comparison.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(FileMapTest, OpenFailures) {
  // Truncating access needs a file that is already there; unlike eReadWrite, it does not create
  // one.
  TKelvoFileMap truncateMissing(path.c_str(), TKelvoFileMap::eReadWriteTruncate, 10);
  EXPECT_FALSE(truncateMissing.Open());
  EXPECT_EQ(truncateMissing.GetLastError(), TKelvoFileMap::eOpenFailed);
  EXPECT_EQ(truncateMissing.GetFileDescriptor(), -1);

  TKelvoFileMap noName(nullptr, TKelvoFileMap::eReadWrite, 10);
  EXPECT_FALSE(noName.Open());
  EXPECT_EQ(noName.GetLastError(), TKelvoFileMap::eOpenFailed);

  // Missing parent folders are not created. The temporary name is gone before Open runs, so the
  // map has to hold its own copy.
  TKelvoFileMap inMissingDir((path + ".d/x").c_str(), TKelvoFileMap::eReadWrite, 10);
  EXPECT_FALSE(inMissingDir.Open());
  EXPECT_EQ(inMissingDir.GetLastError(), TKelvoFileMap::eOpenFailed);
}

TEST_F(FileMapTest, TruncatingAccessEmptiesThenExtends) {
  {
    TKelvoFileMap map(path.c_str(), TKelvoFileMap::eReadWrite, 4096);
    ASSERT_TRUE(map.Open());
  }
  TKelvoFileMap map(path.c_str(), TKelvoFileMap::eReadWriteTruncate, 100);
  ASSERT_TRUE(map.Open());
  // Since an existing length is not reduced on opening, 100 can only come from emptying the
  // 4096-byte file first and then extending it.
  EXPECT_EQ(map.GetFileSize(), 100);
}

TEST_F(FileMapTest, ViewAtAnElementOffsetAddressesItsBytes) {
  TKelvoFileMap map(path.c_str(), TKelvoFileMap::eReadWrite, 8192);
  ASSERT_TRUE(map.Open());
  {
    // Offset and count are in elements: 1000 shorts start at byte 2000 and end at byte 4000.
    // Mappings begin on page boundaries, which 2000 is not, so the view's pointer has to be moved
    // to the right byte inside the mapped pages.
    TKelvoFileMapView<unsigned short> view(&map, 1000, 1000, TKelvoFileMapView<unsigned short>::eReadWrite, false);
    EXPECT_EQ(view.GetWritePointer(), nullptr);
    EXPECT_EQ(view.GetLastError(), TKelvoFileMapView<unsigned short>::eNotMapped);
    EXPECT_FALSE(view.Flush());
    ASSERT_TRUE(view.Open());
    unsigned short* pixels = view.GetWritePointer();
    ASSERT_NE(pixels, nullptr);
    for (unsigned short i = 0; i < 1000; ++i) pixels[i] = static_cast<unsigned short>(i * 3);
    EXPECT_TRUE(view.Flush());
    EXPECT_TRUE(view.Close());
    EXPECT_TRUE(view.Close());  // unmapped once; the second is a no-op
    // The eNotMapped from the calls before Open must not linger after later calls succeed.
    EXPECT_EQ(view.GetLastError(), TKelvoFileMapView<unsigned short>::eNoError);
  }
  map.Close();

  // numpy reads the bytes from offset 2000 as the values written.
  std::string script =
      "import numpy as np, sys; a = np.fromfile(sys.argv[1], dtype='<u2', offset=2000, count=1000); "
      "sys.exit(0 if (a == (np.arange(1000, dtype=np.uint32) * 3).astype('<u2')).all() else 1)";
  // Starts as a failure, so a command that never sets it cannot pass for success.
  int status = -1;
  // The shell sees the script in double quotes, so the script's own strings use single quotes, and
  // the < in '<u2' is not taken as a redirection.
  KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " -c \"" + script + "\" '" + path + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(SizeOnDisk(path), 8192);
}

TEST_F(FileMapTest, ReadOnlyViewRefusesWritingAndFlushesNothing) {
  TKelvoFileMap map(path.c_str(), TKelvoFileMap::eReadWrite, 4096);
  ASSERT_TRUE(map.Open());
  {
    TKelvoFileMapView<unsigned int> writer(&map, 0, 1024, TKelvoFileMapView<unsigned int>::eReadWrite, false);
    ASSERT_TRUE(writer.Open());
    writer.GetWritePointer()[5] = 0xA5A5A5A5u;
    writer.Flush();
  }
  TKelvoFileMapView<unsigned int> reader(&map, 0, 1024, TKelvoFileMapView<unsigned int>::eReadOnly, false);
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(reader.GetWritePointer(), nullptr);
  EXPECT_EQ(reader.GetLastError(), TKelvoFileMapView<unsigned int>::eReadOnlyView);
  // Having nothing to write back counts as success here, whereas flushing a view that was never
  // opened answers false.
  EXPECT_TRUE(reader.Flush());
  const unsigned int* values = reader.GetReadPointer();
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values[5], 0xA5A5A5A5u);
}

TEST_F(FileMapTest, ViewsOutsideTheFileOrWithoutAnOpenMapAreRefused) {
  TKelvoFileMap map(path.c_str(), TKelvoFileMap::eReadWrite, 4096);
  // A view may be built on a map that is still closed; Open is what refuses it, with the same
  // error as for a null map.
  TKelvoFileMapView<float> closedMap(&map, 0, 16, TKelvoFileMapView<float>::eReadWrite, false);
  EXPECT_FALSE(closedMap.Open());
  EXPECT_EQ(closedMap.GetLastError(), TKelvoFileMapView<float>::eNoFileMap);
  TKelvoFileMapView<float> noMap(nullptr, 0, 16, TKelvoFileMapView<float>::eReadWrite, false);
  EXPECT_FALSE(noMap.Open());
  EXPECT_EQ(noMap.GetLastError(), TKelvoFileMapView<float>::eNoFileMap);

  ASSERT_TRUE(map.Open());
  // 4096 bytes hold 1024 floats, so 1000 + 100 and 0 + 1025 run past the end. An offset of 2^61
  // floats is 2^63 bytes, which overflows a signed 64-bit integer, so a range check that
  // multiplied first could be fooled.
  struct Case {
    long long offset, count;
  } cases[] = {{1000, 100}, {-1, 10}, {0, 0}, {0, -5}, {0, 1025}, {1LL << 61, 4}};
  for (const auto& c : cases) {
    TKelvoFileMapView<float> view(&map, c.offset, c.count, TKelvoFileMapView<float>::eReadWrite, false);
    EXPECT_FALSE(view.Open()) << c.offset << " " << c.count;
    EXPECT_EQ(view.GetLastError(), TKelvoFileMapView<float>::eMapFailed);
    EXPECT_EQ(view.GetWritePointer(), nullptr);
  }
  // 1000 + 24 = 1024 ends exactly at the last float, so the upper bound is inclusive.
  TKelvoFileMapView<float> exact(&map, 1000, 24, TKelvoFileMapView<float>::eReadWrite, true);
  EXPECT_TRUE(exact.Open());
  EXPECT_TRUE(exact.Flush());
}

}  // namespace
