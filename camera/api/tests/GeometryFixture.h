// What the tests of the geometry calls share: a USB camera's slot brought up
// with a sensor of the test's size, whose images are at least 3 binned
// columns wide, and the slot's upload mark.
#ifndef KELVO_API_TESTS_GEOMETRYFIXTURE_H
#define KELVO_API_TESTS_GEOMETRYFIXTURE_H

#include "AcqData.h"
#include "InitialisedSlotFixture.h"
#include "Micro.h"

class GeometryTest : public InitialisedSlotTest {
 protected:
  static constexpr int kCarrowXL = 22;
  static constexpr int kSlot = 0;

  simcam::TSimulatedUsbCamera& Up(int product, int columns = 1024, int rows = 1024) {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(product);
    EXPECT_TRUE(camera.Ready());
    EXPECT_EQ(Initialise(kSlot), STATUS_SUCCESS);
    AcqData& acq = *Acquisition[kSlot];
    acq.no_horizontal_pixels = columns;
    acq.no_vertical_pixels = rows;
    // Initialize recorded the head's own sensor as the crop's whole sensor;
    // the test's sensor is recorded afresh where a test needs it.
    acq.crop = TCropSave();
    acq.readout_index = 0;
    for (ADChannel& channel : acq.mADChannels) channel.mPipeLine = 3;
    return camera;
  }
  AcqData& Acq() { return *Acquisition[kSlot]; }
  // The slot unmarked and prepared, so that a call's mark shows.
  void ClearMark() {
    gNeedsUpload[kSlot] = 0;
    microProcessor[kSlot]->SetAcquisitionPrepared(true);
  }
  bool Marked() const { return gNeedsUpload[kSlot] == 1 && !microProcessor[kSlot]->IsAcquisitionPrepared(); }
  // Marked for upload with the prepared flag kept.
  bool MarkedKeepingPrepared() const {
    return gNeedsUpload[kSlot] == 1 && microProcessor[kSlot]->IsAcquisitionPrepared();
  }
  bool Unmarked() const { return gNeedsUpload[kSlot] == 0 && microProcessor[kSlot]->IsAcquisitionPrepared(); }
};

#endif
