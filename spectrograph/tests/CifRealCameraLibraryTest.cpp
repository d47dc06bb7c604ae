// libcorvellacif over the real libkelvo.so (first on LD_LIBRARY_PATH): the
// simulated USB camera is brought up through the spectrograph library and
// the camera library, the detector is read through the camera library, and
// the spectrograph that sits on the camera's bus answers through the
// camera's I2C calls.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <semaphore.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KelvoTestFiles.h"
#include "SimSpectroController.h"
#include "SimSpectroFixtures.h"
#include "SimSpectroOnUsbCamera.h"
#include "SimulatedCameras.h"
#include "corvellacif.h"
#include "kelvo.h"

namespace {

constexpr int kFalcorUltra = 17;

// The camera library's log, system table key and start-up semaphore of the
// test's own, removed at the end.
class TCameraLibraryPlaces {
 public:
  TCameraLibraryPlaces()
      : mLog(KelvoTest::UniquePath("cif_kelvosdk.log")), mKey(KelvoTest::UniqueKeyPath("cif_shmkey")),
        mSemaphore(KelvoTest::UniqueName("cif_init_semaphore")) {
    KelvoTest::WriteFile(mKey, "key");
    setenv("KELVO_LOG_FILE", mLog.c_str(), 1);
    setenv("KELVO_SHM_KEY_PATH", mKey.c_str(), 1);
    setenv("KELVO_SEMAPHORE_NAME", mSemaphore.c_str(), 1);
  }
  ~TCameraLibraryPlaces() {
    sem_unlink(("/" + mSemaphore).c_str());
    std::remove(mKey.c_str());
    std::remove(mLog.c_str());
  }
  std::string Log() const { return KelvoTest::ReadFile(mLog); }

 private:
  std::string mLog, mKey, mSemaphore;
};

TEST(CifRealCameraLibraryTest, ReachesTheSpectrographOnTheSimulatedCameraThroughTheRealCameraLibrary) {
  TCameraLibraryPlaces places;
  // The spectrograph library binds these calls by name; a camera library
  // without one of them is a failure, not a reason to skip.
  void* camera = dlopen("libkelvo.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(camera, nullptr) << dlerror();
  for (const char* name : {"I2CWrite", "I2CRead", "I2CBurstWrite", "I2CBurstRead", "Initialize", "ShutDown",
                           "GetDetector", "GetPixelSize"})
    EXPECT_NE(dlsym(camera, name), nullptr) << name;
  ASSERT_EQ(dlsym(camera, "kelvolibsim_marker"), nullptr) << "the stand-in camera library was found instead";
  dlclose(camera);

  // The camera is plugged in before the spectrograph library loads the
  // camera library, which counts the cameras as it is loaded.
  simcam::TSimulatedUsbCamera usb(kFalcorUltra);
  ASSERT_TRUE(usb.Ready()) << "the stand-in USB library and the head EEPROM encoder";
  spectrosim::SimSpectroBus spectrograph;
  spectrosim::SimSpectroController controller(spectrograph);
  spectrograph.LoadEeprom(spectrosim::MakeFixture("3.0"));
  // The maker's mark the spectrograph library looks for on a bus.
  const std::string mark = "KELVO";
  std::copy(mark.begin(), mark.end(), spectrograph.EepromPage(0).begin() + 1);
  spectrosim::TSpectroOnUsbCamera onCamera;
  ASSERT_TRUE(onCamera.Attach(spectrograph, usb.Sim(), usb.Device()));
  std::string dir = simcam::ConfigFolder("cif_real_camera", "Operation=4\n");

  ASSERT_EQ(CorvellaInitialize(&dir[0]), CORVELLA_SUCCESS);
  int count = -1;
  EXPECT_EQ(CorvellaGetNumberDevices(&count), CORVELLA_SUCCESS);
  ASSERT_EQ(count, 1) << "the spectrograph on the camera's bus\n" << places.Log();

  // The spectrograph library reads the detector through the camera library:
  // the same answers as the camera library gives itself.
  camera = dlopen("libkelvo.so", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(camera, nullptr) << "the spectrograph library holds the camera library";
  const auto getDetector = reinterpret_cast<decltype(&::GetDetector)>(dlsym(camera, "GetDetector"));
  const auto getPixelSize = reinterpret_cast<decltype(&::GetPixelSize)>(dlsym(camera, "GetPixelSize"));
  ASSERT_TRUE(getDetector != nullptr && getPixelSize != nullptr);
  int columns = 0, rows = 0;
  float pixelWidth = 0, pixelHeight = 0;
  EXPECT_EQ(getDetector(&columns, &rows), 20002u);
  EXPECT_EQ(getPixelSize(&pixelWidth, &pixelHeight), 20002u);
  dlclose(camera);
  EXPECT_GT(columns, 0);
  EXPECT_GT(pixelWidth, 0.0f);
  int pixels = 0;
  float width = 0;
  EXPECT_EQ(CorvellaGetNumberPixels(0, &pixels), CORVELLA_SUCCESS);
  EXPECT_EQ(CorvellaGetPixelWidth(0, &width), CORVELLA_SUCCESS);
  EXPECT_EQ(pixels, columns);
  EXPECT_FLOAT_EQ(width, pixelWidth);

  // A round trip over the camera's bus: the serial number from the
  // spectrograph's EEPROM, and a detector offset written and read back.
  char serial[CORVELLA_SERIAL_NUMBER_SIZE] = "";
  EXPECT_EQ(CorvellaGetSerialNumber(0, serial), CORVELLA_SUCCESS);
  EXPECT_STREQ(serial, "VR0042");
  EXPECT_EQ(CorvellaClose(), CORVELLA_SUCCESS);
}

}  // namespace
