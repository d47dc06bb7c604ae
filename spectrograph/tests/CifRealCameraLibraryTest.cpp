// libcorvellacif over the real libkelvo.so (first on LD_LIBRARY_PATH). The
// spectrograph library offers the camera bus only when the camera library
// exports the eight calls it binds; until the camera library has them this
// test reports itself skipped.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "corvellacif.h"

namespace {

TEST(CifRealCameraLibraryTest, InitialisesThroughTheRealCameraLibrary) {
  void* camera = dlopen("libkelvo.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(camera, nullptr) << dlerror();
  std::string missing;
  for (const char* name : {"I2CWrite", "I2CRead", "I2CBurstWrite", "I2CBurstRead", "Initialize", "ShutDown",
                           "GetDetector", "GetPixelSize"})
    if (dlsym(camera, name) == nullptr) missing += std::string(" ") + name;
  const bool marker = dlsym(camera, "kelvolibsim_marker") != nullptr;
  dlclose(camera);
  ASSERT_FALSE(marker) << "the stand-in camera library was found instead of the real one";
  if (!missing.empty()) GTEST_SKIP() << "the camera library does not export yet:" << missing;

  // Without a camera the bus offers nothing; the list is built and closed
  // through the real library all the same.
  char directory[] = "/nonexistent/kelvo";
  ASSERT_EQ(CorvellaInitialize(directory), CORVELLA_SUCCESS);
  int count = -1;
  EXPECT_EQ(CorvellaGetNumberDevices(&count), CORVELLA_SUCCESS);
  EXPECT_GE(count, 0);
  EXPECT_EQ(CorvellaClose(), CORVELLA_SUCCESS);
}

}  // namespace
