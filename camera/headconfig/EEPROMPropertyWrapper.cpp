/*
 * Gives access by number to the fields of a head EEPROM image held in memory. Lookup turns an id
 * into an Item that names the field, its size and its form, and the sized Read and Write convert
 * between that form and the caller's buffer. The overloads without a size work it out from the
 * same lookup and pass it on. Writes stay in memory or go to the voltage adjuster; the EEPROM is
 * written only by Flush. Read, Write and Flush return 0 for success and 1 for failure.
 */
#include "EEPROMPropertyWrapper.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "AcqData.h"
#include "CCDVoltageAdjust.h"
#include "EEFalcorData.h"

namespace {
// Highest id that Lookup accepts; a new case above it stays unreachable until this is raised.
constexpr unsigned long kLastId = 1108;
// With another value in EMCAL_WRITES_POS[0], the count in the byte after it is treated as missing.
constexpr uint8_t kWriteCountValid = 0xEB;

// Says how a field relates to the bytes the caller sees. Size, Read and Write each switch on it,
// and a form that Read or Write does not handle ends in a default branch that returns 1.
enum class Form {
  Raw,        // bytes as in memory
  Text,       // zero-terminated text in a field with room for its terminator
  FullText,   // text filling its whole field (no terminator in memory)
  Wide32,     // 64-bit value of a signed 32-bit field
  WideU32,    // 64-bit value of an unsigned 32-bit field
  Flag32,     // 32-bit 0 or 1 of a byte flag; writing sets it for values above 0
  Bool8,      // byte 0 or 1 of a bool
  WriteCount, // the EM calibration write count with its marker
  Voltage,    // a setting of the CCD voltage adjuster
  GatePoints, // the gate point count (byte)
  GateTable,  // N floats of a gate point table
  Unknown
};

// Points into the image or the acquisition data without owning it, so it is good only while those
// live. field is null for Voltage and for GateTable, which go by which instead. bytes is one short
// of the caller's size for FullText and 0 for GateTable; Size makes up for both.
struct Item {
  Form form = Form::Unknown;
  void* field = nullptr;
  std::size_t bytes = 0;
  int which = 0;  // adjuster setting or gate table
};

// Taking the field by reference keeps an array's type, so sizeof covers all its elements.
template <typename T>
Item Raw(T& field) {
  return {Form::Raw, &field, sizeof field, 0};
}
template <std::size_t N>
Item Text(char (&field)[N]) {
  return {Form::Text, field, N, 0};
}
// bytes counts the characters alone; Size and Read add the terminator for the caller.
template <std::size_t N>
Item FullText(char (&field)[N]) {
  return {Form::FullText, field, N, 0};
}

// Maps an id to its item, byte ranges first and then the switch. Gaps such as 600 or 624 and ids
// above kLastId give an Unknown item, whose null field must not be used. writing matters for one
// id: 1067 can be read, but a write lookup stops at 1066, so there 1067 falls through to the
// default case.
Item Lookup(unsigned long id, EEFalcorData& e, AcqData& acq, bool writing) {
  if (id >= 110 && id <= 539) return {Form::Raw, acq.mVerniers + (id - 110), 1, 0};
  if (id >= 611 && id <= 622) return {Form::Raw, e.mUSBGatrix.PAGAmpRst + (id - 611), 1, 0};
  if (id >= 638 && id <= (writing ? 1066ul : 1067ul)) return {Form::Raw, acq.mVerniers + (id - 209), 1, 0};
  if (id > kLastId) return {};
  TUSBGatrixEEPROMData& g = e.mUSBGatrix;
  TGateWidthControl& gate = e.mGateWidthControl;
  switch (id) {
    case 1: return Text(e.IDSTRING);
    case 2: return Raw(e.StructureVersion);
    case 3: return Text(e.SERIALNO);
    case 4: return Text(e.DOM);
    case 5: return Text(e.RMADATE);
    case 6: return Text(e.TECHNICIAN);
    case 7: return Text(e.HEAD);
    case 8: return Text(e.DEVICE);
    case 9: return Text(e.SENSOR);
    case 10: return Text(e.GRADE);
    case 11: return Text(e.FEATURES);
    case 12: return Text(e.CCDNO);
    case 13: return Text(e.HDVERSION_OLD);
    case 14: return Raw(e.DDGADD);
    case 15: return Text(e.RMA);
    case 16: return Raw(e.COOLERTYPE);
    case 17: return Raw(e.ENGVER[0]);
    case 18: return Raw(e.ENGVER[1]);
    case 19: return Raw(e.HDTYPE);
    case 20: return Raw(e.SHUTTER);
    case 21: return Raw(e.PIXELSIZE);
    case 22: return Raw(e.EMCOEFF);
    case 23: return Raw(e.FITTEMP);
    case 24: return Raw(e.IMAGEAREA);
    case 25: return Raw(e.DARKCOLUMNS[0]);
    case 26: return Raw(e.DARKCOLUMNS[1]);
    case 27: return Raw(e.DARKROWS[0]);
    case 28: return Raw(e.DARKROWS[1]);
    case 29: return Raw(e.OVERSCAN[0]);
    case 30: return Raw(e.OVERSCAN[1]);
    case 31: return Raw(e.FTROWS);
    case 32: return Raw(e.EMPIXELS);
    case 33: return Raw(e.BASELINECORRECTION);
    case 34: return Raw(e.ABSMAXVSPD);
    case 35: return Raw(e.MAXVSPD);
    case 36: return Raw(e.MINVSPD);
    case 37: return Raw(e.VCLKEDGE);
    case 38: return Raw(e.CRYSTALSPEED);
    case 39: return Raw(e.TEMPOFFSETS);
    case 40: return Raw(e.SENSOROUTPUTS);
    case 41: return Raw(e.MAXLSSPEED);
    case 42: return Raw(e.MAXHRSPEED);
    case 43: return Raw(e.MAXHSSPEED);
    case 44: case 45: case 46: case 47: return Raw(e.CHTYPE[id - 44]);
    case 48: return Raw(e.CHPIPE);
    case 49: return Raw(e.CHFILTER);
    case 50: return Raw(e.COMPNORMAL);
    case 51: return Raw(e.COMPMIN);
    case 52: return Raw(e.COMPMAX);
    case 53: return Raw(e.COMPRANGE);
    case 54: return Raw(e.HROFFSET);
    case 55: return Raw(e.HRRANGE);
    case 56: return Raw(e.BASELINE);
    case 57: return Raw(e.CLAMPLEVEL);
    // The caller sees eight bytes but the field has four, so a Raw copy of eight would run past
    // it.
    case 58: return {Form::WideU32, &e.SWVER, 8, 0};
    case 59: return Raw(e.ASSREV);
    case 60: return Raw(e.MAPREV);
    case 61: return Raw(e.AMP_RST_V);
    case 62: return Raw(e.CDS_BIAS_V);
    case 63: return Raw(e.R2HV_DR_V);
    case 64: return Raw(e.TEMPCAL);
    case 65: return Raw(e.BASELINE_TEMP_CAL);
    case 66: return Raw(e.MAX_GAIN);
    case 67: return Raw(e.GAIN_DAC);
    case 68: return Raw(e.EXT_CDS_CAP);
    case 69: return Raw(e.DIMAJOR);
    case 70: return Raw(e.DIMINOR);
    case 71: return Raw(e.DIREVISION);
    case 72: return Text(e.DINAME);
    case 73: return {Form::Wide32, &e.DINUMBER, 8, 0};
    case 74: return {Form::WideU32, &e.SATURATIONCOUNT, 8, 0};
    case 75: return Raw(e.CHHRSEN);
    case 76: return Raw(e.CHLSSEN);
    case 77: return Raw(e.PREAMPMULT);
    case 78: return Raw(e.CHPATTERN);
    case 79: return Text(e.MASTERFILE);
    case 80: return {Form::Flag32, &e.VORNPATTERN, 4, 0};
    case 81: return Raw(e.OFFSETRANGE);
    case 82: return Raw(e.COMPRD);
    case 83: return Raw(e.COMPRW);
    case 84: return Raw(e.COMPFD);
    case 85: return Raw(e.COMPFW);
    case 86: return Raw(e.BREVAN_HCG_LOW);
    case 87: return Raw(e.BREVAN_HCG_HIGH);
    case 88: return Raw(e.BREVAN_REG_BITS);
    case 89: return Raw(e.BREVAN_REF_OFFSET);
    case 90: return Raw(e.BREVAN_VOLTAGES);
    case 91: return Raw(e.BREVAN_CDS_SAMPLES);
    case 92: return Text(e.INTENSF_TYPE);
    case 93: return Text(e.INTENSF_SER);
    case 94: return Text(e.ANVIS_SER);
    case 95: return Raw(e.TEMP_OFFSET);
    case 96: return Raw(e.BYTE_TEMP_OFFSET);
    case 97: return Raw(e.MIN_MCP_DAC);
    case 98: return Raw(e.MAX_MCP_DAC);
    case 99: return Raw(e.MIN_MCP_VOLT);
    case 100: return Raw(e.MAX_MCP_VOLT);
    case 101: return Raw(e.MCPGainTable.Gain);
    case 102: return Raw(e.MCPGainTable.PhotoElectrons);
    case 103: return Raw(e.COLOUR_DELTA_X);
    case 104: return Raw(e.COLOUR_DELTA_Y);
    case 105: return Raw(e.AFE_OPTIONS);
    case 106: return Raw(e.AUTO_EM_GAIN_LEVEL);
    case 107: return Raw(e.AUTO_EM_GAIN_WINDOW);
    case 108: return Raw(e.AUTO_EM_GAIN_CONTROL);
    case 109: return Raw(e.SPEED_PREAMP_STATE);
    case 540: return Raw(e.TEMP_TRIP_HIGH);
    case 541: return Raw(e.TEMP_TRIP_HYST);
    case 542: return {Form::WriteCount, e.EMCAL_WRITES_POS, 1, 0};
    case 543: return Raw(e.CDS_SAMPLES);
    case 544: return Raw(e.DIGITAL_PAG_DIVIDER);
    case 545: return Raw(e.DIGITAL_PAG_OFFSET);
    case 546: return Raw(e.MAX_TEMP);
    case 547: return Raw(e.MIN_TEMP);
    case 560: return Raw(e.CCD_MANUFACTURER);
    case 561: return Text(e.STA_LOT);
    case 562: return Text(e.STA_WAFER);
    case 563: return Text(e.STA_POSITION);
    case 564: return Raw(e.BREVAN_CDS_SAMPLES_16);
    case 565: return Raw(e.TEMP_TRIP_LOW);
    case 566: return {Form::Bool8, &e.mTempRateControl.TempRateControlEnable, 1, 0};
    case 567: return Raw(e.mTempRateControl.TemperatureRate);
    case 568: return Raw(e.mTempRateControl.TemperatureShutdown);
    case 569: return Raw(e.mTempRateControl.TemperatureCheckInterval);
    // 570 and 571 become voltage index 0 and 1 of the adjuster; 572 becomes 2, which Read and
    // Write take to mean its status.
    case 570: case 571: case 572: return {Form::Voltage, nullptr, 1, static_cast<int>(id - 570)};
    case 573: return Raw(e.AVAILABLESPEED);
    case 574: return Raw(e.VGA);
    case 575: return Raw(e.PXGA);
    case 576: return Raw(e.CLAMP);
    case 577: return Text(g.GaterVersion);
    case 578: return Raw(g.MaxRepRate);
    case 579: return Raw(g.MinGateWidth);
    case 580: return Raw(g.TessalineEnabled);
    case 581: return Raw(g.DirectGateEnabled);
    case 582: return Raw(g.TubeDiameter);
    case 583: return Raw(g.GateWidth);
    case 584: return Raw(g.TubeOption);
    case 585: return FullText(g.Photocathode);
    case 586: return Text(g.Phosphor);
    case 587: return Text(g.TubeSerial);
    case 588: return Raw(g.TubeType);
    case 589: return Text(g.DDGSerial);
    case 590: return Raw(g.DDGType);
    case 591: return Text(g.DDGVersion);
    case 592: return Raw(g.NoOfExternalOutputs);
    case 593: return Raw(g.GaterPLD);
    case 594: return Text(e.HDVERSION);
    case 595: return Raw(e.DIG_BIN_PAG_OFFSET);
    case 596: return Raw(g.MaxHeatSink);
    case 597: return Raw(g.HighHeatSink);
    case 598: return Raw(g.HystHeatSink);
    case 599: return Raw(g.MaxFrontEnd);
    case 601: return Raw(g.HighFrontEnd);
    case 602: return Raw(g.HystFrontEnd);
    case 604: return {Form::GatePoints, &gate.NumberOfPoints, 1, 0};
    case 605: return {Form::GateTable, nullptr, 0, 0};
    case 606: return {Form::GateTable, nullptr, 0, 1};
    // The table index does not follow the id here: 607 is table 3 and 608 is table 2.
    case 607: return {Form::GateTable, nullptr, 0, 3};
    case 608: return {Form::GateTable, nullptr, 0, 2};
    case 609: return {Form::GateTable, nullptr, 0, 4};
    case 610: return Raw(gate.GateOffsets[0]);
    case 623: return Raw(e.FAN);
    case 625: return Raw(e.FORTIFY);
    case 626: return Raw(e.XDIGITAL_PAG_OFFSET);
    case 627: return Raw(e.XDIG_BIN_PAG_OFFSET);
    case 628: return Raw(e.INTERFACETYPE);
    case 629: return Raw(e.CAMERAHEADCONFIGURATION);
    case 630: return Raw(e.TEMP_NUM_DECIMALPOINTS);
    case 631: return Raw(e.TEMP_DAC_GET_M);
    case 632: return Raw(e.TEMP_DAC_GET_C);
    case 633: return Raw(e.TEMP_DAC_SET_M);
    case 634: return Raw(e.TEMP_DAC_SET_C);
    case 635: return Raw(e.DEFECT_CORRECTION);
    case 636: return Raw(e.XCDS_SAMPLES);
    case 637: return Raw(e.XDIGITAL_PAG_DIVIDER);
    case 1068: return Raw(e.XCDS_CONTROL);
    case 1069: return Raw(e.ANALOGUE_PREAMP_SETTINGS);
    case 1070: return Raw(e.NORMAL_ADC2);
    case 1071: return Raw(e.MAX_ADC2);
    case 1072: return Raw(e.MIN_ADC2);
    case 1073: return Raw(e.HROFFSET_ADC2);
    case 1074: return Raw(gate.GateOffsets[1]);
    case 1075: return Raw(gate.GateOffsets[2]);
    case 1076: return {Form::GateTable, nullptr, 0, 5};
    case 1077: return {Form::GateTable, nullptr, 0, 6};
    case 1078: return {Form::GateTable, nullptr, 0, 7};
    case 1079: return FullText(g.Tube_Option);
    case 1080: return Raw(e.DEFECT_CORRECTION_ENABLED);
    case 1081: return Raw(e.RANGE_ADC2);
    case 1082: return Raw(e.TOPOUT_VALUE_EM);
    case 1083: return Raw(e.TOPOUT_VALUE_CONVENTIONAL);
    case 1084: return Raw(e.ADDITIONAL_DATA_ENABLED);
    case 1085: return Raw(e.TEMPERATURE_CIRCUIT_VERSION);
    case 1086: return Raw(e.DYNAMIC_CDS_OFFSET_ENABLE);
    case 1087: return Raw(e.DYNAMIC_CDS_OFFSET_MIN);
    case 1088: return Raw(e.DYNAMIC_CDS_OFFSET_MAX);
    case 1089: return Raw(e.DYNAMIC_CDS_OFFSET_RANGE);
    case 1090: return Raw(e.TIMING_CHIP_ENABLE);
    case 1091: return Raw(e.TIMING_CHIP_REGISTERS);
    case 1092: return Raw(e.TIMING_CHIP_SHORTEN);
    case 1093: return Raw(e.R2HV_ENABLE);
    case 1094: return Raw(e.R2HV_CONFIG);
    case 1095: return Raw(e.METADATA_TICK_INTERVAL);
    case 1096: return Raw(e.PREH_CLOCK_ENABLE);
    case 1097: return Raw(e.PREH_CLOCK_CONFIG);
    case 1098: return Raw(e.FAN_SPEED_LOW);
    case 1099: return Raw(e.FAN_SPEED_HIGH);
    case 1100: return Raw(e.PORTS_AVAILABLE_PER_SENSOR_HALF);
    case 1101: return Raw(e.PORTS_DIRECTION);
    case 1102: return Raw(e.SENSOR_HIGH_CAPACITY_CONFIG);
    case 1103: return Raw(e.CLOCK_CONFIG_ENABLE);
    case 1104: return Raw(e.VCLOCK_CONFIG);
    case 1105: return Raw(e.HCLOCK_CONFIG);
    case 1106: return Raw(e.POTS_VOLTAGES);
    case 1107: return Raw(e.POTS_VOLTAGES_ENABLE);
    case 1108: return Raw(e.LOW_FREQ_NOISE_SUPPRESSION);
    default: return {};
  }
}

// Limits the held count to what a table has room for, since the image may carry a larger number
// and the table copies take their length from here.
uint32_t GatePointsHeld(const TGateWidthControl& gate) {
  return std::min<uint32_t>(gate.NumberOfPoints, TGateWidthControl::kMaxPoints);
}

// Bytes a value takes in the caller's buffer.
std::size_t Size(const Item& item, const EEFalcorData& e) {
  switch (item.form) {
    case Form::Unknown: return 0;
    case Form::FullText: return item.bytes + 1;
    // Follows the current point count: 12 points give 48 bytes, and writing id 604 changes the
    // size.
    case Form::GateTable: return 4 * GatePointsHeld(e.mGateWidthControl);
    default: return item.bytes;
  }
}
}  // namespace

// Looks up as a reader does, so id 1067 reports one byte although Write refuses it. A result of 0
// can mean an unknown id, a missing image or missing acquisition data, but also a gate table
// without points.
std::size_t TEEPROMPropertyWrapper::ValueSize(unsigned long id) {
  if (mImage == nullptr || mAcq == nullptr) return 0;
  return Size(Lookup(id, *mImage, *mAcq, false), *mImage);
}

// Text is handled ahead of the size check because it needs room just for the characters present
// and a terminator. The other forms need Size bytes, checked once before the second switch, so the
// copies there have no checks of their own.
int TEEPROMPropertyWrapper::Read(unsigned long id, void* value, std::size_t size) {
  if (mImage == nullptr || mAcq == nullptr || value == nullptr) return 1;
  EEFalcorData& e = *mImage;
  const Item item = Lookup(id, e, *mAcq, false);
  if (item.form == Form::Unknown) return 1;
  unsigned char* out = static_cast<unsigned char*>(value);
  switch (item.form) {
    case Form::Text:
    case Form::FullText: {
      const char* text = static_cast<const char*>(item.field);
      // A Text field is searched up to its last byte but one, which bounds the result even if the
      // terminator is missing. Three characters in a 16-byte field need a buffer of 4.
      const std::size_t length = strnlen(text, item.form == Form::Text ? item.bytes - 1 : item.bytes);
      if (size < length + 1) return 1;
      std::memcpy(out, text, length);
      out[length] = 0;
      return 0;
    }
    default:
      break;
  }
  if (size < Size(item, e)) return 1;
  switch (item.form) {
    case Form::Raw: std::memcpy(out, item.field, item.bytes); break;
    // Sign extension keeps -1 as -1 in 64 bits, whereas WideU32 turns 0xFFFFFFFF into 4294967295.
    // memcpy puts no alignment demand on the caller's buffer.
    case Form::Wide32: {
      const int64_t wide = *static_cast<const int32_t*>(item.field);
      std::memcpy(out, &wide, 8);
      break;
    }
    case Form::WideU32: {
      const uint64_t wide = *static_cast<const uint32_t*>(item.field);
      std::memcpy(out, &wide, 8);
      break;
    }
    case Form::Flag32: {
      const int32_t flag = *static_cast<const uint8_t*>(item.field) != 0 ? 1 : 0;
      std::memcpy(out, &flag, 4);
      break;
    }
    case Form::Bool8: out[0] = *static_cast<const bool*>(item.field) ? 1 : 0; break;
    // A read can change the image here: without the marker, the count is set to 0 and the marker
    // is added.
    case Form::WriteCount:
      if (e.EMCAL_WRITES_POS[0] != kWriteCountValid) {
        e.EMCAL_WRITES_POS[0] = kWriteCountValid;
        e.EMCAL_WRITES_POS[1] = 0;
      }
      out[0] = e.EMCAL_WRITES_POS[1];
      break;
    case Form::Voltage:
      if (e.mCCDVoltageAdjust != nullptr)
        out[0] = item.which == 2 ? e.mCCDVoltageAdjust->GetVoltageAdjustStatus()
                                 : e.mCCDVoltageAdjust->GetVoltage(item.which);
      break;
    case Form::GatePoints: out[0] = static_cast<uint8_t>(e.mGateWidthControl.NumberOfPoints); break;
    case Form::GateTable:
      std::memcpy(out, e.mGateWidthControl.Tables[item.which], 4 * GatePointsHeld(e.mGateWidthControl));
      break;
    default: return 1;
  }
  return 0;
}

// Bytes beyond the item's size are ignored. Text that is too long is cut without an error, while
// for the other forms a buffer that is too small returns 1 and changes nothing.
int TEEPROMPropertyWrapper::Write(unsigned long id, const void* value, std::size_t size) {
  if (mImage == nullptr || mAcq == nullptr || value == nullptr) return 1;
  EEFalcorData& e = *mImage;
  const Item item = Lookup(id, e, *mAcq, true);
  if (item.form == Form::Unknown) return 1;
  const unsigned char* in = static_cast<const unsigned char*>(value);
  if (item.form == Form::Text || item.form == Form::FullText) {
    const std::size_t room = item.form == Form::Text ? item.bytes - 1 : item.bytes;
    // Stops at the terminator, the end of the input or the room in the field, whichever comes
    // first, so the input need not be terminated. A 16-byte Text field keeps at most 15
    // characters.
    const std::size_t length = strnlen(reinterpret_cast<const char*>(in), std::min(size, room));
    // Clearing the whole field first removes the tail of a longer old text and supplies the
    // terminator. Empty input leaves the field all zero.
    std::memset(item.field, 0, item.bytes);
    std::memcpy(item.field, in, length);
    return 0;
  }
  if (size < Size(item, e)) return 1;
  switch (item.form) {
    case Form::Raw: std::memcpy(item.field, in, item.bytes); break;
    // Eight bytes are required but four are kept, with no range check: 4294967297, which is 2^32 +
    // 1, is stored as 1.
    case Form::Wide32:
    case Form::WideU32: std::memcpy(item.field, in, 4); break;  // the low 32 bits
    // Zero and negative numbers both store 0, so -5 reads back as 0 and 7 reads back as 1.
    case Form::Flag32: {
      int32_t flag = 0;
      std::memcpy(&flag, in, 4);
      *static_cast<uint8_t*>(item.field) = flag > 0 ? 1 : 0;
      break;
    }
    case Form::Bool8: *static_cast<bool*>(item.field) = in[0] != 0; break;
    case Form::WriteCount:
      // Setting the marker together with the count keeps the next read from resetting it to 0.
      e.EMCAL_WRITES_POS[0] = kWriteCountValid;
      e.EMCAL_WRITES_POS[1] = in[0];
      break;
    case Form::Voltage:
      if (e.mCCDVoltageAdjust != nullptr) {
        if (item.which == 2)
          e.mCCDVoltageAdjust->SetVoltageAdjustStatus(in[0]);
        else
          e.mCCDVoltageAdjust->SetVoltage(item.which, in[0]);
      }
      break;
    case Form::GatePoints:
      // Refused before it is stored, so a count set here stays within the tables.
      if (in[0] > TGateWidthControl::kMaxPoints) return 1;
      e.mGateWidthControl.NumberOfPoints = in[0];
      break;
    case Form::GateTable:
      // The length comes from the count already held, so id 604 has to be written before the
      // tables. With 10 points, 40 bytes are copied and the later entries keep their old values.
      std::memcpy(e.mGateWidthControl.Tables[item.which], in, 4 * GatePointsHeld(e.mGateWidthControl));
      break;
    default: return 1;
  }
  return 0;
}

// Passes the item's own size as the buffer size, so the caller must provide at least ValueSize(id)
// bytes, which also covers the longest text with its terminator. A null value is refused by the
// sized Read.
int TEEPROMPropertyWrapper::Read(unsigned long id, void* value) {
  if (mImage == nullptr || mAcq == nullptr) return 1;
  const Item item = Lookup(id, *mImage, *mAcq, false);
  return Read(id, value, Size(item, *mImage));
}

// Values other than text are read at their full size, so the input must be that long; text is read
// up to its terminator or the room in the field.
int TEEPROMPropertyWrapper::Write(unsigned long id, void* value) {
  if (mImage == nullptr || mAcq == nullptr) return 1;
  const Item item = Lookup(id, *mImage, *mAcq, true);
  return Write(id, value, Size(item, *mImage));
}

// Stores the image as a whole, so several writes can be gathered before one call. The different
// error codes of WriteToEEPROM all become 1 here.
int TEEPROMPropertyWrapper::Flush() {
  if (mImage == nullptr) return 1;
  return mImage->WriteToEEPROM() == EEFalcorData::kSuccess ? 0 : 1;
}

// Either pointer may be null if that number is not wanted. Without an image the major number is 0
// and the call still returns 0.
int TEEPROMPropertyWrapper::Version(unsigned* major, unsigned* minor) {
  if (major != nullptr) *major = mImage != nullptr ? mImage->StructureVersion : 0;
  if (minor != nullptr) *minor = 0;
  return 0;
}
