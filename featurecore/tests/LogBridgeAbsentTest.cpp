// Without the debug-log library the bridge looks for it once per process:
// a library that appears on the search path later is not picked up.
#include "RavloxProbe.h"
#include "ktcore.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(TKelvoLibDebugOutput, IsLookedForOncePerProcess) {
  const fs::path late = fs::path(KTCORE_LATE_RAVLOX_DIR) / "libktravlox.so";
  // Made by the build: created only now, the folder would already have been
  // dropped from this process's search path, and the direct load below would
  // fail for that reason instead of showing that the bridge does not retry.
  ASSERT_TRUE(fs::is_directory(late.parent_path()))
      << late.parent_path() << " must exist before the test program starts";
  fs::remove(late);

  TKelvoLibDebugOutput::Output("f", 1, "g", 0, 0, DFL_SDK, DL_Params, "%s", "dropped");
  EXPECT_FALSE(TKelvoLibDebugOutput::mbOpen);
  EXPECT_TRUE(TKelvoLibDebugOutput::mbLibraryFailToLoad);

  fs::copy_file(KTRAVLOX_FILE, late, fs::copy_options::overwrite_existing);
  // The library is now findable by the same search the bridge uses ...
  void* direct = dlopen("libktravlox.so", RTLD_LAZY);
  ASSERT_NE(nullptr, direct) << dlerror();
  dlclose(direct);
  ASSERT_FALSE(RavloxProbe::Loaded());

  // ... yet the bridge does not try again.
  TKelvoLibDebugOutput::Output("f", 1, "g", 0, 0, DFL_SDK, DL_Params, "%s", "dropped");
  bool enabled = true;
  TKelvoLibDebugOutput::SetDebugLevelEnabled(DL_Trace, true);
  TKelvoLibDebugOutput::GetDebugLevelEnabled(DL_Trace, &enabled);
  EXPECT_FALSE(TKelvoLibDebugOutput::Open());
  EXPECT_FALSE(RavloxProbe::Loaded());
  EXPECT_TRUE(enabled);
  fs::remove(late);
}
