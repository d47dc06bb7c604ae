// The PCI gated and USB gated back ends on a slot's settings record.
#include <gtest/gtest.h>

#include <cstdint>

#include "AcqData.h"
#include "DDGBackEnds.h"
#include "SlotState.h"
#include "kelvostatus.h"

namespace {

// The gate times reach T1 and T2 unscaled, while the output delay is divided by 1000 on its way
// into T0 (25000 becomes 25.0) and multiplied back when read. Both setters must also raise the
// upload flag.
TEST(ClassicBackEndTest, TimesGoIntoTheClassicFieldsAndMarkTheSlot) {
  AcqData acq;
  std::atomic<uint8_t> upload{0};
  TICCDClassicDDGControlInterface ddg(acq, Critical[0], &upload);
  EXPECT_EQ(ddg.SetDDGGateTime(5000, 20000), 20002u);
  EXPECT_EQ(acq.T1, 5000.0);
  EXPECT_EQ(acq.T2, 20000.0);
  EXPECT_EQ(upload, 1);
  // Cleared so that the next check proves the output setter raises the flag itself.
  upload = 0;
  EXPECT_EQ(ddg.SetDDGExternalOutputTime(0, 25000, 2000), 20002u);
  EXPECT_EQ(acq.T0, 25.0);
  EXPECT_EQ(upload, 1);
  uint64_t delay = 0, width = 777;
  EXPECT_EQ(ddg.GetDDGExternalOutputTime(0, delay, width), 20002u);
  EXPECT_EQ(delay, 25000u);
  EXPECT_EQ(width, 777u) << "the width is not written";
  // This back end has one external output, index 0, so index 1 gets the out of range answer 20066
  // and not the 20991 given for settings it lacks.
  EXPECT_EQ(ddg.SetDDGExternalOutputTime(1, 1, 1), 20066u);
  EXPECT_EQ(ddg.GetDDGGateTime(delay, width), 20002u);
  EXPECT_EQ(delay, 5000u);
  EXPECT_EQ(width, 20000u);
  acq.T1 = -5.0;  // no plain conversion: 0
  EXPECT_EQ(ddg.GetDDGGateTime(delay, width), 20002u);
  EXPECT_EQ(delay, 0u);
}

// Settings this back end lacks answer 20991, even for the valid output 0. The optical width switch
// is still kept in the shared configuration, and a null command generator is the expected answer
// here.
TEST(ClassicBackEndTest, WhatThePciDelayGeneratorLacks) {
  AcqData acq;
  std::atomic<uint8_t> upload{0};
  TICCDClassicDDGControlInterface ddg(acq, Critical[0], &upload);
  bool flag = false;
  TICCDConfiguration::TTriggerTermination termination{};
  TDDGExtOutSetting::TTTLPolarity polarity{};
  EXPECT_EQ(ddg.SetExternalTriggerTermination(TICCDConfiguration::HighImpedance), 20991u);
  EXPECT_EQ(ddg.GetExternalTriggerTermination(termination), 20991u);
  EXPECT_EQ(ddg.SetDDGExternalOutputEnabled(0, true), 20991u);
  EXPECT_EQ(ddg.GetDDGExternalOutputPolarity(0, polarity), 20991u);
  EXPECT_EQ(ddg.SetDDGExternalOutputStepEnable(0, true), 20991u);
  uint32_t outputs = 0;
  EXPECT_EQ(ddg.GetNumberDDGExternalOutputs(outputs), 20002u);
  EXPECT_EQ(outputs, 1u);
  EXPECT_EQ(ddg.SetDDGOpticalWidthEnabled(true), 20002u);
  EXPECT_TRUE(acq.mICCDConfiguration.GetOpticalWidthEnabled());
  EXPECT_EQ(ddg.GetDDGOpticalWidthEnabled(flag), 20002u);
  EXPECT_TRUE(flag);
  EXPECT_EQ(ddg.GetCommandGenerator(), nullptr);
}

TEST(UsbGatedBackEndTest, TimesAreFlooredAndHeldInRange) {
  AcqData acq;
  TUSBGatrixDDGControlInterface ddg(acq, Critical[0]);
  // A reference into the slot's record, so the checks below see each new setting without fetching
  // it again.
  const __DDGTimingPair& gate = acq.mICCDConfiguration.GetGater().GetTime();
  EXPECT_EQ(ddg.SetDDGGateTime(12345, 67895), 20002u);
  EXPECT_EQ(gate.delay.GetU64TimePS(), 12340u);
  EXPECT_EQ(gate.width.GetU64TimePS(), 67890u);
  // 20 s is held to the 10 s limit, and a width of 5 ps is floored to a multiple of 10 ps, giving
  // 0.
  EXPECT_EQ(ddg.SetDDGGateTime(20000000000000ULL, 5), 20002u);
  EXPECT_EQ(gate.delay.GetU64TimePS(), 10000000000000ULL);
  EXPECT_EQ(gate.width.GetU64TimePS(), 0u);
  // Unlike the gate, an external output has a shortest width: 1000 ps is raised to 2000, while the
  // 100 ps delay stays as asked.
  EXPECT_EQ(ddg.SetDDGExternalOutputTime(0, 100, 1000), 20002u);
  uint64_t delay = 0, width = 0;
  EXPECT_EQ(ddg.GetDDGExternalOutputTime(0, delay, width), 20002u);
  EXPECT_EQ(delay, 100u);
  EXPECT_EQ(width, 2000u);
  // The valid outputs are 0 to 2, so 3 is the first index refused.
  EXPECT_EQ(ddg.SetDDGExternalOutputTime(3, 100, 1000), 20066u);
  EXPECT_EQ(ddg.SetDDGExternalOutputEnabled(3, true), 20066u);
  EXPECT_EQ(ddg.SetExternalTriggerTermination(TICCDConfiguration::HighImpedance), 20002u);
  EXPECT_EQ(acq.mICCDConfiguration.GetTriggerTermination(), TICCDConfiguration::HighImpedance);
  EXPECT_EQ(ddg.SetDDGExternalOutputPolarity(2, TDDGExtOutSetting::Negative), 20002u);
  EXPECT_EQ(acq.mICCDConfiguration.GetExternal().GetPolarity(2), TDDGExtOutSetting::Negative);
  uint32_t outputs = 0;
  EXPECT_EQ(ddg.GetNumberDDGExternalOutputs(outputs), 20002u);
  EXPECT_EQ(outputs, 3u);
  EXPECT_NE(ddg.GetCommandGenerator(), nullptr);
}

}  // namespace
