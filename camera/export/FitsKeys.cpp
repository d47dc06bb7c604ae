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
#include "KelvoMath.h"
#include "KelvoLog.h"
#include "KelvoMisc.h"

namespace {

// Codes 3 and 5 share one text, and so do 6 and 7, so the header text alone cannot tell them
// apart. CodeOfText returns the lowest match: a header written in mode 5 reads back as 3, and one
// written in mode 7 as 6.
const char* AcquisitionModeText(int mode) {
  static const char* const texts[] = {"Real Time", "Single Scan", "Accumulate",     "Kinetics",
                                      "Fast Kinetics", "Kinetics", "Frame Transfer", "Frame Transfer"};
  return mode >= 0 && mode < 8 ? texts[mode] : "Not available";
}

const char* ReadModeText(int mode) {
  // The position in the table is the code, so entries may not be reordered: the text is what goes
  // into the header, and the reader finds the code again by its position.
  static const char* const texts[] = {"Full Vertical Binning", "Multi-Track", "Multi-Track (User defined)",
                                      "Single Track", "Image"};
  return mode >= 0 && mode < 5 ? texts[mode] : "Not available";
}

const char* DataTypeText(int type) {
  // Entry 0 is a null placeholder that keeps the positions equal to the codes. The range check
  // below starts at 1, so the null pointer is not handed to a caller that would compare or write
  // it.
  static const char* const texts[] = {nullptr,          "Counts",      "Counts Bg corrected",
                                      "%Absorptance",   "%Reflectance", "%Transmittance",
                                      "Optical Density", "Absorption Coefficient", "Attenuation",
                                      "Data*Ref",       "Log10",       "Irradiance",
                                      "Irr_cal",        "Radiance",    "RadCal"};
  if (type >= 1 && type <= 14) return texts[type];
  // Code 19 stands apart from the table; 15 to 18 have no text. The reader therefore searches up
  // to 19 and passes over the gap, because "Not available" does not count as a match.
  if (type == 19) return "Formula";
  return "Not available";
}

const char* XTypeText(int type) {
  static const char* const texts[] = {"User type", "Pixel number", "Wavelength", "Raman shift",
                                      "Position",  "Time",         "Sample"};
  return type >= 0 && type < 7 ? texts[type] : "Not available";
}

// Codes 2 to 5 have no text of their own and fall to the default, so such a trigger mode cannot be
// recovered from the header and reads back as 0.
const char* TriggerText(int mode) {
  switch (mode) {
    case 0: return "Internal";
    case 1: return "External";
    case 6: return "External Start";
    default: return "Not available";
  }
}

// The modes that have a kinetic cycle time and a series length. Mode 4, fast kinetics, is left out
// because writekeys gives it its own height and length keys.
bool IsSeriesMode(int mode) { return mode == 3 || mode == 5 || mode == 6 || mode == 7; }

// One cfitsio status shared by the keys of a pass: once a key fails, cfitsio
// leaves the rest of the pass alone.
class TKeyWriter {
 public:
  explicit TKeyWriter(fitsfile* file) : mFile(file) {}

  void Text(const char* key, const char* value, const char* comment) {
    // ffuky replaces the value of a key that is already in the header and appends it otherwise, so
    // a key may be written twice in a pass. The cast is needed because cfitsio takes the value as
    // a plain void pointer; it only reads it.
    ffuky(mFile, TSTRING, key, const_cast<char*>(value), comment, &status);
  }
  // The low 16 bits of the field, signed.
  void Short(const char* key, int value, const char* comment) {
    // The cast keeps the header value inside 16 bits: 40000 is written as -25536, and 70000 as
    // 4464. A field that needs the full range has to use another kind.
    short v = static_cast<short>(value);
    ffuky(mFile, TSHORT, key, &v, comment, &status);
  }
  void UShort(const char* key, int value, const char* comment) {
    // For fields that use the upper half of 16 bits: 40000 stays 40000 here, where Short would
    // write a negative number.
    unsigned short v = static_cast<unsigned short>(value);
    ffuky(mFile, TUSHORT, key, &v, comment, &status);
  }
  void Int(const char* key, int value, const char* comment) { ffuky(mFile, TINT, key, &value, comment, &status); }
  void UInt(const char* key, unsigned int value, const char* comment) {
    ffuky(mFile, TUINT, key, &value, comment, &status);
  }
  void LongLong(const char* key, int64_t value, const char* comment) {
    // cfitsio's TLONGLONG expects a pointer to its own LONGLONG type, so the value is copied into
    // one before its address is passed.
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
    // TLOGICAL takes the address of an int, not of a bool. Zero is written as F and any other
    // value as T.
    ffuky(mFile, TLOGICAL, key, &value, comment, &status);
  }
  // Picosecond times as decimal text ("0" for zero).
  void Picoseconds(const char* key, uint64_t value, const char* comment) {
    // The largest 64-bit value has 20 digits, so 32 bytes hold every result with its terminator.
    // Text keeps all the digits, which a floating-point header value would round.
    char text[32];
    KelvoUtility::TKelvoMisc::UI64ToString(value, text, sizeof text);
    Text(key, text, comment);
  }
  // Takes a finished 80-column card, so the caller decides the layout of value and comment. It
  // shares the status and is skipped once an earlier key has failed.
  void Card(const char* key, const char* card) { ffucrd(mFile, key, card, &status); }

  // Public so that writekeys can look at it in mid-pass and return it at the end. It holds the
  // first cfitsio error of the pass and is not reset.
  int status = 0;

 private:
  fitsfile* mFile;
};

// The plain number keys of the header: each described once, with the field of
// the key record it carries, and used by both the writer (in the order the
// header lists them) and the reader. Older files spell some of them out in
// full (longName).
enum class TKeyKind { Short, UShort, Int, Wide, Float, Logical };

// Exactly one of the three member pointers is set, and kind says which: real for Float, wide for
// Wide, whole for the other kinds. WriteKey and TKeyReader::Key follow the pointer by kind without
// testing it, so a mismatched entry would go through a null member pointer.
struct TNumberKey {
  const char* name;
  const char* comment;
  TKeyKind kind;
  int TFitsKeyRecord::*whole;
  float TFitsKeyRecord::*real;
  int64_t TFitsKeyRecord::*wide;
  const char* longName;
};

// Serves the four kinds that live in an int field. The field stays an int in the record; kind only
// decides the width and form in the header.
constexpr TNumberKey Whole(TKeyKind kind, const char* name, const char* comment, int TFitsKeyRecord::*field,
                           const char* longName = nullptr) {
  return {name, comment, kind, field, nullptr, nullptr, longName};
}
constexpr TNumberKey Short(const char* name, const char* comment, int TFitsKeyRecord::*field,
                           const char* longName = nullptr) {
  return Whole(TKeyKind::Short, name, comment, field, longName);
}
// For int64_t fields, such as series lengths that may exceed 32 bits. It takes no longName, so
// these keys are read under one name only.
constexpr TNumberKey Wide(const char* name, const char* comment, int64_t TFitsKeyRecord::*field) {
  return {name, comment, TKeyKind::Wide, nullptr, nullptr, field, nullptr};
}
constexpr TNumberKey Real(const char* name, const char* comment, float TFitsKeyRecord::*field,
                          const char* longName = nullptr) {
  return {name, comment, TKeyKind::Float, nullptr, field, nullptr, longName};
}

using R = TFitsKeyRecord;

// Keys of the acquisition mode and the read mode, written only where the
// modes have them.
constexpr TNumberKey kAct = Real("ACT", "Integration cycle time", &R::act);
constexpr TNumberKey kKct = Real("KCT", "Kinetic cycle time", &R::kct);
constexpr TNumberKey kNumAcc = Short("NUMACC", "Number of integrations", &R::nacc);
constexpr TNumberKey kNumKin = Wide("NUMKIN", "Series length", &R::nkin);
constexpr TNumberKey kFkHeight = Short("FKHEIGHT", "Fast Kinetics Height", &R::fkheight);
constexpr TNumberKey kFkLength = Wide("FKLENGTH", "Fast Kinetics series length", &R::nfk);
constexpr TNumberKey kHBin = Short("HBIN", "Horizontal binning", &R::horizontalbin);
constexpr TNumberKey kVBin = Short("VBIN", "Vertical binning", &R::verticalbin);
constexpr TNumberKey kRowOffset = Short("ROWOFFST", "Row offset", &R::rowoffset);
constexpr TNumberKey kNTracks = Short("NTRACKS", "Number of tracks", &R::ntracks);
constexpr TNumberKey kTrackStart = Short("RNDTRK_S", "Number of tracks", &R::randomTrackStart);
constexpr TNumberKey kTrackEnd = Short("RNDTRK_E", "Number of tracks", &R::randomTrackEnd);
constexpr TNumberKey kCentreRow = Short("CENTRROW", "Center row", &R::centrerow);
constexpr TNumberKey kOperation = Short("OPERATN", "Type of system", &R::operation);
// The second name is used by the reader only, for files with the older spelling. Writing uses the
// short name.
constexpr TNumberKey kPhotonCounting =
    Short("PCNTENLD", "Photon Counting Enabled", &R::PhotonCountingEnabled, "PHOTONCOUNTINGENABLED");

// The order of the entries in this and the following arrays is the order of the keys in a new
// header. The reader looks keys up by name, so it does not depend on that order.
constexpr TNumberKey kCalibrationKeys[] = {
    Short("XUNIT", "Calibration units", &R::xunit),
    Real("RAYWAVE", "Rayleigh Wavelength", &R::RayleighWavelength),
    Short("CALBWVNM", "Wave calibration", &R::calibrationWaveNm),
};
// kOperation belongs to this group, so the group has to be read before readkeys can test operation
// for the gate times.
constexpr TNumberKey kExposureKeys[] = {
    Real("EXPOSURE", "Total Exposure Time", &R::exposure),
    Real("TEMP", "Temperature", &R::temperature),
    Real("READTIME", "Pixel readout time", &R::readouttime),
    kOperation,
};
// Only EMREALGN has an older spelling here. The other entries leave longName null and are read
// under their usual name even in an older file.
constexpr TNumberKey kGainKeys[] = {
    Short("GAIN", "Gain", &R::gain),
    Short("EMREALGN", "EM Real Gain", &R::emrealgain, "EMREALGAIN"),
    Short("VCLKAMP", "Vertical Clock Amplitude", &R::vertclockamp),
    Real("VSHIFT", "Vertical Shift Speed", &R::vshiftspeed),
};
constexpr TNumberKey kReadoutKeys[] = {
    Real("PREAMP", "Pre Amplifier Gain", &R::preampgain),
    Short("SERNO", "Serial Number", &R::serial),
    Real("UNSTTEMP", "Unstabilized Temperature", &R::unstabletemperature),
    Whole(TKeyKind::Logical, "BLCLAMP", "Baseline Clamp", &R::baselineclamp),
    Short("PRECAN", "Prescans", &R::prescan),
    Short("FLIPX", "Horizontally Flipped", &R::flipX),
    Short("FLIPY", "Vertically Flipped", &R::flipY),
    Short("CNTCVTMD", "Count Convert Mode", &R::CountConvertMode, "COUNTCONVERTMODE"),
    Whole(TKeyKind::UShort, "CNTCVT", "Count Convert", &R::CountConvert, "COUNTCONVERT"),
    Real("DTNWLGTH", "Detection Wavelength", &R::Wavelength, "DETECTIONWAVELENGTH"),
    Real("SNTVTY", "Sensitivity", &R::Sensitivity, "SENSITIVITY"),
    Short("SPSNFLTR", "Spurious Noise Filter Mode", &R::FilterMode, "SPURIOUSNOISEFILTER"),
    Real("THRSHLD", "Threshold", &R::Threshold, "THRESHOLD"),
    kPhotonCounting,
};
// Kept out of the arrays because it sits between the readout keys and the four threshold values,
// which writekeys produces in a loop.
constexpr TNumberKey kThresholdCount =
    Short("NSETHSLD", "Number of Photon Counting Thresholds", &R::NoThresholds, "NOTHRESHOLDS");
constexpr TNumberKey kProcessingKeys[] = {
    Short("AVGFTRMD", "Averaging Filter Mode", &R::AveragingFilterMode, "AVERAGINGFILTERMODE"),
    Short("AVGFCTR", "Averaging factor", &R::AveragingFactor, "AVERAGINGFACTOR"),
    Short("FRMCNT", "Frame Count", &R::FrameCount, "FRAMECOUNT"),
    Whole(TKeyKind::Int, "PORTMODE", "Port Readout Mode", &R::portreadoutmode),
    Short("LSHEIGHT", "Exposure Window Height", &R::ExposureWindowHeight, "EXPOSUREWINDOWHEIGHT"),
    Real("LSSPEED", "Line Scan Speed", &R::LineScanSpeed, "LINESCANSPEED"),
    Short("LSALTDIR", "Alternating Readout Direction", &R::AlternatingReadoutDirection, "ALTERNATINGREADOUTDIRECTION"),
    Short("LSCTRL", "Scan Speed Control", &R::ScanSpeedControl, "SCANSPEEDCONTROL"),
    Whole(TKeyKind::Int, "LSDIR", "Readout Direction", &R::ReadoutDirection, "READOUTDIRECTION"),
    Short("FKSMODE", "Fast Kinetics Storage Mode", &R::FKVBinMode, "FKSTORAGEMODE"),
    Whole(TKeyKind::Int, "FKTMODE", "Fast Kinetics Time Scan Mode", &R::FKTimeScanMode, "FKTIMESCANMODE"),
};
constexpr TNumberKey kShutteringMode = Short("ESHTMODE", "Electronic Shuttering Mode", &R::ElectronicShutteringMode);
// Names longer than eight characters do not fit a standard FITS keyword; cfitsio stores them with
// its HIERARCH convention. The names are part of the file format, so shortening one would hide it
// from the reader.
constexpr TNumberKey kCorvellaActive = Short("CORVELLAISACTIVE", "Corvella is active", &R::CorvellaIsActive);
constexpr TNumberKey kSpectrographActive =
    Short("SPECTROGRAPHISACTIVE", "Spectrograph is active", &R::SpectrographIsActive);
constexpr TNumberKey kIrigAvailable = Short("IRIGDATAAVAILABLE", "IRIG Availability", &R::IRIGDataAvailable);
constexpr TNumberKey kStateKeys[] = {
    Short("PIVENABLE", "PIV Mode Status", &R::PIVEnable),
    Short("EXTENDEDDYNAMICRANGE", "Extended Dynamic Range Mode Status", &R::ExtendedDynamicRange),
    Short("MILLISECONDS", "Millisecond Count Status", &R::Milliseconds),
    Short("DIRECTIRISPRESENT", "Direct Iris Present", &R::DirectIrisPresent),
    Short("DIRECTIRISPOS", "Direct Iris Position", &R::DirectIrisPos),
    Short("SIDEIRISPRESENT", "Side Iris Present", &R::SideIrisPresent),
    Short("SIDEIRISPOS", "Side Iris Position", &R::SideIrisPos),
};

// The single place where a kind becomes a cfitsio type. A new TKeyKind needs a case here,
// otherwise its keys are silently not written, and a look at TKeyReader::Key, whose default branch
// treats it as an int field.
void WriteKey(TKeyWriter& w, const TNumberKey& key, const TFitsKeyRecord& k) {
  switch (key.kind) {
    case TKeyKind::Short: w.Short(key.name, k.*key.whole, key.comment); break;
    case TKeyKind::UShort: w.UShort(key.name, k.*key.whole, key.comment); break;
    case TKeyKind::Int: w.Int(key.name, k.*key.whole, key.comment); break;
    case TKeyKind::Logical: w.Logical(key.name, k.*key.whole, key.comment); break;
    case TKeyKind::Wide: w.LongLong(key.name, k.*key.wide, key.comment); break;
    case TKeyKind::Float: w.Float(key.name, k.*key.real, key.comment); break;
  }
}

// Taking the array by reference lets the compiler deduce its length, so an entry added to a table
// is written without a count to update.
template <std::size_t N>
void WriteKeys(TKeyWriter& w, const TNumberKey (&keys)[N], const TFitsKeyRecord& k) {
  for (const TNumberKey& key : keys) WriteKey(w, key, k);
}

// The intensifier record's keys, each described once for the writer and the
// reader: the field's type says how the key is written (a 32-bit code as a
// short, a count, a picosecond time as decimal text, a real). The keys of the
// outputs repeat for every output with its letter in place of %c.
struct TGateKey {
  const char* name;
  const char* comment;
  std::int32_t TICCDSave::*code = nullptr;
  std::uint32_t TICCDSave::*count = nullptr;
  std::uint64_t TICCDSave::*picoseconds = nullptr;
  double TICCDSave::*real = nullptr;
  // Points to a whole array member, so the output number is applied after the record:
  // (s.*key.outputCode)[output]. The null defaults of all the pointers let a table row stop at the
  // one it sets.
  std::int32_t (TICCDSave::*outputCode)[TICCDSave::cmOutputs] = nullptr;
  std::uint64_t (TICCDSave::*outputPicoseconds)[TICCDSave::cmOutputs] = nullptr;
};

using G = TICCDSave;

// Each row fills one pointer, and the number of nullptr entries before it selects which: one for a
// count, two for a picosecond time, three for a real. A miscounted row fails to compile because
// the member types differ.
constexpr TGateKey kGateKeys[] = {
    {"GATEMODE", "USB Gatrix Gate Mode", &G::GateMode},
    {"MCPGAIN", "MCP GAIN", nullptr, &G::MCPGain},
    {"INSTDLY", "Insertion Delay", &G::InsertionDelay},
    {"TESSALIN", "Tessaline", &G::Tessaline},
    {"GATEWID", "Gate Width (pS)", nullptr, nullptr, &G::GateWidth},
    {"GATEDLY", "Gate Delay (pS)", nullptr, nullptr, &G::GateDelay},
    {"IOC", "Integrate On Chip", &G::IOC},
    {"NUMPLSES", "Number of Pulses", nullptr, &G::IOCPulses},
    {"PERIOD", "Period (pS)", nullptr, nullptr, &G::IOCPeriod},
};
// The names are printf formats, with %c replaced by the output letter, so any other percent sign
// in them would be taken as a conversion.
constexpr TGateKey kGateOutputKeys[] = {
    {"DDG%cON", "DDG Output %c Enabled", nullptr, nullptr, nullptr, nullptr, &G::OutEnabled},
    {"DDG%cPOL", "DDG Output %c Polarity", nullptr, nullptr, nullptr, nullptr, &G::OutPolarity},
    {"DDG%cWID", "DDG Output %c Width (pS)", nullptr, nullptr, nullptr, nullptr, nullptr, &G::OutWidth},
    {"DDG%cDLY", "DDG Output %c Delay (pS)", nullptr, nullptr, nullptr, nullptr, nullptr, &G::OutDelay},
};
constexpr TGateKey kGateStepKeys[] = {
    {"STEPMODE", "DDG Variable Step Mode", &G::DelayStepMode},
    {"STPCOEF1", "DDG Variable Step Coeff 1", nullptr, nullptr, nullptr, &G::DelayStepCoeff1},
    {"STPCOEF2", "DDG Variable Step Coeff 2", nullptr, nullptr, nullptr, &G::DelayStepCoeff2},
    {"STPMODEW", "DDG Variable Width Step Mode", &G::WidthStepMode},
    {"STPP1W", "DDG Variable Width Step Coeff 1", nullptr, nullptr, nullptr, &G::WidthStepCoeff1},
    {"STPP2W", "DDG Variable Width Step Coeff 2", nullptr, nullptr, nullptr, &G::WidthStepCoeff2},
};

// Calls visit(name, comment, field) for every intensifier key in header
// order, the field as a reference of its own type.
template <typename Record, typename Visit>
void ForEachGateKey(Record& s, Visit&& visit) {
  // One pointer per key is set, so each call visits one field. The visitor must accept all four
  // field types, which is why both callers pass generic lambdas that choose by type.
  const auto one = [&s, &visit](const TGateKey& key, const char* name, const char* comment, int output) {
    if (key.code != nullptr) visit(name, comment, s.*key.code);
    if (key.count != nullptr) visit(name, comment, s.*key.count);
    if (key.picoseconds != nullptr) visit(name, comment, s.*key.picoseconds);
    if (key.real != nullptr) visit(name, comment, s.*key.real);
    if (key.outputCode != nullptr) visit(name, comment, (s.*key.outputCode)[output]);
    if (key.outputPicoseconds != nullptr) visit(name, comment, (s.*key.outputPicoseconds)[output]);
  };
  // These keys are not repeated per output, so the output number 0 passed here is not used.
  for (const TGateKey& key : kGateKeys) one(key, key.name, key.comment, 0);
  for (int output = 0; output < TICCDSave::cmOutputs; ++output) {
    // Output 0 becomes A, output 1 becomes B, so "DDG%cWID" yields DDGAWID, then DDGBWID. All keys
    // of one output are visited before those of the next.
    const char letter = static_cast<char>('A' + output);
    for (const TGateKey& key : kGateOutputKeys) {
      // The buffers live for one round of the loop, so a visitor has to use the name and comment
      // at once and may not keep the pointers.
      char name[FLEN_KEYWORD];
      char comment[FLEN_COMMENT];
      std::snprintf(name, sizeof name, key.name, letter);
      std::snprintf(comment, sizeof comment, key.comment, letter);
      one(key, name, comment, output);
    }
  }
  // The step keys come after every output, which fixes their place in a newly written header.
  for (const TGateKey& key : kGateStepKeys) one(key, key.name, key.comment, 0);
}

// A float picosecond field, truncated (negative or not a number reads 0).
uint64_t FloatPicoseconds(float value) { return KelvoUtility::TKelvoMath::Cast2UInt64(value); }

// The text order is left, right, top, bottom, which differs from the order of the TKelvoRect
// constructor. ParseRect relies on this order when it reads the text back.
void FormatRect(char* text, size_t size, const TKelvoRect& r) {
  std::snprintf(text, size, "%d, %d, %d, %d", r.left, r.right, r.top, r.bottom);
}

// "YYYY-MM-DDThh:mm:ss" of t; utc tells whether the UTC breakdown worked.
void FormatTime(time_t t, char* text, size_t size, bool* utc) {
  struct tm fields;
  *utc = gmtime_r(&t, &fields) != nullptr;
  // gmtime_r fails when the year does not fit struct tm. Local time is tried next, and if that
  // fails too the fields are zeroed, so strftime gets defined input and writes
  // "1900-01-00T00:00:00".
  if (!*utc && localtime_r(&t, &fields) == nullptr) std::memset(&fields, 0, sizeof fields);
  // strftime leaves the buffer contents undefined when the result does not fit, so the text is
  // made empty instead.
  if (std::strftime(text, size, "%Y-%m-%dT%H:%M:%S", &fields) == 0) text[0] = '\0';
}

}  // namespace

// Packs the tracks into the header lines as "bottom,top@" entries without splitting one across two
// lines. It appends to keys.randomTracks, so the caller must have cleared that array; writekeys
// does so just before.
void FitsStagedHandle::BuildRandomTrackLines() {
  TFitsKeyRecord& k = keys;
  int line = 0;
  size_t running = 0;
  // Tracks are looked up by number from 1 to the number of entries, the numbering that readkeys
  // uses when it fills the map. A number without an entry is skipped.
  const int count = static_cast<int>(k.subrects.size());
  for (int i = 1; i <= count; ++i) {
    const auto found = k.subrects.find(i);
    if (found == k.subrects.end()) continue;
    char entry[32];
    // Two ints of at most 11 characters each plus the comma and the at sign make 24, so the entry
    // fits its buffer and length is what was really written.
    const int length = std::snprintf(entry, sizeof entry, "%i,%i@", found->second.bottom, found->second.top);
    running += static_cast<size_t>(length);
    // A string value on one FITS card holds 68 characters. With entries such as "10,20@", six
    // characters each, eleven make 66; the twelfth would reach 72, so it opens the next line and
    // the running length restarts at 6.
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
  // The header has one start and one end column for all tracks, taken from track 1. Reading back
  // gives every track these same columns.
  const auto first = k.subrects.find(1);
  if (first != k.subrects.end()) {
    k.randomTrackStart = first->second.left;
    k.randomTrackEnd = first->second.right;
  }
}

// Writes the header keys in their fixed order from the record. The record is changed on the way:
// the random track lines and columns are rebuilt in it. The keys written here share one status,
// while the helpers called in between report their own.
int FitsStagedHandle::writekeys(fitsfile* file) {
  // snprintf takes its decimal mark from the locale. With a decimal comma the CALIB text, a
  // comma-separated list, could not be split again by readkeys.
  KelvoLocale locale("C");
  TFitsKeyRecord& k = keys;
  // Cleared in every read mode, so no lines from an earlier call or an earlier file stay in the
  // record, and strcat starts from empty strings.
  std::memset(k.randomTracks, 0, sizeof k.randomTracks);
  if (k.readmode == 2) BuildRandomTrackLines();

  TKeyWriter w(file);
  char text[128];
  w.Text("HEAD", k.headmodel, "Head model");
  w.Text("ACQMODE", AcquisitionModeText(k.acqmode), "Acquisition mode");
  // DELAY belongs to real-time mode only. It is stored as text with up to seven significant
  // digits, and readkeys turns it back with atof.
  if (k.acqmode == 0) {
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(k.delay));
    w.Text("DELAY", text, "Delay");
  }
  // Cycle times are written only with internal triggering, the counts regardless of the trigger.
  // Mode 3 with trigger 0 gives ACT, KCT, NUMACC and NUMKIN; mode 2 with trigger 1 gives NUMACC
  // alone.
  const bool accumulates = k.acqmode == 2 || IsSeriesMode(k.acqmode);
  if (accumulates && k.triggermode == 0) WriteKey(w, kAct, k);
  if (IsSeriesMode(k.acqmode) && k.triggermode == 0) WriteKey(w, kKct, k);
  if (accumulates) WriteKey(w, kNumAcc, k);
  if (IsSeriesMode(k.acqmode)) WriteKey(w, kNumKin, k);
  if (k.acqmode == 4) {
    WriteKey(w, kFkHeight, k);
    WriteKey(w, kFkLength, k);
  }
  w.Text("READMODE", ReadModeText(k.readmode), "Readout mode");
  FormatRect(text, sizeof text, k.rect);
  w.Text("IMGRECT", text, "Image format");

  // Shared by three read modes. It captures text by reference and overwrites it, which is harmless
  // because each earlier text has already been passed to cfitsio.
  const auto binningAndSubRect = [&](bool withRowOffset) {
    WriteKey(w, kHBin, k);
    WriteKey(w, kVBin, k);
    if (withRowOffset) WriteKey(w, kRowOffset, k);
    FormatRect(text, sizeof text, k.subrect);
    w.Text("SUBRECT", text, "Subimage format");
  };
  switch (k.readmode) {
    case 0:
    case 4:
      binningAndSubRect(false);
      break;
    case 1:
      WriteKey(w, kNTracks, k);
      binningAndSubRect(true);
      break;
    case 2:
      WriteKey(w, kNTracks, k);
      WriteKey(w, kHBin, k);
      WriteKey(w, kTrackStart, k);
      WriteKey(w, kTrackEnd, k);
      // All lines are written, the empty ones too. As existing keys are updated in place, this
      // also blanks lines left from a longer track list in the same header.
      for (int i = 0; i < kFitsRandomTrackLines; ++i) {
        char key[FLEN_KEYWORD];
        std::snprintf(key, sizeof key, "RNDTRK_%d", i);
        w.Text(key, k.randomTracks[i], "Random Track Positions");
      }
      break;
    case 3:
      WriteKey(w, kVBin, k);
      WriteKey(w, kCentreRow, k);
      break;
    default:
      break;
  }

  w.Text("DATATYPE", DataTypeText(k.datatype), "Data type");
  w.Text("XTYPE", XTypeText(k.xtype), "Calibration type");
  WriteKeys(w, kCalibrationKeys, k);
  w.Text("TRIGGER", TriggerText(k.triggermode), "Trigger mode");
  // The constant term gets seven significant digits and the other three five: coefficients 500.25,
  // 0.123456, 0 and 0 become "500.25,0.12346,0,0".
  std::snprintf(text, sizeof text, "%.7g,%.5g,%.5g,%.5g", static_cast<double>(k.calibration[0]),
                static_cast<double>(k.calibration[1]), static_cast<double>(k.calibration[2]),
                static_cast<double>(k.calibration[3]));
  w.Text("CALIB", text, "Calibration");
  // Four numbers joined by dots. The first one matters on reading, where 0 is one of the
  // conditions for trying the long key names.
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", k.dllver[0], k.dllver[1], k.dllver[2], k.dllver[3]);
  w.Text("DLLVER", text, "Software Version");
  WriteKeys(w, kExposureKeys, k);
  // GATEWID and GATEDLY also appear in the intensifier table. When USBGatrix is set,
  // WriteUSBGatrixKeys updates those cards later with the 64-bit times, so the values truncated
  // from floats here do not remain.
  if (k.operation == 5) {
    w.Picoseconds("GATEWID", FloatPicoseconds(k.gatewidth), "Gate Width (pS)");
    w.Picoseconds("GATEDLY", FloatPicoseconds(k.gatedelay), "Gate Delay (pS)");
    w.Picoseconds("GATESTP", FloatPicoseconds(k.gatestep), "Gate Step (pS)");
  }
  WriteKeys(w, kGainKeys, k);
  // Only these head models get an output amplifier key. For others OUTPTAMP is absent, and
  // outputamp has its default value after reading.
  if (std::strstr(k.headmodel, "HX5") != nullptr || std::strstr(k.headmodel, "HR4") != nullptr)
    w.Text("OUTPTAMP", k.outputamp == 0 ? "Electron Multiplying" : "Conventional", "Output Amplifier");
  WriteKeys(w, kReadoutKeys, k);
  // In an accumulating mode NUMACC is already in the header and this only updates it with the same
  // value; in modes 0, 1 and 4 this is where the key is added.
  if (k.PhotonCountingEnabled == 1) WriteKey(w, kNumAcc, k);
  WriteKey(w, kThresholdCount, k);
  for (int i = 0; i < 4; ++i) {
    char key[FLEN_KEYWORD];
    char comment[48];
    // Key names count from 1 and the array from 0, so PTNTHLD1 holds element 0. The reader applies
    // the same shift.
    std::snprintf(key, sizeof key, "PTNTHLD%d", i + 1);
    std::snprintf(comment, sizeof comment, "Photon Counting Threshold %d", i + 1);
    w.Float(key, k.PhotonCountingThreshold[i], comment);
  }
  WriteKeys(w, kProcessingKeys, k);
  // Collects the first failure of the helpers that keep a status of their own. Such a failure does
  // not stop the keys that follow, but it is reported at the end if the shared status is clean.
  int ownStatus = 0;
  if (k.ICCDInfo.USBGatrix != 0) ownStatus = WriteUSBGatrixKeys(file);
  // Called whether or not the intensifier keys failed; its result counts only if no earlier helper
  // failed.
  const int userStatus = WriteUserTextEntries(file);
  if (ownStatus == 0) ownStatus = userStatus;

  char when[32];
  bool utc = false;
  FormatTime(k.acqtime, when, sizeof when, &utc);
  // The buffer is larger than a card so that snprintf can finish; the terminator put at FLEN_CARD
  // - 1 then cuts the text to the 80 columns a card may have.
  char card[FLEN_CARD + 64];
  std::snprintf(card, sizeof card, "DATE    = '%s' / file creation date (YYYY-MM-DDThh:mm:ss%s)", when,
                utc ? " UTC" : "");
  card[FLEN_CARD - 1] = '\0';
  w.Card("DATE", card);
  // frametime is in milliseconds: 61250 adds 61 whole seconds to the acquisition time, and the
  // remaining 250 appears after the dot as ".250". The three-digit padding keeps 5 ms as ".005".
  FormatTime(k.acqtime + static_cast<time_t>(k.frametime / 1000), when, sizeof when, &utc);
  std::snprintf(card, sizeof card, "FRAME   = '%s.%03d' / Start of Frame Exposure", when,
                static_cast<int>(k.frametime % 1000));
  card[FLEN_CARD - 1] = '\0';
  w.Card("FRAME   ", card);
  // The user's keys are added only while the pass has had no cfitsio error.
  if (GetUseAdditionalKeys() != 0 && w.status == 0) {
    const int additional = WriteAdditionalFITSKeys(file);
    if (ownStatus == 0) ownStatus = additional;
  }

  WriteKey(w, kShutteringMode, k);
  w.Text("PREAMPGAINTEXT", k.PreAmpGainText, "Pre-Amplifier Gain");
  w.Text("SPECTROGRAPHSERIAL", k.SpectrographSerial, "Spectrograph Serial");
  WriteKey(w, kCorvellaActive, k);
  w.Text("SPECTROGRAPHNAME", k.SpectrographName, "Spectrograph name");
  WriteKey(w, kSpectrographActive, k);
  WriteKey(w, kIrigAvailable, k);
  // IRIGData is a fixed-size block that may have no terminator, so it is copied into a buffer one
  // byte longer before it is passed as a string. A zero byte inside the block ends the header text
  // there.
  char irig[kFitsIRIGDataSize + 1];
  std::memcpy(irig, k.IRIGData, kFitsIRIGDataSize);
  irig[kFitsIRIGDataSize] = '\0';
  w.Text("IRIGDATA", irig, "IRIG Timestamp");
  WriteKeys(w, kStateKeys, k);
  // An error of the shared pass comes before an error of the helpers; 0 means that both went
  // through.
  return w.status != 0 ? w.status : ownStatus;
}

// Splits the user text over USERTXT1 to USERTXT4. A text of 100 characters puts 68 in the first
// and 32 in the second and leaves the last two empty; text beyond 272 characters is not written.
int FitsStagedHandle::WriteUserTextEntries(fitsfile* file) {
  int firstFailure = 0;
  // The bounded length means the text does not need a terminator if it fills its whole field.
  const size_t length = strnlen(keys.usertext, kFitsUserTextLength);
  for (int chunk = 0; chunk < 4; ++chunk) {
    // The zero fill supplies the terminator for any number of characters, up to the full 68. It
    // also makes the unused chunks empty strings, which replace older text in an existing header.
    char text[69] = {};
    const size_t start = static_cast<size_t>(chunk) * 68;
    for (size_t i = 0; i < 68 && start + i < length; ++i) {
      // Through a signed char a byte above 127 would be negative; the unsigned copy makes both
      // range tests and the cast work on 0 to 255.
      const auto c = static_cast<unsigned char>(keys.usertext[start + i]);
      // Header text is printable ASCII only (32 to 126).
      text[i] = c < 32 || c > 126 ? ' ' : static_cast<char>(c);
    }
    char key[FLEN_KEYWORD];
    std::snprintf(key, sizeof key, "USERTXT%d", chunk + 1);
    // Each chunk starts with a fresh status, so one that fails does not keep cfitsio from writing
    // the next.
    int status = 0;
    ffuky(file, TSTRING, key, text, "User text", &status);
    if (firstFailure == 0) firstFailure = status;
  }
  return firstFailure;
}

int FitsStagedHandle::WriteUSBGatrixKeys(fitsfile* file) {
  TKeyWriter w(file);
  // The visitor gets each field with its own type and picks the header form at compile time.
  // ReadUSBGatrixKeys walks the same tables, so a key added there is both written and read.
  ForEachGateKey(keys.ICCDInfo, [&w](const char* name, const char* comment, const auto& field) {
    using T = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<T, std::int32_t>) w.Short(name, field, comment);
    if constexpr (std::is_same_v<T, std::uint32_t>) w.UInt(name, field, comment);
    if constexpr (std::is_same_v<T, std::uint64_t>) w.Picoseconds(name, field, comment);
    if constexpr (std::is_same_v<T, double>) w.Double(name, field, comment);
  });
  return w.status;
}

// Reading the key table back.

namespace {

// The number a header value spells: a FITS integer or real (with a D or E
// exponent), T or F, or either kind of number quoted. Returns 0, VALUE_UNDEFINED
// for an empty value, or BAD_DOUBLEKEY.
int ValueToDouble(const char* text, double* value) {
  // The length is limited to FLEN_VALUE - 1, so the copy and its terminator fit this buffer even
  // if the input has no terminator within that range.
  char number[FLEN_VALUE];
  size_t length = strnlen(text, FLEN_VALUE - 1);
  const char* start = text;
  // The length test keeps a lone quote character from being taken as both the opening and the
  // closing one. With the quotes and the blanks removed, "' 12.5 '" is read as 12.5.
  if (length >= 2 && text[0] == '\'' && text[length - 1] == '\'') {
    ++start;
    length -= 2;
  }
  while (length > 0 && start[length - 1] == ' ') --length;
  while (length > 0 && *start == ' ') {
    ++start;
    --length;
  }
  // Covers an empty value, a blank one and an empty quoted string. The output is left as it was,
  // and TKeyReader::Number treats this result as no value without logging it.
  if (length == 0) return VALUE_UNDEFINED;
  if (length == 1 && (*start == 'T' || *start == 'F')) {
    *value = *start == 'T' ? 1 : 0;
    return 0;
  }
  // strtod does not know the D exponent that FITS allows, so it is changed to E: "1.5D3" becomes
  // "1.5E3" and gives 1500.
  for (size_t i = 0; i < length; ++i) number[i] = start[i] == 'D' || start[i] == 'd' ? 'E' : start[i];
  number[length] = '\0';
  // strtod also accepts words such as "inf" and "nan", which are not FITS numbers; the test of the
  // first character turns them away.
  if (!(std::isdigit(static_cast<unsigned char>(number[0])) || number[0] == '+' || number[0] == '-' ||
        number[0] == '.'))
    return BAD_DOUBLEKEY;
  char* end = nullptr;
  const double v = std::strtod(number, &end);
  // The whole text must have been used, so "12abc" is refused instead of being read as 12. The
  // finite test refuses "-inf" and numbers too large for a double, such as "1E999".
  if (end != number + length || !std::isfinite(v)) return BAD_DOUBLEKEY;
  *value = v;
  return 0;
}

// As ValueToDouble, for a 64-bit integer: an integer spelling converts exactly,
// a real one truncates. Returns 0, VALUE_UNDEFINED, BAD_INTKEY or NUM_OVERFLOW.
int ValueToInteger(const char* text, int64_t* value) {
  // The scan finds an optional sign, a run of digits and trailing blanks. Only if that is the
  // entire text does the exact integer path apply; everything else goes through ValueToDouble.
  const size_t length = strnlen(text, FLEN_VALUE - 1);
  size_t first = 0;
  if (length > 0 && (text[0] == '+' || text[0] == '-')) first = 1;
  size_t last = first;
  while (last < length && std::isdigit(static_cast<unsigned char>(text[last]))) ++last;
  size_t tail = last;
  while (tail < length && text[tail] == ' ') ++tail;
  if (last > first && tail == length) {
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like an overflow here.
    errno = 0;
    // Converting directly keeps every digit: 9007199254740993 stays exact, while a double would
    // turn it into 9007199254740992.
    const long long v = std::strtoll(text, nullptr, 10);
    if (errno == ERANGE) return NUM_OVERFLOW;
    *value = v;
    return 0;
  }
  // Handles real, quoted and logical spellings: "12.9" gives 12, "'42'" gives 42 and "T" gives 1.
  // A text that is no number at all is reported with the integer error code.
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
  // Unlike TKeyWriter, each read starts with its own status of 0, so a key missing from the header
  // does not block the reads after it.
  explicit TKeyReader(fitsfile* file) : mFile(file) {}

  bool Has(const char* key) {
    // The card is fetched only to learn whether the key exists; its value is not looked at, so a
    // key with an empty value counts as present.
    char card[FLEN_CARD];
    int status = 0;
    return ffgcrd(mFile, key, card, &status) == 0;
  }
  bool Text(const char* key, std::string& value) {
    char text[FLEN_VALUE] = {};
    int status = 0;
    // The caller's string is assigned only on success. readkeys reuses one string for many keys,
    // so the result must be checked before the string is used.
    if (ffgky(mFile, TSTRING, key, text, nullptr, &status) != 0) return false;
    value = text;
    return true;
  }
  void TextField(const char* key, char* field, size_t size) {
    std::string value;
    if (!Text(key, value)) return;
    // Text longer than the field is cut to size - 1 characters to leave room for the terminator,
    // so size must be at least 1.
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
      // A value such as 1E39 fits a double but not a float, and converting it would be undefined.
      // It is turned into an overflow status, so the field keeps its old value.
      if (status == 0 && std::is_same_v<T, float> && std::isfinite(v) &&
          std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
        status = NUM_OVERFLOW;
      // On failure the status is only changed to the float error code, so the log message names
      // the kind that was asked for.
      if (status == 0) value = static_cast<T>(v);
      else if (status == BAD_DOUBLEKEY && std::is_same_v<T, float>) status = BAD_FLOATKEY;
    } else {
      int64_t v = 0;
      status = ValueToInteger(text, &v);
      if (status == 0) value = static_cast<T>(v);
    }
    // A key without a value is accepted silently; a value that cannot be used is logged and the
    // field left alone. Neither case stops readkeys.
    if (status != 0 && status != VALUE_UNDEFINED)
      KELVO_LOG(KelvoLog::warning, "FITS key %s: value %s is not a number of its kind (status %d), key ignored", key,
                text, status);
  }
  // The target may be a 64-bit count or a float field. A float keeps about seven digits, so a long
  // picosecond time is rounded there.
  template <typename T>
  void Picoseconds(const char* key, T& value) {
    std::string text;
    if (Text(key, text)) value = static_cast<T>(KelvoUtility::TKelvoMisc::StringToUI64(text.c_str()));
  }
  // A plain number key of the table, under its long name in a file of the
  // older spelling.
  void Key(const TNumberKey& key, TFitsKeyRecord& k, bool longNames = false) {
    // An entry without a long name is read under its usual name, so a table that mixes both sorts
    // can be passed with longNames set.
    const char* name = longNames && key.longName != nullptr ? key.longName : key.name;
    switch (key.kind) {
      case TKeyKind::Logical: {
        // Read into a local first, so a failed read cannot disturb the field.
        int logical = 0;
        int status = 0;
        if (ffgky(mFile, TLOGICAL, name, &logical, nullptr, &status) == 0) k.*key.whole = logical;
        break;
      }
      case TKeyKind::Float: Number(name, k.*key.real); break;
      case TKeyKind::Wide: Number(name, k.*key.wide); break;
      // Short, UShort and Int differ only in how they are written; all three fields are ints, so
      // one conversion serves them.
      default: Number(name, k.*key.whole); break;
    }
  }
  template <std::size_t N>
  void Keys(const TNumberKey (&keys)[N], TFitsKeyRecord& k, bool longNames = false) {
    for (const TNumberKey& key : keys) Key(key, k, longNames);
  }

 private:
  fitsfile* mFile;
};

// The code whose text a key holds, or fallback.
int CodeOfText(const std::string& text, const char* (*toText)(int), int last, int fallback) {
  // Searches upward, so the lowest code wins where two codes share a text. Codes without a text
  // yield "Not available", which is excluded; otherwise that text would match the first gap in the
  // table instead of giving the fallback.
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
  // All four numbers must be present, otherwise the rectangle is left unchanged. A blank in the
  // format matches any amount of white space, also none, so "1,1024,256,1" is accepted too.
  if (std::sscanf(text.c_str(), "%d, %d, %d, %d", &left, &right, &top, &bottom) != 4) return false;
  // The constructor takes left, top, right, bottom, so the middle values change places: "1, 1024,
  // 256, 1" becomes TKelvoRect(1, 256, 1024, 1).
  rect = TKelvoRect(left, top, right, bottom);
  return true;
}

}  // namespace

// Returns every field to its default except the axes, which readkeys does not read from keys and
// would otherwise lose.
void FitsStagedHandle::ResetKeyValuesToDefault() {
  int64_t axes[4];
  std::copy(keys.axes, keys.axes + 4, axes);
  keys = TFitsKeyRecord();
  std::copy(axes, axes + 4, keys.axes);
}

// Turns broken-down UTC time into seconds since 1970 without consulting the time zone. Year and
// month are checked; day, hour, minute and second are simply added, so January 32 counts as
// February 1.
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
  // Counts the leap years from year 1 through y by the Gregorian rule. The difference of two such
  // counts gives the leap days between two years without a loop.
  const auto leapYearsThrough = [](int64_t y) { return y / 4 - y / 100 + y / 400; };
  // For 2000-03-01, 30 years give 10950 days and the leap counts 484 - 477 add 7, making 10957.
  // March adds 59 and the leap day 1, so the result is 11017 days, or 951868800 seconds at
  // midnight.
  int64_t days = (year - 1970) * 365 + leapYearsThrough(year - 1) - leapYearsThrough(1969);
  // The leap day of the year itself counts only from March on; leap days of earlier years are
  // already in the sum. The day of the month starts at 1, hence the subtraction.
  days += daysBefore[month - 1] + (month > 2 && leap(year) ? 1 : 0) + int64_t{fields->tm_mday} - 1;
  return static_cast<time_t>(((days * 24 + fields->tm_hour) * 60 + fields->tm_min) * 60 + fields->tm_sec);
}

// Rebuilds the record from a header. Missing and unusable keys do not fail the call: their fields
// keep the defaults and the result is 0. Some keys decide how later ones are read, so the order
// matters in places.
int FitsStagedHandle::readkeys(fitsfile* file) {
  KelvoLocale locale("C");
  // Must come first, so that a key missing from this header shows its default and not the value of
  // the file read before.
  ResetKeyValuesToDefault();
  TFitsKeyRecord& k = keys;
  TKeyReader r(file);
  std::string text;
  r.TextField("HEAD", k.headmodel, sizeof k.headmodel);
  if (r.Text("ACQMODE", text)) k.acqmode = CodeOfText(text, AcquisitionModeText, 7, 0);
  // An unknown read mode text becomes 4, Image, while the other code texts fall back to 0.
  if (r.Text("READMODE", text)) k.readmode = CodeOfText(text, ReadModeText, 4, 4);
  if (r.Text("DATATYPE", text)) k.datatype = CodeOfText(text, DataTypeText, 19, 0);
  if (r.Text("XTYPE", text)) k.xtype = CodeOfText(text, XTypeText, 6, 0);
  if (r.Text("TRIGGER", text)) k.triggermode = CodeOfText(text, TriggerText, 6, 0);
  // Any text other than the exact one counts as the conventional amplifier. Without the key the
  // default stays.
  if (r.Text("OUTPTAMP", text)) k.outputamp = text == "Electron Multiplying" ? 0 : 1;
  if (r.Text("DELAY", text)) k.delay = static_cast<float>(std::atof(text.c_str()));
  if (r.Text("IMGRECT", text)) ParseRect(text, k.rect);
  if (r.Text("SUBRECT", text)) ParseRect(text, k.subrect);
  // Read before the gain keys because the first number helps decide on the long names. A shorter
  // version text fills only the numbers it has.
  if (r.Text("DLLVER", text))
    std::sscanf(text.c_str(), "%d.%d.%d.%d", &k.dllver[0], &k.dllver[1], &k.dllver[2], &k.dllver[3]);
  if (r.Text("CALIB", text)) {
    const char* p = text.c_str();
    // atof stops at the comma, and strchr then moves to the text behind it. If the list has fewer
    // than four numbers, p becomes null, the loop ends and the remaining coefficients keep their
    // defaults.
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
      // struct tm counts years from 1900 and months from 0, so 2000-03 is stored as 100 and 2.
      // mktime_utc reverses both shifts.
      fields.tm_year = year - 1900;
      fields.tm_mon = month - 1;
      const time_t t = mktime_utc(&fields);
      if (t != -1) k.acqtime = t;
    }
  }
  // Tried in every mode, although writekeys writes them only where they apply; an absent one
  // leaves its default. The track columns must be read here because the random track rectangles
  // further down use them.
  for (const TNumberKey& key : {kAct, kKct, kNumAcc, kNumKin, kFkHeight, kFkLength, kHBin, kVBin, kNTracks, kRowOffset,
                                kCentreRow, kTrackStart, kTrackEnd})
    r.Key(key, k);
  r.Keys(kCalibrationKeys, k);
  r.Keys(kExposureKeys, k);
  // Depends on operation, read with the exposure keys just above. The same value guards the
  // writing of these times.
  if (k.operation == 5) {
    // Older files carry the gate times as floats.
    if (r.Has("GATEWDTH")) r.Number("GATEWDTH", k.gatewidth); else r.Picoseconds("GATEWID", k.gatewidth);
    if (r.Has("GATEDELY")) r.Number("GATEDELY", k.gatedelay); else r.Picoseconds("GATEDLY", k.gatedelay);
    if (r.Has("GATESTEP")) r.Number("GATESTEP", k.gatestep); else r.Picoseconds("GATESTP", k.gatestep);
  }
  // Files of software version 0 spell out the longer key names.
  const bool longNames = k.dllver[0] == 0 && !r.Has("CNTCVT") && r.Has("COUNTCONVERT");
  // The long names are used only if the version starts with 0, CNTCVT is absent and COUNTCONVERT
  // present. A version 0 file that already has the short names is thus read by those.
  r.Keys(kGainKeys, k, longNames);
  r.Keys(kReadoutKeys, k, longNames);
  r.Key(kThresholdCount, k, longNames);
  for (int i = 0; i < 4; ++i) {
    // Larger than FLEN_KEYWORD's usual use needs, because the long name with its digit has 24
    // characters.
    char key[32];
    std::snprintf(key, sizeof key, longNames ? "PHOTONCOUNTINGTHRESHOLD%d" : "PTNTHLD%d", i + 1);
    r.Number(key, k.PhotonCountingThreshold[i]);
  }
  r.Keys(kProcessingKeys, k, longNames);
  r.Key(kShutteringMode, k);
  r.TextField("PREAMPGAINTEXT", k.PreAmpGainText, sizeof k.PreAmpGainText);
  r.TextField("SPECTROGRAPHSERIAL", k.SpectrographSerial, sizeof k.SpectrographSerial);
  r.Key(kCorvellaActive, k);
  r.TextField("SPECTROGRAPHNAME", k.SpectrographName, sizeof k.SpectrographName);
  r.Key(kSpectrographActive, k);
  r.Key(kIrigAvailable, k);
  // Copies at most the size of the field and adds no terminator; a shorter text leaves the rest of
  // the block as the reset left it.
  if (r.Text("IRIGDATA", text)) std::memcpy(k.IRIGData, text.data(), std::min<size_t>(text.size(), kFitsIRIGDataSize));
  r.Keys(kStateKeys, k);

  std::string user;
  for (int i = 1; i <= 4; ++i) {
    char key[FLEN_KEYWORD];
    std::snprintf(key, sizeof key, "USERTXT%d", i);
    // The pieces are joined in order and a missing one is passed over, so the following piece
    // moves up. The joined text is cut to the field size afterwards.
    if (r.Text(key, text)) user += text;
  }
  CopyTextBounded(k.usertext, sizeof k.usertext, user);

  if (k.readmode == 2) {
    // The number runs on across the lines, starting at 1, so a track's key in the map is its
    // position in the whole list. BuildRandomTrackLines looks tracks up by the same numbers.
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
      // The %n conversion does not count in sscanf's result, so a full pair gives 2. For
      // "10,20@30,40@" used is 5, which moves p to the at sign; the step past it reaches "30". At
      // the end of the text sscanf reports no pair and the loop stops.
      while (std::sscanf(p, "%d,%d%n", &bottom, &top, &used) == 2) {
        // The text has bottom before top, while the constructor wants left, top, right, bottom.
        // Left and right come from the common track columns.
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
  // GATEMODE is the first key of the table and serves as the sign that the header has an
  // intensifier record. Without it the record keeps its defaults, and that is not an error.
  if (!r.Has("GATEMODE")) return 0;
  // The flag has no key of its own. Setting it here makes writekeys write the intensifier keys
  // again when this record is saved.
  s.USBGatrix = 1;
  // The field arrives as a reference into the record, so the reader stores straight into it.
  // Picosecond times are text in the header and are read as such; the other types are read as
  // numbers.
  ForEachGateKey(s, [&r](const char* name, const char*, auto& field) {
    if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::uint64_t>)
      r.Picoseconds(name, field);
    else
      r.Number(name, field);
  });
  return 0;
}
