// The text form of the camera sequencer's timing program and the image the
// newer sequencer takes.
//
// Lines end at '\n'. A line starting with '/' is a comment. A line whose
// leading integer is negative ends a loop block (and, in the newer
// sequencer's image, the pattern too; the older sequencer's pattern upload
// skips it). Every other line is a row: fields of eight binary digits, most
// significant first ('1' a 1 bit, anything else a 0 bit), each followed by
// one separator, up to the line's first double space; a row without a double
// space has no bytes.
#ifndef KELVO_CONTROLLER_SEQUENCERTEXT_H
#define KELVO_CONTROLLER_SEQUENCERTEXT_H

#include <cstddef>
#include <vector>

namespace KelvoSequencerText {

// The newer sequencer's image: the pattern (up to 512 rows of 6 bytes) and
// five loop blocks of 512 bytes, zero-filled.
constexpr int kAreas = 6;
constexpr std::size_t kPatternArea = 3072;
constexpr std::size_t kLoopBlockArea = 512;
constexpr std::size_t kImageSize = kPatternArea + 5 * kLoopBlockArea;
inline std::size_t AreaSize(int area) { return area == 0 ? kPatternArea : kLoopBlockArea; }
inline std::size_t AreaOffset(int area) { return area == 0 ? 0 : kPatternArea + (area - 1) * kLoopBlockArea; }

// What a line with a negative leading integer does.
enum TNegativeLine { kEndAtNegative, kSkipNegative };

// The line [begin, end) starts with a comment mark.
bool IsComment(const char* begin, const char* end);
// Its leading integer, read as atoi reads it, is negative.
bool IsNegative(const char* begin, const char* end);
// Appends the bytes of the row [begin, end) to out.
void RowBytes(const char* begin, const char* end, std::vector<unsigned char>& out);

// Calls row(bytes) for each row of text until the text ends, an end line
// comes (kEndAtNegative) or row answers false. A null text has no rows.
template <typename Row>
void ForEachRow(const char* text, TNegativeLine negative, Row row) {
  if (text == nullptr) return;
  std::vector<unsigned char> bytes;
  const char* p = text;
  while (*p != '\0') {
    const char* end = p;
    while (*end != '\0' && *end != '\n') ++end;
    const char* next = *end == '\n' ? end + 1 : end;
    if (!IsComment(p, end)) {
      if (IsNegative(p, end)) {
        if (negative == kEndAtNegative) return;
      } else {
        bytes.clear();
        RowBytes(p, end, bytes);
        if (!row(static_cast<const std::vector<unsigned char>&>(bytes))) return;
      }
    }
    p = next;
  }
}

// The bytes of one area of the newer sequencer's image (rows up to the
// first end line, which ends the pattern as well). False, with out
// incomplete, when they do not fit in capacity bytes.
bool ParseArea(const char* text, std::size_t capacity, std::vector<unsigned char>& out);

}  // namespace KelvoSequencerText

#endif
