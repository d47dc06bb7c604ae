// Buffer waiting through the core: how soon KT_WaitBuffer returns after the
// data source notifies a filled buffer (against a bare event's wake-up), and
// how many queue-and-wait cycles per second the KT_ calls make (against the
// same data source's calls made directly through its interface). Ours and the
// reference take turns. A third figure bounds the second: the reference plus
// only what no version of the KT_ calls can leave out (entering two exported
// calls and the interface calls the core makes), with a free handle lookup.
#include "DeviceSources/TEmptyDevice.h"
#include "KelvoBench.h"
#include "KelvoClock.h"
#include "KelvoEvent.h"
#include "Library/AllDevices.h"
#include "ktcore.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Queued buffers are filled by Fill, or at once when autoFill is on.
class BenchSource : public TDataSource {
 public:
  bool autoFill = false;
  bool IsActionable() override {
    std::lock_guard<std::mutex> hold(mLock);
    return !mFilled.empty();
  }
  int SetFillBufferMode(bool) override { return 0; }
  int QueueBuffer(unsigned char* buffer, int) override {
    {
      std::lock_guard<std::mutex> hold(mLock);
      (autoFill ? mFilled : mQueued).push_back(buffer);
    }
    if (autoFill) Notify();
    return 0;
  }
  int TakeBuffer(unsigned char** buffer, int* size, int64_t*, int64_t*) override {
    std::lock_guard<std::mutex> hold(mLock);
    if (mFilled.empty()) return 1;
    *buffer = mFilled.front();
    *size = 8;
    mFilled.pop_front();
    return 0;
  }
  int WaitBuffer(unsigned char** buffer, int* size, unsigned int) override {
    return TakeBuffer(buffer, size, nullptr, nullptr) == 0 ? 0 : 4;
  }
  int Flush() override { return 0; }
  bool HandlesWait() override { return false; }
  bool Fill() {
    {
      std::lock_guard<std::mutex> hold(mLock);
      if (mQueued.empty()) return false;
      mFilled.push_back(mQueued.front());
      mQueued.pop_front();
    }
    Notify();
    return true;
  }

 private:
  std::mutex mLock;
  std::deque<unsigned char*> mQueued;
  std::deque<unsigned char*> mFilled;
};

// No features: only its buffers are measured.
class BenchDevice : public TEmptyDevice {
 public:
  BenchSource source;
  TDataSource* GetDataSource() override { return &source; }
};

// The waker stamps the time and wakes the waiter once the waiter has had a
// millisecond to block; the waiter records how long its wake-up took.
template <typename Wait, typename Wake>
KelvoBench::Times WakeLatencies(int rounds, Wait wait, Wake wake) {
  std::atomic<int> armed{0};
  std::atomic<int64_t> stamp{0};
  KelvoBench::Times latencies;
  std::thread waiter([&] {
    for (int i = 0; i < rounds; ++i) {
      armed = i + 1;
      wait();
      auto now = Clock::now().time_since_epoch().count();
      latencies.Add(std::chrono::duration<double>(Clock::duration(now - stamp.load())).count());
    }
  });
  for (int i = 0; i < rounds; ++i) {
    while (armed.load() != i + 1) std::this_thread::yield();
    KelvoUtility::SleepMilliseconds(1);
    stamp = Clock::now().time_since_epoch().count();
    wake();
  }
  waiter.join();
  return latencies;
}

}  // namespace

int main() {
  KT_InitialiseLibrary();
  BenchDevice device;
  Devices.NewDevice(&device, nullptr);
  int handle = 0;
  KelvoBench::Require(KT_Open(0, &handle) == KT_SUCCESS, "no device");
  unsigned char memory[8] = {};
  int failures = 0;

  // Blocks of wake-ups, the bare event's and ours in turn.
  KelvoBench::Times ours, reference;
  KelvoUtility::TKelvoEvent event(false, false);
  for (int block = 0; block < 5; ++block) {
    reference.Append(WakeLatencies(
        100, [&] { event.Wait(static_cast<int>(KelvoUtility::TKelvoEvent::Infinite)); }, [&] { event.Set(); }));
    ours.Append(WakeLatencies(
        100,
        [&] {
          unsigned char* buffer = nullptr;
          int size = 0;
          failures += KT_QueueBuffer(handle, memory, 8) != KT_SUCCESS;
          failures += KT_WaitBuffer(handle, &buffer, &size, KT_INFINITE) != KT_SUCCESS;
        },
        [&] {
          while (!device.source.Fill()) std::this_thread::yield();
        }));
  }
  KelvoBench::Require(failures == 0, std::to_string(failures) + " calls failed");
  KelvoBench::ReportLatency("ktcore_wait_buffer_wake_latency", ours.Median(), reference.Median());

  device.source.autoFill = true;
  const int cycles = 200000;
  // Rounds of a few milliseconds each: enough of them that both sides find
  // an undisturbed one on a shared machine.
  const int rounds = 15;
  // What a caller holding the device's data source does for one cycle of a
  // source that leaves waiting to its caller: the same interface calls the
  // core makes, through the interface (not inlined).
  auto direct = [&] {
    TDataSource* volatile held = device.GetDataSource();
    TDataSource* source = held;
    for (int i = 0; i < cycles; ++i) {
      unsigned char* buffer = nullptr;
      int size = 0;
      int64_t frameIndex = 0;
      int64_t timeStamp = 0;
      source->QueueBuffer(memory, 8);
      failures += source->TakeBuffer(&buffer, &size, &frameIndex, &timeStamp) != 0;
    }
  };
  const auto times = KelvoBench::Alternate(
      rounds,
      [&] {
        for (int i = 0; i < cycles; ++i) {
          unsigned char* buffer = nullptr;
          int size = 0;
          KT_QueueBuffer(handle, memory, 8);
          failures += KT_WaitBuffer(handle, &buffer, &size, 0) != KT_SUCCESS;
        }
      },
      direct);
  KelvoBench::Require(failures == 0, std::to_string(failures) + " calls failed");
  KelvoBench::ReportThroughputOf("ktcore_queue_wait_cycles", cycles, times.first.Best(), times.second.Best(),
                                 "per s");

  TKTDevice* volatile heldDevice = &device;
  const auto bound = KelvoBench::Alternate(
      rounds,
      [&] {
        // The cheapest exported call (refused at its first check) stands for
        // the frame every KT_ call has; the device is asked for its data
        // source on each call, and the source whether it waits itself.
        for (int i = 0; i < cycles; ++i) {
          unsigned char* buffer = nullptr;
          int size = 0;
          int64_t frameIndex = 0;
          int64_t timeStamp = 0;
          KT_UnregisterFeatureCallback(handle, nullptr, nullptr, nullptr);
          heldDevice->GetDataSource()->QueueBuffer(memory, 8);
          KT_UnregisterFeatureCallback(handle, nullptr, nullptr, nullptr);
          TDataSource* source = heldDevice->GetDataSource();
          if (!source->HandlesWait()) {
            failures += source->TakeBuffer(&buffer, &size, &frameIndex, &timeStamp) != 0;
          }
        }
      },
      direct);
  KelvoBench::Require(failures == 0, std::to_string(failures) + " calls failed");
  KelvoBench::ReportThroughputOf("ktcore_queue_wait_cycles_frame_bound", cycles, bound.first.Best(),
                                 bound.second.Best(), "per s");

  KT_Close(handle);
  Devices.DeviceRemoved(&device);
  KT_FinaliseLibrary();
  return 0;
}
