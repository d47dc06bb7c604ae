// The module's lock is recursive: its holder enters again without blocking
// itself, and another thread gets it once every entry has been left.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CriticalSection.h"

namespace {

TEST(ModuleLockTest, TheHolderMayEnterAgain) {
  Kelvo::TCriticalSection section;
  section.Enter();
  section.Enter();
  section.Exit();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    section.Enter();
    entered = true;
    section.Exit();
  });
  section.Exit();
  other.join();
  EXPECT_TRUE(entered);
}

}  // namespace
