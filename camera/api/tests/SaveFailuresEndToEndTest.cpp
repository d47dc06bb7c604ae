// Saves that cannot produce their file, end to end through libkelvo.so: a
// folder that is missing, a folder that is a plain file, a read-only file
// system and a file-size limit each make every save answer 20066, and none
// reports a file it could not finish as saved.
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <functional>

#include "KelvoFileSystemLimits.h"
#include "LoadedAcquisitionFixture.h"

namespace {

constexpr unsigned kSeries = 3;

class SaveFailuresEndToEndTest : public LoadedAcquisitionTest {
 protected:
  struct TSave {
    const char* name;
    std::function<unsigned int(char*)> save;
  };

  void SetUp() override {
    LoadedAcquisitionTest::SetUp();
    BringUp();
    commented = reinterpret_cast<decltype(&::SaveAsCommentedKmf)>(dlvsym(kelvo.handle, "SaveAsCommentedKmf", "KELVO"));
    calibrated =
        reinterpret_cast<decltype(&::SaveAsCalibratedKmf)>(dlvsym(kelvo.handle, "SaveAsCalibratedKmf", "KELVO"));
    ASSERT_NE(commented, nullptr);
    ASSERT_NE(calibrated, nullptr);
    SetSeries(kSeries);
    Acquire(kSeries);
  }

  // Every save call, in each of its file layouts, of the acquired series.
  std::vector<TSave> Saves() {
    return {
        {"fits4.fits", [&](char* p) { return call.SaveAsFITS(p, 4); }},
        {"fits0.fits", [&](char* p) { return call.SaveAsFITS(p, 0); }},
        {"series.edf", [&](char* p) { return call.SaveAsEDF(p, 0); }},
        {"each.edf", [&](char* p) { return call.SaveAsEDF(p, 1); }},
        {"pages.tif", [&](char* p) { return call.SaveAsTiffEx(p, nullptr, 0, 1, 1); }},
        {"grey.tif", [&](char* p) { return call.SaveAsTiff(p, palette, 1, 1); }},
        {"series.kmf", [&](char* p) { return call.SaveAsKmf(p); }},
        {"commented.kmf", [&](char* p) { return commented(p, comment); }},
        {"calibrated.kmf", [&](char* p) { return calibrated(p, 1, 1, calibration, 0.0f); }},
        {"i2.raw", [&](char* p) { return call.SaveAsRaw(p, 1); }},
        {"i4.raw", [&](char* p) { return call.SaveAsRaw(p, 2); }},
        {"f4.raw", [&](char* p) { return call.SaveAsRaw(p, 3); }},
        {"run.bmp", [&](char* p) { return call.SaveAsBmp(p, "", 0, 0); }},
    };
  }

  // Runs every save into folder in a child process (prepared by setUp
  // there); each that does not answer 20066 is named on the child's stderr
  // and counted in its exit status. The child ends itself should a lock
  // copied from a thread of the parent keep it waiting.
  int SavesInChild(const std::string& folder, const std::function<bool()>& setUp) {
    return RunInChild([&] {
      ::alarm(60);
      if (!setUp()) return int{KelvoTest::kNoFileSystemNamespace};
      int wrong = 0;
      for (TSave& s : Saves()) {
        std::string path = folder + "/" + s.name;
        const unsigned int code = s.save(&path[0]);
        if (code != STATUS_PARAM1_INVALID) {
          std::fprintf(stderr, "%s answered %u\n", s.name, code);
          ++wrong;
        }
      }
      return wrong;
    });
  }

  decltype(&::SaveAsCommentedKmf) commented = nullptr;
  decltype(&::SaveAsCalibratedKmf) calibrated = nullptr;
  char comment[8] = "note";
  char palette[1] = "";
  float calibration[4] = {1.0f, 2.0f, 0.0f, 0.0f};
};

TEST_F(SaveFailuresEndToEndTest, AFolderThatCannotHoldTheFileIsRefusedAndLeavesNothing) {
  const std::string plain = File("plain");
  KelvoTest::WriteFile(plain, "not a folder");
  for (const std::string& folder : {File("missing"), plain}) {
    for (TSave& s : Saves()) {
      std::string path = folder + "/" + s.name;
      EXPECT_EQ(s.save(&path[0]), STATUS_PARAM1_INVALID) << path;
      EXPECT_FALSE(KelvoTest::FileExists(path)) << path;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(File("missing")));
  EXPECT_EQ(KelvoTest::ReadFile(plain), "not a folder");

  // The same saves into the test's folder succeed: the refusals above came
  // from the folders alone.
  for (TSave& s : Saves()) {
    std::string path = File(s.name);
    EXPECT_EQ(s.save(&path[0]), STATUS_SUCCESS) << s.name << Log();
  }
}

TEST_F(SaveFailuresEndToEndTest, AReadOnlyFileSystemIsRefused) {
  // Mode bits do not stop a privileged process; a file system mounted read
  // only stops every process.
  const std::string folder = File("readonly");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const int status = SavesInChild(folder, [&] {
    return KelvoTest::MountSmallFileSystem(folder, 1024) &&
           ::mount("none", folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  });
  if (status == KelvoTest::kNoFileSystemNamespace) GTEST_SKIP() << "no mount namespace of a child's own here";
  EXPECT_EQ(status, 0) << "saves that did not answer 20066 are named above";
}

TEST_F(SaveFailuresEndToEndTest, WritesFailingUnderAFileSizeLimitAreNoSave) {
  // 200 bytes is below the smallest of these files (the 16-bit raw file of
  // three 64-pixel images, 384 bytes), so each write runs into the limit.
  const int status = SavesInChild(files, [] { return KelvoTest::LimitFileSize(200); });
  EXPECT_EQ(status, 0) << "saves that did not answer 20066 are named above";
  // A save after the limited child writes its whole file again.
  std::string path = File("i2.raw");
  ASSERT_EQ(call.SaveAsRaw(&path[0], 1), STATUS_SUCCESS);
  EXPECT_EQ(std::filesystem::file_size(path), kSeries * kPixels * 2);
}

}  // namespace
