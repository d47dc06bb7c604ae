// Prints one line per figure: name: ours X, reference Y, ratio R
// (throughput in MB/s of a 2048 x 2048 frame; ratio = ours / memcpy).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "DataFlip.h"
#include "DataRotate.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSide = 2048;
constexpr int kRounds = 15;

template <typename F>
double Best(F&& run) {
  double best = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

template <typename F>
void Report(const char* name, double bytes, F&& ours, const void* src, void* dst) {
  // memcpy and ours take turns so both see the same machine load.
  double o = 1e300, r = 1e300;
  for (int i = 0; i < 3; ++i) {
    o = std::min(o, Best(ours));
    r = std::min(r, Best([&] { std::memcpy(dst, src, static_cast<std::size_t>(bytes)); }));
  }
  const double oursRate = bytes / o / 1e6, refRate = bytes / r / 1e6;
  std::printf("%s: ours %.1f MB/s, reference %.1f MB/s, ratio %.2f\n", name, oursRate, refRate, oursRate / refRate);
}

}  // namespace

int main() {
  const std::size_t n = static_cast<std::size_t>(kSide) * kSide;
  std::vector<std::uint16_t> src16(n), dst16(n);
  std::vector<std::uint32_t> src32(n), dst32(n);
  for (std::size_t i = 0; i < n; ++i) {
    src16[i] = static_cast<std::uint16_t>(i * 7);
    src32[i] = static_cast<std::uint32_t>(i * 7);
  }
  const double bytes16 = static_cast<double>(n) * 2, bytes32 = static_cast<double>(n) * 4;

  Report("flip_h_16to16_2048", bytes16,
         [&] { TDataFlip::DataFlip16To16(dst16.data(), src16.data(), kSide, kSide, 1, 0); }, src16.data(), dst16.data());
  Report("flip_v_16to16_2048", bytes16,
         [&] { TDataFlip::DataFlip16To16(dst16.data(), src16.data(), kSide, kSide, 0, 1); }, src16.data(), dst16.data());
  Report("flip_hv_32to32_2048", bytes32,
         [&] { TDataFlip::DataFlip32To32(dst32.data(), src32.data(), kSide, kSide, 1, 1); }, src32.data(), dst32.data());
  Report("rotate_cw_16to16_2048", bytes16,
         [&] { TDataRotate::DataRotate16To16(dst16.data(), src16.data(), kSide, kSide, 1); }, src16.data(), dst16.data());
  Report("rotate_acw_16to16_2048", bytes16,
         [&] { TDataRotate::DataRotate16To16(dst16.data(), src16.data(), kSide, kSide, 2); }, src16.data(), dst16.data());
  Report("rotate_cw_32to32_2048", bytes32,
         [&] { TDataRotate::DataRotate32To32(dst32.data(), src32.data(), kSide, kSide, 1); }, src32.data(), dst32.data());
  return 0;
}
