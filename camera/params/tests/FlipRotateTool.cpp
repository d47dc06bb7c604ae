// Reads raw little-endian images and writes them flipped or rotated, for the
// numpy peer check. One job per line of standard input:
//   flip <16|32> <w> <h> <flipH> <flipV> <in> <out>
//   rotate <16|32> <w> <h> <direction> <in> <out>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "DataFlip.h"
#include "DataRotate.h"

namespace {

// A file with fewer than count elements sets the stream's fail state and ends the process with
// status 2, while bytes beyond count are ignored. The bytes go into T unchanged, so the values are
// right only on a little-endian host.
template <typename T>
std::vector<T> Load(const char* path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::vector<T> data(count);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(count * sizeof(T)));
  if (!in) std::exit(2);
  return data;
}

template <typename T>
void Save(const char* path, const std::vector<T>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * sizeof(T)));
  if (!out) std::exit(3);
}

}  // namespace

// A flip job has its two flags in argv[5] and argv[6]; a rotate job has its direction in argv[5]
// and its input path in argv[6].
int Apply(std::uint32_t* dst, const std::uint32_t* src, bool flip, int w, int h, char** argv) {
  return flip ? TDataFlip::DataFlip32To32(dst, src, w, h, std::atoi(argv[5]), std::atoi(argv[6]))
              : TDataRotate::DataRotate32To32(dst, src, w, h, std::atoi(argv[5]));
}

int Apply(std::uint16_t* dst, const std::uint16_t* src, bool flip, int w, int h, char** argv) {
  return flip ? TDataFlip::DataFlip16To16(dst, src, w, h, std::atoi(argv[5]), std::atoi(argv[6]))
              : TDataRotate::DataRotate16To16(dst, src, w, h, std::atoi(argv[5]));
}

// A rotation may swap the sides, but w x h equals h x w, so n pixels are enough for dst either
// way.
template <typename T>
int Transform(bool flip, int w, int h, std::size_t n, char** argv, const char* in, const char* out) {
  auto src = Load<T>(in, n);
  std::vector<T> dst(n);
  if (Apply(dst.data(), src.data(), flip, w, h, argv) != 0) return 4;
  Save(out, dst);
  return 0;
}

int RunJob(int argc, char** argv) {
  if (argc < 7) return 1;
  const bool flip = std::strcmp(argv[1], "flip") == 0;
  const bool wide = std::strcmp(argv[2], "32") == 0;
  const int w = std::atoi(argv[3]);
  const int h = std::atoi(argv[4]);
  // Each side is widened before the multiplication, so the product is not formed in int, where it
  // could overflow.
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  if (flip && argc < 9) return 1;
  const char* in = flip ? argv[7] : argv[6];
  const char* out = flip ? argv[8] : argv[7];
  if (wide) return Transform<std::uint32_t>(flip, w, h, n, argv, in, out);
  return Transform<std::uint16_t>(flip, w, h, n, argv, in, out);
}

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::vector<std::string> parts{"tool"};
    for (std::string w; words >> w;) parts.push_back(w);
    // The pointers are taken in a second pass because growing parts may move its strings and leave
    // earlier pointers dangling.
    std::vector<char*> argv;
    for (auto& p : parts) argv.push_back(p.data());
    // The first failing job ends the run with its code, leaving later lines unread. A blank line
    // counts as a failure, since argc is then 1.
    if (const int r = RunJob(static_cast<int>(argv.size()), argv.data()); r != 0) return r;
  }
  return 0;
}
