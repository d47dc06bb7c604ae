// The analogue front ends: the serial word, the range checks, writes only on
// change, and the power-on sequences.
#include <gtest/gtest.h>

#include <vector>

#include "AFE.h"
#include "FakeEngineBus.h"
#include "kelvostatus.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Also covers the limits of the word's fields: three bits of address and eleven of value, so
// address 8 and value 2048 are refused and add no write.
TEST(AFE, SerialWordIsReversedBehindTheFrontEndRegister) {
  FakeEngineBus bus;
  AFEMirela mirela(&bus);
  AFETovi163 tovi(&bus);
  EXPECT_EQ(mirela.SDIProtocol(1, 77), STATUS_SUCCESS);
  EXPECT_EQ(tovi.SDIProtocol(0, 128), STATUS_SUCCESS);
  // The word is value << 5 | address << 1 with its 16 bits reversed. For address 1 and value 77
  // that is 0x09A2, which reversed is 0x4590; for address 0 and value 128 it is 0x1000, reversed
  // 0x0008.
  EXPECT_EQ(bus.Writes(), (std::vector<Bytes>{{0xD2, 0x45, 0x90}, {0xC8, 0x00, 0x08}}));
  EXPECT_EQ(bus.transfers[0].device, 0x70);
  EXPECT_EQ(tovi.SDIProtocol(8, 1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(tovi.SDIProtocol(7, 2048), STATUS_PARAM2_INVALID);
  EXPECT_EQ(bus.Writes().size(), 2u);
}

TEST(AFE, ValuesAreCheckedAndWrittenOnlyWhenTheyChange) {
  FakeEngineBus bus;
  AFETovi163 tovi(&bus);
  struct Case {
    const char* name;
    unsigned (AFETovi163::*set)(unsigned short);
    unsigned short good, bad;
    // PxGA takes four because one value goes to four registers.
    size_t writes;  // writes of one good value
  };
  const Case cases[] = {{"VGA", &AFETovi163::SetVGAGain, 1023, 1024, 1},
                        {"PxGA", &AFETovi163::SetPxGAGain, 63, 64, 4},
                        {"clamp", &AFETovi163::SetClamp, 0, 256, 1}};
  for (const Case& c : cases) {
    bus.transfers.clear();
    // The bad value comes first, while the log is empty, so a write made before the range check
    // would show.
    EXPECT_EQ((tovi.*c.set)(c.bad), STATUS_PARAM1_INVALID) << c.name;
    EXPECT_TRUE(bus.transfers.empty()) << c.name;
    EXPECT_EQ((tovi.*c.set)(c.good), STATUS_SUCCESS) << c.name;
    // The repeated value must add no write. The clamp's good value of 0 also shows that a first 0
    // is not mistaken for an unchanged setting.
    EXPECT_EQ((tovi.*c.set)(c.good), STATUS_SUCCESS) << c.name;
    EXPECT_EQ(bus.Writes().size(), c.writes) << c.name;
  }
  // PxGA goes to the four PxGA registers in order.
  bus.transfers.clear();
  // The value must differ from the 63 set in the table above, or nothing would be written.
  tovi.SetPxGAGain(5);
  std::vector<int> registers;
  for (const Bytes& w : bus.Writes()) {
    const unsigned r = (w[1] << 8) | w[2];
    unsigned word = 0;
    // Undoes the bit reversal: 0x1500 turns back into 0x00A8, which holds register 4 and value 5.
    for (int bit = 0; bit < 16; ++bit)
      if (r & (1u << bit)) word |= 1u << (15 - bit);
    registers.push_back(static_cast<int>((word >> 1) & 7));
    EXPECT_EQ(word >> 5, 5u);
  }
  EXPECT_EQ(registers, (std::vector<int>{4, 5, 6, 7}));
}

TEST(AFE, FailedWriteStillBecomesTheLastValue) {
  FakeEngineBus bus;
  AFEMirela mirela(&bus);
  // Transfers are numbered from 0, so the very first one fails.
  bus.failTransfer = 0;
  EXPECT_EQ(mirela.SetVGAGain(300), STATUS_I2C_TRANSFER_FAILED);
  // The same value counts as unchanged although its write failed, so this call succeeds without a
  // transfer and the log stays at one entry.
  EXPECT_EQ(mirela.SetVGAGain(300), STATUS_SUCCESS);
  EXPECT_EQ(bus.transfers.size(), 1u);
}

TEST(AFE, PowerOnSequencesAndTheirFirstFailure) {
  // Builds the expected word independently of the class under test, so a mistake in SDIProtocol()
  // cannot hide in both sides of the comparison.
  const auto word = [](unsigned address, unsigned value) {
    const unsigned w = (value << 5) | (address << 1);
    unsigned r = 0;
    for (int bit = 0; bit < 16; ++bit)
      if (w & (1u << bit)) r |= 1u << (15 - bit);
    return r;
  };
  // Turns address and value pairs into the three bytes of each write: the front end's register,
  // then the word with its high byte first.
  const auto sequence = [&](unsigned char reg, std::vector<std::pair<unsigned, unsigned>> steps) {
    std::vector<Bytes> out;
    for (auto [a, v] : steps)
      out.push_back({reg, static_cast<unsigned char>(word(a, v) >> 8), static_cast<unsigned char>(word(a, v))});
    return out;
  };
  FakeEngineBus tBus, mBus;
  AFETovi163 tovi(&tBus);
  AFEMirela mirela(&mBus);
  EXPECT_EQ(tovi.InitializeAFE(), STATUS_SUCCESS);
  EXPECT_EQ(mirela.InitializeAFE(), STATUS_SUCCESS);
  EXPECT_EQ(tBus.Writes(), sequence(0xC8, {{0, 128}, {1, 124}, {2, 125}, {3, 8}, {4, 31}, {5, 31}, {6, 31}, {7, 31}}));
  // The two front ends differ only in their register and in the values for addresses 1 to 3.
  EXPECT_EQ(mBus.Writes(), sequence(0xD2, {{0, 128}, {1, 77}, {2, 255}, {3, 0}, {4, 31}, {5, 31}, {6, 31}, {7, 31}}));

  FakeEngineBus failing;
  failing.failTransfer = 2;  // the clamp
  AFETovi163 stops(&failing);
  EXPECT_EQ(stops.InitializeAFE(), STATUS_I2C_TRANSFER_FAILED);
  // The failed third transfer is logged too, and the five steps after it are not attempted.
  EXPECT_EQ(failing.transfers.size(), 3u);

  EXPECT_EQ(tovi.GetAdvisedVGAForEMGain(5), 77);
  // A gain of 0 gives back the power-on values: 124 here, and 31 and 125 below.
  EXPECT_EQ(tovi.GetAdvisedVGAForEMGain(0), 124);
  EXPECT_EQ(tovi.GetAdvisedPxGAForEMGain(1), 58);
  EXPECT_EQ(tovi.GetAdvisedPxGAForEMGain(0), 31);
  EXPECT_EQ(tovi.GetAdvisedClampForEMGain(0), 125);
}

}  // namespace
