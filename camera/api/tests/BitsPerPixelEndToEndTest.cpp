// The bits per pixel of a Carrow XL head end to end through libkelvo.so: the
// width a series is acquired at is the one its preparation told the camera,
// and the acquisition memory holds the frames the camera sends at that width,
// however the setting changes between a preparation and a start.
#include <cstdint>
#include <string>
#include <vector>

#include "LoadedAcquisitionFixture.h"

namespace {

constexpr unsigned kEngine = 0x70;
// The engine register that tells the camera its pixel width: 0 16 bits, 1 18
// bits, 2 20 bits.
constexpr unsigned kImageConfiguration = 0xF1;

class BitsPerPixelEndToEndTest : public LoadedAcquisitionTest {
 protected:
  // A Carrow XL at 18 bits whose divider table offers every width
  // (PlugCarrowXL), brought up.
  void BringUpCarrowXL() {
    ASSERT_NO_FATAL_FAILURE(PlugCarrowXL("bits_config"));
    ASSERT_TRUE(kelvo.Load()) << dlerror();
    std::string missing;
    ASSERT_TRUE(call.Resolve(kelvo.handle, missing)) << missing;
    setBits = KELVO_LOOK_UP_CALL(kelvo.handle, SetBitsPerPixel);
    getBits = KELVO_LOOK_UP_CALL(kelvo.handle, GetBitsPerPixel);
    getDepth = KELVO_LOOK_UP_CALL(kelvo.handle, GetBitDepth);
    ASSERT_TRUE(setBits && getBits && getDepth);
    ASSERT_EQ(kelvo.Initialize(&config[0]), STATUS_SUCCESS) << Log();
    up = true;
  }
  int ImageConfiguration() {
    unsigned char value = 0xFF;
    camera->Sim().get_i2c_register(camera->Device(), 0, kEngine, kImageConfiguration, &value, 1);
    return value;
  }
  // Starts a series of frames; the camera sends them at the width its engine
  // was told last, and the series read back must be those frames.
  void AcquireAtTheCamerasWidth(unsigned frames, int& configuration) {
    ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
    configuration = ImageConfiguration();
    layout = Layout(frames);
    layout.bytes_per_pixel = configuration == 0 ? 2 : 4;
    layout.metadata_bytes = kCarrowMetaDataBytes;
    Send(layout);
    ASSERT_TRUE(Holds(static_cast<int>(frames)));
    ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);
    std::vector<int32_t> read(frames * kPixels, -1);
    ASSERT_EQ(call.GetAcquiredData(read.data(), static_cast<kelvou32>(read.size())), STATUS_SUCCESS);
    EXPECT_EQ(read, Frames(layout, frames)) << "frames sent " << layout.bytes_per_pixel << " bytes a pixel";
  }

  decltype(&::SetBitsPerPixel) setBits = nullptr;
  decltype(&::GetBitsPerPixel) getBits = nullptr;
  decltype(&::GetBitDepth) getDepth = nullptr;
};

// SetBitsPerPixel marks nothing for upload: a series prepared before the
// change is acquired at the prepared width, into memory sized for it, and
// the next preparation (the next start) takes the new width to the camera
// and to the memory together.
TEST_F(BitsPerPixelEndToEndTest, ChangedWidthReachesCameraAndMemoryTogether) {
  ASSERT_NO_FATAL_FAILURE(BringUpCarrowXL());
  int depth = 0;
  ASSERT_EQ(getDepth(0, &depth), STATUS_SUCCESS);
  ASSERT_EQ(depth, 18) << "the pattern file's digitisation";
  int value = 0;
  ASSERT_EQ(getBits(0, 1, &value), STATUS_SUCCESS);
  EXPECT_EQ(value, 18);
  ASSERT_NO_FATAL_FAILURE(SetSeries(2));

  struct TStep {
    const char* what;
    bool prepareBefore;
    int bits;  // 0: unchanged
    bool prepareAfter;
    int configuration;  // the width the series is acquired at
  };
  const TStep steps[] = {
      {"prepared at 16 bits, then 18 asked", true, 18, false, 0},
      {"the next start prepares at 18 bits", false, 0, false, 1},
      {"20 asked after a preparation at 18", true, 20, false, 1},
      {"16 asked, not prepared", false, 16, false, 0},
      {"20 asked, then prepared", false, 20, true, 2},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.prepareBefore) {
      ASSERT_EQ(call.PrepareAcquisition(), STATUS_SUCCESS) << Log();
    }
    if (s.bits != 0) {
      ASSERT_EQ(setBits(s.bits), STATUS_SUCCESS);
    }
    if (s.prepareAfter) {
      ASSERT_EQ(call.PrepareAcquisition(), STATUS_SUCCESS) << Log();
    }
    int configuration = -1;
    ASSERT_NO_FATAL_FAILURE(AcquireAtTheCamerasWidth(2, configuration));
    EXPECT_EQ(configuration, s.configuration);
  }
}

}  // namespace
