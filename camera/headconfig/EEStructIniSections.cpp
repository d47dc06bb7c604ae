// The sections of the head EEPROM's INI text copy that later heads added,
// the gated camera section, and the two temperature steps of the USB ICCD.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CameraController.h"
#include "EEStruct.h"
#include "EEStructIniIO.h"
#include "KelvoIniParser.h"
#include "ProductId.h"
#include "kelvostatus.h"

namespace EEIni {
namespace {
// Device addresses for the I2C burst writes: UpdateUSBICCDTemperatureOffset sends to the first,
// SetTempTrip to the second.
constexpr unsigned char kTemperatureOffsetDevice = 0x0D, kTemperatureTripDevice = 0x4B;


// Decides for both directions whether [USBGatrix] is handled at all. For other products the writer
// adds no key and the reader leaves the structure as it was.
bool GatedProduct(int productId) { return productId == kProductUSBICCD || productId == kProductUSBGatrix; }

// Walks a section's arrays for both directions: visit(section, key, field,
// default text).
template <typename E, typename Visit>
void General10(E& e, Visit visit) {
  // E is deduced as const EEStruct for the writer and as EEStruct for the reader, so one walk
  // serves both. The key string is a temporary that ends with the visit call, so a visitor must
  // not keep a pointer to it.
  for (int i = 0; i < 4; ++i) visit(Key("CDSSamples[%d]", i), e.CDS_SAMPLES[i], "0");
  for (int i = 0; i < 16; ++i) visit(Key("DigitalPAGDivider[%d]", i), e.DIGITAL_PAG_DIVIDER[i], "0");
  for (int i = 0; i < 16; ++i) visit(Key("DigitalPAGOffset[%d]", i), e.DIGITAL_PAG_OFFSET[i], "0");
  for (int i = 0; i < 16; ++i) visit(Key("DigitalBinPAGOffset[%d]", i), e.DIG_BIN_PAG_OFFSET[i], "0");
  visit(std::string("MinTemp"), e.MIN_TEMP, "-60");
  visit(std::string("MaxTemp"), e.MAX_TEMP, "-20");
}

// Covers three sections in one walk, so the visitor is given the section name with each key. Both
// directions run it for every structure version from 30 up.
template <typename E, typename Visit>
void General17To19(E& e, Visit visit) {
  for (int i = 0; i < 16; ++i) visit("General17", Key("XCDSSamples[%d]", i), e.XCDS_SAMPLES[i], "0");
  for (int i = 0; i < 64; ++i) visit("General17", Key("XDigitalPAGDivider[%d]", i), e.XDIGITAL_PAG_DIVIDER[i], "0");
  // XCDSControl is read in the int form with the default 255; visit marks it by a null default.
  for (int i = 0; i < 16; ++i) visit("General17", Key("XCDSControl[%d]", i), e.XCDS_CONTROL[i], nullptr);
  for (int i = 0; i < 64; ++i) visit("General18", Key("XDigitalPAGOffset[%d]", i), e.XDIGITAL_PAG_OFFSET[i], "0");
  for (int i = 0; i < 64; ++i)
    visit("General18", Key("XDigitalBinPAGOffset[%d]", i), e.XDIG_BIN_PAG_OFFSET[i], "0");
  for (int i = 0; i < 48; ++i)
    visit("General19", Key("AnaloguePreAmpSetting[%d]", i), e.ANALOGUE_PREAMP_SETTINGS[i], "0");
}

// Called only for structure version 34 and later; for older images the reader leaves these fields
// untouched.
template <typename E, typename Visit>
void DynamicOffsets(E& e, Visit visit) {
  const char* s = "DynamicCDSOffset";
  for (int i = 0; i < 64; ++i) visit(s, Key("XDigitalPAGDynamicOffsetMin[%d]", i), e.DYNAMIC_CDS_OFFSET_MIN[i], "0");
  for (int i = 0; i < 64; ++i) visit(s, Key("XDigitalPAGDynamicOffsetMax[%d]", i), e.DYNAMIC_CDS_OFFSET_MAX[i], "0");
  for (int i = 0; i < 64; ++i)
    visit(s, Key("XDigitalPAGDynamicOffsetRange[%d]", i), e.DYNAMIC_CDS_OFFSET_RANGE[i], "0");
  visit(s, std::string("DynamicCDSOffsetEnabled"), e.DYNAMIC_CDS_OFFSET_ENABLE, "0");
}

// Called only for structure version 35 and later. The key indices are the array indices, counted
// from 0, so TIMING_CHIP_SHORTEN[1][7][2][4] is Amp1Speed7PAG2ShortenConfig4. Changing a loop
// bound or the format changes the names that existing files must match.
template <typename E, typename Visit>
void TimingSections(E& e, Visit visit) {
  for (int a = 0; a < 2; ++a)
    for (int s = 0; s < 8; ++s)
      for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 5; ++i)
          visit("TimingChipShortenConfig", Key("Amp%dSpeed%dPAG%dShortenConfig%d", a, s, p, i),
                e.TIMING_CHIP_SHORTEN[a][s][p][i], "0");
  for (int a = 0; a < 2; ++a)
    for (int s = 0; s < 8; ++s)
      for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 9; ++i)
          visit("TimingChipRegister", Key("Amp%dSpeed%dPAG%dRegister%d", a, s, p, i),
                e.TIMING_CHIP_REGISTERS[a][s][p][i], "0");
  visit("TimingChipRegister", std::string("TimingChipEnabled"), e.TIMING_CHIP_ENABLE, "0");
  for (int a = 0; a < 2; ++a)
    for (int s = 0; s < 8; ++s)
      for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 4; ++i)
          visit("R2HVConfig", Key("Amp%dSpeed%dPAG%dConfig%d", a, s, p, i), e.R2HV_CONFIG[a][s][p][i], "0");
  visit("R2HVConfig", std::string("R2HVEnabled"), e.R2HV_ENABLE, "0");
  for (int a = 0; a < 2; ++a)
    for (int s = 0; s < 8; ++s)
      for (int i = 0; i < 12; ++i)
        visit("PreHClockConfig", Key("Amp%dSpeed%dConfig%d", a, s, i), e.PREH_CLOCK_CONFIG[a][s][i], "0");
  visit("PreHClockConfig", std::string("PreHClockEnabled"), e.PREH_CLOCK_ENABLE, "0");
}

// Called only for structure version 40 and later, with the unsigned writer and the dec reader that
// the timing sections also use.
template <typename E, typename Visit>
void ClockConfigs(E& e, Visit visit) {
  for (int i = 0; i < 18; ++i) visit("ClockConfigs", Key("VClockConfig%d", i), e.VCLOCK_CONFIG[i], "0");
  for (int i = 0; i < 10; ++i) visit("ClockConfigs", Key("HClockConfig%d", i), e.HCLOCK_CONFIG[i], "0");
  visit("ClockConfigs", std::string("ClockConfigsEnabled"), e.CLOCK_CONFIG_ENABLE, "0");
}

// Reads a dec value (or, for a null default, the int form with 255) into a field.
template <typename T>
void ReadInto(const Reader& r, const char* section, const std::string& key, T& field, const char* defaultValue) {
  // The KeySpec holds only a pointer to the name; key stays alive until Get returns, which makes
  // that enough. A null default suits integer fields only, because the real branch of Get uses the
  // default text and not the number.
  Get(r, section, defaultValue == nullptr ? IntKey(key.c_str(), 255) : DecKey(key.c_str(), defaultValue), field);
}

template <typename E, typename Visit>
void ColourChipKeys(E& e, Visit visit) {
  visit(DecKey("DeltaX", "0"), e.COLOUR_DELTA_X);
  visit(DecKey("DeltaY", "0"), e.COLOUR_DELTA_Y);
}

template <typename E, typename Visit>
void AfeKeys(E& e, Visit visit) {
  visit(DecKey("Options", "14"), e.AFE_OPTIONS);
  visit(DecKey("AutoEMGainLevel", "0"), e.AUTO_EM_GAIN_LEVEL);
  visit(DecKey("AutoEMGainWindow", "1000"), e.AUTO_EM_GAIN_WINDOW);
  visit(DecKey("AutoEMGainControl", "128"), e.AUTO_EM_GAIN_CONTROL);
}

// [General16] up to the keys later versions added.
template <typename E, typename Visit>
void General16Keys(E& e, Visit visit) {
  // Read as unterminated: Reader::Field clears the field and may then fill its last byte too. The
  // writer's Field bounds the text with strnlen, so a full field does not run on into the next
  // one.
  visit(TextKey("CameraHeadConfiguration", "", kValueBuffer, false), e.CAMERAHEADCONFIGURATION);
  visit(IntKey("TemperatureNumDecimalPoints", 255), e.TEMP_NUM_DECIMALPOINTS);
  visit(DecKey("TempDACGetM", "0"), e.TEMP_DAC_GET_M);
  visit(DecKey("TempDACGetC", "0"), e.TEMP_DAC_GET_C);
  visit(DecKey("TempDACSetM", "0"), e.TEMP_DAC_SET_M);
  visit(DecKey("TempDACSetC", "0"), e.TEMP_DAC_SET_C);
  // Key names count from 1 and the array from 0: Column1Correction fills DEFECT_CORRECTION[0] and
  // Column16Correction fills DEFECT_CORRECTION[15]. The name's temporary string lives until the
  // visit call is over.
  for (int i = 0; i < 16; ++i) visit(DecKey(Key("Column%dCorrection", i + 1).c_str(), "0"), e.DEFECT_CORRECTION[i]);
  visit(DecKey("ColumnCorrectionEnabled", "0"), e.DEFECT_CORRECTION_ENABLED);
  visit(DecKey("TopoutValueEM", "65535"), e.TOPOUT_VALUE_EM);
  visit(DecKey("TopoutValueConventional", "65535"), e.TOPOUT_VALUE_CONVENTIONAL);
  // The version comes from the structure and not from this section, so it must be set before
  // either direction runs. With version 35, for example, the two keys for 32 and 33 are visited,
  // while the tick interval and fan speeds are not.
  const uint32_t v = e.StructureVersion;
  if (v >= 32) visit(DecKey("AdditionalDataEnabled", "0"), e.ADDITIONAL_DATA_ENABLED);
  if (v >= 33) visit(DecKey("TemperatureCircuitVersion", "0"), e.TEMPERATURE_CIRCUIT_VERSION);
  if (v >= 36) visit(DecKey("MetadataTickInterval", "25"), e.METADATA_TICK_INTERVAL);
  if (v >= 37) {
    visit(DecKey("FanSpeedLow", "140"), e.FAN_SPEED_LOW);
    visit(DecKey("FanSpeedHigh", "68"), e.FAN_SPEED_HIGH);
  }
}

// The gated camera's intensifier keys before its MCP gain table.
template <typename E, typename Visit>
void IntensifierKeys(E& e, Visit visit) {
  // The size is that of the read buffer, terminator included: 8 lets at most 7 characters through
  // and 7 at most 6, before the cut to the field itself.
  visit(TextKey("IntensifierTypeNo", "", 8), e.INTENSF_TYPE);
  visit(TextKey("IntensifierSerialNo", "", 7), e.INTENSF_SER);
  visit(TextKey("ANVISPowerSupply", "", 8), e.ANVIS_SER);
  // This is the low half of a pair. The high half, HighByteTempOffset, is handled outside the
  // table because the two directions treat it differently.
  visit(DecKey("LowByteTempOffset", "0"), e.TEMP_OFFSET);
}

template <typename E, typename Visit>
void MCPKeys(E& e, Visit visit) {
  visit(DecKey("MinMCPDAC", "0"), e.MIN_MCP_DAC);
  visit(DecKey("MaxMCPDAC", "255"), e.MAX_MCP_DAC);
  visit(DecKey("MinMCPPot", "0"), e.MIN_MCP_VOLT);
  visit(DecKey("MaxMCPPot", "1"), e.MAX_MCP_VOLT);
  // SetTempTrip sends these three values as two bytes each, high byte first: the default 9496 is
  // 0x2518, 62208 is 0xF300 and 768 is 0x0300.
  visit(DecKey("TempTripHigh", "9496"), e.TEMP_TRIP_HIGH);
  visit(DecKey("TempTripLow", "62208"), e.TEMP_TRIP_LOW);
  visit(DecKey("TempTripHyst", "768"), e.TEMP_TRIP_HYST);
}

// The gater's keys before and after its two flags. Texts the gater keeps
// without a terminator take their full width.
template <typename D, typename Visit>
void GaterLimitKeys(D& d, Visit visit) {
  visit(TextKey("GaterVersion", "", 8, false), d.GaterVersion);
  // UnsignedKey matters for large values: 4000000000 is written as such, where the plain integer
  // form would write -294967296.
  visit(UnsignedKey("MaxRepRate", 0), d.MaxRepRate);
  visit(UnsignedKey("MinGateWidth", 0), d.MinGateWidth);
}

template <typename D, typename Visit>
void GaterKeys(D& d, Visit visit) {
  // The int form takes the number's base from its prefix, so 0x10 reads as 16 and 010 as 8. Dec
  // keys take decimal digits only.
  visit(IntKey("TubeDiameter", 0), d.TubeDiameter);
  visit(IntKey("GateWidth", 0), d.GateWidth);
  visit(IntKey("TubeOption", 0), d.TubeOption);
  visit(TextKey("Tube_Option", "", 2, false), d.Tube_Option);
  visit(TextKey("Photocathode", "", 7, false), d.Photocathode);
  visit(TextKey("Phosphor", "", 4, false), d.Phosphor);
  visit(TextKey("TubeSerial", "", 8, false), d.TubeSerial);
  visit(IntKey("TubeType", 0), d.TubeType);
  visit(TextKey("DDGSerial", "", 8, false), d.DDGSerial);
  visit(UnsignedKey("DDGType", 0), d.DDGType);
  visit(TextKey("DDGVersion", "", 8, false), d.DDGVersion);
  visit(IntKey("NoOfExternalOutputs", 0), d.NoOfExternalOutputs);
  visit(IntKey("GaterPLD", 0), d.GaterPLD);
  visit(IntKey("MaxHeatSink", 75), d.MaxHeatSink);
  visit(IntKey("HighHeatSink", 15), d.HighHeatSink);
  visit(IntKey("HystHeatSink", 1), d.HystHeatSink);
  visit(IntKey("MaxFrontEnd", 75), d.MaxFrontEnd);
  visit(IntKey("HighFrontEnd", 15), d.HighFrontEnd);
  visit(IntKey("HystFrontEnd", 1), d.HystFrontEnd);
  for (int i = 0; i < 12; ++i) visit(IntKey(Key("PAGAmpRst[%d]", i).c_str(), 1), d.PAGAmpRst[i]);
}

// Row r of the pots tables: high-sensitivity rows first, then high-capacity.
uint8_t* PotsRow(uint8_t* table, int highCapacity, int row) { return table + 3 * (16 * highCapacity + row); }
// Const overload for the writer. Each row is 3 bytes and each table 16 rows, so row 2 of the
// high-capacity table starts at 3 * (16 + 2) = 54, and both tables together take 96 bytes.
const uint8_t* PotsRow(const uint8_t* table, int highCapacity, int row) {
  return table + 3 * (16 * highCapacity + row);
}
// Indexed by the same table number that PotsRow takes as highCapacity, so the order of the two
// names must match the layout of the bytes.
const char* const kPotsKeys[2] = {"HighSensitivity%d", "HighCapacity%d"};
}  // namespace

void WriteGeneral10(const EEStruct& e, Writer& w) {
  // Fields under 32 bits are written as unsigned numbers. A signed 16-bit field holding -60
  // becomes 65476, and Narrow turns that back into -60 on reading.
  General10(e, [&](const std::string& key, auto value, const char*) { w.Int("General10", key.c_str(), value); });
  w.Field("General10", "STALot", e.STA_LOT);
  w.Field("General10", "STAWafer", e.STA_WAFER);
  w.Field("General10", "STAPosition", e.STA_POSITION);
}

void ReadGeneral10(EEStruct& e, const Reader& r) {
  General10(e, [&](const std::string& key, auto& field, const char* def) { ReadInto(r, "General10", key, field, def); });
  // A buffer of 16 gives at most 15 characters, which are then cut to leave the field a
  // terminator. A missing key clears the field.
  r.Field("General10", "STALot", "", e.STA_LOT, 16);
  r.Field("General10", "STAWafer", "", e.STA_WAFER, 16);
  r.Field("General10", "STAPosition", "", e.STA_POSITION, 16);
}

void WriteColourAfe(const EEStruct& e, Writer& w) {
  ColourChipKeys(e, Putter(w, "ColourChip"));
  AfeKeys(e, Putter(w, "AFE"));
}

void ReadColourAfe(EEStruct& e, const Reader& r) {
  ColourChipKeys(e, Getter(r, "ColourChip"));
  AfeKeys(e, Getter(r, "AFE"));
}

void WriteVersionSections(const EEStruct& e, Writer& w, int productId) {
  const uint32_t v = e.StructureVersion;
  if (v < 30) return;
  const char* g = "General16";
  // The interface type is one character: it is written as that character
  // alone, never as a text that runs on into the next field.
  const char type[2] = {static_cast<char>(e.INTERFACETYPE), '\0'};
  // A zero interface type gives an empty text, which the reader turns back into 0.
  w.Text(g, "InterfaceType", type);
  General16Keys(e, Putter(w, g));
  if (productId == kProductCarrowXL && v >= 38) {
    w.Int(g, "PortsAvailablePerSensorHalf", e.PORTS_AVAILABLE_PER_SENSOR_HALF);
    w.Int(g, "PortsDirection", e.PORTS_DIRECTION);
  }
  if (productId == kProductCarrowXL && v >= 39) w.Int(g, "SensorHighCapacityConfig", e.SENSOR_HIGH_CAPACITY_CONFIG);

  // The default text is part of the shared visitor signature but has no use when writing, so both
  // write lambdas ignore it.
  auto write = [&](const char* section, const std::string& key, auto value, const char*) {
    w.Int(section, key.c_str(), value);
  };
  // Used for the timing and clock sections, so 32-bit values with the top bit set appear as
  // positive numbers. For uint32_t fields Get reads them back through UnsignedDec.
  auto writeUnsigned = [&](const char* section, const std::string& key, auto value, const char*) {
    w.Unsigned(section, key.c_str(), value);
  };
  General17To19(e, write);
  if (v >= 34) DynamicOffsets(e, write);
  if (v >= 35) TimingSections(e, writeUnsigned);
  if (v >= 40) ClockConfigs(e, writeUnsigned);
  if (v >= 41) {
    w.Number("PotsVoltages", "Enabled", e.POTS_VOLTAGES_ENABLE);
    // The rows are written only when the table is enabled, matching the reader, which looks for
    // them only then.
    if (e.POTS_VOLTAGES_ENABLE != 0)
      for (int table = 0; table < 2; ++table)
        for (int row = 0; row < 16; ++row) {
          const uint8_t* values = PotsRow(e.POTS_VOLTAGES, table, row);
          // The first byte alone decides whether a row is written. For a row left out, the reader
          // falls back on its default of 0, 0, 0.
          if (values[0] == 0) continue;
          char text[32];
          std::snprintf(text, sizeof text, "%u, %u, %u", values[0], values[1], values[2]);
          w.Text("PotsVoltages", Key(kPotsKeys[table], row).c_str(), text);
        }
  }
  // One key per bit, lowest first: a value of 5 gives 1 for Enabled0 and Enabled2 and 0 for the
  // other six.
  if (v >= 42)
    for (int bit = 0; bit < 8; ++bit)
      w.Number("LowFreqNoiseSuppression", Key("Enabled%d", bit).c_str(), (e.LOW_FREQ_NOISE_SUPPRESSION >> bit) & 1);
}

// StructureVersion and CRYSTALSPEED must already be filled in, since the version picks the
// sections and the crystal speed stands in for a missing tick interval. The fallback values come
// first, so they also hold for images below version 30, which return early.
void ReadVersionSections(EEStruct& e, const Reader& r, int productId) {
  const uint32_t v = e.StructureVersion;
  // Values older images do not carry.
  if (v < 36) e.METADATA_TICK_INTERVAL = e.CRYSTALSPEED;
  if (v < 37) e.FAN_SPEED_LOW = 140, e.FAN_SPEED_HIGH = 68;
  // Set for every product and version, so a head whose keys are not read below still ends up with
  // defined values.
  e.PORTS_AVAILABLE_PER_SENSOR_HALF = 2;
  e.PORTS_DIRECTION = 2;
  e.SENSOR_HIGH_CAPACITY_CONFIG = 3;
  if (v < 30) return;
  const char* g = "General16";
  {
    // One character: a longer value keeps its first.
    const std::string type = r.Text(g, "InterfaceType", "");
    e.INTERFACETYPE = type.empty() ? 0 : static_cast<uint8_t>(type[0]);
  }
  General16Keys(e, Getter(r, g));
  if (productId == kProductCarrowXL && v >= 38) {
    ReadInto(r, g, "PortsAvailablePerSensorHalf", e.PORTS_AVAILABLE_PER_SENSOR_HALF, "2");
    ReadInto(r, g, "PortsDirection", e.PORTS_DIRECTION, "2");
  }
  if ((productId == kProductCarrowXL && v >= 39) || (productId == kProductCarrowLR && v >= 42))
    ReadInto(r, g, "SensorHighCapacityConfig", e.SENSOR_HIGH_CAPACITY_CONFIG, "3");

  auto read = [&](const char* section, const std::string& key, auto& field, const char* def) {
    ReadInto(r, section, key, field, def);
  };
  General17To19(e, read);
  if (v >= 34) DynamicOffsets(e, read);
  if (v >= 35) TimingSections(e, read);
  if (v >= 40) ClockConfigs(e, read);
  if (v >= 41) {
    // Any positive number counts as enabled and is stored as 1. When disabled, the voltage rows
    // keep whatever the structure held before.
    e.POTS_VOLTAGES_ENABLE = r.Dec("PotsVoltages", "Enabled", "0") > 0 ? 1 : 0;
    if (e.POTS_VOLTAGES_ENABLE != 0)
      for (int table = 0; table < 2; ++table)
        for (int row = 0; row < 16; ++row) {
          // The reader drops blanks, so the items arrive as "a,b,c".
          const std::string text = r.Text("PotsVoltages", Key(kPotsKeys[table], row).c_str(), "0, 0, 0");
          uint8_t* values = PotsRow(e.POTS_VOLTAGES, table, row);
          const char* at = text.c_str();
          // Parsing stops at the first item without a number, and the remaining bytes of the row
          // keep their earlier values: "7,9" sets two bytes and leaves the third. Only the low 8
          // bits are kept, so 300 is stored as 44. strtoul skips blanks but not commas, hence the
          // loop that steps over separators.
          for (int i = 0; i < 3; ++i) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(at, &end, 10);
            if (end == at) break;
            values[i] = static_cast<uint8_t>(n);
            at = end;
            while (*at == ',' || *at == ' ') ++at;
          }
        }
  }
  if (v >= 42) {
    // Cleared first because the loop only sets bits. A missing key defaults to 1, so a file
    // without this section gives 255. Only the lowest bit of each number counts.
    e.LOW_FREQ_NOISE_SUPPRESSION = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (r.Dec("LowFreqNoiseSuppression", Key("Enabled%d", bit).c_str(), "1") & 1)
        e.LOW_FREQ_NOISE_SUPPRESSION = static_cast<uint8_t>(e.LOW_FREQ_NOISE_SUPPRESSION | (1u << bit));
  }
}

void WriteUSBGatrix(const EEStruct& e, Writer& w, int productId) {
  if (!GatedProduct(productId)) return;
  const char* s = "USBGatrix";
  const TUSBGatrixEEPROMData& d = e.mUSBGatrix;
  const auto put = Putter(w, s);
  IntensifierKeys(e, put);
  // Always written; read only from images that carry it (see the reader).
  w.Int(s, "HighByteTempOffset", e.BYTE_TEMP_OFFSET);
  MCPKeys(e, put);
  // The MCP gain table's own keys, in its own forms.
  for (int i = 0; i < 10; ++i) {
    // The gain is written as a whole number and the photoelectrons with two decimals, so 1.234 is
    // stored as 1.23. Reading is left to the gain table's own ReadFromFile.
    w.Number(s, Key("Gain%d", i).c_str(), static_cast<long long>(e.MCPGainTable.Gain[i]));
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(e.MCPGainTable.PhotoElectrons[i]));
    w.Text(s, Key("PhotoElectrons%d", i).c_str(), text);
  }
  GaterLimitKeys(d, put);
  // The two flags are reached through accessors and offer no field reference for a key table to
  // visit. That is why the gater's keys are split into two tables around them.
  w.Number(s, "TessalineEnabled", d.GetTessalineEnabled() ? 1 : 0);
  w.Number(s, "DirectGateEnabled", d.GetDirectGateEnabled() ? 1 : 0);
  GaterKeys(d, put);
}

void ReadUSBGatrix(EEStruct& e, const Reader& r, int productId) {
  if (!GatedProduct(productId)) return;
  const char* s = "USBGatrix";
  TUSBGatrixEEPROMData& d = e.mUSBGatrix;
  const auto get = Getter(r, s);
  IntensifierKeys(e, get);
  // For versions below 12 the key is not read, even if the file has it, and the field keeps its
  // present value.
  if (e.StructureVersion >= 12) ReadInto(r, s, "HighByteTempOffset", e.BYTE_TEMP_OFFSET, "32");
  MCPKeys(e, get);
  // The gain table opens the file itself, so it needs the path and not the Reader.
  e.MCPGainTable.ReadFromFile(r.Path());
  GaterLimitKeys(d, get);
  d.SetTessalineEnabled(r.Int(s, "TessalineEnabled", 0) != 0);
  d.SetDirectGateEnabled(r.Int(s, "DirectGateEnabled", 0) != 0);
  GaterKeys(d, get);
}

}  // namespace EEIni

// Merges the section into an existing file: a non-empty file is loaded first so that its other
// contents are carried over, and a missing or empty one starts from a blank document. If loading
// fails, nothing is saved and the file stays as it is.
void EEStruct::WriteUSBGatrixInfoToFile(char* path, int productId) {
  if (!EEIni::GatedProduct(productId) || !canCreateFile(path)) return;
  KelvoUtility::TKelvoIniParser document;
  struct stat info {};
  if (::stat(path, &info) == 0 && info.st_size > 0 && document.LoadIni(path) != 0) return;
  EEIni::Writer w(document);
  EEIni::WriteUSBGatrix(*this, w, productId);
  // Saved only when every key reached the document, so a partly filled section does not replace
  // the file.
  if (w.Ok()) document.SaveIniReplacing(path);
}

// A null path or one that stat cannot find leaves the structure unchanged, with no defaults
// applied. The product check happens in ReadUSBGatrix. The Reader only borrows the path pointer,
// which outlives it here.
void EEStruct::ReadUSBGatrixInfoFromFile(char* path, int productId) {
  struct stat info {};
  if (path == nullptr || ::stat(path, &info) != 0) return;
  EEIni::ReadUSBGatrix(*this, EEIni::Reader(path), productId);
}

// Returns 0 only when the burst write reports STATUS_SUCCESS; a null controller, another product
// or a failed write gives -1. Starting product at -1 means that a query which does not fill it in
// is not taken for a USB ICCD.
int EEStruct::UpdateUSBICCDTemperatureOffset(ICameraController* controller) {
  if (controller == nullptr) return -1;
  int product = -1;
  controller->GetProductID(&product);
  if (product != kProductUSBICCD) return -1;
  // The high byte of the offset goes before the low byte.
  const unsigned char bytes[3] = {8, BYTE_TEMP_OFFSET, TEMP_OFFSET};
  return controller->I2CBurstWrite(EEIni::kTemperatureOffsetDevice, 3, bytes) == STATUS_SUCCESS ? 0 : -1;
}

// Sends the trip values held in the structure, so they must be read or set beforehand. Does
// nothing for a null controller or a product other than the USB ICCD.
void EEStruct::SetTempTrip(ICameraController* controller) {
  if (controller == nullptr) return;
  int product = -1;
  controller->GetProductID(&product);
  if (product != kProductUSBICCD) return;
  const struct {
    unsigned char reg;
    uint16_t value;
  } writes[3] = {{5, TEMP_TRIP_HIGH}, {2, TEMP_TRIP_HYST}, {4, TEMP_TRIP_LOW}};
  // One three-byte burst per entry, in the listed order: register, high byte, low byte. With
  // TEMP_TRIP_HIGH at 9496 the first burst is 5, 0x25, 0x18. The loop goes on to the next entry
  // whatever a burst returns.
  for (const auto& w : writes) {
    const unsigned char bytes[3] = {w.reg, static_cast<unsigned char>(w.value >> 8),
                                    static_cast<unsigned char>(w.value & 0xFF)};
    controller->I2CBurstWrite(EEIni::kTemperatureTripDevice, 3, bytes);
  }
}
