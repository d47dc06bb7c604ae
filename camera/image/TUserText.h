// The free user text of an image header: at most 2048 bytes, always stored
// with the zero bytes that follow it, so its record has a fixed size.
#ifndef KELVO_IMAGE_TUSERTEXT_H
#define KELVO_IMAGE_TUSERTEXT_H

#include <cstdint>
#include <istream>
#include <ostream>

class TUserText {
public:
  static constexpr std::uint32_t cmMaxLength = 2048;

  TUserText();
  TUserText(const char* text, unsigned int count);
  TUserText(const TUserText& other);
  TUserText& operator=(const TUserText& other);

  int ClearText();
  // Appends up to the room left; an embedded zero byte ends the text there.
  // Returns the number of bytes copied.
  unsigned int AddText(const char* text, unsigned int count);
  unsigned int SetText(const char* text, unsigned int count);
  // Copies the text and its terminator, cut to size bytes (the last one
  // copied always a zero); returns the bytes copied.
  unsigned int GetText(char* destination, unsigned int size) const;
  unsigned int GetLength() const { return mLength; }
  const char* GetBuffer() const { return mText; }

  friend std::ostream& operator<<(std::ostream& os, const TUserText& text);
  friend std::istream& operator>>(std::istream& is, TUserText& text);

private:
  char mText[cmMaxLength + 1];
  std::uint32_t mLength;
};

#endif
