// The core with none of its device libraries on the search path. Kept apart
// from ktcore.h: the core's own debug output is watched through the utility
// layer's header, whose level names the public header also uses.
#include "KelvoDebugOutput.h"
#include "ktcoreapi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> gLines;

void Collect(void*, const char* line) { gLines.emplace_back(line); }

TEST(NoDeviceLibraries, InitialiseSucceedsWithAnEmptyListAndTenLoadErrors) {
  TKelvoDebugOutput::SetOutputLocation(TKelvoDebugOutput::Callback);
  TKelvoDebugOutput::SetCallback(Collect, nullptr);
  TKelvoDebugOutput::SetFunctionLevelEnabled(FL_SDK, true);
  TKelvoDebugOutput::SetDebugLevelEnabled(DL_ERROR, true);

  ASSERT_EQ(KT_SUCCESS, KT_InitialiseLibrary());
  ASSERT_EQ(10u, gLines.size());
  const char* const names[] = {"halvik", "morbel", "quenza", "duvrel", "pirant",
                               "lusket", "fennor", "vontel", "gravik", "noctra"};
  for (size_t i = 0; i < gLines.size(); ++i) {
    EXPECT_NE(std::string::npos, gLines[i].find(std::string("libktdev") + names[i] + ".so"))
        << gLines[i];
  }
  int handle = 0;
  EXPECT_EQ(KT_ERR_OUT_OF_RANGE, KT_Open(0, &handle));
  EXPECT_EQ(KT_ERR_DEVICENOTFOUND, KT_OpenDevice(nullptr, &handle));
  EXPECT_EQ(KT_NO_HANDLE, handle);
  EXPECT_EQ(KT_SUCCESS, KT_FinaliseLibrary());
  TKelvoDebugOutput::DisableAll();
  TKelvoDebugOutput::SetCallback(nullptr, nullptr);
}

}  // namespace
