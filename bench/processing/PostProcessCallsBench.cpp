// The post-processing calls and the white balance on buffers beyond the
// last-level cache, each against memcpy of the same bytes in the same run:
// the calls add no copy to the filters they run (the filters' own figures
// are those of bench_processing_filters).
#include <cstring>
#include <vector>

#include "KelvoBench.h"
#include "kelvo.h"

namespace {

constexpr int kSide = 1024;
constexpr int kPixels = kSide * kSide;
constexpr int kRounds = 3;

// The first member of the pair holds the times of the call under test, the second those of memcpy.
// The best of each is used, over the same number of megabytes.
void Report(const char* name, double megabytes, const std::pair<KelvoBench::Times, KelvoBench::Times>& times) {
  KelvoBench::ReportThroughputOf(name, megabytes, times.first.Best(), times.second.Best(), "MB/s");
}

}  // namespace

int main() {
  // One image is 4 MiB of 32-bit values. With a 32 MiB cache the target is 64 MiB, so 64 / 4 + 1 =
  // 17 images, or 17825792 values and about 71.3 MB.
  const int images = static_cast<int>(KelvoBench::FramesBeyondCache(std::size_t{kPixels} * 4, 2));
  const int values = images * kPixels;
  std::vector<kelvo32> in(static_cast<std::size_t>(values)), out(in.size()), copy(in.size());
  for (int k = 0; k < values; ++k) in[k] = 500 + (k * 7919) % 100 + (k % 997 == 0 ? 5000 : 0);
  const double megabytes = values * 4.0 / 1e6;
  // The reference reads the same input as the calls but writes to a buffer of its own, so it does
  // not touch their output.
  const auto memcpyAll = [&] { std::memcpy(copy.data(), in.data(), in.size() * 4); };
  const auto require = [](unsigned int code, const char* what) {
    KelvoBench::Require(code == STATUS_SUCCESS, what);
  };

  Report("post_process_recursive_average", megabytes, KelvoBench::Alternate(kRounds, [&] {
    require(PostProcessDataAveraging(in.data(), out.data(), values, images, 5, kSide, kSide, 1, 4), "average");
  }, memcpyAll));
  Report("post_process_count_convert", megabytes, KelvoBench::Alternate(kRounds, [&] {
    require(PostProcessCountConvert(in.data(), out.data(), values, images, 100, 1, 1, 0.5f, 4.0f, kSide, kSide),
            "convert");
  }, memcpyAll));
  // The two entries match the count of 2 passed just before the array in the call below.
  float thresholds[2] = {520.0f, 4000.0f};
  Report("post_process_photon_counting", megabytes, KelvoBench::Alternate(kRounds, [&] {
    require(PostProcessPhotonCounting(in.data(), out.data(), values, images, images, 2, thresholds, kSide, kSide),
            "photon counting");
  }, memcpyAll));
  Report("post_process_noise_filter", megabytes, KelvoBench::Alternate(kRounds, [&] {
    // This call is given one image of kPixels values at a time, so the loop steps through input
    // and output together. One timed round still covers the whole buffer, as memcpy does.
    for (int i = 0; i < images; ++i)
      require(PostProcessNoiseFilter(in.data() + i * kPixels, out.data() + i * kPixels, kPixels, 0, 1, 3.0f, kSide,
                                     kSide),
              "noise filter");
  }, memcpyAll));

  // Three planes of 16-bit values, balanced in place.
  std::vector<WORD> red(in.size()), green(in.size()), blue(in.size()), planes(in.size() * 3);
  // The planes get different levels so that there is an imbalance to work on: a count of 600 gives
  // red 300, green 600 and blue 200.
  for (std::size_t k = 0; k < in.size(); ++k) {
    red[k] = static_cast<WORD>(in[k] / 2);
    green[k] = static_cast<WORD>(in[k]);
    blue[k] = static_cast<WORD>(in[k] / 3);
  }
  float relR = 1.0f, relB = 1.0f;
  // All images are treated as one picture kSide wide and kSide * images high, so a single call
  // covers the whole buffer. The last column and row are given as indices, hence the - 1.
  ColorBalanceInfo info{0, kSide, kSide * images, 0, 0, kSide - 1, kSide * images - 1, 0, 0};
  // Three planes of 2 bytes make 6 bytes per pixel against the 4 of the other figures, hence the
  // factor 1.5.
  Report("white_balance_three_planes", megabytes * 1.5, KelvoBench::Alternate(kRounds, [&] {
    require(WhiteBalance(red.data(), green.data(), blue.data(), &relR, &relB, &info), "white balance");
  }, [&] {
    // The reference copies the planes one after another into a single buffer, the same bytes as
    // the three planes hold.
    std::memcpy(planes.data(), red.data(), red.size() * 2);
    std::memcpy(planes.data() + red.size(), green.data(), green.size() * 2);
    std::memcpy(planes.data() + 2 * red.size(), blue.data(), blue.size() * 2);
  }));
  return 0;
}
