// The INI text copy of the head EEPROM image: [System], [Cooling], [PCX-40],
// the head section and the sections later heads added. The copy doubles as a
// detector INI, which is why it carries fixed controller and head keys that
// no image field backs.
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AcqData.h"
#include "CCDVoltageAdjust.h"
#include "CountConvert.h"
#include "EEStruct.h"
#include "EEStructIniIO.h"
#include "KelvoIniParser.h"
#include "PrivateProfile.h"

namespace EEIni {
namespace {
// Created on first use and kept for the life of the program. FormatReal and ParseReal share it, so
// numbers are written and read with a decimal point under any user locale.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}
}  // namespace

// When no number starts at text the result is 0 and end equals text, which is how a caller tells a
// missing number from a real zero. A comma ends the number: "1,8" gives 1 and leaves end at the
// comma.
double ParseReal(const char* text, const char** end) {
  char* stop = nullptr;
  const double v = strtod_l(text, &stop, CLocale());
  if (end != nullptr) *end = stop;
  return stop == text ? 0.0 : v;
}

// Number and Real end here too. A failure is remembered in mOk instead of being returned, so
// WriteToFile can make its many calls unchecked and ask once before it saves.
void Writer::Text(const char* section, const char* key, const char* value) {
  // A value ends at its line: texts from the chip that carry a line break
  // must not add lines (keys or sections) of their own to the file. The
  // reader never sees past the break anyway.
  const std::string line(value, std::strcspn(value, "\r\n"));
  if (mDocument.WriteString(section, key, line.c_str()) != 0) mOk = false;
}

void Writer::Number(const char* section, const char* key, long long value) {
  // The longest value, -9223372036854775808, takes 20 characters and the terminator, so 32 bytes
  // are enough.
  char text[32];
  std::snprintf(text, sizeof text, "%lld", value);
  Text(section, key, text);
}

std::string FormatReal(float value) {
  char text[64];
  // "%g" with a decimal point whatever the thread's locale.
  const locale_t previous = uselocale(CLocale());
  // Six significant digits hide the rounding of a float: 3.4f gives "3.4", not 3.4000001. Large
  // values take an exponent, such as "1.23457e+06", which ParseReal also accepts.
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  // The switch affects the calling thread only, and has to be undone before returning or the
  // caller would go on in the C locale.
  uselocale(previous);
  return text;
}

void Writer::Real(const char* section, const char* key, float value) { Text(section, key, FormatReal(value).c_str()); }

std::string Reader::Text(const char* section, const char* key, const char* defaultValue,
                         unsigned int size) const {
  // The size counts the terminator, so a size of n yields at most n - 1 characters. Two bytes are
  // the least, which leaves room for one character.
  std::vector<char> buffer(size < 2 ? 2 : size, '\0');
  GetPrivateProfileString(section, key, defaultValue, buffer.data(), static_cast<unsigned int>(buffer.size()),
                          mPath);
  buffer.back() = '\0';
  return std::string(buffer.data());
}

long Reader::Int(const char* section, const char* key, int defaultValue) const {
  return GetPrivateProfileInt(section, key, defaultValue, mPath);
}

// Differs from Int in that the default is a text and parsing is done here: "12abc" gives 12, and a
// key that is present without a number gives 0, not the default.
long Reader::Dec(const char* section, const char* key, const char* defaultValue) const {
  return static_cast<long>(std::strtoll(Text(section, key, defaultValue).c_str(), nullptr, 10));
}

unsigned long Reader::UnsignedDec(const char* section, const char* key, const char* defaultValue) const {
  return static_cast<unsigned long>(std::strtoull(Text(section, key, defaultValue).c_str(), nullptr, 10));
}

// The default applies only when the key is missing; a present value that is not a number gives 0.
float Reader::Real(const char* section, const char* key, const char* defaultValue) const {
  return static_cast<float>(ParseReal(Text(section, key, defaultValue).c_str()));
}

}  // namespace EEIni

using EEIni::Key;
using EEIni::Narrow;

namespace {
// The position is the COOLERTYPE code, used to write the name and to find the code again.
// Reordering the names would change the meaning of existing images.
const char* const kCoolerModes[] = {"Single", "Three", "Vacuum", "Unknown", "Four", "Unlimited"};


// A text cut to a field of N bytes (N - 1 characters and the terminator).
template <std::size_t N>
void CopyCut(char (&field)[N], const std::string& text) {
  // Clearing first pads the rest with zeros, and stopping at N - 1 keeps the last byte as
  // terminator: "12345" in a field of four bytes becomes "123".
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

std::vector<std::string> Split(const std::string& text, char separator, bool skipEmpty) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // Running while start equals the size lets an empty last item appear: "a," gives "a" and "".
  // With skipEmpty such items vanish and later ones move up, so "12,,8" gives 8 as the second
  // item. An empty text gives one empty item, or none with skipEmpty.
  while (start <= text.size()) {
    std::size_t at = text.find(separator, start);
    if (at == std::string::npos) at = text.size();
    std::string item = text.substr(start, at - start);
    if (!(skipEmpty && item.empty())) items.push_back(item);
    start = at + 1;
  }
  return items;
}

std::string RealList(const float* values, int count) {
  std::string list;
  for (int i = 0; i < count; ++i) list += (i ? "," : "") + EEIni::FormatReal(values[i]);
  return list;
}

// Fields copied from the chip may fill their whole width without a terminator; the bounded length
// keeps the read inside the field.
std::string FieldText(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }

// Three exactly equal multipliers mean one gain set, which selects the short compensation keys.
// The fourth multiplier is not compared, and neither WriteToFile nor ReadFromFile handles it in
// PreAmpMult.
bool DefaultGainSetOnly(const float (&mult)[4]) { return mult[0] == mult[1] && mult[1] == mult[2]; }

// The name of the head section and the [System] "Head" value.
std::string HeadSectionName(const EEStruct& e) {
  // HEAD "HX5", DEVICE "12" and SENSOR "BV" give "HX512_BV". A suffix of one character is left
  // out, and ReadFromFile follows the same rule when it builds the section name.
  std::string name = FieldText(e.HEAD, sizeof e.HEAD) + FieldText(e.DEVICE, sizeof e.DEVICE);
  const std::string suffix = FieldText(e.SENSOR, sizeof e.SENSOR);
  if (suffix.size() > 1) name += "_" + suffix;
  std::string upper = FieldText(e.HEAD, sizeof e.HEAD);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The search ignores case through the upper-cased copy; the name itself keeps its spelling. The
  // addition is cut to five characters, which a two-digit diameter fills exactly: 18 gives
  // "_18mm".
  if (upper.find("HQ3") != std::string::npos)
    name += ("_" + std::to_string(static_cast<unsigned>(e.mUSBGatrix.TubeDiameter)) + "mm").substr(0, 5);
  return name;
}

// The compensation table keys of one entry, for both directions.
template <typename Visit>
void ForEachCompensationKey(EEStruct& e, Visit visit) {
  // Read in the int form; -1 marks an entry the file does not name.
  const auto key = [&](const std::string& name, auto& field) { visit(EEIni::IntKey(name.c_str(), -1), field); };
  // The key form depends on PREAMPMULT, so a reader must have filled that field from the same file
  // before calling this. Otherwise it would look for keys the file does not have.
  if (DefaultGainSetOnly(e.PREAMPMULT)) {
    for (int k = 1; k <= 4; ++k)
      for (int s = 1; s <= 4; ++s) {
        // The short keys carry channel and position, both counted from 1, and always belong to
        // gain set 0: "ChNormal23" is COMPNORMAL[0][1][2].
        const int g = 0, c = k - 1, p = s - 1;
        key(Key("ChNormal%d%d", k, s), e.COMPNORMAL[g][c][p]);
        key(Key("ChMin%d%d", k, s), e.COMPMIN[g][c][p]);
        key(Key("ChMax%d%d", k, s), e.COMPMAX[g][c][p]);
        key(Key("ChRange%d%d", k, s), e.COMPRANGE[g][c][p]);
        key(Key("ChHROffset%d%d", k, s), e.HROFFSET[g][c][p]);
        key(Key("ChHRRange%d%d", k, s), e.HRRANGE[g][c][p]);
        key(Key("ChVGA%d%d", k, s), e.VGA[g][c][p]);
        key(Key("ChPxGA%d%d", k, s), e.PXGA[g][c][p]);
        key(Key("ChClamp%d%d", k, s), e.CLAMP[g][c][p]);
      }
    return;
  }
  for (int gi = 1; gi <= 3; ++gi)
    for (int k = 1; k <= 4; ++k)
      for (int s = 1; s <= 8; ++s) {
        // The long keys put the gain set first: "ChNormal312" is COMPNORMAL[2][0][1].
        const int g = gi - 1, c = k - 1, p = s - 1;
        key(Key("ChNormal%d%d%d", gi, k, s), e.COMPNORMAL[g][c][p]);
        key(Key("ChMin%d%d%d", gi, k, s), e.COMPMIN[g][c][p]);
        key(Key("ChMax%d%d%d", gi, k, s), e.COMPMAX[g][c][p]);
        key(Key("ChRange%d%d%d", gi, k, s), e.COMPRANGE[g][c][p]);
        key(Key("ChHROffset%d%d%d", gi, k, s), e.HROFFSET[g][c][p]);
        key(Key("ChHRRange%d%d%d", gi, k, s), e.HRRANGE[g][c][p]);
        key(Key("ChNormalADC2%d%d%d", gi, k, s), e.NORMAL_ADC2[g][c][p]);
        key(Key("ChMinADC2%d%d%d", gi, k, s), e.MIN_ADC2[g][c][p]);
        key(Key("ChMaxADC2%d%d%d", gi, k, s), e.MAX_ADC2[g][c][p]);
        key(Key("ChHROffsetADC2%d%d%d", gi, k, s), e.HROFFSET_ADC2[g][c][p]);
        // The VGA, PxGA and clamp tables have two gain sets and four positions, not three and
        // eight, so the larger indexes must not reach them.
        if (gi <= 2 && s <= 4) {
          key(Key("ChVGA%d%d%d", gi, k, s), e.VGA[g][c][p]);
          key(Key("ChPxGA%d%d%d", gi, k, s), e.PXGA[g][c][p]);
          key(Key("ChClamp%d%d%d", gi, k, s), e.CLAMP[g][c][p]);
        }
      }
}

// The reference offsets the readout speed count names, never more than the
// image holds.
int ReferenceOffsetKeys(const AcqData* acq) {
  // A count of 6 gives 4, and a negative count gives 0. Without an acquisition object there are no
  // BrevanReferenceOffset keys in either direction.
  const int speeds = acq != nullptr ? acq->number_readout_speeds : 0;
  return std::max(0, std::min(speeds, 4));
}

// The key tables of [System] and the head section: each key with the field
// it carries and the reader's default, in the order of the file. Keys with a
// form of their own (lists, names, codes) are written and read beside them.
using EEIni::DecKey;
using EEIni::IntKey;
using EEIni::TextKey;

// WriteToFile passes a Putter and ReadFromFile a Getter, so a key added here is written and read
// back without further code. The same holds for the tables below.
template <typename E, typename Visit>
void SystemKeys(E& e, Visit visit) {
  visit(TextKey("InstrumentVersionInfo", "0000"), e.SERIALNO);
  visit(TextKey("Operator", "QD"), e.TECHNICIAN);
  visit(TextKey("DateManufacture", "01/01/2001"), e.DOM);
  visit(TextKey("LastModified", "01/01/2001"), e.RMADATE);
  visit(TextKey("RMA", "0"), e.RMA);
  visit(TextKey("Grade", "A"), e.GRADE);
  visit(TextKey("SpecialFeatures", ""), e.FEATURES);
  visit(TextKey("CCDSerialNumber", "00016.17.18"), e.CCDNO);
  visit(TextKey("Headboard", "H1", 6), e.HDVERSION_OLD);
  visit(TextKey("SystemConfig", "", 3), e.HDVERSION);
}

// The defaults here are separate from those of SetDefaults and partly differ: a file without
// FTStorageRows gives 524, while a new image has 528.
template <typename E, typename Visit>
void GeometryKeys(E& e, Visit visit) {
  visit(IntKey("NoDarkColumnsLeft", 12), e.DARKCOLUMNS[0]);
  visit(IntKey("NoDarkColumnsRight", 12), e.DARKCOLUMNS[1]);
  visit(IntKey("NoDarkRowsTop", 8), e.DARKROWS[0]);
  visit(IntKey("NoDarkRowsBottom", 8), e.DARKROWS[1]);
  visit(IntKey("NoOverScanLeft", 8), e.OVERSCAN[0]);
  visit(IntKey("NoOverScanRight", 8), e.OVERSCAN[1]);
  visit(IntKey("FTStorageRows", 524), e.FTROWS);
  visit(IntKey("EMCCDRegisterSize", 568), e.EMPIXELS);
  visit(IntKey("EdgeChange", 130), e.VCLKEDGE);
}

template <typename E, typename Visit>
void TemperatureRateKeys(E& e, Visit visit) {
  visit(IntKey("TempRateControlEnable", 0), e.mTempRateControl.TempRateControlEnable);
  visit(IntKey("TemperatureShutdown", 20), e.mTempRateControl.TemperatureShutdown);
  visit(IntKey("TemperatureRate", 10), e.mTempRateControl.TemperatureRate);
  visit(IntKey("TemperatureCheckInterval", 60), e.mTempRateControl.TemperatureCheckInterval);
}

// EPROMVersion is not in this table because ReadFromFile needs it earlier, to pick the form of the
// gate lines and of the pattern names.
template <typename E, typename Visit>
void HardwareKeys(E& e, Visit visit) {
  visit(IntKey("EngineVersion", 0), e.ENGVER[0]);
  visit(IntKey("EngineRevision", 0), e.ENGVER[1]);
  visit(IntKey("HeadType", 8), e.HDTYPE);
  visit(IntKey("DDGAddress", 43), e.DDGADD);
  visit(IntKey("InternalShutter", 0), e.SHUTTER);
  visit(IntKey("InternalFan", 1), e.FAN);
  visit(IntKey("Fortify", 0), e.FORTIFY);
  visit(IntKey("BaselineCorrection", 128), e.BASELINECORRECTION);
  visit(IntKey("NoSensorOutputs", 1), e.SENSOROUTPUTS);
  visit(IntKey("CompensationRiseDelay", 0), e.COMPRD);
  visit(IntKey("CompensationRiseWidth", 0), e.COMPRW);
  visit(IntKey("CompensationFallDelay", 0), e.COMPFD);
  visit(IntKey("CompensationFallWidth", 0), e.COMPFW);
  visit(IntKey("Baseline", 1000), e.BASELINE);
  visit(IntKey("BaselineClampLevel", 1000), e.CLAMPLEVEL);
  visit(IntKey("MinSoftwareVersion", 38404096), e.SWVER);
  visit(IntKey("AssemblyRevision", 1), e.ASSREV);
  visit(IntKey("MapRevision", 1), e.MAPREV);
  visit(IntKey("cds_bias_v", 0), e.CDS_BIAS_V);
  visit(IntKey("amp_rst_v", 0), e.AMP_RST_V);
  visit(IntKey("r2hv_dr_v", 0), e.R2HV_DR_V);
  visit(IntKey("TempCal", 0), e.TEMPCAL);
  visit(IntKey("MaxGain", 255), e.MAX_GAIN);
  visit(IntKey("GainDAC", 8), e.GAIN_DAC);
  visit(IntKey("ext_cds_cap", 0), e.EXT_CDS_CAP);
  visit(IntKey("byModelTypeMajor", 0), e.DIMAJOR);
  visit(IntKey("byModelTypeMinor", 0), e.DIMINOR);
  visit(IntKey("byModelTypeRevision", 0), e.DIREVISION);
  visit(TextKey("szCameraFriendlyName", "", 30), e.DINAME);
  visit(IntKey("nSerialNumber", 0), e.DINUMBER);
  visit(IntKey("CCDManufacturer", 0), e.CCD_MANUFACTURER);
}

template <typename E, typename Visit>
void SensitivityKeys(E& e, Visit visit) {
  for (int k = 0; k < 4; ++k) {
    visit(DecKey(Key("ChHRSensitivity%d", k + 1).c_str(), "2"), e.CHHRSEN[k]);
    visit(DecKey(Key("ChLSSensitivity%d", k + 1).c_str(), "15"), e.CHLSSEN[k]);
  }
  visit(DecKey("MaxLSSpeed", "20"), e.MAXLSSPEED);
  visit(DecKey("MaxHRSpeed", "20"), e.MAXHRSPEED);
  visit(DecKey("MaxHSSpeed", "20"), e.MAXHSSPEED);
  // All 16 rows are covered here, while page 1 holds only the first four. "Speed3Par2" is
  // EMCOEFF[2][1].
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 4; ++j) visit(DecKey(Key("Speed%dPar%d", i + 1, j + 1).c_str(), "-1"), e.EMCOEFF[i][j]);
  visit(DecKey("EMFitTemp", "-50"), e.FITTEMP);
}

template <typename E, typename Visit>
void BrevanKeys(E& e, int referenceOffsets, Visit visit) {
  visit(DecKey("CrystalSpeed", "25"), e.CRYSTALSPEED);
  for (int i = 0; i < 2; ++i) visit(DecKey(Key("TemperatureOffset%d", i).c_str(), "0"), e.TEMPOFFSETS[i]);
  visit(DecKey("BrevanHCGLow", "0"), e.BREVAN_HCG_LOW);
  visit(DecKey("BrevanHCGHigh", "0"), e.BREVAN_HCG_HIGH);
  visit(DecKey("BrevanRegisterBits", "0"), e.BREVAN_REG_BITS);
  for (int k = 0; k < referenceOffsets; ++k)
    visit(DecKey(Key("BrevanReferenceOffset%d", k).c_str(), "0"), e.BREVAN_REF_OFFSET[k]);
  for (int k = 0; k < 80; ++k) visit(DecKey(Key("BrevanVoltages%d", k).c_str(), "0"), e.BREVAN_VOLTAGES[k]);
  for (int k = 0; k < 4; ++k) visit(DecKey(Key("BrevanCDSSamples%d", k).c_str(), "0"), e.BREVAN_CDS_SAMPLES[k]);
  for (int k = 0; k < 4; ++k)
    visit(DecKey(Key("BrevanCDSSamples16_%d", k).c_str(), "0"), e.BREVAN_CDS_SAMPLES_16[k]);
}

template <typename E, typename Visit>
void PreAmpStateKeys(E& e, Visit visit) {
  visit(DecKey("BaselineTempCalibration", "0"), e.BASELINE_TEMP_CAL);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) {
      // The state number and the index run opposite ways: State1 is stored at index 0 and State0
      // at index 1. "Speed2PAG3State1" is therefore SPEED_PREAMP_STATE[1][2][0].
      visit(DecKey(Key("Speed%dPAG%dState%d", i + 1, j + 1, 1).c_str(), "0"), e.SPEED_PREAMP_STATE[i][j][0]);
      visit(DecKey(Key("Speed%dPAG%dState%d", i + 1, j + 1, 0).c_str(), "0"), e.SPEED_PREAMP_STATE[i][j][1]);
    }
}

template <typename E, typename Visit>
void AvailableSpeedKeys(E& e, Visit visit) {
  // A file without these keys marks all 16 speeds available, whereas SetDefaults does so only for
  // the first eight.
  for (int i = 0; i < 16; ++i) visit(DecKey(Key("AvailableSpeed%d", i + 1).c_str(), "1"), e.AVAILABLESPEED[i]);
}

}  // namespace

// Tells in advance whether WriteToFile may use the path. An existing target must be a regular,
// writable file; a missing one is fine, but any other stat error, such as a denied folder, counts
// as no.
bool EEStruct::canCreateFile(const char* path) {
  if (path == nullptr || *path == '\0' || std::strlen(path) >= kMaxProfilePath) return false;
  struct stat info {};
  if (::stat(path, &info) == 0) {
    if (!S_ISREG(info.st_mode) || ::access(path, W_OK) != 0) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  // The copy is written beside the file and renamed into place.
  const char* slash = std::strrchr(path, '/');
  // "cfg/a.ini" gives "cfg", a bare name gives ".", and "/a.ini" gives "/", for which one
  // character must be kept because the part before the slash is empty.
  const std::string folder = slash == nullptr ? std::string(".") : std::string(path, slash == path ? 1 : slash - path);
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Returns 0 on success, 1 when the image lacks the marker, and 2 when the path cannot be used or
// the file cannot be loaded or saved. The whole copy is built in memory and reaches the disk only
// in the last step, so an earlier return leaves the file as it was.
int EEStruct::WriteToFile(char* path, AcqData* acq, int productId) {
  if (!canCreateFile(path)) return 2;
  // Six bytes include the terminator, so the marker must be exactly "Kelvo".
  if (std::memcmp(IDSTRING, "Kelvo", 6) != 0) return 1;

  KelvoUtility::TKelvoIniParser document;
  struct stat info {};
  // Keys of an existing file that the copy does not name stay; a file the
  // document cannot read is not replaced by a copy that would drop them.
  if (::stat(path, &info) == 0 && info.st_size > 0 && document.LoadIni(path) != 0) return 2;
  EEIni::Writer w(document);
  const std::string head = HeadSectionName(*this);
  const char* h = head.c_str();
  const bool usb = acq != nullptr && acq->bUSBActive;

  w.Text("System", "Head", h);
  w.Text("System", "Controller", usb ? "USB" : "PCX-40");
  w.Text("System", "Operation", "4");
  SystemKeys(*this, EEIni::Putter(w, "System"));

  w.Text("Cooling", "Single", "28,-30,28,-100");
  w.Text("Cooling", "Three", "20,-60,28,-100");
  w.Text("Cooling", "Vacuum", "20,-100,28,-100");
  if (!usb) {
    w.Text("PCX-40", "ReadOutSpeeds", "0.2,0,0,0");
    w.Text("PCX-40", "PipeLine", "3,3,0,0,0,0,0,0");
    w.Text("PCX-40", "Type", "PCI-falcor");
  }

  char text[512];
  std::snprintf(text, sizeof text, "%d,%d", IMAGEAREA[0], IMAGEAREA[1]);
  w.Text(h, "Format", text);
  w.Text(h, "Pixel", RealList(PIXELSIZE, 2).c_str());
  // The order is right, left, top, bottom, with the right columns first. The targets array in
  // ReadFromFile must list the fields the same way.
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", DARKCOLUMNS[1], DARKCOLUMNS[0], DARKROWS[0], DARKROWS[1]);
  w.Text(h, "DummyPixels", text);
  const auto put = EEIni::Putter(w, h);
  GeometryKeys(*this, put);
  w.Text(h, "Falcor", "1");
  w.Text(h, "Type", "1");
  w.Text(h, "PhotonCountingCCD", "1");
  TemperatureRateKeys(*this, put);
  {
    // With the default image this gives "13,1,13". ReadFromFile takes the first two items of
    // DataVSSpeed back and ignores the third; MAXVSPD travels separately as NormalVSSpeed.
    const float speeds[3] = {MINVSPD, ABSMAXVSPD, MINVSPD};
    const std::string vs = RealList(speeds, 3);
    w.Text(h, "DataVSSpeed", vs.c_str());
    w.Text(h, "DummyVSSpeed", vs.c_str());
    w.Text(h, "FKVSSpeed", vs.c_str());
  }
  w.Real(h, "NormalVSSpeed", MAXVSPD);
  w.Text(h, "CodeFile", "falcor.cof");
  w.Text(h, "FlexFile", "falcor.rbf");
  w.Field(h, "VORNMaster", MASTERFILE);
  w.Int(h, "OffsetRangeAdjust", OFFSETRANGE);
  for (int i = 0; i < 3; ++i) w.Real(h, Key("GateOffset%d", i + 1).c_str(), mGateWidthControl.GateOffsets[i]);
  w.Unsigned(h, "NumberGatePoints", mGateWidthControl.NumberOfPoints);
  const uint32_t points = mGateWidthControl.NumberOfPoints;
  // A count outside this range is still written, but without lines. ReadFromFile applies the same
  // test and then leaves Valid at 0.
  if (points >= 2 && points <= static_cast<uint32_t>(TGateWidthControl::kMaxPoints)) {
    const bool fourValues = StructureVersion >= TGateWidthControl::kFourColumnVersion;
    // Each row lists the tables that make up one line. Table 0 comes first in both forms, followed
    // by tables 1 to 4 in the older form or 5 to 7 in the newer one. ReadFromFile has the same two
    // lists, which must stay equal to these.
    static const int kFive[] = {0, 1, 2, 3, 4}, kFour[] = {0, 5, 6, 7};
    for (uint32_t k = 0; k < points; ++k) {
      const int* tables = fourValues ? kFour : kFive;
      const int count = fourValues ? 4 : 5;
      float values[5];
      for (int t = 0; t < count; ++t) values[t] = mGateWidthControl.Tables[tables[t]][k];
      const std::string line = RealList(values, count);
      w.Text(h, Key("GateParams%d", static_cast<int>(k) + 1).c_str(), line.c_str());
    }
  }

  // Channels and their list.
  std::string channels;
  for (int ch = 0; ch < 4; ++ch) {
    if (CHTYPE[ch][0] == '\0') continue;
    char token[8];
    // Channel index 1 with type 'A' gives the token "2A", which becomes part of the channel's key
    // names and of its pattern file name.
    std::snprintf(token, sizeof token, "%d%c", ch + 1, CHTYPE[ch][0]);
    std::snprintf(text, sizeof text, "%d,3,0", CHPIPE[ch]);
    w.Text(h, (std::string("AD") + token + "PipeLine").c_str(), text);
    // Prefix "PAT", device "3150" and token "2A" give "PAT3150_2A.txt". ReadFromFile recovers the
    // prefix by cutting the name where the device begins, so the order of the parts matters.
    std::string pattern = FieldText(CHPATTERN[ch], sizeof CHPATTERN[ch]) + FieldText(DEVICE, sizeof DEVICE) + "_" +
                          token + ".txt";
    w.Text(h, (std::string("VornAD") + token).c_str(), pattern.c_str());
    int count = 0, bits = 0;
    float speeds[64] = {};
    // Without an acquisition object the count stays 0, so the speed lists are written empty and
    // Bits as 0.
    if (acq != nullptr) acq->ChannelSpeeds(pattern.c_str(), &count, speeds, &bits);
    count = std::max(0, std::min(count, 64));
    w.Int(h, (std::string("AD") + token + "Filter").c_str(), CHFILTER[ch]);
    w.Int(h, (std::string("AD") + token + "Bits").c_str(), static_cast<int32_t>(bits));
    std::string list;
    for (int i = 0; i < count; ++i) {
      const std::string one = EEIni::FormatReal(speeds[i]);
      // The first speed is written twice, as the list opens with a default choice: speeds 10 and 5
      // give "10,10,5".
      list += i == 0 ? one + "," + one : "," + one;
    }
    for (const char* kind : {"DataHSSpeed", "DumpHSSpeed", "BinHSSpeed"})
      w.Text(h, (std::string("AD") + token + kind).c_str(), list.c_str());
    // The channel list opens with its default in the same way: channels 2A and 3B give "2A,2A,3B".
    // ReadFromFile relies on this and reads the channels from the second item on.
    channels += channels.empty() ? std::string(token) + "," + token : "," + std::string(token);
  }
  w.Text(h, "ADChannels", channels.c_str());

  // The range test keeps a code outside the name table from indexing past it. Such an image is
  // written as "Vacuum" and comes back as type 2.
  w.Text(h, "Cooling", COOLERTYPE >= 0 && COOLERTYPE <= 5 ? kCoolerModes[COOLERTYPE] : "Vacuum");
  w.Unsigned(h, "EPROMVersion", StructureVersion);
  HardwareKeys(*this, put);

  ForEachCompensationKey(*this, put);

  SensitivityKeys(*this, put);
  // The high byte comes first: positions 0x2C and 0x01 give "012C", which ReadFromFile parses as
  // one hexadecimal number and splits again.
  std::snprintf(text, sizeof text, "%02X%02X", EMCAL_WRITES_POS[1], EMCAL_WRITES_POS[0]);
  w.Text(h, "EMCalWrites", text);
  w.Text(h, "PreAmpMult", RealList(PREAMPMULT, 3).c_str());
  BrevanKeys(*this, ReferenceOffsetKeys(acq), put);

  if (mCCDVoltageAdjust != nullptr) {
    // The adjuster's own keys, into the same document.
    for (int i = 0; i < 3; ++i) {
      char key[64] = {};
      if (i < 2)
        mCCDVoltageAdjust->GetVoltageEEPROMString(i, key, sizeof key - 1);
      else
        mCCDVoltageAdjust->GetStatusVoltageEEPROMString(key, sizeof key - 1);
      // Entries 0 and 1 are the two voltages and entry 2 is the status. An adjuster that gives no
      // name for an entry has no key for it, so that entry is skipped.
      if (key[0] == '\0') continue;
      const int value = i < 2 ? mCCDVoltageAdjust->GetVoltage(i) : mCCDVoltageAdjust->GetVoltageAdjustStatus();
      w.Number(h, key, value);
    }
  }

  EEIni::WriteGeneral10(*this, w);
  EEIni::WriteUSBGatrix(*this, w, productId);
  EEIni::WriteColourAfe(*this, w);

  PreAmpStateKeys(*this, put);
  // This runs only when the acquisition object has a count conversion; the key numbers count
  // speed, gain and output from 1.
  if (acq != nullptr && acq->GetCountConvertInstance() != nullptr) {
    // The sensitivity keys of the count conversion, in its own key form.
    const TCountConvert& cc = *acq->GetCountConvertInstance();
    for (int s = 0; s < cc.GetMaxNumOfSpeeds(); ++s)
      for (int p = 0; p < cc.GetMaxNumOfPAGS(); ++p)
        for (int o = 0; o < cc.GetMaxNumOfSensorOutputs(); ++o)
          w.Real(h, Key("Sensitivity%d%d%d", s + 1, p + 1, o + 1).c_str(), cc.GetSensitivities(s, p, o));
  }
  AvailableSpeedKeys(*this, put);

  EEIni::WriteVersionSections(*this, w, productId);

  // Nothing is saved once any write into the document has failed, so a partial copy never replaces
  // the old file.
  if (!w.Ok() || document.SaveIniReplacing(path) != 0) return 2;
  return 0;
}

// Returns 1 only for a null or missing path; after that it fills the fields directly and returns
// 0, with defaults standing in for missing keys. The order matters: the head name gives the
// section, the version and DEVICE decide the patterns, and PREAMPMULT decides the compensation
// keys.
int EEStruct::ReadFromFile(char* path, AcqData* acq, int productId) {
  struct stat info {};
  if (path == nullptr || ::stat(path, &info) != 0) return 1;
  const EEIni::Reader r(path);

  // [System] "Head": prefix (three characters), model number, suffix.
  const std::string headValue = r.Text("System", "Head", "HX512");
  // "HX512_BV" gives HEAD "HX5", DEVICE "12", SENSOR "BV" and the section "HX512_BV". Parts after
  // a second underscore are ignored, and a one-character suffix is kept in SENSOR but not in the
  // section name.
  const std::vector<std::string> pieces = Split(headValue, '_', false);
  const std::string first = pieces.empty() ? std::string() : pieces[0];
  CopyCut(HEAD, first.substr(0, std::min<std::size_t>(3, first.size())));
  CopyCut(DEVICE, first.size() > 3 ? first.substr(3) : std::string());
  CopyCut(SENSOR, pieces.size() > 1 ? pieces[1] : std::string());
  std::string head = first;
  if (std::strlen(SENSOR) > 1) head += "_" + std::string(SENSOR);
  const char* h = head.c_str();

  SystemKeys(*this, EEIni::Getter(r, "System"));
  const auto get = EEIni::Getter(r, h);

  {
    const std::vector<std::string> format = Split(r.Text(h, "Format", "512,512"), ',', true);
    // A list with fewer items than fields leaves the remaining fields as they were; the pixel and
    // dummy lists behave alike.
    for (std::size_t i = 0; i < format.size() && i < 2; ++i)
      IMAGEAREA[i] = Narrow<int32_t>(std::strtoll(format[i].c_str(), nullptr, 10));
    const std::vector<std::string> pixel = Split(r.Text(h, "Pixel", "16,16"), ',', true);
    for (std::size_t i = 0; i < pixel.size() && i < 2; ++i)
      PIXELSIZE[i] = static_cast<float>(EEIni::ParseReal(pixel[i].c_str()));
    const std::vector<std::string> dummy = Split(r.Text(h, "DummyPixels", "12,12,8,8"), ',', true);
    // Same order as the writer: right, left, top, bottom. GeometryKeys runs afterwards and sets
    // these four fields again from their own keys, so those have the last word.
    int32_t* const targets[4] = {&DARKCOLUMNS[1], &DARKCOLUMNS[0], &DARKROWS[0], &DARKROWS[1]};
    for (std::size_t i = 0; i < dummy.size() && i < 4; ++i)
      *targets[i] = Narrow<int32_t>(std::strtoll(dummy[i].c_str(), nullptr, 10));
  }
  GeometryKeys(*this, get);
  TemperatureRateKeys(*this, get);

  // Gate points. The line form follows the version the file itself names,
  // which is the one its writer chose the form by.
  mGateWidthControl.Valid = 0;
  mGateWidthControl.NumberOfPoints = Narrow<uint32_t>(r.Int(h, "NumberGatePoints", 0));
  for (int i = 0; i < 3; ++i) mGateWidthControl.GateOffsets[i] = r.Real(h, Key("GateOffset%d", i + 1).c_str(), "0");
  const uint32_t points = mGateWidthControl.NumberOfPoints;
  if (points >= 2 && points <= static_cast<uint32_t>(TGateWidthControl::kMaxPoints)) {
    mGateWidthControl.Valid = 1;
    // StructureVersion cannot be used yet: it is assigned further down and still belongs to the
    // image held before this read.
    const uint32_t fileVersion = Narrow<uint32_t>(r.Int(h, "EPROMVersion", 1));
    const bool fourValues = fileVersion >= TGateWidthControl::kFourColumnVersion;
    static const int kFive[] = {0, 1, 2, 3, 4}, kFour[] = {0, 5, 6, 7};
    const int* tables = fourValues ? kFour : kFive;
    const int count = fourValues ? 4 : 5;
    for (uint32_t k = 0; k < points; ++k) {
      const std::vector<std::string> items = Split(
          r.Text(h, Key("GateParams%d", static_cast<int>(k) + 1).c_str(), fourValues ? "0,0,0,0" : "0,0,0,0,0"), ',',
          true);
      // A line that is too short leaves the remaining tables unchanged at this point, and the
      // tables of the other form are not touched at all.
      for (int t = 0; t < count && t < static_cast<int>(items.size()); ++t)
        mGateWidthControl.Tables[tables[t]][k] = static_cast<float>(EEIni::ParseReal(items[t].c_str()));
    }
  }

  {
    const std::vector<std::string> vs = Split(r.Text(h, "DataVSSpeed", "13,1.8,13"), ',', true);
    if (vs.size() > 0) MINVSPD = static_cast<float>(EEIni::ParseReal(vs[0].c_str()));
    if (vs.size() > 1) ABSMAXVSPD = static_cast<float>(EEIni::ParseReal(vs[1].c_str()));
  }
  MAXVSPD = r.Real(h, "NormalVSSpeed", "3.4");

  // Channels and the master file.
  const std::vector<std::string> list = Split(r.Text(h, "ADChannels", "2A,2A"), ',', false);
  // The digit of the first item, so "2A" gives 2. Taking it through c_str makes an empty item
  // yield the terminator, which is no digit, and the result is then 0.
  const int defaultChannel =
      !list.empty() && std::isdigit(static_cast<unsigned char>(list[0].c_str()[0])) ? list[0][0] - '0' : 0;
  // Channels that the list does not name end up with these values rather than those of the
  // previous image.
  for (int ch = 0; ch < 4; ++ch) CHPIPE[ch] = 3, CHFILTER[ch] = 0;
  VORNPATTERN = 0;
  r.Field(h, "VornMaster", "ERROR", MASTERFILE);
  // "ERROR" is the default text and so marks a missing key. VornLoop1 is then tried as the
  // alternative; if that is missing as well, MASTERFILE stays "ERROR" and the channel list is
  // used.
  if (std::strcmp(MASTERFILE, "ERROR") == 0) {
    r.Field(h, "VornLoop1", "ERROR", MASTERFILE);
    if (std::strcmp(MASTERFILE, "ERROR") != 0) VORNPATTERN = 1;
  }
  std::string patternFiles[4];
  if (VORNPATTERN != 0) {
    // In this form there is one pattern file, held in the place of channel 2. The channel list is
    // not evaluated and CHTYPE keeps its earlier content.
    patternFiles[1] = r.Text(h, "VornFunction", "pat12.txt");
  } else {
    std::memset(CHTYPE, 0, sizeof CHTYPE);
    // Starts at 1 because item 0 only repeats the default channel. A list with a single item
    // therefore names no channel.
    for (std::size_t i = 1; i < list.size(); ++i) {
      const std::string& item = list[i];
      // Only channels 1 to 4 exist; other items name nothing.
      if (item.empty() || item[0] < '1' || item[0] > '4') continue;
      const int ch = item[0] - '1';
      CHTYPE[ch][0] = item.size() > 1 ? item[1] : '\0';
      const std::vector<std::string> pipe =
          Split(r.Text(h, ("AD" + item + "PipeLine").c_str(), "4,3,0"), ',', true);
      if (!pipe.empty()) CHPIPE[ch] = Narrow<uint8_t>(std::strtoll(pipe[0].c_str(), nullptr, 10));
      CHFILTER[ch] = Narrow<int32_t>(r.Dec(h, ("AD" + item + "Filter").c_str(), "0"));
      patternFiles[ch] = r.Text(h, ("VornAD" + item).c_str(), "pat12.txt");
    }
  }
  OFFSETRANGE = Narrow<uint8_t>(r.Int(h, "OffsetRangeAdjust", 0));
  StructureVersion = Narrow<uint32_t>(r.Int(h, "EPROMVersion", 1));
  {
    const std::string model(DEVICE);
    if (StructureVersion < 4) {
      if (defaultChannel >= 1 && defaultChannel <= 4) {
        // Everything before the device number is the prefix: "pat12.txt" with DEVICE "12" gives
        // "pat", which all four channels receive. A name without the number leaves the prefixes
        // unchanged.
        const std::size_t at = patternFiles[defaultChannel - 1].find(model);
        if (at != std::string::npos)
          for (auto& prefix : CHPATTERN) CopyCut(prefix, patternFiles[defaultChannel - 1].substr(0, at));
      }
    } else {
      for (int ch = 0; ch < 4; ++ch) {
        // From version 4 on each channel has its own file, and the underscore after the device
        // number must be there too. "PAT3150_2A.txt" gives "PAT", whereas "pat12.txt" does not
        // match and leaves the channel's prefix unchanged.
        const std::size_t at = patternFiles[ch].find(model + "_");
        if (at != std::string::npos) CopyCut(CHPATTERN[ch], patternFiles[ch].substr(0, at));
      }
    }
  }
  {
    const std::string mode = r.Text(h, "Cooling", "Vacuum");
    // Type 2, "Vacuum", remains when the name matches none of the table; the comparison is
    // case-sensitive.
    COOLERTYPE = 2;
    for (int i = 0; i < 6; ++i)
      if (mode == kCoolerModes[i]) {
        COOLERTYPE = i;
        break;
      }
  }
  HardwareKeys(*this, get);

  {
    // One pass that stops at the first item that is not a number.
    const std::string mult = r.Text(h, "PreAmpMult", "1,1,1");
    const char* at = mult.c_str();
    for (int i = 0; i < 3; ++i) {
      const char* end = nullptr;
      const double v = EEIni::ParseReal(at, &end);
      // No number was found at this place, so this multiplier and the following ones keep their
      // previous values: "1,2.5,x" sets the first two only.
      if (end == at) break;
      PREAMPMULT[i] = static_cast<float>(v);
      if (*end != ',') break;
      at = end + 1;
    }
  }
  // Has to follow the PreAmpMult block, since the multipliers just read decide between the short
  // and the long key names.
  ForEachCompensationKey(*this, get);

  SensitivityKeys(*this, get);
  {
    const unsigned long writes = std::strtoul(r.Text(h, "EMCalWrites", "0000").c_str(), nullptr, 16);
    EMCAL_WRITES_POS[0] = static_cast<uint8_t>(writes & 0xFF);
    EMCAL_WRITES_POS[1] = static_cast<uint8_t>((writes >> 8) & 0xFF);
  }
  // Every image read from a text copy carries the marker.
  std::memset(IDSTRING, 0, sizeof IDSTRING);
  // WriteToFile refuses an image without this marker. Five letters are enough because the field
  // was zeroed, which supplies the terminator that is compared too.
  std::memcpy(IDSTRING, "Kelvo", 5);
  BrevanKeys(*this, ReferenceOffsetKeys(acq), get);

  // The adjuster reads its own keys, so it gets the section name and the path instead of the
  // shared reader.
  if (mCCDVoltageAdjust != nullptr) mCCDVoltageAdjust->ReadCCDVoltageFromFile(h, path);

  EEIni::ReadGeneral10(*this, r);
  EEIni::ReadUSBGatrix(*this, r, productId);
  EEIni::ReadColourAfe(*this, r);

  PreAmpStateKeys(*this, get);
  if (acq != nullptr && acq->GetCountConvertInstance() != nullptr)
    acq->GetCountConvertInstance()->ReadFromFile(h, path);
  AvailableSpeedKeys(*this, get);

  EEIni::ReadVersionSections(*this, r, productId);
  return 0;
}
