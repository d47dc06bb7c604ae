// Writes a multi-file spool with its index and metadata for an independent
// reader, and next to it the same images as one plain file (expected.raw,
// images back to back) to compare against.
//   multispool_peer_tool <stem> <bits 16|32> <width> <height> <images> <file size> <files per dir> [compressed]
// A compressed spool goes through the compressor in front of the byte
// stream's multi-file layout, as a compressed spooled set-up builds it; its
// image 5 is missed, as a transport that overran the ring would miss it, and
// some images put the widest spread of their width into one block.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "MultiSpooler.h"
#include "SpoolCompressor.h"
#include "SpoolMetadata.h"
#include "SpooledFilesMetadata.h"

namespace {

constexpr unsigned int kMissed = 5;

template <typename T>
int spool(const std::string& stem, long width, long height, unsigned int images, unsigned long long fileSize,
          unsigned int filesPerDir, bool compressed) {
  TSpooledFilesMetadata metadata;
  const long bytesPerPixel = static_cast<long>(sizeof(T));
  if (metadata.SetMultiImageFileSize(static_cast<long>(fileSize)) || metadata.SetMultiImageFilesPerDir(filesPerDir) ||
      metadata.SetImageSizeBytes(width * height * bytesPerPixel) || metadata.SetAOIStride(width * bytesPerPixel) ||
      metadata.SetAOIHeight(height) || metadata.SetAOIWidth(width) || metadata.SetImageCompression(compressed) ||
      metadata.SetPixelEncoding(sizeof(T) == 2 ? ISpooledFilesMetadata::kMono16 : ISpooledFilesMetadata::kMono32) ||
      metadata.SetStorageLayout(ISpooledFilesMetadata::kFractionalMultiImageMultiDir))
    return 2;
  const std::size_t count = static_cast<std::size_t>(width * height);
  TMultiSpooler<T> spooler(stem.c_str(), fileSize, filesPerDir, images);
  TSpoolMetadata<T> plain(&spooler, &metadata);
  TMultiSpooler<unsigned char> bytes(stem.c_str(), fileSize, filesPerDir, images);
  TSpoolMetadata<unsigned char> described(&bytes, &metadata);
  TSpoolCompressor<T> compressor(&described, static_cast<unsigned int>(count), 2);
  TLegacySpooler<T>& chain = compressed ? static_cast<TLegacySpooler<T>&>(compressor) : plain;
  chain.Reset();
  const std::string expectedPath = stem + ".expected.raw";
  std::FILE* expected = std::fopen(expectedPath.c_str(), "wb");
  if (expected == nullptr) return 3;
  std::vector<T> pixels(count);
  unsigned long long state = 88172645463325252ull;
  for (unsigned int index = 0; index < images; ++index) {
    for (T& pixel : pixels) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      // Camera-like values compress; plain spools take every bit pattern.
      pixel = compressed ? static_cast<T>(400 + state % 300) : static_cast<T>(state);
    }
    if (compressed && index % 3 == 1 && count >= 2) {
      pixels[0] = index % 2 == 0 ? 0 : std::numeric_limits<T>::max();
      pixels[1] = index % 2 == 0 ? std::numeric_limits<T>::max() : 0;
    }
    const bool missed = compressed && index == kMissed;
    if (!missed && !chain.Spool(index, pixels.data(), static_cast<unsigned int>(count))) return 4;
    std::fwrite(pixels.data(), sizeof(T), count, expected);
  }
  chain.Finalise();
  return std::fclose(expected) == 0 ? 0 : 5;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8 && !(argc == 9 && std::strcmp(argv[8], "compressed") == 0)) {
    std::fprintf(stderr, "usage: %s stem bits width height images filesize filesperdir [compressed]\n", argv[0]);
    return 1;
  }
  const std::string stem = argv[1];
  const int bits = std::atoi(argv[2]);
  const long width = std::atol(argv[3]), height = std::atol(argv[4]);
  const unsigned int images = static_cast<unsigned int>(std::strtoul(argv[5], nullptr, 10));
  const unsigned long long fileSize = std::strtoull(argv[6], nullptr, 10);
  const unsigned int filesPerDir = static_cast<unsigned int>(std::strtoul(argv[7], nullptr, 10));
  const bool compressed = argc == 9;
  if (bits == 16) return spool<unsigned short>(stem, width, height, images, fileSize, filesPerDir, compressed);
  if (bits == 32) return spool<unsigned int>(stem, width, height, images, fileSize, filesPerDir, compressed);
  return 1;
}
