/*
 * Writes and reads the calibration record: a version, six axis codes as raw bytes, twelve
 * polynomial coefficients, a few scalar values and three counted type texts. The writer stamps the
 * current version into the object, while the reader splits the version it finds and supplies
 * substitutes for values that older records lack. Nothing in the record names its fields, so both
 * operators must keep the same order. The XML pair only adds or looks for an empty element.
 */
#include "TCalibImageData.h"

#include <iomanip>

#include "KmfRecordIO.h"
#include "TKmfDataXML.h"

namespace {
constexpr std::uint32_t kCalibRecordMajor = 1;
constexpr std::uint32_t kCalibRecordMinor = 4;

// An absent text and an empty one are both written as length 0 and read back as absent. No
// separator follows the bytes, so the reader must take exactly the announced length.
void WriteTypeText(std::ostream& os, const std::optional<std::string>& text) {
  const std::size_t length = text ? text->size() : 0;
  os << length << '\n';
  if (length) os.write(text->data(), static_cast<std::streamsize>(length));
}

// A type text's length comes from the file: it is checked against the
// longest text a record may carry and against what the stream still holds
// before anything is allocated for it.
bool ReadTypeText(std::istream& is, std::optional<std::string>& text) {
  std::int64_t length = 0;
  if (!(is >> length)) return false;
  // Consumes the line feed after the length, which would otherwise count as the first byte of the
  // text.
  is.get();
  if (length < 0 || length > TCalibImageData::cmMaxTypeText) return static_cast<bool>(KmfRecordIO::Refuse(is));
  std::uint64_t remaining = 0;
  if (KmfRecordIO::RemainingBytes(is, remaining) && static_cast<std::uint64_t>(length) > remaining)
    return static_cast<bool>(KmfRecordIO::Refuse(is));
  if (length == 0) {
    text.reset();
    return static_cast<bool>(is);
  }
  std::string bytes(static_cast<std::size_t>(length), '\0');
  is.read(&bytes[0], static_cast<std::streamsize>(length));
  if (is.gcount() != static_cast<std::streamsize>(length)) return static_cast<bool>(KmfRecordIO::Refuse(is));
  // The text ends at its first zero byte, as a terminated text would.
  text = std::string(bytes.c_str());
  return true;
}
}  // namespace

float TCalibImageData::mDefaultPixelLength = 2.7e-5f;
float TCalibImageData::mDefaultPixelHeight = 2.7e-5f;

// The defaults are copied at construction, so changing them later affects new objects and reads of
// older records, not existing objects.
TCalibImageData::TCalibImageData() : mPixelLength(mDefaultPixelLength), mPixelHeight(mDefaultPixelHeight) {}

int TCalibImageData::BuildXMLDataStructure(TKmfDataXML& xml) {
  xml.AddChildNode("TCalibImageData");
  xml.PopNode();
  return 1;
}

int TCalibImageData::ReadXMLDataStructure(TKmfDataXML& xml) {
  if (!xml.SetFirstChildNode("TCalibImageData")) return 0;
  xml.PopNode();
  return 1;
}

std::ostream& operator<<(std::ostream& os, TCalibImageData& d) {
  d.mVersionHigh = kCalibRecordMajor;
  d.mVersionLow = kCalibRecordMinor;
  os << KmfRecordIO::Version(kCalibRecordMajor, kCalibRecordMinor) << ' ';
  const std::uint8_t codes[6] = {d.mXType, d.mXUnit, d.mYType, d.mYUnit, d.mZType, d.mZUnit};
  for (int i = 0; i < 6; ++i) {
    if (i) os << ' ';
    os.put(static_cast<char>(codes[i]));
  }
  os << '\n';
  // Fifteen digits apply to the coefficients only; the values after them use the caller's
  // precision again.
  const std::streamsize precision = os.precision(15);
  os << d.mXCal[0] << ' ' << d.mXCal[1] << ' ' << d.mXCal[2] << ' ' << d.mXCal[3] << '\n';
  os << double{d.mYCal[0]} << ' ' << double{d.mYCal[1]} << ' ' << double{d.mYCal[2]} << ' ' << double{d.mYCal[3]}
     << '\n';
  os << double{d.mZCal[0]} << ' ' << double{d.mZCal[1]} << ' ' << double{d.mZCal[2]} << ' ' << double{d.mZCal[3]}
     << '\n';
  os.precision(precision);
  os << d.mRayleighWavelength << '\n' << d.mPixelLength << '\n' << d.mPixelHeight << '\n' << d.mXInWavelength << '\n';
  WriteTypeText(os, d.mXTypeText);
  WriteTypeText(os, d.mYTypeText);
  WriteTypeText(os, d.mZTypeText);
  return os;
}

std::istream& operator>>(std::istream& is, TCalibImageData& d) {
  std::uint32_t version = 0;
  is >> version;
  const std::uint32_t high = version >> 16;
  const std::uint32_t low = version & 0xFFFFu;
  if (is) {
    // Codes are raw bytes: a separator and a value each, so any value,
    // white space included, survives.
    char bytes[12];
    // Code i sits at offset 2 * i + 1, so the six codes are at 1, 3 and so on up to 11. A short
    // read sets the fail bit, which skips the coefficients below.
    is.read(bytes, sizeof bytes);
    if (is.gcount() == sizeof bytes) {
      std::uint8_t* codes[6] = {&d.mXType, &d.mXUnit, &d.mYType, &d.mYUnit, &d.mZType, &d.mZUnit};
      for (int i = 0; i < 6; ++i) *codes[i] = static_cast<std::uint8_t>(bytes[2 * i + 1]);
    }
  }
  if (is) {
    for (double& c : d.mXCal) is >> c;
    for (float& c : d.mYCal) is >> c;
    for (float& c : d.mZCal) is >> c;
  }
  // On this return the codes may already be replaced, but the version fields still hold their old
  // values.
  if (!is) return is;
  d.mVersionHigh = high;
  d.mVersionLow = low;
  if (high != 0 && low > 2) {
    is >> d.mRayleighWavelength >> d.mPixelLength >> d.mPixelHeight;
  } else {
    d.mRayleighWavelength = 0.0f;
    d.mPixelLength = TCalibImageData::mDefaultPixelLength;
    d.mPixelHeight = TCalibImageData::mDefaultPixelHeight;
  }
  if (high > 1 || low > 3) {
    is >> d.mXInWavelength;
  } else {
    // A 1.3 record has no flag, so it is derived from the codes: unit 0 with type 2 gives 1, unit
    // 0 with type 3 gives 0.
    d.mXInWavelength = (d.mXUnit == 0 && (d.mXType == 1 || d.mXType == 2)) ? 1 : 0;
  }
  if (!ReadTypeText(is, d.mXTypeText)) return is;
  if (!ReadTypeText(is, d.mYTypeText)) return is;
  ReadTypeText(is, d.mZTypeText);
  return is;
}
