// Image retrieval through the controller from the real acquisition memory,
// 2048 x 2048 images of 32 bits, against memcpy of the bytes each call
// writes (MB/s of the caller's data). The stored images outnumber the
// last-level cache; ours and memcpy take turns over rings of the same size.
//
// retrieve_copy_32to32: GetData without flip or rotation.
// retrieve_copy_32to16: GetWordData (the low 16 bits of each value).
// retrieve_flip_hv_32to32, retrieve_rotate_cw_32to32: GetData with the
// caller's flip or rotation.
// dma_data_32: GetDMAData, one image of the driver buffer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "AcquisitionSetupProxy.h"
#include "BaseOnlyDevice.h"
#include "KelvoBench.h"
#include "NeutralPendingMicro.h"
#include "RingAllocatorDouble.h"

namespace {

constexpr int kSide = 2048;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
constexpr int kRounds = 5;

// A transport that lends ring memory and takes the scan parameters.
class RingDevice : public BaseOnlyDevice {
 public:
  RingDevice() : BaseOnlyDevice(nullptr, 0) {}
  void Allocate(unsigned int*& buffer, unsigned int count) override {
    mMemory.Allocate(buffer, count);
    mLent = buffer;
  }
  void Allocate(unsigned short*& buffer, unsigned int count) override { mMemory.Allocate(buffer, count); }
  unsigned int GetCircularBufferSize(unsigned int* mebibytes) override {
    return mMemory.GetCircularBufferSize(mebibytes);
  }
  unsigned int SetScanParameters(const int*, unsigned int) override { return 20002; }
  unsigned int SetCirBuffer(TCircularBuffer*) override { return 20002; }
  TRingAllocatorDouble mMemory{40};
  unsigned int* mLent = nullptr;  // the 32-bit ring's memory
};

class BenchController : public NeutralPendingMicro {
 public:
  explicit BenchController(Device* device) {
    mp_device = device;
    CreateAcquisitionSetup();
  }
  ~BenchController() override {
    DestroyAcquisitionSetup();
    mp_device = nullptr;
  }
  void SetDriverBuffer(int* buffer, unsigned int images) {
    mp_driverBuffer = buffer;
    m_scan.imagePixels = static_cast<unsigned int>(kPixels);
    m_scan.imagesPerDriverBuffer = images;
    m_scan.acquisitionMode = 3;
  }
};

}  // namespace

int main() {
  RingDevice device;
  BenchController micro(&device);
  const std::size_t frames = KelvoBench::FramesBeyondCache(kPixels * 4);

  Micro::TAcquisitionShape shape;
  shape.imageCount = static_cast<unsigned int>(frames);
  shape.imageWidth = kSide;
  shape.firstSubImage[2] = shape.firstSubImage[3] = kSide;
  micro.SetAcquisitionShape(shape);
  micro.SetAcquisitionPointer(nullptr, static_cast<unsigned int>(kPixels));
  KelvoBench::Require(micro.PrepareAcquisition() == 20002, "prepare");

  // The card's part: each frame written into its ring slot and reported.
  TCircularBufferProxy* ring = micro.GetAcquisitionSetup()->GetCircularBuffer();
  KelvoBench::Require(ring != nullptr && ring->GetNumberImages() > 0, "ring");
  std::vector<std::vector<uint32_t>> source(frames, std::vector<uint32_t>(kPixels));
  unsigned int* ringMemory = device.mLent;
  KelvoBench::Require(ringMemory != nullptr, "ring memory");
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t i = 0; i < kPixels; ++i) source[f][i] = static_cast<uint32_t>(i * 7 + f);
    std::memcpy(ringMemory + (f % ring->GetNumberImages()) * kPixels, source[f].data(), kPixels * 4);
    ring->NewImagesAcquired(static_cast<unsigned int>(f + 1));
  }

  std::vector<std::vector<int>> destination(frames, std::vector<int>(kPixels));
  std::vector<std::vector<uint16_t>> words(frames, std::vector<uint16_t>(kPixels));
  auto measure = [&](const char* name, std::size_t bytesPerPixel, auto&& ours) {
    const auto times = KelvoBench::Alternate(
        kRounds,
        [&] {
          for (std::size_t f = 0; f < frames; ++f) KelvoBench::Require(ours(f) == 20002, name);
        },
        [&] {
          for (std::size_t f = 0; f < frames; ++f)
            std::memcpy(destination[f].data(), source[f].data(), kPixels * bytesPerPixel);
        });
    const double megabytes = static_cast<double>(kPixels * bytesPerPixel * frames) / 1e6;
    KelvoBench::ReportThroughputOf(name, megabytes, times.first.Best(), times.second.Best(), "MB/s");
  };
  auto getData = [&](std::size_t f) { return micro.GetData(destination[f].data(), static_cast<int>(f + 1), false); };

  measure("retrieve_copy_32to32", 4, getData);
  measure("retrieve_copy_32to16", 2, [&](std::size_t f) {
    return micro.GetWordData(words[f].data(), static_cast<int>(f + 1), false);
  });
  micro.SetDataHFlip(1);
  micro.SetDataVFlip(1);
  measure("retrieve_flip_hv_32to32", 4, getData);
  micro.SetDataHFlip(0);
  micro.SetDataVFlip(0);
  micro.SetDataRotate(1);
  measure("retrieve_rotate_cw_32to32", 4, getData);
  micro.SetDataRotate(0);

  // The driver buffer holding one transfer of every frame.
  std::vector<int> driver(kPixels * frames);
  for (std::size_t f = 0; f < frames; ++f) std::memcpy(driver.data() + f * kPixels, source[f].data(), kPixels * 4);
  micro.SetDriverBuffer(driver.data(), static_cast<unsigned int>(frames));
  measure("dma_data_32", 4, [&](std::size_t f) {
    return micro.GetDMAData(destination[f].data(), static_cast<int>(f + 1));
  });
  micro.SetDriverBuffer(nullptr, 1);
  return 0;
}
