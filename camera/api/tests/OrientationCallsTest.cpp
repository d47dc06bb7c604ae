// Flip and rotation of retrieved images through libkelvo.so on a simulated
// USB camera brought up with Initialize: the refusals, what a refused
// vertical flip keeps, the settings record's mirror (read back from a saved
// KMF file by the reader library), and the calls made while the camera
// acquires, which mark nothing for upload.
#include <cstdlib>
#include <string>
#include <vector>

#include "LoadedAcquisitionFixture.h"
#include "ktkmfio.h"

namespace {

class OrientationCallsTest : public LoadedAcquisitionTest {
 protected:
  // Loads the library with the camera plugged in, not yet brought up.
  void Load() {
    camera = &PlugUsb(kUsbCamera);
    ASSERT_TRUE(camera->Ready()) << "the stand-in USB library and the head EEPROM encoder";
    ASSERT_TRUE(kelvo.Load()) << dlerror();
    std::string missing;
    ASSERT_TRUE(call.Resolve(kelvo.handle, missing)) << missing;
    setFlip = KELVO_LOADED(SetImageFlip);
    getFlip = KELVO_LOADED(GetImageFlip);
    setRotate = KELVO_LOADED(SetImageRotate);
    getRotate = KELVO_LOADED(GetImageRotate);
    ASSERT_TRUE(setFlip != nullptr && getFlip != nullptr && setRotate != nullptr && getRotate != nullptr);
  }
  void Up() {
    config = simcam::ConfigFolder("orientation", "Operation=4\n");
    up = true;
    ASSERT_EQ(kelvo.Initialize(&config[0]), STATUS_SUCCESS) << Log();
  }

  // The image description a KMF save of the acquired series records, as the
  // reader library reads it back: FlipX, FlipY, Clock and AClock.
  struct TMirror {
    int flipX = -1, flipY = -1, clock = -1, anticlock = -1;
  };
  TMirror Mirror() {
    std::string path = File("mirror.kmf");
    TMirror m;
    EXPECT_EQ(call.SaveAsKmf(&path[0]), STATUS_SUCCESS);
    if (KTKMF_ReadFromFile(path.c_str()) != KTKMF_SUCCESS) return m;
    for (auto [name, field] : {std::pair<const char*, int*>{"FlipX", &m.flipX}, {"FlipY", &m.flipY},
                               {"Clock", &m.clock}, {"AClock", &m.anticlock}}) {
      char text[32] = {};
      if (KTKMF_GetPropertyValue(KTKMF_Signal, name, text, sizeof text) == KTKMF_SUCCESS)
        *field = std::atoi(text);
    }
    KTKMF_CloseFile();
    return m;
  }

  decltype(&::SetImageFlip) setFlip = nullptr;
  decltype(&::GetImageFlip) getFlip = nullptr;
  decltype(&::SetImageRotate) setRotate = nullptr;
  decltype(&::GetImageRotate) getRotate = nullptr;
};

TEST_F(OrientationCallsTest, FlipsAndRotationWithTheirRefusals) {
  ASSERT_NO_FATAL_FAILURE(Load());
  int h = -1, v = -1, r = -1;
  EXPECT_EQ(setFlip(1, 1), STATUS_NOT_INITIALISED);
  EXPECT_EQ(getRotate(&r), STATUS_NOT_INITIALISED);
  EXPECT_EQ(r, -1);
  ASSERT_NO_FATAL_FAILURE(Up());
  // An image acquired once, saved after each change for its description.
  ASSERT_NO_FATAL_FAILURE(SetSeries(1));
  ASSERT_NO_FATAL_FAILURE(Acquire(1));

  EXPECT_EQ(setFlip(2, 0), STATUS_PARAM1_INVALID);
  EXPECT_EQ(getFlip(&h, &v), STATUS_SUCCESS);
  EXPECT_EQ(h, 0) << "nothing changed";
  EXPECT_EQ(Mirror().flipX, 0);
  EXPECT_EQ(setFlip(1, 2), STATUS_PARAM2_INVALID);
  EXPECT_EQ(getFlip(&h, &v), STATUS_SUCCESS);
  EXPECT_EQ(h, 1) << "the horizontal flip stays set";
  EXPECT_EQ(v, 0);
  TMirror m = Mirror();
  EXPECT_EQ(m.flipX, 1);
  EXPECT_EQ(m.flipY, 0);
  EXPECT_EQ(getFlip(&h, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(getFlip(nullptr, &v), STATUS_PARAM1_INVALID);

  EXPECT_EQ(setRotate(3), STATUS_PARAM1_INVALID);
  EXPECT_EQ(setRotate(-1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(setRotate(1), STATUS_SUCCESS);
  EXPECT_EQ(Mirror().clock, 1);
  EXPECT_EQ(setRotate(2), STATUS_SUCCESS);
  m = Mirror();
  EXPECT_EQ(m.anticlock, 1);
  EXPECT_EQ(m.clock, 0);
  EXPECT_EQ(getRotate(&r), STATUS_SUCCESS);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(getRotate(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(OrientationCallsTest, AllFourWorkWhileAcquiringAndNeedNoUpload) {
  ASSERT_NO_FATAL_FAILURE(Load());
  ASSERT_NO_FATAL_FAILURE(Up());
  ASSERT_NO_FATAL_FAILURE(SetSeries(1));
  ASSERT_TRUE(Prepare().uploaded) << "the bring-up's settings wait for upload";
  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
  int status = 0;
  ASSERT_EQ(call.GetStatus(&status), STATUS_SUCCESS);
  ASSERT_EQ(status, STATUS_ACQUIRING);
  int h = -1, v = -1, r = -1;
  EXPECT_EQ(setFlip(0, 1), STATUS_SUCCESS);
  EXPECT_EQ(setRotate(1), STATUS_SUCCESS);
  EXPECT_EQ(getFlip(&h, &v), STATUS_SUCCESS);
  EXPECT_EQ(getRotate(&r), STATUS_SUCCESS);
  layout = Layout(1);
  Send(layout);
  ASSERT_TRUE(Holds(1));
  ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(r, 1);
  EXPECT_FALSE(Prepare().uploaded) << "nothing waits for upload after the series";
}

}  // namespace
