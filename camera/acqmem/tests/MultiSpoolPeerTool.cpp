// Writes a multi-file spool with its index and metadata for an independent
// reader, and next to it the same images as one plain file (expected.raw,
// images back to back) to compare against.
//   multispool_peer_tool <stem> <bits 16|32> <width> <height> <images> <file size> <files per dir>
//                        [compressed|failing]
// A compressed spool goes through the compressor in front of the byte
// stream's multi-file layout; its image 5 is missed, as a transport that
// overran the ring would miss it, and some images put the widest spread of
// their width into one block. A failing spool (compressed, at least 25
// images) is written as a compressed spooled set-up builds it, through the
// byte dispatch's writer thread, and the writes of images 11 and 19 fail:
// image 11's failure is known before image 12 is coded, while images 17 to
// 23 are all coded before the writer reaches image 19.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "CompressedRecordGate.h"
#include "MultiSpooler.h"
#include "SpoolCompressor.h"
#include "SpoolMetadata.h"
#include "SpoolerDecorator.h"
#include "SpooledFilesMetadata.h"
#include "SpoolerDispatch.h"

namespace {

constexpr unsigned int kMissed = 5;
constexpr unsigned int kFailedDrained = 11, kFailedQueued = 19;
constexpr unsigned int kHoldFrom = 17, kHoldUntil = 23;

// In front of the byte spooler: the writes of the failing images fail, as a
// disk refusing them would, and the write of kHoldFrom waits until the tool
// has coded kHoldUntil.
class TFailingWrites : public TSpoolerDecorator<unsigned char> {
 public:
  explicit TFailingWrites(TLegacySpooler<unsigned char>* spooler) : TSpoolerDecorator(spooler) {}
  bool Spool(unsigned int image, unsigned char* data, unsigned int length) override {
    if (image == kHoldFrom) {
      std::unique_lock<std::mutex> lock(mMutex);
      mReleased.wait(lock, [&] { return mRelease; });
    }
    if (image == kFailedDrained || image == kFailedQueued) return false;
    return mSpooler->Spool(image, data, length);
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mMutex);
    mRelease = true;
    mReleased.notify_all();
  }

 private:
  std::mutex mMutex;
  std::condition_variable mReleased;
  bool mRelease = false;
};

template <typename T>
int spool(const std::string& stem, long width, long height, unsigned int images, unsigned long long fileSize,
          unsigned int filesPerDir, bool compressed, bool failing) {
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
  // The failing chain as the set-up builds it: a pool of 50 coded images.
  TFailingWrites failingWrites(&described);
  TCompressedRecordGate gate(&failingWrites, 51);
  TSpoolerDispatchThread<unsigned char> writer;
  TSpoolerDispatch<unsigned char> dispatch(
      &gate, TSpoolCompressor<T>::GetMaxCompressedSize(static_cast<unsigned int>(count)), &writer, true, 50);
  TSpoolCompressor<T> queued(&dispatch, static_cast<unsigned int>(count), 51, &gate);
  TLegacySpooler<T>& chain = failing      ? static_cast<TLegacySpooler<T>&>(queued)
                             : compressed ? static_cast<TLegacySpooler<T>&>(compressor)
                                          : plain;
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
    if (failing && index == kHoldUntil) failingWrites.Release();
    // Written before the next image is coded, except while the writer is held.
    if (failing && (index < kHoldFrom || index > kHoldUntil)) writer.GetListEmptyEvent()->Wait(-1);
  }
  failingWrites.Release();
  chain.Finalise();
  return std::fclose(expected) == 0 ? 0 : 5;
}

}  // namespace

int main(int argc, char** argv) {
  const bool failing = argc == 9 && std::strcmp(argv[8], "failing") == 0;
  if (argc != 8 && !(argc == 9 && (std::strcmp(argv[8], "compressed") == 0 || failing))) {
    std::fprintf(stderr, "usage: %s stem bits width height images filesize filesperdir [compressed|failing]\n",
                 argv[0]);
    return 1;
  }
  const std::string stem = argv[1];
  const int bits = std::atoi(argv[2]);
  const long width = std::atol(argv[3]), height = std::atol(argv[4]);
  const unsigned int images = static_cast<unsigned int>(std::strtoul(argv[5], nullptr, 10));
  const unsigned long long fileSize = std::strtoull(argv[6], nullptr, 10);
  const unsigned int filesPerDir = static_cast<unsigned int>(std::strtoul(argv[7], nullptr, 10));
  const bool compressed = argc == 9;
  if (failing && images <= kHoldUntil + 1) return 1;
  if (bits == 16) return spool<unsigned short>(stem, width, height, images, fileSize, filesPerDir, compressed, failing);
  if (bits == 32) return spool<unsigned int>(stem, width, height, images, fileSize, filesPerDir, compressed, failing);
  return 1;
}
