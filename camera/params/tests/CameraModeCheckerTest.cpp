/*
 * Checks how TCameraModeChecker chooses between Brolt, continuous and overlapped operation from
 * the settings given to its constructor, and how TBrevanCapabilities reads features out of a model
 * name. The checkers are built with their settings and then just queried, while the capabilities
 * object is reused, each SetHeadModel replacing the previous model.
 */
#include <gtest/gtest.h>

#include "BrevanCapabilities.h"
#include "CameraModeChecker.h"

namespace {

TEST(CameraModeChecker, BroltWithoutHardwareContinuousMode) {
  // The arguments are, in order: Brolt possible, hardware continuous mode, acquisition mode,
  // trigger mode, read mode, advanced trigger, the FPGA flag and frame-transfer crop.
  TCameraModeChecker c(true, 0, 1, 1, 4, 1, false, false);
  EXPECT_TRUE(c.CheckForBroltModeActive());
  EXPECT_FALSE(c.CheckForContinuousModeActive());
  EXPECT_EQ(c.GetContinuousMode(), 0);
}

TEST(CameraModeChecker, ContinuousModeWinsOverPossibleBrolt) {
  TCameraModeChecker c(true, 1, 5, 1, 4, 1, false, false);
  EXPECT_TRUE(c.CheckForContinuousModeActive());
  EXPECT_EQ(c.GetContinuousMode(), 1);
  EXPECT_FALSE(c.CheckForBroltModeActive());
  EXPECT_EQ(c.GetHardwareContinuousMode(), 1);
}

TEST(CameraModeChecker, ExternalTriggerInFrameTransferNeedsTheFPGA) {
  TCameraModeChecker without(false, 1, 6, 1, 4, 1, false, false);
  EXPECT_FALSE(without.CheckForContinuousModeActive());
  EXPECT_TRUE(without.CheckForOverlapped());
  TCameraModeChecker with(false, 1, 6, 1, 4, 1, true, false);
  EXPECT_TRUE(with.CheckForContinuousModeActive());
}

TEST(CameraModeChecker, ContinuousModeConditions) {
  struct {
    const char* what;
    int hw;
    unsigned acq, trig, read;
    int advanced;
    bool ftCrop;
    int mode;
  } cases[] = {
      {"frame-transfer crop", 1, 5, 1, 4, 1, true, 0},
      {"advanced trigger off", 1, 5, 1, 4, 0, false, 0},
      {"not image readout", 1, 5, 1, 0, 1, false, 0},
      {"single scan", 1, 1, 1, 4, 1, false, 0},
      {"internal trigger", 1, 5, 0, 4, 1, false, 0},
      {"Obix trigger", 2, 7, 10, 4, 1, false, 1},
      {"external exposure", 1, 5, 7, 4, 1, false, 2},
      {"external exposure FT", 1, 6, 11, 4, 1, false, 2},
  };
  for (const auto& c : cases) {
    TCameraModeChecker m(false, c.hw, c.acq, c.trig, c.read, c.advanced, true, c.ftCrop);
    EXPECT_EQ(m.GetContinuousMode(), c.mode) << c.what;
    EXPECT_EQ(m.CheckForContinuousModeActive(), c.mode != 0) << c.what;
  }
}

TEST(CameraModeChecker, BroltNeedsImageReadoutOutsideFastKineticsAndFrameTransfer) {
  for (unsigned acq : {4u, 6u, 7u, 10u}) EXPECT_FALSE(TCameraModeChecker(true, 0, acq, 1, 4, 1, true, false).CheckForBroltModeActive()) << acq;
  EXPECT_FALSE(TCameraModeChecker(true, 0, 1, 1, 0, 1, true, false).CheckForBroltModeActive());
  EXPECT_FALSE(TCameraModeChecker(false, 0, 1, 1, 4, 1, true, false).CheckForBroltModeActive());
  // Trigger 11 alone makes the exposure overlapped, even in acquisition mode 1; trigger 1 needed
  // frame transfer for that.
  EXPECT_TRUE(TCameraModeChecker(false, 0, 1, 11, 4, 1, true, false).CheckForOverlapped());
  EXPECT_FALSE(TCameraModeChecker(false, 0, 1, 1, 4, 1, true, false).CheckForOverlapped());
}

TEST(BrevanCapabilities, ModelNumbers) {
  TBrevanCapabilities b;
  b.SetHeadModel("DU-352");
  EXPECT_TRUE(b.IsEMGainAvailable());
  EXPECT_TRUE(b.IsConvAmpAvailable());
  EXPECT_TRUE(b.IsFTAvailable());
  EXPECT_FALSE(b.IsHighCapacityGainAvailable());
  b.SetHeadModel("DU-476");
  EXPECT_TRUE(b.IsFTAvailable());
  EXPECT_FALSE(b.IsEMGainAvailable());
  b.SetHeadModel("DU-318");
  EXPECT_TRUE(b.IsEMGainAvailable());
  EXPECT_FALSE(b.IsConvAmpAvailable());
  b.SetHeadModel("DU-762");
  EXPECT_TRUE(b.IsHighCapacityGainAvailable());
  // A null model clears the one before it, so the high capacity of 762 is gone.
  b.SetHeadModel(nullptr);
  EXPECT_FALSE(b.IsHighCapacityGainAvailable());
}

TEST(BrevanCapabilities, LongModelNameIsCut) {
  char longName[400];
  std::fill(longName, longName + 399, 'x');
  longName[399] = '\0';
  // The digits 758 would mean high capacity, but they start at index 300 and are lost when the
  // name is cut to 255 characters.
  longName[300] = '7';
  longName[301] = '5';
  longName[302] = '8';
  TBrevanCapabilities b;
  b.SetHeadModel(longName);
  EXPECT_EQ(std::string(b.GetHeadModel()).size(), 255u);
  EXPECT_FALSE(b.IsHighCapacityGainAvailable());
}
}  // namespace
