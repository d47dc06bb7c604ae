// A head EEPROM property written through the service routine on a camera
// brought up with Initialize: the write marks the slot for an upload and
// leaves the prepared flag alone, so the next preparation uploads the
// settings to the camera again. The routine is internal: the program links
// the camera library's archives.
#include <gtest/gtest.h>
#include <semaphore.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "EEPROMPropertyRoutines.h"
#include "KelvoLog.h"
#include "KelvoPaths.h"
#include "KelvoTestFiles.h"
#include "LibraryPaths.h"
#include "LibraryLifetime.h"
#include "Micro.h"
#include "SimulatedCameras.h"
#include "SlotState.h"
#include "kelvo.h"

namespace {

using KelvoUtility::KelvoPath;

constexpr int kFalcorUltra = 17;
constexpr unsigned long kHeadIdentity = 1;

class HeadPropertyUploadTest : public ::testing::Test, protected TLibraryPaths {
 protected:
  void SetUp() override {
    SetLibraryPaths();
  }
  void TearDown() override {
    ShutDown();
    FinaliseLibrary();
    ClearLibraryPaths();
  }
  // The requests the camera received during one preparation.
  static std::size_t RequestsOfAPreparation(simcam::TSimulatedUsbCamera& camera) {
    const std::size_t before = camera.Records().size();
    EXPECT_EQ(PrepareAcquisition(), 20002u);
    return camera.Records().size() - before;
  }

};

TEST_F(HeadPropertyUploadTest, WrittenPropertyMakesTheNextPreparationUpload) {
  simcam::TSimulatedUsbCamera camera(kFalcorUltra);
  ASSERT_TRUE(camera.Ready());
  InitialiseLibrary();
  std::string dir = simcam::ConfigFolder("head_property_upload", "Operation=4\n");
  ASSERT_EQ(Initialize(&dir[0]), 20002u);
  ASSERT_EQ(SetAcquisitionMode(1), 20002u);
  ASSERT_EQ(PrepareAcquisition(), 20002u);
  ASSERT_EQ(gNeedsUpload[0], 0);
  const std::size_t prepared = RequestsOfAPreparation(camera);

  unsigned char identity[64] = {};
  ASSERT_EQ(ktsys_EEPRD(kHeadIdentity, identity), 20002u);
  ASSERT_EQ(ktsys_EEPWR(kHeadIdentity, identity), 20002u);
  EXPECT_EQ(gNeedsUpload[0], 1);
  EXPECT_TRUE(microProcessor[0]->IsAcquisitionPrepared()) << "the prepared flag is left alone";
  const std::size_t uploaded = RequestsOfAPreparation(camera);
  EXPECT_EQ(gNeedsUpload[0], 0);
  EXPECT_GT(uploaded, prepared) << "the settings went to the camera again";
  // The temperature thread's requests may fall into any preparation.
  EXPECT_LT(RequestsOfAPreparation(camera), uploaded) << "and only once";
}

}  // namespace
