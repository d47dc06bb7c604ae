// Cost of the head data store's compressed records.
//
// pattern_file_compress, pattern_file_expand: a 100 KB pattern file turned
// into the store's compressed record (header and zlib stream) and back,
// against zlib's own compress and uncompress of the same bytes: the least
// any record must cost. What remains is the record's framing and copies.
#include <zlib.h>

#include <string>
#include <vector>

#include "AdditionalDataPatternFile.h"
#include "KelvoBench.h"

namespace {

// Pattern-file text: lines of clock states that repeat with variations, as
// the readout pattern files do.
std::string PatternFile(std::size_t bytes) {
  std::string text;
  unsigned state = 12345;
  while (text.size() < bytes) {
    state = state * 1103515245u + 12345u;
    text += "LOOP " + std::to_string((state >> 16) % 64) + " H1 " + std::to_string((state >> 8) % 4) + " H2 R " +
            std::to_string(state % 1000) + "\n";
  }
  text.resize(bytes);
  return text;
}

}  // namespace

int main() {
  constexpr int kRepeat = 40;
  const std::string file = PatternFile(100 * 1000);
  const TAdditionalDataArray data(file.data(), static_cast<uint32_t>(file.size()));
  TAdditionalDataArray record, expanded;
  std::vector<Bytef> raw(compressBound(file.size()));
  std::vector<Bytef> back(file.size());

  auto compressTimes = KelvoBench::Alternate(
      9,
      [&] {
        for (int i = 0; i < kRepeat; ++i)
          KelvoBench::Require(TAdditionalDataPatternFileCompress::Compress(data, record) == 0, "compress failed");
      },
      [&] {
        for (int i = 0; i < kRepeat; ++i) {
          uLongf length = raw.size();
          KelvoBench::Require(compress(raw.data(), &length, data.GetStartAddress(), file.size()) == Z_OK,
                              "zlib compress failed");
        }
      });
  uLongf rawLength = raw.size();
  KelvoBench::Require(compress(raw.data(), &rawLength, data.GetStartAddress(), file.size()) == Z_OK, "compress");
  auto expandTimes = KelvoBench::Alternate(
      9,
      [&] {
        for (int i = 0; i < kRepeat; ++i)
          KelvoBench::Require(TAdditionalDataPatternFileCompress::Expand(record, expanded) == 0, "expand failed");
      },
      [&] {
        for (int i = 0; i < kRepeat; ++i) {
          uLongf length = back.size();
          KelvoBench::Require(uncompress(back.data(), &length, raw.data(), rawLength) == Z_OK &&
                                  length == file.size(),
                              "zlib uncompress failed");
        }
      });
  KelvoBench::Require(expanded == data, "the record did not expand to the file");

  const double megabytes = kRepeat * file.size() / 1e6;
  KelvoBench::ReportThroughputOf("pattern_file_compress", megabytes, compressTimes.first.Median(),
                                 compressTimes.second.Median(), "MB/s");
  KelvoBench::ReportThroughputOf("pattern_file_expand", megabytes, expandTimes.first.Median(),
                                 expandTimes.second.Median(), "MB/s");
  return 0;
}
