// Codecs of the extension pages of the head EEPROM. Each checks the product
// and structure version its page exists for and otherwise leaves fields and
// bytes alone.
#include <cstring>

#include "AcqData.h"
#include "CCDVoltageAdjust.h"
#include "CameraController.h"
#include "CountConvert.h"
#include "EEBytes.h"
#include "EEFalcorData.h"
#include "ProductId.h"

using namespace EEBytes;

namespace {
// General10 page.
constexpr int kCdsSamples = 0, kDigitalPagDivider = 8, kDigitalPagOffset = 40, kMinTemp = 56, kMaxTemp = 58;
// Offsets are bytes from the start of the page. The 16-byte blocks run back to back here: 60, 76,
// 92, 108 and 124, the last ending at 140. They entered at different structure versions, so
// position says nothing about which version brought a field in.
constexpr int kStaLot = 60, kStaWafer = 76, kStaPosition = 92, kAvailableSpeed = 108, kDigBinPagOffset = 124;
// These four bytes share the General10 page but are moved by the temperature rate pair below. The
// General10 methods never touch 142 to 145.
constexpr int kTempRateEnable = 142, kTempRateVelocity = 143, kTempRateShutdown = 144, kTempRateInterval = 145;
constexpr int kSensitivities = 146;
// CCD voltage page.
constexpr int kBrevanVoltages = 0, kBrevanCdsSamples = 100, kBrevanRefOffsetV2 = 104, kBrevanCdsSamples16 = 108;
// The three bytes are stored EM voltage, conventional voltage, then the enable status.
constexpr int kR2DCEM = 139, kR2DCConventional = 140, kR2DCEnable = 141;
// Gater page.
constexpr int kGaterVersion = 0, kMaxRepRate = 8, kMinGateWidth = 12, kTessaline = 16, kDirectGate = 17;
// The 7-byte photocathode field at 21 ends exactly where the phosphor field starts, at 28, so
// neither can grow in place.
constexpr int kTubeDiameter = 18, kGaterWidth = 19, kTubeOption = 20, kPhotocathode = 21, kPhosphor = 28;
constexpr int kTubeSerial = 32, kTubeType = 40, kDdgSerial = 41, kDdgType = 49, kDdgVersion = 50;
constexpr int kExternalOutputs = 58, kGaterPld = 59, kHeatSink = 60, kFrontEnd = 63, kPagAmpRst = 66;
constexpr int kTubeOptionString = 78;
// General16 page.
constexpr int kInterfaceType = 0, kHeadConfiguration = 1, kXEmCoeff1 = 5, kTempDecimals = 133, kTempDac = 134;
// The 16-bit values sit two bytes apart from 182 up to 190, so a wider write to any of the earlier
// ones would run into its neighbour.
constexpr int kDefectCorrection = 150, kDefectEnabled = 182, kTopoutEM = 184, kTopoutConventional = 186;
constexpr int kAdditionalData = 188, kTemperatureCircuit = 190, kMetadataTick = 192, kFanLow = 196;
constexpr int kFanHigh = 197, kPortsPerHalf = 198, kPortsDirection = 199, kHighCapacity = 200, kLowFreqNoise = 0xC9;
// General17 and General18 pages.
constexpr int kXCdsSamples = 0, kXDigitalPagDivider = 32, kXCdsControl = 160;
constexpr int kXDigitalPagOffset = 0, kXDigBinPagOffset = 128;
// Dynamic CDS offset, R2HV, timing chip and clock configuration pages.
constexpr int kDynMin = 0, kDynMax = 128, kDynRange = 256, kDynEnable = 384;
// The R2HV, timing chip shorten and clock configuration pages open with an enable word, and their
// tables start after it at byte 2.
constexpr int kConfigAfterEnable = 2;
// The first clock table holds 192 two-byte words from offset 2, so it ends at 2 + 384 = 386, which
// is where this block begins.
constexpr int kVClockConfig = 386, kHClockConfig = 404, kClockConfigEnable = 414;

// N is deduced from the array, so the copy cannot read past the end of the field. With a width of
// 16, a 17-byte array gives its first 16 bytes and no terminator reaches the page if the text
// fills them. An array shorter than the width gives N bytes, and the rest of the page field keeps
// its old contents.
template <std::size_t N>
void PutText(uint8_t* at, const char (&text)[N], std::size_t width) {
  std::memcpy(at, text, width < N ? width : N);
}
}  // namespace

// ---- General10 and the temperature rate bytes ----

int EEFalcorData::ReadGeneral10Data(const uint8_t* page) {
  // Each later field has its own version gate, and a field the page is too old for keeps the value
  // it already had instead of being reset. A version 30 page, for example, fills the STA texts,
  // DIG_BIN_PAG_OFFSET and the sensitivities but leaves AVAILABLESPEED as it was.
  const uint32_t v = StructureVersion;
  GetArray(CDS_SAMPLES, page + kCdsSamples);
  GetArray(DIGITAL_PAG_DIVIDER, page + kDigitalPagDivider);
  std::memcpy(DIGITAL_PAG_OFFSET, page + kDigitalPagOffset, 16);
  Get(MIN_TEMP, page + kMinTemp);
  Get(MAX_TEMP, page + kMaxTemp);
  if (v > 17) {
    GetText(STA_LOT, page + kStaLot, 16);
    GetText(STA_WAFER, page + kStaWafer, 16);
    GetText(STA_POSITION, page + kStaPosition, 16);
  }
  if (v >= 40) std::memcpy(AVAILABLESPEED, page + kAvailableSpeed, 16);
  if (v > 24) std::memcpy(DIG_BIN_PAG_OFFSET, page + kDigBinPagOffset, 16);
  // The sensitivities belong to the count-convert object, which parses them itself from offset
  // 146. The null tests come before the call because either the acquisition object or its
  // converter may be absent, and the block is then skipped without an error.
  if (v > 27 && mProductId != 17 && mProductId != 18 && mAcq != nullptr &&
      mAcq->GetCountConvertInstance() != nullptr)
    mAcq->GetCountConvertInstance()->ReadSensitivitiesFromEEPROM(page + kSensitivities);
  return 0;
}

// The gates must stay identical to those in ReadGeneral10Data. A field written under a looser gate
// than it is read under would overwrite bytes that the older layout does not assign to it.
int EEFalcorData::WriteGeneral10Data(uint8_t* page) {
  const uint32_t v = StructureVersion;
  PutArray(page + kCdsSamples, CDS_SAMPLES);
  PutArray(page + kDigitalPagDivider, DIGITAL_PAG_DIVIDER);
  std::memcpy(page + kDigitalPagOffset, DIGITAL_PAG_OFFSET, 16);
  Put(page + kMinTemp, MIN_TEMP);
  Put(page + kMaxTemp, MAX_TEMP);
  if (v > 17) {
    PutText(page + kStaLot, STA_LOT, 16);
    PutText(page + kStaWafer, STA_WAFER, 16);
    PutText(page + kStaPosition, STA_POSITION, 16);
  }
  if (v >= 40) std::memcpy(page + kAvailableSpeed, AVAILABLESPEED, 16);
  if (v > 24) std::memcpy(page + kDigBinPagOffset, DIG_BIN_PAG_OFFSET, 16);
  if (v > 27 && mProductId != 17 && mProductId != 18 && mAcq != nullptr &&
      mAcq->GetCountConvertInstance() != nullptr)
    mAcq->GetCountConvertInstance()->WriteSensitivitiesToEEPROM(page + kSensitivities);
  return 0;
}

int EEFalcorData::ReadTempRateControl(const uint8_t* page) {
  // Needs version 21 or later and a USB device that is present. Otherwise mTempRateControl stays
  // as it was and the result is still 0, so a caller cannot tell a skipped page from a decoded
  // one.
  if (StructureVersion < 21 || mMicro == nullptr || !mMicro->GetUSBDevicePresent()) return 0;
  // Only bit 0 carries the flag; the other seven bits are ignored on reading.
  mTempRateControl.TempRateControlEnable = (page[kTempRateEnable] & 0x01) != 0;
  mTempRateControl.TemperatureRate = page[kTempRateVelocity];
  // The shutdown temperature is a signed byte, so the cast is what keeps negative values: 0xEC
  // becomes -20, where a plain byte read would give 236.
  mTempRateControl.TemperatureShutdown = static_cast<int8_t>(page[kTempRateShutdown]);
  mTempRateControl.TemperatureCheckInterval = page[kTempRateInterval];
  return 0;
}

int EEFalcorData::WriteTempRateControl(uint8_t* page) {
  if (StructureVersion < 21 || mMicro == nullptr || !mMicro->GetUSBDevicePresent()) return 0;
  page[kTempRateEnable] = mTempRateControl.TempRateControlEnable ? 1 : 0;
  // One byte is stored, so the rate has to lie between 0 and 255 to come back unchanged; the same
  // holds for the interval below.
  page[kTempRateVelocity] = static_cast<uint8_t>(mTempRateControl.TemperatureRate);
  // Going through int8_t matches the signed read. The value must lie between -128 and 127 to
  // survive the round trip; -20 is stored as 0xEC.
  page[kTempRateShutdown] = static_cast<uint8_t>(static_cast<int8_t>(mTempRateControl.TemperatureShutdown));
  page[kTempRateInterval] = static_cast<uint8_t>(mTempRateControl.TemperatureCheckInterval);
  return 0;
}

// ---- CCD voltage page ----

namespace {
bool ReferenceOffsetOnPage(ICameraController* micro, uint32_t version) {
  // Testing the version first avoids asking the FPGA at all for old pages.
  if (version <= 14 || micro == nullptr) return false;
  // Starting from zero makes the answer false if the call leaves the numbers unset.
  unsigned char major = 0, minor = 0;
  micro->GetEngineVersionFromFPGA(major, minor);
  return (major == 20 && minor != 0) || major >= 21;
}
}  // namespace

// Applies to Brevan controllers only; on others both the fields and the adjuster keep their state.
// Part of the page goes into this object's arrays and part into mCCDVoltageAdjust, so decoding it
// has an effect outside this class's own fields.
int EEFalcorData::ReadCCDVoltages(const uint8_t* page) {
  if (mMicro == nullptr || !mMicro->IsBrevanType()) return 0;
  std::memcpy(BREVAN_VOLTAGES, page + kBrevanVoltages, 80);
  std::memcpy(BREVAN_CDS_SAMPLES, page + kBrevanCdsSamples, 4);
  GetArray(BREVAN_CDS_SAMPLES_16, page + kBrevanCdsSamples16);
  if (ReferenceOffsetOnPage(mMicro, StructureVersion)) std::memcpy(BREVAN_REF_OFFSET, page + kBrevanRefOffsetV2, 4);
  if (StructureVersion >= 22 && mCCDVoltageAdjust != nullptr) {
    // Index 0 is the EM voltage and index 1 the conventional one. WriteCCDVoltages relies on the
    // same numbering.
    mCCDVoltageAdjust->SetVoltage(0, page[kR2DCEM]);
    mCCDVoltageAdjust->SetVoltage(1, page[kR2DCConventional]);
    mCCDVoltageAdjust->SetVoltageAdjustStatus(page[kR2DCEnable]);
  }
  return 0;
}

int EEFalcorData::WriteCCDVoltages(uint8_t* page) {
  if (mMicro == nullptr || !mMicro->IsBrevanType()) return 0;
  std::memcpy(page + kBrevanVoltages, BREVAN_VOLTAGES, 80);
  std::memcpy(page + kBrevanCdsSamples, BREVAN_CDS_SAMPLES, 4);
  PutArray(page + kBrevanCdsSamples16, BREVAN_CDS_SAMPLES_16);
  if (ReferenceOffsetOnPage(mMicro, StructureVersion)) std::memcpy(page + kBrevanRefOffsetV2, BREVAN_REF_OFFSET, 4);
  // These three bytes come from the adjuster's current state, not from a copy kept since the last
  // read. Without an adjuster, or below version 22, bytes 139 to 141 of the page stay as they are.
  if (StructureVersion >= 22 && mCCDVoltageAdjust != nullptr) {
    page[kR2DCEM] = mCCDVoltageAdjust->GetVoltage(0);
    page[kR2DCConventional] = mCCDVoltageAdjust->GetVoltage(1);
    page[kR2DCEnable] = mCCDVoltageAdjust->GetVoltageAdjustStatus();
  }
  return 0;
}

// ---- ICCD page: the MCP gain table ----

int EEFalcorData::ReadMCPGainTableData(const uint8_t* page) {
  if (mProductId != kProductUSBICCD && mProductId != kProductUSBGatrix) return 0;
  // The flag selects the table form used before version 19: 18 passes true, 19 passes false. The
  // write must pass the same test, or the table would be stored in one form and parsed in the
  // other.
  MCPGainTable.ReadFromEEPROM(page, StructureVersion < 19);
  return 0;
}

int EEFalcorData::WriteMCPGainTableData(uint8_t* page) {
  if (mProductId != kProductUSBICCD && mProductId != kProductUSBGatrix) return 0;
  MCPGainTable.WriteToEEPROM(page, StructureVersion < 19);
  return 0;
}

// ---- Gater and gate width pages ----

int EEFalcorData::ReadUSBGatrixData(const uint8_t* page) {
  if (mProductId != kProductUSBGatrix || StructureVersion < 23) return 0;
  // A reference, so each assignment below lands directly in mUSBGatrix.
  TUSBGatrixEEPROMData& g = mUSBGatrix;
  std::memcpy(g.GaterVersion, page + kGaterVersion, 8);
  // The last byte of each 8-byte text is forced to zero so that it can be used as a C string even
  // when the page holds eight nonzero bytes. At most seven characters are therefore kept; the
  // 4-byte phosphor text keeps three.
  g.GaterVersion[7] = 0;
  Get(g.MaxRepRate, page + kMaxRepRate);
  Get(g.MinGateWidth, page + kMinGateWidth);
  g.TessalineEnabled = page[kTessaline];
  g.DirectGateEnabled = page[kDirectGate];
  g.TubeDiameter = page[kTubeDiameter];
  g.GateWidth = page[kGaterWidth];
  g.TubeOption = page[kTubeOption];
  std::memcpy(g.Photocathode, page + kPhotocathode, 7);
  std::memcpy(g.Phosphor, page + kPhosphor, 4);
  g.Phosphor[3] = 0;
  std::memcpy(g.TubeSerial, page + kTubeSerial, 8);
  g.TubeSerial[7] = 0;
  g.TubeType = page[kTubeType];
  std::memcpy(g.DDGSerial, page + kDdgSerial, 8);
  g.DDGSerial[7] = 0;
  g.DDGType = page[kDdgType];
  std::memcpy(g.DDGVersion, page + kDdgVersion, 8);
  g.DDGVersion[7] = 0;
  g.NoOfExternalOutputs = page[kExternalOutputs];
  g.GaterPLD = page[kGaterPld];
  // Versions 23 to 25 have no limits in bytes 60 to 77, so the limit fields keep their earlier
  // values. Within each group the order is maximum, high, hysteresis.
  if (StructureVersion >= 26) {
    g.MaxHeatSink = page[kHeatSink];
    g.HighHeatSink = page[kHeatSink + 1];
    g.HystHeatSink = page[kHeatSink + 2];
    g.MaxFrontEnd = page[kFrontEnd];
    g.HighFrontEnd = page[kFrontEnd + 1];
    g.HystFrontEnd = page[kFrontEnd + 2];
    std::memcpy(g.PAGAmpRst, page + kPagAmpRst, 12);
  }
  // Lies after the version 26 block on the page but is read from version 23 on, so it must stay
  // outside that condition.
  std::memcpy(g.Tube_Option, page + kTubeOptionString, 2);
  return 0;
}

// Mirror of ReadUSBGatrixData with the same product and version gates. Texts are copied at full
// field width, including whatever follows their terminator, and the terminators are enforced when
// reading.
int EEFalcorData::WriteUSBGatrixData(uint8_t* page) {
  if (mProductId != kProductUSBGatrix || StructureVersion < 23) return 0;
  const TUSBGatrixEEPROMData& g = mUSBGatrix;
  std::memcpy(page + kGaterVersion, g.GaterVersion, 8);
  Put(page + kMaxRepRate, g.MaxRepRate);
  Put(page + kMinGateWidth, g.MinGateWidth);
  page[kTessaline] = g.TessalineEnabled;
  page[kDirectGate] = g.DirectGateEnabled;
  page[kTubeDiameter] = g.TubeDiameter;
  page[kGaterWidth] = g.GateWidth;
  page[kTubeOption] = g.TubeOption;
  std::memcpy(page + kPhotocathode, g.Photocathode, 7);
  std::memcpy(page + kPhosphor, g.Phosphor, 4);
  std::memcpy(page + kTubeSerial, g.TubeSerial, 8);
  page[kTubeType] = static_cast<uint8_t>(g.TubeType);
  std::memcpy(page + kDdgSerial, g.DDGSerial, 8);
  page[kDdgType] = static_cast<uint8_t>(g.DDGType);
  std::memcpy(page + kDdgVersion, g.DDGVersion, 8);
  page[kExternalOutputs] = g.NoOfExternalOutputs;
  page[kGaterPld] = g.GaterPLD;
  if (StructureVersion >= 26) {
    page[kHeatSink] = g.MaxHeatSink;
    page[kHeatSink + 1] = g.HighHeatSink;
    page[kHeatSink + 2] = g.HystHeatSink;
    page[kFrontEnd] = g.MaxFrontEnd;
    page[kFrontEnd + 1] = g.HighFrontEnd;
    page[kFrontEnd + 2] = g.HystFrontEnd;
    std::memcpy(page + kPagAmpRst, g.PAGAmpRst, 12);
  }
  std::memcpy(page + kTubeOptionString, g.Tube_Option, 2);
  return 0;
}

int EEFalcorData::ReadGateWidthData(const uint8_t* page, std::size_t available) {
  // The reset comes before the product and version test on purpose of order: a head without this
  // page ends up with no points, zero offsets and Valid at 0, not with the table of a previously
  // read head.
  mGateWidthControl.NumberOfPoints = 0;
  for (float& offset : mGateWidthControl.GateOffsets) offset = 0.0f;
  mGateWidthControl.Valid = 0;
  if (mProductId != kProductUSBGatrix || StructureVersion < 26) return 0;
  mGateWidthControl.ReadFromBlock(page, available, StructureVersion);
  return 0;
}

int EEFalcorData::WriteGateWidthData(uint8_t* page, std::size_t available) {
  // On an unsupported head the page is left untouched; the cleared table is not written out.
  if (mProductId != kProductUSBGatrix || StructureVersion < 26) return 0;
  mGateWidthControl.WriteToBlock(page, available, StructureVersion);
  return 0;
}

// ---- General16 to General19 and the count-convert page ----

int EEFalcorData::ReadGeneral16Data(const uint8_t* page) {
  const uint32_t v = StructureVersion;
  // This return also skips the defaults further down, so up to version 29 the fan, port and
  // capacity fields keep whatever they held before.
  if (v <= 29) return 0;
  INTERFACETYPE = page[kInterfaceType];
  // Clearing the whole array first leaves zeros behind the four bytes copied from the page.
  std::memset(CAMERAHEADCONFIGURATION, 0, sizeof CAMERAHEADCONFIGURATION);
  std::memcpy(CAMERAHEADCONFIGURATION, page + kHeadConfiguration, 4);
  // Coefficients are stored row by row, four 4-byte values to a row. Row 1, column 2 is at 5 + 16
  // + 8 = 29, and the last one, row 7, column 3, is at 129 and ends just before the decimals byte
  // at 133.
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 4; ++c) Get(EMCOEFF[r][c], page + kXEmCoeff1 + 16 * r + 4 * c);
  TEMP_NUM_DECIMALPOINTS = page[kTempDecimals];
  Get(TEMP_DAC_GET_M, page + kTempDac);
  Get(TEMP_DAC_GET_C, page + kTempDac + 4);
  Get(TEMP_DAC_SET_M, page + kTempDac + 8);
  Get(TEMP_DAC_SET_C, page + kTempDac + 12);
  GetArray(DEFECT_CORRECTION, page + kDefectCorrection);
  Get(DEFECT_CORRECTION_ENABLED, page + kDefectEnabled);
  Get(TOPOUT_VALUE_EM, page + kTopoutEM);
  Get(TOPOUT_VALUE_CONVENTIONAL, page + kTopoutConventional);
  // From here on, most fields get a default first and the page value only if the version has it.
  // Version 37, for example, takes the fan speeds from the page but keeps 2 and 2 for the ports
  // and 3 for the capacity setting.
  ADDITIONAL_DATA_ENABLED = 0;
  if (v >= 32) Get(ADDITIONAL_DATA_ENABLED, page + kAdditionalData);
  TEMPERATURE_CIRCUIT_VERSION = 0;
  if (v > 32) Get(TEMPERATURE_CIRCUIT_VERSION, page + kTemperatureCircuit);
  // Has no default: before version 36 the interval keeps its earlier value. The same goes for
  // LOW_FREQ_NOISE_SUPPRESSION before version 42.
  if (v > 35) Get(METADATA_TICK_INTERVAL, page + kMetadataTick);
  FAN_SPEED_LOW = 140;
  FAN_SPEED_HIGH = 68;
  if (v > 36) {
    FAN_SPEED_LOW = page[kFanLow];
    FAN_SPEED_HIGH = page[kFanHigh];
  }
  PORTS_AVAILABLE_PER_SENSOR_HALF = 2;
  PORTS_DIRECTION = 2;
  if (v > 37) {
    PORTS_AVAILABLE_PER_SENSOR_HALF = page[kPortsPerHalf];
    PORTS_DIRECTION = page[kPortsDirection];
  }
  SENSOR_HIGH_CAPACITY_CONFIG = 3;
  if (v > 38) SENSOR_HIGH_CAPACITY_CONFIG = page[kHighCapacity];
  if (v >= 42) LOW_FREQ_NOISE_SUPPRESSION = page[kLowFreqNoise];
  return 0;
}

int EEFalcorData::WriteGeneral16Data(uint8_t* page) {
  const uint32_t v = StructureVersion;
  if (v <= 29) return 0;
  page[kInterfaceType] = INTERFACETYPE;
  std::memcpy(page + kHeadConfiguration, CAMERAHEADCONFIGURATION, 3);
  // The fourth byte is always stored as zero, so the configuration text on the page is terminated
  // and holds three characters at most.
  page[kHeadConfiguration + 3] = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 4; ++c) Put(page + kXEmCoeff1 + 16 * r + 4 * c, EMCOEFF[r][c]);
  page[kTempDecimals] = TEMP_NUM_DECIMALPOINTS;
  Put(page + kTempDac, TEMP_DAC_GET_M);
  Put(page + kTempDac + 4, TEMP_DAC_GET_C);
  Put(page + kTempDac + 8, TEMP_DAC_SET_M);
  Put(page + kTempDac + 12, TEMP_DAC_SET_C);
  PutArray(page + kDefectCorrection, DEFECT_CORRECTION);
  Put(page + kDefectEnabled, DEFECT_CORRECTION_ENABLED);
  Put(page + kTopoutEM, TOPOUT_VALUE_EM);
  Put(page + kTopoutConventional, TOPOUT_VALUE_CONVENTIONAL);
  // This word and the next are written as zero for versions that lack them, matching the zero
  // defaults on reading. The later fields instead leave their page bytes alone. The typed zero
  // keeps the conditional from widening to int, as there are only two bytes before the next field.
  Put(page + kAdditionalData, v >= 32 ? ADDITIONAL_DATA_ENABLED : uint16_t{0});
  Put(page + kTemperatureCircuit, v > 32 ? TEMPERATURE_CIRCUIT_VERSION : uint16_t{0});
  if (v > 35) Put(page + kMetadataTick, METADATA_TICK_INTERVAL);
  if (v > 36) {
    page[kFanLow] = FAN_SPEED_LOW;
    page[kFanHigh] = FAN_SPEED_HIGH;
  }
  if (v > 37) {
    page[kPortsPerHalf] = PORTS_AVAILABLE_PER_SENSOR_HALF;
    page[kPortsDirection] = PORTS_DIRECTION;
  }
  if (v > 38) page[kHighCapacity] = SENSOR_HIGH_CAPACITY_CONFIG;
  if (v >= 42) page[kLowFreqNoise] = LOW_FREQ_NOISE_SUPPRESSION;
  return 0;
}

int EEFalcorData::ReadGeneral17Data(const uint8_t* page) {
  // The extended tables on General17, 18 and 19 begin with version 30, like General16; older heads
  // keep only the General10 values.
  if (StructureVersion <= 29) return 0;
  GetArray(XCDS_SAMPLES, page + kXCdsSamples);
  GetArray(XDIGITAL_PAG_DIVIDER, page + kXDigitalPagDivider);
  std::memcpy(XCDS_CONTROL, page + kXCdsControl, 16);
  return 0;
}

int EEFalcorData::WriteGeneral17Data(uint8_t* page) {
  if (StructureVersion <= 29) return 0;
  PutArray(page + kXCdsSamples, XCDS_SAMPLES);
  PutArray(page + kXDigitalPagDivider, XDIGITAL_PAG_DIVIDER);
  std::memcpy(page + kXCdsControl, XCDS_CONTROL, 16);
  return 0;
}

int EEFalcorData::ReadGeneral18Data(const uint8_t* page) {
  if (StructureVersion <= 29) return 0;
  // The first table has 128 bytes, up to the second one's start at offset 128.
  GetArray(XDIGITAL_PAG_OFFSET, page + kXDigitalPagOffset);
  GetArray(XDIG_BIN_PAG_OFFSET, page + kXDigBinPagOffset);
  return 0;
}

int EEFalcorData::WriteGeneral18Data(uint8_t* page) {
  if (StructureVersion <= 29) return 0;
  PutArray(page + kXDigitalPagOffset, XDIGITAL_PAG_OFFSET);
  PutArray(page + kXDigBinPagOffset, XDIG_BIN_PAG_OFFSET);
  return 0;
}

int EEFalcorData::ReadGeneral19Data(const uint8_t* page) {
  if (StructureVersion <= 29) return 0;
  // The array's declared size sets the number of bytes copied, so resizing it changes the page
  // layout, and the page must be at least that long.
  std::memcpy(ANALOGUE_PREAMP_SETTINGS, page, sizeof ANALOGUE_PREAMP_SETTINGS);
  return 0;
}

int EEFalcorData::WriteGeneral19Data(uint8_t* page) {
  if (StructureVersion <= 29) return 0;
  std::memcpy(page, ANALOGUE_PREAMP_SETTINGS, sizeof ANALOGUE_PREAMP_SETTINGS);
  return 0;
}

int EEFalcorData::ReadCountConvertSensitivities(const uint8_t* page) {
  // Here the sensitivities start at the beginning of their own page. Unlike the General10 block,
  // this one does not exclude products 17 and 18, and from version 30 on both can feed the
  // converter.
  if (StructureVersion <= 29 || mAcq == nullptr || mAcq->GetCountConvertInstance() == nullptr) return 0;
  mAcq->GetCountConvertInstance()->ReadSensitivitiesFromEEPROM(page);
  return 0;
}

int EEFalcorData::WriteCountConvertSensitivities(uint8_t* page) {
  if (StructureVersion <= 29 || mAcq == nullptr || mAcq->GetCountConvertInstance() == nullptr) return 0;
  mAcq->GetCountConvertInstance()->WriteSensitivitiesToEEPROM(page);
  return 0;
}

// ---- Tables of the newest heads ----

int EEFalcorData::ExtractDynamicCDSOffsetData(const uint8_t* page) {
  // From version 34 on, the page holds three tables spaced 128 bytes apart, with the enable word
  // after them at 384.
  if (StructureVersion <= 33) return 0;
  GetArray(DYNAMIC_CDS_OFFSET_MIN, page + kDynMin);
  GetArray(DYNAMIC_CDS_OFFSET_MAX, page + kDynMax);
  GetArray(DYNAMIC_CDS_OFFSET_RANGE, page + kDynRange);
  Get(DYNAMIC_CDS_OFFSET_ENABLE, page + kDynEnable);
  return 0;
}

int EEFalcorData::InsertDynamicCDSOffsetData(uint8_t* page) {
  if (StructureVersion <= 33) return 0;
  PutArray(page + kDynMin, DYNAMIC_CDS_OFFSET_MIN);
  PutArray(page + kDynMax, DYNAMIC_CDS_OFFSET_MAX);
  PutArray(page + kDynRange, DYNAMIC_CDS_OFFSET_RANGE);
  Put(page + kDynEnable, DYNAMIC_CDS_OFFSET_ENABLE);
  return 0;
}

int EEFalcorData::ExtractR2HVConfigData(const uint8_t* page) {
  // First present in version 35, as are the timing chip pages below.
  if (StructureVersion <= 34) return 0;
  Get(R2HV_ENABLE, page);
  std::memcpy(R2HV_CONFIG, page + kConfigAfterEnable, sizeof R2HV_CONFIG);
  return 0;
}

int EEFalcorData::InsertR2HVConfigData(uint8_t* page) {
  if (StructureVersion <= 34) return 0;
  Put(page, R2HV_ENABLE);
  std::memcpy(page + kConfigAfterEnable, R2HV_CONFIG, sizeof R2HV_CONFIG);
  return 0;
}

int EEFalcorData::ExtractTimingChipRegisterData(const uint8_t* page) {
  if (StructureVersion <= 34) return 0;
  // Walks the four-dimensional array as one run of words in row-major order, last index fastest,
  // so the dimensions must multiply to 432. The page needs 432 * 4 = 1728 bytes; the last word is
  // at offset 1724.
  uint32_t* flat = &TIMING_CHIP_REGISTERS[0][0][0][0];
  for (int i = 0; i < 432; ++i) Get(flat[i], page + 4 * i);
  return 0;
}

int EEFalcorData::InsertTimingChipRegisterData(uint8_t* page) {
  if (StructureVersion <= 34) return 0;
  const uint32_t* flat = &TIMING_CHIP_REGISTERS[0][0][0][0];
  // Has to use the same flat order as the extraction; reordering the array's dimensions would
  // change which register each stored word belongs to.
  for (int i = 0; i < 432; ++i) Put(page + 4 * i, flat[i]);
  return 0;
}

int EEFalcorData::ExtractTimingChipShortenConfigData(const uint8_t* page) {
  if (StructureVersion <= 34) return 0;
  Get(TIMING_CHIP_ENABLE, page);
  std::memcpy(TIMING_CHIP_SHORTEN, page + kConfigAfterEnable, sizeof TIMING_CHIP_SHORTEN);
  return 0;
}

int EEFalcorData::InsertTimingChipShortenConfigData(uint8_t* page) {
  if (StructureVersion <= 34) return 0;
  Put(page, TIMING_CHIP_ENABLE);
  std::memcpy(page + kConfigAfterEnable, TIMING_CHIP_SHORTEN, sizeof TIMING_CHIP_SHORTEN);
  return 0;
}

int EEFalcorData::ExtractClockConfigData(const uint8_t* page) {
  if (StructureVersion <= 36) return 0;
  Get(PREH_CLOCK_ENABLE, page);
  uint16_t* flat = &PREH_CLOCK_CONFIG[0][0][0];
  // Word i is at 2 + 2 * i, so the last one, 191, is at 384 and ends right before the vertical
  // clock block at 386.
  for (int i = 0; i < 192; ++i) Get(flat[i], page + kConfigAfterEnable + 2 * i);
  // Versions 37 to 39 carry only the table above; the V and H clock settings and their own enable
  // word keep their earlier values.
  if (StructureVersion >= 40) {
    std::memcpy(VCLOCK_CONFIG, page + kVClockConfig, sizeof VCLOCK_CONFIG);
    std::memcpy(HCLOCK_CONFIG, page + kHClockConfig, sizeof HCLOCK_CONFIG);
    Get(CLOCK_CONFIG_ENABLE, page + kClockConfigEnable);
  }
  return 0;
}

int EEFalcorData::InsertClockConfigData(uint8_t* page) {
  if (StructureVersion <= 36) return 0;
  Put(page, PREH_CLOCK_ENABLE);
  const uint16_t* flat = &PREH_CLOCK_CONFIG[0][0][0];
  for (int i = 0; i < 192; ++i) Put(page + kConfigAfterEnable + 2 * i, flat[i]);
  if (StructureVersion >= 40) {
    std::memcpy(page + kVClockConfig, VCLOCK_CONFIG, sizeof VCLOCK_CONFIG);
    std::memcpy(page + kHClockConfig, HCLOCK_CONFIG, sizeof HCLOCK_CONFIG);
    Put(page + kClockConfigEnable, CLOCK_CONFIG_ENABLE);
  }
  return 0;
}

int EEFalcorData::ExtractPotsVoltagesData(const uint8_t* page) {
  if (StructureVersion <= 36) return 0;
  POTS_VOLTAGES_ENABLE = page[0];
  // The flag byte is read from version 37 on, but the table needs version 41 and a nonzero flag.
  // Otherwise POTS_VOLTAGES keeps its old contents, so check the flag before using the table.
  if (StructureVersion >= 41 && POTS_VOLTAGES_ENABLE != 0) std::memcpy(POTS_VOLTAGES, page + 1, sizeof POTS_VOLTAGES);
  return 0;
}

int EEFalcorData::InsertPotsVoltagesData(uint8_t* page) {
  if (StructureVersion <= 36) return 0;
  page[0] = POTS_VOLTAGES_ENABLE;
  // With the flag at zero only byte 0 changes, and voltages already on the page remain there
  // behind a cleared flag.
  if (StructureVersion >= 41 && POTS_VOLTAGES_ENABLE != 0) std::memcpy(page + 1, POTS_VOLTAGES, sizeof POTS_VOLTAGES);
  return 0;
}
