// Feeds arbitrary file contents to every call of the FITS read side: whatever
// the file holds, each call must answer with a status, without aborting,
// reading or writing out of bounds, leaking, or undefined arithmetic.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FitsStagedHandle.h"

namespace {

// Images larger than this are not read back: the fuzzer's files are small and
// a header may claim any size.
constexpr int64_t kMaxPixels = 1 << 20;

std::string FilePath() {
  const char* tmp = std::getenv("KELVO_TEST_TMP");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/fits_read_fuzz_" + std::to_string(getpid()) + ".fits";
}

void ReadStaged(const char* path) {
  FitsStagedHandle* h = stagedgetnextavailablehandle();
  if (h == nullptr) return;
  if (stagedreadstart(h, path) == 0) {
    stagedreadkeys(h);
    if (h->pixelsPerImage > 0 && h->pixelsPerImage <= kMaxPixels && h->imageCount > 0) {
      std::vector<float> image(static_cast<size_t>(h->pixelsPerImage));
      stagedreadgetimage(h, image.data(), 0);
      stagedreadgetimage(h, image.data(), h->imageCount - 1);
    }
  }
  stagedreadend(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = FilePath();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  ReadStaged(path.c_str());
  int64_t points = 0;
  if (getnumberpoints(path.c_str(), &points) == 0 && points >= 0 && points <= kMaxPixels) {
    std::vector<float> all(static_cast<size_t>(points) + 1);
    readimage(path.c_str(), all.data(), points);
  }
  int cards = 0;
  if (getnumberkeys(path.c_str(), &cards) == 0 && cards >= 0 && cards < 10000) {
    // An array one line longer than the cards (the empty line that ends it)
    // and one exactly as long, which must be refused.
    for (int lines : {cards + 1, cards}) {
      std::vector<char> header(static_cast<size_t>(lines) * FITS_HEADER_LINE_LENGTH);
      readheader(path.c_str(), reinterpret_cast<char(*)[FITS_HEADER_LINE_LENGTH]>(header.data()), lines);
    }
  }
  std::remove(path.c_str());
  return 0;
}
