// Numbered access to the head EEPROM image.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AcqData.h"
#include "CCDVoltageAdjust.h"
#include "EEFalcorData.h"
#include "EEPROMPropertyWrapper.h"
#include "SimHeadFixture.h"

namespace {
// The image of a USB camera of product 12 (its controller made before the
// image and the wrapper over it).
class Properties : public SimHeadTest {
 protected:
  // Members initialise in declaration order (acq, micro, image, wrapper), so the controller is
  // open before image takes its address. Keep that order when adding members.
  Properties() : micro(Open()), image(&micro, &acq), wrapper(&image, &acq) {}
  // Runs the base SetUp by hand: OpenUsb needs the INI path it sets, and gtest would call SetUp
  // only after construction.
  Micro& Open() {
    SimHeadTest::SetUp();
    return OpenUsb(12);
  }
  void SetUp() override {}  // done before the image was made
  AcqData acq;
  Micro& micro;
  EEFalcorData image;
  TEEPROMPropertyWrapper wrapper;
};
}  // namespace

TEST_F(Properties, VersionAndStructureVersion) {
  image.StructureVersion = 41;
  uint32_t version = 0;
  EXPECT_EQ(wrapper.Read(2, &version), 0);
  EXPECT_EQ(version, 41u);
  // minor starts at 9, so reading 0 afterwards proves that Version wrote it.
  unsigned major = 0, minor = 9;
  EXPECT_EQ(wrapper.Version(&major, &minor), 0);
  EXPECT_EQ(major, 41u);
  EXPECT_EQ(minor, 0u);
  EXPECT_EQ(wrapper.GetEEPROMPointer(), &image);
}

TEST_F(Properties, UnknownIdentifiersTouchNothing) {
  // Identifiers without a value: both Read forms and Write answer 1, ValueSize answers 0, and the
  // 0x5A fill would show a stray write anywhere in the buffer.
  for (unsigned long id : {0ul, 548ul, 559ul, 600ul, 603ul, 624ul, 1109ul, 5000ul}) {
    std::vector<uint8_t> buffer(2048, 0x5A);
    EXPECT_EQ(wrapper.Read(id, buffer.data()), 1) << id;
    EXPECT_EQ(wrapper.Read(id, buffer.data(), buffer.size()), 1) << id;
    EXPECT_EQ(wrapper.Write(id, buffer.data()), 1) << id;
    EXPECT_EQ(buffer, std::vector<uint8_t>(2048, 0x5A)) << id;
    EXPECT_EQ(wrapper.ValueSize(id), 0u) << id;
  }
}

// 539 and 638 reach the same element, mVerniers[429]. From 638 up, the index is the identifier
// less 209, so 1067 is element 858, which can be read but not written, and 1066 is element 857,
// which can be both.
TEST_F(Properties, VernierWindowsOverlapAndTheLastByteIsReadOnly) {
  uint8_t value = 77;
  EXPECT_EQ(wrapper.Write(539, &value), 0);
  uint8_t back = 0;
  EXPECT_EQ(wrapper.Read(638, &back), 0);
  EXPECT_EQ(back, 77);
  EXPECT_EQ(acq.mVerniers[429], 77);
  acq.mVerniers[858] = 12;
  EXPECT_EQ(wrapper.Read(1067, &back), 0);
  EXPECT_EQ(back, 12);
  value = 99;
  EXPECT_EQ(wrapper.Write(1067, &value), 1);
  EXPECT_EQ(acq.mVerniers[858], 12);
  EXPECT_EQ(wrapper.Write(1066, &value), 0);
  EXPECT_EQ(acq.mVerniers[857], 99);
  // 611 lies between 539 and 638 but belongs to the image's gate settings, not to the verniers.
  EXPECT_EQ(wrapper.Write(611, &value), 0);
  EXPECT_EQ(image.mUSBGatrix.PAGAmpRst[0], 99);
}

// Without 0xEB in the first byte the stored 17 does not count: the read reports 0 and puts the
// marker in place. After that a written 5 reads back as 5.
TEST_F(Properties, WriteCountMarkerIsRepairedOnRead) {
  image.EMCAL_WRITES_POS[0] = 0;
  image.EMCAL_WRITES_POS[1] = 17;
  uint8_t count = 0xFF;
  EXPECT_EQ(wrapper.Read(542, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(image.EMCAL_WRITES_POS[0], 0xEB);
  uint8_t five = 5;
  EXPECT_EQ(wrapper.Write(542, &five), 0);
  EXPECT_EQ(wrapper.Read(542, &count), 0);
  EXPECT_EQ(count, 5);
}

TEST_F(Properties, WideValuesFillEightBytes) {
  image.SWVER = 0x02500001;
  image.DINUMBER = -5;
  std::vector<uint8_t> buffer(16, 0xFF);
  EXPECT_EQ(wrapper.Read(58, buffer.data()), 0);
  uint64_t swver = 0;
  std::memcpy(&swver, buffer.data(), 8);
  EXPECT_EQ(swver, 0x02500001u);
  // Byte 8 keeps its fill, so the read stopped after exactly eight bytes.
  EXPECT_EQ(buffer[8], 0xFF);
  int64_t number = 0;
  // The negative number must arrive sign-extended over all 64 bits.
  EXPECT_EQ(wrapper.Read(73, &number), 0);
  EXPECT_EQ(number, -5);
  // Only the low 32 bits are stored: the upper half 0x12345678 is dropped and 9 remains.
  const uint64_t written = 0x1234567800000009ull;
  EXPECT_EQ(wrapper.Write(58, const_cast<uint64_t*>(&written)), 0);
  EXPECT_EQ(image.SWVER, 9u);
}

// The expected flags alternate 1, 0, 1, 0, so from the second case on a write that did nothing
// would be noticed.
TEST_F(Properties, VornFlagIsSetOnlyByPositiveValues) {
  struct Case {
    int32_t value;
    uint8_t flag;
  } cases[] = {{3, 1}, {-1, 0}, {1, 1}, {0, 0}};
  for (const Case& c : cases) {
    int32_t value = c.value;
    EXPECT_EQ(wrapper.Write(80, &value), 0);
    EXPECT_EQ(image.VORNPATTERN, c.flag) << c.value;
    // -7 has its upper bytes set, so a read that filled only the flag's one byte would not compare
    // equal.
    int32_t back = -7;
    EXPECT_EQ(wrapper.Read(80, &back), 0);
    EXPECT_EQ(back, c.flag);
  }
}

TEST_F(Properties, GatePointCountAbove25IsRefusedAndTablesFollowTheCount) {
  uint8_t n = 26;
  image.mGateWidthControl.NumberOfPoints = 3;
  // 26 is one above the limit; the refusal must leave the earlier count of 3 in place.
  EXPECT_EQ(wrapper.Write(604, &n), 1);
  EXPECT_EQ(image.mGateWidthControl.NumberOfPoints, 3u);
  n = 25;
  EXPECT_EQ(wrapper.Write(604, &n), 0);
  // 25 points of 4 bytes each make 100.
  EXPECT_EQ(wrapper.ValueSize(605), 100u);
  std::vector<float> values(25);
  for (int i = 0; i < 25; ++i) values[i] = i + 0.5f;
  EXPECT_EQ(wrapper.Write(607, values.data()), 0);
  EXPECT_EQ(image.mGateWidthControl.Tables[3][24], 24.5f);  // 607 is table 3
  EXPECT_EQ(wrapper.Write(1078, values.data()), 0);
  EXPECT_EQ(image.mGateWidthControl.Tables[7][0], 0.5f);
  // A count read from the chip beyond the tables transfers no more than they hold.
  image.mGateWidthControl.NumberOfPoints = 200;
  // 200 points would claim 800 bytes; the size is held to the 25 entries of a table.
  EXPECT_EQ(wrapper.ValueSize(605), 100u);
  std::vector<float> out(30, -1.0f);
  EXPECT_EQ(wrapper.Read(607, out.data(), out.size() * sizeof(float)), 0);
  EXPECT_EQ(out[24], 24.5f);
  // The buffer has room for 30 floats, so the untouched out[25] shows that the table, not the
  // buffer, ended the transfer.
  EXPECT_EQ(out[25], -1.0f);
}

TEST_F(Properties, LengthCheckedFormsRefuseShortBuffers) {
  std::vector<uint8_t> buffer(400, 0);
  EXPECT_EQ(wrapper.ValueSize(22), 320u);
  EXPECT_EQ(wrapper.Read(22, buffer.data(), 319), 1);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(wrapper.Read(22, buffer.data(), 320), 0);
  float first = 0;
  std::memcpy(&first, buffer.data(), 4);
  // The test never set this value: -1 is what the image holds from its construction.
  EXPECT_EQ(first, -1.0f);
  EXPECT_EQ(wrapper.Read(22, nullptr, 320), 1);
  EXPECT_EQ(wrapper.Write(1091, buffer.data(), 1727), 1);
  // Texts: the value with its terminator must fit.
  std::memcpy(image.SERIALNO, "12345678", 9);
  char text[9];
  // Eight characters and the terminator need nine bytes, so a length of 8 is refused although the
  // characters alone would fit.
  EXPECT_EQ(wrapper.Read(3, text, 8), 1);
  EXPECT_EQ(wrapper.Read(3, text, 9), 0);
  EXPECT_STREQ(text, "12345678");
}

// A text that is too long is cut, not refused: the serial number keeps 8 characters and identifier
// 585 keeps 7, each followed by a terminator.
TEST_F(Properties, TextWritesStopAtTheFieldWidth) {
  char longer[] = "9876543210ABC";
  EXPECT_EQ(wrapper.Write(3, longer), 0);
  EXPECT_STREQ(image.SERIALNO, "98765432");
  char shortName[] = "ab";
  EXPECT_EQ(wrapper.Write(585, shortName), 0);
  // This Read form takes no length, so the buffer must have the field's full width of 8.
  char photocathode[8];
  EXPECT_EQ(wrapper.Read(585, photocathode), 0);
  EXPECT_STREQ(photocathode, "ab");
  char full[] = "ABCDEFGHIJ";
  EXPECT_EQ(wrapper.Write(585, full), 0);
  EXPECT_EQ(wrapper.Read(585, photocathode), 0);
  EXPECT_STREQ(photocathode, "ABCDEFG");
}

TEST_F(Properties, VoltageAdjusterSettingsActOnlyWithAnAdjuster) {
  uint8_t value = 42;
  EXPECT_EQ(wrapper.Write(570, &value), 0);
  uint8_t back = 0;
  EXPECT_EQ(wrapper.Read(570, &back), 0);
  // The image may or may not have been made with an adjuster, so the value is checked only if
  // there is one.
  if (image.mCCDVoltageAdjust != nullptr) {
    EXPECT_EQ(back, 42);
  }
  delete image.mCCDVoltageAdjust;
  // Clearing the pointer puts the image in its state without an adjuster. Reads and writes then
  // still answer 0, but a read leaves the caller's byte alone, here 7.
  image.mCCDVoltageAdjust = nullptr;
  back = 7;
  EXPECT_EQ(wrapper.Read(571, &back), 0);
  EXPECT_EQ(back, 7);
  EXPECT_EQ(wrapper.Write(572, &value), 0);
}

TEST_F(Properties, FlushStoresTheImageAndReportsAFailure) {
  image.StructureVersion = 20;
  std::memcpy(image.IDSTRING, "Kelvo", 6);
  int32_t area[2] = {640, 480};
  EXPECT_EQ(wrapper.Write(24, area), 0);
  EXPECT_EQ(wrapper.Flush(), 0);
  // The first of the two area values lies at chip address 8 + 256 + 8 = 272, read past the wrapper
  // to prove that Flush reached the chip.
  int32_t stored = 0;
  std::memcpy(&stored, Eeprom(8 + 256 + 8, 4).data(), 4);
  EXPECT_EQ(stored, 640);
  sim.set_i2c_nak(camera, 0, kUsbEeprom, 1);  // the chip does not acknowledge the next write
  EXPECT_EQ(wrapper.Flush(), 1);
}
