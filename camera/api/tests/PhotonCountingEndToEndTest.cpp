// Photon counting on a USB head whose engine does not count: the library's
// transport counts each pixel of the frames it receives against the
// thresholds set through the exported calls, through libkelvo.so on a
// camera brought up with Initialize, the thresholds set before a start
// with no explicit preparation.
#include <vector>

#include "LoadedGatedFixture.h"

namespace {

constexpr int kGenericHead = 9;

class PhotonCountingEndToEndTest : public LoadedGatedTest {};

TEST_F(PhotonCountingEndToEndTest, TransportCountsEachPixelInsideTheThresholds) {
  simcam::TSimulatedUsbCamera& camera = PlugUsb(kGenericHead);
  ASSERT_TRUE(camera.Ready());
  LoadAndInitialize("photon_e2e");
  SmallImage();
  constexpr unsigned kFrames = 2;
  ASSERT_EQ(call.SetAcquisitionMode(3), 20002u);
  ASSERT_EQ(call.SetNumberKinetics(kFrames), 20002u);
  // Asked for nothing that prepares: the start prepares the acquisition.
  usbsim_frame_layout all = Layout(kFrames, 1, 1);
  // This head sends the most significant byte of each pixel first.
  all.msb_first = 1;
  // Pixel i of frame n holds n x 7919 + i past its header words: each
  // frame has a run of pixels inside the band and the rest outside it.
  const kelvo32 lower = 7919 + 100, upper = 2 * 7919 + 50;
  ASSERT_EQ(call.SetPhotonCounting(1), 20002u) << Log();
  ASSERT_EQ(call.SetPhotonCountingThreshold(lower, upper), 20002u) << Log();

  ASSERT_EQ(call.StartAcquisition(), 20002u) << Log();
  Send(camera, all);
  ASSERT_TRUE(Holds(kFrames));
  ASSERT_EQ(StatusAtTheEnd(), 20073);
  std::vector<kelvo32> images(kFrames * kPixels, -1);
  ASSERT_EQ(call.GetAcquiredData(images.data(), kFrames * kPixels), 20002u);
  unsigned inside = 0;
  for (unsigned f = 0; f < kFrames; ++f) {
    for (unsigned i = 0; i < kPixels; ++i) {
      const unsigned long long value = camera.Sim().frame_pixel(&all, f + 1, i);
      const kelvo32 expected = value >= static_cast<unsigned long long>(lower) &&
                                       value <= static_cast<unsigned long long>(upper)
                                   ? 1
                                   : 0;
      inside += static_cast<unsigned>(expected);
      ASSERT_EQ(images[f * kPixels + i], expected) << "frame " << f + 1 << " pixel " << i << " value " << value;
    }
  }
  EXPECT_GT(inside, 0u);
  EXPECT_LT(inside, kFrames * kPixels);
}

}  // namespace
