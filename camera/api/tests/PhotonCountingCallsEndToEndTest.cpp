// Photon counting set-up through libkelvo.so on simulated USB cameras
// brought up with Initialize: the threshold ladder, the switch and what it
// marks for the next preparation, the thresholds the engine FPGA holds after
// a preparation that sets up the parameters, and the refusals while the
// camera acquires or before it is brought up.
#include <cstdint>
#include <string>
#include <vector>

#include "LoadedHeadSetupFixture.h"

namespace {

#define KELVO_PHOTON_COUNTING_CALLS(X)                                                                   \
  X(SetPhotonCounting) X(SetPhotonCountingThreshold) X(SetPhotonCountingDivisions)                    \
  X(GetNumberPhotonCountingDivisions) X(SetAcquisitionMode) X(SetNumberKinetics) X(StartAcquisition)   \
  X(AbortAcquisition) X(SetCountConvertWavelength)

struct TPhotonCountingCalls {
  KELVO_PHOTON_COUNTING_CALLS(KELVO_CALL_MEMBER)
  std::string Resolve(void* handle) { return KELVO_MISSING_CALLS(KELVO_PHOTON_COUNTING_CALLS, handle); }
};

class PhotonCountingCallsEndToEndTest : public LoadedHeadSetupTest {
 protected:
  // The engine's threshold registers, one a division boundary, and its
  // switch: the top bit on, the low bits the number of divisions.
  static constexpr uint8_t kFirstThreshold = 0x66, kSwitch = 0x6A;
  static constexpr unsigned kThresholdRegisters = 4;

  // The camera of the product plugged in and brought up.
  void UpCamera(int product) {
    ASSERT_TRUE(Plug(product));
    ASSERT_TRUE(Up()) << Log();
    ASSERT_EQ(counting.Resolve(kelvo.handle), "");
  }
  unsigned EngineRegister(uint8_t reg, unsigned width = 1) {
    uint8_t bytes[2] = {0, 0};
    EXPECT_GE(camera->Sim().get_i2c_register(camera->Device(), 0, kEngineFPGA, reg, bytes, width), 0);
    return width == 2 ? bytes[0] | (bytes[1] << 8) : bytes[0];
  }
  std::vector<unsigned> Thresholds() {
    std::vector<unsigned> held;
    for (unsigned i = 0; i < kThresholdRegisters; ++i)
      held.push_back(EngineRegister(static_cast<uint8_t>(kFirstThreshold + i), 2));
    return held;
  }
  // A new acquisition mode, so that the next preparation sets the
  // parameters up again, and that preparation.
  void PrepareAfresh() {
    mode = mode == 3 ? 2 : 3;
    ASSERT_EQ(counting.SetAcquisitionMode(mode), STATUS_SUCCESS);
    ASSERT_EQ(calls.PrepareAcquisition(), STATUS_SUCCESS) << Log();
  }
  // The ladder as the engine holds it after a preparation that sets the
  // parameters up, with photon counting switched on so that the switch
  // shows the number of divisions.
  std::vector<unsigned> Ladder(unsigned& divisions) {
    EXPECT_EQ(counting.SetPhotonCounting(1), STATUS_SUCCESS);
    PrepareAfresh();
    divisions = EngineRegister(kSwitch) & 0x7F;
    return Thresholds();
  }

  TPhotonCountingCalls counting;
  int mode = 1;
};

TEST_F(PhotonCountingCallsEndToEndTest, ThresholdsAreCheckedAsOneLadder) {
  ASSERT_NO_FATAL_FAILURE(UpCamera(kFalcorUltra));
  const struct {
    kelvo32 min, max;
    unsigned int code;
  } bands[] = {{500, 500, STATUS_SUCCESS},      {0, 10, STATUS_PARAM1_INVALID},  {-5, 10, STATUS_PARAM1_INVALID},
               {10, 70000, STATUS_PARAM2_INVALID}, {20, 10, STATUS_PARAM2_INVALID}, {1, 65535, STATUS_SUCCESS}};
  for (const auto& band : bands) {
    SCOPED_TRACE(testing::Message() << band.min << ", " << band.max);
    EXPECT_EQ(counting.SetPhotonCountingThreshold(band.min, band.max), band.code);
  }
  unsigned divisions = 0;
  std::vector<unsigned> ladder = Ladder(divisions);
  EXPECT_EQ(divisions, 1u);
  EXPECT_EQ(ladder[0], 1u);
  EXPECT_EQ(ladder[1], 65535u);

  const struct {
    const char* name;
    kelvou32 divisions;
    std::vector<kelvo32> thresholds;
    unsigned int code;
  } cases[] = {
      {"two bands, equal inner thresholds", 2, {10, 10, 20}, STATUS_PARAM2_INVALID},
      {"two bands, top equals the one below", 2, {10, 20, 20}, STATUS_SUCCESS},
      {"three bands", 3, {10, 20, 30, 40}, STATUS_SUCCESS},
      {"no division", 0, {10, 20}, STATUS_PARAM1_INVALID},
      {"four divisions", 4, {1, 2, 3, 4, 5}, STATUS_PARAM1_INVALID},
      {"top above 65535", 3, {10, 20, 30, 65536}, STATUS_PARAM2_INVALID},
      {"top below the one before", 3, {10, 20, 30, 29}, STATUS_PARAM2_INVALID},
      {"first threshold 0", 2, {0, 20, 30}, STATUS_PARAM2_INVALID},
      {"falling thresholds", 3, {30, 20, 40, 50}, STATUS_PARAM2_INVALID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<kelvo32> divs = c.thresholds;
    EXPECT_EQ(counting.SetPhotonCountingDivisions(c.divisions, divs.data()), c.code);
  }
  ladder = Ladder(divisions);
  EXPECT_EQ(divisions, 3u) << "refused ladders leave the last accepted one";
  EXPECT_EQ(ladder[3], 40u);
  EXPECT_EQ(counting.SetPhotonCountingDivisions(1, nullptr), STATUS_PARAM2_INVALID) << "a null ladder is not read";
  kelvou32 number = 0;
  EXPECT_EQ(counting.GetNumberPhotonCountingDivisions(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 3u);
  EXPECT_EQ(counting.GetNumberPhotonCountingDivisions(nullptr), STATUS_PARAM1_INVALID);
}

// The switch marks the head for an upload at the next preparation, which
// finds the acquisition still prepared and sets no parameters up: the
// engine's switch keeps its value until a preparation that does.
TEST_F(PhotonCountingCallsEndToEndTest, TheSwitchMarksTheSlotAndLeavesThePreparedFlag) {
  ASSERT_NO_FATAL_FAILURE(UpCamera(kFalcorUltra));
  Uploaded();
  EXPECT_EQ(counting.SetPhotonCounting(7), STATUS_SUCCESS);
  EXPECT_TRUE(UploadsAtPrepare());
  EXPECT_EQ(EngineRegister(kSwitch), 0u) << "the acquisition stayed prepared";
  PrepareAfresh();
  EXPECT_EQ(EngineRegister(kSwitch) & 0x80, 0x80u);
  EXPECT_EQ(counting.SetPhotonCounting(0), STATUS_SUCCESS);
  EXPECT_TRUE(UploadsAtPrepare()) << "also an unchanged value marks the slot";
  PrepareAfresh();
  EXPECT_EQ(EngineRegister(kSwitch), 0u);
  kelvo32 band[2] = {5, 6};
  EXPECT_EQ(counting.SetPhotonCountingDivisions(1, band), STATUS_SUCCESS);
  EXPECT_FALSE(UploadsAtPrepare()) << "the thresholds travel with the object's own flag";
  EXPECT_NE(Thresholds()[0], 5u) << "the acquisition stayed prepared";
}

// While the camera acquires (it has sent no frame yet) only the division
// count is answered (one on a camera that counts in the transport); the
// count conversion calls of this head, which does not offer count
// conversion, refuse for the acquisition before the capability.
TEST_F(PhotonCountingCallsEndToEndTest, WhileAcquiringOnlyTheDivisionCountIsAnswered) {
  ASSERT_NO_FATAL_FAILURE(UpCamera(kBrevan));
  ASSERT_EQ(counting.StartAcquisition(), STATUS_SUCCESS) << Log();
  int status = 0;
  ASSERT_EQ(kelvo.GetStatus(&status), STATUS_SUCCESS);
  ASSERT_EQ(status, STATUS_ACQUIRING);
  kelvo32 band[2] = {5, 6};
  EXPECT_EQ(counting.SetPhotonCounting(1), STATUS_ACQUIRING);
  EXPECT_EQ(counting.SetPhotonCountingThreshold(5, 6), STATUS_ACQUIRING);
  EXPECT_EQ(counting.SetPhotonCountingDivisions(1, band), STATUS_ACQUIRING);
  kelvou32 number = 0;
  EXPECT_EQ(counting.GetNumberPhotonCountingDivisions(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(calls.SetCountConvertMode(0), STATUS_ACQUIRING);
  EXPECT_EQ(counting.SetCountConvertWavelength(400.0f), STATUS_ACQUIRING);
  EXPECT_EQ(counting.AbortAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(calls.SetCountConvertMode(0), STATUS_UNSUPPORTED) << "idle, the capability answers";
}

TEST_F(PhotonCountingCallsEndToEndTest, NothingAnswersOnASlotThatIsNotInitialised) {
  ASSERT_TRUE(Plug(kFalcorUltra));
  ASSERT_TRUE(Loaded());
  ASSERT_EQ(counting.Resolve(kelvo.handle), "");
  kelvo32 band[2] = {5, 6};
  kelvou32 number = 9;
  EXPECT_EQ(counting.SetPhotonCounting(1), STATUS_NOT_INITIALISED);
  EXPECT_EQ(counting.SetPhotonCountingThreshold(5, 6), STATUS_NOT_INITIALISED);
  EXPECT_EQ(counting.SetPhotonCountingDivisions(1, band), STATUS_NOT_INITIALISED);
  EXPECT_EQ(counting.GetNumberPhotonCountingDivisions(&number), STATUS_NOT_INITIALISED);
  EXPECT_EQ(number, 9u);
}

TEST_F(PhotonCountingCallsEndToEndTest, ThresholdsReachTheFPGAWithTheNextPreparationThatSetsUpParameters) {
  ASSERT_NO_FATAL_FAILURE(UpCamera(kFalcorUltra));
  ASSERT_EQ(counting.SetAcquisitionMode(3), STATUS_SUCCESS);
  mode = 3;
  ASSERT_EQ(counting.SetNumberKinetics(2), STATUS_SUCCESS);
  ASSERT_EQ(counting.SetPhotonCounting(1), STATUS_SUCCESS);
  kelvo32 ladder[4] = {100, 200, 300, 300};
  ASSERT_EQ(counting.SetPhotonCountingDivisions(3, ladder), STATUS_SUCCESS);
  ASSERT_EQ(calls.PrepareAcquisition(), STATUS_SUCCESS);
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(Thresholds()[i], static_cast<unsigned>(ladder[i])) << i;
  EXPECT_EQ(EngineRegister(kSwitch), 0x83u) << "on, three divisions";

  // After an explicit preparation the new ladder leaves it standing: a
  // preparation that finds the acquisition prepared sets up no parameters,
  // the next one that does (after a new acquisition mode) sends it.
  kelvo32 next[4] = {110, 210, 310, 320};
  ASSERT_EQ(counting.SetPhotonCountingDivisions(3, next), STATUS_SUCCESS);
  ASSERT_EQ(counting.SetPhotonCounting(1), STATUS_SUCCESS);
  ASSERT_EQ(calls.PrepareAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(Thresholds()[0], 100u);
  ASSERT_NO_FATAL_FAILURE(PrepareAfresh());
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(Thresholds()[i], static_cast<unsigned>(next[i])) << i;
}

}  // namespace
