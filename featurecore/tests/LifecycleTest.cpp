// Initialise and finalise of the core called from many threads at once,
// against the simulated device libraries and without the debug-log library.
#include "DeviceLibraryProbe.h"
#include "ktcore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

int64_t DeviceCount() {
  TKTDevice* system = HandleToDevice(KT_SYSTEM_HANDLE, L"DeviceCount");
  if (system == nullptr) return -1;
  int64_t count = -1;
  system->GetIntegerFeature(L"DeviceCount")->CheckAndGet(count);
  return count;
}

TEST(CoreLibraryLifecycle, OverlappingInitialiseAndFinaliseKeepCountAndLibrariesInStep) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 1000;
  const char* const libraries[] = {"halvik", "morbel", "quenza", "noctra"};
  // One start and stop first, so the lookup of the absent debug-log library
  // is behind every thread, and to learn which libraries an orderly stop
  // unloads (one with unique symbols, as a C++ library may have, stays).
  ASSERT_EQ(KT_SUCCESS, KT_InitialiseLibrary());
  ASSERT_EQ(10, DeviceCount());
  ASSERT_EQ(KT_SUCCESS, KT_FinaliseLibrary());
  std::vector<bool> stays;
  for (const char* library : libraries) stays.push_back(DeviceLibraryProbe(library).Loaded());

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&failures] {
      for (int round = 0; round < kRounds; ++round) {
        if (KT_InitialiseLibrary() != KT_SUCCESS) ++failures;
        // Counted in, a caller finds every device, whatever the others do.
        if (DeviceCount() != 10) ++failures;
        if (KT_FinaliseLibrary() != KT_SUCCESS) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());

  // Balanced calls leave loaded what one start and stop leaves, and the
  // next start finds every device.
  EXPECT_EQ(nullptr, HandleToDevice(KT_SYSTEM_HANDLE, L"DeviceCount"));
  for (std::size_t i = 0; i < stays.size(); ++i)
    EXPECT_EQ(stays[i], DeviceLibraryProbe(libraries[i]).Loaded()) << libraries[i];
  ASSERT_EQ(KT_SUCCESS, KT_InitialiseLibrary());
  EXPECT_EQ(10, DeviceCount());
  EXPECT_EQ(KT_SUCCESS, KT_FinaliseLibrary());
  EXPECT_EQ(nullptr, HandleToDevice(KT_SYSTEM_HANDLE, L"DeviceCount"));
}

}  // namespace
