// The FITS header key table of a staged handle.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <type_traits>

#include "FitsAdditionalKeys.h"
#include "FitsStagedHandle.h"
#include "KelvoLocale.h"
#include "KelvoLog.h"
#include "KelvoMisc.h"

namespace {

const char* AcquisitionModeText(int mode) {
  static const char* const texts[] = {"Real Time", "Single Scan", "Accumulate",     "Kinetics",
                                      "Fast Kinetics", "Kinetics", "Frame Transfer", "Frame Transfer"};
  return mode >= 0 && mode < 8 ? texts[mode] : "Not available";
}

const char* ReadModeText(int mode) {
  static const char* const texts[] = {"Full Vertical Binning", "Multi-Track", "Multi-Track (User defined)",
                                      "Single Track", "Image"};
  return mode >= 0 && mode < 5 ? texts[mode] : "Not available";
}

const char* DataTypeText(int type) {
  static const char* const texts[] = {nullptr,          "Counts",      "Counts Bg corrected",
                                      "%Absorptance",   "%Reflectance", "%Transmittance",
                                      "Optical Density", "Absorption Coefficient", "Attenuation",
                                      "Data*Ref",       "Log10",       "Irradiance",
                                      "Irr_cal",        "Radiance",    "RadCal"};
  if (type >= 1 && type <= 14) return texts[type];
  if (type == 19) return "Formula";
  return "Not available";
}

const char* XTypeText(int type) {
  static const char* const texts[] = {"User type", "Pixel number", "Wavelength", "Raman shift",
                                      "Position",  "Time",         "Sample"};
  return type >= 0 && type < 7 ? texts[type] : "Not available";
}

const char* TriggerText(int mode) {
  switch (mode) {
    case 0: return "Internal";
    case 1: return "External";
    case 6: return "External Start";
    default: return "Not available";
  }
}

bool IsSeriesMode(int mode) { return mode == 3 || mode == 5 || mode == 6 || mode == 7; }

// One cfitsio status shared by the keys of a pass: once a key fails, cfitsio
// leaves the rest of the pass alone.
class TKeyWriter {
 public:
  explicit TKeyWriter(fitsfile* file) : mFile(file) {}

  void Text(const char* key, const char* value, const char* comment) {
    ffuky(mFile, TSTRING, key, const_cast<char*>(value), comment, &status);
  }
  // The low 16 bits of the field, signed.
  void Short(const char* key, int value, const char* comment) {
    short v = static_cast<short>(value);
    ffuky(mFile, TSHORT, key, &v, comment, &status);
  }
  void UShort(const char* key, int value, const char* comment) {
    unsigned short v = static_cast<unsigned short>(value);
    ffuky(mFile, TUSHORT, key, &v, comment, &status);
  }
  void Int(const char* key, int value, const char* comment) { ffuky(mFile, TINT, key, &value, comment, &status); }
  void UInt(const char* key, unsigned int value, const char* comment) {
    ffuky(mFile, TUINT, key, &value, comment, &status);
  }
  void LongLong(const char* key, int64_t value, const char* comment) {
    LONGLONG v = value;
    ffuky(mFile, TLONGLONG, key, &v, comment, &status);
  }
  void Float(const char* key, float value, const char* comment) {
    ffuky(mFile, TFLOAT, key, &value, comment, &status);
  }
  void Double(const char* key, double value, const char* comment) {
    ffuky(mFile, TDOUBLE, key, &value, comment, &status);
  }
  void Logical(const char* key, int value, const char* comment) {
    ffuky(mFile, TLOGICAL, key, &value, comment, &status);
  }
  // Picosecond times as decimal text ("0" for zero).
  void Picoseconds(const char* key, uint64_t value, const char* comment) {
    char text[32];
    KelvoUtility::TKelvoMisc::UI64ToString(value, text, sizeof text);
    Text(key, text, comment);
  }
  void Card(const char* key, const char* card) { ffucrd(mFile, key, card, &status); }

  int status = 0;

 private:
  fitsfile* mFile;
};

// A float picosecond field, truncated (negative or not a number reads 0).
uint64_t FloatPicoseconds(float value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551615.0f) return UINT64_MAX;
  return static_cast<uint64_t>(value);
}

void FormatRect(char* text, size_t size, const TKelvoRect& r) {
  std::snprintf(text, size, "%d, %d, %d, %d", r.left, r.right, r.top, r.bottom);
}

// "YYYY-MM-DDThh:mm:ss" of t; utc tells whether the UTC breakdown worked.
void FormatTime(time_t t, char* text, size_t size, bool* utc) {
  struct tm fields;
  *utc = gmtime_r(&t, &fields) != nullptr;
  if (!*utc && localtime_r(&t, &fields) == nullptr) std::memset(&fields, 0, sizeof fields);
  if (std::strftime(text, size, "%Y-%m-%dT%H:%M:%S", &fields) == 0) text[0] = '\0';
}

}  // namespace

void FitsStagedHandle::BuildRandomTrackLines() {
  TFitsKeyRecord& k = keys;
  int line = 0;
  size_t running = 0;
  const int count = static_cast<int>(k.subrects.size());
  for (int i = 1; i <= count; ++i) {
    const auto found = k.subrects.find(i);
    if (found == k.subrects.end()) continue;
    char entry[32];
    const int length = std::snprintf(entry, sizeof entry, "%i,%i@", found->second.bottom, found->second.top);
    running += static_cast<size_t>(length);
    if (running > 68) {
      ++line;
      running = static_cast<size_t>(length);
    }
    if (line >= kFitsRandomTrackLines) {
      // The header holds ten lines; tracks beyond them are not listed.
      KELVO_LOG(KelvoLog::warning, "FITS random tracks from %d on do not fit the ten RNDTRK lines", i);
      break;
    }
    std::strcat(k.randomTracks[line], entry);
  }
  const auto first = k.subrects.find(1);
  if (first != k.subrects.end()) {
    k.randomTrackStart = first->second.left;
    k.randomTrackEnd = first->second.right;
  }
}

int FitsStagedHandle::writekeys(fitsfile* file) {
  KelvoLocale locale("C");
  TFitsKeyRecord& k = keys;
  std::memset(k.randomTracks, 0, sizeof k.randomTracks);
  if (k.readmode == 2) BuildRandomTrackLines();

  TKeyWriter w(file);
  char text[128];
  w.Text("HEAD", k.headmodel, "Head model");
  w.Text("ACQMODE", AcquisitionModeText(k.acqmode), "Acquisition mode");
  if (k.acqmode == 0) {
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(k.delay));
    w.Text("DELAY", text, "Delay");
  }
  const bool accumulates = k.acqmode == 2 || IsSeriesMode(k.acqmode);
  if (accumulates && k.triggermode == 0) w.Float("ACT", k.act, "Integration cycle time");
  if (IsSeriesMode(k.acqmode) && k.triggermode == 0) w.Float("KCT", k.kct, "Kinetic cycle time");
  if (accumulates) w.Short("NUMACC", k.nacc, "Number of integrations");
  if (IsSeriesMode(k.acqmode)) w.LongLong("NUMKIN", k.nkin, "Series length");
  if (k.acqmode == 4) {
    w.Short("FKHEIGHT", k.fkheight, "Fast Kinetics Height");
    w.LongLong("FKLENGTH", k.nfk, "Fast Kinetics series length");
  }
  w.Text("READMODE", ReadModeText(k.readmode), "Readout mode");
  FormatRect(text, sizeof text, k.rect);
  w.Text("IMGRECT", text, "Image format");

  const auto binningAndSubRect = [&](bool withRowOffset) {
    w.Short("HBIN", k.horizontalbin, "Horizontal binning");
    w.Short("VBIN", k.verticalbin, "Vertical binning");
    if (withRowOffset) w.Short("ROWOFFST", k.rowoffset, "Row offset");
    FormatRect(text, sizeof text, k.subrect);
    w.Text("SUBRECT", text, "Subimage format");
  };
  switch (k.readmode) {
    case 0:
    case 4:
      binningAndSubRect(false);
      break;
    case 1:
      w.Short("NTRACKS", k.ntracks, "Number of tracks");
      binningAndSubRect(true);
      break;
    case 2:
      w.Short("NTRACKS", k.ntracks, "Number of tracks");
      w.Short("HBIN", k.horizontalbin, "Horizontal binning");
      w.Short("RNDTRK_S", k.randomTrackStart, "Number of tracks");
      w.Short("RNDTRK_E", k.randomTrackEnd, "Number of tracks");
      for (int i = 0; i < kFitsRandomTrackLines; ++i) {
        char key[FLEN_KEYWORD];
        std::snprintf(key, sizeof key, "RNDTRK_%d", i);
        w.Text(key, k.randomTracks[i], "Random Track Positions");
      }
      break;
    case 3:
      w.Short("VBIN", k.verticalbin, "Vertical binning");
      w.Short("CENTRROW", k.centrerow, "Center row");
      break;
    default:
      break;
  }

  w.Text("DATATYPE", DataTypeText(k.datatype), "Data type");
  w.Text("XTYPE", XTypeText(k.xtype), "Calibration type");
  w.Short("XUNIT", k.xunit, "Calibration units");
  w.Float("RAYWAVE", k.RayleighWavelength, "Rayleigh Wavelength");
  w.Short("CALBWVNM", k.calibrationWaveNm, "Wave calibration");
  w.Text("TRIGGER", TriggerText(k.triggermode), "Trigger mode");
  std::snprintf(text, sizeof text, "%.7g,%.5g,%.5g,%.5g", static_cast<double>(k.calibration[0]),
                static_cast<double>(k.calibration[1]), static_cast<double>(k.calibration[2]),
                static_cast<double>(k.calibration[3]));
  w.Text("CALIB", text, "Calibration");
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", k.dllver[0], k.dllver[1], k.dllver[2], k.dllver[3]);
  w.Text("DLLVER", text, "Software Version");
  w.Float("EXPOSURE", k.exposure, "Total Exposure Time");
  w.Float("TEMP", k.temperature, "Temperature");
  w.Float("READTIME", k.readouttime, "Pixel readout time");
  w.Short("OPERATN", k.operation, "Type of system");
  if (k.operation == 5) {
    w.Picoseconds("GATEWID", FloatPicoseconds(k.gatewidth), "Gate Width (pS)");
    w.Picoseconds("GATEDLY", FloatPicoseconds(k.gatedelay), "Gate Delay (pS)");
    w.Picoseconds("GATESTP", FloatPicoseconds(k.gatestep), "Gate Step (pS)");
  }
  w.Short("GAIN", k.gain, "Gain");
  w.Short("EMREALGN", k.emrealgain, "EM Real Gain");
  w.Short("VCLKAMP", k.vertclockamp, "Vertical Clock Amplitude");
  w.Float("VSHIFT", k.vshiftspeed, "Vertical Shift Speed");
  if (std::strstr(k.headmodel, "HX5") != nullptr || std::strstr(k.headmodel, "HR4") != nullptr)
    w.Text("OUTPTAMP", k.outputamp == 0 ? "Electron Multiplying" : "Conventional", "Output Amplifier");
  w.Float("PREAMP", k.preampgain, "Pre Amplifier Gain");
  w.Short("SERNO", k.serial, "Serial Number");
  w.Float("UNSTTEMP", k.unstabletemperature, "Unstabilized Temperature");
  w.Logical("BLCLAMP", k.baselineclamp, "Baseline Clamp");
  w.Short("PRECAN", k.prescan, "Prescans");
  w.Short("FLIPX", k.flipX, "Horizontally Flipped");
  w.Short("FLIPY", k.flipY, "Vertically Flipped");
  w.Short("CNTCVTMD", k.CountConvertMode, "Count Convert Mode");
  w.UShort("CNTCVT", k.CountConvert, "Count Convert");
  w.Float("DTNWLGTH", k.Wavelength, "Detection Wavelength");
  w.Float("SNTVTY", k.Sensitivity, "Sensitivity");
  w.Short("SPSNFLTR", k.FilterMode, "Spurious Noise Filter Mode");
  w.Float("THRSHLD", k.Threshold, "Threshold");
  w.Short("PCNTENLD", k.PhotonCountingEnabled, "Photon Counting Enabled");
  if (k.PhotonCountingEnabled == 1) w.Short("NUMACC", k.nacc, "Number of integrations");
  w.Short("NSETHSLD", k.NoThresholds, "Number of Photon Counting Thresholds");
  for (int i = 0; i < 4; ++i) {
    char key[FLEN_KEYWORD];
    char comment[48];
    std::snprintf(key, sizeof key, "PTNTHLD%d", i + 1);
    std::snprintf(comment, sizeof comment, "Photon Counting Threshold %d", i + 1);
    w.Float(key, k.PhotonCountingThreshold[i], comment);
  }
  w.Short("AVGFTRMD", k.AveragingFilterMode, "Averaging Filter Mode");
  w.Short("AVGFCTR", k.AveragingFactor, "Averaging factor");
  w.Short("FRMCNT", k.FrameCount, "Frame Count");
  w.Int("PORTMODE", k.portreadoutmode, "Port Readout Mode");
  w.Short("LSHEIGHT", k.ExposureWindowHeight, "Exposure Window Height");
  w.Float("LSSPEED", k.LineScanSpeed, "Line Scan Speed");
  w.Short("LSALTDIR", k.AlternatingReadoutDirection, "Alternating Readout Direction");
  w.Short("LSCTRL", k.ScanSpeedControl, "Scan Speed Control");
  w.Int("LSDIR", k.ReadoutDirection, "Readout Direction");
  w.Short("FKSMODE", k.FKVBinMode, "Fast Kinetics Storage Mode");
  w.Int("FKTMODE", k.FKTimeScanMode, "Fast Kinetics Time Scan Mode");
  int ownStatus = 0;
  if (k.ICCDInfo.USBGatrix != 0) ownStatus = WriteUSBGatrixKeys(file);
  const int userStatus = WriteUserTextEntries(file);
  if (ownStatus == 0) ownStatus = userStatus;

  char when[32];
  bool utc = false;
  FormatTime(k.acqtime, when, sizeof when, &utc);
  char card[FLEN_CARD + 64];
  std::snprintf(card, sizeof card, "DATE    = '%s' / file creation date (YYYY-MM-DDThh:mm:ss%s)", when,
                utc ? " UTC" : "");
  card[FLEN_CARD - 1] = '\0';
  w.Card("DATE", card);
  FormatTime(k.acqtime + static_cast<time_t>(k.frametime / 1000), when, sizeof when, &utc);
  std::snprintf(card, sizeof card, "FRAME   = '%s.%03d' / Start of Frame Exposure", when,
                static_cast<int>(k.frametime % 1000));
  card[FLEN_CARD - 1] = '\0';
  w.Card("FRAME   ", card);
  if (GetUseAdditionalKeys() != 0 && w.status == 0) {
    const int additional = WriteAdditionalFITSKeys(file);
    if (ownStatus == 0) ownStatus = additional;
  }

  w.Short("ESHTMODE", k.ElectronicShutteringMode, "Electronic Shuttering Mode");
  w.Text("PREAMPGAINTEXT", k.PreAmpGainText, "Pre-Amplifier Gain");
  w.Text("SPECTROGRAPHSERIAL", k.SpectrographSerial, "Spectrograph Serial");
  w.Short("CORVELLAISACTIVE", k.CorvellaIsActive, "Corvella is active");
  w.Text("SPECTROGRAPHNAME", k.SpectrographName, "Spectrograph name");
  w.Short("SPECTROGRAPHISACTIVE", k.SpectrographIsActive, "Spectrograph is active");
  w.Short("IRIGDATAAVAILABLE", k.IRIGDataAvailable, "IRIG Availability");
  char irig[kFitsIRIGDataSize + 1];
  std::memcpy(irig, k.IRIGData, kFitsIRIGDataSize);
  irig[kFitsIRIGDataSize] = '\0';
  w.Text("IRIGDATA", irig, "IRIG Timestamp");
  w.Short("PIVENABLE", k.PIVEnable, "PIV Mode Status");
  w.Short("EXTENDEDDYNAMICRANGE", k.ExtendedDynamicRange, "Extended Dynamic Range Mode Status");
  w.Short("MILLISECONDS", k.Milliseconds, "Millisecond Count Status");
  w.Short("DIRECTIRISPRESENT", k.DirectIrisPresent, "Direct Iris Present");
  w.Short("DIRECTIRISPOS", k.DirectIrisPos, "Direct Iris Position");
  w.Short("SIDEIRISPRESENT", k.SideIrisPresent, "Side Iris Present");
  w.Short("SIDEIRISPOS", k.SideIrisPos, "Side Iris Position");
  return w.status != 0 ? w.status : ownStatus;
}

int FitsStagedHandle::WriteUserTextEntries(fitsfile* file) {
  int firstFailure = 0;
  const size_t length = strnlen(keys.usertext, kFitsUserTextLength);
  for (int chunk = 0; chunk < 4; ++chunk) {
    char text[69] = {};
    const size_t start = static_cast<size_t>(chunk) * 68;
    for (size_t i = 0; i < 68 && start + i < length; ++i) {
      const auto c = static_cast<unsigned char>(keys.usertext[start + i]);
      // Header text is printable ASCII only (32 to 126).
      text[i] = c < 32 || c > 126 ? ' ' : static_cast<char>(c);
    }
    char key[FLEN_KEYWORD];
    std::snprintf(key, sizeof key, "USERTXT%d", chunk + 1);
    int status = 0;
    ffuky(file, TSTRING, key, text, "User text", &status);
    if (firstFailure == 0) firstFailure = status;
  }
  return firstFailure;
}

int FitsStagedHandle::WriteUSBGatrixKeys(fitsfile* file) {
  const TICCDSave& s = keys.ICCDInfo;
  TKeyWriter w(file);
  w.Short("GATEMODE", s.GateMode, "USB Gatrix Gate Mode");
  w.UInt("MCPGAIN", s.MCPGain, "MCP GAIN");
  w.Short("INSTDLY", s.InsertionDelay, "Insertion Delay");
  w.Short("TESSALIN", s.Tessaline, "Tessaline");
  w.Picoseconds("GATEWID", s.GateWidth, "Gate Width (pS)");
  w.Picoseconds("GATEDLY", s.GateDelay, "Gate Delay (pS)");
  w.Short("IOC", s.IOC, "Integrate On Chip");
  w.UInt("NUMPLSES", s.IOCPulses, "Number of Pulses");
  w.Picoseconds("PERIOD", s.IOCPeriod, "Period (pS)");
  for (int output = 0; output < TICCDSave::cmOutputs; ++output) {
    const char letter = static_cast<char>('A' + output);
    char key[10];
    char comment[50];
    std::snprintf(key, sizeof key, "DDG%cON", letter);
    std::snprintf(comment, sizeof comment, "DDG Output %c Enabled", letter);
    w.Short(key, s.OutEnabled[output], comment);
    std::snprintf(key, sizeof key, "DDG%cPOL", letter);
    std::snprintf(comment, sizeof comment, "DDG Output %c Polarity", letter);
    w.Short(key, s.OutPolarity[output], comment);
    std::snprintf(key, sizeof key, "DDG%cWID", letter);
    std::snprintf(comment, sizeof comment, "DDG Output %c Width (pS)", letter);
    w.Picoseconds(key, s.OutWidth[output], comment);
    std::snprintf(key, sizeof key, "DDG%cDLY", letter);
    std::snprintf(comment, sizeof comment, "DDG Output %c Delay (pS)", letter);
    w.Picoseconds(key, s.OutDelay[output], comment);
  }
  w.Short("STEPMODE", s.DelayStepMode, "DDG Variable Step Mode");
  w.Double("STPCOEF1", s.DelayStepCoeff1, "DDG Variable Step Coeff 1");
  w.Double("STPCOEF2", s.DelayStepCoeff2, "DDG Variable Step Coeff 2");
  w.Short("STPMODEW", s.WidthStepMode, "DDG Variable Width Step Mode");
  w.Double("STPP1W", s.WidthStepCoeff1, "DDG Variable Width Step Coeff 1");
  w.Double("STPP2W", s.WidthStepCoeff2, "DDG Variable Width Step Coeff 2");
  return w.status;
}

// Reading the key table back.

namespace {

// The number a header value spells: a FITS integer or real (with a D or E
// exponent), T or F, or either kind of number quoted. Returns 0, VALUE_UNDEFINED
// for an empty value, or BAD_DOUBLEKEY.
int ValueToDouble(const char* text, double* value) {
  char number[FLEN_VALUE];
  size_t length = strnlen(text, FLEN_VALUE - 1);
  const char* start = text;
  if (length >= 2 && text[0] == '\'' && text[length - 1] == '\'') {
    ++start;
    length -= 2;
  }
  while (length > 0 && start[length - 1] == ' ') --length;
  while (length > 0 && *start == ' ') {
    ++start;
    --length;
  }
  if (length == 0) return VALUE_UNDEFINED;
  if (length == 1 && (*start == 'T' || *start == 'F')) {
    *value = *start == 'T' ? 1 : 0;
    return 0;
  }
  for (size_t i = 0; i < length; ++i) number[i] = start[i] == 'D' || start[i] == 'd' ? 'E' : start[i];
  number[length] = '\0';
  if (!(std::isdigit(static_cast<unsigned char>(number[0])) || number[0] == '+' || number[0] == '-' ||
        number[0] == '.'))
    return BAD_DOUBLEKEY;
  char* end = nullptr;
  const double v = std::strtod(number, &end);
  if (end != number + length || !std::isfinite(v)) return BAD_DOUBLEKEY;
  *value = v;
  return 0;
}

// As ValueToDouble, for a 64-bit integer: an integer spelling converts exactly,
// a real one truncates. Returns 0, VALUE_UNDEFINED, BAD_INTKEY or NUM_OVERFLOW.
int ValueToInteger(const char* text, int64_t* value) {
  const size_t length = strnlen(text, FLEN_VALUE - 1);
  size_t first = 0;
  if (length > 0 && (text[0] == '+' || text[0] == '-')) first = 1;
  size_t last = first;
  while (last < length && std::isdigit(static_cast<unsigned char>(text[last]))) ++last;
  size_t tail = last;
  while (tail < length && text[tail] == ' ') ++tail;
  if (last > first && tail == length) {
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    if (errno == ERANGE) return NUM_OVERFLOW;
    *value = v;
    return 0;
  }
  double real = 0;
  const int status = ValueToDouble(text, &real);
  if (status == VALUE_UNDEFINED) return status;
  if (status != 0) return BAD_INTKEY;
  // 2^63 is exact as a double; anything at or beyond it does not fit.
  if (!(real > -9223372036854775808.0 - 1024.0 && real < 9223372036854775808.0)) return NUM_OVERFLOW;
  *value = static_cast<int64_t>(real);
  return 0;
}

// Reads one key; a missing or unreadable key leaves the value alone.
class TKeyReader {
 public:
  explicit TKeyReader(fitsfile* file) : mFile(file) {}

  bool Has(const char* key) {
    char card[FLEN_CARD];
    int status = 0;
    return ffgcrd(mFile, key, card, &status) == 0;
  }
  bool Text(const char* key, std::string& value) {
    char text[FLEN_VALUE] = {};
    int status = 0;
    if (ffgky(mFile, TSTRING, key, text, nullptr, &status) != 0) return false;
    value = text;
    return true;
  }
  void TextField(const char* key, char* field, size_t size) {
    std::string value;
    if (!Text(key, value)) return;
    const size_t length = std::min(value.size(), size - 1);
    std::memcpy(field, value.data(), length);
    field[length] = '\0';
  }
  // Numbers are converted from the card's value text here: cfitsio's own
  // integer conversion aborts the process on a value of 30 or more digits.
  template <typename T>
  void Number(const char* key, T& value) {
    char text[FLEN_VALUE] = {};
    char comment[FLEN_COMMENT];
    int status = 0;
    if (ffgkey(mFile, key, text, comment, &status) != 0) return;
    if constexpr (std::is_floating_point_v<T>) {
      double v = 0;
      status = ValueToDouble(text, &v);
      if (status == 0 && std::is_same_v<T, float> && std::isfinite(v) &&
          std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
        status = NUM_OVERFLOW;
      if (status == 0) value = static_cast<T>(v);
      else if (status == BAD_DOUBLEKEY && std::is_same_v<T, float>) status = BAD_FLOATKEY;
    } else {
      int64_t v = 0;
      status = ValueToInteger(text, &v);
      if (status == 0) value = static_cast<T>(v);
    }
    if (status != 0 && status != VALUE_UNDEFINED)
      KELVO_LOG(KelvoLog::warning, "FITS key %s: value %s is not a number of its kind (status %d), key ignored", key,
                text, status);
  }
  template <typename T>
  void Picoseconds(const char* key, T& value) {
    std::string text;
    if (Text(key, text)) value = static_cast<T>(KelvoUtility::TKelvoMisc::StringToUI64(text.c_str()));
  }

 private:
  fitsfile* mFile;
};

// The code whose text a key holds, or fallback.
int CodeOfText(const std::string& text, const char* (*toText)(int), int last, int fallback) {
  for (int code = 0; code <= last; ++code) {
    if (text == toText(code) && text != "Not available") return code;
  }
  return fallback;
}

void CopyTextBounded(char* field, size_t size, const std::string& text) {
  const size_t length = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

bool ParseRect(const std::string& text, TKelvoRect& rect) {
  int left, right, top, bottom;
  if (std::sscanf(text.c_str(), "%d, %d, %d, %d", &left, &right, &top, &bottom) != 4) return false;
  rect = TKelvoRect(left, top, right, bottom);
  return true;
}

}  // namespace

void FitsStagedHandle::ResetKeyValuesToDefault() {
  int64_t axes[4];
  std::copy(keys.axes, keys.axes + 4, axes);
  keys = TFitsKeyRecord();
  std::copy(axes, axes + 4, keys.axes);
}

time_t FitsStagedHandle::mktime_utc(const struct tm* fields) {
  if (fields == nullptr) return -1;
  // A header can put any int in any field: everything is counted in 64 bits,
  // where even the largest year and day cannot overflow, and the leap days in
  // closed form, so a far year costs no more than a near one.
  const int64_t year = int64_t{fields->tm_year} + 1900;
  const int64_t month = int64_t{fields->tm_mon} + 1;
  if (year < 1970 || month < 1 || month > 12) return -1;
  static const int daysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const auto leap = [](int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  const auto leapYearsThrough = [](int64_t y) { return y / 4 - y / 100 + y / 400; };
  int64_t days = (year - 1970) * 365 + leapYearsThrough(year - 1) - leapYearsThrough(1969);
  days += daysBefore[month - 1] + (month > 2 && leap(year) ? 1 : 0) + int64_t{fields->tm_mday} - 1;
  return static_cast<time_t>(((days * 24 + fields->tm_hour) * 60 + fields->tm_min) * 60 + fields->tm_sec);
}

int FitsStagedHandle::readkeys(fitsfile* file) {
  KelvoLocale locale("C");
  ResetKeyValuesToDefault();
  TFitsKeyRecord& k = keys;
  TKeyReader r(file);
  std::string text;
  r.TextField("HEAD", k.headmodel, sizeof k.headmodel);
  if (r.Text("ACQMODE", text)) k.acqmode = CodeOfText(text, AcquisitionModeText, 7, 0);
  if (r.Text("READMODE", text)) k.readmode = CodeOfText(text, ReadModeText, 4, 4);
  if (r.Text("DATATYPE", text)) k.datatype = CodeOfText(text, DataTypeText, 19, 0);
  if (r.Text("XTYPE", text)) k.xtype = CodeOfText(text, XTypeText, 6, 0);
  if (r.Text("TRIGGER", text)) k.triggermode = CodeOfText(text, TriggerText, 6, 0);
  if (r.Text("OUTPTAMP", text)) k.outputamp = text == "Electron Multiplying" ? 0 : 1;
  if (r.Text("DELAY", text)) k.delay = static_cast<float>(std::atof(text.c_str()));
  if (r.Text("IMGRECT", text)) ParseRect(text, k.rect);
  if (r.Text("SUBRECT", text)) ParseRect(text, k.subrect);
  if (r.Text("DLLVER", text))
    std::sscanf(text.c_str(), "%d.%d.%d.%d", &k.dllver[0], &k.dllver[1], &k.dllver[2], &k.dllver[3]);
  if (r.Text("CALIB", text)) {
    const char* p = text.c_str();
    for (int i = 0; i < 4 && p != nullptr; ++i) {
      k.calibration[i] = static_cast<float>(std::atof(p));
      p = std::strchr(p, ',');
      if (p != nullptr) ++p;
    }
  }
  if (r.Text("DATE", text)) {
    struct tm fields = {};
    int year = 0;
    int month = 0;
    // Years before 1970 and months outside the calendar are refused before
    // they are shifted to struct tm's origin, where an extreme one overflows.
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &fields.tm_mday, &fields.tm_hour,
                    &fields.tm_min, &fields.tm_sec) == 6 &&
        year >= 1970 && month >= 1 && month <= 12) {
      fields.tm_year = year - 1900;
      fields.tm_mon = month - 1;
      const time_t t = mktime_utc(&fields);
      if (t != -1) k.acqtime = t;
    }
  }
  r.Number("ACT", k.act);
  r.Number("KCT", k.kct);
  r.Number("NUMACC", k.nacc);
  r.Number("NUMKIN", k.nkin);
  r.Number("FKHEIGHT", k.fkheight);
  r.Number("FKLENGTH", k.nfk);
  r.Number("HBIN", k.horizontalbin);
  r.Number("VBIN", k.verticalbin);
  r.Number("NTRACKS", k.ntracks);
  r.Number("ROWOFFST", k.rowoffset);
  r.Number("CENTRROW", k.centrerow);
  r.Number("RNDTRK_S", k.randomTrackStart);
  r.Number("RNDTRK_E", k.randomTrackEnd);
  r.Number("XUNIT", k.xunit);
  r.Number("RAYWAVE", k.RayleighWavelength);
  r.Number("CALBWVNM", k.calibrationWaveNm);
  r.Number("EXPOSURE", k.exposure);
  r.Number("TEMP", k.temperature);
  r.Number("READTIME", k.readouttime);
  r.Number("OPERATN", k.operation);
  if (k.operation == 5) {
    // Older files carry the gate times as floats.
    if (r.Has("GATEWDTH")) r.Number("GATEWDTH", k.gatewidth); else r.Picoseconds("GATEWID", k.gatewidth);
    if (r.Has("GATEDELY")) r.Number("GATEDELY", k.gatedelay); else r.Picoseconds("GATEDLY", k.gatedelay);
    if (r.Has("GATESTEP")) r.Number("GATESTEP", k.gatestep); else r.Picoseconds("GATESTP", k.gatestep);
  }
  // Files of software version 0 spell out the longer key names.
  const bool longNames = k.dllver[0] == 0 && !r.Has("CNTCVT") && r.Has("COUNTCONVERT");
  const auto name = [longNames](const char* shortName, const char* longName) {
    return longNames ? longName : shortName;
  };
  r.Number("GAIN", k.gain);
  r.Number(name("EMREALGN", "EMREALGAIN"), k.emrealgain);
  r.Number("VCLKAMP", k.vertclockamp);
  r.Number("VSHIFT", k.vshiftspeed);
  r.Number("PREAMP", k.preampgain);
  r.Number("SERNO", k.serial);
  r.Number("UNSTTEMP", k.unstabletemperature);
  {
    int logical = 0;
    int status = 0;
    if (ffgky(file, TLOGICAL, "BLCLAMP", &logical, nullptr, &status) == 0) k.baselineclamp = logical;
  }
  r.Number("PRECAN", k.prescan);
  r.Number("FLIPX", k.flipX);
  r.Number("FLIPY", k.flipY);
  r.Number(name("CNTCVTMD", "COUNTCONVERTMODE"), k.CountConvertMode);
  r.Number(name("CNTCVT", "COUNTCONVERT"), k.CountConvert);
  r.Number(name("DTNWLGTH", "DETECTIONWAVELENGTH"), k.Wavelength);
  r.Number(name("SNTVTY", "SENSITIVITY"), k.Sensitivity);
  r.Number(name("SPSNFLTR", "SPURIOUSNOISEFILTER"), k.FilterMode);
  r.Number(name("THRSHLD", "THRESHOLD"), k.Threshold);
  r.Number(name("PCNTENLD", "PHOTONCOUNTINGENABLED"), k.PhotonCountingEnabled);
  r.Number(name("NSETHSLD", "NOTHRESHOLDS"), k.NoThresholds);
  for (int i = 0; i < 4; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, longNames ? "PHOTONCOUNTINGTHRESHOLD%d" : "PTNTHLD%d", i + 1);
    r.Number(key, k.PhotonCountingThreshold[i]);
  }
  r.Number(name("AVGFTRMD", "AVERAGINGFILTERMODE"), k.AveragingFilterMode);
  r.Number(name("AVGFCTR", "AVERAGINGFACTOR"), k.AveragingFactor);
  r.Number(name("FRMCNT", "FRAMECOUNT"), k.FrameCount);
  r.Number("PORTMODE", k.portreadoutmode);
  r.Number(name("LSHEIGHT", "EXPOSUREWINDOWHEIGHT"), k.ExposureWindowHeight);
  r.Number(name("LSSPEED", "LINESCANSPEED"), k.LineScanSpeed);
  r.Number(name("LSALTDIR", "ALTERNATINGREADOUTDIRECTION"), k.AlternatingReadoutDirection);
  r.Number(name("LSCTRL", "SCANSPEEDCONTROL"), k.ScanSpeedControl);
  r.Number(name("LSDIR", "READOUTDIRECTION"), k.ReadoutDirection);
  r.Number(name("FKSMODE", "FKSTORAGEMODE"), k.FKVBinMode);
  r.Number(name("FKTMODE", "FKTIMESCANMODE"), k.FKTimeScanMode);
  r.Number("ESHTMODE", k.ElectronicShutteringMode);
  r.TextField("PREAMPGAINTEXT", k.PreAmpGainText, sizeof k.PreAmpGainText);
  r.TextField("SPECTROGRAPHSERIAL", k.SpectrographSerial, sizeof k.SpectrographSerial);
  r.Number("CORVELLAISACTIVE", k.CorvellaIsActive);
  r.TextField("SPECTROGRAPHNAME", k.SpectrographName, sizeof k.SpectrographName);
  r.Number("SPECTROGRAPHISACTIVE", k.SpectrographIsActive);
  r.Number("IRIGDATAAVAILABLE", k.IRIGDataAvailable);
  if (r.Text("IRIGDATA", text)) std::memcpy(k.IRIGData, text.data(), std::min<size_t>(text.size(), kFitsIRIGDataSize));
  r.Number("PIVENABLE", k.PIVEnable);
  r.Number("EXTENDEDDYNAMICRANGE", k.ExtendedDynamicRange);
  r.Number("MILLISECONDS", k.Milliseconds);
  r.Number("DIRECTIRISPRESENT", k.DirectIrisPresent);
  r.Number("DIRECTIRISPOS", k.DirectIrisPos);
  r.Number("SIDEIRISPRESENT", k.SideIrisPresent);
  r.Number("SIDEIRISPOS", k.SideIrisPos);

  std::string user;
  for (int i = 1; i <= 4; ++i) {
    char key[FLEN_KEYWORD];
    std::snprintf(key, sizeof key, "USERTXT%d", i);
    if (r.Text(key, text)) user += text;
  }
  CopyTextBounded(k.usertext, sizeof k.usertext, user);

  if (k.readmode == 2) {
    int index = 1;
    for (int line = 0; line < kFitsRandomTrackLines; ++line) {
      char key[FLEN_KEYWORD];
      std::snprintf(key, sizeof key, "RNDTRK_%d", line);
      if (!r.Text(key, text)) continue;
      CopyTextBounded(k.randomTracks[line], kFitsRandomTrackLineSize, text);
      // "bottom,top" pairs, each closed by '@' as written; a last pair
      // without it still counts, and anything else ends the line.
      const char* p = text.c_str();
      int bottom, top, used = 0;
      while (std::sscanf(p, "%d,%d%n", &bottom, &top, &used) == 2) {
        k.subrects.emplace(index++, TKelvoRect(k.randomTrackStart, top, k.randomTrackEnd, bottom));
        p += used;
        if (*p != '@') break;
        ++p;
      }
    }
  }
  return ReadUSBGatrixKeys(file);
}

int FitsStagedHandle::ReadUSBGatrixKeys(fitsfile* file) {
  TKeyReader r(file);
  TICCDSave& s = keys.ICCDInfo;
  if (!r.Has("GATEMODE")) return 0;
  s.USBGatrix = 1;
  r.Number("GATEMODE", s.GateMode);
  r.Number("MCPGAIN", s.MCPGain);
  r.Number("INSTDLY", s.InsertionDelay);
  r.Number("TESSALIN", s.Tessaline);
  r.Picoseconds("GATEWID", s.GateWidth);
  r.Picoseconds("GATEDLY", s.GateDelay);
  r.Number("IOC", s.IOC);
  r.Number("NUMPLSES", s.IOCPulses);
  r.Picoseconds("PERIOD", s.IOCPeriod);
  for (int output = 0; output < TICCDSave::cmOutputs; ++output) {
    const char letter = static_cast<char>('A' + output);
    char key[10];
    std::snprintf(key, sizeof key, "DDG%cON", letter);
    r.Number(key, s.OutEnabled[output]);
    std::snprintf(key, sizeof key, "DDG%cPOL", letter);
    r.Number(key, s.OutPolarity[output]);
    std::snprintf(key, sizeof key, "DDG%cWID", letter);
    r.Picoseconds(key, s.OutWidth[output]);
    std::snprintf(key, sizeof key, "DDG%cDLY", letter);
    r.Picoseconds(key, s.OutDelay[output]);
  }
  r.Number("STEPMODE", s.DelayStepMode);
  r.Number("STPCOEF1", s.DelayStepCoeff1);
  r.Number("STPCOEF2", s.DelayStepCoeff2);
  r.Number("STPMODEW", s.WidthStepMode);
  r.Number("STPP1W", s.WidthStepCoeff1);
  r.Number("STPP2W", s.WidthStepCoeff2);
  return 0;
}
