/*
 * Turns the digit text of a sequencer memory into a memory initialisation file. Translate picks
 * the word shape from the kind table, asks GetLine for one text line per address, reorders that
 * line's bytes into a word and appends it to the output. Both methods return a pointer into a
 * member: Translate's lasts until its next call, GetLine's until either method runs again.
 */
#include "MIF.h"

#include <cstdio>
#include <cstring>

namespace {

// width is what bytes * 8 leaves once the dropped leading bits are gone: 48 - 0 = 48, 32 - 3 = 29,
// 32 - 5 = 27.
struct Kind {
  int width;
  int depth;
  int bytes;
  int dropped;
  int addressDigits;
};
constexpr Kind kKinds[] = {{48, 512, 6, 0, 3}, {29, 128, 4, 3, 2}, {27, 128, 4, 5, 2}};
constexpr int kLongestLine = 511;

}  // namespace

const char* TMIF::GetLine(int n, int length, const char* text) {
  mLine.clear();
  if (text == nullptr || n < 0 || length <= 0) return mLine.c_str();
  int start = 0;
  for (int ends = 0; ends < n; ++ends) {
    while (start < length && text[start] != '\n' && text[start] != '\0') ++start;
    if (start >= length || text[start] == '\0') return mLine.c_str();
    ++start;
  }
  int end = start;
  while (end < length && text[end] != '\n' && text[end] != '\0') ++end;
  if (end - start > kLongestLine) return mLine.c_str();
  for (int i = start; i < end && text[i] != '\r'; ++i) mLine += text[i];
  return mLine.c_str();
}

const char* TMIF::Translate(const char* text, int length, int kind) {
  mOutput.clear();
  if (kind < 0 || kind > 2) return mOutput.c_str();
  const Kind& k = kKinds[kind];
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "WIDTH=%d;\nDEPTH=%d;\n\nADDRESS_RADIX=HEX;\nDATA_RADIX=BIN;\nCONTENT BEGIN\n",
                k.width, k.depth);
  mOutput = buffer;

  int a = 0;
  for (; a < k.depth; ++a) {
    const std::string line = GetLine(a, length, text);
    // Tested on the raw line, because the digit filter below would strip the minus sign and take
    // the end mark for a data bit 1.
    if (line.find("-1") != std::string::npos) break;
    std::string digits;
    for (char c : line)
      if (c >= '0' && c <= '9') digits += c;
    digits.resize(static_cast<std::size_t>(k.bytes) * 8, '0');
    std::string word;
    if (kind == 0) {
      for (int b = k.bytes - 1; b >= 0; --b) word += digits.substr(static_cast<std::size_t>(b) * 8, 8);
    } else {
      // Bytes swap within each 16-bit half, so b0 b1 b2 b3 becomes b1 b0 b3 b2; the dropped bits
      // then come off the front of b1.
      for (int b : {1, 0, 3, 2}) word += digits.substr(static_cast<std::size_t>(b) * 8, 8);
      word = word.substr(static_cast<std::size_t>(k.dropped));
    }
    std::snprintf(buffer, sizeof buffer, "%.*x : ", k.addressDigits, static_cast<unsigned>(a));
    mOutput += buffer;
    mOutput += word;
    mOutput += ";\n";
  }
  if (a < k.depth - 1) {
    std::snprintf(buffer, sizeof buffer, "[%.*x..%.*x] : ", k.addressDigits, static_cast<unsigned>(a),
                  k.addressDigits, static_cast<unsigned>(k.depth - 1));
    mOutput += buffer;
    mOutput += std::string(static_cast<std::size_t>(k.width), '0');
    mOutput += ";\n";
  }
  mOutput += "END;";
  return mOutput.c_str();
}
