// The acquisition set-up facts only the library's own records show, on slots
// brought up with the real parts over the simulated USB camera and PCI cards:
// the stored modes, frame-transfer mode and series length the calls leave,
// the upload marks and prepared flag, a timing program read into the
// generator directly, and the routines about the timing program and camera
// files that libkelvo.so does not export. The calls' facts an exported call
// or the simulated card shows are in AcquisitionSetupEndToEndTest.cpp,
// AcquisitionSetupPciTest.cpp and AcquisitionSetupHeadsPciTest.cpp.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "AcqData.h"
#include "AcquisitionSetupRoutines.h"
#include "FakeCameraFiles.h"
#include "InitialisedSlotFixture.h"
#include "KelvoTestFiles.h"
#include "MasterFileParser.h"
#include "Micro.h"
#include "PatternGenerator.h"
#include "PatternGeneratorProbe.h"
#include "TemperatureThread.h"

namespace {

// A timing program whose loop block 4, as a whole, holds a start-up of 80000
// one-tick patterns (2 ms) and a keep-clean of 40000 (1 ms).
std::string TimingMasterText(bool keys) {
  fakefiles::MasterFile file;
  file.startUpTime = keys;
  file.keepCleanTime = keys;
  return fakefiles::MasterText(file) +
         "<TIMING> start-up and keep-clean>\n"
         "<LB1>\n<SU1>\nHS 80000 00000000 100000 0 0\n<\\SU1>\n<KC1>\nHS 40000 00000000 10000 0 0\n<\\KC1>\n<\\LB1>\n"
         "<LB2>\n<SU2>\nSU1 1 00000000 100000 0 0\nKC1 1 00000000 10000 0 0\n<\\SU2>\n<\\LB2>\n"
         "<LB3>\n<SU3>\nSU2 1 00000000 110000 0 0\n<\\SU3>\n<\\LB3>\n"
         "<LB4>\n<SU4>\nSU3 1 00000000 110000 0 0\n<\\SU4>\n<\\LB4>\n"
         "<\\TIMING>\n";
}

class AcquisitionSetupTest : public InitialisedSlotTest {
 protected:
  AcqData& Acq() { return *Acquisition[0]; }
  Micro& Controller() { return *SlotController(0); }

  // A USB camera of the engine-FPGA generation in slot 0. Its temperature
  // thread is stopped: its cycles would write to the head and mark the
  // settings for upload between the steps of a case.
  void BringUpUsb(int product = kFalcorUltra) {
    camera = &PlugUsb(product);
    ASSERT_TRUE(camera->Ready());
    ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
    StopTemperatureThread(0);
  }
  // A classic PCI card in slot 0.
  void BringUpClassicPci() {
    PlugClassicPciCard();
    ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  }
  // The slot's timing program from the master file above (with or without
  // its keys), the slot prepared and not marked for upload.
  void LoadTimingProgram(bool keys) {
    fakefiles::Clear();
    fakefiles::WriteFile("timing.txt", TimingMasterText(keys));
    fakefiles::WriteFile("timing.pat", "<HS>\n00010000\n<\\HS>\n");
    TMasterFileParser parser("timing.txt", "", nullptr, true);
    bool startUp = false, keepClean = false;
    parser.GetStartUpTimeFunctionSupported(&startUp);
    parser.GetKeepCleanTimeFunctionSupported(&keepClean);
    Acq().mbStartUpTimeSupported = startUp;
    Acq().mbKeepCleanTimeSupported = keepClean;
    // The program is read by a generator at its settings of construction
    // (a 25 ns tick), not those the bring-up chose for the head.
    TPatternGenerator& generator = patternGenerator[0];
    PatternGeneratorProbe probe(generator);
    probe.ResetSettings();
    generator.ClearPattern();
    generator.SetCurrentSystem(0);
    char dir[] = "", master[] = "timing.txt", patterns[] = "timing.pat";
    ASSERT_EQ(generator.ReadTriggers(dir, master), 0);
    ASSERT_EQ(generator.ReadPattern(0, dir, patterns), 0);
    ASSERT_TRUE(probe.UseSection("TIMING"));
    Prepared();
  }
  void Prepared() {
    gNeedsUpload[0] = 0;
    Controller().SetAcquisitionPrepared(true);
  }

  simcam::TSimulatedUsbCamera* camera = nullptr;
};

TEST_F(AcquisitionSetupTest, KeepCleanTimeRoutineFailsWithoutTheMasterFileKey) {
  BringUpUsb();
  LoadTimingProgram(false);
  float time = 5.0f;
  EXPECT_EQ(ktsys_GetKeepCleanTime(&time), STATUS_REQUEST_FAILED);
}

TEST_F(AcquisitionSetupTest, ClassicHeadPreparesBeforeItAnswersTheStartUpTime) {
  BringUpClassicPci();
  LoadTimingProgram(true);
  float time = 0.0f;
  EXPECT_EQ(GetStartUpTime(&time), STATUS_SUCCESS);
  gNeedsUpload[0] = 1;
  EXPECT_EQ(GetStartUpTime(&time), STATUS_SUCCESS);
  EXPECT_EQ(gNeedsUpload[0], 0);
}

TEST_F(AcquisitionSetupTest, AcquisitionModeTranslatesAndValidates) {
  BringUpUsb();
  struct Step {
    int frameTransfer, request;
    unsigned int code;
    int mode, ftAcqMode;
  } const steps[] = {
      {1, 3, STATUS_SUCCESS, 6, 1},         {1, 2, STATUS_SUCCESS, 6, 0},         {1, 5, STATUS_SUCCESS, 7, 0},
      {0, 11, STATUS_SUCCESS, 6, 0},        {0, 3, STATUS_SUCCESS, 3, 0},         {0, 8, STATUS_PARAM1_INVALID, 3, 0},
      {0, -1, STATUS_PARAM1_INVALID, 3, 0}, {0, 12, STATUS_PARAM1_INVALID, 3, 0}, {0, 0, STATUS_PARAM1_INVALID, 3, 0},
      {0, 10, STATUS_SUCCESS, 10, 0},       {0, 9, STATUS_SUCCESS, 9, 0},
  };
  for (const Step& s : steps) {
    Acq().mFrameTransferMode = s.frameTransfer;
    EXPECT_EQ(SetAcquisitionMode(s.request), s.code) << s.request;
    EXPECT_EQ(Acq().mode, s.mode) << s.request;
    EXPECT_EQ(Acq().FrameTransferAcqMode, s.ftAcqMode) << s.request;
  }

  // Single scan with frame transfer on switches crop mode off.
  Acq().mFrameTransferMode = 1;
  Acq().crop.SetCropModeEnabled(true);
  EXPECT_EQ(SetAcquisitionMode(1), STATUS_SUCCESS);
  EXPECT_FALSE(Acq().crop.IsCropModeEnabled());

  // The stored mode again marks nothing and keeps the sub-image list.
  float e = 0, a = 0, k = 0;
  ASSERT_EQ(GetAcquisitionTimings(&e, &a, &k), STATUS_SUCCESS);
  ASSERT_NE(Acq().sub_images, nullptr);
  Prepared();
  EXPECT_EQ(SetAcquisitionMode(1), STATUS_SUCCESS);
  EXPECT_EQ(gNeedsUpload[0], 0);
  EXPECT_TRUE(Controller().IsAcquisitionPrepared());
  EXPECT_NE(Acq().sub_images, nullptr);
  // A new mode drops it, marks the slot and clears the prepared flag.
  EXPECT_EQ(SetAcquisitionMode(6), STATUS_SUCCESS);
  EXPECT_EQ(Acq().sub_images, nullptr);
  EXPECT_EQ(gNeedsUpload[0], 1);
  EXPECT_FALSE(Controller().IsAcquisitionPrepared());
}

TEST_F(AcquisitionSetupTest, RunTillAbortParksTheSeriesLength) {
  BringUpUsb();
  int buffer = 0;
  Controller().GetSizeOfCircularBuffer(&buffer);
  ASSERT_EQ(SetNumberKinetics(50), STATUS_SUCCESS);
  ASSERT_EQ(SetAccumulationCycleTime(0.2f), STATUS_SUCCESS);
  ASSERT_EQ(SetKineticCycleTime(0.5f), STATUS_SUCCESS);
  EXPECT_EQ(Acq().delay, 0.5f);
  ASSERT_EQ(SetAcquisitionMode(5), STATUS_SUCCESS);
  EXPECT_EQ(Acq().number_in_series, buffer);
  EXPECT_EQ(Acq().no_of_accumulations, 1);
  EXPECT_EQ(Acq().accumulate_cycle_time, 0.0f);
  EXPECT_EQ(Acq().kinetic_cycle_time, 0.0f);
  EXPECT_EQ(SetNumberAccumulations(3), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Acq().no_of_accumulations, 1);
  EXPECT_EQ(SetNumberAccumulations(1), STATUS_SUCCESS);
  EXPECT_EQ(SetAcquisitionMode(5), STATUS_SUCCESS) << "the same mode parks the length once more";
  ASSERT_EQ(SetAcquisitionMode(1), STATUS_SUCCESS);
  EXPECT_EQ(Acq().number_in_series, 50);

  ASSERT_EQ(SetAcquisitionMode(7), STATUS_SUCCESS);
  Acq().number_in_series = 3;
  EXPECT_EQ(SetNumberKinetics(10), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Acq().number_in_series, buffer);

  ASSERT_EQ(SetAcquisitionMode(9), STATUS_SUCCESS);
  EXPECT_EQ(SetAccumulationCycleTime(0.0f), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetNumberKinetics(10), STATUS_SUCCESS);
  EXPECT_EQ(Acq().number_in_series, 10) << "no extra image on this head";
  EXPECT_EQ(UserSeriesLength[0], 10);
}

TEST_F(AcquisitionSetupTest, FrameCountIsCheckedAndKept) {
  BringUpUsb();
  EXPECT_EQ(ktsys_SetFrameCount(11), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Acq().mAveragingFrameCount, 1);
  EXPECT_EQ(ktsys_SetFrameCount(10), STATUS_SUCCESS);
  EXPECT_EQ(Acq().mAveragingFrameCount, 10);
}

TEST_F(AcquisitionSetupTest, ClassicHeadUploadsForTheTimingsWithoutPreparingItsMemory) {
  BringUpClassicPci();
  gNeedsUpload[0] = 1;
  Controller().SetAcquisitionPrepared(false);
  float e = 0, a = 0, k = 0;
  EXPECT_EQ(GetAcquisitionTimings(&e, &a, &k), STATUS_SUCCESS);
  EXPECT_EQ(gNeedsUpload[0], 0);
  EXPECT_FALSE(Controller().IsAcquisitionPrepared());
}

TEST_F(AcquisitionSetupTest, KeepCleanSwitches) {
  BringUpUsb();
  Prepared();
  EXPECT_EQ(SetKeepCleanMode(7), STATUS_SUCCESS);
  EXPECT_EQ(Acq().DumpMode, 7);
  EXPECT_EQ(gNeedsUpload[0], 1);
  EXPECT_TRUE(Controller().IsAcquisitionPrepared());
  int mode = 0;
  EXPECT_EQ(GetKeepCleanMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 7);
  EXPECT_EQ(GetKeepCleanMode(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(AcquisitionSetupTest, ShortestExposureOfAClassicHeadIsRoundedAndTheUserTimeRestored) {
  BringUpClassicPci();
  ASSERT_EQ(SetExposureTime(0.75f), STATUS_SUCCESS);
  float shortest = -1.0f;
  EXPECT_EQ(ktsys_GetMinimumExposureTime(nullptr), STATUS_PARAM1_INVALID);
  ASSERT_EQ(ktsys_GetMinimumExposureTime(&shortest), STATUS_SUCCESS);
  EXPECT_EQ(Acq().mUserTimes.Exposure, 0.75f);
  // The model's effective exposure for none, to the millisecond.
  ASSERT_EQ(SetExposureTime(0.0f), STATUS_SUCCESS);
  float e = 0, a = 0, k = 0;
  ASSERT_EQ(GetAcquisitionTimings(&e, &a, &k), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(shortest, std::floor(1000.0f * e + 0.5f) * 0.001f);
}

TEST_F(AcquisitionSetupTest, ShortestExposureOfAnEngineHeadLeavesTheSlotMarked) {
  BringUpUsb();
  ASSERT_EQ(SetExposureTime(0.75f), STATUS_SUCCESS);
  Prepared();
  float shortest = -1.0f;
  ASSERT_EQ(ktsys_GetMinimumExposureTime(&shortest), STATUS_SUCCESS);
  EXPECT_GE(shortest, 0.0f);
  EXPECT_EQ(gNeedsUpload[0], 1);
  EXPECT_EQ(Acq().mUserTimes.Exposure, 0.75f);
}

TEST_F(AcquisitionSetupTest, VirtualChipBottomOnlyInFrameTransferCrop) {
  BringUpUsb();
  int bottom = -1;
  EXPECT_EQ(ktsys_GetVirtualChipFVBBottom(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_GetVirtualChipFVBBottom(&bottom), STATUS_SUCCESS);
  EXPECT_EQ(bottom, 0);
  Acq().crop.SetCropModeEnabled(true);
  bottom = -1;
  EXPECT_EQ(ktsys_GetVirtualChipFVBBottom(&bottom), STATUS_SUCCESS);
  EXPECT_EQ(bottom, 0) << "crop on outside frame transfer";
}

TEST_F(AcquisitionSetupTest, CameraFileNamesFitTheirBuffers) {
  BringUpUsb();
  char name[260];
  int fileVersion = 0, structureVersion = 0;
  EXPECT_EQ(ktsys_GetMasterFile(nullptr, &fileVersion, &structureVersion), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_GetMasterFile(name, nullptr, &structureVersion), STATUS_PARAM2_INVALID);
  EXPECT_EQ(ktsys_GetPatternFile(4, name, &fileVersion, &structureVersion), STATUS_PARAM1_INVALID);
  EXPECT_EQ(ktsys_GetPatternFile(0, name, &fileVersion, nullptr), STATUS_PARAM4_INVALID);

  // A pattern file neither on the computer nor in the camera: the name is
  // filled in all the same, to 239 characters.
  const std::string longName = "/nonexistent/" + std::string(239 - 13, 'p');
  ASSERT_EQ(longName.size(), 239u);
  std::strcpy(Acq().mADChannels[0].mCodeFile, longName.c_str());
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(ktsys_GetPatternFile(0, name, &fileVersion, &structureVersion), STATUS_UNAVAILABLE);
  EXPECT_EQ(std::string(name), longName);
  for (std::size_t i = 240; i < sizeof name; ++i) ASSERT_EQ(name[i], 'x') << i;
  EXPECT_EQ(fileVersion, 1);
  EXPECT_EQ(structureVersion, 1);
}

}  // namespace
