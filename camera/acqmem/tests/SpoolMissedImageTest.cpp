// A spooled series whose transfer ring was overrun: the images the ring
// reports missed never reach the spool, and the setup reports the first of
// them as a failed spool, so the run cannot end as if every image had been
// written. The setup takes its ring from the transport of slot 0, whose card
// fills the ring and reports; the images go through the setup's writer
// thread into the single-file layout.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AcquisitionSetup.h"
#include "KelvoTestFiles.h"
#include "SingleSpooler.h"
#include "TransportRingFixture.h"

namespace {

// 256 KiB images in a ring of 1 MiB: four slots.
constexpr unsigned int kRows = 256;
constexpr unsigned int kColumns = 512;
constexpr unsigned int kLength = kRows * kColumns;
constexpr unsigned int kImages = 8;

class SpoolMissedImageTest : public TransportRingTest {
 protected:
  void SetUp() override {
    TransportRingTest::SetUp();
    if (HasFatalFailure()) return;
    SetBudget(1);
    setup = std::make_unique<TAcquisitionSetup>(transport);
    TAcquisitionSetupConfiguration c = setup->GetConfiguration();
    c.mHeight = kRows;
    c.mWidth = kColumns;
    c.mMultiFile = false;
    c.mCompress = false;
    setup->SetConfiguration(c);
  }
  void TearDown() override {
    if (setup != nullptr) setup->Free();
    TransportRingTest::TearDown();
    setup.reset();
    std::error_code error;
    std::filesystem::remove_all(dir, error);
  }

  // Sets the spooled acquisition up; the stem names a folder of its own.
  void prepare(const std::string& folder, TLegacySpooler<unsigned short>* spooler = nullptr) {
    std::filesystem::create_directories(dir + "/" + folder);
    ASSERT_EQ(setup->SetupSpooledUnsignedShort(kImages, kLength, 1, stem(folder).c_str(), 2, Listener(), spooler), 0);
    TCircularBufferType<unsigned short>* ring = setup->GetCircularBufferUnsignedShort();
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->GetNumberImages(), 4u);
    ReportInto(*ring);
  }
  // The card reports the running frame counts, each frame stamped with its
  // number + 1 in its slot before it is counted. The writer empties its
  // queue after each report, so no frame lands in a slot that is still
  // queued.
  void report(const std::vector<unsigned int>& counts) {
    for (unsigned int count : counts) {
      Report(count, 1);
      setup->CleanupSpooler();
    }
  }
  void acquire(const std::vector<unsigned int>& counts, const std::string& folder,
               TLegacySpooler<unsigned short>* spooler = nullptr) {
    prepare(folder, spooler);
    if (HasFatalFailure()) return;
    report(counts);
  }

  std::string stem(const std::string& folder) const { return dir + "/" + folder + "/run"; }

  std::string dir = KelvoTest::UniqueDir("spool_missed");
  std::unique_ptr<TAcquisitionSetup> setup;
};

TEST_F(SpoolMissedImageTest, TheFirstImageTheRingMissedIsASpoolFailure) {
  struct Case {
    const char* name;
    std::vector<unsigned int> counts;
    bool fails;
    unsigned int firstMissed;
  };
  // The ring misses an image when a report comes four or more images after
  // it: its slot was taken by a newer frame before it could be spooled.
  const Case cases[] = {
      {"every frame reported", {1, 2, 3, 4, 5, 6, 7, 8}, false, 0},
      {"a late report within the ring", {1, 5, 8}, false, 0},
      {"a report that overran the ring", {1, 2, 8}, true, 2},
      {"the whole series in one late report", {8}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    acquire(c.counts, c.name);
    unsigned int image = 99;
    ASSERT_EQ(setup->GetFirstSpoolFailure(image), c.fails);
    if (c.fails) EXPECT_EQ(image, c.firstMissed);
    // Every image was reported to the listener, and the missed ones are
    // gaps in the spool: only the images spooled read back, each its own.
    TAcquisitionMemoryStore<unsigned short>* store = setup->GetMemoryStoreUnsignedShort();
    ASSERT_NE(store, nullptr);
    const unsigned int oldestKept = c.counts.size() > 1 ? c.counts[c.counts.size() - 2] : 0;
    std::vector<unsigned short> out(kLength);
    for (unsigned int n = 0; n < kImages; ++n) {
      const bool spooled = !c.fails || n < c.firstMissed || n >= kImages - 4 || n < oldestKept;
      ASSERT_EQ(store->GetData(n, out.data()), spooled) << "image " << n;
      if (spooled) EXPECT_EQ(out[0], n + 1) << "image " << n;
    }
  }
}

// The failure belongs to the acquisition that missed the image: the next
// one on the same set-up (kept and reset, as for a controller's spooler)
// starts clean.
TEST_F(SpoolMissedImageTest, TheNextAcquisitionStartsWithoutTheFailure) {
  TSingleSpooler<unsigned short, unsigned short> spooler(stem("again").c_str());
  acquire({1, 8}, "again", &spooler);
  unsigned int image = 99;
  ASSERT_TRUE(setup->GetFirstSpoolFailure(image));
  EXPECT_EQ(image, 1u);
  ASSERT_TRUE(spooler.IsImageAvailable(0));
  TAcquisitionMemoryStore<unsigned short>* store = setup->GetMemoryStoreUnsignedShort();
  prepare("again", &spooler);
  // A reset spooler forgets its images (their files stay).
  EXPECT_EQ(spooler.GetNumberAvailable(), 0u) << "the spooler was reset";
  std::vector<unsigned short> out(kLength);
  EXPECT_FALSE(spooler.Retrieve(0, out.data(), kLength)) << "the spooler was reset";
  report({2, 4, 6, 8});
  EXPECT_EQ(setup->GetMemoryStoreUnsignedShort(), store) << "the set-up was kept";
  EXPECT_FALSE(setup->GetFirstSpoolFailure(image)) << "image " << image;
  EXPECT_EQ(spooler.GetNumberAvailable(), kImages);
}

}  // namespace
