// The geometry, shutter, trigger, preparation and start calls through
// libkelvo.so on a classic PCI card's camera brought up with Initialize on
// the simulated card driver, whose stand-in library the program links: the
// facts are read back through the exported calls and the card's record of
// the instructions it took; the random tracks are in
// ClassicCardGeometryPciTest.cpp. What only the library's own records show
// (the stored complex-image areas, the upload marks) is checked in
// ClassicCardGeometryTest.cpp and ShutterTriggerSlotTest.cpp on the archives.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "LoadedPciFixture.h"
#include "kelvo.h"

namespace {

constexpr uint32_t kShutterInstruction = 22;
constexpr uint32_t kRefusal = 0x1234;

#define CLASSIC_CALLS(X) \
  X(SetFVBHBin) X(SetReadoutRegisterPacking) X(GetShutterMinTimes) X(SetShutter) X(SetShutters) \
  X(SetTriggerMode) X(SetDDGTriggerMode) X(StartAcquisition) X(AbortAcquisition) X(PrepareAcquisition) \
  X(SetFilterMode) X(SetAcquisitionMode) X(SetNumberAccumulations) X(SetNumberKinetics) X(SetAccumulationCycleTime) \
  X(GetAcquisitionTimings) X(SetTemperature) X(CoolerON) X(CoolerOFF) X(SetFanMode) X(GetTemperatureF) \
  X(SetShutterEx) X(OutAuxPort) X(SetDACOutput) X(SetDACOutputScale) X(SetMCPGating) X(SetDDGTimes) \
  X(SetDDGLiteGlobalControlByte) X(GetDDGLiteGlobalControlByte) X(SetDDGLiteInitialDelay) \
  X(SetNumberPrescans)

class ClassicCardCallsPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(CLASSIC_CALLS)

  void UpClassicCard() { LoadedPciTest::UpClassicCard("classic_calls_pci"); }
  std::vector<pcisim::SimCard::Instruction> ShutterInstructions() {
    std::vector<pcisim::SimCard::Instruction> shutter;
    for (const pcisim::SimCard::Instruction& i : card->Executed())
      if (i.code == kShutterInstruction) shutter.push_back(i);
    return shutter;
  }
  int ShutterRequests() { return static_cast<int>(ShutterInstructions().size()); }
  // Words of the acquisition parameters a preparation sends the card.
  static constexpr std::size_t kModeWord = 0, kAccumulationsWord = 9, kImagesWord = 10;
};

// A classic head offers no horizontal binning: full vertical binning takes
// a bin of 1 only, and register packing is refused as unsupported unless
// the capabilities offer it.
TEST_F(ClassicCardCallsPciTest, HorizontalBinningOfAHeadWithoutIt) {
  UpClassicCard();
  KelvoCapabilities caps{};
  caps.size = sizeof caps;
  ASSERT_EQ(kelvo.GetCapabilities(&caps), 20002u);
  const bool fvb = (caps.readModes & 0x8u) != 0;
  const bool binning = (caps.setFunctions & 0x1000u) != 0;
  const bool packing = (caps.setFunctions & 0x2000000u) != 0;
  EXPECT_EQ(SetFVBHBin(1), fvb ? 20002u : 20991u);
  if (!binning) {
    EXPECT_EQ(SetFVBHBin(2), 20991u);
  }
  EXPECT_EQ(SetReadoutRegisterPacking(2), packing ? 20066u : 20991u);
}

// A head with no minimum shutter times takes zero times; a negative time is
// refused by SetShutter but stored as it is by SetShutters: the same
// settings again are taken as the ones held and send nothing.
TEST_F(ClassicCardCallsPciTest, PlainCameraTakesZeroTimesAndStoresNegativeOnesOnlyDirectly) {
  UpClassicCard();
  int closing = -1, opening = -1;
  ASSERT_EQ(GetShutterMinTimes(&closing, &opening), 20002u);
  EXPECT_EQ(closing, 0);
  EXPECT_EQ(opening, 0);
  EXPECT_EQ(SetShutter(1, 0, 0, 0), 20002u);
  EXPECT_EQ(SetShutter(1, 0, -1, 0), 20068u);
  ASSERT_EQ(SetShutters(1, 0, -40, 50, 1, 0, 0, 0), 20002u);
  const std::vector<pcisim::SimCard::Instruction> sent = ShutterInstructions();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().p2, 50u) << "opening time in ms";
  EXPECT_EQ(sent.back().p3, 0u) << "a negative closing time reaches the card as 0";
  EXPECT_EQ(SetShutters(1, 0, -40, 50, 1, 0, 0, 0), 20002u);
  EXPECT_EQ(ShutterRequests(), static_cast<int>(sent.size())) << "-40 ms is the closing time held";
}

// Refusals come in parameter order and send nothing; the settings held
// before them are kept, so setting them again sends nothing either.
TEST_F(ClassicCardCallsPciTest, SetShuttersRefusesInOrderAndSendsNothing) {
  UpClassicCard();
  struct Case {
    const char* what;
    int type, mode, extmode;
    unsigned int code;
  };
  const Case cases[] = {
      {"type 2 before a bad mode", 2, 6, 6, 20066u},
      {"mode 6 before a bad external mode", 0, 6, 6, 20067u},
      {"negative mode", 0, -1, 0, 20067u},
      {"external mode 6", 0, 0, 6, 20076u},
  };
  ASSERT_EQ(SetShutters(1, 0, 15, 25, 1, 0, 0, 0), 20002u);
  const int before = ShutterRequests();
  for (const Case& c : cases)
    EXPECT_EQ(SetShutters(c.type, c.mode, 500, 500, 1, c.extmode, 0, 0), c.code) << c.what;
  EXPECT_EQ(ShutterRequests(), before);
  EXPECT_EQ(SetShutters(1, 0, 15, 25, 1, 0, 0, 0), 20002u);
  EXPECT_EQ(ShutterRequests(), before) << "a refusal records nothing";
}

// The same settings again send nothing while the camera took the last
// request; after a request the camera refused, they go again.
TEST_F(ClassicCardCallsPciTest, RepeatedSettingsAreSentOnceUnlessTheLastRequestFailed) {
  UpClassicCard();
  const int before = ShutterRequests();
  ASSERT_EQ(SetShutters(1, 0, 15, 25, 1, 0, 0, 0), 20002u);
  EXPECT_EQ(ShutterRequests(), before + 1);
  EXPECT_EQ(SetShutters(1, 0, 15, 25, 1, 0, 0, 0), 20002u);
  EXPECT_EQ(ShutterRequests(), before + 1);

  card->refuseCodes[kShutterInstruction] = kRefusal;
  EXPECT_NE(SetShutters(1, 3, 15, 25, 1, 0, 0, 0), 20002u);
  card->refuseCodes.clear();
  EXPECT_EQ(SetShutters(1, 3, 15, 25, 1, 0, 0, 0), 20002u);
  EXPECT_EQ(ShutterRequests(), before + 3);
  EXPECT_EQ(SetShutters(1, 3, 15, 25, 1, 0, 0, 0), 20002u);
  EXPECT_EQ(ShutterRequests(), before + 3);
}

// A trigger mode sends the shutter request with it; the stored mode again
// sends it again and answers the request's code, under either name; a
// refused mode sends nothing.
TEST_F(ClassicCardCallsPciTest, StoredTriggerModeIsSentAgainWithTheShutter) {
  UpClassicCard();
  int before = ShutterRequests();
  ASSERT_EQ(SetTriggerMode(1), 20002u);
  EXPECT_EQ(ShutterRequests(), before + 1);

  card->refuseCodes[kShutterInstruction] = kRefusal;
  before = ShutterRequests();
  EXPECT_NE(SetTriggerMode(1), 20002u);
  EXPECT_EQ(ShutterRequests(), before + 1);
  card->refuseCodes.clear();
  EXPECT_EQ(SetDDGTriggerMode(1), 20002u);
  EXPECT_EQ(ShutterRequests(), before + 2);
  EXPECT_EQ(SetDDGTriggerMode(13), 20066u);
  EXPECT_EQ(ShutterRequests(), before + 2);
}

// A start while the card acquires is refused and leaves the acquisition
// running. A classic head cannot be talked to while it acquires: the
// temperature, shutter, port, DAC and intensifier setters it has are
// refused too, with nothing sent to the card, and the temperature reads as
// none.
TEST_F(ClassicCardCallsPciTest, StartWhileAcquiringIsRefusedAndLeavesTheStateAlone) {
  UpClassicCard();
  ASSERT_EQ(StartAcquisition(), 20002u);
  int status = 0;
  ASSERT_EQ(kelvo.GetStatus(&status), 20002u);
  ASSERT_EQ(status, 20072);
  struct TRefused {
    const char* what;
    std::function<unsigned int()> call;
  };
  const TRefused refused[] = {
      {"StartAcquisition", [&] { return StartAcquisition(); }},
      {"SetTemperature", [&] { return SetTemperature(-20); }},
      {"CoolerON", [&] { return CoolerON(); }},
      {"CoolerOFF", [&] { return CoolerOFF(); }},
      {"SetFanMode", [&] { return SetFanMode(0); }},
      {"SetShutter", [&] { return SetShutter(1, 1, 0, 0); }},
      {"SetShutterEx", [&] { return SetShutterEx(1, 1, 0, 0, 1); }},
      {"OutAuxPort", [&] { return OutAuxPort(1, 1); }},
      {"SetDACOutput", [&] { return SetDACOutput(1, 16, 100); }},
      {"SetDACOutputScale", [&] { return SetDACOutputScale(1); }},
      {"SetMCPGating", [&] { return SetMCPGating(1); }},
      {"SetDDGTimes", [&] { return SetDDGTimes(10.0, 1000.0, 2000.0); }},
      {"SetDDGLiteGlobalControlByte", [&] { return SetDDGLiteGlobalControlByte(1); }},
      {"SetDDGLiteInitialDelay", [&] { return SetDDGLiteInitialDelay(DDGLite_ChannelA, 1e-6f); }},
  };
  for (const TRefused& r : refused) {
    const std::size_t before = card->Executed().size();
    EXPECT_EQ(r.call(), 20072u) << r.what;
    EXPECT_EQ(card->Executed().size(), before) << r.what << " reached the card";
  }
  float degrees = 25.0f;
  EXPECT_EQ(GetTemperatureF(&degrees), 20072u);
  EXPECT_EQ(degrees, -999.0f) << "no reading";
  ASSERT_EQ(kelvo.GetStatus(&status), 20002u);
  EXPECT_EQ(status, 20072);
  EXPECT_EQ(AbortAcquisition(), 20002u);
}

// A camera that is not up is neither started nor prepared.
TEST_F(ClassicCardCallsPciTest, StartAndPreparationBeforeTheBringUpAreRefused) {
  PlugCard();
  LoadWithTheCards();
  EXPECT_EQ(StartAcquisition(), 20075u);
  EXPECT_EQ(PrepareAcquisition(), 20075u);
}

// A slot whose bring-up failed, kept for inspection by the detector INI's
// debug flag, refuses the start and stays failed.
TEST_F(ClassicCardCallsPciTest, FailedSlotRefusesTheStartAndKeepsItsState) {
  FailedClassicCard("classic_calls_failed");
  EXPECT_EQ(StartAcquisition(), STATUS_CAMERA_NOT_RESPONDING);
  unsigned char control = 7;
  EXPECT_EQ(SetDDGLiteGlobalControlByte(1), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(GetDDGLiteGlobalControlByte(&control), STATUS_CAMERA_NOT_RESPONDING);
  EXPECT_EQ(control, 7) << "nothing written";
  EXPECT_EQ(PrepareAcquisition(), STATUS_CAMERA_NOT_RESPONDING) << "still failed";
}

// A plain classic head has no prescans to set: every count is refused.
TEST_F(ClassicCardCallsPciTest, PrescansAreNotOffered) {
  UpClassicCard();
  for (int prescans : {0, 1}) EXPECT_EQ(SetNumberPrescans(prescans), 20991u) << prescans;
}

// The two-image filter runs an accumulation as a series: the card takes a
// kinetic series of single images, one for each accumulation, at the
// accumulation's cycle (a cycle longer than the head's shortest). A series
// of single images is taken as it is.
TEST_F(ClassicCardCallsPciTest, TwoImageFilterRunsAnAccumulationAsASeries) {
  UpClassicCard();
  ASSERT_EQ(SetFilterMode(2), 20002u);
  ASSERT_EQ(SetAcquisitionMode(2), 20002u);
  ASSERT_EQ(SetNumberAccumulations(5), 20002u);
  ASSERT_EQ(SetAccumulationCycleTime(10.0f), 20002u);
  ASSERT_EQ(PrepareAcquisition(), 20002u);
  EXPECT_EQ(ParameterSent(*card, kModeWord), 3);
  EXPECT_EQ(ParameterSent(*card, kImagesWord), 5);
  EXPECT_EQ(ParameterSent(*card, kAccumulationsWord), 1);
  float exposure = -1.0f, accumulate = -1.0f, kinetic = -1.0f;
  ASSERT_EQ(GetAcquisitionTimings(&exposure, &accumulate, &kinetic), 20002u);
  EXPECT_NEAR(kinetic, 10.0f, 0.01f) << "the accumulation's cycle";
  EXPECT_FLOAT_EQ(kinetic, accumulate);

  ASSERT_EQ(SetAcquisitionMode(3), 20002u);
  ASSERT_EQ(SetNumberKinetics(6), 20002u);
  ASSERT_EQ(PrepareAcquisition(), 20002u);
  EXPECT_EQ(ParameterSent(*card, kModeWord), 3);
  EXPECT_EQ(ParameterSent(*card, kImagesWord), 6);
}

}  // namespace
