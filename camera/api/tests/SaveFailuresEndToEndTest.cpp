// Saves that cannot produce their file, end to end through libkelvo.so: a
// folder that is missing, a folder that is a plain file and a file-size
// limit each make every save answer 20066, and none reports a file it could
// not finish as saved.
#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <utility>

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

TEST_F(SaveFailuresEndToEndTest, WritesFailingUnderAFileSizeLimitAreNoSave) {
  // 200 bytes is below the smallest of these files (the 16-bit raw file of
  // three 64-pixel images, 384 bytes), so each write runs into the limit; a
  // write past it fails with its error instead of SIGXFSZ. The limit is the
  // process's own soft one, given back before anything is checked.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*previous)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 200;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<std::pair<std::string, unsigned int>> answers;
  for (TSave& s : Saves()) {
    std::string path = File(s.name);
    answers.emplace_back(s.name, s.save(&path[0]));
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  for (const auto& [name, code] : answers) EXPECT_EQ(code, STATUS_PARAM1_INVALID) << name;

  // Without the limit the same save writes its whole file again.
  std::string path = File("i2.raw");
  ASSERT_EQ(call.SaveAsRaw(&path[0], 1), STATUS_SUCCESS);
  EXPECT_EQ(std::filesystem::file_size(path), kSeries * kPixels * 2);
}

}  // namespace
