// The acquisition set-up calls through libkelvo.so on a simulated USB camera
// brought up with Initialize: the series setters' refusals and the ring calls
// of a camera without a hardware continuous mode.
#include <limits>

#include "LoadedHeadSetupFixture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

#define KELVO_ACQUISITION_SETUP_CALLS(X)                                                                           \
  X(SetNumberAccumulations) X(SetNumberKinetics) X(SetAccumulationCycleTime) X(SetKineticCycleTime)               \
  X(SetAcquisitionType) X(GetMinimumNumberInSeries) X(Filter_GetAveragingFrameCount)                             \
  X(GetMaximumNumberRingExposureTimes) X(SetRingExposureTimes) X(GetNumberRingExposureTimes)                      \
  X(GetAdjustedRingExposureTimes) X(GetRingExposureRange)

class AcquisitionSetupEndToEndTest : public LoadedHeadSetupTest {
 protected:
  KELVO_ACQUISITION_SETUP_CALLS(KELVO_CALL_MEMBER)

  // A camera of the engine-FPGA generation brought up, the calls looked up.
  bool UsbCamera() {
    if (!Plug(kFalcorUltra) || !Up()) return false;
    return KELVO_MISSING_CALLS(KELVO_ACQUISITION_SETUP_CALLS, kelvo.handle).empty();
  }
};

TEST_F(AcquisitionSetupEndToEndTest, SeriesSettersRefuseBadValues) {
  ASSERT_TRUE(UsbCamera()) << Log();
  struct Case {
    const char* what;
    unsigned int code;
  } const cases[] = {
      {"accumulations 0", SetNumberAccumulations(0)},
      {"kinetics 0", SetNumberKinetics(0)},
      {"accumulate cycle NaN", SetAccumulationCycleTime(kNaN)},
      {"accumulate cycle negative", SetAccumulationCycleTime(-1.0f)},
      {"kinetic cycle NaN", SetKineticCycleTime(kNaN)},
      {"acquisition type 4", SetAcquisitionType(4)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, STATUS_PARAM1_INVALID) << c.what;
  int frames = 0;
  EXPECT_EQ(Filter_GetAveragingFrameCount(&frames), STATUS_SUCCESS);
  EXPECT_EQ(frames, 1);
  // An infinite cycle time is stored as it is.
  EXPECT_EQ(SetKineticCycleTime(std::numeric_limits<float>::infinity()), STATUS_SUCCESS);
  int number = 0;
  EXPECT_EQ(GetMinimumNumberInSeries(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(GetMinimumNumberInSeries(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(AcquisitionSetupEndToEndTest, RingCallsNeedHardwareContinuousMode) {
  ASSERT_TRUE(UsbCamera()) << Log();
  int number = 0;
  float times[16] = {0.1f};
  float low = 0, high = 0;
  const unsigned int codes[] = {GetMaximumNumberRingExposureTimes(&number), SetRingExposureTimes(1, times),
                                GetNumberRingExposureTimes(&number), GetAdjustedRingExposureTimes(1, times),
                                GetRingExposureRange(&low, &high)};
  for (unsigned int code : codes) EXPECT_EQ(code, STATUS_UNAVAILABLE);
  EXPECT_EQ(GetNumberRingExposureTimes(nullptr), STATUS_PARAM1_INVALID);
}

}  // namespace
