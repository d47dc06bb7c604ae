// The USB data path's frame store: one transfer of frames, prepared in the
// transfer buffer as the camera sends them, stored into the ring's image
// slots (the work of ProcessIntoCircularBuffer after the bulk read), against
// memcpy of the same bytes between the same buffers. The transfers cycle
// through buffers larger than the last-level cache for both.
//
// usb_store_native16: little-endian 16-bit frames into a 16-bit ring
// usb_store_swapped16: most-significant-byte-first 16-bit frames
// usb_store_sum16: native frames added to the slot (accumulations)
// usb_store_photon16: photon counting of native frames into a 16-bit ring
// usb_store_native16_to_32: native 16-bit frames into a 32-bit ring
// usb_store_swapped32: most-significant-byte-first 4-byte pixels
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "KelvoBench.h"
#include "USBFrameStore.h"

namespace {

constexpr unsigned kPixels = 2048 * 2048;

void Run(const std::string& name, unsigned bytesPerPixel, bool native, bool wideRing, bool sum, bool photon) {
  const size_t frameBytes = size_t{kPixels} * bytesPerPixel;
  const size_t slotBytes = size_t{kPixels} * (wideRing ? 4 : 2);
  const size_t frames = KelvoBench::FramesBeyondCache(frameBytes, 4);
  std::vector<unsigned char> transfer(frames * frameBytes);
  std::mt19937 random(5);
  for (auto& b : transfer) b = static_cast<unsigned char>(random());
  std::vector<unsigned char> ring(frames * slotBytes, 0);
  TUSBFrameFormat format;
  format.pixels = kPixels;
  format.bytesPerPixel = bytesPerPixel;
  format.nativeOrder = native;
  format.photonCounting = photon;
  format.lowerThreshold = 1000;
  format.upperThreshold = 40000;
  auto times = KelvoBench::Alternate(
      7,
      [&] {
        for (size_t f = 0; f < frames; ++f)
          StoreUSBFrame(transfer.data() + f * frameBytes, ring.data() + f * slotBytes, wideRing, sum, format);
      },
      [&] {
        for (size_t f = 0; f < frames; ++f)
          std::memcpy(ring.data() + f * slotBytes, transfer.data() + f * frameBytes, std::min(frameBytes, slotBytes));
      });
  // Throughput in megabytes of camera data taken from the transfer buffer.
  const double megabytes = static_cast<double>(frames * frameBytes) / 1e6;
  const double referenceMegabytes = static_cast<double>(frames * std::min(frameBytes, slotBytes)) / 1e6;
  KelvoBench::ReportThroughput(name, megabytes / times.first.Median(), referenceMegabytes / times.second.Median(),
                               "MB/s");
}

}  // namespace

int main() {
  Run("usb_store_native16", 2, true, false, false, false);
  Run("usb_store_swapped16", 2, false, false, false, false);
  Run("usb_store_sum16", 2, true, false, true, false);
  Run("usb_store_photon16", 2, true, false, false, true);
  Run("usb_store_native16_to_32", 2, true, true, false, false);
  Run("usb_store_swapped32", 4, false, true, false, false);
  return 0;
}
