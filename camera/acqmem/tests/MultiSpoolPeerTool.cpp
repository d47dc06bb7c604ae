// Writes a multi-file spool with its index and metadata for an independent
// reader, and next to it the same images as one plain file (expected.raw,
// images back to back) to compare against.
//   multispool_peer_tool <stem> <bits 16|32> <width> <height> <images> <file size> <files per dir>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MultiSpooler.h"
#include "SpoolMetadata.h"
#include "SpooledFilesMetadata.h"

namespace {

template <typename T>
int spool(const std::string& stem, long width, long height, unsigned int images, unsigned long long fileSize,
          unsigned int filesPerDir) {
  TSpooledFilesMetadata metadata;
  const long bytesPerPixel = static_cast<long>(sizeof(T));
  if (metadata.SetMultiImageFileSize(static_cast<long>(fileSize)) || metadata.SetMultiImageFilesPerDir(filesPerDir) ||
      metadata.SetImageSizeBytes(width * height * bytesPerPixel) || metadata.SetAOIStride(width * bytesPerPixel) ||
      metadata.SetAOIHeight(height) || metadata.SetAOIWidth(width) || metadata.SetImageCompression(false) ||
      metadata.SetPixelEncoding(sizeof(T) == 2 ? ISpooledFilesMetadata::kMono16 : ISpooledFilesMetadata::kMono32) ||
      metadata.SetStorageLayout(ISpooledFilesMetadata::kFractionalMultiImageMultiDir))
    return 2;
  TMultiSpooler<T> spooler(stem.c_str(), fileSize, filesPerDir, images);
  TSpoolMetadata<T> chain(&spooler, &metadata);
  chain.Reset();
  const std::string expectedPath = stem + ".expected.raw";
  std::FILE* expected = std::fopen(expectedPath.c_str(), "wb");
  if (expected == nullptr) return 3;
  const std::size_t count = static_cast<std::size_t>(width * height);
  std::vector<T> pixels(count);
  unsigned long long state = 88172645463325252ull;
  for (unsigned int index = 0; index < images; ++index) {
    for (T& pixel : pixels) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      pixel = static_cast<T>(state);
    }
    if (!chain.Spool(index, pixels.data(), static_cast<unsigned int>(count))) return 4;
    std::fwrite(pixels.data(), sizeof(T), count, expected);
  }
  chain.Finalise();
  return std::fclose(expected) == 0 ? 0 : 5;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s stem bits width height images filesize filesperdir\n", argv[0]);
    return 1;
  }
  const std::string stem = argv[1];
  const int bits = std::atoi(argv[2]);
  const long width = std::atol(argv[3]), height = std::atol(argv[4]);
  const unsigned int images = static_cast<unsigned int>(std::strtoul(argv[5], nullptr, 10));
  const unsigned long long fileSize = std::strtoull(argv[6], nullptr, 10);
  const unsigned int filesPerDir = static_cast<unsigned int>(std::strtoul(argv[7], nullptr, 10));
  if (bits == 16) return spool<unsigned short>(stem, width, height, images, fileSize, filesPerDir);
  if (bits == 32) return spool<unsigned int>(stem, width, height, images, fileSize, filesPerDir);
  return 1;
}
