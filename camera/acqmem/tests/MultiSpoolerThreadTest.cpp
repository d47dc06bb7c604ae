// Readers look images up while the writer thread appends to the index and
// the list under it grows.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "KelvoTestFiles.h"
#include "MultiSpooler.h"

namespace {

// One thread spools 600 images in index order while another keeps retrieving the newest image
// reported available, so a count that rises before its image can be read shows up as a bad read.
// Pixel i of image n holds n + i, which lets the reader judge the contents from the index alone.
TEST(MultiSpoolerThreads, ReadersSeeOnlyWholeImagesWhileTheIndexGrows) {
  const std::string stem = KelvoTest::UniqueDir("threads");
  const unsigned int images = 600, count = 64;
  TMultiSpooler<unsigned short> spooler(stem.c_str(), 4096, 4, images);
  std::atomic<bool> done{false};
  // Mismatches are tallied here by the reader and judged on the test's thread after the join.
  std::atomic<unsigned int> bad{0};

  std::thread reader([&] {
    std::vector<unsigned short> read(count);
    while (!done.load()) {
      const unsigned int available = spooler.GetNumberAvailable();
      if (available == 0) continue;
      const unsigned int index = available - 1;
      if (!spooler.Retrieve(index, read.data(), count)) ++bad;
      for (unsigned int i = 0; i < count; ++i)
        if (read[i] != static_cast<unsigned short>(index + i)) ++bad;
    }
  });
  std::vector<unsigned short> pixels(count);
  for (unsigned int index = 0; index < images; ++index) {
    for (unsigned int i = 0; i < count; ++i) pixels[i] = static_cast<unsigned short>(index + i);
    ASSERT_TRUE(spooler.Spool(index, pixels.data(), count));
  }
  done = true;
  reader.join();
  EXPECT_EQ(0u, bad.load());
  EXPECT_EQ(images, spooler.GetNumberAvailable());
}

}  // namespace
