/*
 * Moves the head EEPROM image between the typed members of EEStruct and raw page bytes, and
 * supplies the values a new image starts with. Page readers and writers come in pairs that must
 * keep the same offsets, strides and version gates, or an image that is read and stored again
 * would change. Page 1 has to be read before page 2, because it sets StructureVersion and DEVICE,
 * which decide what page 2 is taken to hold. The compensation pages have a second layout for two
 * product ids. The gain table at the end converts to and from a page and also an INI file.
 */
#include "EEStruct.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CCDVoltageAdjust.h"
#include "EEBytes.h"
#include "PrivateProfile.h"
#include "kelvostatus.h"

using namespace EEBytes;

namespace {
// The terminator is part of the marker: ReadPage1 compares six bytes, so a page that starts with
// "Kelvo2" is refused just like a blank one.
constexpr char kIdentity[6] = {'K', 'e', 'l', 'v', 'o', '\0'};
constexpr int kFalcorUltraA = 17, kFalcorUltraB = 18;

// These two ids select the page layout with eight values for each of two ADC tables instead of
// four values for each of four channels.
bool IsFalcorUltra(int productId) { return productId == kFalcorUltraA || productId == kFalcorUltraB; }

// T is deduced from the array and from the value, and both must agree. That is why SetDefaults
// passes uint16_t{1000} for the 16-bit tables; a plain 1000 would not compile there.
template <typename T, std::size_t N>
void FillAll(T (&array)[N], T value) {
  for (T& v : array) v = value;
}
// The one-dimensional form cannot take these tables, since its T would have to be a sub-array and
// the plain value at once.
template <typename T, std::size_t A, std::size_t B, std::size_t C>
void FillAll(T (&array)[A][B][C], T value) {
  for (auto& a : array)
    for (auto& b : a)
      for (T& v : b) v = value;
}
}  // namespace

// Starting from the defaults gives a defined value to the fields that the version gates of the
// page readers skip.
EEStruct::EEStruct() { SetDefaults(); }

EEStruct::~EEStruct() {
  // The image owns the adjuster, so code that hands one over must not delete it as well.
  delete mCCDVoltageAdjust;
  mCCDVoltageAdjust = nullptr;
}

// Resets the plain fields only: the voltage adjuster, the gate width, temperature rate and MCP
// gain members keep what they hold. The page readers and ReadFromFile do not call it, so on a
// reused object a field that a read skips still shows the previous image's value, not the default.
void EEStruct::SetDefaults() {
  // Taking the text by reference keeps its array type, so sizeof covers the whole array. By value
  // it would decay to a pointer and only the first few bytes would be cleared.
  auto clear = [](auto& text) { std::memset(text, 0, sizeof text); };
  clear(IDSTRING), clear(SERIALNO), clear(TECHNICIAN), clear(DOM), clear(RMADATE), clear(HEAD), clear(DEVICE);
  clear(SENSOR), clear(GRADE), clear(FEATURES), clear(CCDNO), clear(HDVERSION_OLD), clear(HDVERSION), clear(RMA);
  DDGADD = 0;
  StructureVersion = 0;
  COOLERTYPE = 2;
  ENGVER[0] = ENGVER[1] = 0;
  HDTYPE = 8;
  SHUTTER = 0;
  FAN = 1;
  FORTIFY = 0;
  PIXELSIZE[0] = PIXELSIZE[1] = 0.0f;
  for (auto& row : EMCOEFF) FillAll(row, -1.0f);
  FITTEMP = -50;
  EMCAL_WRITES_POS[0] = EMCAL_WRITES_POS[1] = 0;
  IMAGEAREA[0] = IMAGEAREA[1] = 512;
  DARKCOLUMNS[0] = DARKCOLUMNS[1] = 12;
  DARKROWS[0] = DARKROWS[1] = 8;
  OVERSCAN[0] = OVERSCAN[1] = 16;
  FTROWS = 528;
  EMPIXELS = 552;
  BASELINECORRECTION = 128;
  ABSMAXVSPD = 1.0f;
  MAXVSPD = 3.4f;
  MINVSPD = 13.0f;
  VCLKEDGE = 130;
  CRYSTALSPEED = 25.0f;
  TEMPOFFSETS[0] = TEMPOFFSETS[1] = 0;
  SENSOROUTPUTS = 2;
  MAXLSSPEED = 11.0f;
  MAXHRSPEED = 3.4f;
  MAXHSSPEED = 11.0f;
  std::memset(CHTYPE, 0, sizeof CHTYPE);
  // Channel 2 is the one channel that starts with a type. WriteToFile skips channels whose type is
  // zero, so an image left at its defaults names just "2A" in its channel list.
  CHTYPE[1][0] = 'A';
  CHPIPE[0] = 0, CHPIPE[1] = 3, CHPIPE[2] = 0, CHPIPE[3] = 0;
  FillAll(CHFILTER, 0);
  for (int i = 0; i < 16; ++i) AVAILABLESPEED[i] = i < 8 ? 1 : 0;
  FillAll(COMPNORMAL, 1000), FillAll(COMPMIN, 1000), FillAll(COMPMAX, 1000), FillAll(COMPRANGE, 1000);
  FillAll(HROFFSET, uint16_t{1000}), FillAll(HRRANGE, uint16_t{1000});
  FillAll(NORMAL_ADC2, 1000), FillAll(MIN_ADC2, 1000), FillAll(MAX_ADC2, 1000), FillAll(RANGE_ADC2, 1000);
  FillAll(HROFFSET_ADC2, uint16_t{1000});
  FillAll(VGA, uint16_t{77}), FillAll(PXGA, uint16_t{31}), FillAll(CLAMP, uint16_t{255});
  POTS_VOLTAGES_ENABLE = 0;
  clear(POTS_VOLTAGES);
  BASELINE = 1000;
  CLAMPLEVEL = 1000;
  // In decimal this is 38404096, the same value the INI reader takes when MinSoftwareVersion is
  // absent; change both together.
  SWVER = 0x024A0000;
  ASSREV = MAPREV = 1;
  AMP_RST_V = CDS_BIAS_V = R2HV_DR_V = TEMPCAL = 0;
  BASELINE_TEMP_CAL = 0.0f;
  std::memset(SPEED_PREAMP_STATE, 0, sizeof SPEED_PREAMP_STATE);
  MAX_GAIN = 255;
  GAIN_DAC = 8;
  EXT_CDS_CAP = DIMAJOR = DIMINOR = DIREVISION = 0;
  clear(DINAME);
  DINUMBER = 0;
  SATURATIONCOUNT = 0;
  FillAll(CHHRSEN, 2.0f), FillAll(CHLSSEN, 15.0f), FillAll(PREAMPMULT, 1.0f);
  std::memset(CHPATTERN, 0, sizeof CHPATTERN);
  // Three letters are copied without a terminator, which is why the whole table is zeroed first.
  for (auto& name : CHPATTERN) std::memcpy(name, "PAT", 3);
  clear(MASTERFILE);
  std::memcpy(MASTERFILE, "master.txt", 10);
  VORNPATTERN = 0;
  OFFSETRANGE = 0;
  COMPRD = 200, COMPRW = 220, COMPFD = 200, COMPFW = 220;
  CCD_MANUFACTURER = 0;
  BREVAN_HCG_LOW = BREVAN_HCG_HIGH = BREVAN_REG_BITS = 0;
  clear(BREVAN_REF_OFFSET), clear(BREVAN_VOLTAGES), clear(BREVAN_CDS_SAMPLES), clear(BREVAN_CDS_SAMPLES_16);
  clear(XCDS_CONTROL), clear(XCDS_SAMPLES), clear(XDIGITAL_PAG_DIVIDER), clear(XDIGITAL_PAG_OFFSET);
  clear(XDIG_BIN_PAG_OFFSET), clear(DYNAMIC_CDS_OFFSET_MIN), clear(DYNAMIC_CDS_OFFSET_MAX);
  clear(DYNAMIC_CDS_OFFSET_RANGE);
  DYNAMIC_CDS_OFFSET_ENABLE = 0;
  LOW_FREQ_NOISE_SUPPRESSION = 0xFF;
  clear(CDS_SAMPLES), clear(DIGITAL_PAG_DIVIDER), clear(DIGITAL_PAG_OFFSET), clear(DIG_BIN_PAG_OFFSET);
  MIN_TEMP = -60;
  MAX_TEMP = -20;
  clear(STA_LOT), clear(STA_WAFER), clear(STA_POSITION), clear(INTENSF_TYPE), clear(INTENSF_SER), clear(ANVIS_SER);
  TEMP_OFFSET = 0;
  BYTE_TEMP_OFFSET = 32;
  MIN_MCP_DAC = 0;
  MAX_MCP_DAC = 255;
  MIN_MCP_VOLT = 0;
  MAX_MCP_VOLT = 1;
  TEMP_TRIP_HIGH = 5120;
  TEMP_TRIP_HYST = 768;
  TEMP_TRIP_LOW = 62272;
  COLOUR_DELTA_X = COLOUR_DELTA_Y = 0;
  AFE_OPTIONS = 6;
  AUTO_EM_GAIN_LEVEL = 0;
  AUTO_EM_GAIN_WINDOW = 1000;
  AUTO_EM_GAIN_CONTROL = 128;
  INTERFACETYPE = 0;
  clear(CAMERAHEADCONFIGURATION);
  TEMP_NUM_DECIMALPOINTS = 2;
  TEMP_DAC_GET_M = TEMP_DAC_GET_C = TEMP_DAC_SET_M = TEMP_DAC_SET_C = 0.0f;
  FillAll(DEFECT_CORRECTION, uint16_t{65535});
  DEFECT_CORRECTION_ENABLED = 0;
  clear(ANALOGUE_PREAMP_SETTINGS);
  TOPOUT_VALUE_EM = TOPOUT_VALUE_CONVENTIONAL = 65535;
  ADDITIONAL_DATA_ENABLED = TEMPERATURE_CIRCUIT_VERSION = 0;
  // Copies the value assigned further up, 25.0, so this line has to stay below the one that sets
  // CRYSTALSPEED. ReadPage1 repeats the copy for a value from the page.
  METADATA_TICK_INTERVAL = CRYSTALSPEED;
  FAN_SPEED_LOW = 140;
  FAN_SPEED_HIGH = 68;
  PORTS_AVAILABLE_PER_SENSOR_HALF = 2;
  PORTS_DIRECTION = 2;
  SENSOR_HIGH_CAPACITY_CONFIG = 3;
  TIMING_CHIP_ENABLE = 0;
  clear(TIMING_CHIP_REGISTERS), clear(TIMING_CHIP_SHORTEN);
  R2HV_ENABLE = 0;
  clear(R2HV_CONFIG);
  PREH_CLOCK_ENABLE = 0;
  clear(PREH_CLOCK_CONFIG);
  CLOCK_CONFIG_ENABLE = 0;
  clear(VCLOCK_CONFIG), clear(HCLOCK_CONFIG);
}

// ---- Page 1 ----

int EEStruct::ReadPage1(const uint8_t* page) {
  using namespace EEOffset;
  // IDSTRING is filled before the marker is compared. After a return of 1 it therefore shows what
  // the page really held, while the other fields are unchanged.
  std::memset(IDSTRING, 0, sizeof IDSTRING);
  std::memcpy(IDSTRING, page + EEOffset::IDSTRING, 10);
  if (std::memcmp(page, kIdentity, sizeof kIdentity) != 0) return 1;
  // The version is a single byte and steers the gates of both pages, in reading and in writing. A
  // field that the version does not cover is left alone rather than reset.
  const uint32_t v = page[EPROMVER];
  StructureVersion = v;
  GetText(SERIALNO, page + EEOffset::SERIALNO, 8);
  GetText(TECHNICIAN, page + EEOffset::TECHNICIAN, 4);
  GetText(DOM, page + EEOffset::DOM, 10);
  GetText(RMADATE, page + EEOffset::RMADATE, 10);
  GetText(HEAD, page + EEOffset::HEAD, 5);
  GetText(DEVICE, page + EEOffset::DEVICE, 5);
  GetText(SENSOR, page + EEOffset::SENSOR, 5);
  COOLERTYPE = page[EEOffset::COOLERTYPE];
  GetText(GRADE, page + EEOffset::GRADE, 3);
  GetText(FEATURES, page + EEOffset::FEATURES, 10);
  GetText(CCDNO, page + EEOffset::CCDNO, 15);
  ENGVER[0] = page[EEOffset::ENGVER];
  ENGVER[1] = page[EEOffset::ENGVER + 1];
  HDTYPE = page[EEOffset::HDTYPE];
  GetText(RMA, page + EEOffset::RMA, 10);
  // The same offset holds two forms: five characters below version 24, two from 24 on. Only the
  // member that belongs to the version is filled, and the other keeps its old text.
  if (v < 24)
    GetText(HDVERSION_OLD, page + EEOffset::HDVERSION, 5);
  else
    GetText(HDVERSION, page + EEOffset::HDVERSION, 2);
  DDGADD = page[EEOffset::DDGADD];
  SHUTTER = page[EEOffset::SHUTTER];
  if (v > 26) FAN = page[EEOffset::FAN];
  if (v > 28) FORTIFY = page[EEOffset::FORTIFY];
  if (v > 6) Get(CRYSTALSPEED, page + EEOffset::CRYSTALSPEED);
  METADATA_TICK_INTERVAL = CRYSTALSPEED;
  // Offsets are stored with 128 added, so byte 138 reads as 10 and byte 118 as -10, giving a range
  // of -128 to 127. WritePage1 adds the 128 back.
  if (v > 10)
    for (int i = 0; i < 2; ++i) TEMPOFFSETS[i] = static_cast<int8_t>(page[EEOffset::TEMPOFFSETS + i] - 128);
  Get(R2HV_DR_V, page + EEOffset::R2HV_DR_V);
  Get(TEMPCAL, page + EEOffset::TEMPCAL);
  // Only rows 0 to 3 of the coefficient table live on this page, 16 bytes a row: row 2, column 3
  // lies 32 + 12 = 44 bytes after EMCOEFF1.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) Get(EMCOEFF[r][c], page + EMCOEFF1 + 16 * r + 4 * c);
  std::memset(DINAME, 0, sizeof DINAME);
  // Copying stops at the first zero byte or after 30 characters. Clearing the field beforehand
  // keeps the tail of a longer old name from showing behind a shorter one.
  for (int i = 0; i < 30 && page[EEOffset::DINAME + i] != 0; ++i) DINAME[i] = static_cast<char>(page[EEOffset::DINAME + i]);
  Get(DINUMBER, page + EEOffset::DINUMBER);
  // The byte is a signed number: 206 reads as -50, which is also the default.
  if (v > 13) FITTEMP = static_cast<int8_t>(page[EEOffset::FITTEMP]);
  EMCAL_WRITES_POS[0] = page[EEOffset::EMCAL_WRITES_POS];
  EMCAL_WRITES_POS[1] = page[EEOffset::EMCAL_WRITES_POS + 1];
  if (v >= 18) CCD_MANUFACTURER = page[EEOffset::CCD_MANUFACTURER];
  return 0;
}

// Mirror of ReadPage1 under the same version gates. The marker is not checked but written as
// IDSTRING holds it, and bytes that the version does not cover keep what the caller's buffer held.
int EEStruct::WritePage1(uint8_t* page) const {
  const uint32_t v = StructureVersion;
  std::memcpy(page + EEOffset::IDSTRING, IDSTRING, 10);
  page[EEOffset::EPROMVER] = static_cast<uint8_t>(v);
  std::memcpy(page + EEOffset::SERIALNO, SERIALNO, 8);
  std::memcpy(page + EEOffset::TECHNICIAN, TECHNICIAN, 4);
  std::memcpy(page + EEOffset::DOM, DOM, 10);
  std::memcpy(page + EEOffset::RMADATE, RMADATE, 10);
  std::memcpy(page + EEOffset::HEAD, HEAD, 5);
  std::memcpy(page + EEOffset::DEVICE, DEVICE, 5);
  std::memcpy(page + EEOffset::SENSOR, SENSOR, 5);
  page[EEOffset::COOLERTYPE] = static_cast<uint8_t>(COOLERTYPE);
  std::memcpy(page + EEOffset::GRADE, GRADE, 3);
  std::memcpy(page + EEOffset::FEATURES, FEATURES, 10);
  std::memcpy(page + EEOffset::CCDNO, CCDNO, 15);
  page[EEOffset::ENGVER] = ENGVER[0];
  page[EEOffset::ENGVER + 1] = ENGVER[1];
  page[EEOffset::HDTYPE] = static_cast<uint8_t>(HDTYPE);
  std::memcpy(page + EEOffset::RMA, RMA, 10);
  if (v < 24)
    std::memcpy(page + EEOffset::HDVERSION, HDVERSION_OLD, 5);
  else
    std::memcpy(page + EEOffset::HDVERSION, HDVERSION, 2);
  page[EEOffset::DDGADD] = static_cast<uint8_t>(DDGADD);
  page[EEOffset::SHUTTER] = static_cast<uint8_t>(SHUTTER);
  if (v > 26) page[EEOffset::FAN] = static_cast<uint8_t>(FAN);
  if (v > 28) page[EEOffset::FORTIFY] = static_cast<uint8_t>(FORTIFY);
  if (v > 6) Put(page + EEOffset::CRYSTALSPEED, CRYSTALSPEED);
  if (v > 10)
    for (int i = 0; i < 2; ++i) page[EEOffset::TEMPOFFSETS + i] = static_cast<uint8_t>(TEMPOFFSETS[i] + 128);
  Put(page + EEOffset::R2HV_DR_V, R2HV_DR_V);
  Put(page + EEOffset::TEMPCAL, TEMPCAL);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) Put(page + EEOffset::EMCOEFF1 + 16 * r + 4 * c, EMCOEFF[r][c]);
  std::memcpy(page + EEOffset::DINAME, DINAME, 30);
  Put(page + EEOffset::DINUMBER, DINUMBER);
  if (v > 13) page[EEOffset::FITTEMP] = static_cast<uint8_t>(FITTEMP);
  page[EEOffset::EMCAL_WRITES_POS] = EMCAL_WRITES_POS[0];
  page[EEOffset::EMCAL_WRITES_POS + 1] = EMCAL_WRITES_POS[1];
  if (v >= 18) page[EEOffset::CCD_MANUFACTURER] = CCD_MANUFACTURER;
  return 0;
}

// ---- Page 2 ----

int EEStruct::ReadPage2(const uint8_t* page) {
  using namespace EEOffset;
  // The version comes from the object, not from this page, so the result depends on ReadPage1
  // having run for the same chip.
  const uint32_t v = StructureVersion;
  GetArray(PIXELSIZE, page + EEOffset::PIXELSIZE);
  GetArray(IMAGEAREA, page + EEOffset::IMAGEAREA);
  GetArray(DARKCOLUMNS, page + EEOffset::DARKCOLUMNS);
  GetArray(DARKROWS, page + EEOffset::DARKROWS);
  GetArray(OVERSCAN, page + EEOffset::OVERSCAN);
  Get(FTROWS, page + EEOffset::FTROWS);
  Get(EMPIXELS, page + EEOffset::EMPIXELS);
  Get(ABSMAXVSPD, page + EEOffset::ABSMAXVSPD);
  Get(MAXVSPD, page + EEOffset::MAXVSPD);
  Get(MINVSPD, page + EEOffset::MINVSPD);
  Get(VCLKEDGE, page + EEOffset::VCLKEDGE);
  SENSOROUTPUTS = page[EEOffset::SENSOROUTPUTS];
  Get(MAXLSSPEED, page + EEOffset::MAXLSSPEED);
  Get(MAXHRSPEED, page + EEOffset::MAXHRSPEED);
  Get(MAXHSSPEED, page + EEOffset::MAXHSSPEED);
  for (int c = 0; c < 4; ++c) {
    CHTYPE[c][0] = static_cast<char>(page[CH1TYPE + c]);
    // Makes the type usable as a one-character text. A zero in the first position means that the
    // channel does not exist.
    CHTYPE[c][1] = 0;
    CHPIPE[c] = page[CH1PIPE + c];
  }
  BREVAN_HCG_LOW = page[EEOffset::BREVAN_HCG_LOW];
  BREVAN_HCG_HIGH = page[EEOffset::BREVAN_HCG_HIGH];
  std::memcpy(BREVAN_REF_OFFSET, page + EEOffset::BREVAN_REF_OFFSET, 3);
  Get(AMP_RST_V, page + EEOffset::AMP_RST_V);
  Get(CDS_BIAS_V, page + EEOffset::CDS_BIAS_V);
  DIMAJOR = page[EEOffset::DIMAJOR];
  DIMINOR = page[EEOffset::DIMINOR];
  DIREVISION = page[EEOffset::DIREVISION];
  BREVAN_REG_BITS = page[EEOffset::BREVAN_REG_BITS];
  // The two sensitivities advance 8 bytes per channel, so those of channel 4 lie 24 bytes after
  // those of channel 1.
  for (int c = 0; c < 4; ++c) {
    Get(CHHRSEN[c], page + CH1HRSEN + 8 * c);
    Get(CHLSSEN[c], page + CH1LSSEN + 8 * c);
  }
  GetArray(PREAMPMULT, page + EEOffset::PREAMPMULT);
  COMPRD = page[EEOffset::COMPRD];
  COMPRW = page[EEOffset::COMPRW];
  COMPFD = page[EEOffset::COMPFD];
  COMPFW = page[EEOffset::COMPFW];
  GetArray(CHFILTER, page + CH1FILTER);
  Get(BASELINE, page + EEOffset::BASELINE);

  // Sets the master file name by device for pages too old to carry one. It must run before the
  // version test further down, which replaces it with the page's own name from version 5 on.
  if (std::strstr(DEVICE, "3150") != nullptr) {
    std::memset(MASTERFILE, 0, sizeof MASTERFILE);
    std::memcpy(MASTERFILE, "master3150.txt", 14);
  }
  // Below version 4 the page has one six-character pattern name, which is given to all four
  // channels; later versions store one per channel, six bytes apart.
  if (v < 4) {
    for (auto& name : CHPATTERN) {
      std::memset(name, 0, sizeof name);
      std::memcpy(name, page + EEOffset::PATTERN, 6);
    }
  } else {
    for (int c = 0; c < 4; ++c) {
      std::memset(CHPATTERN[c], 0, sizeof CHPATTERN[c]);
      const uint8_t* at = page + CH1PATTERN + 6 * c;
      // A first byte with its top bit set, such as the 0xFF of erased memory, is not text. The
      // name then stays empty instead of being filled with such bytes.
      if ((at[0] & 0x80) == 0) std::memcpy(CHPATTERN[c], at, 6);
    }
  }
  if (v > 4) {
    GetText(MASTERFILE, page + EEOffset::MASTERFILE, 28);
    OFFSETRANGE = page[EEOffset::OFFSETRANGE];
  }
  if (v > 8) {
    Get(MAX_GAIN, page + EEOffset::MAX_GAIN);
    GAIN_DAC = page[EEOffset::GAIN_DAC];
  }
  if (v > 9) EXT_CDS_CAP = page[EEOffset::EXT_CDS_CAP];
  if (v > 12) Get(CLAMPLEVEL, page + EEOffset::CLAMPLEVEL);
  if (v > 14) Get(SWVER, page + EEOffset::SWVER);
  if (v > 15) {
    ASSREV = page[EEOffset::ASSREV];
    MAPREV = page[EEOffset::MAPREV];
  }
  return 0;
}

int EEStruct::WritePage2(uint8_t* page) const {
  using namespace EEOffset;
  const uint32_t v = StructureVersion;
  PutArray(page + EEOffset::PIXELSIZE, PIXELSIZE);
  PutArray(page + EEOffset::IMAGEAREA, IMAGEAREA);
  PutArray(page + EEOffset::DARKCOLUMNS, DARKCOLUMNS);
  PutArray(page + EEOffset::DARKROWS, DARKROWS);
  PutArray(page + EEOffset::OVERSCAN, OVERSCAN);
  Put(page + EEOffset::FTROWS, FTROWS);
  Put(page + EEOffset::EMPIXELS, EMPIXELS);
  Put(page + EEOffset::ABSMAXVSPD, ABSMAXVSPD);
  Put(page + EEOffset::MAXVSPD, MAXVSPD);
  Put(page + EEOffset::MINVSPD, MINVSPD);
  Put(page + EEOffset::VCLKEDGE, VCLKEDGE);
  page[EEOffset::SENSOROUTPUTS] = SENSOROUTPUTS;
  Put(page + EEOffset::MAXLSSPEED, MAXLSSPEED);
  Put(page + EEOffset::MAXHRSPEED, MAXHRSPEED);
  Put(page + EEOffset::MAXHSSPEED, MAXHSSPEED);
  for (int c = 0; c < 4; ++c) {
    page[CH1TYPE + c] = static_cast<uint8_t>(CHTYPE[c][0]);
    page[CH1PIPE + c] = CHPIPE[c];
  }
  if (v > 12) Put(page + EEOffset::CLAMPLEVEL, CLAMPLEVEL);
  if (v > 14) Put(page + EEOffset::SWVER, SWVER);
  if (v > 15) {
    page[EEOffset::ASSREV] = ASSREV;
    page[EEOffset::MAPREV] = MAPREV;
  }
  page[EEOffset::BREVAN_HCG_LOW] = BREVAN_HCG_LOW;
  page[EEOffset::BREVAN_HCG_HIGH] = BREVAN_HCG_HIGH;
  std::memcpy(page + EEOffset::BREVAN_REF_OFFSET, BREVAN_REF_OFFSET, 3);
  Put(page + EEOffset::AMP_RST_V, AMP_RST_V);
  Put(page + EEOffset::CDS_BIAS_V, CDS_BIAS_V);
  if (v > 8) {
    Put(page + EEOffset::MAX_GAIN, MAX_GAIN);
    page[EEOffset::GAIN_DAC] = GAIN_DAC;
  }
  if (v > 9) page[EEOffset::EXT_CDS_CAP] = EXT_CDS_CAP;
  page[EEOffset::DIMAJOR] = DIMAJOR;
  page[EEOffset::DIMINOR] = DIMINOR;
  page[EEOffset::DIREVISION] = DIREVISION;
  page[EEOffset::BREVAN_REG_BITS] = BREVAN_REG_BITS;
  for (int c = 0; c < 4; ++c) {
    Put(page + CH1HRSEN + 8 * c, CHHRSEN[c]);
    Put(page + CH1LSSEN + 8 * c, CHLSSEN[c]);
  }
  PutArray(page + EEOffset::PREAMPMULT, PREAMPMULT);
  // Only the name of channel 1 fits the old layout. If the four names differ, reading the page
  // back gives all channels that first one.
  if (v < 4) std::memcpy(page + EEOffset::PATTERN, CHPATTERN[0], 6);
  page[EEOffset::COMPRD] = COMPRD;
  page[EEOffset::COMPRW] = COMPRW;
  page[EEOffset::COMPFD] = COMPFD;
  page[EEOffset::COMPFW] = COMPFW;
  PutArray(page + CH1FILTER, CHFILTER);
  Put(page + EEOffset::BASELINE, BASELINE);
  if (v >= 4)
    for (int c = 0; c < 4; ++c) std::memcpy(page + CH1PATTERN + 6 * c, CHPATTERN[c], 6);
  if (v > 4) {
    std::memcpy(page + EEOffset::MASTERFILE, MASTERFILE, 28);
    page[EEOffset::OFFSETRANGE] = OFFSETRANGE;
  }
  return 0;
}

// ---- Compensation pages ----

int EEStruct::ReadCompensation(const uint8_t* page, int gainIndex, int productId) {
  // Each gain set has a page of its own, with indexes 0 to 2. Any other index reads nothing and
  // still returns 0.
  if (gainIndex < 0 || gainIndex > 2) return 0;
  if (IsFalcorUltra(productId)) return ReadFalcorUltraCompensation(page, gainIndex);
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 4; ++i) {
      // A channel takes 64 bytes, room for four tables of four 4-byte values. The normal value of
      // c = 2, i = 3 lies 128 + 12 = 140 bytes after CH1NORMAL. Positions 4 to 7 of the tables are
      // not touched in this layout.
      Get(COMPNORMAL[gainIndex][c][i], page + 64 * c + EEOffset::CH1NORMAL + 4 * i);
      Get(COMPMIN[gainIndex][c][i], page + 64 * c + EEOffset::CH1MIN + 4 * i);
      Get(COMPMAX[gainIndex][c][i], page + 64 * c + EEOffset::CH1MAX + 4 * i);
      Get(COMPRANGE[gainIndex][c][i], page + 64 * c + EEOffset::CH1RANGE + 4 * i);
    }
  return 0;
}

// Returns 0 for an index outside 0 to 2 as well, without writing, so a zero does not show that the
// page was filled.
int EEStruct::WriteCompensation(uint8_t* page, int gainIndex, int productId) const {
  if (gainIndex < 0 || gainIndex > 2) return 0;
  if (IsFalcorUltra(productId)) return WriteFalcorUltraCompensation(page, gainIndex);
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 4; ++i) {
      Put(page + 64 * c + EEOffset::CH1NORMAL + 4 * i, COMPNORMAL[gainIndex][c][i]);
      Put(page + 64 * c + EEOffset::CH1MIN + 4 * i, COMPMIN[gainIndex][c][i]);
      Put(page + 64 * c + EEOffset::CH1MAX + 4 * i, COMPMAX[gainIndex][c][i]);
      Put(page + 64 * c + EEOffset::CH1RANGE + 4 * i, COMPRANGE[gainIndex][c][i]);
    }
  return 0;
}

// In this layout there are no channels: all eight values of the first ADC go to channel 0 of the
// COMP tables, and those of the second to channel 0 of the ADC2 tables. Channels 1 to 3 keep what
// they hold.
int EEStruct::ReadFalcorUltraCompensation(const uint8_t* page, int k) {
  if (k < 0 || k > 2) return 0;
  using namespace EEOffset;
  for (int i = 0; i < 8; ++i) {
    Get(COMPNORMAL[k][0][i], page + XNORMALADC1 + 4 * i);
    Get(COMPMIN[k][0][i], page + XMINADC1 + 4 * i);
    Get(COMPMAX[k][0][i], page + XMAXADC1 + 4 * i);
    Get(COMPRANGE[k][0][i], page + XRANGEADC1 + 4 * i);
    Get(NORMAL_ADC2[k][0][i], page + XNORMALADC2 + 4 * i);
    Get(MIN_ADC2[k][0][i], page + XMINADC2 + 4 * i);
    Get(MAX_ADC2[k][0][i], page + XMAXADC2 + 4 * i);
    Get(RANGE_ADC2[k][0][i], page + XRANGEADC2 + 4 * i);
  }
  return 0;
}

int EEStruct::WriteFalcorUltraCompensation(uint8_t* page, int k) const {
  if (k < 0 || k > 2) return 0;
  using namespace EEOffset;
  for (int i = 0; i < 8; ++i) {
    Put(page + XNORMALADC1 + 4 * i, COMPNORMAL[k][0][i]);
    Put(page + XMINADC1 + 4 * i, COMPMIN[k][0][i]);
    Put(page + XMAXADC1 + 4 * i, COMPMAX[k][0][i]);
    Put(page + XRANGEADC1 + 4 * i, COMPRANGE[k][0][i]);
    Put(page + XNORMALADC2 + 4 * i, NORMAL_ADC2[k][0][i]);
    Put(page + XMINADC2 + 4 * i, MIN_ADC2[k][0][i]);
    Put(page + XMAXADC2 + 4 * i, MAX_ADC2[k][0][i]);
    Put(page + XRANGEADC2 + 4 * i, RANGE_ADC2[k][0][i]);
  }
  return 0;
}

// One page serves all three gain sets, so unlike ReadCompensation there is no index to pass.
int EEStruct::ReadHRCompensation(const uint8_t* page, int productId) {
  if (IsFalcorUltra(productId)) return ReadFalcorUltraHRCompensation(page);
  for (int c = 0; c < 4; ++c)
    for (int s = 0; s < 3; ++s) {
      // Entries run through the three sets of a channel before the next channel starts, 16 bytes
      // each. For c = 1, s = 2 the entry is n = 5, and its offset i = 3 lies 80 + 6 = 86 bytes
      // after CH1HROFFSET.
      const int n = 3 * c + s;
      for (int i = 0; i < 4; ++i) {
        Get(HROFFSET[s][c][i], page + EEOffset::CH1HROFFSET + 16 * n + 2 * i);
        Get(HRRANGE[s][c][i], page + EEOffset::CH1HRRANGE + 16 * n + 2 * i);
      }
    }
  return 0;
}

int EEStruct::WriteHRCompensation(uint8_t* page, int productId) const {
  if (IsFalcorUltra(productId)) return WriteFalcorUltraHRCompensation(page);
  for (int c = 0; c < 4; ++c)
    for (int s = 0; s < 3; ++s) {
      const int n = 3 * c + s;
      for (int i = 0; i < 4; ++i) {
        Put(page + EEOffset::CH1HROFFSET + 16 * n + 2 * i, HROFFSET[s][c][i]);
        Put(page + EEOffset::CH1HRRANGE + 16 * n + 2 * i, HRRANGE[s][c][i]);
      }
    }
  return 0;
}

// Each set has eight 2-byte offsets per ADC, so s = 2, i = 5 lies 32 + 10 = 42 bytes into its
// table. This layout has no ranges, and HRRANGE is neither read nor written.
int EEStruct::ReadFalcorUltraHRCompensation(const uint8_t* page) {
  for (int s = 0; s < 3; ++s)
    for (int i = 0; i < 8; ++i) {
      Get(HROFFSET[s][0][i], page + EEOffset::XHROFFSETADC1 + 16 * s + 2 * i);
      Get(HROFFSET_ADC2[s][0][i], page + EEOffset::XHROFFSETADC2 + 16 * s + 2 * i);
    }
  return 0;
}

int EEStruct::WriteFalcorUltraHRCompensation(uint8_t* page) const {
  for (int s = 0; s < 3; ++s)
    for (int i = 0; i < 8; ++i) {
      Put(page + EEOffset::XHROFFSETADC1 + 16 * s + 2 * i, HROFFSET[s][0][i]);
      Put(page + EEOffset::XHROFFSETADC2 + 16 * s + 2 * i, HROFFSET_ADC2[s][0][i]);
    }
  return 0;
}

// ---- AFE page ----

int EEStruct::ReadAFE(const uint8_t* page) {
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 2; ++k) {
      // The two gain sets of a channel are neighbours, 24 bytes each: three tables of four 2-byte
      // values. For c = 3, k = 1 the entry is g = 7, which begins 168 bytes after the first.
      const int g = 2 * c + k;
      for (int i = 0; i < 4; ++i) {
        Get(VGA[k][c][i], page + EEOffset::CH1VGA + 24 * g + 2 * i);
        Get(PXGA[k][c][i], page + EEOffset::CH1PXGA + 24 * g + 2 * i);
        Get(CLAMP[k][c][i], page + EEOffset::CH1CLAMP + 24 * g + 2 * i);
      }
    }
  return 0;
}

int EEStruct::WriteAFE(uint8_t* page) const {
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 2; ++k) {
      const int g = 2 * c + k;
      for (int i = 0; i < 4; ++i) {
        Put(page + EEOffset::CH1VGA + 24 * g + 2 * i, VGA[k][c][i]);
        Put(page + EEOffset::CH1PXGA + 24 * g + 2 * i, PXGA[k][c][i]);
        Put(page + EEOffset::CH1CLAMP + 24 * g + 2 * i, CLAMP[k][c][i]);
      }
    }
  return 0;
}

// ---- MCP gain table ----

namespace {
// The one-byte gains fill bytes 0 to 9, the photo electrons bytes 10 to 49, and the two-byte gains
// bytes 116 to 135, so the areas do not overlap.
constexpr int kMcpGainByteAt = 0, kMcpPhotoElectronsAt = 10, kMcpGainWordAt = 116;

// Any existing path passes, not just a regular file; null counts as missing.
bool FileExists(const char* path) {
  struct stat st;
  return path != nullptr && ::stat(path, &st) == 0;
}
}  // namespace

// The caller must know which gain form the page uses, since nothing in the page tells it. The
// photo electrons have the same place in both forms.
unsigned int MCPGainTableStruct::ReadFromEEPROM(const uint8_t* page, bool oneByteGains) {
  for (int i = 0; i < 10; ++i) {
    if (oneByteGains) {
      Gain[i] = page[kMcpGainByteAt + i];
    } else {
      uint16_t g = 0;
      Get(g, page + kMcpGainWordAt + 2 * i);
      Gain[i] = g;
    }
    Get(PhotoElectrons[i], page + kMcpPhotoElectronsAt + 4 * i);
  }
  return STATUS_SUCCESS;
}

// Fills only the chosen gain area and leaves the other as it was. A gain is cut to the width of
// the form: in the one-byte form 300 is stored as 44.
unsigned int MCPGainTableStruct::WriteToEEPROM(uint8_t* page, bool oneByteGains) const {
  for (int i = 0; i < 10; ++i) {
    if (oneByteGains)
      page[kMcpGainByteAt + i] = static_cast<uint8_t>(Gain[i] & 0xFF);
    else
      Put(page + kMcpGainWordAt + 2 * i, static_cast<uint16_t>(Gain[i] & 0xFFFF));
    Put(page + kMcpPhotoElectronsAt + 4 * i, PhotoElectrons[i]);
  }
  return STATUS_SUCCESS;
}

// A key that is absent or does not start with a number gives 0, so a file without the section
// clears the table and still counts as a success.
unsigned int MCPGainTableStruct::ReadFromFile(const char* path) {
  if (!FileExists(path)) return STATUS_PARAM1_INVALID;
  char key[32], value[256];
  for (int i = 0; i < 10; ++i) {
    std::snprintf(key, sizeof key, "Gain%d", i);
    GetPrivateProfileString("USBGatrix", key, "0", value, sizeof value, path);
    Gain[i] = static_cast<uint32_t>(std::atoi(value));
    std::snprintf(key, sizeof key, "PhotoElectrons%d", i);
    GetPrivateProfileString("USBGatrix", key, "0", value, sizeof value, path);
    PhotoElectrons[i] = static_cast<float>(std::atof(value));
  }
  return STATUS_SUCCESS;
}

// The file must exist already, as this adds to an INI file rather than creating one.
unsigned int MCPGainTableStruct::WriteToFile(const char* path) const {
  if (!FileExists(path)) return STATUS_PARAM1_INVALID;
  char key[32], value[64];
  for (int i = 0; i < 10; ++i) {
    std::snprintf(key, sizeof key, "Gain%d", i);
    std::snprintf(value, sizeof value, "%ld", static_cast<long>(Gain[i]));
    WritePrivateProfileString("USBGatrix", key, value, path);
    std::snprintf(key, sizeof key, "PhotoElectrons%d", i);
    // Two decimals are kept and short numbers are padded in front: 12.5 becomes "  12.50". The
    // atof of ReadFromFile skips the blanks.
    std::snprintf(value, sizeof value, "%7.2f", static_cast<double>(PhotoElectrons[i]));
    WritePrivateProfileString("USBGatrix", key, value, path);
  }
  return STATUS_SUCCESS;
}
