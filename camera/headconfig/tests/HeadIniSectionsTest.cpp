// The sections of the head EEPROM's INI copy that depend on the structure
// version and the product, the gated camera section, and the two temperature
// steps a USB ICCD head receives over I2C.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "AcqData.h"
#include "ConfigParserFiles.h"
#include "EEStruct.h"
#include "HeadIniFixture.h"
#include "KelvoTestFiles.h"
#include "SimHeadFixture.h"
#include "kelvostatus.h"

using HeadIni::Path;
using HeadIni::ReadImage;

namespace {
using Writes = std::vector<std::pair<unsigned char, std::vector<unsigned char>>>;

// The USB ICCD head's temperature steps over the controller of a simulated
// camera: the register bursts the camera received on either bus.
class HeadIniTemperature : public SimHeadTest {
 protected:
  // Gives each burst as the low byte of the request's index and the data bytes, in the order they
  // were recorded. The bus is not part of the result, so a test sees what was sent to which
  // address but not over which of the two requests.
  Writes BurstWrites() {
    Writes writes;
    // In USB the top bit of the request type is the direction, and clear means towards the device.
    // Reads over the same two requests are filtered out this way.
    for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
      if ((r.request == 0xB1 || r.request == 0xD1) && (r.request_type & 0x80) == 0)
        writes.push_back({static_cast<unsigned char>(r.index), std::vector<unsigned char>(r.data, r.data + r.length)});
    return writes;
  }
};

// Returns the path even when writing fails, because a function with a result can use EXPECT but
// not ASSERT. Its AcqData is a new one, so the copy depends on the image and the product alone.
std::string WriteCopy(EEStruct& e, int product, const std::string& name) {
  AcqData acq;
  // A fresh file: the copy keeps the keys an existing file had.
  std::string path = KelvoTest::UniquePath(name);
  std::remove(path.c_str());
  EXPECT_EQ(e.WriteToFile(&path[0], &acq, product), 0);
  return path;
}
}  // namespace

// Writes the same distinctive image at different versions and products and looks for keys on both
// sides of each limit. Naming keys that must be absent is as important as those present: it shows
// that a section does not appear one version early or for another product.
TEST(HeadIniSections, VersionGatesTheLaterSections) {
  // Keys are given as section, dot and key, the form in which ConfigParserFiles::Read returns
  // them.
  struct Case {
    uint32_t version;
    int product;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  } cases[] = {
      {29, 22, {"General10.MinTemp", "ColourChip.DeltaX", "AFE.Options"},
       {"General16.InterfaceType", "General17.XCDSControl[0]", "DynamicCDSOffset.DynamicCDSOffsetEnabled"}},
      {31, 22, {"General16.TopoutValueEM", "General19.AnaloguePreAmpSetting[47]"},
       {"General16.AdditionalDataEnabled", "DynamicCDSOffset.DynamicCDSOffsetEnabled"}},
      {35, 12, {"DynamicCDSOffset.XDigitalPAGDynamicOffsetRange[63]", "TimingChipRegister.Amp1Speed7PAG2Register8",
                "PreHClockConfig.Amp1Speed7Config11", "R2HVConfig.R2HVEnabled"},
       {"General16.MetadataTickInterval", "ClockConfigs.ClockConfigsEnabled"}},
      {38, 22, {"General16.PortsDirection", "General16.FanSpeedHigh"}, {"General16.SensorHighCapacityConfig"}},
      {38, 12, {"General16.FanSpeedHigh"}, {"General16.PortsDirection"}},
      {42, 22, {"General16.SensorHighCapacityConfig", "LowFreqNoiseSuppression.Enabled7", "PotsVoltages.Enabled",
                "ClockConfigs.HClockConfig9"}, {}},
      {42, 26, {"LowFreqNoiseSuppression.Enabled0"}, {"General16.SensorHighCapacityConfig", "General16.PortsDirection"}},
  };
  for (const Case& c : cases) {
    EEStruct e;
    // Filled fields matter here too: a row of voltages starting with 0 would be left out for its
    // value and not for the version.
    HeadIni::Distinctive(e, c.version);
    const auto keys = ConfigParserFiles::Read(WriteCopy(e, c.product, "sections.ini"));
    for (const char* k : c.present) EXPECT_EQ(keys.count(k), 1u) << c.version << " " << c.product << " " << k;
    for (const char* k : c.absent) EXPECT_EQ(keys.count(k), 0u) << c.version << " " << c.product << " " << k;
    // The fullest combination in the table. The lower limit on the number of keys notices the loss
    // of a whole block that none of the named keys belongs to.
    if (c.version == 42 && c.product == 22) {
      EXPECT_GT(keys.size(), 2000u);
    }
  }
}

TEST(HeadIniSections, OlderFilesGiveTheFixedValues) {
  // Version 29 has none of the later sections even when the file does.
  const std::string text =
      "[HX512]\nEPROMVersion=29\nCrystalSpeed=33.5\n[General16]\nFanSpeedLow=9\nTopoutValueEM=5\n"
      "SensorHighCapacityConfig=1\n";
  EEStruct e;
  // The file says 5 and the image holds 7. It must still be 7 afterwards, which shows that below
  // version 30 the key is neither read nor replaced by the default 65535.
  e.TOPOUT_VALUE_EM = 7;
  ReadImage(e, Path("v29.ini", text), 22);
  // The tick interval has no key at this version and follows CrystalSpeed=33.5 from the head's own
  // section.
  EXPECT_EQ(e.METADATA_TICK_INTERVAL, 33.5f);
  // The file's FanSpeedLow=9 is passed over, as the fan speeds start with version 37.
  EXPECT_EQ(e.FAN_SPEED_LOW, 140);
  EXPECT_EQ(e.FAN_SPEED_HIGH, 68);
  EXPECT_EQ(e.PORTS_AVAILABLE_PER_SENSOR_HALF, 2);
  EXPECT_EQ(e.PORTS_DIRECTION, 2);
  // The key in the file says 1, but version 29 is older than this setting, so the fixed 3 wins.
  EXPECT_EQ(e.SENSOR_HIGH_CAPACITY_CONFIG, 3);
  EXPECT_EQ(e.TOPOUT_VALUE_EM, 7);

  // Version 42: missing keys give their defaults; the reader finds the
  // high-capacity key of the long-readout head that its writer leaves out.
  struct Case {
    int product;
    const char* keys;
    uint8_t highCapacity;
  } cases[] = {{22, "SensorHighCapacityConfig=1\n", 1}, {26, "SensorHighCapacityConfig=1\n", 1}, {12, "SensorHighCapacityConfig=1\n", 3},
               {26, "", 3}};
  for (const Case& c : cases) {
    // A new image in each round, so a capacity of 1 read for product 22 cannot be mistaken for the
    // result of product 12.
    EEStruct v42;
    ReadImage(v42, Path("v42.ini", std::string("[HX512]\nEPROMVersion=42\n[General16]\n") + c.keys), c.product);
    // Products 22 and 26 take the 1 from the file. Product 12 ignores the key, and product 26
    // without the key falls back to 3.
    EXPECT_EQ(v42.SENSOR_HIGH_CAPACITY_CONFIG, c.highCapacity) << c.product;
    EXPECT_EQ(v42.TOPOUT_VALUE_EM, 65535);
    EXPECT_EQ(v42.TEMP_NUM_DECIMALPOINTS, 255);
    EXPECT_EQ(v42.LOW_FREQ_NOISE_SUPPRESSION, 255);
    EXPECT_EQ(v42.METADATA_TICK_INTERVAL, 25.0f);
    EXPECT_EQ(v42.XCDS_CONTROL[15], 255);
  }
  EEStruct lr;
  HeadIni::Distinctive(lr, 42);
  // A value other than the fallback 3 is needed. Since the writer omits the key for product 26,
  // the 1 is lost and 3 comes back; if the key were written, this would read 1.
  lr.SENSOR_HIGH_CAPACITY_CONFIG = 1;
  EEStruct back;
  ReadImage(back, WriteCopy(lr, 26, "lr.ini"), 26);
  EXPECT_EQ(back.SENSOR_HIGH_CAPACITY_CONFIG, 3);
}

TEST(HeadIniSections, CodedValuesOfTheLaterSections) {
  struct Case {
    const char* text;
    // Turning each field into a long lets one table hold fields of different types and combine
    // several elements in one number.
    std::function<long(const EEStruct&)> field;
    long expected;
  } cases[] = {
      {"[General10]\nMinTemp=65476\n", [](const EEStruct& e) { return e.MIN_TEMP; }, -60},
      {"[General10]\nMinTemp=-60\n", [](const EEStruct& e) { return e.MIN_TEMP; }, -60},
      {"[General10]\n", [](const EEStruct& e) { return e.MAX_TEMP; }, -20},
      {"[AFE]\n", [](const EEStruct& e) { return e.AFE_OPTIONS; }, 14},
      {"[LowFreqNoiseSuppression]\nEnabled0=0\nEnabled3=2\nEnabled5=3\n",
       [](const EEStruct& e) { return e.LOW_FREQ_NOISE_SUPPRESSION; }, 0xFF & ~0x01 & ~0x08},
      {"[General16]\nInterfaceType=UX\n", [](const EEStruct& e) { return e.INTERFACETYPE; }, 'U'},
      {"[General16]\nCameraHeadConfiguration=ABCDEFG\n",
       [](const EEStruct& e) { return std::string(e.CAMERAHEADCONFIGURATION, 4) == "ABCD"; }, 1},
      {"[TimingChipRegister]\nAmp1Speed7PAG2Register8=4294967295\n",
       [](const EEStruct& e) { return static_cast<long>(e.TIMING_CHIP_REGISTERS[1][7][2][8]); }, 4294967295L},
      {"[PotsVoltages]\nEnabled=0\nHighSensitivity0=1,2,3\n",
       [](const EEStruct& e) { return e.POTS_VOLTAGES[0] * 1000 + e.POTS_VOLTAGES_ENABLE; }, 9000},
      {"[PotsVoltages]\nEnabled=1\nHighSensitivity0=1, 2 ,3\nHighCapacity15=7,8,9\n",
       [](const EEStruct& e) { return e.POTS_VOLTAGES[0] * 100 + e.POTS_VOLTAGES[2] * 10 + e.POTS_VOLTAGES[95]; },
       100 + 30 + 9},
      {"[PotsVoltages]\nEnabled=1\n", [](const EEStruct& e) { return e.POTS_VOLTAGES[4]; }, 0},
      {"[PotsVoltages]\nEnabled=-1\n", [](const EEStruct& e) { return e.POTS_VOLTAGES_ENABLE; }, 0},
  };
  // Some rows traced: 65476 - 65536 gives -60. Enabled0=0 and Enabled3=2 clear their bits while
  // Enabled5=3 keeps its bit, so the low bit of the number decides and 0xF6 remains. In the
  // voltage rows, three values per row put the third value of HighCapacity15 at index 95.
  for (const Case& c : cases) {
    EEStruct e;
    // The 9s tell "untouched" from "defaulted". With Enabled=0 the first voltage stays 9, giving
    // 9000; with Enabled=1 and no rows in the file, element 4 becomes 0.
    std::memset(e.POTS_VOLTAGES, 9, sizeof e.POTS_VOLTAGES);
    e.POTS_VOLTAGES_ENABLE = 0;
    ReadImage(e, Path("coded.ini", std::string("[HX512]\nEPROMVersion=42\n") + c.text), 12);
    EXPECT_EQ(c.field(e), c.expected) << c.text;
  }

  // The interface type is written as its one character.
  EEStruct e;
  HeadIni::Distinctive(e, 42);
  e.INTERFACETYPE = 'U';
  std::memcpy(e.CAMERAHEADCONFIGURATION, "WXYZ", 4);
  e.POTS_VOLTAGES[3] = 0;  // a row starting with 0 is not written
  const auto keys = ConfigParserFiles::Read(WriteCopy(e, 12, "coded_out.ini"));
  EXPECT_EQ(keys.at("General16.InterfaceType"), "U");
  EXPECT_EQ(keys.at("General16.CameraHeadConfiguration"), "WXYZ");
  // Rows take three voltages each, so index 3 is the first value of HighSensitivity1. The next row
  // starts at index 6 and is still written.
  EXPECT_EQ(keys.count("PotsVoltages.HighSensitivity1"), 0u);
  EXPECT_EQ(keys.count("PotsVoltages.HighSensitivity2"), 1u);
  // The distinctive value 0xA5 ends in binary 01: bit 0 gives "1", bit 1 gives "0".
  EXPECT_EQ(keys.at("LowFreqNoiseSuppression.Enabled0"), "1");
  EXPECT_EQ(keys.at("LowFreqNoiseSuppression.Enabled1"), "0");
}

// Products 9 and 15 have the gated section, 12 does not. The file holds no such section, so
// whatever changes in the image is a default.
TEST(HeadIniGatedSection, DefaultsOnlyForTheGatedProducts) {
  for (int product : {9, 15, 12}) {
    EEStruct e;
    // Small values that differ from the defaults, so for product 12 an unwanted default would
    // show.
    e.TEMP_TRIP_HIGH = 1, e.MAX_MCP_DAC = 2, e.mUSBGatrix.MaxHeatSink = 3, e.mUSBGatrix.PAGAmpRst[11] = 4;
    ReadImage(e, Path("gated.ini", "[HX512]\nEPROMVersion=20\n"), product);
    const bool gated = product != 12;
    EXPECT_EQ(e.TEMP_TRIP_HIGH, gated ? 9496 : 1) << product;
    // This field was not set above, so for product 12 the expected 62272 is what a new image
    // starts with. The gated default is 62208, or 0xF300.
    EXPECT_EQ(e.TEMP_TRIP_LOW, gated ? 62208 : 62272) << product;
    EXPECT_EQ(e.TEMP_TRIP_HYST, 768) << product;
    EXPECT_EQ(e.MIN_MCP_DAC, 0);
    EXPECT_EQ(e.MAX_MCP_DAC, gated ? 255 : 2) << product;
    EXPECT_EQ(e.mUSBGatrix.MaxHeatSink, gated ? 75 : 3) << product;
    EXPECT_EQ(e.mUSBGatrix.HighHeatSink, gated ? 15 : e.mUSBGatrix.HighHeatSink);
    // The last of the entries, so the defaults must reach the end of the array.
    EXPECT_EQ(e.mUSBGatrix.PAGAmpRst[11], gated ? 1 : 4) << product;
    EXPECT_EQ(e.BYTE_TEMP_OFFSET, 32);

    // The writing half: the same products decide whether the section appears at all, whatever
    // values the image holds.
    EEStruct w;
    HeadIni::Distinctive(w, 20);
    const auto keys = ConfigParserFiles::Read(WriteCopy(w, product, "gated_out.ini"));
    EXPECT_EQ(keys.count("USBGatrix.TempTripHigh"), gated ? 1u : 0u) << product;
    EXPECT_EQ(keys.count("USBGatrix.PhotoElectrons9"), gated ? 1u : 0u) << product;
  }
}

TEST(HeadIniGatedSection, HighOffsetByteFromVersionTwelveAndTextsCutToFields) {
  const std::string text =
      "[HX512]\nEPROMVersion=%V\n[USBGatrix]\nHighByteTempOffset=7\nLowByteTempOffset=-2\n"
      "IntensifierTypeNo=ABCDEFGHIJ\nIntensifierSerialNo=ABCDEFGHIJ\nGaterVersion=ABCDEFGHIJ\nTube_Option=XY\n"
      "Phosphor=P43XYZ\nTessalineEnabled=2\nDirectGateEnabled=0\n";
  // The two versions on either side of the limit for the high offset byte. The text is otherwise
  // the same, so a difference can come only from the version.
  for (int version : {11, 12}) {
    std::string t = text;
    t.replace(t.find("%V"), 2, std::to_string(version));
    EEStruct e;
    // Shows the skipped key: version 11 keeps the 99 although the file says 7.
    e.BYTE_TEMP_OFFSET = 99;
    // Bits 0 and 1 are set. DirectGateEnabled=0 in the file has to clear bit 0 and keep bit 1,
    // which leaves 0x02.
    e.mUSBGatrix.DirectGateEnabled = 0x03;
    ReadImage(e, Path("gated_v.ini", t), 15);
    EXPECT_EQ(e.BYTE_TEMP_OFFSET, version >= 12 ? 7 : 99) << version;
    // The low byte has no version limit, and -2 is stored as the byte 256 - 2 = 254.
    EXPECT_EQ(e.TEMP_OFFSET, 0xFE);
    EXPECT_STREQ(e.INTENSF_TYPE, "ABCDEFG");
    EXPECT_STREQ(e.INTENSF_SER, "ABCDEF");
    // The explicit length makes the terminator part of the comparison: seven characters of the
    // text and a zero in the eighth byte. A plain string comparison would stop before it.
    EXPECT_EQ(std::string(e.mUSBGatrix.GaterVersion, 8), std::string("ABCDEFG\0", 8));
    EXPECT_EQ(e.mUSBGatrix.Tube_Option[0], 'X');
    EXPECT_EQ(e.mUSBGatrix.Tube_Option[1], '\0');
    EXPECT_EQ(std::string(e.mUSBGatrix.Phosphor, 4), std::string("P43\0", 4));
    // The file says 2, so a number other than 1 also counts as enabled.
    EXPECT_TRUE(e.mUSBGatrix.GetTessalineEnabled());
    EXPECT_EQ(e.mUSBGatrix.DirectGateEnabled, 0x02);  // only bit 0 is the flag
  }
  // A field filled to its width without a terminator is written bounded.
  EEStruct w;
  HeadIni::Distinctive(w, 20);
  // Eight digits fill the field with no terminator behind them. The expected text has exactly
  // those eight, so nothing of the following field may run into it.
  std::memcpy(w.mUSBGatrix.TubeSerial, "12345678", 8);
  const auto keys = ConfigParserFiles::Read(WriteCopy(w, 9, "bounded.ini"));
  EXPECT_EQ(keys.at("USBGatrix.TubeSerial"), "12345678");
}

TEST(HeadIniSections, HQ3HeadsNameTheirSectionByTubeDiameter) {
  EEStruct e;
  HeadIni::Distinctive(e, 20);
  // With an empty suffix the tube diameter supplies the part after the underscore. The prefix is
  // given in lower case and stays so in the name.
  HeadIni::SetText(e.HEAD, "hq3"), HeadIni::SetText(e.DEVICE, "45"), HeadIni::SetText(e.SENSOR, "");
  struct Case {
    uint8_t diameter;
    const char* head;
  } cases[] = {{18, "hq345_18mm"}, {255, "hq345_255m"}, {0, "hq345_0mm"}};
  // The diameter text has room for four characters: 18 gives "18mm", 255 is cut to "255m", and 0
  // is still written as "0mm".
  for (const Case& c : cases) {
    e.mUSBGatrix.TubeDiameter = c.diameter;
    const auto keys = ConfigParserFiles::Read(WriteCopy(e, 15, "hq3.ini"));
    EXPECT_EQ(keys.at("System.Head"), c.head);
    // The section itself must carry the same name as System.Head, or a reader would look for its
    // keys in vain.
    EXPECT_EQ(keys.count(std::string(c.head) + ".Format"), 1u) << c.head;
  }
}

TEST_F(HeadIniTemperature, OffsetAndTripBytesOnlyForTheUSBICCD) {
  EEStruct e;
  // The high and low bytes of each value differ, so the order in which they are sent can be seen:
  // 0x2518 goes out as 0x25, 0x18.
  e.TEMP_TRIP_HIGH = 0x2518, e.TEMP_TRIP_HYST = 0x0300, e.TEMP_TRIP_LOW = 0xF300;
  e.BYTE_TEMP_OFFSET = 0x12, e.TEMP_OFFSET = 0x34;
  {
    Micro& micro = OpenUsb(9);
    // Opening the camera may cause traffic of its own; clearing the records leaves just the bursts
    // of the two calls below.
    sim.clear_records();
    EXPECT_EQ(e.UpdateUSBICCDTemperatureOffset(&micro), 0);
    // The expected order is high limit, hysteresis, low limit, each behind its own leading byte 5,
    // 2 and 4.
    e.SetTempTrip(&micro);
    const Writes expected = {{0x0D, {8, 0x12, 0x34}},
                             {0x4B, {5, 0x25, 0x18}},
                             {0x4B, {2, 0x03, 0x00}},
                             {0x4B, {4, 0xF3, 0x00}}};
    EXPECT_EQ(BurstWrites(), expected);
  }
  {
    Micro& micro = OpenUsb(9);
    // Neither the sensor's offset nor its trip device acknowledges a write.
    for (int bus : {0, 1})
      for (unsigned address : {0x0Du, 0x4Bu}) sim.set_i2c_nak(camera, bus, address, -1);
    sim.clear_records();
    EXPECT_EQ(e.UpdateUSBICCDTemperatureOffset(&micro), -1);
    e.SetTempTrip(&micro);  // failures are not looked at: all three still go
    // One offset burst and three trip bursts: a refused write is recorded too, and it is not sent
    // a second time.
    EXPECT_EQ(BurstWrites().size(), 4u);
  }
  // Product 15 has the gated section in its file but does not get these steps, so the two
  // conditions must not be merged.
  for (int product : {15, 12, 0}) {
    Micro& micro = OpenUsb(product);
    sim.clear_records();
    EXPECT_EQ(e.UpdateUSBICCDTemperatureOffset(&micro), -1) << product;
    e.SetTempTrip(&micro);
    EXPECT_TRUE(BurstWrites().empty()) << product;
  }
  // A null controller is answered with -1, and the trip call, which reports nothing, simply has to
  // return.
  EXPECT_EQ(e.UpdateUSBICCDTemperatureOffset(nullptr), -1);
  e.SetTempTrip(nullptr);
}

TEST(HeadIniGatedSection, SectionCallsOnTheirOwn) {
  EEStruct e;
  HeadIni::Distinctive(e, 20);
  std::string path = Path("own.ini", "[Other]\nKeep=1\n");
  // For a product without the section the file must stay identical to the byte, not merely keep
  // its keys.
  e.WriteUSBGatrixInfoToFile(&path[0], 12);
  EXPECT_EQ(KelvoTest::ReadFile(path), "[Other]\nKeep=1\n");
  e.WriteUSBGatrixInfoToFile(&path[0], 15);
  const auto keys = ConfigParserFiles::Read(path);
  EXPECT_EQ(keys.at("Other.Keep"), "1");
  EXPECT_EQ(keys.at("USBGatrix.TubeSerial"), "TS12345");
  EEStruct back;
  // This call reads its own section and not the head's, so the version has to be set beforehand;
  // it decides whether the high offset byte is read.
  back.StructureVersion = 20;
  back.ReadUSBGatrixInfoFromFile(&path[0], 15);
  EXPECT_EQ(back.TEMP_TRIP_HIGH, e.TEMP_TRIP_HIGH);
  EXPECT_STREQ(back.INTENSF_TYPE, e.INTENSF_TYPE);
}
