// The command generators beside other threads: two cameras' generators
// writing their first texts at once, and a back end's setters beside its
// generator. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <thread>

#include "AcqData.h"
#include "DDGBackEnds.h"
#include "HighlandT564CommandGenerator.h"
#include "SlotState.h"

namespace {

TEST(GeneratorThreadsTest, OnlyOneFirstTextOfTheProcessInitialises) {
  THighlandT564CommandGenerator::ResetFirstRunForTest();
  AcqData first, second;
  THighlandT564CommandGenerator a(first), b(second);
  std::string textA, textB;
  std::thread other([&] {
    std::ostringstream s;
    b.WriteCommands(s);
    textB = s.str();
  });
  std::ostringstream s;
  a.WriteCommands(s);
  textA = s.str();
  other.join();
  const bool aInitialised = textA.find("AU 0;") != std::string::npos;
  const bool bInitialised = textB.find("AU 0;") != std::string::npos;
  EXPECT_NE(aInitialised, bInitialised) << textA << "\n" << textB;
}

// The setters beside a generator writing text: the configuration lock keeps
// each text whole (ThreadSanitizer checks the sharing).
TEST(UsbGatedBackEndTest, SettersBesideAGeneratorWritingText) {
  AcqData acq;
  TUSBGatrixDDGControlInterface ddg(acq, Critical[0]);
  ICommandGenerator& generator = *ddg.GetCommandGenerator();
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      std::ostringstream text;
      generator.WriteCommands(text);
      generator.UpdateDDGTimings(text);
    }
  });
  for (uint64_t i = 0; i < 200; ++i) {
    ddg.SetDDGGateTime(1000 * i, 20000 + 10 * i);
    ddg.SetDDGExternalOutputEnabled(i % 3, (i & 1) != 0);
    ddg.SetDDGOpticalWidthEnabled((i & 2) != 0);
  }
  writer.join();
  uint64_t delay = 0, width = 0;
  ddg.GetDDGGateTime(delay, width);
  EXPECT_EQ(delay, 199000u);
}

}  // namespace
