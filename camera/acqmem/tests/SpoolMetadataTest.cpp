/*
 * Checks the ini description of a spooled acquisition and the wrapper that writes it beside the
 * images. The first group fills a TSpooledFilesMetadata through describe(), saves it to a folder,
 * and compares the bytes or loads them into a second object. The second group puts that document
 * and a real TMultiSpooler behind a TSpoolMetadata and sends images through the wrapper, watching
 * when acquisitionmetadata.ini appears in the stem's folder. Status codes of the document are 0
 * for success and 1 for refusal, whereas the spoolers return true for success.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "KelvoLog.h"
#include "KelvoTestFiles.h"
#include "MultiSpooler.h"
#include "SpoolMetadata.h"
#include "SpooledFilesMetadata.h"

namespace {

// The UTF-8 byte order mark. SaveFile puts it ahead of the first section, so byte comparisons have
// to include it.
const std::string kSignature = "\xEF\xBB\xBF";

// Fills the document as the set-up does, in the order of the file.
void describe(const TSpooledFilesMetadata& metadata, long width, long height, int bytesPerPixel, bool compressed) {
  // A failed ASSERT here returns from describe() only; the calling test carries on with a partly
  // filled document. The setters are callable through the const reference, so const does not mean
  // the document stays unchanged.
  ASSERT_EQ(0, metadata.SetMultiImageFileSize(31457280));
  ASSERT_EQ(0, metadata.SetMultiImageFilesPerDir(10));
  // Size and stride are derived, not passed in: 1024 x 1024 at 2 bytes gives 2097152 bytes and a
  // stride of 2048.
  ASSERT_EQ(0, metadata.SetImageSizeBytes(width * height * bytesPerPixel));
  ASSERT_EQ(0, metadata.SetAOIStride(width * bytesPerPixel));
  ASSERT_EQ(0, metadata.SetAOIHeight(height));
  ASSERT_EQ(0, metadata.SetAOIWidth(width));
  ASSERT_EQ(0, metadata.SetImageCompression(compressed));
  // Any pixel size other than 2 is described as Mono32, so callers should pass 2 or 4.
  ASSERT_EQ(0, metadata.SetPixelEncoding(bytesPerPixel == 2 ? ISpooledFilesMetadata::kMono16
                                                            : ISpooledFilesMetadata::kMono32));
  ASSERT_EQ(0, metadata.SetStorageLayout(ISpooledFilesMetadata::kFractionalMultiImageMultiDir));
}

// The library log in a file of its own, at debug severity.
class LogFile {
 public:
  LogFile() : mPath(KelvoTest::UniquePath("metadata.log")) {
    KelvoTest::WriteFile(mPath, "");
    KelvoLog::Initialise(mPath, KelvoLog::debug);
  }
  ~LogFile() { KelvoLog::Close(); }
  std::string Text() {
    // Flushing comes first so that the file holds the messages logged up to this call.
    KelvoLog::Flush();
    return KelvoTest::ReadFile(mPath);
  }

 private:
  std::string mPath;
};

// Pins the exact layout: section and key order, spaces around the equals sign, two blank lines
// between sections, booleans as words and a single final newline. A change to any of these fails
// here even if the file still loads.
TEST(SpooledFilesMetadata, WritesTheDescriptionByteForByte) {
  const std::string dir = KelvoTest::UniqueDir("meta16");
  TSpooledFilesMetadata metadata;
  describe(metadata, 1024, 1024, 2, false);
  ASSERT_EQ(0, metadata.SaveFile(dir.c_str()));
  EXPECT_EQ(kSignature +
                "[MultiImage]\n"
                "FileSize = 31457280\n"
                "FilesPerDir = 10\n"
                "\n\n"
                "[Data]\n"
                "ImageSizeBytes = 2097152\n"
                "AOIStride = 2048\n"
                "AOIHeight = 1024\n"
                "AOIWidth = 1024\n"
                "ImageCompression = false\n"
                "PixelEncoding = Mono16\n"
                "\n\n"
                "[Storage]\n"
                "Layout = FractionalMultiImageMultiDir\n",
            KelvoTest::ReadFile(dir + "/acquisitionmetadata.ini"));
}

TEST(SpooledFilesMetadata, ReadsBackWhatAnotherConfigurationWrote) {
  const std::string dir = KelvoTest::UniqueDir("meta32");
  TSpooledFilesMetadata metadata;
  describe(metadata, 1024, 1024, 2, false);
  describe(metadata, 512, 256, 4, true);  // set again: values replaced in place
  // Backslashes count as separators and a trailing one is not doubled.
  ASSERT_EQ(0, metadata.SaveFile((dir + "\\").c_str()));

  TSpooledFilesMetadata reader;
  ASSERT_EQ(0, reader.LoadFile(dir.c_str()));
  // Pairs a getter with its expected value, so the six numeric keys share one loop through a
  // pointer to member.
  struct Long {
    ISpooledFilesMetadata::Code (TSpooledFilesMetadata::*get)(long&) const;
    long expected;
  };
  // The expected values belong to the second describe(): 512 x 256 x 4 = 524288 bytes. The stride,
  // 512 x 4 = 2048, equals that of the first call, so it cannot show the replacement; size, height
  // and width can.
  for (const Long& key : {Long{&TSpooledFilesMetadata::GetMultiImageFileSize, 31457280},
                          Long{&TSpooledFilesMetadata::GetMultiImageFilesPerDir, 10},
                          Long{&TSpooledFilesMetadata::GetImageSizeBytes, 524288},
                          Long{&TSpooledFilesMetadata::GetAOIStride, 2048},
                          Long{&TSpooledFilesMetadata::GetAOIHeight, 256},
                          Long{&TSpooledFilesMetadata::GetAOIWidth, 512}}) {
    // Starts at a value no key expects, so a getter that reports success without writing is
    // caught.
    long value = -1;
    EXPECT_EQ(0, (reader.*key.get)(value));
    EXPECT_EQ(key.expected, value);
  }
  bool compressed = false;
  EXPECT_EQ(0, reader.GetImageCompression(compressed));
  EXPECT_TRUE(compressed);
  ISpooledFilesMetadata::PixelEncodingType encoding = ISpooledFilesMetadata::kMono16;
  EXPECT_EQ(0, reader.GetPixelEncoding(encoding));
  EXPECT_EQ(ISpooledFilesMetadata::kMono32, encoding);
  // Zero-initialised, and zero is a layout SetStorageLayout refuses, so a match below has to come
  // from the getter.
  ISpooledFilesMetadata::StorageLayoutType layout{};
  EXPECT_EQ(0, reader.GetStorageLayout(layout));
  EXPECT_EQ(ISpooledFilesMetadata::kFractionalMultiImageMultiDir, layout);
  // A loaded document takes no second file.
  EXPECT_EQ(1, reader.LoadFile(dir.c_str()));
}

TEST(SpooledFilesMetadata, RefusesValuesItCannotDescribe) {
  // Has to exist before the first refused call, since the messages are searched for at the end.
  LogFile log;
  const std::string dir = KelvoTest::UniqueDir("refused");
  TSpooledFilesMetadata metadata;
  // Nothing set yet: there is nothing to save, and nothing to read.
  EXPECT_EQ(1, metadata.SaveFile(dir.c_str()));
  EXPECT_FALSE(KelvoTest::FileExists(dir + "/acquisitionmetadata.ini"));
  // A failed getter must leave its output alone, which the 42 makes visible.
  long value = 42;
  EXPECT_EQ(1, metadata.GetAOIWidth(value));
  EXPECT_EQ(42, value);

  // The refused zero is not stored either: the getter that follows still finds no width.
  EXPECT_EQ(1, metadata.SetAOIWidth(0));
  EXPECT_EQ(1, metadata.GetAOIWidth(value));
  ASSERT_EQ(0, metadata.SetPixelEncoding(ISpooledFilesMetadata::kMono16));
  // A refused encoding must not disturb the one already set; Mono16 is read back below.
  EXPECT_EQ(1, metadata.SetPixelEncoding(static_cast<ISpooledFilesMetadata::PixelEncodingType>(3)));
  ISpooledFilesMetadata::PixelEncodingType encoding = ISpooledFilesMetadata::kMono32;
  EXPECT_EQ(0, metadata.GetPixelEncoding(encoding));
  EXPECT_EQ(ISpooledFilesMetadata::kMono16, encoding);
  EXPECT_EQ(1, metadata.SetStorageLayout(static_cast<ISpooledFilesMetadata::StorageLayoutType>(0)));
  EXPECT_EQ(1, metadata.SaveFile(nullptr));
  EXPECT_EQ(1, metadata.LoadFile(nullptr));

  // The messages are matched as substrings, so their order and whatever surrounds them in the log
  // are not checked.
  const std::string text = log.Text();
  for (const char* message :
       {"TSpooledFilesMetadata::writeIfGreaterThanZero - _l_value(0) cannot be less than 1",
        "TSpooledFilesMetadata::SetPixelEncoding - Pixel Encoding invalid 3",
        "TSpooledFilesMetadata::SetStorageLayout - Storage layout invalid 0",
        "TSpooledFilesMetadata::SaveFile - _psz_filePath cannot be NULL",
        "TSpooledFilesMetadata::LoadFile - _psz_filePath cannot be NULL",
        "TSpooledFilesMetadata::SaveFile - Failed to save file "})
    EXPECT_NE(std::string::npos, text.find(message)) << message;
}

TEST(SpooledFilesMetadata, RefusesAFileWithAnUnknownEncodingOrLayout) {
  const std::string dir = KelvoTest::UniqueDir("unknown");
  // Written without the signature or blank lines, and it still loads. The unknown words surface
  // only when the typed getters try to translate them, and those leave their outputs unchanged.
  ASSERT_TRUE(KelvoTest::WriteFile(dir + "/acquisitionmetadata.ini",
                                   "[Data]\nPixelEncoding = Mono12\n[Storage]\nLayout = Flat\n"));
  TSpooledFilesMetadata reader;
  ASSERT_EQ(0, reader.LoadFile(dir.c_str()));
  ISpooledFilesMetadata::PixelEncodingType encoding = ISpooledFilesMetadata::kMono32;
  EXPECT_EQ(1, reader.GetPixelEncoding(encoding));
  EXPECT_EQ(ISpooledFilesMetadata::kMono32, encoding);
  ISpooledFilesMetadata::StorageLayoutType layout = ISpooledFilesMetadata::kFractionalMultiImageMultiDir;
  EXPECT_EQ(1, reader.GetStorageLayout(layout));
  TSpooledFilesMetadata none;
  EXPECT_EQ(1, none.LoadFile((dir + "/missing").c_str()));
}

TEST(SpoolMetadata, WritesTheFileOncePerAcquisitionAfterTheFirstImage) {
  const std::string stem = KelvoTest::UniqueDir("wrapper") + "/spool";
  const std::string file = stem + "/acquisitionmetadata.ini";
  TSpooledFilesMetadata metadata;
  describe(metadata, 8, 4, 2, false);
  TMultiSpooler<unsigned short> spooler(stem.c_str(), 1000, 2, 0);
  TSpoolMetadata<unsigned short> wrapper(&spooler, &metadata);

  // 32 pixels match the 8 x 4 image described above.
  std::vector<unsigned short> pixels(32, 5);
  EXPECT_FALSE(KelvoTest::FileExists(file));
  ASSERT_TRUE(wrapper.Spool(0, pixels.data(), 32));
  ASSERT_TRUE(KelvoTest::FileExists(file));
  EXPECT_EQ(0u, KelvoTest::ReadFile(file).find(kSignature + "[MultiImage]\n"));
  // Deleting the file makes a second write detectable: image 1 must not bring it back.
  std::remove(file.c_str());
  ASSERT_TRUE(wrapper.Spool(1, pixels.data(), 32));
  EXPECT_FALSE(KelvoTest::FileExists(file));

  // Reset starts a new acquisition: the next image writes the description again, and the count
  // below is 1 although two images were spooled before.
  wrapper.Reset();
  ASSERT_TRUE(wrapper.Spool(0, pixels.data(), 32));
  EXPECT_TRUE(KelvoTest::FileExists(file));
  EXPECT_EQ(1u, wrapper.GetNumberAvailable());
  std::vector<unsigned short> read(32);
  ASSERT_TRUE(wrapper.Retrieve(0, read.data(), 32));
  EXPECT_EQ(pixels, read);
  // GetStem is given no length, so the buffer must have the size of this constant.
  char given[kAMStemLength] = {};
  wrapper.GetStem(given);
  EXPECT_EQ(stem, given);
}

TEST(SpoolMetadata, PassesOnTheSpoolersFailure) {
  const std::string dir = KelvoTest::UniqueDir("wrapfail");
  // A regular file stands where the stem needs a parent folder, so the spool folder cannot be
  // created and the first image fails.
  ASSERT_TRUE(KelvoTest::WriteFile(dir + "/plain", "x"));
  const std::string stem = dir + "/plain/spool";
  TSpooledFilesMetadata metadata;
  describe(metadata, 8, 4, 2, false);
  TMultiSpooler<unsigned short> spooler(stem.c_str(), 1000, 2, 0);
  TSpoolMetadata<unsigned short> wrapper(&spooler, &metadata);
  std::vector<unsigned short> pixels(32, 5);
  EXPECT_FALSE(wrapper.Spool(0, pixels.data(), 32));
}

TEST(SpoolMetadata, IndexAndMetadataFilesRefuseWhatIsPlantedAtTheirNames) {
  enum Kind { kLink, kFolder, kFifo };
  // Indexed by Kind, so the order must follow the enumerators.
  const char* const kindNames[] = {"symbolic link", "folder", "FIFO"};
  for (const char* name : {"Header.dat", "acquisitionmetadata.ini"}) {
    for (Kind kind : {kLink, kFolder, kFifo}) {
      const std::string what = std::string(kindNames[kind]) + " at " + name;
      const std::string stem = KelvoTest::UniqueDir("planted");
      // The target lies beside the stem folder, not in it, so it changes only if something writes
      // through the link.
      const std::string target = stem + ".target";
      ASSERT_TRUE(KelvoTest::WriteFile(target, "not the library's\n"));
      ::chmod(target.c_str(), 0600);
      const std::string at = stem + "/" + name;
      if (kind == kLink) ASSERT_EQ(0, ::symlink(target.c_str(), at.c_str())) << what;
      if (kind == kFolder) ASSERT_EQ(0, ::mkdir(at.c_str(), 0755)) << what;
      // A blocking open for writing on a FIFO waits for a reader, and there is none here, so such
      // an open would hang the test instead of failing it.
      if (kind == kFifo) ASSERT_EQ(0, ::mkfifo(at.c_str(), 0644)) << what;

      TSpooledFilesMetadata metadata;
      describe(metadata, 8, 4, 2, false);
      TMultiSpooler<unsigned short> spooler(stem.c_str(), 1000, 2, 0);
      TSpoolMetadata<unsigned short> wrapper(&spooler, &metadata);
      wrapper.Reset();
      std::vector<unsigned short> pixels(32, 5);
      const bool index = std::string(name) == "Header.dat";
      // No index, no image; the metadata is a description the spool goes on without.
      EXPECT_EQ(!index, wrapper.Spool(0, pixels.data(), 32)) << what;
      unsigned int failure = 99;
      EXPECT_EQ(index, spooler.GetFirstFailure(failure)) << what;
      if (index) EXPECT_EQ(0u, failure) << what;
      // Saving directly shows what Spool does not report: it succeeds when only Header.dat is
      // occupied and fails when the metadata name itself is.
      EXPECT_EQ(index, metadata.SaveFile(stem.c_str()) == 0) << what;

      struct stat info {};
      EXPECT_EQ("not the library's\n", KelvoTest::ReadFile(target)) << what;
      // The mask drops the file type and keeps the permission bits, so a mode change made through
      // the link would show.
      EXPECT_TRUE(::stat(target.c_str(), &info) == 0 && (info.st_mode & 07777) == 0600) << what;
      // lstat examines the entry itself; stat would follow the link and hide its replacement by a
      // regular file.
      ASSERT_EQ(0, ::lstat(at.c_str(), &info)) << what;
      const bool kept = kind == kLink ? S_ISLNK(info.st_mode) : kind == kFolder ? S_ISDIR(info.st_mode)
                                                                             : S_ISFIFO(info.st_mode);
      EXPECT_TRUE(kept) << what;
      std::error_code error;
      // Removing the folder deletes the link but not what it points to, hence the separate removal
      // of the target.
      std::filesystem::remove_all(stem, error);
      std::remove(target.c_str());
    }
  }
}

}  // namespace
