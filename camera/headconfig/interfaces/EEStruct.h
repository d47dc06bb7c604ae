// The head EEPROM image of a CCD, EMCCD or USB gated camera head in memory,
// with the codecs of its base pages. Multi-byte values on the chip are
// little-endian, floats IEEE-754 single precision; a text field is one byte
// longer in memory than on the chip and always terminated.
#ifndef KELVO_HEAD_EESTRUCT_H
#define KELVO_HEAD_EESTRUCT_H

#include <cstddef>
#include <cstdint>

#include "GateWidthControl.h"
#include "TemperatureRateControl.h"
#include "USBGatrixEEPROMData.h"

class AcqData;
class ICameraController;
class TCCDVoltageAdjust;

// Byte offsets of the items inside their page.
namespace EEOffset {
enum : int {
  // Page 1 (identity).
  IDSTRING = 0, EPROMVER = 10, SERIALNO = 11, TECHNICIAN = 19, DOM = 24, RMADATE = 35, HEAD = 45, DEVICE = 50,
  SENSOR = 55, COOLERTYPE = 60, GRADE = 61, FEATURES = 64, CCDNO = 74, ENGVER = 89, HDTYPE = 91, HDVERSION = 92,
  DDGADD = 97, SHUTTER = 98, RMA = 99, CRYSTALSPEED = 109, TEMPOFFSETS = 113, FAN = 115, FORTIFY = 116,
  R2HV_DR_V = 117, TEMPCAL = 119, EMCOEFF1 = 121, DINAME = 185, DINUMBER = 215, FITTEMP = 219, RECALFACTOR = 221,
  RECALOFFSET = 237, EMCAL_WRITES_POS = 253, CCD_MANUFACTURER = 255,
  // Page 2 (sensor and readout channels).
  PIXELSIZE = 0, IMAGEAREA = 8, DARKCOLUMNS = 16, DARKROWS = 24, OVERSCAN = 32, FTROWS = 40, EMPIXELS = 44,
  ABSMAXVSPD = 48, MAXVSPD = 52, MINVSPD = 56, VCLKEDGE = 60, SENSOROUTPUTS = 64, MAXLSSPEED = 65, MAXHRSPEED = 69,
  MAXHSSPEED = 73, CH1TYPE = 77, CH1PIPE = 81, CLAMPLEVEL = 85, SWVER = 89, ASSREV = 102, MAPREV = 103,
  SATURATIONCOUNT = 104, BREVAN_HCG_LOW = 108, BREVAN_HCG_HIGH = 109, BREVAN_REF_OFFSET = 110, AMP_RST_V = 113,
  CDS_BIAS_V = 115, MAX_GAIN = 117, GAIN_DAC = 119, EXT_CDS_CAP = 120, DIMAJOR = 121, DIMINOR = 122,
  DIREVISION = 123, BREVAN_REG_BITS = 124, CH1HRSEN = 125, CH1LSSEN = 129, PREAMPMULT = 157, PATTERN = 173,
  COMPRD = 179, COMPRW = 180, COMPFD = 181, COMPFW = 182, CH1FILTER = 183, BASELINE = 199, CH1PATTERN = 203,
  MASTERFILE = 227, OFFSETRANGE = 255,
  // Compensation pages.
  CH1NORMAL = 0, CH1MIN = 16, CH1MAX = 32, CH1RANGE = 48, XNORMALADC1 = 0, XMINADC1 = 32, XMAXADC1 = 64,
  XRANGEADC1 = 96, XNORMALADC2 = 128, XMINADC2 = 160, XMAXADC2 = 192, XRANGEADC2 = 224,
  // HR compensation page.
  CH1HROFFSET = 0, CH1HRRANGE = 24, XHROFFSETADC1 = 0, XHROFFSETADC2 = 48,
  // AFE page.
  CH1VGA = 0, CH1PXGA = 16, CH1CLAMP = 32,
  // Speed/pre-amp/state page of 24LC256 heads.
  SPEED1 = 0, BASELINE_TEMP_CAL = 96,
};
}  // namespace EEOffset

// Ten MCP gains and the photo-electron value of each, of an intensified head.
struct MCPGainTableStruct {
  uint32_t Gain[10] = {};
  float PhotoElectrons[10] = {};

  // The ICCD page codec: one-byte gains at bytes 0 to 9 when oneByteGains,
  // else 16-bit gains at 116 to 135; the photo-electron floats at 10 to 49.
  // Writing stores the low 8 or 16 bits of each gain. STATUS_SUCCESS.
  unsigned int ReadFromEEPROM(const uint8_t* page, bool oneByteGains);
  unsigned int WriteToEEPROM(uint8_t* page, bool oneByteGains) const;
  // Section [USBGatrix] of a text copy: STATUS_PARAM1_INVALID when no file is at path.
  unsigned int ReadFromFile(const char* path);
  unsigned int WriteToFile(const char* path) const;
};

struct EEStruct {
  static constexpr uint32_t MAXEPROMVERSION = 42;
  static constexpr int kPageBytes = 256;

  EEStruct();
  ~EEStruct();
  EEStruct(const EEStruct&) = delete;
  EEStruct& operator=(const EEStruct&) = delete;

  // Bytes per page on the byte-addressed USB EEPROM: 255 below structure
  // version 15, 256 from then on.
  static int PageSizeForVersion(uint32_t version) { return version < 15 ? 255 : 256; }

  // Page codecs: each takes the first byte of one 256-byte page. Reading
  // changes only the fields of the page, writing only the page's bytes.
  // ReadPage1 answers 1 (only the identity copied) when the identity is not
  // "Kelvo" followed by a zero byte.
  int ReadPage1(const uint8_t* page);
  int WritePage1(uint8_t* page) const;
  int ReadPage2(const uint8_t* page);
  int WritePage2(uint8_t* page) const;
  // productId 17 and 18 use the single-channel, eight-speed layout; PCI
  // heads pass -1.
  int ReadCompensation(const uint8_t* page, int gainIndex, int productId);
  int WriteCompensation(uint8_t* page, int gainIndex, int productId) const;
  int ReadFalcorUltraCompensation(const uint8_t* page, int gainIndex);
  int WriteFalcorUltraCompensation(uint8_t* page, int gainIndex) const;
  int ReadHRCompensation(const uint8_t* page, int productId);
  int WriteHRCompensation(uint8_t* page, int productId) const;
  int ReadFalcorUltraHRCompensation(const uint8_t* page);
  int WriteFalcorUltraHRCompensation(uint8_t* page) const;
  int ReadAFE(const uint8_t* page);
  int WriteAFE(uint8_t* page) const;

  // The INI text copy of the image. Reading answers 1 (image untouched)
  // when no file is at path, else 0. Writing answers 2 when the path cannot
  // be written, 1 when the image carries no "Kelvo" marker (the file is left
  // as it was), 0 once the copy replaced the file; the file's other keys are
  // kept and a failed write leaves it as it was (2).
  int ReadFromFile(char* path, AcqData* acq, int productId);
  int WriteToFile(char* path, AcqData* acq, int productId);
  // Whether path can be written (as a new or replaced file in its folder)
  // without touching what is there now.
  static bool canCreateFile(const char* path);
  // Section [USBGatrix] of the text copy, for USB ICCD (9) and USB gated
  // (15) cameras only. The writer adds the section to the file's keys.
  void WriteUSBGatrixInfoToFile(char* path, int productId);
  void ReadUSBGatrixInfoFromFile(char* path, int productId);
  // Send the USB ICCD's temperature offset and trip values to its head.
  int UpdateUSBICCDTemperatureOffset(ICameraController* controller);
  void SetTempTrip(ICameraController* controller);

  // 1. The USB gated camera record (gater page).
  TUSBGatrixEEPROMData mUSBGatrix;
  // 2. Identity texts of page 1.
  char IDSTRING[11];
  char SERIALNO[9];
  char TECHNICIAN[5];
  char DOM[11];
  char RMADATE[11];
  char HEAD[6];
  char DEVICE[6];
  char SENSOR[6];
  char GRADE[4];
  char FEATURES[11];
  char CCDNO[16];
  char HDVERSION_OLD[6];  // headboard text, structure versions below 24
  char HDVERSION[3];      // system configuration text, from version 24
  uint32_t DDGADD;
  char RMA[11];
  // 3.
  uint32_t StructureVersion;
  int32_t COOLERTYPE;
  uint8_t ENGVER[2];
  int32_t HDTYPE;
  int32_t SHUTTER;
  int32_t FAN;
  int32_t FORTIFY;
  // 4.
  float PIXELSIZE[2];
  float EMCOEFF[16][5];
  int8_t FITTEMP;
  uint8_t EMCAL_WRITES_POS[2];  // marker (0xEB when the count is valid), count
  // 5. Geometry of page 2.
  int32_t IMAGEAREA[2];
  int32_t DARKCOLUMNS[2];
  int32_t DARKROWS[2];
  int32_t OVERSCAN[2];
  int32_t FTROWS;
  int32_t EMPIXELS;
  int32_t BASELINECORRECTION;  // only in the text copy
  // 6.
  float ABSMAXVSPD, MAXVSPD, MINVSPD;
  int32_t VCLKEDGE;
  float CRYSTALSPEED;
  int8_t TEMPOFFSETS[2];
  uint8_t SENSOROUTPUTS;
  float MAXLSSPEED, MAXHRSPEED, MAXHSSPEED;
  char CHTYPE[4][2];
  uint8_t CHPIPE[4];
  int32_t CHFILTER[4];
  // 7.
  uint8_t AVAILABLESPEED[16];
  // 8. Compensation tables [pre-amp gain][channel][speed].
  int32_t COMPNORMAL[3][4][8], COMPMIN[3][4][8], COMPMAX[3][4][8], COMPRANGE[3][4][8];
  uint16_t HROFFSET[3][4][8], HRRANGE[3][4][8];
  int32_t NORMAL_ADC2[3][4][8], MIN_ADC2[3][4][8], MAX_ADC2[3][4][8], RANGE_ADC2[3][4][8];
  uint16_t HROFFSET_ADC2[3][4][8];
  // 9. AFE tables [gain][channel][speed].
  uint16_t VGA[2][4][4], PXGA[2][4][4], CLAMP[2][4][4];
  // 10.
  uint8_t POTS_VOLTAGES_ENABLE;
  uint8_t POTS_VOLTAGES[96];
  // 11.
  int32_t BASELINE, CLAMPLEVEL;
  uint32_t SWVER;
  uint8_t ASSREV, MAPREV;
  uint16_t AMP_RST_V, CDS_BIAS_V, R2HV_DR_V, TEMPCAL;
  // 12.
  float BASELINE_TEMP_CAL;
  float SPEED_PREAMP_STATE[4][3][2];
  // 13.
  uint16_t MAX_GAIN;
  uint8_t GAIN_DAC, EXT_CDS_CAP, DIMAJOR, DIMINOR, DIREVISION;
  char DINAME[31];
  int32_t DINUMBER;
  uint32_t SATURATIONCOUNT;
  // 14.
  float CHHRSEN[4], CHLSSEN[4], PREAMPMULT[4];
  // 15.
  char CHPATTERN[4][7];
  char MASTERFILE[29];
  uint8_t VORNPATTERN;
  uint8_t OFFSETRANGE;
  uint8_t COMPRD, COMPRW, COMPFD, COMPFW;
  uint8_t CCD_MANUFACTURER;
  uint8_t BREVAN_HCG_LOW, BREVAN_HCG_HIGH, BREVAN_REG_BITS;
  uint8_t BREVAN_REF_OFFSET[4];
  uint8_t BREVAN_VOLTAGES[80];
  uint8_t BREVAN_CDS_SAMPLES[4];
  uint16_t BREVAN_CDS_SAMPLES_16[4];
  // 16. Owned; null until the image's owner creates it.
  TCCDVoltageAdjust* mCCDVoltageAdjust = nullptr;
  // 17. Extension pages.
  uint8_t XCDS_CONTROL[16];
  uint16_t XCDS_SAMPLES[16];
  uint16_t XDIGITAL_PAG_DIVIDER[64];
  int16_t XDIGITAL_PAG_OFFSET[64];
  int16_t XDIG_BIN_PAG_OFFSET[64];
  int16_t DYNAMIC_CDS_OFFSET_MIN[64], DYNAMIC_CDS_OFFSET_MAX[64], DYNAMIC_CDS_OFFSET_RANGE[64];
  uint16_t DYNAMIC_CDS_OFFSET_ENABLE;
  uint8_t LOW_FREQ_NOISE_SUPPRESSION;
  uint16_t CDS_SAMPLES[4];
  uint16_t DIGITAL_PAG_DIVIDER[16];
  uint8_t DIGITAL_PAG_OFFSET[16];
  uint8_t DIG_BIN_PAG_OFFSET[16];
  int16_t MIN_TEMP, MAX_TEMP;
  char STA_LOT[17], STA_WAFER[17], STA_POSITION[17];
  char INTENSF_TYPE[10], INTENSF_SER[9], ANVIS_SER[10];
  uint8_t TEMP_OFFSET, BYTE_TEMP_OFFSET, MIN_MCP_DAC, MAX_MCP_DAC;
  int32_t MIN_MCP_VOLT, MAX_MCP_VOLT;
  MCPGainTableStruct MCPGainTable;
  uint16_t TEMP_TRIP_HIGH, TEMP_TRIP_HYST, TEMP_TRIP_LOW;
  TTemperatureRateControl mTempRateControl;
  TGateWidthControl mGateWidthControl;
  int32_t COLOUR_DELTA_X, COLOUR_DELTA_Y;
  uint8_t AFE_OPTIONS;
  uint16_t AUTO_EM_GAIN_LEVEL, AUTO_EM_GAIN_WINDOW;
  uint8_t AUTO_EM_GAIN_CONTROL;
  uint8_t INTERFACETYPE;
  char CAMERAHEADCONFIGURATION[4];
  uint8_t TEMP_NUM_DECIMALPOINTS;
  float TEMP_DAC_GET_M, TEMP_DAC_GET_C, TEMP_DAC_SET_M, TEMP_DAC_SET_C;
  uint16_t DEFECT_CORRECTION[16];
  uint16_t DEFECT_CORRECTION_ENABLED;
  int8_t ANALOGUE_PREAMP_SETTINGS[48];
  uint16_t TOPOUT_VALUE_EM, TOPOUT_VALUE_CONVENTIONAL;
  uint16_t ADDITIONAL_DATA_ENABLED, TEMPERATURE_CIRCUIT_VERSION;
  float METADATA_TICK_INTERVAL;
  uint8_t FAN_SPEED_LOW, FAN_SPEED_HIGH, PORTS_AVAILABLE_PER_SENSOR_HALF, PORTS_DIRECTION;
  uint8_t SENSOR_HIGH_CAPACITY_CONFIG;
  uint16_t TIMING_CHIP_ENABLE;
  uint32_t TIMING_CHIP_REGISTERS[2][8][3][9];
  uint8_t TIMING_CHIP_SHORTEN[2][8][3][5];
  uint16_t R2HV_ENABLE;
  uint8_t R2HV_CONFIG[2][8][3][4];
  uint16_t PREH_CLOCK_ENABLE;
  uint16_t PREH_CLOCK_CONFIG[2][8][12];
  uint16_t CLOCK_CONFIG_ENABLE;
  uint8_t VCLOCK_CONFIG[18];
  uint8_t HCLOCK_CONFIG[10];

 private:
  void SetDefaults();
};

#endif
