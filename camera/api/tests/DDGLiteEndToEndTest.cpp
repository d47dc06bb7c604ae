// The DDG Lite pulse generator end to end through libkelvo.so as an
// application loads it: the simulated USB intensified camera of a later head
// revision brought up with Initialize, its channels set through the DDG Lite
// calls, an acquisition that uploads them to the engine FPGA's registers,
// retrieved and saved as FITS.
#include <cstdint>
#include <string>
#include <vector>

#include "LoadedGatedFixture.h"

namespace {

constexpr int kUsbIntensified = 9;
// Head EEPROM layouts below 24 carry the head board's revision text, whose
// letter D or later marks the DDG Lite; it sits at byte 92 of page 1.
constexpr int kLayoutWithHeadBoardText = 23;
constexpr int kFirstPage = 0;
constexpr int kHeadBoardOffset = 92;
constexpr uint8_t kEngine = 0x70;
constexpr uint8_t kGlobalControl = 0xA9;
// Channel B's registers: control byte, initial delay, pulse width,
// inter-pulse delay, pulses per exposure.
constexpr uint8_t kChannelB = 0xAF;

#define KELVO_DDG_LITE_CALLS(X)                                                                             \
  X(SetDDGLiteGlobalControlByte) X(SetDDGLiteControlByte) X(SetDDGLiteInitialDelay) X(SetDDGLitePulseWidth) \
  X(SetDDGLiteInterPulseDelay) X(SetDDGLitePulsesPerExposure) X(GetDDGLiteInitialDelay) X(SetDDGTimes)

struct TDDGLiteCalls {
  KELVO_DDG_LITE_CALLS(KELVO_CALL_MEMBER)
  bool Resolve(void* handle) {
    return handle != nullptr && KELVO_MISSING_CALLS(KELVO_DDG_LITE_CALLS, handle).empty();
  }
};

class DDGLiteEndToEndTest : public LoadedGatedTest {
 protected:
  // The intensified camera with head board revision "D1", brought up with
  // Initialize.
  simcam::TSimulatedUsbCamera& UpDDGLiteCamera() {
    usb.push_back(std::make_unique<simcam::TSimulatedUsbCamera>(kUsbIntensified, kLayoutWithHeadBoardText));
    simcam::TSimulatedUsbCamera& camera = *usb.back();
    EXPECT_TRUE(camera.Ready());
    const char board[5] = {'D', '1', 0, 0, 0};
    EXPECT_TRUE(camera.PatchEncoderPage(kFirstPage, kHeadBoardOffset, board, sizeof board));
    EXPECT_TRUE(kelvo.Load()) << dlerror();
    EXPECT_TRUE(call.Resolve(kelvo.handle));
    EXPECT_TRUE(lite.Resolve(kelvo.handle));
    std::string dir = simcam::ConfigFolder("ddg_lite_e2e", "Operation=4\n");
    EXPECT_EQ(kelvo.Initialize(&dir[0]), 20002u) << Log();
    return camera;
  }
  static uint32_t Register(simcam::TSimulatedUsbCamera& camera, uint8_t reg, unsigned width) {
    uint8_t bytes[4] = {};
    camera.Sim().get_i2c_register(camera.Device(), 0, kEngine, reg, bytes, width);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  }

  TDDGLiteCalls lite;
};

// Channel B's times and pulse count, set through the calls while idle,
// reach the engine FPGA when the acquisition starts (the counts of the
// generator's 25 ns step, less its fixed offsets); the frames the camera
// sends are retrieved and saved as FITS, whose header carries the head's
// system operation and the gain the calls set (the gate keys belong to
// operation 5 only).
TEST_F(DDGLiteEndToEndTest, StartUploadsTheChannelsAndTheSeriesIsSavedAsFits) {
  simcam::TSimulatedUsbCamera& camera = UpDDGLiteCamera();
  SmallImage();
  ASSERT_EQ(call.SetAcquisitionMode(3), 20002u);
  constexpr unsigned kFrames = 3;
  ASSERT_EQ(call.SetNumberKinetics(kFrames), 20002u);
  ASSERT_EQ(call.SetGain(1000), 20002u);
  ASSERT_EQ(lite.SetDDGTimes(100.0, 1e6, 5e4), 20002u);
  ASSERT_EQ(lite.SetDDGLiteInitialDelay(DDGLite_ChannelB, 2e-6f), 20002u);
  ASSERT_EQ(lite.SetDDGLitePulseWidth(DDGLite_ChannelB, 5e-7f), 20002u);
  ASSERT_EQ(lite.SetDDGLiteInterPulseDelay(DDGLite_ChannelB, 1e-6f), 20002u);
  ASSERT_EQ(lite.SetDDGLitePulsesPerExposure(DDGLite_ChannelB, 4), 20002u);
  ASSERT_EQ(lite.SetDDGLiteControlByte(DDGLite_ChannelB, 0x01), 20002u);
  ASSERT_EQ(lite.SetDDGLiteGlobalControlByte(0x01), 20002u);
  // The times wait for the start; clear what the camera holds so that the
  // start is seen writing them.
  for (uint8_t reg = kChannelB + 1; reg <= kChannelB + 4; ++reg) {
    const uint8_t zero[4] = {};
    ASSERT_EQ(camera.Sim().set_i2c_register(camera.Device(), 0, kEngine, reg, zero, 4), 0);
  }

  usbsim_frame_layout all = Layout(kFrames);
  // Not a head that sends its pixels in host order.
  all.msb_first = 1;
  ASSERT_EQ(call.StartAcquisition(), 20002u) << Log();
  EXPECT_EQ(Register(camera, kChannelB + 1, 4), 77u) << "2 us: 80 steps less 3";
  EXPECT_EQ(Register(camera, kChannelB + 2, 4), 20u) << "0.5 us: 20 steps";
  EXPECT_EQ(Register(camera, kChannelB + 3, 4), 38u) << "1 us: 40 steps less 2";
  EXPECT_EQ(Register(camera, kChannelB + 4, 4), 4u);
  EXPECT_EQ(Register(camera, kChannelB, 1), 0x01u);
  EXPECT_EQ(Register(camera, kGlobalControl, 1), 0x01u);

  Send(camera, all);
  ASSERT_TRUE(Holds(kFrames));
  ASSERT_EQ(StatusAtTheEnd(), 20073) << "idle";
  std::vector<kelvo32> images(kFrames * kPixels, -1);
  ASSERT_EQ(call.GetAcquiredData(images.data(), kFrames * kPixels), 20002u);
  for (unsigned f = 0; f < kFrames; ++f)
    ASSERT_EQ(images[f * kPixels + 5], static_cast<kelvo32>(camera.Sim().frame_pixel(&all, f + 1, 5))) << f;

  const std::string counts = KelvoTest::UniquePath("ddg_lite_counts.bin");
  ASSERT_TRUE(KelvoTest::WriteFile(counts, std::string(reinterpret_cast<const char*>(images.data()),
                                                       images.size() * sizeof(kelvo32))));
  std::string fits = KelvoTest::UniquePath("ddg_lite_series.fits");
  ASSERT_EQ(call.SaveAsFITS(&fits[0], 1), 20002u);
  const std::string shape = std::to_string(kFrames) + "," + std::to_string(kRows) + "," + std::to_string(kColumns);
  int status = -1;
  const std::string saved = KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + FORMAT_SAVE_CHECK + " fits " +
                                                      fits + " " + counts + " " + shape +
                                                      " 1 OPERATN=4 GAIN=1000 2>&1",
                                                  &status);
  EXPECT_EQ(status, 0) << saved;
  std::remove(counts.c_str());
  std::remove(fits.c_str());
}

}  // namespace
