// Header properties by name: the value as text in the caller's buffer, and
// the kind of value that text stands for.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "TKMFIOManager.h"

namespace {

using TImage = TKMFIOManager::TImage;

// Numbers take at most size - 2 characters: the formatter's limit is size - 1
// bytes with its terminator, and the last byte of the buffer stays 0.
void Format(char* buffer, unsigned int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Format(char* buffer, unsigned int size, const char* format, ...) {
  // A size of 1 would leave a limit of 0, and a size of 0 would wrap the limit to a huge value.
  // With size 5 the limit is 4, so 12345 is written as 123 and its terminator.
  if (size < 2) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, size - 1, format, args);
  va_end(args);
}

// Texts are copied with a limit of size - 1 bytes, zero-filled behind a
// shorter text; a missing text reads as empty.
void CopyText(char* buffer, unsigned int size, const char* text) {
  if (size < 2) return;
  // strncpy adds no terminator when the text fills the limit. The terminator is then the last
  // byte, which GetPropertyValue sets to 0 before any value is written. With size 5, Kinetics
  // becomes Kine, one character more than a number may use.
  std::strncpy(buffer, text ? text : "", size - 1);
}

void PutU(char* b, unsigned int s, std::uint32_t v) { Format(b, s, "%u", static_cast<unsigned int>(v)); }
void PutD(char* b, unsigned int s, std::int32_t v) { Format(b, s, "%d", static_cast<int>(v)); }
// The %g form keeps six significant digits and changes to an exponent for large values:
// 0.0123456789 gives 0.0123457 and 1234567 gives 1.23457e+06.
void PutG(char* b, unsigned int s, double v) { Format(b, s, "%g", v); }
void PutU64(char* b, unsigned int s, std::uint64_t v) { Format(b, s, "%" PRIu64, v); }

// codes and texts are parallel arrays and count must not exceed the shorter one. The search goes
// by value rather than by index, so codes may have gaps.
const char* TableText(int code, const int* codes, const char* const* texts, int count) {
  for (int i = 0; i < count; ++i)
    if (codes[i] == code) return texts[i];
  return "Unknown";
}

// A new pattern needs an entry in both arrays and a higher count in the call below; with the count
// left alone the new entry is never reached.
const char* ReadPatternFullName(int code) {
  static const int codes[] = {0, 1, 2, 3, 4};
  static const char* const texts[] = {"Full Vertical Binning", "Multi-Track", "Random-Track", "Single-Track", "Image"};
  return TableText(code, codes, texts, 5);
}

// The codes jump from 4 to 9, so a mode of 5 reads as Unknown.
const char* AcquisitionModeFullName(int code) {
  static const int codes[] = {1, 2, 3, 4, 9};
  static const char* const texts[] = {"Single Scan", "Accumulate", "Kinetics", "Run Till Abort",
                                      "Time Delayed Integration"};
  return TableText(code, codes, texts, 5);
}

// The codes 2 to 5 and 8 have no text here and read as Unknown.
const char* TriggerSourceFullName(int code) {
  static const int codes[] = {0, 1, 6, 7, 9, 10};
  static const char* const texts[] = {"Internal",          "External",        "External Start",
                                      "External Exposure", "External FVB EM", "Software"};
  return TableText(code, codes, texts, 6);
}

const char* GateModeName(int code) {
  static const int codes[] = {0, 1, 2, 3, 4, 5};
  static const char* const texts[] = {"Fire AND Gate", "Fire only", "Direct Gate", "CW on", "CW off", "DDG on"};
  return TableText(code, codes, texts, 6);
}

void PutFormattedTime(char* b, unsigned int s, const TImage& e) {
  const std::time_t when = static_cast<std::time_t>(e.GetTime());
  // Zero-filled, so a time that localtime_r cannot convert leaves an empty text, and the test of
  // the ninth character below finds no digit to change.
  char text[240] = {};
  std::tm local{};
  // The conversion uses the time zone of the reading process, so the same file can give different
  // texts on two machines. In Mon Jan 05 the character at index 8 is the 0 of the day, which
  // becomes a space.
  if (localtime_r(&when, &local)) std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local);
  // ctime's form pads the day of the month with a space, not a zero.
  if (text[8] == '0') text[8] = ' ';
  CopyText(b, s, text);
}

void PutSWVersionEx(char* b, unsigned int s, const TImage& e) {
  unsigned int words[4] = {};
  e.GetSWVersionEx(words);
  Format(b, s, "%u.%u.%u.%u", words[0], words[1], words[2], words[3]);
}

// A fixed name: its type and how its value is written.
struct FixedProperty {
  // Matched whole and with case by FindFixed, so temperature does not find Temperature.
  const char* name;
  KTKMF_PropertyType type;
  // A plain function pointer: the lambdas in the table convert to it because they capture nothing.
  // The writer reports no error, so a fixed name always succeeds once the source is found.
  void (*put)(char* buffer, unsigned int size, const TImage& entry);
};

// In these macros expr is evaluated inside the lambda and must reach the entry through the name e.
// The macro picks both the reported type and the printing function, so the two cannot drift apart
// within a row.
#define U32(name, expr) {name, KTKMF_TypeU32, [](char* b, unsigned int s, const TImage& e) { PutU(b, s, (expr)); }}
// The reported type is unsigned but the text is printed signed, so a stored -1 reads as -1 and not
// as 4294967295.
#define U32D(name, expr) {name, KTKMF_TypeU32, [](char* b, unsigned int s, const TImage& e) { PutD(b, s, (expr)); }}
// The value passes through PutU as a number, so a byte of 65 is written as 65 and not as the
// letter A.
#define U8(name, expr) {name, KTKMF_TypeU8, [](char* b, unsigned int s, const TImage& e) { PutU(b, s, (expr)); }}
#define I32(name, expr) {name, KTKMF_TypeInt32, [](char* b, unsigned int s, const TImage& e) { PutD(b, s, (expr)); }}
#define FLT(name, expr) {name, KTKMF_TypeFloat, [](char* b, unsigned int s, const TImage& e) { PutG(b, s, (expr)); }}
#define DBL(name, expr) {name, KTKMF_TypeDouble, [](char* b, unsigned int s, const TImage& e) { PutG(b, s, (expr)); }}
#define U64(name, expr) {name, KTKMF_TypeU64, [](char* b, unsigned int s, const TImage& e) { PutU64(b, s, (expr)); }}
#define TXT(name, expr) {name, KTKMF_TypeText, [](char* b, unsigned int s, const TImage& e) { CopyText(b, s, (expr)); }}

// The order of rows does not matter as long as names are unique, since the first match wins. The
// names are part of what callers pass in, so renaming a row makes the old name fail with
// KTKMF_PARAM2_INVALID.
const FixedProperty kFixed[] = {
    U32("Type", e.GetType()),
    U32("Active", e.GetActive()),
    U32("Version", e.GetVersion()),
    U32("IsCountConvert", e.GetCountConvert()),
    U32("SWVersion", e.GetSWVersion()),
    U32("NumberImages", e.GetNumberImages()),
    U32("NumberSubImages", static_cast<std::uint32_t>(e.GetNumberSubimages())),
    U32D("IsPhotonCountingEnabled", e.GetPhotonCountingEnabled()),
    U32D("NoiseFilter", static_cast<std::int32_t>(e.GetFilterMode())),
    U8("Head", e.GetHead()),
    U8("StoreType", e.GetStoreType()),
    U8("DataType", e.GetDataType()),
    U8("ReadPattern", e.GetReadPattern()),
    U8("ShutterDelay", e.GetShutterDelay()),
    U8("Mode", e.GetMode()),
    U8("TriggerSource", e.GetTriggerSource()),
    I32("Time", static_cast<std::int32_t>(e.GetTime())),
    I32("SIDisplacement", e.GetSIDisplacement()),
    I32("SINumberSubFrames", e.GetSINumberSubframes()),
    I32("TrackHeight", e.GetTrackHeight()),
    I32("CentreRow", e.GetCentreRow()),
    I32("RowOffset", e.GetRowOffset()),
    I32("Operation", e.GetOperation()),
    I32("NumberIntegrations", e.GetNoIntegrations()),
    I32("FlipX", e.GetFlipX()),
    I32("FlipY", e.GetFlipY()),
    I32("Clock", e.GetClock()),
    I32("AClock", e.GetAClock()),
    I32("IOC", e.GetIOC()),
    I32("NumberPulses", e.GetNumPulses()),
    I32("FrameTransferAcquisitionMode", e.GetFrameTransferAcqMode()),
    I32("BaselineClamp", e.GetBaselineClamp()),
    I32("PreScan", e.GetPreScan()),
    I32("EMRealGain", e.GetEMRealGain()),
    I32("BaselineOffset", e.GetBaselineOffset()),
    I32("MCP", e.GetMCP()),
    I32("Gain", e.GetGain()),
    I32("VerticalClockAmp", e.GetVertClockAmp()),
    I32("OutputAmplifier", e.GetOutputAmp()),
    I32("Serial", e.GetSerial()),
    I32("DetectorFormatX", e.Getdetector_format_x()),
    I32("DetectorFormatZ", e.Getdetector_format_z()),
    I32("Baseline", e.GetBaseline()),
    I32("CountConvertMode", e.GetCountConvertMode()),
    I32("NumberThresholds", e.GetNoThresholds()),
    I32("AveragingFilterMode", e.GetAveragingFilterMode()),
    I32("AveragingFactor", e.GetAveragingFactor()),
    I32("FrameCount", e.GetFrameCount()),
    I32("CCDLeft", e.GetImageFormat().left),
    I32("CCDRight", e.GetImageFormat().right),
    I32("CCDTop", e.GetImageFormat().top),
    I32("CCDBottom", e.GetImageFormat().bottom),
    I32("OutputAEnabled", e.GetICCDSave().OutEnabled[0]),
    I32("OutputBEnabled", e.GetICCDSave().OutEnabled[1]),
    I32("OutputCEnabled", e.GetICCDSave().OutEnabled[2]),
    FLT("Temperature", e.GetTemperature()),
    FLT("UnstabalizedTemperature", e.GetUnstabilizedTemperature()),
    FLT("PixelReadOutTime", e.GetPixelReadoutTime()),
    FLT("TriggerLevel", e.GetTriggerLevel()),
    FLT("ExposureTime", e.GetExposureTime()),
    FLT("Delay", e.GetDelay()),
    FLT("IntegrationCycleTime", e.GetIntegrationCycleTime()),
    FLT("KineticCycleTime", TKMFIOManager::GetKineticCycleTime(e)),
    FLT("Frequency", e.GetFreq()),
    FLT("VerticalShiftSpeed", e.GetVShiftSpeed()),
    FLT("PreAmplifierGain", e.GetPreAmpGain()),
    FLT("Sensitivity", e.GetSensitivity()),
    FLT("DetectionWavelength", e.GetWavelength()),
    FLT("Threshold1", e.GetPhotonCountingThreshold(0)),
    FLT("Threshold2", e.GetPhotonCountingThreshold(1)),
    FLT("Threshold3", e.GetPhotonCountingThreshold(2)),
    FLT("Threshold4", e.GetPhotonCountingThreshold(3)),
    FLT("Threshold", e.GetThreshold()),
    FLT("ClockFrequency", TKMFIOManager::GetClockFrequency(e) / 1e6),
    DBL("GateDelayStep", e.GetICCDSave().DelayStepCoeff1),
    DBL("GateWidthStep", e.GetICCDSave().WidthStepCoeff1),
    U64("GateWidth", e.GetICCDSave().GateWidth),
    U64("GateDelay", e.GetICCDSave().GateDelay),
    U64("OutputAWidth", e.GetICCDSave().OutWidth[0]),
    U64("OutputADelay", e.GetICCDSave().OutDelay[0]),
    U64("OutputBWidth", e.GetICCDSave().OutWidth[1]),
    U64("OutputBDelay", e.GetICCDSave().OutDelay[1]),
    U64("OutputCWidth", e.GetICCDSave().OutWidth[2]),
    U64("OutputCDelay", e.GetICCDSave().OutDelay[2]),
    {"FormattedTime", KTKMF_TypeText, PutFormattedTime},
    {"FileName", KTKMF_TypeText,
     [](char* b, unsigned int s, const TImage& e) {
       // The header's own capacity: a stored name can never overrun it.
       char text[TNimboImageData::cmTextLength] = {};
       e.GetFilename(text);
       CopyText(b, s, text);
     }},
    {"HeadModel", KTKMF_TypeText,
     [](char* b, unsigned int s, const TImage& e) {
       char text[TNimboImageData::cmTextLength] = {};
       e.GetHeadModel(text);
       CopyText(b, s, text);
     }},
    TXT("ReadPatternFullName", ReadPatternFullName(e.GetReadPattern())),
    TXT("ModeFullName", AcquisitionModeFullName(e.GetMode())),
    TXT("TriggerSourceFullName", TriggerSourceFullName(e.GetTriggerSource())),
    {"SWVersionEx", KTKMF_TypeText, PutSWVersionEx},
    TXT("XAxisType", e.GetXTypeText(-1)),
    TXT("XAxisUnit", e.GetXUnitText(-1, -1)),
    TXT("YAxisType", e.GetYTypeText(-1)),
    TXT("YAxisUnit", e.GetYUnitText()),
    TXT("ZAxisType", e.GetZTypeText(-1)),
    TXT("ZAxisUnit", e.GetZUnitText()),
    {"UserText", KTKMF_TypeText,
     [](char* b, unsigned int s, const TImage& e) { e.GetUserText().GetText(b, s - 1); }},
    TXT("OutputAPolarity", e.GetICCDSave().OutPolarity[0] == 1 ? "Negative" : "Positive"),
    TXT("OutputBPolarity", e.GetICCDSave().OutPolarity[1] == 1 ? "Negative" : "Positive"),
    TXT("OutputCPolarity", e.GetICCDSave().OutPolarity[2] == 1 ? "Negative" : "Positive"),
    TXT("GateMode", GateModeName(e.GetICCDSave().GateMode)),
};

#undef U32
#undef U32D
#undef U8
#undef I32
#undef FLT
#undef DBL
#undef U64
#undef TXT

// A null result is not yet an error: the callers go on to the names that carry a sub-image or
// frame number.
const FixedProperty* FindFixed(const char* name) {
  for (const FixedProperty& p : kFixed)
    if (std::strcmp(p.name, name) == 0) return &p;
  return nullptr;
}

// The first sub-image's fields, asked for without the "Sub" prefix.
const char* const kImageNames[] = {"ImageHBin", "ImageVBin", "ImageLeft", "ImageRight", "ImageTop", "ImageBottom"};
// The same order holds in kImageNames, here and in the values array of getSubImagePropertyValue,
// because one index selects from all three. Moving an entry in one list alone would return another
// field's value.
const char* const kSubImageNames[] = {"SubImageHBin",  "SubImageVBin", "SubImageLeft",
                                      "SubImageRight", "SubImageTop",  "SubImageBottom"};
constexpr int kSubImageFields = 6;

// The whole name must match, so ImageLeft becomes SubImageLeft and reads the first sub-image,
// while ImageLeft2 is not translated and ends as an unknown name.
const char* ImageNameAsSubImage(const char* name) {
  for (int i = 0; i < kSubImageFields; ++i)
    if (std::strcmp(name, kImageNames[i]) == 0) return kSubImageNames[i];
  return nullptr;
}

// A frame number as a plain decimal parse gives it: missing or non-numeric
// reads as 0. A number past 32 bits stays past every frame, whatever the
// width of long, instead of wrapping round onto a real one.
std::uint32_t ParseNumber(const char* text) {
  // Parsing stops at the first character that is not a digit, so 3x reads as 3.
  const unsigned long long value = std::strtoull(text, nullptr, 10);
  // 4294967297 would become frame 1 if cut to 32 bits. Clamped to 4294967295 it fails the callers'
  // test against the frame count, which is itself at most that number.
  return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

// The field index of a sub-image name (trailing digits give k, none gives
// 1); -1 when the base name is not one of the six or k is 0 or past count.
int SubImageField(const char* name, std::uint32_t count, std::uint32_t& k) {
  const std::size_t length = std::strlen(name);
  // After the backward scan this is the length of the base name. SubImageLeft12 has 14 characters
  // and the scan stops at 12, leaving 12 as the number too.
  std::size_t digits = length;
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  k = 1;
  if (digits != length) {
    std::uint64_t value = 0;
    for (std::size_t i = digits; i < length; ++i) {
      value = value * 10 + static_cast<std::uint64_t>(name[i] - '0');
      // Testing after each digit keeps value below ten times the 32-bit limit before the next
      // test, so the 64-bit sum cannot overflow however many digits the name has. Leading zeros
      // are accepted: 007 gives 7.
      if (value > UINT32_MAX) return -1;
    }
    k = static_cast<std::uint32_t>(value);
  }
  // An entry without sub-images refuses every name here, also one without digits, whose k is 1. On
  // a result of -1 the caller must not use k.
  if (k == 0 || k > count) return -1;
  for (int i = 0; i < kSubImageFields; ++i) {
    // The base name is not terminated where its digits begin, so equal lengths and equal leading
    // characters together stand for an exact match. Without the length test a shortened name such
    // as SubImageL would match SubImageLeft.
    if (std::strlen(kSubImageNames[i]) == digits && std::strncmp(name, kSubImageNames[i], digits) == 0) return i;
  }
  return -1;
}

unsigned int getSubImagePropertyValue(const TImage& entry, const char* name, char* buffer, unsigned int size) {
  buffer[size - 1] = 0;
  std::uint32_t k = 0;
  // k counts from 1, as GetSubimageFormat does, so SubImageLeft1 names the sub-image that
  // KTKMF_GetSubImageInfo returns for index 0.
  const int field = SubImageField(name, static_cast<std::uint32_t>(entry.GetNumberSubimages()), k);
  if (field < 0) return KTKMF_PARAM2_INVALID;
  const TSubImage sub = entry.GetSubimageFormat(k);
  // Listed in the order of kSubImageNames, whose index field is.
  const std::int32_t values[kSubImageFields] = {sub.horizontal_bin, sub.vertical_bin, sub.left,
                                                sub.right,          sub.top,          sub.bottom};
  Format(buffer, size, "%i", static_cast<int>(values[field]));
  return KTKMF_SUCCESS;
}

// The name goes through the same parse as for the value, so a sub-image the entry does not have
// gets no type either: SubImageTop3 is refused when there are two.
unsigned int getSubImagePropertyType(const TImage& entry, const char* name, KTKMF_PropertyType* type) {
  std::uint32_t k = 0;
  if (SubImageField(name, static_cast<std::uint32_t>(entry.GetNumberSubimages()), k) < 0)
    return KTKMF_PARAM2_INVALID;
  *type = KTKMF_TypeInt32;
  return KTKMF_SUCCESS;
}

bool Contains(const char* name, const char* part) { return std::strstr(name, part) != nullptr; }
bool StartsWith(const char* name, const char* part) { return std::strncmp(name, part, std::strlen(part)) == 0; }

// Offset of the frame number behind the prefix in the name.
constexpr std::size_t kHighPrecisionLength = 22;  // "HighPrecisionTimeStamp"

}  // namespace

float TKMFIOManager::GetClockFrequency(const TImage& entry) {
  // An interval of 25 gives 40,000,000, which the ClockFrequency property divides by 1e6 and shows
  // as 40. The time stamp calculation uses the undivided figure.
  return static_cast<float>(1e9 / entry.GetTickInterval());
}

unsigned int TKMFIOManager::GetFrameTimeStamp(int source, std::uint32_t n, std::uint32_t* value) const {
  TImage* entry = nullptr;
  const unsigned int result = FindEntry(source, entry);
  if (result != KTKMF_SUCCESS) return result;
  // n counts from 0 while the entry counts images from 1, hence the + 1 below. With 10 frames, n 9
  // is the last one accepted.
  if (n >= entry->GetNumberImages()) return KTKMF_PARAM2_INVALID;
  *value = static_cast<std::uint32_t>(entry->GetImageTime(n + 1));
  return KTKMF_SUCCESS;
}

unsigned int TKMFIOManager::GetFrameMetadata(int source, std::uint32_t n, std::uint64_t* value) const {
  TImage* entry = nullptr;
  const unsigned int result = FindEntry(source, entry);
  if (result != KTKMF_SUCCESS) return result;
  // The same numbering as in GetFrameTimeStamp. On failure value is left untouched, so callers set
  // it beforehand.
  if (n >= entry->GetNumberImages()) return KTKMF_PARAM2_INVALID;
  *value = entry->GetImageTicks(n + 1);
  return KTKMF_SUCCESS;
}

// Gives the time between frame 0 and frame n, from their tick counts and the clock frequency. At
// 40,000,000 ticks per second, a first count of 40,000,000 and a count of 60,000,000 for frame n
// give 1.5 - 1.0 = 0.5. A count of 0 means there is nothing to subtract, and the kinetic cycle
// time is returned unscaled, for frame 0 as well, because that test comes first.
unsigned int TKMFIOManager::GetHighPrecisionTimeStamp(int source, std::uint32_t n, float* value,
                                                      const TImage& entry) const {
  std::uint64_t ticks = 0;
  const unsigned int result = GetFrameMetadata(source, n, &ticks);
  if (result != KTKMF_SUCCESS) return result;
  if (ticks == 0) {
    *value = GetKineticCycleTime(entry);
  } else if (n == 0) {
    *value = 0.0f;
  } else {
    std::uint64_t first = 0;
    // The result needs no check: frame n of this source was just found, so frame 0 exists too.
    GetFrameMetadata(source, 0, &first);
    const float frequency = GetClockFrequency(entry);
    const float t0 = static_cast<float>(first) / frequency;
    const float tn = static_cast<float>(ticks) / frequency;
    *value = tn - t0;
  }
  return KTKMF_SUCCESS;
}

unsigned int TKMFIOManager::GetPropertyValue(int source, const char* name, char* buffer, unsigned int size) const {
  // Needs a size of at least 1, which the exported call ensures. This byte ends a text that fills
  // the buffer. When the name or source is refused it may be the only byte written, so the buffer
  // does not hold an empty text then.
  buffer[size - 1] = 0;
  TImage* entry = nullptr;
  const unsigned int found = FindEntry(source, entry);
  if (found != KTKMF_SUCCESS) return found;

  // The fixed names must be tried before the partial matches below. NumberSubImages contains
  // SubImage and would otherwise be parsed as a sub-image field and refused.
  if (const FixedProperty* fixed = FindFixed(name)) {
    fixed->put(buffer, size, *entry);
    return KTKMF_SUCCESS;
  }
  // This must precede the frame names only in reading order, but it has to call the sub-image
  // function with the translated name, since SubImageField knows just the long forms.
  if (const char* subName = ImageNameAsSubImage(name)) return getSubImagePropertyValue(*entry, subName, buffer, size);
  if (Contains(name, "SubImage")) return getSubImagePropertyValue(*entry, name, buffer, size);
  // Tested before TimeStamp, because this name contains that word too but does not start with it
  // and would be refused there. The match guarantees at least 22 characters, so the pointer below
  // stays within the string or on its terminator.
  if (Contains(name, "HighPrecisionTimeStamp")) {
    // Starts at 0 because the text is written even when the lookup fails: a frame past the end
    // leaves 0.0000000 in the buffer together with the error code. The two number branches below
    // work the same way.
    float value = 0.0f;
    const unsigned int result =
        GetHighPrecisionTimeStamp(source, ParseNumber(name + kHighPrecisionLength), &value, *entry);
    Format(buffer, size, "%0.7f", static_cast<double>(value));
    return result;
  }
  if (Contains(name, "TimeStamp")) {
    // The number is taken from a fixed offset, so the word has to stand at the very start.
    // TimeStamp12 is parsed from its tenth character and gives 12; TimeStamp alone gives frame 0.
    if (!StartsWith(name, "TimeStamp")) return KTKMF_PARAM2_INVALID;
    std::uint32_t value = 0;
    const unsigned int result = GetFrameTimeStamp(source, ParseNumber(name + 9), &value);
    Format(buffer, size, "%u", static_cast<unsigned int>(value));
    return result;
  }
  if (Contains(name, "Metadata")) {
    // Metadata5 leaves 5 after the eight letters. The value is the raw tick count of the frame,
    // the figure from which the high precision time is worked out.
    if (!StartsWith(name, "Metadata")) return KTKMF_PARAM2_INVALID;
    std::uint64_t value = 0;
    const unsigned int result = GetFrameMetadata(source, ParseNumber(name + 8), &value);
    Format(buffer, size, "%" PRIu64, value);
    return result;
  }
  return KTKMF_PARAM2_INVALID;
}

// Goes through the names in the same order as GetPropertyValue, so that both put a name into the
// same group. Adding a kind of name means changing both functions.
unsigned int TKMFIOManager::GetPropertyType(int source, const char* name, KTKMF_PropertyType* type) const {
  TImage* entry = nullptr;
  const unsigned int found = FindEntry(source, entry);
  if (found != KTKMF_SUCCESS) return found;

  if (const FixedProperty* fixed = FindFixed(name)) {
    *type = fixed->type;
    return KTKMF_SUCCESS;
  }
  if (const char* subName = ImageNameAsSubImage(name)) return getSubImagePropertyType(*entry, subName, type);
  if (Contains(name, "SubImage")) return getSubImagePropertyType(*entry, name, type);
  // Checked before TimeStamp so that the longer name reports a float and not a 32-bit integer.
  // These branches look at the words alone, not at the frame number: TimeStamp500 has a type even
  // when the entry has 10 frames, and asking for its value then gives KTKMF_PARAM2_INVALID.
  if (Contains(name, "HighPrecisionTimeStamp") || Contains(name, "ClockFrequency")) {
    *type = KTKMF_TypeFloat;
  } else if (Contains(name, "TimeStamp")) {
    *type = KTKMF_TypeU32;
  } else if (Contains(name, "Metadata")) {
    *type = KTKMF_TypeU64;
  } else {
    // type keeps what the caller had in it, as it does when the source is not found.
    return KTKMF_PARAM2_INVALID;
  }
  return KTKMF_SUCCESS;
}
