// Both built-in spool layouts on a file system that has no room for the next
// image: a file-size limit (RLIMIT_FSIZE, with SIGXFSZ ignored, as a process
// that sets a limit does) and a file system that is full (a small tmpfs of a
// mount namespace of its own). Each case runs in a child process, so a store
// into a file mapping that the file system cannot back would end the child
// with SIGBUS: the spool must refuse the image with its failure instead,
// keep the first failure, and leave the earlier images readable.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CircularBufferAllocator.h"
#include "KelvoFileSystemLimits.h"
#include "KelvoTestFiles.h"
#include "MultiSpooler.h"
#include "SingleSpooler.h"

namespace {

constexpr unsigned int kPixels = 32 * 1024;  // 64 KiB images

std::vector<unsigned short> image(unsigned int index) {
  std::vector<unsigned short> pixels(kPixels);
  for (unsigned int i = 0; i < kPixels; ++i) pixels[i] = static_cast<unsigned short>(index * 7919 + i);
  return pixels;
}

// Spools image 0, brings the file system to its limit, then spools images 1
// and 2. 0 when image 0 was taken, 1 and 2 were refused with 1 as the first
// failure, and image 0 reads back whole; else the number of the first check
// that did not hold.
template <typename Spooler>
int SpoolPastTheLimit(TLegacySpooler<unsigned short>& spooler, Spooler& layout, const std::function<void()>& limit) {
  spooler.Reset();
  auto first = image(0);
  if (!spooler.Spool(0, first.data(), kPixels)) return 10;
  limit();
  for (unsigned int index : {1u, 2u}) {
    auto pixels = image(index);
    if (spooler.Spool(index, pixels.data(), kPixels)) return 11;
  }
  unsigned int failure = 0;
  if (!layout.GetFirstFailure(failure) || failure != 1) return 12;
  std::vector<unsigned short> read(kPixels, 0);
  if (!spooler.Retrieve(0, read.data(), kPixels) || read != first) return 13;
  return 0;
}

struct Limit {
  const char* name;
  // Applied in the child before image 0 (prepare: false when the system
  // cannot) and after it (limit).
  std::function<bool(const std::string& dir)> prepare;
  std::function<void()> limit;
};

std::vector<Limit> Limits() {
  const auto noSignal = [](const std::string&) { return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR; };
  return {
      {"file-size limit of 0", noSignal, [] { KelvoTest::LimitFileSize(0); }},
      {"file-size limit below one image", noSignal, [] { KelvoTest::LimitFileSize(kPixels); }},
      // Room for image 0 and what goes with it, not for image 1.
      {"full file system", [](const std::string& dir) { return KelvoTest::MountSmallFileSystem(dir, 96); }, [] {}},
  };
}

void RunEachLimit(const char* layout, const std::function<int(const std::string& dir, const Limit& limit)>& spool) {
  for (const Limit& limit : Limits()) {
    const std::string dir = KelvoTest::UniqueDir(std::string("fslimit_") + layout);
    const int status = KelvoTest::InChild([&] {
      if (!limit.prepare(dir)) return KelvoTest::kNoFileSystemNamespace;
      return spool(dir, limit);
    });
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    if (status == KelvoTest::kNoFileSystemNamespace) {
      std::printf("%s, %s: no user namespace to mount a file system in; not run here\n", layout, limit.name);
      continue;
    }
    EXPECT_EQ(status, 0) << layout << ", " << limit.name << " (128 + 7 is SIGBUS)";
  }
}

TEST(SpoolFileSystemLimits, SingleFileSpoolRefusesWhatDoesNotFitAndKeepsEarlierImages) {
  RunEachLimit("single", [](const std::string& dir, const Limit& limit) {
    TSingleSpooler<unsigned short, unsigned short> spooler((dir + "/run").c_str());
    return SpoolPastTheLimit(spooler, spooler, limit.limit);
  });
}

TEST(SpoolFileSystemLimits, MultiFileSpoolRefusesWhatDoesNotFitAndKeepsEarlierImages) {
  RunEachLimit("multi", [](const std::string& dir, const Limit& limit) {
    // One image per data file: image 1 needs a file of its own.
    TMultiSpooler<unsigned short> spooler((dir + "/spool").c_str(), kPixels * sizeof(unsigned short), 4, 3);
    return SpoolPastTheLimit(spooler, spooler, limit.limit);
  });
}

}  // namespace
