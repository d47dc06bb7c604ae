// End-to-end acquisitions on the gated and photon counting USB cameras
// through libkelvo.so as an application loads it: the acquisition fixture
// with the camera the test plugs in itself, brought up with Initialize (shut
// down after each test), and a larger image whose frames the camera sends
// one a transfer.
#ifndef KELVO_API_TESTS_LOADEDGATEDFIXTURE_H
#define KELVO_API_TESTS_LOADEDGATEDFIXTURE_H

#include "LoadedAcquisitionFixture.h"

// One table serves both fixtures: the gated calls are resolved with the
// acquisition's.
using TGatedCalls = TAcquisitionCalls;

class LoadedGatedTest : public LoadedAcquisitionTest {
 protected:
  static constexpr unsigned kColumns = 32, kRows = 16, kPixels = kColumns * kRows;

  // A small image, read out whole, its frames sent one a transfer.
  void SmallImage() {
    ASSERT_EQ(call.SetReadMode(4), STATUS_SUCCESS);
    ASSERT_EQ(call.SetImage(1, 1, 1, kColumns, 1, kRows), STATUS_SUCCESS);
    ASSERT_EQ(call.SetDMAParameters(1, 0.0f), STATUS_SUCCESS);
  }
  // The frames of SmallImage as the camera sends them, without metadata:
  // perTransfer a transfer, or as many as the library sized its transfers
  // for (asking it prepares the acquisition).
  usbsim_frame_layout Layout(unsigned frames, unsigned first = 1, kelvou32 perTransfer = 0) {
    return ImageLayout(kColumns, kRows, frames, first, perTransfer);
  }
};

#endif
