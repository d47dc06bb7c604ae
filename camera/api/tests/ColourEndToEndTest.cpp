// A colour camera end to end through libkelvo.so as an application loads it:
// the simulated camera of a colour head (mosaic offsets in its head EEPROM)
// brought up with Initialize, an image acquired into the acquisition memory
// and fetched as colour planes, judged by numpy against the colour rule.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "LoadedLibraryFixture.h"

namespace {

constexpr int kColourProduct = 7;
// The colour camera's page of its head EEPROM (after the pages every USB
// camera has) and where its mosaic offsets lie on it.
constexpr std::size_t kColourPage = 8, kDeltaXOffset = 88, kDeltaYOffset = 89;
// The head's sensor name (page 1): its model then reads as a colour head's.
constexpr std::size_t kSensorOffset = 55, kSensorWidth = 5;

#define COLOUR_CALLS(X)                                                                                       \
  X(GetDetector) X(SetReadMode) X(SetImage) X(SetAcquisitionMode) X(SetExposureTime) X(StartAcquisition)      \
  X(WaitForAcquisitionTimeOut) X(GetMostRecentImage16) X(GetMostRecentColorImage16) X(GetCYMGShift)          \
  X(AbortAcquisition)

class ColourEndToEndTest : public LoadedLibraryTest {
 protected:
#define COLOUR_MEMBER(name) decltype(&::name) name = nullptr;
  COLOUR_CALLS(COLOUR_MEMBER)
#undef COLOUR_MEMBER

  bool LoadColourCalls() {
    bool all = true;
#define COLOUR_RESOLVE(name)                                                        \
  name = reinterpret_cast<decltype(&::name)>(dlvsym(kelvo.handle, #name, "KELVO")); \
  all = all && name != nullptr;
    COLOUR_CALLS(COLOUR_RESOLVE)
#undef COLOUR_RESOLVE
    return all;
  }

  // A colour camera with mosaic offsets x and y in its head EEPROM.
  simcam::TSimulatedUsbCamera& PlugColourCamera(uint8_t x, uint8_t y) {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(kColourProduct);
    std::vector<uint8_t>& pages = camera.Pages();
    const char sensor[kSensorWidth] = {'C', '2', '4', '6', 0};
    std::copy(sensor, sensor + kSensorWidth, pages.begin() + kSensorOffset);
    pages[kColourPage * 256 + kDeltaXOffset] = x;
    pages[kColourPage * 256 + kDeltaYOffset] = y;
    EXPECT_TRUE(camera.StorePages());
    return camera;
  }

  // Whether numpy's demosaicing of the mosaic by the colour rule gives the
  // planes.
  static std::string JudgedByNumpy(const std::vector<WORD>& mosaic, const std::vector<WORD>& planes, int width,
                                   int height, int algorithm, int xPhase, int yPhase, int background) {
    const std::string mosaicPath = KelvoTest::UniquePath("colour_mosaic.bin");
    const std::string planesPath = KelvoTest::UniquePath("colour_planes.bin");
    KelvoTest::WriteFile(mosaicPath, std::string(reinterpret_cast<const char*>(mosaic.data()), mosaic.size() * 2));
    KelvoTest::WriteFile(planesPath, std::string(reinterpret_cast<const char*>(planes.data()), planes.size() * 2));
    int status = -1;
    const std::string out = KelvoTest::RunCommand(
        std::string(KELVO_PYTHON) + " " + COLOUR_REFERENCE + " " + mosaicPath + " " + planesPath + " " +
            std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(algorithm) + " " +
            std::to_string(xPhase) + " " + std::to_string(yPhase) + " " + std::to_string(background),
        &status);
    std::remove(mosaicPath.c_str());
    std::remove(planesPath.c_str());
    return status == 0 ? "same" : out;
  }
};

TEST_F(ColourEndToEndTest, AcquiredMosaicComesBackAsTheRulesColourPlanes) {
  simcam::TSimulatedUsbCamera& camera = PlugColourCamera(1, 3);
  ASSERT_TRUE(camera.Ready());
  std::string dir = simcam::ConfigFolder("colour_e2e", "Operation=4\n");
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  ASSERT_TRUE(LoadColourCalls());
  ASSERT_EQ(kelvo.Initialize(&dir[0]), 20002u) << Log();

  int xShift = -1, yShift = -1;
  ASSERT_EQ(GetCYMGShift(&xShift, &yShift), 20002u);
  EXPECT_EQ(xShift, 1);
  EXPECT_EQ(yShift, 3);

  int width = 0, height = 0;
  ASSERT_EQ(GetDetector(&width, &height), 20002u);
  ASSERT_GT(width, 2);
  ASSERT_GT(height, 2);
  // A smaller image and back: each change of the image of a colour head sets
  // the mosaic phase of its first pixel and the background level 512.
  ASSERT_EQ(SetReadMode(4), 20002u);
  ASSERT_EQ(SetImage(1, 1, 2, width, 1, height), 20002u);
  ASSERT_EQ(SetImage(1, 1, 1, width, 1, height), 20002u);
  ASSERT_EQ(SetAcquisitionMode(1), 20002u);
  ASSERT_EQ(SetExposureTime(0.01f), 20002u);
  ASSERT_EQ(StartAcquisition(), 20002u) << Log();
  usbsim_frame_layout layout{};
  layout.width = static_cast<unsigned>(width);
  layout.height = static_cast<unsigned>(height);
  layout.bytes_per_pixel = 2;
  layout.hbin = layout.vbin = 1;
  layout.left = layout.bottom = 1;
  layout.first_frame = 1;
  layout.frames = 1;
  layout.frames_per_transfer = 1;
  ASSERT_EQ(camera.Sim().queue_frames(camera.Device(), &layout), 0);
  ASSERT_EQ(WaitForAcquisitionTimeOut(5000), 20002u) << Log();

  const kelvou32 size = static_cast<kelvou32>(width) * static_cast<kelvou32>(height);
  std::vector<WORD> mosaic(size);
  ASSERT_EQ(GetMostRecentImage16(mosaic.data(), size), 20002u);
  for (int algorithm : {0, 1}) {
    std::vector<WORD> planes(3 * static_cast<std::size_t>(size), 0xABCD);
    ASSERT_EQ(GetMostRecentColorImage16(size, algorithm, planes.data(), planes.data() + size,
                                        planes.data() + 2 * size),
              20002u);
    EXPECT_EQ(JudgedByNumpy(mosaic, planes, width, height, algorithm, 0, 0, 512), "same") << algorithm;
  }
  EXPECT_EQ(GetMostRecentColorImage16(size - 1, 0, mosaic.data(), mosaic.data(), mosaic.data()), 20066u);
  EXPECT_EQ(kelvo.ShutDown(), 20002u);
}

}  // namespace
