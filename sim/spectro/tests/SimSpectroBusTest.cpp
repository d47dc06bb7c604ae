// The spectrograph bus model: protected EEPROM pages, the transfer log and
// injected failures.
#include <gtest/gtest.h>

#include "SimSpectroBus.h"
#include "SimSpectroFixtures.h"

namespace spectrosim {
namespace {

constexpr uint8_t kPage0 = kCorvellaEepromBase;
// The write enable is a device of its own, addressed from the same base as the pages; page n
// answers at kPage0 + n.
constexpr uint8_t kWriteEnable = kCorvellaEepromBase + kCorvellaWriteEnableDeviceOffset;

// The status of a dropped write is still success, so each step has to look at the stored byte. The
// same write is repeated with no code, a wrong code and the right code, and only the last may
// change the page.
TEST(SimSpectroBusTest, PageWritesAreDroppedUntilTheWriteEnableCodeIsSet) {
  SimSpectroBus bus;
  EXPECT_EQ(bus.Write(kPage0 + 2, 10, 0x5A), kCorvellaBusSuccess);
  uint8_t value = 0;
  ASSERT_EQ(bus.Read(kPage0 + 2, 10, &value), kCorvellaBusSuccess);
  EXPECT_EQ(value, 0xFF) << "a protected part acknowledges and drops the write";

  bus.Write(kWriteEnable, kCorvellaWriteEnableRegister, 1);
  bus.Write(kPage0 + 2, 10, 0x5A);
  EXPECT_EQ(bus.EepromPage(2)[10], 0xFF) << "only the one code enables writes";

  bus.Write(kWriteEnable, kCorvellaWriteEnableRegister, kCorvellaWriteEnableCode);
  EXPECT_TRUE(bus.WritesEnabled());
  bus.Write(kPage0 + 2, 10, 0x5A);
  EXPECT_EQ(bus.EepromPage(2)[10], 0x5A);
  EXPECT_EQ(bus.EepromPage(1)[10], 0xFF) << "each page is a device of its own";
}

TEST(SimSpectroBusTest, AddressesWithoutADeviceAreNotAcknowledged) {
  SimSpectroBus bus;
  // A value no read would leave by chance, to show that a failed read does not touch the caller's
  // byte.
  uint8_t value = 0x33;
  EXPECT_EQ(bus.Read(kCorvellaEngineAddress, 0, &value), kNoDevice);
  EXPECT_EQ(value, 0x33);
  EXPECT_EQ(bus.Write(kPage0 + kCorvellaEepromPages, 0, 1), kNoDevice) << "six pages only";
  uint8_t block[4] = {};
  EXPECT_EQ(bus.BurstRead(kPage0, 4, block), kNoDevice) << "the pages take single-byte transfers";
}

TEST(SimSpectroBusTest, InjectedFailuresAnswerTheirStatusAndChangeNothing) {
  SimSpectroBus bus;
  bus.Write(kWriteEnable, kCorvellaWriteEnableRegister, kCorvellaWriteEnableCode);
  // Counting starts at this call, so the enabling write above is not included and the second page
  // write fails.
  bus.FailTransfer(2, 20080);
  EXPECT_EQ(bus.Write(kPage0, 0, 1), kCorvellaBusSuccess);
  EXPECT_EQ(bus.Write(kPage0, 1, 2), 20080u);
  EXPECT_EQ(bus.Write(kPage0, 2, 3), kCorvellaBusSuccess) << "only the n-th transfer fails";
  EXPECT_EQ(bus.EepromPage(0)[1], 0xFF);

  // A device failure lasts for every transfer to that address until ClearFaults, while the
  // neighbouring page keeps answering.
  bus.FailDevice(kPage0 + 3, 20081);
  uint8_t value = 0;
  EXPECT_EQ(bus.Read(kPage0 + 3, 0, &value), 20081u);
  EXPECT_EQ(bus.Read(kPage0 + 3, 1, &value), 20081u);
  EXPECT_EQ(bus.Read(kPage0 + 4, 1, &value), kCorvellaBusSuccess);
  bus.ClearFaults();
  EXPECT_EQ(bus.Read(kPage0 + 3, 0, &value), kCorvellaBusSuccess);

  const std::vector<Transfer>& log = bus.Log();
  // One enabling write, three page writes and four reads. Failed transfers are logged as well, and
  // looking at EepromPage adds no entry. Index 2 is the failed write because the enabling write
  // takes index 0.
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[2].status, 20080u);
  EXPECT_EQ(log[2].kind, TransferKind::Write);
  EXPECT_EQ(log[2].reg, 1);
  EXPECT_EQ(log[2].value, 2);
  EXPECT_EQ(log[7].kind, TransferKind::Read);
  EXPECT_EQ(log[7].address, kPage0 + 3);
}

// The device answers one more than it was last given, so 42 after writing 41 proves that both
// calls reached it and that the bus did not just echo the value.
TEST(SimSpectroBusTest, AttachedDevicesAnswerAtTheirAddress) {
  struct Register : SimSpectroDevice {
    uint8_t last = 0;
    unsigned int Write(uint8_t, uint8_t value) override {
      last = value;
      return kCorvellaBusSuccess;
    }
    unsigned int Read(uint8_t, uint8_t* value) override {
      *value = static_cast<uint8_t>(last + 1);
      return kCorvellaBusSuccess;
    }
  } engine;
  // Declared after the device, so the bus, which was given a pointer to it, is destroyed first.
  SimSpectroBus bus;
  bus.Attach(kCorvellaEngineAddress, &engine);
  EXPECT_EQ(bus.Write(kCorvellaEngineAddress, 0, 41), kCorvellaBusSuccess);
  uint8_t value = 0;
  EXPECT_EQ(bus.Read(kCorvellaEngineAddress, 0, &value), kCorvellaBusSuccess);
  EXPECT_EQ(value, 42);
  bus.Detach(kCorvellaEngineAddress);
  EXPECT_EQ(bus.Read(kCorvellaEngineAddress, 0, &value), kNoDevice);
}

// The fixtures put each field where the layout of their version says.
TEST(SimSpectroBusTest, FixturesFollowTheLayoutOfTheirVersion) {
  EepromImage v10 = MakeFixture("1.0"), v27 = MakeFixture("2.7"), v30 = MakeFixture("3.0");
  for (const EepromImage* image : {&v10, &v27, &v30}) {
    EXPECT_EQ(image->pages[0][0], kCorvellaEngineAddress);
    EXPECT_EQ(image->pages[1][70], 205) << "DETOFFSET is stored by every version";
  }
  // Reads up to the zero that PutText adds, as "2.7" is shorter than its field.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&v27.pages[0][21])), "2.7");
  EXPECT_EQ(v10.pages[4][128], 0xFF) << "1.0 has no shutter";
  EXPECT_EQ(v27.pages[4][128], 1);
  // Third blaze of turret 1: four characters at 42 before 3.0, five at 230 from it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&v27.pages[1][42]), 4), "MIRR");
  // The explicit lengths keep the padding zero in the comparison; without them both strings would
  // end at MIRR.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&v30.pages[1][230]), 5), std::string("MIRR\0", 5));
  // Five digits fill the entry with no terminator, so the length must be given. The second blaze
  // starts 5 bytes on, not 4.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&v30.pages[2][141 + 5]), 5), "30000");
}

}  // namespace
}  // namespace spectrosim
