// The delay-generator routines of the USB gated camera on simulated product
// 15 cameras: the stepped series limit, whether a series needs per-frame
// commands, the per-frame update reaching the camera's mailbox, and the
// complete command text rendered into a caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "DDGCommands.h"
#include "DDGSlotFixture.h"
#include "FakeDDGControl.h"
#include "KelvoCriticalSection.h"

namespace {

constexpr uint64_t kTenSeconds = 10000000000000ULL;

// The series limit as the rule states it: frame n is tried with the delay
// step's increment at frame n, which is summed afresh for each frame.
int LimitByRule(const AcqData& acq, int requested, int frameLimit) {
  const TICCDConfiguration& config = acq.mICCDConfiguration;
  uint64_t longest = config.GetGater().GetTime().width.GetU64TimePS();
  for (uint32_t i = 0; i < config.GetNoOfExternalOutputs(); ++i)
    if (config.GetExternal().GetEnabled(i) && config.GetExternalOutputStepEnable(i))
      longest = std::max(longest, config.GetExternal().GetTime(i).width.GetU64TimePS());
  int n = 1;
  for (; n <= frameLimit && n <= requested; ++n) {
    const long double sum = static_cast<long double>(longest) +
                            static_cast<long double>(config.GetDelayStep().GetIncrement(static_cast<uint32_t>(n)));
    if (sum > static_cast<long double>(kTenSeconds)) break;
  }
  return n - 1;
}

}  // namespace

class DDGCommandsTest : public DDGSlotTest {
 protected:
  void SetUp() override {
    DDGSlotTest::SetUp();
    BringUpGatedSlots(1);
    UseControl(0, &control);
  }
  int Allowed(int requested) {
    int allowed = -12345;
    EXPECT_EQ(ktsys_ValidateNumberKinetics(requested, &allowed), STATUS_SUCCESS);
    return allowed;
  }
  FakeDDGControl control;
};

TEST_F(DDGCommandsTest, SeriesLimitFollowsTheSteppedGate) {
  struct Case {
    const char* what;
    void (*arrange)(AcqData&);
    int requested;
    int expected;
  } cases[] = {
      {"not a kinetic series", [](AcqData& a) { a.mode = 1; }, 20000, 20000},
      {"gate mode other than 5",
       [](AcqData& a) { a.mICCDConfiguration.GetGater().SetMode(TGaterSetting::TGateMode(4)); }, 20000, 20000},
      {"no per-frame step", [](AcqData& a) { a.mICCDConfiguration.GetDelayStep().SetMode(TDDGStepSetting::NoStep); },
       20000, 20000},
      {"negative request without step",
       [](AcqData& a) { a.mICCDConfiguration.GetDelayStep().SetMode(TDDGStepSetting::NoStep); }, -5, -5},
      {"gate of exactly 10 s", [](AcqData& a) { a.mICCDConfiguration.GetGater().GetTime().width.SetU64TimePS(kTenSeconds); },
       50, 1},
      {"gate above 10 s",
       [](AcqData& a) { a.mICCDConfiguration.GetGater().GetTime().width.SetU64TimePS(kTenSeconds + 10); }, 50, 0},
      {"a stepped output wider than the gate decides",
       [](AcqData& a) {
         a.mICCDConfiguration.GetExternal().SetEnabled(1, true);
         a.mICCDConfiguration.SetExternalOutputStepEnable(1, true);
         a.mICCDConfiguration.GetExternal().GetTime(1).width.SetU64TimePS(kTenSeconds - 2500);
       },
       50, 3},
      {"an output without its step does not",
       [](AcqData& a) {
         a.mICCDConfiguration.GetExternal().SetEnabled(1, true);
         a.mICCDConfiguration.GetExternal().GetTime(1).width.SetU64TimePS(kTenSeconds);
       },
       50, 50},
      {"the delay generator's 8192 frames", [](AcqData& a) { a.mICCDConfiguration.GetIOC().SetEnabled(false); }, 100000,
       8192},
      {"internal trigger keeps 8192", [](AcqData& a) { a.trigger_source = 0; }, 100000, 8192},
      {"external trigger with integrate-on-chip lifts it", [](AcqData&) {}, 100000, 100000},
      {"a width step alone applies",
       [](AcqData& a) {
         a.mICCDConfiguration.GetDelayStep().SetMode(TDDGStepSetting::NoStep);
         a.mICCDConfiguration.GetWidthStep().SetCoefficients(TDDGStepSetting::Constant, 10, 0);
         a.mICCDConfiguration.GetWidthStep().SetMode(TDDGStepSetting::Constant);
         a.mICCDConfiguration.GetIOC().SetEnabled(false);
       },
       9000, 8192},
      {"requested 0", [](AcqData&) {}, 0, 0},
      {"requested negative", [](AcqData&) {}, -7, 0},
      {"an exponential step that saturates",
       [](AcqData& a) {
         a.mICCDConfiguration.GetDelayStep().SetCoefficients(TDDGStepSetting::Exponential, 1e18, 5);
         a.mICCDConfiguration.GetDelayStep().SetMode(TDDGStepSetting::Exponential);
       },
       100, 1},
      {"a negative step never passes the gate", 
       [](AcqData& a) {
         a.mICCDConfiguration.GetDelayStep().SetCoefficients(TDDGStepSetting::Constant, -1e9, 0);
       },
       30000, 30000},
  };
  for (const Case& c : cases) {
    SteppedSeries(0, 10, 1000, 1000000, 1000);
    Acq().mICCDConfiguration.GetExternal().SetEnabled(1, false);
    Acq().mICCDConfiguration.SetExternalOutputStepEnable(1, false);
    c.arrange(Acq());
    EXPECT_EQ(Allowed(c.requested), c.expected) << c.what;
  }
  int* none = nullptr;
  EXPECT_EQ(ktsys_ValidateNumberKinetics(5, none), STATUS_PARAM2_INVALID);
}

// The one-pass walk must answer what the rule's walk answers, for every
// step mode, whether the gate cuts the series or not.
TEST_F(DDGCommandsTest, SeriesLimitEqualsTheRuleForEachStepMode) {
  struct Case {
    TDDGStepSetting::TStepMode mode;
    double c1, c2;
    uint64_t width;
  } cases[] = {
      {TDDGStepSetting::Constant, 1e9, 0, kTenSeconds - 5000000000000ULL},
      {TDDGStepSetting::Exponential, 1e6, 0.001, kTenSeconds - 30000000000ULL},
      {TDDGStepSetting::Logarithmic, 1e8, 2, kTenSeconds - 700000000000ULL},
      {TDDGStepSetting::Linear, 1e6, 1e5, kTenSeconds - 1000000000000ULL},
      {TDDGStepSetting::Linear, 1, 1, 1000},
  };
  for (const Case& c : cases) {
    SteppedSeries(0, 10, 0, c.width, 0);
    TDDGStepSetting& step = Acq().mICCDConfiguration.GetDelayStep();
    step.SetCoefficients(c.mode, c.c1, c.c2);
    step.SetMode(c.mode);
    const int expected = LimitByRule(Acq(), 10000, 0x7FFFFFFF);
    EXPECT_EQ(Allowed(10000), expected) << c.mode;
  }
}

TEST_F(DDGCommandsTest, SeriesLimitIsLeftAloneOnOtherCameras) {
  UseControl(0, nullptr);
  ShutDownSlots();
  usb.clear();
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  SteppedSeries(0, 10, 1000, kTenSeconds + 10, 1000);
  EXPECT_EQ(Allowed(500), 500);
  ShutDownSlots();
  EXPECT_EQ(Allowed(500), 500);
}

TEST_F(DDGCommandsTest, UpdateIsRequiredOnlyForAnExternallyTriggeredSteppedSeries) {
  struct Case {
    const char* what;
    void (*arrange)(AcqData&);
    bool expected;
  } cases[] = {
      {"the stepped series", [](AcqData&) {}, true},
      {"a width step alone",
       [](AcqData& a) {
         a.mICCDConfiguration.GetDelayStep().SetMode(TDDGStepSetting::NoStep);
         a.mICCDConfiguration.GetWidthStep().SetCoefficients(TDDGStepSetting::Linear, 0, 3);
         a.mICCDConfiguration.GetWidthStep().SetMode(TDDGStepSetting::Linear);
       },
       true},
      {"internal trigger", [](AcqData& a) { a.trigger_source = 0; }, false},
      {"dump mode", [](AcqData& a) { a.DumpMode = 1; }, false},
      {"integrate-on-chip off", [](AcqData& a) { a.mICCDConfiguration.GetIOC().SetEnabled(false); }, false},
      {"actual trigger 0", [](AcqData& a) { a.mICCDConfiguration.GetIOC().SetActualTrigger(0); }, false},
      {"not a kinetic series", [](AcqData& a) { a.mode = 5; }, false},
      {"a series of one frame", [](AcqData& a) { a.number_in_series = 1; }, false},
      {"no step", [](AcqData& a) { a.mICCDConfiguration.GetDelayStep().SetMode(TDDGStepSetting::NoStep); }, false},
  };
  for (const Case& c : cases) {
    SteppedSeries(0, 5, 1000, 1000000, 1000);
    c.arrange(Acq());
    EXPECT_EQ(ktsys_IsDDGUpdateRequired(0), c.expected) << c.what;
  }
  SteppedSeries(0, 5, 1000, 1000000, 1000);
  EXPECT_FALSE(ktsys_IsDDGUpdateRequired(-1));
  EXPECT_FALSE(ktsys_IsDDGUpdateRequired(8));
  EXPECT_FALSE(ktsys_IsDDGUpdateRequired(1));
  UseControl(0, nullptr);
  EXPECT_FALSE(ktsys_IsDDGUpdateRequired(0));
}

TEST_F(DDGCommandsTest, UpdateSendsTheFramesDelayThenWidthCommandsInPackets) {
  control.generator.delays[3] = "AD 3n;BD 5n;IN ;";
  control.generator.widths[3] = "AW 40n;BW 2u;IN ;";
  control.generator.delays[4] = std::string(10, 'x');
  ForgetRecords();
  EXPECT_EQ(ktsys_UpdateDDGCommands(0, 3), 0u);
  EXPECT_EQ(MailboxPackets(0), (std::vector<std::string>{"AD 3n;BD 5n;IN ;AW 40n;BW 2u;IN \r"}));

  // A longer text goes out in packets of at most 60 characters, each ended
  // by a carriage return.
  std::string delays, widths;
  for (int i = 0; i < 9; ++i) delays += "AD 1000" + std::to_string(i) + "p;";
  for (int i = 0; i < 9; ++i) widths += "AW 2000" + std::to_string(i) + "p;";
  control.generator.delays[7] = delays;
  control.generator.widths[7] = widths;
  ForgetRecords();
  EXPECT_EQ(ktsys_UpdateDDGCommands(0, 7), 0u);
  std::string joined;
  for (const std::string& packet : MailboxPackets(0)) {
    EXPECT_LE(packet.size(), 61u) << packet;
    EXPECT_EQ(packet.back(), '\r');
    joined += packet.substr(0, packet.size() - 1) + ";";
  }
  EXPECT_EQ(joined, delays + widths);
}

TEST_F(DDGCommandsTest, FailingGeneratorSendsNothingAndFreesTheSlotLock) {
  control.generator.delays[2] = "AD 3n;IN ;";
  control.generator.failWith = 7;
  ForgetRecords();
  EXPECT_EQ(ktsys_UpdateDDGCommands(0, 2), 7u);
  EXPECT_TRUE(MailboxPackets(0).empty());
  std::thread other([] {
    KelvoUtility::TAutoKelvoCriticalSection hold(Critical[0]);
  });
  other.join();
}

TEST_F(DDGCommandsTest, UpdateRefusesSlotsWithoutDelayGenerator) {
  EXPECT_EQ(ktsys_UpdateDDGCommands(-1, 2), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_UpdateDDGCommands(8, 2), STATUS_NOT_INITIALISED);
  EXPECT_EQ(ktsys_UpdateDDGCommands(1, 2), STATUS_NOT_INITIALISED);
  FakeDDGControl classic(false);
  UseControl(0, &classic);
  EXPECT_EQ(ktsys_UpdateDDGCommands(0, 2), STATUS_UNSUPPORTED);
  UseControl(0, nullptr);
  ForgetRecords();
  EXPECT_EQ(ktsys_UpdateDDGCommands(0, 2), STATUS_NOT_INITIALISED);
  EXPECT_TRUE(MailboxPackets(0).empty());
}

class DDGTwoCamerasTest : public DDGSlotTest {};

TEST_F(DDGTwoCamerasTest, UpdateReachesTheCameraOfTheSlotGiven) {
  BringUpGatedSlots(2);
  FakeDDGControl first, second;
  first.generator.delays[2] = "AD 1n;IN ;";
  second.generator.delays[2] = "AD 2n;IN ;";
  UseControl(0, &first);
  UseControl(1, &second);
  PCICardNum = 0;
  ForgetRecords();
  EXPECT_EQ(ktsys_UpdateDDGCommands(1, 2), 0u);
  EXPECT_TRUE(MailboxPackets(0).empty());
  EXPECT_EQ(MailboxPackets(1), (std::vector<std::string>{"AD 2n;IN \r"}));
}

class DDGCommandTextTest : public DDGCommandsTest {
 protected:
  unsigned int Write(char* buffer, uint32_t len, uint32_t mode) { return ktsys_WriteDDGCommands(buffer, len, mode); }
};

TEST_F(DDGCommandTextTest, ModeBitsHoldForTheTextOnlyAndGoBackToTheDefaults) {
  control.generator.text = "TR OF;FE ;";
  char buffer[64];
  EXPECT_EQ(Write(buffer, sizeof buffer, 7), STATUS_SUCCESS);
  EXPECT_STREQ(buffer, "TR OF;FE ;");
  EXPECT_TRUE(control.generator.sawDebug);
  EXPECT_FALSE(control.generator.sawOptimised);
  EXPECT_TRUE(control.generator.sawAcquiring);
  EXPECT_FALSE(control.generator.debug);
  EXPECT_TRUE(control.generator.optimised);
  EXPECT_FALSE(control.generator.acquiring);

  // Mode 0 renders with the flags the generator has, and leaves them.
  control.generator.debug = true;
  control.generator.optimised = false;
  control.generator.acquiring = true;
  EXPECT_EQ(Write(buffer, sizeof buffer, 0xF8), STATUS_SUCCESS);
  EXPECT_TRUE(control.generator.sawDebug);
  EXPECT_FALSE(control.generator.sawOptimised);
  EXPECT_TRUE(control.generator.debug);
  EXPECT_FALSE(control.generator.optimised);
  EXPECT_TRUE(control.generator.acquiring);

  // A generator that throws still gets its flags back.
  control.generator.debug = false;
  control.generator.optimised = true;
  control.generator.acquiring = false;
  control.generator.throwOnWrite = true;
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_EQ(Write(buffer, sizeof buffer, 7), STATUS_GENERAL_ERROR);
  EXPECT_EQ(buffer[0], 'z');
  EXPECT_FALSE(control.generator.debug);
  EXPECT_TRUE(control.generator.optimised);
  EXPECT_FALSE(control.generator.acquiring);
}

TEST_F(DDGCommandTextTest, BufferAlwaysEndsInATerminatorAndACutTextIsReported) {
  struct Case {
    std::string text;
    uint32_t len;
    unsigned int expected;
    std::string written;
  } cases[] = {
      {"AD 1n;", 7, STATUS_SUCCESS, "AD 1n;"},
      {"AD 1n;", 6, STATUS_BUFFER_TOO_SMALL, "AD 1n"},
      {"AD 1n;", 1, STATUS_BUFFER_TOO_SMALL, ""},
      {"", 1, STATUS_SUCCESS, ""},
      {"", 16, STATUS_SUCCESS, ""},
  };
  for (const Case& c : cases) {
    control.generator.text = c.text;
    std::vector<char> buffer(c.len + 4, 'z');
    EXPECT_EQ(Write(buffer.data(), c.len, 0), c.expected) << c.text << " in " << c.len;
    EXPECT_EQ(std::string(buffer.data()), c.written) << c.text << " in " << c.len;
    EXPECT_EQ(buffer[c.len], 'z') << "written past the buffer";
  }
}

TEST_F(DDGCommandTextTest, RefusalsComeInOrderAndLeaveTheBufferAndFlags) {
  char buffer[8];
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_EQ(Write(buffer, 0, 7), STATUS_PARAM2_INVALID);
  EXPECT_EQ(Write(nullptr, 0, 7), STATUS_PARAM1_INVALID);
  FakeDDGControl classic(false);
  UseControl(0, &classic);
  EXPECT_EQ(Write(buffer, sizeof buffer, 7), STATUS_UNSUPPORTED);
  UseControl(0, nullptr);
  EXPECT_EQ(Write(buffer, sizeof buffer, 7), STATUS_UNSUPPORTED);
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(Write(nullptr, 0, 7), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
  EXPECT_EQ(buffer[0], 'z');
  EXPECT_TRUE(control.generator.optimised);
  EXPECT_FALSE(control.generator.sawDebug);
  PCICardNum = 3;
  EXPECT_EQ(Write(nullptr, 0, 7), STATUS_NOT_INITIALISED);
  PCICardNum = 0;
}
