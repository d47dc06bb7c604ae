// Feeds arbitrary bytes as a compressed record to the decoder of either
// pixel width, with and without a reference image: a damaged record must be
// refused without reading past its end or writing past the image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ImageCompressorDiff.h"

namespace {

template <typename T>
void Decode(unsigned int length, bool withReference, const std::uint8_t* record, std::size_t size) {
  TImageCompressorDiff<T> coder(length);
  std::vector<T> image(length, 0);
  std::vector<T> reference(length, static_cast<T>(0x1234));
  // The record alone in its own allocation, so a read past it is caught.
  std::unique_ptr<unsigned char[]> exact(new unsigned char[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(exact.get(), record, size);
  coder.Decompress(image.data(), length, exact.get(), static_cast<unsigned int>(size),
                   withReference ? reference.data() : nullptr);
  // A record that decodes must code back to no more than the bound.
  std::vector<unsigned char> out(coder.GetMaximumCompressedSize());
  coder.Compress(image.data(), length, out.data(), static_cast<unsigned int>(out.size()), nullptr);
}

}  // namespace

// The first byte chooses the width, the reference and the image length (1
// to 200 pixels); the rest is the record.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool wide = (data[0] & 1) != 0;
  const bool withReference = (data[0] & 2) != 0;
  const unsigned int length = 1u + data[1] % 200u;
  if (wide)
    Decode<unsigned int>(length, withReference, data + 2, size - 2);
  else
    Decode<unsigned short>(length, withReference, data + 2, size - 2);
  return 0;
}
