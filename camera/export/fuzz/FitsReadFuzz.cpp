// Feeds arbitrary file contents to every call of the FITS read side: whatever
// the file holds, each call must answer with a status, without aborting,
// reading or writing out of bounds, leaking, or undefined arithmetic.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "KelvoFuzzFiles.h"
#include "FitsStagedHandle.h"

namespace {

// Images larger than this are not read back: the fuzzer's files are small and
// a header may claim any size.
constexpr int64_t kMaxPixels = 1 << 16;

// A heap array of exactly n values, so one value read or written past it
// shows.
std::unique_ptr<float[]> Exact(int64_t n) { return std::unique_ptr<float[]>(new float[n > 0 ? n : 1]); }

void ReadStaged(const char* path) {
  FitsStagedHandle* h = stagedgetnextavailablehandle();
  if (h == nullptr) return;
  if (stagedreadstart(h, path) == 0) {
    stagedreadkeys(h);
    // Every getter of what the keys filled in.
    TKelvoRect image, subimage;
    getrect(h, &image, &subimage);
    for (int i = 0; i <= 3; ++i) {
      TKelvoRect track;
      getsubrect(h, i, &track);
      float threshold = 0;
      getPhotonCountingThreshold(h, i, &threshold);
    }
    double coefficients[4] = {};
    getcalibration(h, coefficients);
    int version[4] = {};
    getdllver(h, version);
    int64_t axes[9] = {};
    getaxes(h, axes);
    char irig[kFitsIRIGDataSize] = {};
    getIRIGData(h, irig);
    unsigned char irigAvailable = 0;
    getIRIGDataAvailable(h, &irigAvailable);
    TICCDSave iccd;
    getICCDInfo(h, &iccd);
    // Text getters into arrays of every small size.
    for (size_t size = 1; size <= 24; ++size) {
      std::unique_ptr<char[]> text(new char[size]);
#define KELVO_FITS_GET_TEXT(suffix, field) get##suffix(h, text.get(), size);
      KELVO_FITS_TEXT_FIELDS(KELVO_FITS_GET_TEXT)
#undef KELVO_FITS_GET_TEXT
    }
#define KELVO_FITS_GET_SCALAR(type, suffix, field) \
  {                                                \
    type value{};                                  \
    get##suffix(h, &value);                        \
  }
    KELVO_FITS_SCALAR_FIELDS(KELVO_FITS_GET_SCALAR)
#undef KELVO_FITS_GET_SCALAR
    if (h->pixelsPerImage > 0 && h->pixelsPerImage <= kMaxPixels && h->imageCount > 0) {
      auto buffer = Exact(h->pixelsPerImage);
      for (int64_t index : {int64_t{0}, h->imageCount / 2, h->imageCount - 1, h->imageCount, int64_t{-1}})
        stagedreadgetimage(h, buffer.get(), index);
    }
  }
  stagedreadend(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = KelvoFuzz::ScratchPath("fits_read_fuzz.fits");
  if (!KelvoFuzz::WriteInput(path, data, size)) return 0;

  ReadStaged(path.c_str());
  int64_t points = 0;
  if (getnumberpoints(path.c_str(), &points) == 0 && points >= 0 && points <= kMaxPixels) {
    // A buffer of exactly the pixels, and one pixel short, which must be
    // refused.
    for (int64_t length : {points, points - 1}) {
      auto buffer = Exact(length);
      const int status = readimage(path.c_str(), buffer.get(), length);
      if (length < points && status == 0) std::abort();
    }
  }
  int cards = 0;
  if (getnumberkeys(path.c_str(), &cards) == 0 && cards >= 0 && cards < 10000) {
    // An array one line longer than the cards (the empty line that ends it)
    // and one exactly as long, which must be refused.
    for (int lines : {cards + 1, cards}) {
      std::vector<char> header(static_cast<size_t>(lines) * FITS_HEADER_LINE_LENGTH);
      const int status =
          readheader(path.c_str(), reinterpret_cast<char(*)[FITS_HEADER_LINE_LENGTH]>(header.data()), lines);
      if (lines == cards && status == 0) std::abort();
    }
  }
  std::remove(path.c_str());
  return 0;
}
