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
#include "kelvostatus.h"

namespace EEIni {
namespace {
constexpr int kUSBICCD = 9, kUSBGatrix = 15;
constexpr int kCarrowXL = 22, kCarrowLR = 26;
constexpr unsigned char kTemperatureOffsetDevice = 0x0D, kTemperatureTripDevice = 0x4B;


bool GatedProduct(int productId) { return productId == kUSBICCD || productId == kUSBGatrix; }

// Walks a section's arrays for both directions: visit(section, key, field,
// default text).
template <typename E, typename Visit>
void General10(E& e, Visit visit) {
  for (int i = 0; i < 4; ++i) visit(Key("CDSSamples[%d]", i), e.CDS_SAMPLES[i], "0");
  for (int i = 0; i < 16; ++i) visit(Key("DigitalPAGDivider[%d]", i), e.DIGITAL_PAG_DIVIDER[i], "0");
  for (int i = 0; i < 16; ++i) visit(Key("DigitalPAGOffset[%d]", i), e.DIGITAL_PAG_OFFSET[i], "0");
  for (int i = 0; i < 16; ++i) visit(Key("DigitalBinPAGOffset[%d]", i), e.DIG_BIN_PAG_OFFSET[i], "0");
  visit(std::string("MinTemp"), e.MIN_TEMP, "-60");
  visit(std::string("MaxTemp"), e.MAX_TEMP, "-20");
}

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

template <typename E, typename Visit>
void DynamicOffsets(E& e, Visit visit) {
  const char* s = "DynamicCDSOffset";
  for (int i = 0; i < 64; ++i) visit(s, Key("XDigitalPAGDynamicOffsetMin[%d]", i), e.DYNAMIC_CDS_OFFSET_MIN[i], "0");
  for (int i = 0; i < 64; ++i) visit(s, Key("XDigitalPAGDynamicOffsetMax[%d]", i), e.DYNAMIC_CDS_OFFSET_MAX[i], "0");
  for (int i = 0; i < 64; ++i)
    visit(s, Key("XDigitalPAGDynamicOffsetRange[%d]", i), e.DYNAMIC_CDS_OFFSET_RANGE[i], "0");
  visit(s, std::string("DynamicCDSOffsetEnabled"), e.DYNAMIC_CDS_OFFSET_ENABLE, "0");
}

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

template <typename E, typename Visit>
void ClockConfigs(E& e, Visit visit) {
  for (int i = 0; i < 18; ++i) visit("ClockConfigs", Key("VClockConfig%d", i), e.VCLOCK_CONFIG[i], "0");
  for (int i = 0; i < 10; ++i) visit("ClockConfigs", Key("HClockConfig%d", i), e.HCLOCK_CONFIG[i], "0");
  visit("ClockConfigs", std::string("ClockConfigsEnabled"), e.CLOCK_CONFIG_ENABLE, "0");
}

// Reads a dec value (or, for a null default, the int form with 255) into a field.
template <typename T>
void ReadInto(const Reader& r, const char* section, const std::string& key, T& field, const char* defaultValue) {
  if (defaultValue == nullptr)
    field = Narrow<T>(r.Int(section, key.c_str(), 255));
  else if (std::is_same<T, uint32_t>::value)
    field = Narrow<T>(static_cast<long long>(r.UnsignedDec(section, key.c_str(), defaultValue)));
  else
    field = Narrow<T>(r.Dec(section, key.c_str(), defaultValue));
}

// Row r of the pots tables: high-sensitivity rows first, then high-capacity.
uint8_t* PotsRow(uint8_t* table, int highCapacity, int row) { return table + 3 * (16 * highCapacity + row); }
const uint8_t* PotsRow(const uint8_t* table, int highCapacity, int row) {
  return table + 3 * (16 * highCapacity + row);
}
const char* const kPotsKeys[2] = {"HighSensitivity%d", "HighCapacity%d"};
}  // namespace

void WriteGeneral10(const EEStruct& e, Writer& w) {
  General10(e, [&](const std::string& key, auto value, const char*) { w.Int("General10", key.c_str(), value); });
  w.Field("General10", "STALot", e.STA_LOT);
  w.Field("General10", "STAWafer", e.STA_WAFER);
  w.Field("General10", "STAPosition", e.STA_POSITION);
}

void ReadGeneral10(EEStruct& e, const Reader& r) {
  General10(e, [&](const std::string& key, auto& field, const char* def) { ReadInto(r, "General10", key, field, def); });
  r.Field("General10", "STALot", "", e.STA_LOT, 16);
  r.Field("General10", "STAWafer", "", e.STA_WAFER, 16);
  r.Field("General10", "STAPosition", "", e.STA_POSITION, 16);
}

void WriteColourAfe(const EEStruct& e, Writer& w) {
  w.Int("ColourChip", "DeltaX", e.COLOUR_DELTA_X);
  w.Int("ColourChip", "DeltaY", e.COLOUR_DELTA_Y);
  w.Int("AFE", "Options", e.AFE_OPTIONS);
  w.Int("AFE", "AutoEMGainLevel", e.AUTO_EM_GAIN_LEVEL);
  w.Int("AFE", "AutoEMGainWindow", e.AUTO_EM_GAIN_WINDOW);
  w.Int("AFE", "AutoEMGainControl", e.AUTO_EM_GAIN_CONTROL);
}

void ReadColourAfe(EEStruct& e, const Reader& r) {
  ReadInto(r, "ColourChip", "DeltaX", e.COLOUR_DELTA_X, "0");
  ReadInto(r, "ColourChip", "DeltaY", e.COLOUR_DELTA_Y, "0");
  ReadInto(r, "AFE", "Options", e.AFE_OPTIONS, "14");
  ReadInto(r, "AFE", "AutoEMGainLevel", e.AUTO_EM_GAIN_LEVEL, "0");
  ReadInto(r, "AFE", "AutoEMGainWindow", e.AUTO_EM_GAIN_WINDOW, "1000");
  ReadInto(r, "AFE", "AutoEMGainControl", e.AUTO_EM_GAIN_CONTROL, "128");
}

void WriteVersionSections(const EEStruct& e, Writer& w, int productId) {
  const uint32_t v = e.StructureVersion;
  if (v < 30) return;
  const char* g = "General16";
  // The interface type is one character: it is written as that character
  // alone, never as a text that runs on into the next field.
  const char type[2] = {static_cast<char>(e.INTERFACETYPE), '\0'};
  w.Text(g, "InterfaceType", type);
  w.Field(g, "CameraHeadConfiguration", e.CAMERAHEADCONFIGURATION);
  w.Int(g, "TemperatureNumDecimalPoints", e.TEMP_NUM_DECIMALPOINTS);
  w.Real(g, "TempDACGetM", e.TEMP_DAC_GET_M);
  w.Real(g, "TempDACGetC", e.TEMP_DAC_GET_C);
  w.Real(g, "TempDACSetM", e.TEMP_DAC_SET_M);
  w.Real(g, "TempDACSetC", e.TEMP_DAC_SET_C);
  for (int i = 0; i < 16; ++i) w.Int(g, Key("Column%dCorrection", i + 1).c_str(), e.DEFECT_CORRECTION[i]);
  w.Int(g, "ColumnCorrectionEnabled", e.DEFECT_CORRECTION_ENABLED);
  w.Int(g, "TopoutValueEM", e.TOPOUT_VALUE_EM);
  w.Int(g, "TopoutValueConventional", e.TOPOUT_VALUE_CONVENTIONAL);
  if (v >= 32) w.Int(g, "AdditionalDataEnabled", e.ADDITIONAL_DATA_ENABLED);
  if (v >= 33) w.Int(g, "TemperatureCircuitVersion", e.TEMPERATURE_CIRCUIT_VERSION);
  if (v >= 36) w.Real(g, "MetadataTickInterval", e.METADATA_TICK_INTERVAL);
  if (v >= 37) {
    w.Int(g, "FanSpeedLow", e.FAN_SPEED_LOW);
    w.Int(g, "FanSpeedHigh", e.FAN_SPEED_HIGH);
  }
  if (productId == kCarrowXL && v >= 38) {
    w.Int(g, "PortsAvailablePerSensorHalf", e.PORTS_AVAILABLE_PER_SENSOR_HALF);
    w.Int(g, "PortsDirection", e.PORTS_DIRECTION);
  }
  if (productId == kCarrowXL && v >= 39) w.Int(g, "SensorHighCapacityConfig", e.SENSOR_HIGH_CAPACITY_CONFIG);

  auto write = [&](const char* section, const std::string& key, auto value, const char*) {
    w.Int(section, key.c_str(), value);
  };
  auto writeUnsigned = [&](const char* section, const std::string& key, auto value, const char*) {
    w.Unsigned(section, key.c_str(), value);
  };
  General17To19(e, write);
  if (v >= 34) DynamicOffsets(e, write);
  if (v >= 35) TimingSections(e, writeUnsigned);
  if (v >= 40) ClockConfigs(e, writeUnsigned);
  if (v >= 41) {
    w.Number("PotsVoltages", "Enabled", e.POTS_VOLTAGES_ENABLE);
    if (e.POTS_VOLTAGES_ENABLE != 0)
      for (int table = 0; table < 2; ++table)
        for (int row = 0; row < 16; ++row) {
          const uint8_t* values = PotsRow(e.POTS_VOLTAGES, table, row);
          if (values[0] == 0) continue;
          char text[32];
          std::snprintf(text, sizeof text, "%u, %u, %u", values[0], values[1], values[2]);
          w.Text("PotsVoltages", Key(kPotsKeys[table], row).c_str(), text);
        }
  }
  if (v >= 42)
    for (int bit = 0; bit < 8; ++bit)
      w.Number("LowFreqNoiseSuppression", Key("Enabled%d", bit).c_str(), (e.LOW_FREQ_NOISE_SUPPRESSION >> bit) & 1);
}

void ReadVersionSections(EEStruct& e, const Reader& r, int productId) {
  const uint32_t v = e.StructureVersion;
  // Values older images do not carry.
  if (v < 36) e.METADATA_TICK_INTERVAL = e.CRYSTALSPEED;
  if (v < 37) e.FAN_SPEED_LOW = 140, e.FAN_SPEED_HIGH = 68;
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
  r.Field(g, "CameraHeadConfiguration", "", e.CAMERAHEADCONFIGURATION, kValueBuffer, false);
  e.TEMP_NUM_DECIMALPOINTS = Narrow<uint8_t>(r.Int(g, "TemperatureNumDecimalPoints", 255));
  e.TEMP_DAC_GET_M = r.Real(g, "TempDACGetM", "0");
  e.TEMP_DAC_GET_C = r.Real(g, "TempDACGetC", "0");
  e.TEMP_DAC_SET_M = r.Real(g, "TempDACSetM", "0");
  e.TEMP_DAC_SET_C = r.Real(g, "TempDACSetC", "0");
  for (int i = 0; i < 16; ++i) ReadInto(r, g, Key("Column%dCorrection", i + 1), e.DEFECT_CORRECTION[i], "0");
  ReadInto(r, g, "ColumnCorrectionEnabled", e.DEFECT_CORRECTION_ENABLED, "0");
  ReadInto(r, g, "TopoutValueEM", e.TOPOUT_VALUE_EM, "65535");
  ReadInto(r, g, "TopoutValueConventional", e.TOPOUT_VALUE_CONVENTIONAL, "65535");
  if (v >= 32) ReadInto(r, g, "AdditionalDataEnabled", e.ADDITIONAL_DATA_ENABLED, "0");
  if (v >= 33) ReadInto(r, g, "TemperatureCircuitVersion", e.TEMPERATURE_CIRCUIT_VERSION, "0");
  if (v >= 36) e.METADATA_TICK_INTERVAL = r.Real(g, "MetadataTickInterval", "25");
  if (v >= 37) {
    ReadInto(r, g, "FanSpeedLow", e.FAN_SPEED_LOW, "140");
    ReadInto(r, g, "FanSpeedHigh", e.FAN_SPEED_HIGH, "68");
  }
  if (productId == kCarrowXL && v >= 38) {
    ReadInto(r, g, "PortsAvailablePerSensorHalf", e.PORTS_AVAILABLE_PER_SENSOR_HALF, "2");
    ReadInto(r, g, "PortsDirection", e.PORTS_DIRECTION, "2");
  }
  if ((productId == kCarrowXL && v >= 39) || (productId == kCarrowLR && v >= 42))
    ReadInto(r, g, "SensorHighCapacityConfig", e.SENSOR_HIGH_CAPACITY_CONFIG, "3");

  auto read = [&](const char* section, const std::string& key, auto& field, const char* def) {
    ReadInto(r, section, key, field, def);
  };
  General17To19(e, read);
  if (v >= 34) DynamicOffsets(e, read);
  if (v >= 35) TimingSections(e, read);
  if (v >= 40) ClockConfigs(e, read);
  if (v >= 41) {
    e.POTS_VOLTAGES_ENABLE = r.Dec("PotsVoltages", "Enabled", "0") > 0 ? 1 : 0;
    if (e.POTS_VOLTAGES_ENABLE != 0)
      for (int table = 0; table < 2; ++table)
        for (int row = 0; row < 16; ++row) {
          // The reader drops blanks, so the items arrive as "a,b,c".
          const std::string text = r.Text("PotsVoltages", Key(kPotsKeys[table], row).c_str(), "0, 0, 0");
          uint8_t* values = PotsRow(e.POTS_VOLTAGES, table, row);
          const char* at = text.c_str();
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
  w.Field(s, "IntensifierTypeNo", e.INTENSF_TYPE);
  w.Field(s, "IntensifierSerialNo", e.INTENSF_SER);
  w.Field(s, "ANVISPowerSupply", e.ANVIS_SER);
  w.Int(s, "LowByteTempOffset", e.TEMP_OFFSET);
  w.Int(s, "HighByteTempOffset", e.BYTE_TEMP_OFFSET);
  w.Int(s, "MinMCPDAC", e.MIN_MCP_DAC);
  w.Int(s, "MaxMCPDAC", e.MAX_MCP_DAC);
  w.Int(s, "MinMCPPot", e.MIN_MCP_VOLT);
  w.Int(s, "MaxMCPPot", e.MAX_MCP_VOLT);
  w.Int(s, "TempTripHigh", e.TEMP_TRIP_HIGH);
  w.Int(s, "TempTripLow", e.TEMP_TRIP_LOW);
  w.Int(s, "TempTripHyst", e.TEMP_TRIP_HYST);
  // The MCP gain table's own keys, in its own forms.
  for (int i = 0; i < 10; ++i) {
    w.Number(s, Key("Gain%d", i).c_str(), static_cast<long long>(e.MCPGainTable.Gain[i]));
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(e.MCPGainTable.PhotoElectrons[i]));
    w.Text(s, Key("PhotoElectrons%d", i).c_str(), text);
  }
  w.Field(s, "GaterVersion", d.GaterVersion);
  w.Unsigned(s, "MaxRepRate", d.MaxRepRate);
  w.Unsigned(s, "MinGateWidth", d.MinGateWidth);
  w.Number(s, "TessalineEnabled", d.GetTessalineEnabled() ? 1 : 0);
  w.Number(s, "DirectGateEnabled", d.GetDirectGateEnabled() ? 1 : 0);
  w.Int(s, "TubeDiameter", d.TubeDiameter);
  w.Int(s, "GateWidth", d.GateWidth);
  w.Int(s, "TubeOption", d.TubeOption);
  w.Field(s, "Tube_Option", d.Tube_Option);
  w.Field(s, "Photocathode", d.Photocathode);
  w.Field(s, "Phosphor", d.Phosphor);
  w.Field(s, "TubeSerial", d.TubeSerial);
  w.Int(s, "TubeType", d.TubeType);
  w.Field(s, "DDGSerial", d.DDGSerial);
  w.Unsigned(s, "DDGType", d.DDGType);
  w.Field(s, "DDGVersion", d.DDGVersion);
  w.Int(s, "NoOfExternalOutputs", d.NoOfExternalOutputs);
  w.Int(s, "GaterPLD", d.GaterPLD);
  w.Int(s, "MaxHeatSink", d.MaxHeatSink);
  w.Int(s, "HighHeatSink", d.HighHeatSink);
  w.Int(s, "HystHeatSink", d.HystHeatSink);
  w.Int(s, "MaxFrontEnd", d.MaxFrontEnd);
  w.Int(s, "HighFrontEnd", d.HighFrontEnd);
  w.Int(s, "HystFrontEnd", d.HystFrontEnd);
  for (int i = 0; i < 12; ++i) w.Int(s, Key("PAGAmpRst[%d]", i).c_str(), d.PAGAmpRst[i]);
}

void ReadUSBGatrix(EEStruct& e, const Reader& r, int productId) {
  if (!GatedProduct(productId)) return;
  const char* s = "USBGatrix";
  TUSBGatrixEEPROMData& d = e.mUSBGatrix;
  r.Field(s, "IntensifierTypeNo", "", e.INTENSF_TYPE, 8);
  r.Field(s, "IntensifierSerialNo", "", e.INTENSF_SER, 7);
  r.Field(s, "ANVISPowerSupply", "", e.ANVIS_SER, 8);
  ReadInto(r, s, "LowByteTempOffset", e.TEMP_OFFSET, "0");
  if (e.StructureVersion >= 12) ReadInto(r, s, "HighByteTempOffset", e.BYTE_TEMP_OFFSET, "32");
  ReadInto(r, s, "MinMCPDAC", e.MIN_MCP_DAC, "0");
  ReadInto(r, s, "MaxMCPDAC", e.MAX_MCP_DAC, "255");
  ReadInto(r, s, "MinMCPPot", e.MIN_MCP_VOLT, "0");
  ReadInto(r, s, "MaxMCPPot", e.MAX_MCP_VOLT, "1");
  ReadInto(r, s, "TempTripHigh", e.TEMP_TRIP_HIGH, "9496");
  ReadInto(r, s, "TempTripLow", e.TEMP_TRIP_LOW, "62208");
  ReadInto(r, s, "TempTripHyst", e.TEMP_TRIP_HYST, "768");
  e.MCPGainTable.ReadFromFile(r.Path());
  // Fields that keep their texts without a terminator take their full width.
  r.Field(s, "GaterVersion", "", d.GaterVersion, 8, false);
  d.MaxRepRate = Narrow<uint32_t>(r.Int(s, "MaxRepRate", 0));
  d.MinGateWidth = Narrow<uint32_t>(r.Int(s, "MinGateWidth", 0));
  d.SetTessalineEnabled(r.Int(s, "TessalineEnabled", 0) != 0);
  d.SetDirectGateEnabled(r.Int(s, "DirectGateEnabled", 0) != 0);
  d.TubeDiameter = Narrow<uint8_t>(r.Int(s, "TubeDiameter", 0));
  d.GateWidth = Narrow<uint8_t>(r.Int(s, "GateWidth", 0));
  d.TubeOption = Narrow<uint8_t>(r.Int(s, "TubeOption", 0));
  r.Field(s, "Tube_Option", "", d.Tube_Option, 2, false);
  r.Field(s, "Photocathode", "", d.Photocathode, 7, false);
  r.Field(s, "Phosphor", "", d.Phosphor, 4, false);
  r.Field(s, "TubeSerial", "", d.TubeSerial, 8, false);
  d.TubeType = Narrow<int32_t>(r.Int(s, "TubeType", 0));
  r.Field(s, "DDGSerial", "", d.DDGSerial, 8, false);
  d.DDGType = Narrow<uint32_t>(r.Int(s, "DDGType", 0));
  r.Field(s, "DDGVersion", "", d.DDGVersion, 8, false);
  d.NoOfExternalOutputs = Narrow<uint8_t>(r.Int(s, "NoOfExternalOutputs", 0));
  d.GaterPLD = Narrow<uint8_t>(r.Int(s, "GaterPLD", 0));
  d.MaxHeatSink = Narrow<uint8_t>(r.Int(s, "MaxHeatSink", 75));
  d.HighHeatSink = Narrow<uint8_t>(r.Int(s, "HighHeatSink", 15));
  d.HystHeatSink = Narrow<uint8_t>(r.Int(s, "HystHeatSink", 1));
  d.MaxFrontEnd = Narrow<uint8_t>(r.Int(s, "MaxFrontEnd", 75));
  d.HighFrontEnd = Narrow<uint8_t>(r.Int(s, "HighFrontEnd", 15));
  d.HystFrontEnd = Narrow<uint8_t>(r.Int(s, "HystFrontEnd", 1));
  for (int i = 0; i < 12; ++i) d.PAGAmpRst[i] = Narrow<uint8_t>(r.Int(s, Key("PAGAmpRst[%d]", i).c_str(), 1));
}

}  // namespace EEIni

void EEStruct::WriteUSBGatrixInfoToFile(char* path, int productId) {
  if (!EEIni::GatedProduct(productId) || !canCreateFile(path)) return;
  KelvoUtility::TKelvoIniParser document;
  struct stat info {};
  if (::stat(path, &info) == 0 && info.st_size > 0 && document.LoadIni(path) != 0) return;
  EEIni::Writer w(document);
  EEIni::WriteUSBGatrix(*this, w, productId);
  if (w.Ok()) document.SaveIniReplacing(path);
}

void EEStruct::ReadUSBGatrixInfoFromFile(char* path, int productId) {
  struct stat info {};
  if (path == nullptr || ::stat(path, &info) != 0) return;
  EEIni::ReadUSBGatrix(*this, EEIni::Reader(path), productId);
}

int EEStruct::UpdateUSBICCDTemperatureOffset(ICameraController* controller) {
  if (controller == nullptr) return -1;
  int product = -1;
  controller->GetProductID(&product);
  if (product != EEIni::kUSBICCD) return -1;
  const unsigned char bytes[3] = {8, BYTE_TEMP_OFFSET, TEMP_OFFSET};
  return controller->I2CBurstWrite(EEIni::kTemperatureOffsetDevice, 3, bytes) == STATUS_SUCCESS ? 0 : -1;
}

void EEStruct::SetTempTrip(ICameraController* controller) {
  if (controller == nullptr) return;
  int product = -1;
  controller->GetProductID(&product);
  if (product != EEIni::kUSBICCD) return;
  const struct {
    unsigned char reg;
    uint16_t value;
  } writes[3] = {{5, TEMP_TRIP_HIGH}, {2, TEMP_TRIP_HYST}, {4, TEMP_TRIP_LOW}};
  for (const auto& w : writes) {
    const unsigned char bytes[3] = {w.reg, static_cast<unsigned char>(w.value >> 8),
                                    static_cast<unsigned char>(w.value & 0xFF)};
    controller->I2CBurstWrite(EEIni::kTemperatureTripDevice, 3, bytes);
  }
}
