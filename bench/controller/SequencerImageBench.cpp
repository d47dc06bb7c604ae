// Cost of turning a full timing program text into the newer sequencer's
// 5632-byte image (512 pattern rows, five full loop blocks), against reading
// the same text bytes once with memcpy: the least any builder must touch.
#include <cstring>
#include <string>
#include <vector>

#include "KelvoBench.h"
#include "SequencerText.h"

namespace {

std::string Row(int fields, int seed) {
  std::string line;
  for (int f = 0; f < fields; ++f) {
    const unsigned value = static_cast<unsigned>(seed * 31 + f * 7) & 0xFF;
    for (int b = 7; b >= 0; --b) line.push_back((value >> b) & 1 ? '1' : '0');
    line.push_back(' ');
  }
  return line + " row comment\n";
}

}  // namespace

int main() {
  std::vector<std::string> texts;
  std::string pattern = "/ pattern\n";
  for (int r = 0; r < 512; ++r) pattern += Row(6, r);
  texts.push_back(pattern + "-1\n");
  for (int n = 1; n <= 5; ++n) {
    std::string block = "/ loop block\n";
    for (int r = 0; r < 128; ++r) block += Row(4, r + n);
    texts.push_back(block + "-1\n");
  }
  size_t textBytes = 0;
  for (const std::string& t : texts) textBytes += t.size();

  constexpr int kImages = 200;
  std::vector<unsigned char> image(KelvoSequencerText::kImageSize);
  std::vector<unsigned char> area;
  std::vector<char> copy(textBytes);
  volatile unsigned sink = 0;
  auto times = KelvoBench::Alternate(
      9,
      [&] {
        for (int i = 0; i < kImages; ++i) {
          std::memset(image.data(), 0, image.size());
          for (int a = 0; a < KelvoSequencerText::kAreas; ++a) {
            const bool fits =
                KelvoSequencerText::ParseArea(texts[static_cast<size_t>(a)].c_str(), KelvoSequencerText::AreaSize(a), area);
            KelvoBench::Require(fits && area.size() == KelvoSequencerText::AreaSize(a), "area not filled");
            std::memcpy(image.data() + KelvoSequencerText::AreaOffset(a), area.data(), area.size());
          }
          sink = sink + image[static_cast<size_t>(i) % image.size()];
        }
      },
      [&] {
        for (int i = 0; i < kImages; ++i) {
          size_t at = 0;
          for (const std::string& t : texts) {
            std::memcpy(copy.data() + at, t.data(), t.size());
            at += t.size();
          }
          sink = sink + static_cast<unsigned char>(copy[static_cast<size_t>(i) % copy.size()]);
        }
      });
  (void)sink;
  KelvoBench::ReportLatency("sequencer_image_build_latency", times.first.Best() / kImages,
                            times.second.Best() / kImages);
  return 0;
}
