// The key tables of the EDF header records, and the header lines of a block.
#include "EdfKeys.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ExportText.h"
#include "KelvoMath.h"

namespace EdfKeys {

namespace {

// One header block of a file padded to 1024 bytes stays below 10 KiB even
// with the longest user text; a block without its closing "}" within this
// bound is not a header.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;
// What a reader keeps of the user text.
constexpr std::size_t kMaxUserText = 240;

bool OnlySpaces(const char* p) {
  while (*p == ' ') ++p;
  return *p == '\0';
}

}  // namespace

void PutName(std::FILE* f, const char* name, int column) { std::fprintf(f, "%-*s= ", column, name); }

bool THeader::Read(std::FILE* f) {
  mLines.clear();
  int c = std::getc(f);
  // Mode 0 ends every image with a line feed before the next block.
  while (c == '\n') c = std::getc(f);
  if (c != '{' || std::getc(f) != '\n') return false;
  std::string line;
  for (std::size_t total = 2; total < kMaxHeaderBytes; ++total) {
    c = std::getc(f);
    if (c == EOF) return false;
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
    } else if (line == "}") {
      return true;
    } else {
      mLines.push_back(std::move(line));
      line.clear();
    }
  }
  return false;
}

bool THeader::Text(const char* key, std::string& value) const {
  const std::size_t n = std::strlen(key);
  for (const std::string& line : mLines) {
    if (line.size() <= n || line.compare(0, n, key) != 0 || line[n] != ' ') continue;
    std::size_t at = line.find_first_not_of(' ', n);
    if (at == std::string::npos || line[at] != '=') return false;
    ++at;
    if (at < line.size() && line[at] == ' ') ++at;
    std::size_t end = line.size();
    if (end > at && line[end - 1] == ';') {
      --end;
      if (end > at && line[end - 1] == ' ') --end;
    }
    value.assign(line, at, end - at);
    return true;
  }
  return false;
}

bool THeader::Integers(const char* key, long long* values, int count) const {
  std::string text;
  if (!Text(key, text)) return false;
  const char* p = text.c_str();
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    errno = 0;
    values[i] = std::strtoll(p, &end, 10);
    if (end == p || errno == ERANGE) return false;
    p = end;
  }
  return OnlySpaces(p);
}

bool THeader::Reals(const char* key, double* values, int count) const {
  std::string text;
  if (!Text(key, text)) return false;
  const char* p = text.c_str();
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    values[i] = std::strtod(p, &end);
    if (end == p) return false;
    p = end;
  }
  return OnlySpaces(p);
}

namespace {

// How a number is written. Natural goes by the field's type: a real with
// six decimals, a 64-bit number in signed decimal, an unsigned 32-bit number
// unsigned, any other whole number as a signed int. The others name their
// printf form: "%d", "%11d", "%u", "%lld", "%f" and "%g".
enum class TNumber { Natural, Int, Int11, Unsigned, Wide, Real, General };

template <TNumber Format, class T>
void PutNumber(std::FILE* f, T value) {
  constexpr TNumber format = Format != TNumber::Natural                   ? Format
                             : std::is_floating_point_v<T>                ? TNumber::Real
                             : sizeof(T) == 8                             ? TNumber::Wide
                             : std::is_unsigned_v<T> && sizeof(T) == 4    ? TNumber::Unsigned
                                                                          : TNumber::Int;
  static_assert(std::is_floating_point_v<T> == (format == TNumber::Real || format == TNumber::General),
                "reals are written as reals, whole numbers as whole numbers");
  if constexpr (format == TNumber::Int)
    std::fprintf(f, "%d", static_cast<int>(value));
  else if constexpr (format == TNumber::Int11)
    std::fprintf(f, "%11d", static_cast<int>(value));
  else if constexpr (format == TNumber::Unsigned)
    std::fprintf(f, "%u", static_cast<unsigned int>(value));
  else if constexpr (format == TNumber::Wide)
    std::fprintf(f, "%lld", static_cast<long long>(value));
  else if constexpr (format == TNumber::Real)
    std::fprintf(f, "%f", static_cast<double>(value));
  else
    std::fprintf(f, "%g", static_cast<double>(value));
}

// A number into a field of type T, when the block has one that fits T. A
// 64-bit field takes the signed decimal it is written in.
template <class T>
bool ReadNumber(const THeader& h, const char* name, T& field) {
  if constexpr (std::is_integral_v<T> && sizeof(T) == 8) {
    long long value = 0;
    if (!h.Value(name, value)) return false;
    field = static_cast<T>(value);
    return true;
  } else {
    return h.Value(name, field);
  }
}

// A text value goes into one header line: a line break inside it would end
// the line early and let the rest read as keys of its own.
void PutText(std::FILE* f, const char* text) {
  std::string line = text != nullptr ? text : "";
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fputs(line.c_str(), f);
}

// A fixed text field may use all its bytes for text, with no terminator.
template <std::size_t N>
void PutFixedText(std::FILE* f, const char (&field)[N]) {
  char text[N + 1] = {};
  std::memcpy(text, field, N);
  PutText(f, text);
}

// Copies a text into a fixed field, cut so that its terminator fits.
template <std::size_t N>
void CopyFixedText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// One key of a record. write puts the value; read takes it into the record
// and tells whether the block had a value that fits (null for a key that is
// written only). output is the output walked, for the keys that repeat per
// output (their names hold %d for it), and -1 elsewhere.
template <class Record>
struct TKey {
  const char* name;
  void (*write)(std::FILE* f, const Record& record, int output);
  bool (*read)(const THeader& h, const char* name, Record& record, int output);
  int column;
  const char* closing;
};

constexpr char kClose[] = " ;\n";
// The four numbers of a rectangle close without the space.
constexpr char kRectangleClose[] = ";\n";

// What a field key stands for: a whole field, one element of an array field
// (an index from 0), or the element of the output walked.
constexpr int kWhole = -1;
constexpr int kEachOutput = -2;

template <class>
struct TMemberType;
template <class Owner, class T>
struct TMemberType<T Owner::*> {
  using type = T;
};

template <class>
struct TSetterArgument;
template <class Owner, class T>
struct TSetterArgument<void (Owner::*)(T)> {
  using type = std::decay_t<T>;
};

template <auto Member, int Index, class R>
auto& FieldOf(R& record, int output) {
  if constexpr (Index == kWhole) {
    return record.*Member;
  } else {
    static_assert(Index == kEachOutput ||
                      Index < static_cast<int>(std::extent_v<typename TMemberType<decltype(Member)>::type>),
                  "the element lies in the array");
    return (record.*Member)[Index == kEachOutput ? output : Index];
  }
}

// The kinds of key a table lists.
template <class Record>
struct TKeys {
  using Key = TKey<Record>;
  using Write = void (*)(std::FILE*, const Record&, int);
  using Read = bool (*)(const THeader&, const char*, Record&, int);

  // A number through the record's getter and setter; the setter's type
  // bounds what the loader takes.
  template <auto Get, auto Set, TNumber Format = TNumber::Natural>
  static constexpr Key Number(const char* name, int column = kColumn) {
    return {name, &PutGot<Get, Format>, &TakeSet<Set>, column, kClose};
  }
  // A number the loader leaves alone.
  template <auto Get>
  static constexpr Key WrittenOnly(const char* name, int column = kColumn) {
    return {name, &PutGot<Get, TNumber::Natural>, nullptr, column, kClose};
  }
  // A code whose setter also takes the code's text, which the header does
  // not carry.
  template <auto Get, auto Set>
  static constexpr Key Code(const char* name, int column = kColumn) {
    return {name, &PutGot<Get, TNumber::Natural>, &TakeCode<Get, Set>, column, kClose};
  }
  // A number field of the record, or one element of an array field.
  template <auto Member, int Index = kWhole, TNumber Format = TNumber::Natural>
  static constexpr Key Field(const char* name, int column = kColumn) {
    return {name, &PutField<Member, Index, Format>, &TakeField<Member, Index>, column, kClose};
  }
  // The element of an array field that belongs to the output walked.
  template <auto Member>
  static constexpr Key EachOutput(const char* name, int column = kColumn) {
    return Field<Member, kEachOutput>(name, column);
  }
  // A text of the image header through its getter and setter.
  template <auto Get, auto Set>
  static constexpr Key Text(const char* name, int column = kColumn) {
    return {name, &PutGotText<Get>, &TakeText<Set>, column, kClose};
  }
  // A fixed text field of the record.
  template <auto Member>
  static constexpr Key FixedText(const char* name, int column = kColumn) {
    return {name, &PutFixedTextField<Member>, &TakeFixedText<Member>, column, kClose};
  }
  // The four polynomial coefficients of an axis.
  template <auto Get, auto Set>
  static constexpr Key Polynomial(const char* name, int column = kColumn) {
    return {name, &PutPolynomial<Get>, &TakePolynomial<Get, Set>, column, kClose};
  }
  // A key with a writer and a reader of its own.
  static constexpr Key Custom(const char* name, Write write, Read read, int column = kColumn,
                              const char* closing = kClose) {
    return {name, write, read, column, closing};
  }

private:
  template <auto Get, TNumber Format>
  static void PutGot(std::FILE* f, const Record& r, int) {
    PutNumber<Format>(f, (r.*Get)());
  }
  template <auto Set>
  static bool TakeSet(const THeader& h, const char* name, Record& r, int) {
    typename TSetterArgument<decltype(Set)>::type value{};
    if (!ReadNumber(h, name, value)) return false;
    (r.*Set)(value);
    return true;
  }
  template <auto Get, auto Set>
  static bool TakeCode(const THeader& h, const char* name, Record& r, int) {
    std::decay_t<decltype((r.*Get)())> code{};
    if (!ReadNumber(h, name, code)) return false;
    (r.*Set)(code, nullptr);
    return true;
  }
  template <auto Member, int Index, TNumber Format>
  static void PutField(std::FILE* f, const Record& r, int output) {
    PutNumber<Format>(f, FieldOf<Member, Index>(r, output));
  }
  template <auto Member, int Index>
  static bool TakeField(const THeader& h, const char* name, Record& r, int output) {
    return ReadNumber(h, name, FieldOf<Member, Index>(r, output));
  }
  template <auto Get>
  static void PutGotText(std::FILE* f, const Record& r, int) {
    if constexpr (std::is_invocable_v<decltype(Get), const Record&, char*>) {
      char text[TNimboImageData::cmTextLength];
      (r.*Get)(text);
      PutText(f, text);
    } else {
      PutText(f, (r.*Get)());
    }
  }
  // Cut to the room of the header's texts.
  template <auto Set>
  static bool TakeText(const THeader& h, const char* name, Record& r, int) {
    std::string text;
    if (!h.Text(name, text)) return false;
    (r.*Set)(text.substr(0, TNimboImageData::cmTextLength - 1).c_str());
    return true;
  }
  template <auto Member>
  static void PutFixedTextField(std::FILE* f, const Record& r, int) {
    PutFixedText(f, r.*Member);
  }
  template <auto Member>
  static bool TakeFixedText(const THeader& h, const char* name, Record& r, int) {
    std::string text;
    if (!h.Text(name, text)) return false;
    CopyFixedText(r.*Member, text);
    return true;
  }
  template <auto Get>
  static void PutPolynomial(std::FILE* f, const Record& r, int) {
    std::fprintf(f, "%f %f %f %f", static_cast<double>((r.*Get)(0)), static_cast<double>((r.*Get)(1)),
                 static_cast<double>((r.*Get)(2)), static_cast<double>((r.*Get)(3)));
  }
  template <auto Get, auto Set>
  static bool TakePolynomial(const THeader& h, const char* name, Record& r, int) {
    using T = decltype((r.*Get)(0));
    double v[4];
    if (!h.Reals(name, v, 4)) return false;
    (r.*Set)(static_cast<T>(v[0]), static_cast<T>(v[1]), static_cast<T>(v[2]), static_cast<T>(v[3]));
    return true;
  }
};

// The name of a key, with the output walked in place of %d.
template <class Record>
const char* NameOf(const TKey<Record>& key, int output, char* text, std::size_t size) {
  if (output < 0) return key.name;
  std::snprintf(text, size, key.name, output);
  return text;
}

template <class Record, std::size_t N>
void WriteKeys(std::FILE* f, const TKey<Record> (&keys)[N], const Record& record, int output = -1) {
  for (const TKey<Record>& key : keys) {
    char name[64];
    PutName(f, NameOf(key, output, name, sizeof name), key.column);
    key.write(f, record, output);
    std::fputs(key.closing, f);
  }
}

// Reads every key of the table the block has; tells whether it had them all.
template <class Record, std::size_t N>
bool ReadKeys(const THeader& h, const TKey<Record> (&keys)[N], Record& record, int output = -1) {
  bool all = true;
  for (const TKey<Record>& key : keys) {
    char name[64];
    if (key.read != nullptr && !key.read(h, NameOf(key, output, name, sizeof name), record, output)) all = false;
  }
  return all;
}

// The vertical shift speed in seconds, written as whole nanoseconds.
void PutVShiftSpeed(std::FILE* f, const TNimboImage& x, int) {
  std::fprintf(f, "%d", KelvoUtility::TKelvoMath::Cast2Int(static_cast<float>(x.GetVShiftSpeed() * 1e9 + 0.5)));
}
bool TakeVShiftSpeed(const THeader& h, const char* name, TNimboImage& x, int) {
  std::int32_t speed = 0;
  if (!h.Value(name, speed)) return false;
  x.SetVShiftSpeed(static_cast<float>(speed * 1e-9));
  return true;
}

void PutUserText(std::FILE* f, const TNimboImage& x, int) {
  const TUserText& user = x.GetUserText();
  PutText(f, user.GetLength() != 0 ? user.GetBuffer() : "");
}
bool TakeUserText(const THeader& h, const char* name, TNimboImage& x, int) {
  std::string text;
  if (!h.Text(name, text)) return false;
  text.resize(std::min(text.size(), kMaxUserText));
  x.GetUserText().SetText(text.c_str(), static_cast<unsigned int>(text.size()));
  return true;
}

void PutSWVersion(std::FILE* f, const TNimboImage& x, int) {
  char version[32];
  ExportText::SoftwareVersion(x, false, version, sizeof version);
  std::fputs(version, f);
}
// Four numbers joined by dots, as the writer gives the extended version.
bool TakeSWVersion(const THeader& h, const char* name, TNimboImage& x, int) {
  std::string text;
  if (!h.Text(name, text)) return false;
  unsigned int parts[4];
  const char* p = text.c_str();
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *p++ != '.') return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    // Parts are written as signed numbers of unsigned values.
    if (end == p || errno == ERANGE || v < std::numeric_limits<std::int32_t>::min() ||
        v > static_cast<long long>(std::numeric_limits<std::uint32_t>::max()))
      return false;
    parts[i] = static_cast<unsigned int>(v);
    p = end;
  }
  if (!OnlySpaces(p)) return false;
  x.SetSWVersionEx(parts[0], parts[1], parts[2], parts[3]);
  return true;
}

// The serial of the attached spectrograph, kept in its own record.
void PutSpectrographSerial(std::FILE* f, const TNimboImage& x, int) { PutFixedText(f, x.GetCorvellaSave().Serial); }
bool TakeSpectrographSerial(const THeader& h, const char* name, TNimboImage& x, int) {
  std::string text;
  if (!h.Text(name, text)) return false;
  CopyFixedText(x.GetCorvellaSave().Serial, text);
  return true;
}

using D = TNimboImageData;
using KI = TKeys<TNimboImage>;

// The image record.
constexpr TKey<TNimboImage> kImageKeys[] = {
    // The record's kind and version are written as signed numbers.
    KI::Number<&D::GetType, &D::SetType, TNumber::Int>("Type"),
    KI::Number<&D::GetActive, &D::SetActive, TNumber::Int>("Active"),
    KI::Number<&D::GetVersion, &D::SetVersion, TNumber::Int>("StructureVersion"),
    KI::Number<&D::GetTime, &D::SetTime>("AcqTime"),
    KI::Number<&D::GetMilliseconds, &D::SetMilliseconds, TNumber::Int11>("Milliseconds"),
    KI::Number<&D::GetTemperature, &D::SetTemperature>("Temperature"),
    KI::Number<&D::GetHead, &D::SetHead>("Head"),
    KI::Number<&D::GetStoreType, &D::SetStoreType>("StoreType"),
    KI::Number<&D::GetDataType, &D::SetDataType>("KelvoDataType"),
    KI::Number<&D::GetMode, &D::SetMode>("Mode"),
    KI::Number<&D::GetTriggerSource, &D::SetTriggerSource>("TriggerSource"),
    KI::Number<&D::GetTriggerLevel, &D::SetTriggerLevel>("TriggerLevel"),
    KI::Number<&D::GetExposureTime, &D::SetExposureTime>("ExposureTime"),
    KI::Number<&D::GetDelay, &D::SetDelay>("Delay"),
    KI::Number<&D::GetIntegrationCycleTime, &D::SetIntegrationCycleTime>("IntegrationCycleTime"),
    KI::Number<&D::GetNoIntegrations, &D::SetNoIntegrations>("NoIntegrations"),
    KI::Number<&D::GetSync, &D::SetSync>("Sync"),
    KI::Number<&D::GetKineticCycleTime, &D::SetKineticCycleTime>("KineticCycleTime"),
    KI::Number<&D::GetPixelReadoutTime, &D::SetPixelReadoutTime, TNumber::General>("PixelReadOutTime"),
    KI::Number<&D::GetNoPoints, &D::SetNoPoints>("NoPoints"),
    KI::Number<&D::GetFastTrackHeight, &D::SetFastTrackHeight>("FastTrackHeight"),
    KI::Number<&D::GetGain, &D::SetGain>("Gain"),
    KI::Number<&D::GetGateDelay, &D::SetGateDelay>("GateDelay"),
    KI::Number<&D::GetGateWidth, &D::SetGateWidth>("GateWidth"),
    KI::Number<&D::GetGateStep, &D::SetGateStep>("GateStep"),
    KI::Number<&D::GetTrackHeight, &D::SetTrackHeight>("TrackHeight"),
    KI::Number<&D::GetReadPattern, &D::SetReadPattern>("ReadPattern"),
    KI::Number<&D::GetShutterDelay, &D::SetShutterDelay>("ShutterDelay"),
    KI::Number<&D::GetCentreRow, &D::SetCentreRow>("CenterRow"),
    KI::Number<&D::GetRowOffset, &D::SetRowOffset>("RowOffset"),
    KI::Number<&D::GetOperation, &D::SetOperation>("Operation"),
    KI::Number<&D::GetFlipX, &D::SetFlipX>("FlipX"),
    KI::Number<&D::GetFlipY, &D::SetFlipY>("FlipY"),
    KI::Number<&D::GetClock, &D::SetClock>("Clock"),
    KI::Number<&D::GetAClock, &D::SetAClock>("AClock"),
    KI::Number<&D::GetMCP, &D::SetMCP>("MCP"),
    KI::Number<&D::GetInsertionDelay, &D::SetInsertionDelay>("Prop"),
    KI::Number<&D::GetIOC, &D::SetIOC>("IOC"),
    KI::Number<&D::GetFreq, &D::SetFreq>("Freq"),
    KI::Number<&D::GetVertClockAmp, &D::SetVertClockAmp>("VertClockAmp"),
    KI::Custom("VShiftSpeedU", PutVShiftSpeed, TakeVShiftSpeed),
    KI::Number<&D::GetOutputAmp, &D::SetOutputAmp>("OutputAmp"),
    KI::Number<&D::GetPreAmpGain, &D::SetPreAmpGain>("PreAmpGain"),
    KI::Number<&D::GetSerial, &D::SetSerial>("Serial"),
    KI::Number<&D::GetNumPulses, &D::SetNumPulses>("NumPulses"),
    KI::Number<&D::GetFrameTransferAcqMode, &D::SetFrameTransferAcqMode>("FrameTransferAcqMode"),
    KI::Text<&D::GetHeadModel, &D::SetHeadModel>("HeadModel"),
    KI::Text<&D::GetFilename, &D::SetFilename>("Filename"),
    KI::Custom("UserText", PutUserText, TakeUserText),
    KI::Custom("SWVersion", PutSWVersion, TakeSWVersion),
    KI::Number<&D::GetUnstabilizedTemperature, &D::SetUnstabilizedTemperature>("UnstabilizedTemp"),
    KI::Number<&D::GetElectronicShutteringMode, &D::SetElectronicShutteringMode>("ElectronicShutterningMode", 31),
    KI::Text<&D::GetPreAmpGainText, &D::SetPreAmpGainText>("PreAmpGainText", 31),
    KI::Custom("SpectrographSerial", PutSpectrographSerial, TakeSpectrographSerial, 31),
    KI::Number<&TKelvoImage::GetPIVEnable, &TKelvoImage::SetPIVEnable>("PIVEnable", 15),
    KI::Number<&TKelvoImage::GetExtendedDynamicRange, &TKelvoImage::SetExtendedDynamicRange>("ExtendedDynamicRange",
                                                                                             31),
};

// Written with the block's own keys.
constexpr TKey<TNimboImage> kHeaderLengthKeys[] = {
    KI::Number<&TNimboImage::GetDataStartOffset, &TNimboImage::SetDataStartOffset>("HeaderLength"),
};

using C = TCalibImage;

constexpr TKey<TNimboImage> kCalibrationKeys[] = {
    KI::Code<&C::GetXType, &C::SetXType>("XType"),
    KI::Code<&C::GetXUnit, &C::SetXUnit>("XUnit"),
    KI::Code<&C::GetYType, &C::SetYType>("YType"),
    KI::Code<&C::GetYUnit, &C::SetYUnit>("YUnit"),
    KI::Code<&C::GetZType, &C::SetZType>("ZType"),
    // The calibration offers no Z unit of its own to the header: the key
    // repeats the X unit, and the image's Z unit keeps its default.
    KI::WrittenOnly<&C::GetXUnit>("ZUnit"),
    KI::Polynomial<&C::GetXCalConstant, &C::SetXCalConstants>("XCal"),
    KI::Polynomial<&C::GetYCalConstant, &C::SetYCalConstants>("YCal"),
    KI::Polynomial<&C::GetZCalConstant, &C::SetZCalConstants>("ZCal"),
    KI::Number<&C::GetRayleighWavelength, &C::SetRayleighWavelength>("RayleighWaveLength"),
    KI::Number<&C::GetPixelLength, &C::SetPixelLength>("PixelLength"),
    KI::Number<&C::GetPixelHeight, &C::SetPixelHeight>("PixelHeight"),
};

void PutSubImageFormat(std::FILE* f, const TSubImage& t, int) {
  std::fprintf(f, "%d %d %d %d", t.left, t.top, t.right, t.bottom);
}
bool TakeSubImageFormat(const THeader& h, const char* name, TSubImage& t, int) {
  long long v[4];
  if (!h.Integers(name, v, 4)) return false;
  for (long long one : v)
    if (one < std::numeric_limits<std::int32_t>::min() || one > std::numeric_limits<std::int32_t>::max())
      return false;
  t.left = static_cast<std::int32_t>(v[0]);
  t.top = static_cast<std::int32_t>(v[1]);
  t.right = static_cast<std::int32_t>(v[2]);
  t.bottom = static_cast<std::int32_t>(v[3]);
  return true;
}

using KT = TKeys<TSubImage>;

constexpr TKey<TSubImage> kSubImageKeys[] = {
    KT::Custom("SubImageFormat", PutSubImageFormat, TakeSubImageFormat, kColumn, kRectangleClose),
    KT::Field<&TSubImage::vertical_bin>("VerticalBinning"),
    KT::Field<&TSubImage::horizontal_bin>("HorizontalBinning"),
};

using S = TShutter;
using KS = TKeys<TShutter>;

constexpr TKey<TShutter> kShutterKeys[] = {
    KS::Number<&S::GetType, &S::SetType>("ShutterType"),
    KS::Number<&S::GetMode, &S::SetMode>("ShutterMode"),
    KS::Number<&S::GetCustomBgMode, &S::SetCustomBgMode>("ShutterCustomBgMode"),
    KS::Number<&S::GetCustomMode, &S::SetCustomMode>("ShutterCustomMode"),
    KS::Number<&S::GetClosingTime, &S::SetClosingTime>("ShutterClosingTime"),
    KS::Number<&S::GetOpeningTime, &S::SetOpeningTime>("ShutterOpeningTime"),
};

// The attached spectrograph of the maker's family: of its slits and
// flippers the header carries the first, and the third slit as the output
// slit.
using V = TCorvellaSave;
using KV = TKeys<TCorvellaSave>;

constexpr TKey<TCorvellaSave> kCorvellaKeys[] = {
    KV::Field<&V::IsActive>("CorvellaIsActive"),
    KV::Field<&V::WavePresent>("CorvellaWavePresent"),
    KV::Field<&V::Wave>("CorvellaWave"),
    KV::Field<&V::GratPresent>("CorvellaGratPresent"),
    KV::Field<&V::GratIndex>("CorvellaGratIndex"),
    KV::Field<&V::GratLines>("CorvellaGratLines"),
    KV::FixedText<&V::GratBlaze>("CorvellaGratBlaze"),
    KV::Field<&V::SlitPresent, 0>("CorvellaSlitPresent"),
    KV::Field<&V::SlitWidth, 0>("CorvellaSlitWidth"),
    KV::Field<&V::FlipperPresent, 0>("CorvellaFlipperPresent"),
    KV::Field<&V::FlipperPort, 0>("CorvellaFlipperPort"),
    KV::Field<&V::FilterPresent>("CorvellaFilterPresent"),
    KV::Field<&V::FilterIndex>("CorvellaFilterIndex"),
    KV::FixedText<&V::FilterString>("CorvellaFilterString", 29),
    KV::Field<&V::AccessoryPresent>("CorvellaAccessoryPresent"),
    KV::Field<&V::PortState, 0>("CorvellaPort1State"),
    KV::Field<&V::PortState, 1>("CorvellaPort2State"),
    KV::Field<&V::PortState, 2>("CorvellaPort3State"),
    KV::Field<&V::PortState, 3>("CorvellaPort4State"),
    KV::Field<&V::SlitPresent, 2>("CorvellaOutputSlitPresent"),
    KV::Field<&V::SlitWidth, 2>("CorvellaOutputSlitWidth"),
};

using P = TSpectrographSave;
using KP = TKeys<TSpectrographSave>;

constexpr TKey<TSpectrographSave> kSpectrographKeys[] = {
    KP::Field<&P::DirectIrisPresent>("SpectrographDirectIrisPresent", 36),
    KP::Field<&P::DirectIrisPosition>("SpectrographDirectIrisPosition", 37),
    KP::Field<&P::SideIrisPresent>("SpectrographSideIrisPresent", 34),
    KP::Field<&P::SideIrisPosition>("SpectrographSideIrisPosition", 35),
};

// The intensifier record: picosecond times in signed decimal; the keys of
// the outputs repeat for every output.
using G = TICCDSave;
using KG = TKeys<TICCDSave>;

constexpr TKey<TICCDSave> kICCDKeys[] = {
    KG::Field<&G::USBGatrix>("ICCDUSBGatrix", 23),
    KG::Field<&G::GateMode>("ICCDgateMode", 22),
    KG::Field<&G::MCPGain>("ICCDmcpGain", 22),
    KG::Field<&G::InsertionDelay>("ICCDinsertionDelay", 22),
    KG::Field<&G::Tessaline>("ICCDtessaline", 20),
    KG::Field<&G::GateDelay>("ICCDgateDelay", 22),
    KG::Field<&G::GateWidth>("ICCDgateWidth", 22),
    KG::Field<&G::IOC>("ICCDioc", 22),
    KG::Field<&G::IOCPulses>("ICCDnoPulses", 22),
    KG::Field<&G::IOCPeriod>("ICCDperiod", 22),
};
constexpr TKey<TICCDSave> kICCDOutputKeys[] = {
    KG::EachOutput<&G::OutEnabled>("ICCDddgOutEnabled[%d]", 25),
    KG::EachOutput<&G::OutPolarity>("ICCDddgOutPolarity[%d]", 25),
    KG::EachOutput<&G::OutDelay>("ICCDddgOutDelay[%d]", 25),
    KG::EachOutput<&G::OutWidth>("ICCDddgOutWidth[%d]", 25),
};
constexpr TKey<TICCDSave> kICCDStepKeys[] = {
    KG::Field<&G::DelayStepMode>("ICCDddgStepMode", 22),
    KG::Field<&G::DelayStepCoeff1>("ICCDddgStepCoeff1", 22),
    KG::Field<&G::DelayStepCoeff2>("ICCDddgStepCoeff2", 22),
    KG::Field<&G::WidthStepMode>("ICCDddgWidthStepMode", 27),
    KG::Field<&G::WidthStepCoeff1>("ICCDddgWidthStepCoeff1", 27),
    KG::Field<&G::WidthStepCoeff2>("ICCDddgWidthStepCoeff2", 27),
};

}  // namespace

void WriteImageRecord(std::FILE* f, const TNimboImage& image) { WriteKeys(f, kImageKeys, image); }
void ReadImageRecord(const THeader& h, TNimboImage& image) { ReadKeys(h, kImageKeys, image); }
void WriteCalibration(std::FILE* f, const TNimboImage& image) { WriteKeys(f, kCalibrationKeys, image); }
void ReadCalibration(const THeader& h, TNimboImage& image) { ReadKeys(h, kCalibrationKeys, image); }
void WriteHeaderLength(std::FILE* f, const TNimboImage& image) { WriteKeys(f, kHeaderLengthKeys, image); }
void ReadHeaderLength(const THeader& h, TNimboImage& image) { ReadKeys(h, kHeaderLengthKeys, image); }
void Write(std::FILE* f, const TShutter& shutter) { WriteKeys(f, kShutterKeys, shutter); }
void Read(const THeader& h, TShutter& shutter) { ReadKeys(h, kShutterKeys, shutter); }
void Write(std::FILE* f, const TCorvellaSave& corvella) { WriteKeys(f, kCorvellaKeys, corvella); }
void Read(const THeader& h, TCorvellaSave& corvella) { ReadKeys(h, kCorvellaKeys, corvella); }
void Write(std::FILE* f, const TSpectrographSave& spectrograph) { WriteKeys(f, kSpectrographKeys, spectrograph); }
void Read(const THeader& h, TSpectrographSave& spectrograph) { ReadKeys(h, kSpectrographKeys, spectrograph); }

void Write(std::FILE* f, const TICCDSave& iccd) {
  WriteKeys(f, kICCDKeys, iccd);
  for (int output = 0; output < TICCDSave::cmOutputs; ++output) WriteKeys(f, kICCDOutputKeys, iccd, output);
  WriteKeys(f, kICCDStepKeys, iccd);
}

void Read(const THeader& h, TICCDSave& iccd) {
  ReadKeys(h, kICCDKeys, iccd);
  for (int output = 0; output < TICCDSave::cmOutputs; ++output) ReadKeys(h, kICCDOutputKeys, iccd, output);
  ReadKeys(h, kICCDStepKeys, iccd);
}

void Write(std::FILE* f, const TSubImage& subImage) { WriteKeys(f, kSubImageKeys, subImage); }
bool Read(const THeader& h, TSubImage& subImage) { return ReadKeys(h, kSubImageKeys, subImage); }

}  // namespace EdfKeys
