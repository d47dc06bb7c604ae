// The built-in spools behind the acquisition memory, fed by the simulated USB
// camera at its frame pace:
//
// - spool_full_rate_frames_multi_<place>, spool_full_rate_frames_single_<place>:
//   2000 frames of 1024 x 1024 16-bit pixels, one every 10 ms (the data rate
//   of a USB 3 camera, 210 MB/s), read through the USB device list from the
//   stand-in USB library, stored into the transfer ring as the transport
//   stores them and reported to the ring by a progress thread of their own,
//   while the set-up's writer thread spools them (multi-file or single-file
//   layout, uncompressed, as the acquisition memory builds them). Ours: the
//   frames found in the spool files, each holding its own stamped frame
//   number, in order; reference: the frames the camera sent. The ring
//   counts each frame as begun before its pixels land, as the transport
//   does, so a frame whose slot the camera took again before the writer
//   copied it is refused by the spool, not written with a newer frame's
//   pixels: it is missing. Goal: ratio 1.
//
// The camera keeps its pace whatever the host does, as a camera does: frame
// n is taken from the camera no earlier than n frame periods after the first,
// and the camera waits for no one. Its frames are the simulated camera's
// frame 1 with the frame number stamped into the first pixel, made once and
// stamped afresh for each frame, so that making them costs the host's cores
// little, as a real camera's frames cost them nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AcquisitionSetup.h"
#include "CypressLibUsbDirect.h"
#include "KelvoBench.h"
#include "MultiSpooler.h"
#include "USBFrameStore.h"
#include "UsbCamSim.h"

namespace {

constexpr unsigned kSide = 1024;
constexpr unsigned kPixels = kSide * kSide;
constexpr unsigned kFrameBytes = kPixels * 2;
constexpr unsigned kFrames = 2000;
constexpr auto kFramePeriod = std::chrono::milliseconds(10);
// Frames the camera holds ready ahead of the host (its memory), queued by a
// thread of their own.
constexpr unsigned kAhead = 50;
// The transport's ring: 48 MiB, as it takes for frames of this size.
constexpr unsigned kRingMiB = 48;
constexpr unsigned kVendor = 0x136E;

// The transport's transfer memory, lent to the ring, with the transport's
// count of frames begun.
class TRingMemory : public TCircularBufferAllocator {
 public:
  const std::atomic<unsigned int>* GetFramesBegun() override { return &mFramesBegun; }
  // Frame number (from 1) is about to be stored into its slot.
  void Begin(unsigned int number) {
    mFramesBegun.store(number, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
  }

  void Allocate(unsigned int*& buffer, unsigned int) override { buffer = nullptr; }
  void Allocate(unsigned short*& buffer, unsigned int count) override {
    mMemory.assign(count, 0);
    buffer = mMemory.data();
  }
  void Free(unsigned int*) override {}
  void Free(unsigned short*) override { mMemory.clear(); }
  unsigned int GetCircularBufferSize(unsigned int* mebibytes) override {
    *mebibytes = kRingMiB;
    return 0;
  }

 private:
  std::vector<unsigned short> mMemory;
  std::atomic<unsigned int> mFramesBegun{0};
};

// One frame of the simulated camera, sent in its own transfer.
usbsim_frame_layout Layout(unsigned first, unsigned frames) {
  usbsim_frame_layout l{};
  l.width = kSide;
  l.height = kSide;
  l.bytes_per_pixel = 2;
  l.hbin = l.vbin = 1;
  l.left = l.bottom = 1;
  l.first_frame = first;
  l.frames = frames;
  l.frames_per_transfer = 1;
  l.msb_first = 0;
  return l;
}

// Reports the running frame count to the ring from a thread of its own, as
// the transport's progress thread does: the camera's reader never waits for
// the acquisition memory.
class TProgress {
 public:
  explicit TProgress(TCircularBuffer* ring) : mRing(ring), mThread([this] { Run(); }) {}
  ~TProgress() {
    {
      std::lock_guard<std::mutex> hold(mLock);
      mStop = true;
    }
    mWake.notify_all();
    mThread.join();
  }
  void Report(unsigned frames) {
    {
      std::lock_guard<std::mutex> hold(mLock);
      mFrames = frames;
    }
    mWake.notify_all();
  }

 private:
  void Run() {
    unsigned reported = 0;
    std::unique_lock<std::mutex> lock(mLock);
    for (;;) {
      mWake.wait(lock, [&] { return mStop || mFrames != reported; });
      if (mFrames == reported && mStop) return;
      reported = mFrames;
      lock.unlock();
      mRing->NewImagesAcquired(reported);
      lock.lock();
    }
  }

  TCircularBuffer* mRing;
  std::mutex mLock;
  std::condition_variable mWake;
  unsigned mFrames = 0;
  bool mStop = false;
  std::thread mThread;
};

// The frames of the spool that hold their own stamped number (frame n + 1 in
// image n), counted in order; wrong counts the images holding another
// frame's number, written from a slot the camera had taken again.
unsigned FramesFound(bool multi, const std::string& stem, const TAcquisitionSetup::TConfiguration& c,
                     unsigned& wrong) {
  unsigned found = 0;
  wrong = 0;
  auto judge = [&](unsigned n, unsigned short first) {
    if (first == static_cast<unsigned short>(n + 1))
      ++found;
    else if (first != 0)  // a multi-file image never written reads as zeros
      ++wrong;
  };
  std::vector<unsigned short> image(kPixels);
  if (multi) {
    TMultiSpooler<unsigned short> reader(stem.c_str(), c.mFileSize, c.mFilesPerDirectory, 0);
    for (unsigned n = 0; n < kFrames; ++n)
      if (reader.Retrieve(n, image.data(), kPixels)) judge(n, image[0]);
    return found;
  }
  for (unsigned n = 0; n < kFrames; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "%010u.dat", n);
    std::FILE* file = std::fopen((stem + name).c_str(), "rb");
    if (file == nullptr) continue;
    unsigned short first = 0;
    const bool read = std::fread(&first, sizeof first, 1, file) == 1;
    std::fclose(file);
    if (read) judge(n, first);
  }
  return found;
}

// One acquisition of kFrames frames into the spool at stem; answers the
// frames found and sets sent to the frames the camera sent and wrong to the
// images holding another frame.
unsigned Acquire(bool multi, const std::string& stem, unsigned& sent, unsigned& wrong) {
  usbsim_reset();
  const int camera = usbsim_add_device(1, kVendor, 0x0D, 0x0100);
  CypressLibUsbDirect devices(std::make_unique<TLibUsbIF>());
  KelvoUSBHandle handle = 0;
  KelvoBench::Require(devices.OpenUSBDevice(0, &handle) == CypressLibUsbDirect::SUCCESS, "open the camera");

  TRingMemory memory;
  TAcquisitionSetup setup(&memory);
  TAcquisitionSetup::TConfiguration c = setup.GetConfiguration();
  c.mCompress = false;
  c.mMultiFile = multi;
  c.mWidth = static_cast<int32_t>(kSide);
  c.mHeight = static_cast<int32_t>(kSide);
  setup.SetConfiguration(c);
  KelvoBench::Require(setup.SetupSpooledUnsignedShort(kFrames, kPixels, 1, stem.c_str(), 2, nullptr, nullptr) == 0,
                      "spooled set-up");
  TCircularBufferType<unsigned short>* ring = setup.GetCircularBufferUnsignedShort();
  KelvoBench::Require(ring != nullptr && ring->IsMemoryAllocated(), "transfer ring");

  // The camera's memory: frames queued ahead of the reader.
  const usbsim_frame_layout layout = Layout(1, 1);
  std::vector<unsigned char> frame(kFrameBytes);
  for (unsigned i = 0; i < kPixels; ++i) {
    const unsigned long long value = usbsim_frame_pixel(&layout, 1, i);
    frame[2 * i] = static_cast<unsigned char>(value);
    frame[2 * i + 1] = static_cast<unsigned char>(value >> 8);
  }
  std::atomic<unsigned> queued{0}, taken{0};
  auto queueNext = [&] {
    const unsigned number = queued + 1;
    frame[0] = static_cast<unsigned char>(number);
    frame[1] = static_cast<unsigned char>(number >> 8);
    usbsim_queue_bulk(camera, frame.data(), kFrameBytes);
    ++queued;
  };
  // The camera's memory is full before its first frame is due: filling it
  // while the pace runs held the simulator's lock for hundreds of
  // milliseconds, the first frame came that late and the frames behind it in
  // one burst, which no camera at its frame pace sends.
  while (queued < kAhead) queueNext();
  std::thread feeder([&] {
    while (queued < kFrames) {
      if (queued >= taken + kAhead) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      queueNext();
    }
  });

  TUSBFrameFormat format;
  format.pixels = kPixels;
  format.bytesPerPixel = 2;
  format.nativeOrder = true;
  std::vector<unsigned char> transfer(kFrameBytes);
  sent = 0;
  {
    TProgress progress(ring);
    const auto start = std::chrono::steady_clock::now();
    for (unsigned n = 0; n < kFrames; ++n) {
      std::this_thread::sleep_until(start + n * kFramePeriod);
      while (queued <= n) std::this_thread::yield();
      unsigned received = 0, got = 0;
      while (got < kFrameBytes &&
             devices.BulkTransferIn(handle, reinterpret_cast<char*>(transfer.data()) + got,
                                    static_cast<int>(kFrameBytes - got), &received, 0x82) ==
                 CypressLibUsbDirect::SUCCESS &&
             received > 0)
        got += received;
      taken = n + 1;
      KelvoBench::Require(got == kFrameBytes, "a frame from the camera");
      memory.Begin(n + 1);
      StoreUSBFrame(transfer.data(), ring->GetImagePointer(static_cast<int>(n)), false, false, format);
      ++sent;
      progress.Report(n + 1);
    }
  }
  feeder.join();
  setup.CleanupSpooler();
  const unsigned found = FramesFound(multi, stem, c, wrong);
  setup.Free();
  devices.CloseUSBDevice(handle);
  return found;
}

}  // namespace

int main() {
  for (const KelvoBench::Place& place : KelvoBench::WritePlaces()) {
    for (bool multi : {true, false}) {
      const std::string dir = place.path + "/kelvo_full_rate_" + std::to_string(::getpid());
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      // The multi-file stem is the spool's folder; single files are named
      // behind the stem.
      const std::string stem = multi ? dir + "/spool" : dir + "/frame";
      unsigned sent = 0, wrong = 0;
      const unsigned found = Acquire(multi, stem, sent, wrong);
      std::filesystem::remove_all(dir);
      KelvoBench::Require(wrong == 0, std::to_string(wrong) + " spooled images hold another frame");
      std::printf("spool_full_rate_frames_%s_%s: ours %u frames, reference %u frames, ratio %.3f\n",
                  multi ? "multi" : "single", place.label.c_str(), found, sent,
                  sent == 0 ? 0.0 : static_cast<double>(found) / sent);
      std::fflush(stdout);
    }
  }
  return 0;
}
