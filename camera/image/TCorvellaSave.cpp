/*
 * Sets the default spectrograph settings and carries them to and from a space-separated text
 * record. The record grew by appending: the fields up to slit 2 form the base, and each minor
 * version from 1 to 4 adds a group behind it. That is why slits and flippers appear out of index
 * order, and why new fields belong at the end with a higher minor version. Serial is not part of
 * the record, so reading leaves it as it was.
 */
#include "TCorvellaSave.h"

#include <cstring>
#include <string>

#include "KmfRecordIO.h"

namespace {
constexpr std::uint32_t kCorvellaRecordMajor = 1;
constexpr std::uint32_t kCorvellaRecordMinor = 4;

// A text field as written: up to its terminator, at most the 31 characters a
// reader can take back.
template <std::size_t N>
std::string Text(const char (&field)[N]) {
  // The bound of N - 1 also holds for an array without a terminator, so the scan cannot run past
  // the field.
  return std::string(field, strnlen(field, N - 1));
}
}  // namespace

// The constructor relies on this to give every field a value, as the members have no initializers
// of their own.
void TCorvellaSave::SetDefaults() {
  IsActive = 0;
  WavePresent = 0;
  Wave = 500.0f;
  GratPresent = 0;
  GratIndex = 0;
  GratLines = 1200.0f;
  KmfRecordIO::CopyText(GratBlaze, sizeof GratBlaze, "1200");
  KmfRecordIO::CopyText(Model, sizeof Model, "VR240i");
  for (int i = 0; i < 4; ++i) {
    SlitPresent[i] = 0;
    SlitWidth[i] = 10.0f;
    PortState[i] = 0;
  }
  for (int i = 0; i < 2; ++i) {
    FlipperPresent[i] = 0;
    FlipperPort[i] = 0;
  }
  FilterPresent = 0;
  FilterIndex = 0;
  std::memset(FilterString, 0, sizeof FilterString);
  AccessoryPresent = 0;
  PreModelValue = 0;
  std::memset(Serial, 0, sizeof Serial);
}

std::ostream& operator<<(std::ostream& os, const TCorvellaSave& s) {
  os << KmfRecordIO::Version(kCorvellaRecordMajor, kCorvellaRecordMinor) << ' ';
  os << s.IsActive << ' ' << s.WavePresent << ' ' << s.Wave << ' ' << s.GratPresent << ' ' << s.GratIndex << ' '
     << s.GratLines << ' ' << Text(s.GratBlaze) << '\n';
  os << s.SlitPresent[0] << ' ' << s.SlitWidth[0] << '\n';
  os << s.FlipperPresent[1] << ' ' << s.FlipperPort[1] << ' ';
  // The filter text is preceded by its length because, unlike the blaze and model texts, it may
  // contain spaces.
  os << s.FilterPresent << ' ' << s.FilterIndex << ' ' << Text(s.FilterString).size() << ' ' << Text(s.FilterString) << ' ';
  os << s.AccessoryPresent << ' ';
  for (int i = 0; i < 4; ++i) os << s.PortState[i] << ' ';
  os << s.SlitPresent[2] << ' ' << s.SlitWidth[2] << '\n';
  os << s.PreModelValue << ' ' << Text(s.Model) << '\n';
  os << s.SlitPresent[1] << ' ' << s.SlitWidth[1] << '\n';
  os << s.SlitPresent[3] << ' ' << s.SlitWidth[3] << '\n';
  // The trailing space keeps the port number apart from whatever is written to the stream next.
  os << s.FlipperPresent[0] << ' ' << s.FlipperPort[0] << ' ';
  return os;
}

std::istream& operator>>(std::istream& is, TCorvellaSave& s) {
  std::uint32_t version = 0;
  if (!(is >> version)) return is;
  const std::uint32_t major = version >> 16;
  const std::uint32_t minor = version & 0xFFFFu;
  // A later layout is not ours to guess.
  if (minor > kCorvellaRecordMinor) return is;

  is >> s.IsActive >> s.WavePresent >> s.Wave >> s.GratPresent >> s.GratIndex >> s.GratLines;
  is.get();
  KmfRecordIO::ReadDelimitedText(is, s.GratBlaze, sizeof s.GratBlaze);
  is >> s.SlitPresent[0] >> s.SlitWidth[0];
  is >> s.FlipperPresent[1] >> s.FlipperPort[1];
  std::int64_t filterLength = 0;
  is >> s.FilterPresent >> s.FilterIndex >> filterLength;
  if (!is) return is;
  // Skips the single space between the length and the text, so that the counted read starts on the
  // first character.
  is.get();
  if (!KmfRecordIO::ReadCountedText(is, filterLength, s.FilterString, sizeof s.FilterString)) return is;
  is >> s.AccessoryPresent;
  for (int i = 0; i < 4; ++i) is >> s.PortState[i];
  is >> s.SlitPresent[2] >> s.SlitWidth[2];

  // Groups an older record lacks keep the values the object had before. A 1.2 record, for example,
  // supplies the model but leaves slits 1 and 3 and flipper 0 alone.
  if (KmfRecordIO::Carries(major, minor, 1)) is >> s.PreModelValue;
  if (KmfRecordIO::Carries(major, minor, 2) && is) {
    is.get();
    KmfRecordIO::ReadDelimitedText(is, s.Model, sizeof s.Model);
  }
  if (KmfRecordIO::Carries(major, minor, 3)) {
    is >> s.SlitPresent[1] >> s.SlitWidth[1];
    is >> s.SlitPresent[3] >> s.SlitWidth[3];
  }
  if (KmfRecordIO::Carries(major, minor, 4)) is >> s.FlipperPresent[0] >> s.FlipperPort[0];
  return is;
}
