// The delay-generator routines of the USB gated camera on simulated product
// 15 cameras: the stepped series limit, whether a series needs per-frame
// commands, the per-frame update reaching the camera's mailbox, and the
// complete command text rendered into a caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DDGBackEnds.h"
#include "DDGCommands.h"
#include "DDGSlotFixture.h"
#include "HighlandT564CommandGenerator.h"
#include "KelvoCriticalSection.h"
#include "SlotState.h"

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

// Injects what no simulator switch can make: the delay generator's text is
// made in software from the slot's settings, so a generator that answers a
// failing code for a frame, throws while writing, or writes an empty text
// can only come from here. All else is the real generator's.
class TInjectingGenerator : public THighlandT564CommandGenerator {
 public:
  using THighlandT564CommandGenerator::THighlandT564CommandGenerator;
  int WriteNextDelayCommands(std::ostream& stream, uint32_t frame) override {
    return failWith != 0 ? failWith : THighlandT564CommandGenerator::WriteNextDelayCommands(stream, frame);
  }
  int WriteCommands(std::ostream& stream) override {
    if (throwOnWrite) throw std::runtime_error("generator failed");
    return writeNothing ? 0 : THighlandT564CommandGenerator::WriteCommands(stream);
  }
  int failWith = 0;
  bool throwOnWrite = false;
  bool writeNothing = false;
};

// The real back end of the USB gated camera around that generator.
class TInjectingBackEnd : public TUSBGatrixDDGControlInterface {
 public:
  explicit TInjectingBackEnd(AcqData& acq) : TUSBGatrixDDGControlInterface(acq, Critical[0]), generator(acq) {}
  ICommandGenerator* GetCommandGenerator() override { return &generator; }
  TInjectingGenerator generator;
};

}  // namespace

class DDGCommandsTest : public DDGSlotTest {
 protected:
  void SetUp() override {
    DDGSlotTest::SetUp();
    BringUpGatedSlots(1);
  }
  int Allowed(int requested) {
    int allowed = -12345;
    EXPECT_EQ(ktsys_ValidateNumberKinetics(requested, &allowed), STATUS_SUCCESS);
    return allowed;
  }
  // The slot's own generator, made when the slot came up.
  static ICommandGenerator& Generator(int slot = 0) { return *gDDGControlInterface[slot]->GetCommandGenerator(); }
  // A complete text written as the intensifier preparation writes it: for a
  // stepped series externally stepped it stores each frame's commands.
  static void WriteText(int slot = 0) {
    std::ostringstream text;
    Generator(slot).WriteCommands(text);
  }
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
  // Gate 1 ns + 1 ns a frame, 40 ns wide; output 0 stepped with it.
  SteppedSeries(0, 5, 1000, 40000, 1000);
  TICCDConfiguration& config = Acq().mICCDConfiguration;
  config.GetExternal().SetEnabled(0, true);
  config.SetExternalOutputStepEnable(0, true);
  config.GetExternal().GetTime(0).delay.SetU64TimePS(3000);
  config.GetExternal().GetTime(0).width.SetU64TimePS(2000000);
  WriteText();
  ForgetRecords();
  EXPECT_EQ(ktsys_UpdateDDGCommands(0, 3), 0u);
  EXPECT_EQ(MailboxPackets(0), (std::vector<std::string>{"AD 3n;BD 5n;IN ;AW 40n;BW 2u;IN \r"}));
  EXPECT_EQ(ReplyReads(0), 1u) << "the packet's reply is read";

  // A longer text goes out in packets of at most 60 characters, each ended
  // by a carriage return.
  SteppedSeries(0, 10, 10001, 20003, 1001);
  for (uint32_t i = 0; i < 3; ++i) {
    config.GetExternal().SetEnabled(i, true);
    config.SetExternalOutputStepEnable(i, true);
    config.GetExternal().GetTime(i).delay.SetU64TimePS(10007 + i);
    config.GetExternal().GetTime(i).width.SetU64TimePS(20011 + i);
  }
  WriteText();
  std::ostringstream delays, widths;
  Generator().WriteNextDelayCommands(delays, 7);
  Generator().WriteNextWidthCommands(widths, 7);
  ASSERT_GT(delays.str().size() + widths.str().size(), 61u);
  ForgetRecords();
  EXPECT_EQ(ktsys_UpdateDDGCommands(0, 7), 0u);
  std::string joined;
  for (const std::string& packet : MailboxPackets(0)) {
    EXPECT_LE(packet.size(), 61u) << packet;
    EXPECT_EQ(packet.back(), '\r');
    joined += packet.substr(0, packet.size() - 1) + ";";
  }
  EXPECT_EQ(joined, delays.str() + widths.str());
  EXPECT_EQ(ReplyReads(0), MailboxPackets(0).size()) << "each packet's reply is read";
}

TEST_F(DDGCommandsTest, FailingGeneratorSendsNothingAndFreesTheSlotLock) {
  TInjectingBackEnd failing(Acq());
  UseControl(0, &failing);
  SteppedSeries(0, 5, 1000, 40000, 1000);
  std::ostringstream stored;
  failing.generator.WriteCommands(stored);
  failing.generator.failWith = 7;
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
  // The PCI gated camera's back end has no command generator.
  TICCDClassicDDGControlInterface classic(Acq(), Critical[0], &gNeedsUpload[0]);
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
  // Frame 2 steps the first camera's gate to 1 ns, the second's to 2 ns.
  SteppedSeries(0, 5, 0, 1000000, 1000);
  SteppedSeries(1, 5, 0, 1000000, 2000);
  for (int slot : {0, 1}) {
    std::ostringstream text;
    gDDGControlInterface[slot]->GetCommandGenerator()->WriteCommands(text);
  }
  PCICardNum = 0;
  ForgetRecords();
  EXPECT_EQ(ktsys_UpdateDDGCommands(1, 2), 0u);
  EXPECT_TRUE(MailboxPackets(0).empty());
  EXPECT_EQ(MailboxPackets(1), (std::vector<std::string>{"AD 2n;IN ;AW 1u;IN \r"}));
}

// The flags a text was written with read from the text itself, for a
// delay-generator gate, externally triggered, whose outputs are off and not
// changed since the last text: debug text is tab-separated, an optimised
// text leaves the unchanged outputs out ("BS" switches output 0), and while
// acquiring the trigger follows the input instead of firing ("SY").
class DDGCommandTextTest : public DDGCommandsTest {
 protected:
  void SetUp() override {
    DDGCommandsTest::SetUp();
    Acq().mICCDConfiguration.GetGater().SetMode(TGaterSetting::TGateMode(5));
    Acq().trigger_source = 1;
    WriteText();
  }
  unsigned int Write(char* buffer, uint32_t len, uint32_t mode) { return ktsys_WriteDDGCommands(buffer, len, mode); }
  std::string Text(uint32_t mode) {
    std::vector<char> buffer(8192, 'z');
    EXPECT_EQ(Write(buffer.data(), static_cast<uint32_t>(buffer.size()), mode), STATUS_SUCCESS);
    return buffer.data();
  }
  static bool Debug(const std::string& text) { return text.find('\t') != std::string::npos; }
  static bool Optimised(const std::string& text) { return text.find("BS") == std::string::npos; }
  static bool Acquiring(const std::string& text) { return text.find("SY") == std::string::npos; }
};

TEST_F(DDGCommandTextTest, ModeBitsHoldForTheTextOnlyAndGoBackToTheDefaults) {
  char buffer[4096];
  EXPECT_EQ(Write(buffer, sizeof buffer, 7), STATUS_SUCCESS);
  const std::string text = buffer;
  EXPECT_EQ(text.rfind("TR\tOF;\nFE\t;\n", 0), 0u) << text;
  EXPECT_TRUE(Debug(text));
  EXPECT_FALSE(Optimised(text));
  EXPECT_TRUE(Acquiring(text));
  EXPECT_EQ(text.substr(text.size() - 7), "TR\tPO;\n");
  const std::string after = Text(0);
  EXPECT_FALSE(Debug(after));
  EXPECT_TRUE(Optimised(after));
  EXPECT_FALSE(Acquiring(after));

  // Mode 0 renders with the flags the generator has, and leaves them.
  Generator().SetDebug(true);
  Generator().SetOptimised(false);
  Generator().SetAcquiring(true);
  EXPECT_EQ(Write(buffer, sizeof buffer, 0xF8), STATUS_SUCCESS);
  EXPECT_TRUE(Debug(buffer));
  EXPECT_FALSE(Optimised(buffer));
  const std::string kept = Text(0);
  EXPECT_TRUE(Debug(kept));
  EXPECT_FALSE(Optimised(kept));
  EXPECT_TRUE(Acquiring(kept));
  Generator().SetDebug(false);
  Generator().SetOptimised(true);
  Generator().SetAcquiring(false);

  // A generator that throws still gets its flags back.
  TInjectingBackEnd throwing(Acq());
  UseControl(0, &throwing);
  Text(0);
  throwing.generator.throwOnWrite = true;
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_EQ(Write(buffer, sizeof buffer, 7), STATUS_GENERAL_ERROR);
  EXPECT_EQ(buffer[0], 'z');
  throwing.generator.throwOnWrite = false;
  const std::string restored = Text(0);
  EXPECT_FALSE(Debug(restored));
  EXPECT_TRUE(Optimised(restored));
  EXPECT_FALSE(Acquiring(restored));
}

TEST_F(DDGCommandTextTest, BufferAlwaysEndsInATerminatorAndACutTextIsReported) {
  // Every command, so each text is the same.
  const uint32_t mode = kGeneratorModeUnoptimised;
  const std::string whole = Text(mode);
  ASSERT_GT(whole.size(), 1u);
  const uint32_t size = static_cast<uint32_t>(whole.size());
  struct Case {
    bool empty;
    uint32_t len;
    unsigned int expected;
    std::string written;
  } cases[] = {
      {false, size + 1, STATUS_SUCCESS, whole},
      {false, size, STATUS_BUFFER_TOO_SMALL, whole.substr(0, size - 1)},
      {false, 1, STATUS_BUFFER_TOO_SMALL, ""},
      {true, 1, STATUS_SUCCESS, ""},
      {true, 16, STATUS_SUCCESS, ""},
  };
  // The empty text comes from the injecting generator.
  IDDGControlInterface* own = gDDGControlInterface[0];
  TInjectingBackEnd empty(Acq());
  for (const Case& c : cases) {
    UseControl(0, c.empty ? &empty : own);
    empty.generator.writeNothing = c.empty;
    std::vector<char> buffer(c.len + 4, 'z');
    EXPECT_EQ(Write(buffer.data(), c.len, mode), c.expected) << c.empty << " in " << c.len;
    EXPECT_EQ(std::string(buffer.data()), c.written) << c.empty << " in " << c.len;
    EXPECT_EQ(buffer[c.len], 'z') << "written past the buffer";
  }
}

TEST_F(DDGCommandTextTest, RefusalsComeInOrderAndLeaveTheBufferAndFlags) {
  IDDGControlInterface* own = gDDGControlInterface[0];
  // A changed gate: a text written during the refusals would take it along.
  Acq().mICCDConfiguration.GetGater().GetTime().delay.SetU64TimePS(123000);
  char buffer[8];
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_EQ(Write(buffer, 0, 7), STATUS_PARAM2_INVALID);
  EXPECT_EQ(Write(nullptr, 0, 7), STATUS_PARAM1_INVALID);
  TICCDClassicDDGControlInterface classic(Acq(), Critical[0], &gNeedsUpload[0]);
  UseControl(0, &classic);
  EXPECT_EQ(Write(buffer, sizeof buffer, 7), STATUS_UNSUPPORTED);
  UseControl(0, nullptr);
  EXPECT_EQ(Write(buffer, sizeof buffer, 7), STATUS_UNSUPPORTED);
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(Write(nullptr, 0, 7), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
  EXPECT_EQ(buffer[0], 'z');
  UseControl(0, own);
  const std::string next = Text(0);
  EXPECT_NE(next.find("AD 123n;"), std::string::npos) << next;
  EXPECT_TRUE(Optimised(next));
  EXPECT_FALSE(Debug(next));
  PCICardNum = 3;
  EXPECT_EQ(Write(nullptr, 0, 7), STATUS_NOT_INITIALISED);
  PCICardNum = 0;
}
