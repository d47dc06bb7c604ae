// The acquisition memory's data path, driven as the transport drives it:
// frame counts reported to the transfer ring, which hands each image to its
// store on the reporting thread.
//
// - Fixed-store copy: every report copies the ring slot into the store's
//   own memory; against memcpy of the same image size, both cycling through
//   memory beyond the last-level cache. An image is copied again with each
//   reported repeat, so a series of 3 accumulations reported frame by frame
//   costs three copies per image.
// - Ring report overhead: the time per reported frame with a store that
//   copies nothing (the circular-buffer-pointer store).
// - Spool dispatch: the time per Spool call on the acquiring thread, which
//   only queues a reference for the writer thread; the spooler behind
//   returns at once, so a full pool (the writer falling behind) shows up as
//   waiting in Spool. Target: under 2 us. Against the plain hand-off of a
//   pointer through a bounded std::mutex queue to a thread that drops it.
// - Decorated frames: 2048 x 2048 16-bit images through the on-line filter
//   decorator, reported frame by frame (the filters run on every repeat)
//   against one report per image (the filters run once per image).
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "CircularBufferPointerAcquisitionMemoryStore.h"
#include "CircularBufferType.h"
#include "FilterDecorator.h"
#include "FixedAcquisitionMemoryStore.h"
#include "KelvoBench.h"
#include "SpoolerDispatch.h"

namespace {

constexpr unsigned int kWidth = 2048;
constexpr unsigned int kHeight = 2048;
constexpr unsigned int kPixels = kWidth * kHeight;
constexpr size_t kImageBytes = size_t{kPixels} * sizeof(uint16_t);
constexpr double kImageMB = static_cast<double>(kImageBytes) / 1e6;

// Transfer memory as a transport lends it: one buffer of the whole budget.
class TBenchAllocator : public TCircularBufferAllocator {
 public:
  explicit TBenchAllocator(unsigned int mebibytes) : mMebibytes(mebibytes) {}
  void Allocate(unsigned int*& buffer, unsigned int count) override { buffer = Lend<unsigned int>(count); }
  void Allocate(unsigned short*& buffer, unsigned int count) override { buffer = Lend<unsigned short>(count); }
  void Free(unsigned int*) override {}
  void Free(unsigned short*) override {}
  unsigned int GetCircularBufferSize(unsigned int* mebibytes) override {
    *mebibytes = mMebibytes;
    return 0;
  }

 private:
  template <typename T>
  T* Lend(unsigned int count) {
    mMemory.assign((size_t{count} * sizeof(T) + 7) / 8, 0);
    return reinterpret_cast<T*>(mMemory.data());
  }
  unsigned int mMebibytes;
  std::vector<uint64_t> mMemory;
};

// Noisy frames with sparse hot pixels, as a camera delivers them.
void FillNoisy(TCircularBufferType<unsigned short>& ring) {
  std::mt19937 rng(1);
  std::vector<uint16_t> frame(kPixels);
  for (uint16_t& v : frame) v = static_cast<uint16_t>(500 + rng() % 100 + (rng() % 1000 == 0 ? 5000 : 0));
  for (unsigned int s = 0; s < ring.GetNumberImages(); ++s)
    std::memcpy(ring.GetImagePointer(static_cast<int>(s)), frame.data(), kImageBytes);
}

unsigned int MebibytesFor(size_t bytes) { return static_cast<unsigned int>((bytes + (1u << 20) - 1) >> 20); }

void FixedStoreCopy() {
  const size_t images = KelvoBench::FramesBeyondCache(kImageBytes, 8);
  TBenchAllocator transport(MebibytesFor(images * kImageBytes));
  TInternalAcquisitionMemoryStoreAllocator<unsigned short> memory(kPixels, static_cast<unsigned int>(images));
  TFixedAcquisitionMemoryStore<unsigned short> store(&memory, nullptr);
  KelvoBench::Require(store.IsMemoryAllocated(), "fixed store memory");
  // Every store image written once, so neither side meets fresh pages.
  for (unsigned int i = 0; i < images; ++i) std::memset(memory.GetStore(i), 1, kImageBytes);

  for (unsigned int repeats : {1u, 3u}) {
    TCircularBufferType<unsigned short> ring(&store, &transport, kPixels, repeats);
    KelvoBench::Require(ring.GetNumberImages() >= images, "ring beyond the cache");
    unsigned int frames = 0;
    size_t copyIndex = 0;
    const auto times = KelvoBench::Alternate(
        3,
        [&] {
          ring.Reset();
          store.Reset();
          for (frames = 1; frames <= images * repeats; ++frames) ring.NewImagesAcquired(frames);
        },
        [&] {
          for (size_t i = 0; i < images; ++i, ++copyIndex) {
            const size_t slot = copyIndex % images;
            std::memcpy(memory.GetStore(static_cast<unsigned int>(slot)), ring.GetImagePointer(static_cast<int>(slot)),
                        kImageBytes);
          }
        });
    const double mb = kImageMB * static_cast<double>(images);
    KelvoBench::ReportThroughputOf(repeats == 1 ? "acqmem_fixed_store_copy_per_image_u16"
                                                : "acqmem_fixed_store_copy_3_repeats_reported_singly_u16",
                                   mb, times.first.Best(), times.second.Best(), "MB/s");
  }
}

void RingReportOverhead() {
  // Small images: the ring's own work, not a copy, is what is measured.
  TBenchAllocator transport(16);
  TCircularBufferPointerAcquisitionMemoryStore<unsigned short> store(1024, nullptr);
  TCircularBufferType<unsigned short> ring(&store, &transport, 1024, 1);
  std::vector<unsigned short*> slots(ring.GetNumberImages());
  for (size_t s = 0; s < slots.size(); ++s) slots[s] = ring.GetImagePointer(static_cast<int>(s));
  store.SetBufferPointers(static_cast<unsigned int>(slots.size()), slots.data());
  constexpr unsigned int kFrames = 2000000;
  KelvoBench::Times times;
  for (int round = 0; round < 5; ++round) {
    ring.Reset();
    store.Reset();
    times.Add(KelvoBench::Seconds([&] {
      for (unsigned int f = 1; f <= kFrames; ++f) ring.NewImagesAcquired(f);
    }));
  }
  KelvoBench::ReportAloneLatency("acqmem_ring_report_latency_per_frame", times.Best() / kFrames);
}

// Images per second through the decorator, with every repeat reported (the
// filters run on each) against one report per image.
void Decorated(const char* name, const TAcquisitionSetupConfiguration& config) {
  constexpr unsigned int kRepeats = 3;
  constexpr unsigned int kImages = 12;
  TBenchAllocator transport(MebibytesFor(kImageBytes * 16));
  TCircularBufferPointerAcquisitionMemoryStore<unsigned short> store(kPixels, nullptr);
  TFilterDecorator<unsigned short> decorator(&store, nullptr, config);
  TCircularBufferType<unsigned short> ring(&decorator, &transport, kPixels, kRepeats);
  FillNoisy(ring);
  std::vector<unsigned short*> slots(ring.GetNumberImages());
  for (size_t s = 0; s < slots.size(); ++s) slots[s] = ring.GetImagePointer(static_cast<int>(s));
  store.SetBufferPointers(static_cast<unsigned int>(slots.size()), slots.data());
  const auto run = [&](unsigned int framesPerReport) {
    ring.Reset();
    store.Reset();
    for (unsigned int f = framesPerReport; f <= kImages * kRepeats; f += framesPerReport) ring.NewImagesAcquired(f);
  };
  const auto times = KelvoBench::Alternate(3, [&] { run(1); }, [&] { run(kRepeats); });
  KelvoBench::ReportThroughputOf(name, kImages, times.first.Best(), times.second.Best(), "images/s");
}

}  // namespace

// A spooler with no disk behind it.
class TFastSpooler : public TLegacySpooler<unsigned short> {
 public:
  bool Spool(unsigned int, unsigned short*, unsigned int) override { return true; }
  bool GetImageSize(unsigned int, unsigned int&) override { return false; }
  bool IsImageAvailable(unsigned int) override { return false; }
  bool Retrieve(unsigned int, unsigned short*, unsigned int) override { return false; }
  void GetStem(char* stem) override { stem[0] = '\0'; }
  void Finalise() override {}
  unsigned int GetNumberAvailable() override { return 0; }
  void Reset() override {}
};

// The plain form of the same hand-off: pointers through a bounded queue
// under one std::mutex, with condition variables for the writer and for a
// full queue.
class TPlainHandOff {
 public:
  TPlainHandOff() : mWriter([this] { Run(); }) {}
  ~TPlainHandOff() {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mStop = true;
    }
    mWork.notify_one();
    mWriter.join();
  }
  void Push(unsigned short* image) {
    std::unique_lock<std::mutex> lock(mMutex);
    mRoom.wait(lock, [&] { return mQueue.size() < 20; });
    mQueue.push_back(image);
    lock.unlock();
    mWork.notify_one();
  }
  void Drain() {
    std::unique_lock<std::mutex> lock(mMutex);
    mRoom.wait(lock, [&] { return mQueue.empty(); });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
      mWork.wait(lock, [&] { return mStop || !mQueue.empty(); });
      if (mStop) return;
      mQueue.pop_front();
      mRoom.notify_all();
    }
  }
  std::mutex mMutex;
  std::condition_variable mWork;
  std::condition_variable mRoom;
  std::deque<unsigned short*> mQueue;
  bool mStop = false;
  std::thread mWriter;
};

void SpoolDispatch() {
  constexpr unsigned int kImages = 200000;
  std::vector<unsigned short> image(1024, 1);
  TFastSpooler spooler;
  TSpoolerDispatchThread<unsigned short> writer;
  TSpoolerDispatch<unsigned short> dispatch(&spooler, 2048, &writer, true, 20);
  TPlainHandOff plain;
  const auto times = KelvoBench::Alternate(
      5,
      [&] {
        dispatch.Reset();
        for (unsigned int i = 0; i < kImages; ++i) dispatch.Spool(i, image.data(), 1024);
        dispatch.Finalise();
      },
      [&] {
        for (unsigned int i = 0; i < kImages; ++i) plain.Push(image.data());
        plain.Drain();
      });
  KelvoBench::ReportLatency("acqmem_spool_dispatch_latency_per_image", times.first.Best() / kImages,
                            times.second.Best() / kImages);
}

int main() {
  FixedStoreCopy();
  RingReportOverhead();
  SpoolDispatch();

  TAcquisitionSetupConfiguration noise;
  noise.mWidth = kWidth;
  noise.mHeight = kHeight;
  noise.mReadMode = 4;
  noise.mNoiseFilterMode = 1;
  noise.mNoiseThreshold = 2.0f;
  noise.mAccumulations = 3;
  Decorated("acqmem_decorated_noise_mode1_3_repeats_each_reported_vs_once", noise);

  TAcquisitionSetupConfiguration averaging = noise;
  averaging.mNoiseFilterMode = 0;
  averaging.mAveragingMode = 5;
  averaging.mAveragingFactor = 4;
  Decorated("acqmem_decorated_recursive_average_3_repeats_each_reported_vs_once", averaging);
  return 0;
}
