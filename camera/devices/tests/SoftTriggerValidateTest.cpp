// The soft-trigger check: the engine register test (test byte written, read
// back, the register's own bytes restored), the firmware version and the
// master file's soft-trigger sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeCameraFiles.h"
#include "FakeEngineBus.h"
#include "SoftTriggerValidate.h"

namespace {

using Bytes = std::vector<unsigned char>;

class SoftTrigger : public ::testing::Test {
 protected:
  void SetUp() override {
    fakefiles::Clear();
    bus.registers[0xF6] = {1, 2, 3, 4};
    bus.registers[0xF7] = Bytes(16, 9);
  }
  void Master(std::set<std::string> sections) {
    fakefiles::MasterFile file;
    file.sections = std::move(sections);
    fakefiles::SetMasterFile("master.txt", file);
  }
  FakeEngineBus bus;
};

TEST_F(SoftTrigger, ModeFollowsSectionsFirmwareAndRegisters) {
  struct Case {
    std::set<std::string> sections;
    unsigned short firmware;
    bool registersWork;
    int mode;
  };
  const Case cases[] = {
      {{"SINCIN", "SEHSRN"}, 283, true, 1},
      {{"SINCIN", "SEHSRN", "FEHSRN"}, 283, true, 4},
      {{"SINCIN", "SEHSRN", "FEHSRN"}, 282, true, 0},
      {{"SINCIN", "FEHSRN"}, 300, true, 0},
      {{"SINCIN", "SEHSRN"}, 300, false, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    Master(c.sections);
    if (!c.registersWork) bus.readOnly.insert(0xF7);
    TSoftTriggerValidate check(&bus, true, c.firmware, true, "master.txt", "", nullptr);
    EXPECT_EQ(check.GetHardwareContinuousMode(), c.mode) << c.firmware << " " << c.registersWork;
    EXPECT_EQ(check.GetFPGATavrenCompatible(), c.registersWork);
    bus = FakeEngineBus();
  }
  // Without the checks the FPGA does not count as compatible.
  SetUp();
  Master({"SINCIN", "SEHSRN"});
  TSoftTriggerValidate unchecked(&bus, false, 300, false, "master.txt", "", nullptr);
  EXPECT_EQ(unchecked.GetHardwareContinuousMode(), 0);
  EXPECT_TRUE(bus.transfers.empty());
  // An unreadable master file gives no sections.
  TSoftTriggerValidate missing(&bus, true, 300, true, "absent.txt", "", nullptr);
  EXPECT_EQ(missing.GetHardwareContinuousMode(), 0);
  EXPECT_TRUE(missing.GetFPGATavrenCompatible());
}

TEST_F(SoftTrigger, RegisterTestWritesTheTestByteAndRestores) {
  Master({"SINCIN"});
  TSoftTriggerValidate check(&bus, true, 300, true, "master.txt", "", nullptr);
  EXPECT_TRUE(check.GetFPGATavrenCompatible());
  Bytes restoreF6 = {0xF6, 1, 2, 3, 4};
  Bytes restoreF7(1, 0xF7);
  restoreF7.insert(restoreF7.end(), 16, 9);
  EXPECT_EQ(bus.Writes(), (std::vector<Bytes>{{0xF6}, {0xF6, 0x63}, {0xF6}, restoreF6, {0xF7}, {0xF7, 0x63}, {0xF7},
                                              restoreF7}));
  EXPECT_EQ(bus.registers[0xF6], (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(bus.registers[0xF7], Bytes(16, 9));
}

// Once the register's bytes were read, they go back whatever happens to the
// test: a failed write or read-back must not leave the test byte behind.
TEST_F(SoftTrigger, FailedTestStillRestoresTheRegister) {
  Master({"SINCIN", "SEHSRN"});
  struct Case {
    const char* name;
    int failing;  // transfer index: 0 select, 1 save, 2 test write, 3 select, 4 read-back
    bool restored;
  };
  const Case cases[] = {{"select", 0, false}, {"save", 1, false}, {"test write", 2, true}, {"read-back", 4, true}};
  for (const Case& c : cases) {
    SetUp();
    bus.failTransfer = c.failing;
    TSoftTriggerValidate check(&bus, true, 300, true, "master.txt", "", nullptr);
    EXPECT_FALSE(check.GetFPGATavrenCompatible()) << c.name;
    EXPECT_EQ(check.GetHardwareContinuousMode(), 0) << c.name;
    const std::vector<Bytes> writes = bus.Writes();
    EXPECT_EQ(!writes.empty() && writes.back() == (Bytes{0xF6, 1, 2, 3, 4}), c.restored) << c.name;
    EXPECT_EQ(bus.registers[0xF6], (Bytes{1, 2, 3, 4})) << c.name;
    bus = FakeEngineBus();
  }
}

}  // namespace
