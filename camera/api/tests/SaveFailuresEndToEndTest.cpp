// Saves that cannot produce their file, end to end through libkelvo.so: a
// folder that is missing, a folder that is a plain file, a file-size limit
// and a FIFO or socket at the file's name each make every save answer 20066,
// and none reports a file it could not finish as saved.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

TEST_F(SaveFailuresEndToEndTest, AFifoOrSocketAtTheNameIsRefusedAtOnceAndLeftAsItIs) {
  enum TKind { kFifoWithReader, kFifo, kSocket };
  const char* const kinds[] = {"FIFO with a reader", "FIFO", "socket"};
  int folder = 0;
  const auto freshFolder = [&] {
    const std::string dir = File("planted" + std::to_string(folder++));
    std::filesystem::create_directory(dir);
    return dir;
  };
  const auto namesIn = [](const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  for (TSave& s : Saves()) {
    // The name the save writes first: that of the first file it makes in an
    // empty folder.
    const std::string probe = freshFolder();
    std::string path = probe + "/" + s.name;
    ASSERT_EQ(s.save(&path[0]), STATUS_SUCCESS) << s.name << Log();
    const std::string first = namesIn(probe).front();
    for (TKind kind : {kFifoWithReader, kFifo, kSocket}) {
      const std::string what = std::string(kinds[kind]) + " at " + first;
      const std::string dir = freshFolder();
      const std::string at = dir + "/" + first;
      int reader = -1;
      int socket = -1;
      if (kind == kSocket) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (at.size() >= sizeof address.sun_path) continue;  // A folder too deep to bind in.
        std::strcpy(address.sun_path, at.c_str());
        socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << what;
      } else {
        ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0) << what;
        // A reader that never reads: whatever the save sent would wait in
        // the pipe.
        if (kind == kFifoWithReader) reader = ::open(at.c_str(), O_RDONLY | O_NONBLOCK);
      }
      path = dir + "/" + s.name;
      EXPECT_EQ(s.save(&path[0]), STATUS_PARAM1_INVALID) << what;
      struct stat info {};
      ASSERT_EQ(::lstat(at.c_str(), &info), 0) << what;
      EXPECT_TRUE(kind == kSocket ? S_ISSOCK(info.st_mode) : S_ISFIFO(info.st_mode)) << what;
      EXPECT_EQ(namesIn(dir), std::vector<std::string>{first}) << what;
      if (reader >= 0) {
        char byte = 0;
        const ssize_t got = ::read(reader, &byte, 1);
        const int error = errno;
        // No writer left (0) or one still there that wrote nothing.
        EXPECT_TRUE(got == 0 || (got == -1 && error == EAGAIN)) << what << ": bytes were sent";
        ::close(reader);
      }
      if (socket >= 0) ::close(socket);
    }
  }
}

}  // namespace
