// Spooled set-ups of the acquisition setup: which chain each configuration
// builds (seen in the files it leaves), reading the images back through the
// store, when a chain is reused, the metadata it records and its failures.
// The images go through the setup's writer threads; the rings borrow the
// storage of the transport of slot 0 (brought up on a simulated PCI card) and
// the stores tell its controller of each image. A caller's spooler is a real
// multi-file spool, whose index shows what reached it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "AMConfiguration.h"
#include "AcqMemDll.h"
#include "AcqMemInterface.h"
#include "AcqMemSpooledSetup.h"
#include "AcquisitionSetup.h"
#include "CircularBufferList.h"
#include "KelvoTestFiles.h"
#include "MultiSpooler.h"
#include "SpoolRecords.h"
#include "SpooledFilesMetadata.h"
#include "TransportRingFixture.h"

namespace {

// An image is 8 by 10, so 80 pixels: 160 bytes at 16 bits and 320 bytes at 32 bits. The file sizes
// and metadata expected below follow from these two numbers.
constexpr unsigned int kRows = 8;
constexpr unsigned int kColumns = 10;
constexpr unsigned int kLength = kRows * kColumns;
constexpr unsigned int kImages = 12;
// Data files of a caller's multi-file spool: a few images each.
constexpr unsigned long long kCallerFileBytes = 4096;

// With an error code, file_size reports failure as a huge value instead of throwing; this turns it
// into 0, so a missing file never looks like a large one.
unsigned long long sizeOf(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// Gives a value that depends on both image and position, so a swapped image or a shifted pixel
// shows. Image 1, pixel 8 is 97 + 104 + 1000 = 1201 in 16 bits and 71201 in 32 bits, which a cut
// to 16 bits turns into 5665. With 12 images of 80 pixels the 16-bit values stay far below 65536,
// so the cast loses nothing there.
template <typename T>
T pixel(unsigned int image, unsigned int i) {
  // Wider than 16 bits in 32-bit images, so a cut to 16 bits shows.
  return static_cast<T>(70000u * (sizeof(T) == 4 ? 1u : 0u) + image * 97u + i * 13u + (i % 7) * 1000u);
}

// Holds one setup over the fixture's transport and a folder of its own for each test. A test
// changes configuration, calls setUp, acquires images, reads them back through the store, and
// looks at the folder after CleanupSpooler. The members are public because the reuse test calls
// setUp through a SpoolChainTest reference from a derived test class, which protected access would
// not allow.
class SpoolChainTest : public TransportRingTest {
 public:
  void SetUp() override {
    TransportRingTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // setup would be built on a transport that may not be ready.
    if (HasFatalFailure()) return;
    configuration.mHeight = kRows;
    configuration.mWidth = kColumns;
    configuration.mFileSize = 1000;
    // The metadata test expects this 2 back as the number of files per directory.
    configuration.mFilesPerDirectory = 2;
    SetBudget(1);
    listener = Listener();
    setup = std::make_unique<TAcquisitionSetup>(transport);
  }
  void TearDown() override {
    // The setup was built on the transport and its rings borrow the transport's storage, so it has
    // to go before the base class takes the transport down. The folder is removed last, once
    // nothing here can still be writing to it.
    setup.reset();
    TransportRingTest::TearDown();
    std::error_code error;
    std::filesystem::remove_all(dir, error);
  }

  // Sets up a spooled acquisition for the pixel type T and returns the setup's own result, 0 for
  // success. Without a spooler the setup builds one of its own chains from the configuration and
  // the stem.
  template <typename T>
  int setUp(const std::string& stem, int outputPixelCode, TLegacySpooler<T>* spooler = nullptr,
            unsigned int images = kImages) {
    // The configuration is handed over on every call, so a test only has to change the member
    // before the next setUp.
    setup->SetConfiguration(configuration);
    // The choice must be made at compile time: spooler points to a TLegacySpooler of T, so the
    // call for the other width would not compile.
    if constexpr (sizeof(T) == 4)
      return setup->SetupSpooledUnsignedLong(images, kLength, 1, stem.c_str(), outputPixelCode, listener, spooler);
    else
      return setup->SetupSpooledUnsignedShort(images, kLength, 1, stem.c_str(), outputPixelCode, listener, spooler);
  }

  template <typename T>
  TCircularBufferType<T>* ring() {
    if constexpr (sizeof(T) == 4)
      return setup->GetCircularBufferUnsignedLong();
    else
      return setup->GetCircularBufferUnsignedShort();
  }
  template <typename T>
  TAcquisitionMemoryStore<T>* store() {
    if constexpr (sizeof(T) == 4)
      return setup->GetMemoryStoreUnsignedLong();
    else
      return setup->GetMemoryStoreUnsignedShort();
  }

  // Acquires the images one by one through the ring, as the transport does;
  // the store finalises the chain after the last one.
  template <typename T>
  void acquire(unsigned int images = kImages) {
    // The ring is fetched anew on each call, as a set-up may have replaced it. A failed check here
    // ends only this helper, not the calling test.
    TCircularBufferType<T>* r = ring<T>();
    ASSERT_NE(r, nullptr);
    for (unsigned int image = 0; image < images; ++image) {
      T* slot = r->GetImagePointer(static_cast<int>(image));
      for (unsigned int i = 0; i < kLength; ++i) slot[i] = pixel<T>(image, i);
      // The ring is told the running total, not the index: image 0 is announced as 1. The pixels
      // have to be in the slot by then, since the image may be passed on from this moment.
      r->NewImagesAcquired(image + 1);
    }
  }

  // Checks that the store offers exactly the given number of images and that each pixel matches
  // what acquire wrote. With cutTo16 the expected value keeps its low 16 bits only, for chains
  // that store 32-bit images in 16-bit files.
  template <typename T>
  void expectReadBack(const std::string& what, unsigned int images = kImages, bool cutTo16 = false) {
    TAcquisitionMemoryStore<T>* s = store<T>();
    ASSERT_NE(s, nullptr) << what;
    unsigned int first = 0, last = 0;
    s->GetAvailableImages(first, last);
    // The last available number counts from 1: twelve images give 12, and 0 means that none is
    // available.
    EXPECT_EQ(last, images) << what;
    // Newest first, so a compressed chain also decodes from cold.
    for (unsigned int image = images; image-- > 0;) {
      // A new zeroed buffer for each image keeps pixels of the previous read from hiding a read
      // that wrote nothing.
      std::vector<T> out(kLength);
      ASSERT_TRUE(s->GetData(image, out.data())) << what << " image " << image;
      for (unsigned int i = 0; i < kLength; ++i) {
        T expected = pixel<T>(image, i);
        // For example 70000, the first pixel of image 0, is expected back as 4464.
        if (cutTo16) expected = static_cast<T>(expected & 0xFFFF);
        ASSERT_EQ(out[i], expected) << what << " image " << image << " pixel " << i;
      }
    }
  }

  std::string dir = KelvoTest::UniqueDir("chain");
  TAcquisitionSetupConfiguration configuration;
  TAcquisitionMemoryStoreListener* listener = nullptr;
  std::unique_ptr<TAcquisitionSetup> setup;
};

// The built-in chains, told apart by the files they leave.
TEST_F(SpoolChainTest, EachConfigurationBuildsItsChain) {
  struct Case {
    const char* name;
    bool compress, multiFile, wide;
    int outputPixelCode;
    unsigned int bytesPerStoredPixel;  // single-file uncompressed only
  };
  // For uncompressed single files, code 1 stores 4 bytes a pixel and code 2 stores 2, whatever the
  // width of the ring; code 0 keeps 32-bit images at 4. The compressed single 32-bit case also
  // passes code 2 but is expected back uncut, so the code does not narrow a compressed image.
  const Case cases[] = {
      {"multi 16", false, true, false, 0, 0},
      {"multi 32", false, true, true, 0, 0},
      {"compressed multi 16", true, true, false, 0, 0},
      {"compressed multi 32", true, true, true, 0, 0},
      {"compressed single 16", true, false, false, 1, 0},
      {"compressed single 32", true, false, true, 2, 0},
      {"single 32 as 16", false, false, true, 2, 2},
      {"single 32 as 32", false, false, true, 1, 4},
      {"single 32 default", false, false, true, 0, 4},
      {"single 16 as 32", false, false, false, 1, 4},
      {"single 16 as 16", false, false, false, 2, 2},
  };
  for (const Case& c : cases) {
    configuration.mCompress = c.compress;
    configuration.mMultiFile = c.multiFile;
    // For a multi-file spool the stem is the folder that will hold the header and data
    // directories. For single files it is a prefix to which the image number is added, as in
    // run0000000000.dat.
    const std::string stem = dir + "/" + c.name + (c.multiFile ? "" : "/run");
    // A single-file spool does not create the folder of its stem; without it the writes would
    // fail, as the test of the first failure shows.
    if (!c.multiFile) std::filesystem::create_directories(dir + "/" + c.name);
    if (c.wide) {
      ASSERT_EQ(setUp<unsigned int>(stem, c.outputPixelCode), 0) << c.name;
      acquire<unsigned int>();
      // Only the 32-bit case stored as 2 bytes a pixel loses its upper bits; the compressed and
      // multi-file cases have 0 here and must come back whole.
      expectReadBack<unsigned int>(c.name, kImages, c.bytesPerStoredPixel == 2);
    } else {
      ASSERT_EQ(setUp<unsigned short>(stem, c.outputPixelCode), 0) << c.name;
      acquire<unsigned short>();
      expectReadBack<unsigned short>(c.name);
    }
    unsigned int failed = 0;
    EXPECT_FALSE(setup->GetFirstSpoolFailure(failed)) << c.name << " image " << failed;
    EXPECT_EQ(setup->CleanupSpooler(), 0);
    if (c.multiFile) {
      EXPECT_TRUE(KelvoTest::FileExists(stem + "/Header.dat")) << c.name;
      EXPECT_TRUE(KelvoTest::FileExists(stem + "/SpoolDirectory0/SpoolData0.dat")) << c.name;
      const std::string ini = KelvoTest::ReadFile(stem + "/acquisitionmetadata.ini");
      EXPECT_NE(ini.find(c.compress ? "ImageCompression = true" : "ImageCompression = false"), std::string::npos)
          << c.name << "\n" << ini;
    } else {
      const std::string first = stem + "0000000000.dat";
      // Images count from 0, so the last of 12 is number 11, padded to ten digits.
      const std::string last = stem + "0000000011.dat";
      ASSERT_TRUE(KelvoTest::FileExists(last)) << c.name;
      if (c.compress) {
        // The raw image would take 320 or 160 bytes; a coded record must be smaller.
        EXPECT_LT(sizeOf(first), kLength * (c.wide ? 4u : 2u)) << c.name << ": the file holds a coded record";
      } else {
        // The file is pixels and nothing else: 80 pixels at 4 bytes are 320 bytes, at 2 bytes 160.
        EXPECT_EQ(sizeOf(first), kLength * c.bytesPerStoredPixel) << c.name;
      }
    }
    // The chain is given up before the next case, so no case starts from the ring or store of the
    // one before.
    setup->Free();
  }
}

TEST_F(SpoolChainTest, ACompressedRecordWidensDataFilesTooSmallForIt) {
  configuration.mCompress = true;
  configuration.mFileSize = 100;  // smaller than one coded image
  const std::string stem = dir + "/narrow";
  ASSERT_EQ(setUp<unsigned int>(stem, 0), 0);
  acquire<unsigned int>();
  expectReadBack<unsigned int>("narrow files");
  long fileSize = 0;
  ASSERT_EQ(setup->GetSpooledFilesMetadata()->GetMultiImageFileSize(fileSize), 0);
  // The metadata must give the size the data files really have, not the configured 100, or a
  // reader would look for images at the wrong offsets.
  EXPECT_EQ(static_cast<unsigned long long>(fileSize), sizeOf(stem + "/SpoolDirectory0/SpoolData0.dat"));
  EXPECT_GE(fileSize, 2 * 264);
}

TEST_F(SpoolChainTest, MetadataRecordsTheUncompressedImage) {
  // The expected sizes are those of the raw image even when the spool is compressed: 8 rows of 10
  // pixels at 2 bytes give 160 bytes and a stride of 20, at 4 bytes 320 and 40. The encoding is 1
  // for 16-bit images and 2 for 32-bit ones.
  struct Case {
    bool wide, compress;
    long imageBytes, stride, encoding;
  };
  const Case cases[] = {
      {true, false, kRows * kColumns * 4, kColumns * 4, 2},
      {false, true, kRows * kColumns * 2, kColumns * 2, 1},
  };
  for (const Case& c : cases) {
    configuration.mCompress = c.compress;
    const std::string stem = dir + "/meta" + std::to_string(c.encoding);
    ASSERT_EQ(c.wide ? setUp<unsigned int>(stem, 0) : setUp<unsigned short>(stem, 0), 0);
    const TSpooledFilesMetadata& m = *setup->GetSpooledFilesMetadata();
    long value = 0;
    // Starts as the opposite of the expected flag, so a getter that returns 0 without writing the
    // value is caught. The encoding and layout start at zero for the same reason, as neither is
    // expected to be zero.
    bool compressed = !c.compress;
    ISpooledFilesMetadata::PixelEncodingType encoding{};
    ISpooledFilesMetadata::StorageLayoutType layout{};
    EXPECT_EQ(m.GetImageSizeBytes(value), 0);
    EXPECT_EQ(value, c.imageBytes);
    EXPECT_EQ(m.GetAOIStride(value), 0);
    EXPECT_EQ(value, c.stride);
    EXPECT_EQ(m.GetAOIHeight(value), 0);
    EXPECT_EQ(value, static_cast<long>(kRows));
    EXPECT_EQ(m.GetMultiImageFilesPerDir(value), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(m.GetImageCompression(compressed), 0);
    EXPECT_EQ(compressed, c.compress);
    EXPECT_EQ(m.GetPixelEncoding(encoding), 0);
    EXPECT_EQ(encoding, c.encoding);
    EXPECT_EQ(m.GetStorageLayout(layout), 0);
    EXPECT_EQ(layout, 1);
  }
  // The refusal code 5 is the one a set-up with zero width also returns; an accepted value
  // afterwards gives 0 again.
  EXPECT_EQ(setup->setupSpooledFilesMetadata(3), 5) << "neither 16 nor 32 bits";
  EXPECT_EQ(setup->setupSpooledFilesMetadata(1), 0);
}

TEST_F(SpoolChainTest, RefusedMetadataLeavesTheSetupEmpty) {
  // An image without width has no valid metadata. The set-up must then return 5 and leave neither
  // a store nor a ring behind, and a cleanup must still succeed.
  configuration.mWidth = 0;
  EXPECT_EQ(setUp<unsigned short>(dir + "/nowidth", 0), 5);
  EXPECT_EQ(setup->GetStoreType(), 0);
  EXPECT_EQ(setup->GetCircularBuffer(), nullptr);
  EXPECT_EQ(setup->CleanupSpooler(), 0);
}

TEST_F(SpoolChainTest, AFormatSpoolOf32BitImagesNeedsItsSpooler) {
  // With a spool format set, a 32-bit set-up has no built-in chain to fall back on: without a
  // caller's spooler it returns 4 and leaves no store, and with one the same call succeeds.
  configuration.mSpoolFormat = 1;
  EXPECT_EQ(setUp<unsigned int>(dir + "/fits", 0), 4);
  EXPECT_EQ(setup->GetStoreType(), 0);
  TMultiSpooler<unsigned int> format((dir + "/fits").c_str(), kCallerFileBytes, 2, kImages);
  EXPECT_EQ(setUp<unsigned int>(dir + "/fits", 0, &format), 0);
  acquire<unsigned int>();
  expectReadBack<unsigned int>("format spooler");
  EXPECT_EQ(setUp<unsigned short>(dir + "/narrow16", 0), 0) << "16-bit set-ups ignore the spool format";
}

// Which spooled set-ups reuse the chain: a reused one only resets it, a
// rebuilt one takes ring memory again. The images are written out before the
// set-up comes again, so a reset of the caller's spooler shows: it forgets
// them.
TEST_F(SpoolChainTest, OnlyAChainOverTheSameCallerSpoolerAndStemIsReused) {
  // Both spoolers are given the same stem, so the case with another spooler differs from the first
  // set-up in the object alone, not in its path.
  TMultiSpooler<unsigned short> caller((dir + "/caller").c_str(), kCallerFileBytes, 2, kImages);
  TMultiSpooler<unsigned short> other((dir + "/caller").c_str(), kCallerFileBytes, 2, kImages);
  struct Case {
    const char* name;
    std::function<int(SpoolChainTest&)> again;
    bool reused;
  };
  // Each case that must rebuild departs from the first set-up in one respect: the stem, the
  // spooler or the number of images. The built-in case drops the caller's spooler and uses its own
  // stem.
  const Case cases[] = {
      {"same spooler and stem", [&](SpoolChainTest& t) { return t.setUp<unsigned short>(dir + "/caller", 0, &caller); },
       true},
      {"another stem", [&](SpoolChainTest& t) { return t.setUp<unsigned short>(dir + "/elsewhere", 0, &caller); },
       false},
      {"another spooler", [&](SpoolChainTest& t) { return t.setUp<unsigned short>(dir + "/caller", 0, &other); },
       false},
      {"more images",
       [&](SpoolChainTest& t) { return t.setUp<unsigned short>(dir + "/caller", 0, &caller, kImages + 1); }, false},
      {"built-in chain", [&](SpoolChainTest& t) { return t.setUp<unsigned short>(dir + "/builtin", 0); }, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(setUp<unsigned short>(dir + "/caller", 0, &caller), 0) << c.name;
    // Three images are enough: image 2 is the last, and its presence in the caller's spooler tells
    // below whether that spooler was reset.
    acquire<unsigned short>(3);
    EXPECT_EQ(setup->CleanupSpooler(), 0);
    ASSERT_TRUE(caller.IsImageAvailable(2)) << c.name;
    // Lendings counts how often ring memory was taken from the transport. It is read after the
    // first set-up, so an unchanged count after the second means the ring, and with it the chain,
    // was kept.
    const int lendings = Lendings();
    ASSERT_EQ(c.again(*this), 0) << c.name;
    EXPECT_EQ(Lendings() == lendings, c.reused) << c.name;
    if (c.reused) {
      // Reuse must not carry over the earlier acquisition: the spooler forgets image 2 and the
      // store starts again with none available.
      EXPECT_FALSE(caller.IsImageAvailable(2)) << c.name << ": the caller's spooler was reset";
      unsigned int first = 0, last = 0;
      store<unsigned short>()->GetAvailableImages(first, last);
      EXPECT_EQ(last, 0u) << c.name;
    }
    setup->Free();
  }
  // Built-in chains, compressed or not, are built anew every time.
  for (bool compress : {false, true}) {
    configuration.mCompress = compress;
    ASSERT_EQ(setUp<unsigned short>(dir + "/again", 0), 0);
    const int lendings = Lendings();
    ASSERT_EQ(setUp<unsigned short>(dir + "/again", 0), 0);
    // The second set-up is identical to the first and still takes ring memory exactly once more.
    EXPECT_EQ(Lendings(), lendings + 1) << compress;
  }
}

TEST_F(SpoolChainTest, CleanupWithoutAChainDoesNothing) {
  EXPECT_EQ(setup->CleanupSpooler(), 0);
  unsigned int image = 0;
  EXPECT_FALSE(setup->GetFirstSpoolFailure(image));
}

TEST_F(SpoolChainTest, TheFirstImageThatCouldNotBeWrittenIsKept) {
  configuration.mCompress = false;
  configuration.mMultiFile = false;
  // The folder does not exist, yet the set-up succeeds: single files are opened when an image is
  // written, so the failure comes up only during the acquisition.
  ASSERT_EQ(setUp<unsigned short>(dir + "/missing/folder/run", 0), 0);
  acquire<unsigned short>(4);
  setup->CleanupSpooler();
  // Image 0 is the expected failure, so the variable starts at 99 to show that the call really set
  // it.
  unsigned int image = 99;
  // All four images fail, but the first is the one reported; the later ones do not replace it.
  ASSERT_TRUE(setup->GetFirstSpoolFailure(image));
  EXPECT_EQ(image, 0u);
  unsigned int first = 0, last = 0;
  store<unsigned short>()->GetAvailableImages(first, last);
  EXPECT_EQ(last, 0u) << "no image counts as available";

  configuration.mCompress = true;
  // The same failure in the compressed 32-bit chain, where the coded records are what cannot be
  // written.
  ASSERT_EQ(setUp<unsigned int>(dir + "/missing/folder/run", 0), 0);
  acquire<unsigned int>(3);
  setup->CleanupSpooler();
  ASSERT_TRUE(setup->GetFirstSpoolFailure(image));
  EXPECT_EQ(image, 0u);
}

// Through the flat interface a controller-side spooler is reached by its
// adapter; giving the same spooler again keeps the adapter and the chain.
class SpooledFlatInterface : public TransportRingTest {};

// Goes through four set-ups on one handle: a first one, a repeat with the same spooler that must
// be reused, one with another spooler that must be rebuilt, and a 32-bit one with a format but no
// spooler that must be refused. A 16-bit set-up then succeeds under that same format.
TEST_F(SpooledFlatInterface, TheSameControllerSpoolerKeepsItsAdapterAndChain) {
  const std::string dir = KelvoTest::UniqueDir("flatchain");
  SetBudget(1);
  TAcquisitionMemoryStoreListener* listener = Listener();
  void* setup = AMAcquisitionSetupConstruct(TAcqMemDll::Callback, static_cast<TCircularBufferAllocator*>(transport));
  TAcquisitionSetupConfiguration configuration;
  configuration.mHeight = kRows;
  configuration.mWidth = kColumns;
  // The flat interface takes the configuration in its converted form. This is a separate object,
  // so a later change to configuration has to be converted and set again.
  TAMConfiguration words = ToAMConfiguration(configuration);
  AMAcquisitionSetupSetConfiguration(setup, &words);
  TMultiSpooler<unsigned int> format((dir + "/a").c_str(), kCallerFileBytes, 2, 4);
  TMultiSpooler<unsigned int> another((dir + "/a").c_str(), kCallerFileBytes, 2, 4);
  // The stem, length and image count stay the same on every call, which leaves the spooler as the
  // only thing that can decide about reuse.
  auto setUp = [&](TLegacySpooler<unsigned int>* spooler) {
    return AMAcquisitionSetupSetupSpooledUnsignedLong(setup, 4, kLength, 1, (dir + "/a").c_str(), 0, listener,
                                                      spooler);
  };

  ASSERT_EQ(setUp(&format), 0);
  auto* ring = static_cast<TCircularBufferType<unsigned int>*>(AMAcquisitionSetupGetCircularBufferUL(setup));
  ASSERT_NE(ring, nullptr);
  for (unsigned int image = 0; image < 4; ++image) {
    // Only the first pixel is given a known value, 1000 plus the image number, so image 3 must
    // come back with 1003.
    ring->GetImagePointer(static_cast<int>(image))[0] = 1000 + image;
    ring->NewImagesAcquired(image + 1);
  }
  EXPECT_EQ(AMAcquisitionSetupCleanupSpooler(setup), 0);
  EXPECT_EQ(SpoolRecords::IndexedImages(dir + "/a"), (std::vector<unsigned int>{0, 1, 2, 3}));
  std::vector<unsigned int> third(kLength);
  ASSERT_TRUE(format.Retrieve(3, third.data(), kLength));
  EXPECT_EQ(third[0], 1003u);
  // The list node gives access to the adapter the setup made around the caller's spooler. Its
  // pointer is kept to compare after the next set-up.
  TCircularBufferListNode* node = KelvoAcqMem::FindNode(static_cast<TAcquisitionSetup*>(setup));
  ASSERT_NE(node, nullptr);
  TSpoolerIF<unsigned int>* adapter = node->mSpoolerUL;

  const int lendings = Lendings();
  ASSERT_EQ(setUp(&format), 0);
  EXPECT_EQ(node->mSpoolerUL, adapter);
  EXPECT_EQ(Lendings(), lendings) << "reused";

  ASSERT_EQ(setUp(&another), 0);
  EXPECT_EQ(Lendings(), lendings + 1) << "rebuilt over the other spooler";
  // The adapter's address alone would not prove the change, so the adapter is asked which spooler
  // it wraps. The cast brings both sides to the same base pointer type.
  EXPECT_EQ(static_cast<TSpoolerIF<unsigned int>*>(node->mSpoolerUL)->GetSpooler(),
            static_cast<TLegacySpooler<unsigned int>*>(&another));

  configuration.mSpoolFormat = 2;
  words = ToAMConfiguration(configuration);
  AMAcquisitionSetupSetConfiguration(setup, &words);
  // Results of the flat set-ups are translated, so the refusal code 4 goes through the same
  // translation before it is compared.
  EXPECT_EQ(setUp(nullptr), AMTranslateSetupResult(4));
  EXPECT_EQ(AMAcquisitionSetupGetStoreType(setup), 0);
  EXPECT_EQ(AMAcquisitionSetupSetupSpooledUnsignedShort(setup, 4, kLength, 1, (dir + "/b").c_str(), 0, listener,
                                                        nullptr),
            0);
  // The handle is a plain pointer that nothing destroys automatically. It is destroyed here while
  // both spoolers still exist and before their folder is removed.
  AMAcquisitionSetupDestruct(setup);
  std::error_code error;
  std::filesystem::remove_all(dir, error);
}

}  // namespace
