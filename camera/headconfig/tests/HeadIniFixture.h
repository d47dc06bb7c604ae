// Files and images for the tests of the head EEPROM's INI text copy: an image
// whose every keyed field holds a value of its own, and the comparison of the
// fields a copy carries.
#ifndef KELVO_HEAD_TESTS_HEADINIFIXTURE_H
#define KELVO_HEAD_TESTS_HEADINIFIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "AcqData.h"
#include "EEStruct.h"
#include "KelvoTestFiles.h"

namespace HeadIni {

// Writes the text before returning, so the result can go straight into ReadImage or WriteToFile.
// Nothing here deletes the file again.
inline std::string Path(const std::string& name, const std::string& text) {
  const std::string path = KelvoTest::UniquePath(name);
  KelvoTest::WriteFile(path, text);
  return path;
}

// Reads into an image the caller may have prepared, so values set beforehand show what the reader
// leaves alone. The AcqData is a new one; a test that depends on its readout speed count has to
// call ReadFromFile itself.
inline void ReadImage(EEStruct& e, const std::string& path, int product) {
  AcqData acq;
  std::string p = path;
  // ASSERT_EQ needs a function returning void and leaves only this helper. After a failure the
  // calling test goes on and checks an image that was not read properly.
  ASSERT_EQ(e.ReadFromFile(&p[0], &acq, product), 0) << path;
}

// Every element its own value: integers counting up in their width (never 0
// so a cleared field shows), floats with a quarter that "%g" writes exactly.
template <typename T>
typename std::enable_if<std::is_floating_point<T>::value>::type Fill(T& v, int& seed) {
  // The seed is raised first, so seed 1 gives 1.25 and seed 400 wraps to 0.25. The largest value,
  // 399.25, has five digits and so fits the six that "%g" prints. Values repeat after 400
  // elements.
  v = static_cast<T>(++seed % 400 + 0.25);
}
// The two enable_if conditions exclude each other, so a scalar matches exactly one overload. A
// bool cannot come through here because std::make_unsigned has no bool form; such flags are
// assigned by hand.
template <typename T>
typename std::enable_if<std::is_integral<T>::value>::type Fill(T& v, int& seed) {
  // The result runs from 1 to 250 and so fits one byte: seed 249 gives 250, seed 250 gives 1
  // again. Going through the unsigned type keeps the bits for signed bytes, where 200 becomes -56,
  // which is still not 0.
  v = static_cast<T>(static_cast<typename std::make_unsigned<T>::type>(++seed % 250 + 1));
}
// Handles arrays of any depth: the element of a two-dimensional array is itself an array and comes
// back to this overload until a scalar is left. The scalar overloads must stay above it, since for
// built-in types a template finds just the functions declared before it. The seed is shared by
// reference, so the next field continues the count.
template <typename T, std::size_t N>
void Fill(T (&a)[N], int& seed) {
  for (auto& v : a) Fill(v, seed);
}

// The width is the number of bytes the text may take and must not exceed the field. A text that
// reaches the width is cut there and gets no terminator; a shorter one is followed by zeros.
template <std::size_t N>
void SetText(char (&field)[N], const char* text, std::size_t width = N) {
  // The whole field is cleared, not just the part up to the width, because the later comparison is
  // by bytes and would also see leftovers behind the text.
  std::memset(field, 0, N);
  std::memcpy(field, text, std::min(std::strlen(text), width));
}

// The seed starts at 0 on each call, so the same version gives the same image every time. Values
// depend on the order of the Fill calls: a new one in the middle shifts those after it.
// Assignments that follow a Fill of the same field replace its value and must stay behind it.
inline void Distinctive(EEStruct& e, uint32_t version) {
  int s = 0;
  // Six bytes are the five letters and the terminator. Without this marker WriteToFile answers 1
  // and writes nothing.
  std::memcpy(e.IDSTRING, "Kelvo", 6);
  // These three parts build the name of the head's section: HX5, 12 and BV give [HX512_BV], the
  // section the key form test looks in.
  SetText(e.HEAD, "HX5"), SetText(e.DEVICE, "12"), SetText(e.SENSOR, "BV");
  SetText(e.SERIALNO, "SN123456"), SetText(e.TECHNICIAN, "ABCD"), SetText(e.DOM, "02/03/2004");
  SetText(e.RMADATE, "05/06/2007"), SetText(e.RMA, "R9"), SetText(e.GRADE, "B2"), SetText(e.FEATURES, "F1");
  SetText(e.CCDNO, "12345.67.89"), SetText(e.HDVERSION_OLD, "H7"), SetText(e.HDVERSION, "S4");
  SetText(e.DINAME, "FriendlyName"), SetText(e.MASTERFILE, "mst_x.txt");
  e.StructureVersion = version;
  // The cooler goes into the file as a name, and "Four" reads back as 4. A counted value might
  // have no name of its own and would then come back as another number.
  e.COOLERTYPE = 4;
  e.PIXELSIZE[0] = 6.5f, e.PIXELSIZE[1] = 7.25f;
  // Four different numbers, so a swapped pair shows. The copy lists the second column count first:
  // these values become DummyPixels=4,3,5,6.
  e.DARKCOLUMNS[0] = 3, e.DARKCOLUMNS[1] = 4, e.DARKROWS[0] = 5, e.DARKROWS[1] = 6;
  // All three are sums of powers of two, so they pass through decimal text without rounding and
  // can be compared bit for bit.
  e.MINVSPD = 13.5f, e.ABSMAXVSPD = 1.25f, e.MAXVSPD = 2.75f;
  Fill(e.IMAGEAREA, s), Fill(e.OVERSCAN, s), Fill(e.FTROWS, s), Fill(e.EMPIXELS, s), Fill(e.VCLKEDGE, s);
  Fill(e.ENGVER, s), Fill(e.HDTYPE, s), Fill(e.DDGADD, s), Fill(e.SHUTTER, s), Fill(e.FAN, s), Fill(e.FORTIFY, s);
  Fill(e.BASELINECORRECTION, s), Fill(e.SENSOROUTPUTS, s), Fill(e.COMPRD, s), Fill(e.COMPRW, s);
  Fill(e.COMPFD, s), Fill(e.COMPFW, s), Fill(e.BASELINE, s), Fill(e.CLAMPLEVEL, s), Fill(e.SWVER, s);
  Fill(e.ASSREV, s), Fill(e.MAPREV, s), Fill(e.CDS_BIAS_V, s), Fill(e.AMP_RST_V, s), Fill(e.R2HV_DR_V, s);
  Fill(e.TEMPCAL, s), Fill(e.MAX_GAIN, s), Fill(e.GAIN_DAC, s), Fill(e.EXT_CDS_CAP, s), Fill(e.DIMAJOR, s);
  Fill(e.DIMINOR, s), Fill(e.DIREVISION, s), Fill(e.DINUMBER, s), Fill(e.CCD_MANUFACTURER, s);
  Fill(e.OFFSETRANGE, s), Fill(e.CHPIPE, s), Fill(e.CHFILTER, s);
  // The third channel gets no name on purpose. The writer gives an unnamed channel no keys, so its
  // pipe, filter and pattern cannot come back, and the comparison skips index 2.
  std::memset(e.CHTYPE, 0, sizeof e.CHTYPE);
  e.CHTYPE[0][0] = 'A', e.CHTYPE[1][0] = 'B', e.CHTYPE[3][0] = 'C';
  SetText(e.CHPATTERN[0], "pat"), SetText(e.CHPATTERN[1], "pat"), SetText(e.CHPATTERN[3], "xyz");
  e.mTempRateControl.TempRateControlEnable = true;
  Fill(e.mTempRateControl.TemperatureRate, s), Fill(e.mTempRateControl.TemperatureShutdown, s);
  Fill(e.mTempRateControl.TemperatureCheckInterval, s);
  // The reader takes gate point lines for 2 to 25 points only, so a counted value could make it
  // drop the tables. Three points also fix how many entries of each table are compared.
  e.mGateWidthControl.Valid = 1;
  e.mGateWidthControl.NumberOfPoints = 3;
  Fill(e.mGateWidthControl.Tables, s), Fill(e.mGateWidthControl.GateOffsets, s);
  // Every gain set is filled, even though a copy with the two-index keys carries the first set
  // alone. The comparison allows for that through oneGainSet.
  Fill(e.COMPNORMAL, s), Fill(e.COMPMIN, s), Fill(e.COMPMAX, s), Fill(e.COMPRANGE, s), Fill(e.HROFFSET, s);
  Fill(e.HRRANGE, s), Fill(e.NORMAL_ADC2, s), Fill(e.MIN_ADC2, s), Fill(e.MAX_ADC2, s), Fill(e.HROFFSET_ADC2, s);
  Fill(e.VGA, s), Fill(e.PXGA, s), Fill(e.CLAMP, s);
  Fill(e.CHHRSEN, s), Fill(e.CHLSSEN, s), Fill(e.MAXLSSPEED, s), Fill(e.MAXHRSPEED, s), Fill(e.MAXHSSPEED, s);
  Fill(e.EMCOEFF, s), Fill(e.FITTEMP, s), Fill(e.EMCAL_WRITES_POS, s);
  // The middle multiplier differs from its neighbours, which selects the three-index compensation
  // keys. The round trip test replaces it with 1 when it wants the two-index form.
  e.PREAMPMULT[0] = 1.0f, e.PREAMPMULT[1] = 2.0f, e.PREAMPMULT[2] = 1.0f;
  Fill(e.CRYSTALSPEED, s), Fill(e.TEMPOFFSETS, s), Fill(e.BREVAN_HCG_LOW, s), Fill(e.BREVAN_HCG_HIGH, s);
  Fill(e.BREVAN_REG_BITS, s), Fill(e.BREVAN_REF_OFFSET, s), Fill(e.BREVAN_VOLTAGES, s);
  Fill(e.BREVAN_CDS_SAMPLES, s), Fill(e.BREVAN_CDS_SAMPLES_16, s);
  Fill(e.BASELINE_TEMP_CAL, s), Fill(e.SPEED_PREAMP_STATE, s), Fill(e.AVAILABLESPEED, s);
  // Extension sections.
  Fill(e.CDS_SAMPLES, s), Fill(e.DIGITAL_PAG_DIVIDER, s), Fill(e.DIGITAL_PAG_OFFSET, s);
  Fill(e.DIG_BIN_PAG_OFFSET, s), Fill(e.MIN_TEMP, s), Fill(e.MAX_TEMP, s);
  // Replaces the value filled just above with a negative one. The file holds it as 65476, which is
  // 65536 - 60, so the round trip covers the sign as well.
  e.MIN_TEMP = -60;
  SetText(e.STA_LOT, "LOT123456789ABC"), SetText(e.STA_WAFER, "W7"), SetText(e.STA_POSITION, "P3");
  Fill(e.COLOUR_DELTA_X, s), Fill(e.COLOUR_DELTA_Y, s), Fill(e.AFE_OPTIONS, s), Fill(e.AUTO_EM_GAIN_LEVEL, s);
  Fill(e.AUTO_EM_GAIN_WINDOW, s), Fill(e.AUTO_EM_GAIN_CONTROL, s);
  // This field is written as a character, not as a number, so it needs a printable one.
  e.INTERFACETYPE = 'U';
  // Exactly four characters without a terminator: whoever reads the field has to limit the length
  // to 4.
  std::memcpy(e.CAMERAHEADCONFIGURATION, "CFG4", 4);
  Fill(e.TEMP_NUM_DECIMALPOINTS, s), Fill(e.TEMP_DAC_GET_M, s), Fill(e.TEMP_DAC_GET_C, s);
  Fill(e.TEMP_DAC_SET_M, s), Fill(e.TEMP_DAC_SET_C, s), Fill(e.DEFECT_CORRECTION, s);
  Fill(e.DEFECT_CORRECTION_ENABLED, s), Fill(e.TOPOUT_VALUE_EM, s), Fill(e.TOPOUT_VALUE_CONVENTIONAL, s);
  Fill(e.ADDITIONAL_DATA_ENABLED, s), Fill(e.TEMPERATURE_CIRCUIT_VERSION, s), Fill(e.METADATA_TICK_INTERVAL, s);
  Fill(e.FAN_SPEED_LOW, s), Fill(e.FAN_SPEED_HIGH, s), Fill(e.PORTS_AVAILABLE_PER_SENSOR_HALF, s);
  Fill(e.PORTS_DIRECTION, s), Fill(e.SENSOR_HIGH_CAPACITY_CONFIG, s);
  Fill(e.XCDS_SAMPLES, s), Fill(e.XDIGITAL_PAG_DIVIDER, s), Fill(e.XCDS_CONTROL, s), Fill(e.XDIGITAL_PAG_OFFSET, s);
  Fill(e.XDIG_BIN_PAG_OFFSET, s), Fill(e.ANALOGUE_PREAMP_SETTINGS, s), Fill(e.DYNAMIC_CDS_OFFSET_MIN, s);
  Fill(e.DYNAMIC_CDS_OFFSET_MAX, s), Fill(e.DYNAMIC_CDS_OFFSET_RANGE, s), Fill(e.DYNAMIC_CDS_OFFSET_ENABLE, s);
  Fill(e.TIMING_CHIP_SHORTEN, s), Fill(e.TIMING_CHIP_REGISTERS, s), Fill(e.TIMING_CHIP_ENABLE, s);
  // 4294967280 lies above the signed 32-bit range, so a conversion through a signed number on the
  // way to text or back would show. It has to follow the Fill of the registers.
  e.TIMING_CHIP_REGISTERS[1][7][2][8] = 0xFFFFFFF0u;
  Fill(e.R2HV_CONFIG, s), Fill(e.R2HV_ENABLE, s), Fill(e.PREH_CLOCK_CONFIG, s), Fill(e.PREH_CLOCK_ENABLE, s);
  Fill(e.VCLOCK_CONFIG, s), Fill(e.HCLOCK_CONFIG, s), Fill(e.CLOCK_CONFIG_ENABLE, s);
  // With the flag at 0 the reader leaves the voltages as they were, and the rows written to the
  // file would not be compared with anything read from it.
  e.POTS_VOLTAGES_ENABLE = 1;
  // Fill gives no zeros to integers, which matters here: a row whose first value is 0 is not
  // written.
  Fill(e.POTS_VOLTAGES, s);
  // In binary 10100101, a mix of set and clear bits, so keys Enabled0 to Enabled7 that were
  // shifted or reversed by one place would not all match.
  e.LOW_FREQ_NOISE_SUPPRESSION = 0xA5;
  // Gated camera section.
  SetText(e.INTENSF_TYPE, "IT12345"), SetText(e.INTENSF_SER, "IS1234"), SetText(e.ANVIS_SER, "AN12345");
  Fill(e.TEMP_OFFSET, s), Fill(e.BYTE_TEMP_OFFSET, s), Fill(e.MIN_MCP_DAC, s), Fill(e.MAX_MCP_DAC, s);
  Fill(e.MIN_MCP_VOLT, s), Fill(e.MAX_MCP_VOLT, s), Fill(e.TEMP_TRIP_HIGH, s), Fill(e.TEMP_TRIP_LOW, s);
  Fill(e.TEMP_TRIP_HYST, s), Fill(e.MCPGainTable.Gain, s), Fill(e.MCPGainTable.PhotoElectrons, s);
  TUSBGatrixEEPROMData& d = e.mUSBGatrix;
  // The widths are spelled out, and each text here is at least one character shorter than its
  // width. "GV12345" has seven characters in eight bytes, so the terminator stays.
  SetText(d.GaterVersion, "GV12345", 8), SetText(d.Tube_Option, "T", 2), SetText(d.Photocathode, "PC1234", 7);
  SetText(d.Phosphor, "P43", 4), SetText(d.TubeSerial, "TS12345", 8), SetText(d.DDGSerial, "DS12345", 8);
  SetText(d.DDGVersion, "DV12345", 8);
  Fill(d.MaxRepRate, s), Fill(d.MinGateWidth, s), Fill(d.TubeDiameter, s), Fill(d.GateWidth, s);
  Fill(d.TubeOption, s), Fill(d.TubeType, s), Fill(d.DDGType, s), Fill(d.NoOfExternalOutputs, s);
  Fill(d.GaterPLD, s), Fill(d.MaxHeatSink, s), Fill(d.HighHeatSink, s), Fill(d.HystHeatSink, s);
  Fill(d.MaxFrontEnd, s), Fill(d.HighFrontEnd, s), Fill(d.HystFrontEnd, s), Fill(d.PAGAmpRst, s);
  // Both are flags and take 1 instead of a counted value. For the direct gate only bit 0 is read
  // from the file, so a number with higher bits would not come back.
  d.TessalineEnabled = 1, d.DirectGateEnabled = 1;
}

// Compares the whole field byte by byte, arrays and the bytes behind a text's terminator included.
// It uses the names a and b of the function below, and prints the field's name on failure. EXPECT
// lets the remaining fields be checked too.
#define HEADINI_SAME(f) EXPECT_EQ(0, std::memcmp(&a.f, &b.f, sizeof a.f)) << #f

// The fields the copy carries for this version and product.
inline void ExpectSameKeyedFields(const EEStruct& a, const EEStruct& b, uint32_t v, int product, bool oneGainSet) {
  HEADINI_SAME(IDSTRING); HEADINI_SAME(HEAD); HEADINI_SAME(DEVICE); HEADINI_SAME(SENSOR); HEADINI_SAME(SERIALNO);
  HEADINI_SAME(TECHNICIAN); HEADINI_SAME(DOM); HEADINI_SAME(RMADATE); HEADINI_SAME(RMA); HEADINI_SAME(GRADE);
  HEADINI_SAME(FEATURES); HEADINI_SAME(CCDNO); HEADINI_SAME(HDVERSION_OLD); HEADINI_SAME(HDVERSION);
  HEADINI_SAME(DINAME); HEADINI_SAME(MASTERFILE); HEADINI_SAME(StructureVersion); HEADINI_SAME(COOLERTYPE);
  HEADINI_SAME(PIXELSIZE); HEADINI_SAME(DARKCOLUMNS); HEADINI_SAME(DARKROWS); HEADINI_SAME(MINVSPD);
  HEADINI_SAME(ABSMAXVSPD); HEADINI_SAME(MAXVSPD); HEADINI_SAME(IMAGEAREA); HEADINI_SAME(OVERSCAN);
  HEADINI_SAME(FTROWS); HEADINI_SAME(EMPIXELS); HEADINI_SAME(VCLKEDGE); HEADINI_SAME(ENGVER); HEADINI_SAME(HDTYPE);
  HEADINI_SAME(DDGADD); HEADINI_SAME(SHUTTER); HEADINI_SAME(FAN); HEADINI_SAME(FORTIFY);
  HEADINI_SAME(BASELINECORRECTION); HEADINI_SAME(SENSOROUTPUTS); HEADINI_SAME(COMPRD); HEADINI_SAME(COMPRW);
  HEADINI_SAME(COMPFD); HEADINI_SAME(COMPFW); HEADINI_SAME(BASELINE); HEADINI_SAME(CLAMPLEVEL); HEADINI_SAME(SWVER);
  HEADINI_SAME(ASSREV); HEADINI_SAME(MAPREV); HEADINI_SAME(CDS_BIAS_V); HEADINI_SAME(AMP_RST_V);
  HEADINI_SAME(R2HV_DR_V); HEADINI_SAME(TEMPCAL); HEADINI_SAME(MAX_GAIN); HEADINI_SAME(GAIN_DAC);
  HEADINI_SAME(EXT_CDS_CAP); HEADINI_SAME(DIMAJOR); HEADINI_SAME(DIMINOR); HEADINI_SAME(DIREVISION);
  HEADINI_SAME(DINUMBER); HEADINI_SAME(CCD_MANUFACTURER); HEADINI_SAME(OFFSETRANGE); HEADINI_SAME(CHTYPE);
  // Indexes 0, 1 and 3 are the channels that Distinctive names. Index 2 has no keys in the file,
  // so the reader gives it values of its own.
  for (int ch : {0, 1, 3}) {
    EXPECT_EQ(a.CHPIPE[ch], b.CHPIPE[ch]) << ch;
    EXPECT_EQ(a.CHFILTER[ch], b.CHFILTER[ch]) << ch;
    // Compared as text up to the terminator, since the prefix is cut out of a pattern file's name.
    EXPECT_STREQ(a.CHPATTERN[ch], b.CHPATTERN[ch]) << ch;
  }
  HEADINI_SAME(mTempRateControl.TempRateControlEnable); HEADINI_SAME(mTempRateControl.TemperatureRate);
  HEADINI_SAME(mTempRateControl.TemperatureShutdown); HEADINI_SAME(mTempRateControl.TemperatureCheckInterval);
  HEADINI_SAME(mGateWidthControl.Valid); HEADINI_SAME(mGateWidthControl.NumberOfPoints);
  HEADINI_SAME(mGateWidthControl.GateOffsets);
  // A gate point line holds five values before version 31, for tables 0 to 4, and four values from
  // then on, for tables 0, 5, 6 and 7. The other tables are not in the file and are not compared.
  static const int kFour[] = {0, 5, 6, 7}, kFive[] = {0, 1, 2, 3, 4};
  const int* tables = v >= 31 ? kFour : kFive;
  for (int t = 0; t < (v >= 31 ? 4 : 5); ++t)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(a.mGateWidthControl.Tables[tables[t]][k], b.mGateWidthControl.Tables[tables[t]][k]) << t << k;
  // The two-index keys carry gain set 0, so nine arrays are compared there in 4 by 4 entries. The
  // four ADC2 arrays and the higher gain sets are left out because this form has no keys for them.
  if (oneGainSet) {
    for (int c = 0; c < 4; ++c)
      for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(a.COMPNORMAL[0][c][s], b.COMPNORMAL[0][c][s]);
        EXPECT_EQ(a.COMPMIN[0][c][s], b.COMPMIN[0][c][s]);
        EXPECT_EQ(a.COMPMAX[0][c][s], b.COMPMAX[0][c][s]);
        EXPECT_EQ(a.COMPRANGE[0][c][s], b.COMPRANGE[0][c][s]);
        EXPECT_EQ(a.HROFFSET[0][c][s], b.HROFFSET[0][c][s]);
        EXPECT_EQ(a.HRRANGE[0][c][s], b.HRRANGE[0][c][s]);
        EXPECT_EQ(a.VGA[0][c][s], b.VGA[0][c][s]);
        EXPECT_EQ(a.PXGA[0][c][s], b.PXGA[0][c][s]);
        EXPECT_EQ(a.CLAMP[0][c][s], b.CLAMP[0][c][s]);
      }
  } else {
    HEADINI_SAME(COMPNORMAL); HEADINI_SAME(COMPMIN); HEADINI_SAME(COMPMAX); HEADINI_SAME(COMPRANGE);
    HEADINI_SAME(HROFFSET); HEADINI_SAME(HRRANGE); HEADINI_SAME(NORMAL_ADC2); HEADINI_SAME(MIN_ADC2);
    HEADINI_SAME(MAX_ADC2); HEADINI_SAME(HROFFSET_ADC2); HEADINI_SAME(VGA); HEADINI_SAME(PXGA);
    HEADINI_SAME(CLAMP);
  }
  HEADINI_SAME(CHHRSEN); HEADINI_SAME(CHLSSEN); HEADINI_SAME(MAXLSSPEED); HEADINI_SAME(MAXHRSPEED);
  HEADINI_SAME(MAXHSSPEED); HEADINI_SAME(FITTEMP); HEADINI_SAME(EMCAL_WRITES_POS);
  // Element by element, so that just the first four coefficients of each of the 16 rows count.
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(a.EMCOEFF[i][j], b.EMCOEFF[i][j]) << i << j;
  // Three multipliers are set and written, so three floats are compared and not the whole array.
  EXPECT_EQ(0, std::memcmp(a.PREAMPMULT, b.PREAMPMULT, 3 * sizeof(float)));
  HEADINI_SAME(CRYSTALSPEED); HEADINI_SAME(TEMPOFFSETS); HEADINI_SAME(BREVAN_HCG_LOW); HEADINI_SAME(BREVAN_HCG_HIGH);
  HEADINI_SAME(BREVAN_REG_BITS); HEADINI_SAME(BREVAN_REF_OFFSET); HEADINI_SAME(BREVAN_VOLTAGES);
  HEADINI_SAME(BREVAN_CDS_SAMPLES); HEADINI_SAME(BREVAN_CDS_SAMPLES_16); HEADINI_SAME(BASELINE_TEMP_CAL);
  HEADINI_SAME(SPEED_PREAMP_STATE); HEADINI_SAME(AVAILABLESPEED);
  HEADINI_SAME(CDS_SAMPLES); HEADINI_SAME(DIGITAL_PAG_DIVIDER); HEADINI_SAME(DIGITAL_PAG_OFFSET);
  HEADINI_SAME(DIG_BIN_PAG_OFFSET); HEADINI_SAME(MIN_TEMP); HEADINI_SAME(MAX_TEMP); HEADINI_SAME(STA_LOT);
  HEADINI_SAME(STA_WAFER); HEADINI_SAME(STA_POSITION); HEADINI_SAME(COLOUR_DELTA_X); HEADINI_SAME(COLOUR_DELTA_Y);
  HEADINI_SAME(AFE_OPTIONS); HEADINI_SAME(AUTO_EM_GAIN_LEVEL); HEADINI_SAME(AUTO_EM_GAIN_WINDOW);
  HEADINI_SAME(AUTO_EM_GAIN_CONTROL);
  // Each block from here on starts at the version that brought its keys. For an older version
  // nothing is asked of these fields, since the reader may leave them as they were.
  if (v >= 30) {
    HEADINI_SAME(INTERFACETYPE); HEADINI_SAME(CAMERAHEADCONFIGURATION); HEADINI_SAME(TEMP_NUM_DECIMALPOINTS);
    HEADINI_SAME(TEMP_DAC_GET_M); HEADINI_SAME(TEMP_DAC_GET_C); HEADINI_SAME(TEMP_DAC_SET_M);
    HEADINI_SAME(TEMP_DAC_SET_C); HEADINI_SAME(DEFECT_CORRECTION); HEADINI_SAME(DEFECT_CORRECTION_ENABLED);
    HEADINI_SAME(TOPOUT_VALUE_EM); HEADINI_SAME(TOPOUT_VALUE_CONVENTIONAL); HEADINI_SAME(XCDS_SAMPLES);
    HEADINI_SAME(XDIGITAL_PAG_DIVIDER); HEADINI_SAME(XCDS_CONTROL); HEADINI_SAME(XDIGITAL_PAG_OFFSET);
    HEADINI_SAME(XDIG_BIN_PAG_OFFSET); HEADINI_SAME(ANALOGUE_PREAMP_SETTINGS);
  }
  if (v >= 32) {
    HEADINI_SAME(ADDITIONAL_DATA_ENABLED);
  }
  if (v >= 33) {
    HEADINI_SAME(TEMPERATURE_CIRCUIT_VERSION);
  }
  if (v >= 34) {
    HEADINI_SAME(DYNAMIC_CDS_OFFSET_MIN); HEADINI_SAME(DYNAMIC_CDS_OFFSET_MAX);
    HEADINI_SAME(DYNAMIC_CDS_OFFSET_RANGE); HEADINI_SAME(DYNAMIC_CDS_OFFSET_ENABLE);
  }
  if (v >= 35) {
    HEADINI_SAME(TIMING_CHIP_SHORTEN); HEADINI_SAME(TIMING_CHIP_REGISTERS); HEADINI_SAME(TIMING_CHIP_ENABLE);
    HEADINI_SAME(R2HV_CONFIG); HEADINI_SAME(R2HV_ENABLE); HEADINI_SAME(PREH_CLOCK_CONFIG);
    HEADINI_SAME(PREH_CLOCK_ENABLE);
  }
  // Before version 36 the tick interval takes over the crystal speed. Exact equality holds because
  // the filled floats end in .25.
  EXPECT_EQ(b.METADATA_TICK_INTERVAL, v >= 36 ? a.METADATA_TICK_INTERVAL : a.CRYSTALSPEED);
  // From version 37 the file decides; a version 36 copy reads back as 140 and 68 whatever the
  // original image held.
  EXPECT_EQ(b.FAN_SPEED_LOW, v >= 37 ? a.FAN_SPEED_LOW : 140);
  EXPECT_EQ(b.FAN_SPEED_HIGH, v >= 37 ? a.FAN_SPEED_HIGH : 68);
  // Both conditions are needed: product 26 at version 42 and product 22 at version 36 each read
  // back as 2.
  const bool ports = product == 22 && v >= 38;
  EXPECT_EQ(b.PORTS_AVAILABLE_PER_SENSOR_HALF, ports ? a.PORTS_AVAILABLE_PER_SENSOR_HALF : 2);
  EXPECT_EQ(b.PORTS_DIRECTION, ports ? a.PORTS_DIRECTION : 2);
  // Only the extra-large head's copy carries the high-capacity setting.
  EXPECT_EQ(b.SENSOR_HIGH_CAPACITY_CONFIG, product == 22 && v >= 39 ? a.SENSOR_HIGH_CAPACITY_CONFIG : 3);
  if (v >= 40) {
    HEADINI_SAME(VCLOCK_CONFIG); HEADINI_SAME(HCLOCK_CONFIG); HEADINI_SAME(CLOCK_CONFIG_ENABLE);
  }
  if (v >= 41) {
    HEADINI_SAME(POTS_VOLTAGES_ENABLE); HEADINI_SAME(POTS_VOLTAGES);
  }
  // Without the section all eight bits are on.
  EXPECT_EQ(b.LOW_FREQ_NOISE_SUPPRESSION, v >= 42 ? a.LOW_FREQ_NOISE_SUPPRESSION : 0xFF);
  // For other products the section is neither written nor given defaults, so there is nothing to
  // expect of these fields.
  if (product == 9 || product == 15) {
    HEADINI_SAME(INTENSF_TYPE); HEADINI_SAME(INTENSF_SER); HEADINI_SAME(ANVIS_SER); HEADINI_SAME(TEMP_OFFSET);
    HEADINI_SAME(BYTE_TEMP_OFFSET); HEADINI_SAME(MIN_MCP_DAC); HEADINI_SAME(MAX_MCP_DAC);
    HEADINI_SAME(MIN_MCP_VOLT); HEADINI_SAME(MAX_MCP_VOLT); HEADINI_SAME(TEMP_TRIP_HIGH);
    HEADINI_SAME(TEMP_TRIP_LOW); HEADINI_SAME(TEMP_TRIP_HYST); HEADINI_SAME(MCPGainTable.Gain);
    HEADINI_SAME(MCPGainTable.PhotoElectrons);
    HEADINI_SAME(mUSBGatrix.GaterVersion); HEADINI_SAME(mUSBGatrix.MaxRepRate); HEADINI_SAME(mUSBGatrix.MinGateWidth);
    HEADINI_SAME(mUSBGatrix.TessalineEnabled); HEADINI_SAME(mUSBGatrix.DirectGateEnabled);
    HEADINI_SAME(mUSBGatrix.TubeDiameter); HEADINI_SAME(mUSBGatrix.GateWidth); HEADINI_SAME(mUSBGatrix.TubeOption);
    HEADINI_SAME(mUSBGatrix.Tube_Option); HEADINI_SAME(mUSBGatrix.Photocathode); HEADINI_SAME(mUSBGatrix.Phosphor);
    HEADINI_SAME(mUSBGatrix.TubeSerial); HEADINI_SAME(mUSBGatrix.TubeType); HEADINI_SAME(mUSBGatrix.DDGSerial);
    HEADINI_SAME(mUSBGatrix.DDGType); HEADINI_SAME(mUSBGatrix.DDGVersion);
    HEADINI_SAME(mUSBGatrix.NoOfExternalOutputs); HEADINI_SAME(mUSBGatrix.GaterPLD);
    HEADINI_SAME(mUSBGatrix.MaxHeatSink); HEADINI_SAME(mUSBGatrix.HighHeatSink);
    HEADINI_SAME(mUSBGatrix.HystHeatSink); HEADINI_SAME(mUSBGatrix.MaxFrontEnd);
    HEADINI_SAME(mUSBGatrix.HighFrontEnd); HEADINI_SAME(mUSBGatrix.HystFrontEnd); HEADINI_SAME(mUSBGatrix.PAGAmpRst);
  }
}
#undef HEADINI_SAME

}  // namespace HeadIni

#endif
