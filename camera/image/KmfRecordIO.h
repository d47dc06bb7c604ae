// Reading helpers shared by the versioned text records of the multi-channel
// file. Every length a file carries is checked here before it sizes a copy.
#ifndef KELVO_IMAGE_KMFRECORDIO_H
#define KELVO_IMAGE_KMFRECORDIO_H

#include <cstddef>
#include <cstdint>
#include <istream>

namespace KmfRecordIO {

// Record versions on the stream are major << 16 | minor.
constexpr std::uint32_t Version(std::uint32_t major, std::uint32_t minor) { return (major << 16) | minor; }

// Whether a record of version major.minor carries a field introduced in 1.n
// (every major version above 1 carries everything).
constexpr bool Carries(std::uint32_t major, std::uint32_t minor, std::uint32_t sinceMinor) {
  return major > 1 || (major == 1 && minor >= sinceMinor);
}

// Marks the stream failed; a reader returns this for a record it refuses.
std::istream& Refuse(std::istream& is);

// Bytes between the read position and the end of the stream; false when the
// stream cannot tell (it cannot seek).
bool RemainingBytes(std::istream& is, std::uint64_t& remaining);

// Reads exactly length bytes into a field of capacity bytes and terminates
// them. A negative length, one that does not leave room for the terminator,
// or one the stream cannot supply refuses the record (the field is then left
// empty).
bool ReadCountedText(std::istream& is, std::int64_t length, char* field, std::size_t capacity);

// Reads the bytes up to (not including) the next line feed or space into a
// field of capacity bytes; a longer text is cut to capacity - 1 bytes, the
// rest of it consumed.
void ReadDelimitedText(std::istream& is, char* field, std::size_t capacity);

// Skips count bytes; false (and the stream failed) when it ends first.
bool SkipBytes(std::istream& is, std::uint64_t count);

// Copies a terminated text into a field of capacity bytes, cut to fit.
void CopyText(char* field, std::size_t capacity, const char* text);

}  // namespace KmfRecordIO

#endif
