// Turning the head EEPROM image into the settings of the camera slot: the
// head model, system and chip type, the copies into AcqData and the values
// handed to the controller. The readout side is in EEFalcorDataReadout.cpp.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "AcqData.h"
#include "CCDVoltageAdjust.h"
#include "CameraController.h"
#include "CountConvert.h"
#include "EEFalcorData.h"
#include "I2cAddress.h"
#include "TCalibImage.h"

namespace {

// Also the bound of the snprintf that writes szHead, so a longer model text is cut. An szHead that
// already exists is reused as it is and must therefore hold at least this many bytes.
constexpr int kHeadTextLength = 240;
// The cap counts the leading dash: with a two-digit tube diameter, "-18F-" already takes five
// characters and leaves three for the tube option.
constexpr int kGatrixSuffixLength = 8;

// A null text counts as not containing the part, so a model text that was not set needs no
// separate check. The match is case-sensitive.
bool Contains(const char* text, const char* part) { return text != nullptr && std::strstr(text, part) != nullptr; }

bool ProductInForSettings(int id, std::initializer_list<int> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The decimal digits at the start of text (0 when there are none), capped
// so that a long run cannot overflow.
int LeadingNumber(const char* text) {
  // Another digit is taken only while the value is below 100000000, so the result has at most nine
  // digits and fits a 32-bit int. "1234567890" gives 123456789: the tenth digit is read past but
  // not added.
  long value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)) != 0; ++text)
    if (value < 100000000L) value = value * 10 + (*text - '0');
  return static_cast<int>(value);
}

// The cast to unsigned char matters: toupper is undefined for a negative char, which a damaged
// head text can contain.
void Upper(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The loop stops at the end of the shorter text, and the last comparison then holds only if both
// ended together: "3150" against "3150A" compares the terminator with 'A' and is false.
bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// Index of the 16-bit CDS control entry for the current speed: a readout
// index outside the speed list or the table picks the first entry.
int CDSControlIndex(const AcqData& acq) {
  // With 4 speeds the limit is 4, so an index of 5 gives entry 0. A speed count of zero or below
  // makes the range test fail for every index and also gives entry 0, so the result can index a
  // 16-entry table directly.
  const int limit = std::min(acq.number_readout_speeds, 16);
  return acq.readout_index >= 0 && acq.readout_index < limit ? acq.readout_index : 0;
}

}  // namespace

int EEFalcorData::MsgBox(const char* text) {
  char buffer[kLastErrorLength];
  return std::snprintf(buffer, sizeof buffer, "%s not present", text != nullptr ? text : "");
}

// Starts from the rate settings read from the head and replaces them with fixed ones when a Falcor
// head has rate control off, the software is new enough or a USB device is present, and the model
// contains "hj". The settings are validated before they reach the controller, and acq keeps the
// validated copy. It needs szHead, so the model text must be built first.
int EEFalcorData::SetupTemperatureRateControl(AcqData& acq) {
  TTemperatureRateControl& rate = acq.mTempRateControl;
  rate = mTempRateControl;
  if (acq.bFalcor && !rate.TempRateControlEnable && mMicro != nullptr) {
    unsigned int first = 0, second = 0;
    mMicro->GetUpSoftware(&first, &second);
    if (second > 53 || mMicro->GetUSBDevicePresent()) {
      // The search runs on a lower-case copy, so "HJ" matches as well and the model text in acq
      // keeps its case.
      std::string model = acq.szHead != nullptr ? acq.szHead : "";
      for (char& c : model) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (model.find("hj") != std::string::npos) {
        rate.TempRateControlEnable = true;
        rate.TemperatureRate = 4;
        rate.TemperatureShutdown = 10;
        rate.TemperatureCheckInterval = 60;
      }
    }
  }
  rate.Validate();
  if (mMicro != nullptr) {
    // Scales the rate by the check interval's share of 60: a rate of 4 gives 4.0 with an interval
    // of 60 and 2.0 with 30. Dividing by 60.0 rather than 60 keeps intervals below 60 from
    // becoming zero.
    const double step = static_cast<double>(rate.TemperatureRate) * (rate.TemperatureCheckInterval / 60.0);
    mMicro->SetTemperatureRate(static_cast<float>(step), rate.TemperatureShutdown, rate.TempRateControlEnable);
  }
  return 0;
}

// Identity, system type and the head model text.
void EEFalcorData::UpdateHeadIdentity(AcqData& acq) {
  ICameraController* micro = mMicro;
  const int32_t version = static_cast<int32_t>(StructureVersion);

  // Skips any prefix before the first digit, so "X-1234" gives 1234. A serial without digits stops
  // at the terminator and gives 0.
  const char* serial = SERIALNO;
  while (*serial != '\0' && std::isdigit(static_cast<unsigned char>(*serial)) == 0) ++serial;
  if (micro != nullptr) micro->SetSerial(LeadingNumber(serial));

  acq.SystemOperation = 4;
  // The number starts at the third character, and the length test keeps HEAD + 2 from stepping
  // past the terminator of a shorter text. The whole run of digits counts: "AB2" gives 2 and
  // selects system 2, while "AB20" gives 20 and stays at the default 4.
  const int headNumber = std::strlen(HEAD) > 2 ? LeadingNumber(HEAD + 2) : 0;
  if (headNumber == 2)
    acq.SystemOperation = 2;
  else if ((headNumber == 3 || headNumber == 5 || headNumber == 7) && (Contains(HEAD, "HQ") || Contains(HEAD, "HW")))
    acq.SystemOperation = 5;

  std::string device = DEVICE;
  // Lower-cases the member itself, not a copy. The search for "ingaas" depends on it, and
  // UpdateReadoutSettings later builds the master file path from the lower-case name, which
  // matters where file names are case-sensitive.
  for (char* c = MASTERFILE; *c != '\0'; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  const bool inGaAs = Contains(MASTERFILE, "ingaas");
  acq.mbNoHSectionUSB = inGaAs;
  // Only the local text is replaced: a 25.0 pixel gives "90" at a width of 512 and "91" at other
  // widths, and other pixel sizes give "92". DEVICE keeps its value, which FillChannel uses in the
  // pattern file names.
  if (inGaAs) device = PIXELSIZE[0] == 25.0f ? (IMAGEAREA[0] == 512 ? "90" : "91") : "92";
  Upper(device);
  std::string head = std::string(HEAD) + device;
  if (micro != nullptr && micro->IsUSBGatrixPresent()) {
    char suffix[64];
    // The precision limits the read to the size of Tube_Option, so the field need not end in a
    // terminator. GateWidth is printed as a character, not as a number.
    std::snprintf(suffix, sizeof suffix, "-%u%c-%.*s", static_cast<unsigned>(mUSBGatrix.TubeDiameter),
                  static_cast<char>(mUSBGatrix.GateWidth), static_cast<int>(sizeof mUSBGatrix.Tube_Option),
                  mUSBGatrix.Tube_Option);
    head += std::string(suffix).substr(0, kGatrixSuffixLength);
  } else if (std::strlen(SENSOR) > 1) {
    head += std::string("_") + SENSOR;
  }
  // Allocated once and then reused on later updates, so pointers to the text stay good while its
  // content changes.
  if (acq.szHead == nullptr) acq.szHead = new char[kHeadTextLength];
  std::snprintf(acq.szHead, kHeadTextLength, "%s", head.c_str());
  const char* model = acq.szHead;

  // Both stay 0 without a controller, so the version test for the external shutter below fails.
  unsigned char major = 0, minor = 0;
  if (micro != nullptr) {
    micro->I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::MajorVersion, &major);
    micro->I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::MinorVersion, &minor);
  }

  acq.mbExternalShutterControl = false;
  acq.mInternalShutter = SHUTTER;
  acq.mInternalFan = FAN;
  acq.mFortify = FORTIFY;
  // The version has to be later than 1.5: 1.6 and 2.0 pass, 1.5 does not.
  if (SHUTTER == 1 && Contains(model, "163") && (major > 1 || (major == 1 && minor > 5)))
    acq.mbExternalShutterControl = true;

  acq.mEPROMVersion = version;
  acq.mbCarrowHead = micro != nullptr && micro->IsCarrowPresent();

  if (version < 24) {
    // Five bytes are copied without a terminator, so the sixth is set by hand.
    std::memcpy(acq.mHeadboard, HDVERSION_OLD, 5);
    acq.mHeadboard[5] = '\0';
    if (SHUTTER == 1) {
      // Read as signed, so a byte of 0x80 or above is negative and passes none of the letter tests
      // below.
      const signed char board = static_cast<signed char>(HDVERSION_OLD[0]);
      static const struct {
        const char* fragment;
        char above;
      } kBoards[] = {{"413", 'C'}, {"352", 'R'}, {"627", 'A'}, {"549", 'A'}};
      // The first fragment found in the model decides alone, even if a later one would match too.
      // A "413" model needs a board letter after 'C': 'D' enables external shutter control, 'C'
      // does not.
      for (const auto& rule : kBoards) {
        if (!Contains(model, rule.fragment)) continue;
        if (board > rule.above) acq.mbExternalShutterControl = true;
        break;
      }
    }
  } else {
    std::memcpy(acq.mSystemConfig, HDVERSION, 2);
    acq.mSystemConfig[2] = '\0';
    // From structure version 24 the model alone decides; no board letter is compared, and "352" is
    // not among the models.
    if (SHUTTER == 1 && (Contains(model, "413") || Contains(model, "549") || Contains(model, "627")))
      acq.mbExternalShutterControl = true;
  }

  acq.ChipType = 1;
  int product = 0;
  if (micro != nullptr) micro->GetProductID(&product);
  // A product above 0 can only have come from the controller, so micro is not null inside this
  // block.
  if (product > 0) {
    acq.mbNoVertClockVoltI2C = false;
    if (micro->IsBrevanType()) {
      acq.mbBrevanType = true;
      acq.mBrevanCapabilities.SetHeadModel(model);
      // For this type ChipType stays 1 only when the head has at least one FT row and the
      // capabilities report FT as available. The capabilities need the head model first, hence
      // SetHeadModel before the question.
      acq.ChipType = FTROWS >= 1 ? (acq.mBrevanCapabilities.IsFTAvailable() ? 1 : 0) : 0;
    } else if (micro->IsOstrelPresent()) {
      acq.bEMClockCompensation = false;
    } else {
      acq.ChipType = 0;
    }
  }
  // Placed after the product block so that it wins: a "3150" device ends with ChipType 0 whatever
  // the controller reported.
  if (EqualIgnoringCase(DEVICE, "3150")) acq.ChipType = 0;

  unsigned char engineMajor = 0, engineMinor = 0;
  if (micro != nullptr) micro->GetEngineVersionFromFPGA(engineMajor, engineMinor);
  // Engine 20.0 does not count, while 20.1 and 21.0 do. The structure version must also be above
  // 14 for the flag to be set.
  const bool secondGeneration = (engineMajor == 20 && engineMinor != 0) || engineMajor > 20;
  acq.SetIsV2Brevan(secondGeneration && version > 14 ? 1 : 0);

  const bool gatrix = micro != nullptr && micro->IsUSBGatrixPresent();
  acq.mMinVerticalClockVoltages = gatrix ? 3 : 5;
  acq.mVerticalClockVoltageStep = gatrix ? -50 : 25;
  acq.miNumberVerticalClockVoltages = acq.mMinVerticalClockVoltages;

  acq.mCrystalSpeed = CRYSTALSPEED;
  acq.mMetadataTickInterval = METADATA_TICK_INTERVAL;
  acq.mEngineVersion = ENGVER[0];
  acq.mEngineRevision = ENGVER[1];
  acq.mTemperatureOffsets[0] = TEMPOFFSETS[0];
  acq.mTemperatureOffsets[1] = TEMPOFFSETS[1];
  if (micro != nullptr) micro->SetTemperatureOffset(static_cast<char>(TEMPOFFSETS[1]));

  // Has to follow the building of szHead, since it searches the model text for "hj".
  SetupTemperatureRateControl(acq);

  TUSBGatrixEEPROMData& gated = acq.mUSBGatrixEEPROMData;
  gated.MaxHeatSink = mUSBGatrix.MaxHeatSink;
  gated.HighHeatSink = mUSBGatrix.HighHeatSink;
  gated.HystHeatSink = mUSBGatrix.HystHeatSink;
  gated.MaxFrontEnd = mUSBGatrix.MaxFrontEnd;
  gated.HighFrontEnd = mUSBGatrix.HighFrontEnd;
  gated.HystFrontEnd = mUSBGatrix.HystFrontEnd;
  std::memcpy(gated.PAGAmpRst, mUSBGatrix.PAGAmpRst, sizeof gated.PAGAmpRst);

  acq.pixel_width = PIXELSIZE[0];
  acq.pixel_height = PIXELSIZE[1];
  TCalibImage::DefaultPixel(acq.pixel_width, acq.pixel_height);
}

// Geometry; the caller's overrides win over the image.
void EEFalcorData::UpdateGeometry(AcqData& acq) {
  // Of the two sensor dimensions only the width can be overridden here. The chosen width also goes
  // to mRealCCD and mHeadWidth below, and UpdateReadoutSettings later fits the full-image area to
  // it, so the geometry must be set first.
  acq.no_horizontal_pixels = acq.mAdjustHorizontalPixels != 0 ? acq.mUserHorizontalPixels : IMAGEAREA[0];
  acq.no_vertical_pixels = IMAGEAREA[1];
  acq.mRealCCD.x = acq.no_horizontal_pixels;
  acq.mRealCCD.y = acq.no_vertical_pixels;
  acq.right_dummy_pixels = DARKCOLUMNS[1];
  acq.left_dummy_pixels = DARKCOLUMNS[0];
  acq.top_dummy_pixels = DARKROWS[0];
  acq.bottom_dummy_pixels = DARKROWS[1];
  acq.mNumAmplifiers = SENSOROUTPUTS;
  acq.mEMCCDRegisterSize = acq.mAdjustEMCCDRegisterSize != 0 ? acq.mUserEMCCDRegisterSize : EMPIXELS;
  acq.mFTStorageRows = FTROWS;
  acq.mBaselineCorrection = BASELINECORRECTION;
  acq.mNoDarkColumnsLeft = DARKCOLUMNS[0];
  acq.mNoDarkColumnsRight = DARKCOLUMNS[1];
  acq.mNoDarkRowsTop = DARKROWS[0];
  acq.mNoDarkRowsBottom = DARKROWS[1];
  acq.mNoOverScanLeft = OVERSCAN[0];
  acq.mNoOverScanRight = OVERSCAN[1];
  // The order here is right, left, top, bottom, whereas DARKCOLUMNS holds the left count first.
  // Copying the array straight across would swap the two sides.
  acq.mHeadDummyPixels[0] = acq.right_dummy_pixels;
  acq.mHeadDummyPixels[1] = acq.left_dummy_pixels;
  acq.mHeadDummyPixels[2] = acq.top_dummy_pixels;
  acq.mHeadDummyPixels[3] = acq.bottom_dummy_pixels;
  acq.mHeadWidth = acq.no_horizontal_pixels;
  acq.mHeadHeight = acq.no_vertical_pixels;

  acq.mBaseline = BASELINE;
  acq.mBaselineClampLevel = CLAMPLEVEL;
  acq.mAmpRstVoltage = static_cast<int16_t>(AMP_RST_V);
  acq.mCDSBiasVoltage = static_cast<int16_t>(CDS_BIAS_V);
  acq.maxGain = MAX_GAIN;
  acq.mGainDAC = GAIN_DAC;
  acq.mExtCDSCap = EXT_CDS_CAP;
  acq.mR2HVDrVoltage = static_cast<int16_t>(R2HV_DR_V);
  acq.mTempCal = static_cast<int16_t>(TEMPCAL);
  acq.mModelTypeMajor = DIMAJOR;
  acq.mModelTypeMinor = DIMINOR;
  acq.mModelTypeRevision = DIREVISION;
  // The precision stops the read one byte short of the end of DINAME, so a name that fills its
  // field without a terminator is not read past. snprintf cuts the text to the destination and
  // terminates it.
  std::snprintf(acq.mCameraFriendlyName, sizeof acq.mCameraFriendlyName, "%.*s", static_cast<int>(sizeof DINAME - 1),
                DINAME);
  acq.mSerialNumber = DINUMBER;
  acq.mMinMCPDAC = MIN_MCP_DAC;
  acq.mMaxMCPDAC = MAX_MCP_DAC;
  acq.mMinMCPPot = MIN_MCP_VOLT;
  acq.mMaxMCPPot = MAX_MCP_VOLT;
  acq.mTempTripHigh = TEMP_TRIP_HIGH;
  acq.mTempTripHyst = TEMP_TRIP_HYST;
  acq.mTempTripLow = TEMP_TRIP_LOW;
  for (int i = 0; i < 10; ++i) {
    acq.mMCPGainTableDAC[i] = static_cast<int32_t>(MCPGainTable.Gain[i]);
    acq.mMCPGainTablePhotons[i] = MCPGainTable.PhotoElectrons[i];
  }
  acq.mDeltaX = COLOUR_DELTA_X;
  acq.mDeltaY = COLOUR_DELTA_Y;
  acq.mOptions = AFE_OPTIONS;
}

// CDS and pre-amp tables.
void EEFalcorData::UpdateCDSTables(AcqData& acq) {
  ICameraController* micro = mMicro;
  const int32_t version = static_cast<int32_t>(StructureVersion);

  const bool cds16 = micro != nullptr && micro->Is16BitCDS();
  acq.mBrevanHCGLow = BREVAN_HCG_LOW;
  acq.mBrevanHCGHigh = BREVAN_HCG_HIGH;
  // With 16-bit CDS the register value depends on the readout speed and comes from a table;
  // otherwise one value serves all speeds.
  acq.mBrevanRegisterBits = cds16 ? XCDS_CONTROL[CDSControlIndex(acq)] : BREVAN_REG_BITS;
  if (micro != nullptr)
    micro->SetBrevanCDSControl(static_cast<char>(acq.mBrevanRegisterBits), reinterpret_cast<char*>(BREVAN_REF_OFFSET),
                               reinterpret_cast<char*>(BREVAN_CDS_SAMPLES), acq.number_readout_speeds,
                               BREVAN_CDS_SAMPLES_16);
  // Kept within 0..4 because a negative count would turn into a huge size in the copy. With 2
  // speeds two bytes are copied and the rest of the destination keeps its content; with 6 speeds
  // four are copied.
  const int offsets = std::min(std::max(acq.number_readout_speeds, 0), 4);
  std::memcpy(acq.mBrevanReferenceOffsets, BREVAN_REF_OFFSET, static_cast<std::size_t>(offsets));
  std::memcpy(acq.mVerticalClockVoltages, BREVAN_VOLTAGES, sizeof acq.mVerticalClockVoltages);
  std::memcpy(acq.mBrevanCDSSamples, BREVAN_CDS_SAMPLES, sizeof acq.mBrevanCDSSamples);
  std::memcpy(acq.mBrevanCDSSamples16, BREVAN_CDS_SAMPLES_16, sizeof acq.mBrevanCDSSamples16);

  // Values are carried over rather than the pointer, so acq keeps its own adjust object. Either
  // object may be absent, and then nothing is copied.
  if (mCCDVoltageAdjust != nullptr) {
    const unsigned char first = mCCDVoltageAdjust->GetVoltage(0);
    const unsigned char second = mCCDVoltageAdjust->GetVoltage(1);
    const unsigned char status = mCCDVoltageAdjust->GetVoltageAdjustStatus();
    if (acq.mCCDVoltageAdjust != nullptr) {
      acq.mCCDVoltageAdjust->SetVoltage(0, first);
      acq.mCCDVoltageAdjust->SetVoltage(1, second);
      acq.mCCDVoltageAdjust->SetVoltageAdjustStatus(status);
    }
  }

  // Without a digital pre-amp the dividers in the head image itself are overwritten with the CDS
  // sample counts. This must come before the copy into mPAGDividers and before SetCDSControl,
  // which both read DIGITAL_PAG_DIVIDER.
  const bool digitalPreAmp = micro != nullptr && micro->IsDigitalPreAmpPresent(0);
  for (int i = 0; i < 4; ++i) {
    acq.mCDSSamples[i] = CDS_SAMPLES[i];
    if (!digitalPreAmp) DIGITAL_PAG_DIVIDER[i] = CDS_SAMPLES[i];
  }
  std::memcpy(acq.mPAGDividers, DIGITAL_PAG_DIVIDER, sizeof acq.mPAGDividers);
  std::memcpy(acq.mPAGOffsets, DIGITAL_PAG_OFFSET, sizeof acq.mPAGOffsets);
  std::memcpy(acq.mBinnedPAGOffsets, DIG_BIN_PAG_OFFSET, sizeof acq.mBinnedPAGOffsets);

  // Without 16-bit CDS these fields of acq keep what they held before. Below version 34 the
  // dynamic offset is switched off by its flag alone, and the offset tables are left untouched.
  if (cds16) {
    std::memcpy(acq.m16BitCDSControl, XCDS_CONTROL, sizeof acq.m16BitCDSControl);
    std::memcpy(acq.m16BitCDSSamples, XCDS_SAMPLES, sizeof acq.m16BitCDSSamples);
    std::memcpy(acq.m16BitPAGDividers, XDIGITAL_PAG_DIVIDER, sizeof acq.m16BitPAGDividers);
    std::memcpy(acq.m16BitPAGOffsets, XDIGITAL_PAG_OFFSET, sizeof acq.m16BitPAGOffsets);
    std::memcpy(acq.m16BitBinnedPAGOffsets, XDIG_BIN_PAG_OFFSET, sizeof acq.m16BitBinnedPAGOffsets);
    if (version < 34) {
      acq.mDynamicCDSOffsetEnabled = 0;
    } else {
      // Fixed order of the three tables: minimum at 0, maximum at 1, range at 2.
      std::memcpy(acq.mDynamicCDSOffsetTables[0], DYNAMIC_CDS_OFFSET_MIN, sizeof acq.mDynamicCDSOffsetTables[0]);
      std::memcpy(acq.mDynamicCDSOffsetTables[1], DYNAMIC_CDS_OFFSET_MAX, sizeof acq.mDynamicCDSOffsetTables[1]);
      std::memcpy(acq.mDynamicCDSOffsetTables[2], DYNAMIC_CDS_OFFSET_RANGE, sizeof acq.mDynamicCDSOffsetTables[2]);
      acq.mDynamicCDSOffsetEnabled = DYNAMIC_CDS_OFFSET_ENABLE;
    }
  }

  if (micro != nullptr && micro->IsDefectCorrectionAvailableViaFPGA()) {
    std::memcpy(acq.mDefectColumns, DEFECT_CORRECTION, sizeof acq.mDefectColumns);
    acq.mColumnCorrectionEnabled = DEFECT_CORRECTION_ENABLED;
  }

  acq.mAdditionalDataEnabled = ADDITIONAL_DATA_ENABLED;
  if (micro != nullptr) micro->SetupAdditionalDataObjects();

  acq.mTemperatureCircuitVersion = TEMPERATURE_CIRCUIT_VERSION;
  acq.mFanSpeedLow = FAN_SPEED_LOW;
  acq.mFanSpeedHigh = FAN_SPEED_HIGH;
  acq.mPortsAvailablePerSensorHalf = PORTS_AVAILABLE_PER_SENSOR_HALF;
  acq.mPortsDirection = PORTS_DIRECTION;
  acq.mSensorHighCapacityConfig = SENSOR_HIGH_CAPACITY_CONFIG;

  const bool falcorUltra = micro != nullptr && micro->IsFalcorUltraPresent();
  // Tests the circuit version just copied into acq, so that assignment has to stay above this
  // block.
  if (micro != nullptr && (falcorUltra || acq.mTemperatureCircuitVersion != 0)) {
    micro->SetTemperatureControl(TEMP_DAC_GET_M, TEMP_DAC_GET_C, TEMP_DAC_SET_M, TEMP_DAC_SET_C);
    micro->SetTemperatureDecimalPlaces(TEMP_NUM_DECIMALPOINTS);
  }
  if (micro != nullptr) {
    // The two calls differ in the control value, the samples and the dividers. The last four
    // arguments are the same, so the controller receives both the plain and the X offset tables in
    // either case.
    if (cds16)
      micro->SetCDSControl(static_cast<char>(XCDS_CONTROL[CDSControlIndex(acq)]), XCDS_SAMPLES, XDIGITAL_PAG_DIVIDER,
                           DIGITAL_PAG_OFFSET, DIG_BIN_PAG_OFFSET, XDIGITAL_PAG_OFFSET, XDIG_BIN_PAG_OFFSET);
    else
      micro->SetCDSControl(static_cast<char>(BREVAN_REG_BITS), CDS_SAMPLES, DIGITAL_PAG_DIVIDER, DIGITAL_PAG_OFFSET,
                           DIG_BIN_PAG_OFFSET, XDIGITAL_PAG_OFFSET, XDIG_BIN_PAG_OFFSET);
  }
  if (falcorUltra) {
    acq.mTopoutValueEM = TOPOUT_VALUE_EM;
    acq.mTopoutValueConventional = TOPOUT_VALUE_CONVENTIONAL;
  }
  for (int i = 0; i < AcqData::kMaxEnabledFlags; ++i) acq.mSpeedEnabled[i] = AVAILABLESPEED[i] != 0;
}

// Hardware tables that only newer structure versions carry.
void EEFalcorData::UpdateNewerHardwareTables(AcqData& acq) {
  const int32_t version = static_cast<int32_t>(StructureVersion);

  // For an older image only the enable flags are cleared; the tables in acq keep their earlier
  // content, so a reader has to check the flag before using a table. The blocks for versions 37
  // and 40 work the same way.
  if (version < 35) {
    acq.mTimingChipEnabled = 0;
    acq.mR2HVEnabled = 0;
  } else {
    std::memcpy(acq.mTimingChipConfig.words, TIMING_CHIP_REGISTERS, sizeof acq.mTimingChipConfig.words);
    std::memcpy(acq.mTimingChipConfig.bytes, TIMING_CHIP_SHORTEN, sizeof acq.mTimingChipConfig.bytes);
    std::memcpy(acq.mR2HVSettings, R2HV_CONFIG, sizeof acq.mR2HVSettings);
    acq.mTimingChipEnabled = TIMING_CHIP_ENABLE;
    acq.mR2HVEnabled = R2HV_ENABLE;
  }
  if (version < 37) {
    acq.mPreHClockEnabled = 0;
  } else {
    std::memcpy(acq.mPreHClockSettings, PREH_CLOCK_CONFIG, sizeof acq.mPreHClockSettings);
    acq.mPreHClockEnabled = PREH_CLOCK_ENABLE;
  }
  if (version < 40) {
    acq.mClockConfigsEnabled = 0;
  } else {
    std::memcpy(acq.mClockConfigs.vertical, VCLOCK_CONFIG, sizeof acq.mClockConfigs.vertical);
    std::memcpy(acq.mClockConfigs.horizontal, HCLOCK_CONFIG, sizeof acq.mClockConfigs.horizontal);
    acq.mClockConfigsEnabled = CLOCK_CONFIG_ENABLE;
  }
  acq.mPotsEnabled = POTS_VOLTAGES_ENABLE != 0;
  // The table is taken from version 41 on and only with its enable value set. Otherwise it is
  // zeroed, unlike the tables above, so voltages from an earlier head do not remain.
  const bool pots = version > 40 && POTS_VOLTAGES_ENABLE != 0;
  // The copy is sized by the destination, so a difference in layout would read past POTS_VOLTAGES
  // or leave part of it out. This makes such a change fail to compile.
  static_assert(sizeof acq.mPotsVoltages == sizeof POTS_VOLTAGES, "pots voltage table layout");
  if (pots)
    std::memcpy(acq.mPotsVoltages, POTS_VOLTAGES, sizeof acq.mPotsVoltages);
  else
    std::memset(acq.mPotsVoltages, 0, sizeof acq.mPotsVoltages);
  // Needs version 42 or later; for older images the value already in acq stays.
  if (version > 41) acq.mLowFrequencyNoiseSuppression = LOW_FREQ_NOISE_SUPPRESSION;
}

// Checks the identity text before anything in acq is changed, then fills acq in a fixed order:
// identity, geometry, CDS tables, readout. The later steps read what the earlier ones set, such as
// the model text and the pixel counts. The return value is kIdentityError or the result of
// UpdateReadoutSettings.
int EEFalcorData::UpdateAcqData(AcqData& acq) {
  if (std::strcmp(IDSTRING, "Kelvo") != 0) {
    SetLastErrorText("Error in EEPROM");
    return kIdentityError;
  }
  UpdateHeadIdentity(acq);
  UpdateGeometry(acq);
  UpdateCDSTables(acq);

  ICameraController* micro = mMicro;
  const int32_t version = static_cast<int32_t>(StructureVersion);
  const char* model = acq.szHead;
  // A readout error does not end the update: the remaining settings are still filled in and the
  // code is returned at the end. The caller has to look at the result, since IsValid is set to 1
  // either way.
  const int result = UpdateReadoutSettings(acq);

  acq.IsValid = 1;
  acq.oldVornINI = VORNPATTERN != 0;

  // Starts as 1 for a gain DAC value of 12 and as 0 otherwise. From structure version 9 on, a
  // RealToEM result above 0 for MAX_GAIN replaces either with 2.
  acq.mEMGainMode = acq.mGainDAC == 12 ? 1 : 0;
  int registerValue = 0;
  if (version > 8 && micro != nullptr && micro->RealToEM(acq, MAX_GAIN, &registerValue) > 0) acq.mEMGainMode = 2;
  if (micro != nullptr) {
    // Needs the master file path that UpdateReadoutSettings stored; that buffer exists even when
    // the name was refused, and then holds an empty text.
    micro->TestCropModeSupported(acq.mMasterFile);
    micro->GetBrevanTypeVerticalClockVoltage(acq);
  }
  // Products 1, 15 and 9 are ruled out at once. For those in the second list the capabilities
  // decide, so product 14 may go either way, while a product in neither list, such as 2, keeps the
  // result of the model and photon counting tests.
  bool emGain = !Contains(model, "3150") && acq.PhotonCountingCCD == 1 && !ProductInForSettings(mProductId, {1, 15, 9});
  if (emGain && ProductInForSettings(mProductId, {14, 13, 21, 17, 18, 5, 12, 26, 22}))
    emGain = acq.mBrevanCapabilities.IsEMGainAvailable();
  acq.mbEMRegisterPresent = emGain;
  acq.mbDumpGate = micro != nullptr && micro->IsDumpGateAvailable(&acq);
  if (version > 28 && acq.GetCountConvertInstance() != nullptr)
    acq.GetCountConvertInstance()->SetAvailability(FORTIFY > 0);
  const bool dualPreAmp = micro != nullptr && micro->IsDualPreAmpPresent();
  acq.SetDualPreAmpPresent(dualPreAmp);
  // The gain codes are copied only from version 30 on and with the dual pre-amp present; otherwise
  // acq keeps its earlier codes, and the presence flag set just above tells the two cases apart
  // only as far as the hardware goes.
  if (version > 29 && dualPreAmp)
    std::memcpy(acq.mDualPreAmpGainCodes, ANALOGUE_PREAMP_SETTINGS, sizeof acq.mDualPreAmpGainCodes);

  UpdateNewerHardwareTables(acq);
  return result;
}
