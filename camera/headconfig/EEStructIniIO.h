// Key-by-key access to the INI text copy of the head EEPROM image, shared by
// the head section walk and the gated camera section. Reads go through the
// private-profile reader, one call per key as the detector INI readers do;
// writes collect every key in one INI document that is saved once.
#ifndef KELVO_HEAD_EESTRUCTINIIO_H
#define KELVO_HEAD_EESTRUCTINIIO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "KelvoIniParser.h"

struct EEStruct;

namespace EEIni {

// Read buffer of the dec, real and plain text forms.
constexpr unsigned int kValueBuffer = 256;

class Writer {
 public:
  explicit Writer(KelvoUtility::TKelvoIniParser& document) : mDocument(document) {}

  void Text(const char* section, const char* key, const char* value);
  // A text field that may fill its whole width without a terminator.
  template <std::size_t N>
  void Field(const char* section, const char* key, const char (&field)[N]) {
    Text(section, key, std::string(field, strnlen(field, N)).c_str());
  }
  // 8-bit and 16-bit fields as unsigned numbers, 32-bit ones as signed.
  template <typename T>
  void Int(const char* section, const char* key, T value) {
    static_assert(std::is_integral<T>::value, "integer fields");
    if (sizeof(T) < 4)
      Number(section, key, static_cast<long long>(static_cast<typename std::make_unsigned<T>::type>(value)));
    else
      Number(section, key, static_cast<long long>(static_cast<int32_t>(value)));
  }
  void Unsigned(const char* section, const char* key, uint32_t value) {
    Number(section, key, static_cast<long long>(value));
  }
  void Real(const char* section, const char* key, float value);
  void Number(const char* section, const char* key, long long value);
  // Every key reached the document.
  bool Ok() const { return mOk; }

 private:
  KelvoUtility::TKelvoIniParser& mDocument;
  bool mOk = true;
};

class Reader {
 public:
  explicit Reader(const char* path) : mPath(path) {}

  // The value text, or the default; at most size - 1 characters.
  std::string Text(const char* section, const char* key, const char* defaultValue,
                   unsigned int size = kValueBuffer) const;
  // Into a fixed field: the text (read with a buffer of size characters) cut
  // to the field and the rest of the field cleared; the last byte stays a
  // terminator unless the field keeps its texts without one.
  template <std::size_t N>
  void Field(const char* section, const char* key, const char* defaultValue, char (&field)[N],
             unsigned int size = kValueBuffer, bool terminated = true) const {
    const std::string text = Text(section, key, defaultValue, size);
    const std::size_t room = terminated ? N - 1 : N;
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size() < room ? text.size() : room);
  }
  // strtol base 0 through the private-profile reader.
  long Int(const char* section, const char* key, int defaultValue) const;
  // Leading signed decimal digits of the text; none give 0.
  long Dec(const char* section, const char* key, const char* defaultValue) const;
  unsigned long UnsignedDec(const char* section, const char* key, const char* defaultValue) const;
  float Real(const char* section, const char* key, const char* defaultValue) const;
  const char* Path() const { return mPath; }

 private:
  const char* mPath;
};

// A key name with its indices filled in.
template <typename... Index>
std::string Key(const char* format, Index... index) {
  char key[80];
  std::snprintf(key, sizeof key, format, index...);
  return key;
}

// The low bits of a number in a field's width (two's complement).
template <typename T>
T Narrow(long long value) {
  return static_cast<T>(static_cast<typename std::make_unsigned<T>::type>(value));
}

// Decimal real in the "C" locale: the leading number, 0 when there is none;
// end (when given) points past what was converted.
double ParseReal(const char* text, const char** end = nullptr);
// "%g" with a decimal point.
std::string FormatReal(float value);

// One entry of a key table: the key's name, how the reader takes its value
// and the default it falls back on. The writer puts a field in the form of
// its type (Writer::Int, Real, Field; a flag as "1" or "0"), or as an
// unsigned number where the entry says so.
struct KeySpec {
  enum Form { kInt, kDec, kText };
  Form form;
  const char* name;
  int number;        // default of the int form
  const char* text;  // default of the dec and text forms
  unsigned int size = kValueBuffer;
  bool terminated = true;
  bool writtenUnsigned = false;
};
// The int form (strtol base 0 through the private-profile reader).
inline KeySpec IntKey(const char* name, int defaultValue) { return {KeySpec::kInt, name, defaultValue, nullptr}; }
// A 32-bit field written as an unsigned number, read in the int form.
inline KeySpec UnsignedKey(const char* name, int defaultValue) {
  return {KeySpec::kInt, name, defaultValue, nullptr, kValueBuffer, true, true};
}
// The dec form (leading decimal digits; a real field reads a real).
inline KeySpec DecKey(const char* name, const char* defaultValue) {
  return {KeySpec::kDec, name, 0, defaultValue};
}
// A text field, read as Reader::Field reads it.
inline KeySpec TextKey(const char* name, const char* defaultValue, unsigned int size = kValueBuffer,
                       bool terminated = true) {
  return {KeySpec::kText, name, 0, defaultValue, size, terminated};
}

// The writer's and the reader's step for one entry.
template <typename T>
void Put(Writer& w, const char* section, const KeySpec& key, const T& field) {
  if constexpr (std::is_same<T, bool>::value)
    w.Text(section, key.name, field ? "1" : "0");
  else if constexpr (std::is_floating_point<T>::value)
    w.Real(section, key.name, field);
  else if (key.writtenUnsigned)
    w.Unsigned(section, key.name, static_cast<uint32_t>(field));
  else
    w.Int(section, key.name, field);
}
template <std::size_t N>
void Put(Writer& w, const char* section, const KeySpec& key, const char (&field)[N]) {
  w.Field(section, key.name, field);
}
template <typename T>
void Get(const Reader& r, const char* section, const KeySpec& key, T& field) {
  if constexpr (std::is_same<T, bool>::value)
    field = r.Int(section, key.name, key.number) != 0;
  else if constexpr (std::is_floating_point<T>::value)
    field = r.Real(section, key.name, key.text);
  else if (key.form == KeySpec::kInt)
    field = Narrow<T>(r.Int(section, key.name, key.number));
  else if (std::is_same<T, uint32_t>::value)
    field = Narrow<T>(static_cast<long long>(r.UnsignedDec(section, key.name, key.text)));
  else
    field = Narrow<T>(r.Dec(section, key.name, key.text));
}
template <std::size_t N>
void Get(const Reader& r, const char* section, const KeySpec& key, char (&field)[N]) {
  r.Field(section, key.name, key.text, field, key.size, key.terminated);
}

// A key table is one function, table(image, visit), that calls
// visit(KeySpec, field) for each key in the order of the file; the writer
// walks it with a Putter, the reader with a Getter, so the two name the same
// keys with the same defaults.
inline auto Putter(Writer& w, const char* section) {
  return [&w, section](const KeySpec& key, const auto& field) { Put(w, section, key, field); };
}
inline auto Getter(const Reader& r, const char* section) {
  return [&r, section](const KeySpec& key, auto& field) { Get(r, section, key, field); };
}

// The sections the walk of the head section calls out to, each for both
// directions.
void WriteGeneral10(const EEStruct& e, Writer& w);
void ReadGeneral10(EEStruct& e, const Reader& r);
void WriteColourAfe(const EEStruct& e, Writer& w);
void ReadColourAfe(EEStruct& e, const Reader& r);
// From [General16] on; the product identifier selects the keys of two heads.
void WriteVersionSections(const EEStruct& e, Writer& w, int productId);
void ReadVersionSections(EEStruct& e, const Reader& r, int productId);
// [USBGatrix] of the USB ICCD and USB gated cameras.
void WriteUSBGatrix(const EEStruct& e, Writer& w, int productId);
void ReadUSBGatrix(EEStruct& e, const Reader& r, int productId);

}  // namespace EEIni

#endif
