// Count conversion through libkelvo.so on a simulated USB camera brought up
// with Initialize whose head EEPROM does not offer it: every count
// conversion call refuses it as unsupported.
#include <string>

#include "LoadedHeadSetupFixture.h"

namespace {

#define KELVO_COUNT_CONVERT_CALLS(X) \
  X(IsCountConvertModeAvailable) X(SetCountConvertWavelength) X(GetCountConvertWavelengthRange)

struct TCountConvertCalls {
  KELVO_COUNT_CONVERT_CALLS(KELVO_CALL_MEMBER)
  std::string Resolve(void* handle) { return KELVO_MISSING_CALLS(KELVO_COUNT_CONVERT_CALLS, handle); }
};

class CountConvertCallsEndToEndTest : public LoadedHeadSetupTest {
 protected:
  TCountConvertCalls convert;
};

TEST_F(CountConvertCallsEndToEndTest, AHeadWithoutCountConversionRefusesIt) {
  ASSERT_TRUE(Plug(kFalcorUltra) && Up()) << Log();
  ASSERT_EQ(convert.Resolve(kelvo.handle), "");
  EXPECT_EQ(convert.IsCountConvertModeAvailable(0), STATUS_UNSUPPORTED);
  EXPECT_EQ(calls.SetCountConvertMode(0), STATUS_UNSUPPORTED);
  EXPECT_EQ(convert.SetCountConvertWavelength(400.0f), STATUS_UNSUPPORTED);
  float low = -1.0f;
  EXPECT_EQ(convert.GetCountConvertWavelengthRange(&low, nullptr), STATUS_UNSUPPORTED);
  EXPECT_EQ(low, -1.0f);
}

}  // namespace
