// Photon counting on a one-division camera through libkelvo.so: the library's
// transport counts each pixel of the frames it receives against the one band
// the camera takes, on a simulated camera brought up with Initialize.
#include <string>
#include <vector>

#include "LoadedGatedFixture.h"

namespace {

constexpr int kBrevan = 5;

#define KELVO_ONE_BAND_CALLS(X) X(SetPhotonCountingDivisions) X(GetNumberPhotonCountingDivisions)

struct TOneBandCalls {
  KELVO_ONE_BAND_CALLS(KELVO_CALL_MEMBER)
  std::string Resolve(void* handle) { return KELVO_MISSING_CALLS(KELVO_ONE_BAND_CALLS, handle); }
};

class PhotonCountingOneBandEndToEndTest : public LoadedGatedTest {};

// Of a ladder of four thresholds the camera keeps the first two: a pixel
// between them counts, one below the first does not, and one between the
// third and the fourth does not either, there being no second band.
TEST_F(PhotonCountingOneBandEndToEndTest, AOneDivisionCameraTakesOneBandAndKeepsTwoThresholds) {
  simcam::TSimulatedUsbCamera& camera = PlugUsb(kBrevan);
  ASSERT_TRUE(camera.Ready());
  LoadAndInitialize("photon_one_band");
  TOneBandCalls band;
  ASSERT_EQ(band.Resolve(kelvo.handle), "");
  SmallImage();
  // Photon counting counts in series only.
  ASSERT_EQ(call.SetAcquisitionMode(3), STATUS_SUCCESS);
  ASSERT_EQ(call.SetNumberKinetics(1), STATUS_SUCCESS);
  kelvo32 ladder[4] = {10, 20, 30, 40};
  EXPECT_EQ(band.SetPhotonCountingDivisions(2, ladder), STATUS_PARAM1_INVALID) << "whatever the thresholds";
  EXPECT_EQ(band.SetPhotonCountingDivisions(1, ladder), STATUS_SUCCESS);
  kelvou32 number = 0;
  EXPECT_EQ(band.GetNumberPhotonCountingDivisions(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 1u);
  ASSERT_EQ(call.SetPhotonCounting(1), STATUS_SUCCESS);

  usbsim_frame_layout frame = Layout(1, 1, 1);
  // The frame's header words: pixel 0 is its number (1), pixel 1 its width
  // (32), pixel 2 its height (16); the rest lie far above every threshold.
  ASSERT_EQ(camera.Sim().frame_pixel(&frame, 1, 0), 1u);
  ASSERT_EQ(camera.Sim().frame_pixel(&frame, 1, 1), 32u);
  ASSERT_EQ(camera.Sim().frame_pixel(&frame, 1, 2), 16u);
  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
  Send(camera, frame);
  ASSERT_TRUE(Holds(1));
  ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  std::vector<kelvo32> image(kPixels, -1);
  ASSERT_EQ(call.GetAcquiredData(image.data(), kPixels), STATUS_SUCCESS);
  EXPECT_EQ(image[2], 1) << "between the first two thresholds";
  EXPECT_EQ(image[0], 0) << "below the first";
  EXPECT_EQ(image[1], 0) << "between the third and the fourth";
  EXPECT_EQ(image[6], 0) << "above them all";
}

}  // namespace
