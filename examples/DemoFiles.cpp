/*
 * Counts the images in a saved file by walking its format's own structure, without decoding
 * pixels. ReadBackSaved loads the whole file into memory, records its size and picks a counter by
 * extension. The FITS, TIFF and EDF counters work on those bytes, while the KMF one reopens the
 * path through the reader library. Each counter answers -1 when it finds its structure broken.
 */
#include "DemoFiles.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "ktkmfio.h"

namespace {

using TBytes = std::vector<unsigned char>;

int KmfImages(const std::string& path) {
  if (KTKMF_ReadFromFile(path.c_str()) != KTKMF_SUCCESS) return -1;
  unsigned int frames = 0;
  // The result is kept rather than returned at once, so that the file is closed on failure too.
  const bool read = KTKMF_GetNumberFrames(KTKMF_Signal, &frames) == KTKMF_SUCCESS;
  KTKMF_CloseFile();
  return read ? static_cast<int>(frames) : -1;
}

// The primary header's cards (80 characters each, up to END): the images
// are NAXIS3 planes of a three-axis array, one for a two-axis one.
int FitsImages(const TBytes& file) {
  constexpr std::size_t kCard = 80;
  long axes = -1, planes = 1;
  for (std::size_t at = 0; at + kCard <= file.size(); at += kCard) {
    const std::string card(reinterpret_cast<const char*>(file.data()) + at, kCard);
    const std::string key = card.substr(0, 8);
    // Tested before the "= " check because END carries no value and would be skipped there. NAXIS
    // 3 with NAXIS3 10 gives 10; NAXIS 2 gives 1.
    if (key == "END     ") return axes == 2 ? 1 : axes == 3 ? static_cast<int>(planes) : -1;
    if (card.compare(8, 2, "= ") != 0) continue;
    const long value = std::strtol(card.c_str() + 10, nullptr, 10);
    if (key == "NAXIS   ") axes = value;
    if (key == "NAXIS3  ") planes = value;
  }
  return -1;
}

// Joins size bytes, at most 4, most significant first: little-endian 2A 00 is read as 00, then 2A,
// giving 42. The caller must make sure that at + size lies within the file.
uint32_t Word(const TBytes& file, std::size_t at, unsigned size, bool bigEndian) {
  uint32_t value = 0;
  for (unsigned i = 0; i < size; ++i) {
    const uint32_t byte = file[at + (bigEndian ? i : size - 1 - i)];
    value = value << 8 | byte;
  }
  return value;
}

// The chain of image directories: one image each.
int TiffImages(const TBytes& file) {
  if (file.size() < 8) return -1;
  const bool bigEndian = file[0] == 'M' && file[1] == 'M';
  if (!bigEndian && !(file[0] == 'I' && file[1] == 'I')) return -1;
  if (Word(file, 2, 2, bigEndian) != 42) return -1;
  int images = 0;
  for (uint32_t at = Word(file, 4, 4, bigEndian); at != 0; ++images) {
    // A directory outside the file, or more of them than the file can hold,
    // is a damaged chain.
    if (at + 2u > file.size() || images > static_cast<int>(file.size() / 12)) return -1;
    const uint32_t entries = Word(file, at, 2, bigEndian);
    // A directory is a 2-byte count, 12 bytes per entry and the 4-byte offset of the next one: at
    // 8 with 10 entries, that offset is at 130.
    const std::size_t next = at + 2u + 12u * entries;
    if (next + 4 > file.size()) return -1;
    at = Word(file, next, 4, bigEndian);
  }
  return images;
}

// Header blocks "{ ... }" each followed by the Size bytes of its image.
int EdfImages(const TBytes& file) {
  int images = 0;
  std::size_t at = 0;
  for (;;) {
    // Blocks may be parted by line ends.
    while (at < file.size() && (file[at] == '\n' || file[at] == '\r')) ++at;
    if (at == file.size()) break;
    if (file[at] != '{') return -1;
    const unsigned char* begin = file.data() + at;
    const void* end = std::memchr(begin, '}', file.size() - at);
    if (end == nullptr) return -1;
    std::size_t headerEnd = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - file.data()) + 1;
    while (headerEnd < file.size() && (file[headerEnd] == '\n' || file[headerEnd] == '\r')) ++headerEnd;
    const std::string header(reinterpret_cast<const char*>(begin), headerEnd - at);
    // The line end and the space keep a longer key that merely contains Size from matching.
    const std::size_t key = header.find("\nSize ");
    if (key == std::string::npos) return -1;
    const std::size_t equals = header.find('=', key);
    if (equals == std::string::npos) return -1;
    const unsigned long long size = std::strtoull(header.c_str() + equals + 1, nullptr, 10);
    // Comparing with the bytes left, rather than adding first, keeps a huge Size from wrapping
    // around.
    if (size > file.size() - headerEnd) return -1;
    at = headerEnd + size;
    ++images;
  }
  return images;
}

bool EndsWith(const std::string& text, const char* end) {
  const std::size_t n = std::strlen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

}  // namespace

TSavedFile ReadBackSaved(const std::string& path) {
  TSavedFile saved;
  std::ifstream in(path, std::ios::binary);
  if (!in) return saved;
  // The extra parentheses keep this from being parsed as a function declaration.
  const TBytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  saved.bytes = static_cast<long long>(file.size());
  if (EndsWith(path, ".kmf")) saved.images = KmfImages(path);
  else if (EndsWith(path, ".fits")) saved.images = FitsImages(file);
  else if (EndsWith(path, ".tif")) saved.images = TiffImages(file);
  else if (EndsWith(path, ".edf")) saved.images = EdfImages(file);
  return saved;
}
