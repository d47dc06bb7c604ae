/*
 * Resets, writes and reads a spectrograph block as versioned text, the reader following the writer
 * field by field and leaving failures in the stream state.
 */
#include "TSpectrographSave.h"

#include <cstring>

#include "KmfRecordIO.h"

namespace {
constexpr std::uint32_t kSpectrographRecordVersion = KmfRecordIO::Version(1, 1);
}

void TSpectrographSave::SetDefaults() {
  IsActive = 0;
  Setting1 = 500.0f;
  Setting2 = 1200.0f;
  Setting3 = 999.0f;
  Setting4 = 999.0f;
  std::memset(Description, 0, sizeof Description);
  std::memset(Serial, 0, sizeof Serial);
  DirectIrisPresent = 0;
  SideIrisPresent = 0;
  DirectIrisPosition = -1;
  SideIrisPosition = -1;
}

std::ostream& operator<<(std::ostream& os, const TSpectrographSave& s) {
  // At most 31 bytes, even if the array holds no terminator.
  const std::size_t length = strnlen(s.Description, sizeof s.Description - 1);
  os << kSpectrographRecordVersion << ' ' << s.IsActive << ' ' << s.Setting1 << ' ' << s.Setting2 << '\n' << length << ' ';
  os.write(s.Description, static_cast<std::streamsize>(length));
  // No separator goes before Setting3; only the count tells a reader where the text ends.
  os << s.Setting3 << ' ' << s.Setting4 << '\n';
  return os;
}

std::istream& operator>>(std::istream& is, TSpectrographSave& s) {
  std::uint32_t version = 0;
  is >> version >> s.IsActive;
  if (!is) return is;
  const std::uint32_t major = version >> 16;
  const std::uint32_t minor = version & 0xFFFFu;
  // Major version 0 ends after IsActive; the other fields keep the values they had.
  if (major == 0) return is;
  std::int64_t length = 0;
  is >> s.Setting1 >> s.Setting2 >> length;
  if (!is) return is;
  is.get();
  if (length == 0) {
    std::memset(s.Description, 0, sizeof s.Description);
  } else if (!KmfRecordIO::ReadCountedText(is, length, s.Description, sizeof s.Description)) {
    return is;
  }
  // Version 1.0 records end with the description, so both settings keep their earlier values.
  if (major >= 2 || minor != 0) is >> s.Setting3 >> s.Setting4;
  return is;
}
