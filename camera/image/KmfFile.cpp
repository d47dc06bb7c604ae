/*
 * Writes and reads multi-channel files: a magic line and version, five source positions each with
 * a presence flag and perhaps an image, then a footer of XML text, its length and a closing mark.
 * Reading runs forward through the images first and then finds the footer from the end of the
 * file, because the footer only adds to images already read. Numbers travel as text, so the
 * streams are set to the classic locale, and they must be seekable.
 */
#include "KmfFile.h"

#include <cstring>
#include <locale>
#include <sstream>
#include <string>

#include "KmfRecordIO.h"
#include "TKmfDataXML.h"

namespace KmfFile {

const char* const cmMagic = "Kelvo Technology Multi-Channel File";
const char* const cmOtherMagic = "Veral Instruments Multi-Channel File";

namespace {

// This table and the two below are indexed by file position and must stay in step. Position and
// store type differ: position 1, the references, is store type 2.
const int kStoreTypes[cmSources] = {0, 2, 1, 4, 3};
const char* const kSections[cmSources] = {"Signals", "References", "Backgrounds", "Lives", "Sources"};
const char* const kEntries[cmSources] = {"Signal", "Reference", "Background", "Live", "Source"};
// Eight bytes of length and the four-byte mark.
constexpr std::streamoff kTrailerBytes = 12;
// A magic line longer than this is not one of ours.
constexpr std::streamsize kMaxFirstLine = 79;

bool IsValidPosition(int position) { return position >= 0 && position < cmSources; }

// Shifting out single bytes fixes the order whatever the machine: 300 is written as 2C 01 and six
// zero bytes.
void PutUint64LE(std::ostream& os, std::uint64_t value) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
  os.write(bytes, 8);
}

// Starts with the last byte, the most significant. The bytes must be unsigned, or values from 0x80
// up would be sign-extended into the result.
std::uint64_t GetUint64LE(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// Reads the footer, if the file has one, and lets each present source read
// its entry. A footer whose length does not fit the file counts as none.
bool ReadFooter(std::istream& is, Contents& contents) {
  // Clears any state left by the reading before, since a stream marked as failed would not seek.
  is.clear();
  is.seekg(0, std::ios::end);
  const std::streamoff size = is.tellg();
  if (!is || size < kTrailerBytes) return false;
  char trailer[4];
  is.seekg(size - 4);
  is.read(trailer, 4);
  if (is.gcount() != 4 || std::memcmp(trailer, "KMFX", 4) != 0) return false;
  // Set once the mark is found and cleared only when the whole text has been read, so each early
  // return in between reports a damaged footer rather than a missing one.
  contents.footerBroken = true;
  unsigned char lengthBytes[8];
  is.seekg(size - kTrailerBytes);
  is.read(reinterpret_cast<char*>(lengthBytes), 8);
  if (is.gcount() != 8) return false;
  const std::uint64_t length = GetUint64LE(lengthBytes);
  // The length comes from the file, so it is checked before memory is reserved: a file of 100
  // bytes can hold at most 88 bytes of text. A larger value would also seek to before the start.
  if (length > static_cast<std::uint64_t>(size - kTrailerBytes)) return false;
  std::string text(static_cast<std::size_t>(length), '\0');
  is.seekg(size - kTrailerBytes - static_cast<std::streamoff>(length));
  is.read(&text[0], static_cast<std::streamsize>(length));
  if (static_cast<std::uint64_t>(is.gcount()) != length) return false;
  contents.footerBroken = false;

  TKmfDataXML xml(text.c_str());
  for (int position = 0; position < cmSources; ++position) {
    TNimboImage* image = contents.sources[position].get();
    // Only a successful step down is matched by a PopNode, which brings the cursor back to the
    // parent for the next section.
    if (!image || !xml.SetFirstChildNode(kSections[position])) continue;
    if (xml.SetFirstChildNode(kEntries[position])) {
      image->ReadXMLDataStructure(xml);
      xml.PopNode();
    }
    xml.PopNode();
  }
  return true;
}

}  // namespace

int StoreTypeOfSource(int position) { return IsValidPosition(position) ? kStoreTypes[position] : -1; }

int SourceOfStoreType(int storeType) {
  for (int position = 0; position < cmSources; ++position)
    if (kStoreTypes[position] == storeType) return position;
  return -1;
}

const char* SectionName(int position) { return IsValidPosition(position) ? kSections[position] : nullptr; }
const char* EntryName(int position) { return IsValidPosition(position) ? kEntries[position] : nullptr; }

void WritePreamble(std::ostream& os) { os << cmMagic << '\n' << cmFileVersion << ' '; }

void WritePresence(std::ostream& os, bool present) { os << (present ? "1\n" : "0\n"); }

namespace {

// The one image of a store type among the five positions.
void PlaceByStoreType(TNimboImage* image, int storeType, TNimboImage* sources[cmSources]) {
  // With a null image or an unknown store type all five entries become null. The array only
  // borrows the image.
  for (int position = 0; position < cmSources; ++position)
    sources[position] = (image && kStoreTypes[position] == storeType) ? image : nullptr;
}

void BuildFooterOf(TKmfDataXML& xml, TNimboImage* const sources[cmSources]) {
  for (int position = 0; position < cmSources; ++position) {
    // The section node is written for an empty position too; only the entry inside it depends on
    // an image.
    xml.AddChildNode(kSections[position]);
    if (sources[position]) {
      xml.AddChildNode(kEntries[position]);
      sources[position]->BuildXMLDataStructure(xml);
      xml.PopNode();
    }
    xml.PopNode();
  }
}

bool WriteFooterOf(std::ostream& os, TNimboImage* const sources[cmSources]) {
  TKmfDataXML xml;
  BuildFooterOf(xml, sources);
  const std::string text = xml.Text();
  // ReadFooter searches from the end of the file, so the footer goes there wherever the images
  // left the write position.
  os.seekp(0, std::ios::end);
  os.write(text.data(), static_cast<std::streamsize>(text.size()));
  // The length covers the text alone, without the 12 trailer bytes.
  PutUint64LE(os, text.size());
  os.write("KMFX", 4);
  return static_cast<bool>(os);
}

}  // namespace

void BuildFooter(TKmfDataXML& xml, TNimboImage* image, int storeType) {
  TNimboImage* sources[cmSources];
  PlaceByStoreType(image, storeType, sources);
  BuildFooterOf(xml, sources);
}

bool WriteFooter(std::ostream& os, TNimboImage* image, int storeType) {
  TNimboImage* sources[cmSources];
  PlaceByStoreType(image, storeType, sources);
  return WriteFooterOf(os, sources);
}

bool WriteFile(std::ostream& os, TNimboImage& image, int storeType) {
  TNimboImage* sources[cmSources];
  PlaceByStoreType(&image, storeType, sources);
  return WriteFile(os, sources);
}

bool WriteFile(std::ostream& os, TNimboImage* const sources[cmSources]) {
  // Another locale could group digits and write 65538 as 65,538, which would not read back.
  os.imbue(std::locale::classic());
  WritePreamble(os);
  for (int position = 0; position < cmSources; ++position) {
    WritePresence(os, sources[position] != nullptr);
    if (sources[position]) os << *sources[position];
  }
  if (!os) return false;
  return WriteFooterOf(os, sources);
}

// Replaces the header of a file whose frames start at dataStart. Returns false with os untouched
// if the new header does not come to exactly dataStart bytes.
bool RewriteSpoolHeader(std::ostream& os, TNimboImage& image, std::uint32_t dataStart) {
  // Built in memory first: its positions are the file's, and a header that
  // grew past the reserved space must not reach the frames already written.
  std::ostringstream header;
  header.imbue(std::locale::classic());
  WritePreamble(header);
  WritePresence(header, true);
  // The image is changed only for the length of the write: its header-only flag is put back
  // afterwards, while padding is switched off, not restored.
  const bool headerOnly = image.GetHeaderOnly();
  image.SetHeaderOnly(true);
  image.SetPadToDataStart(true, dataStart);
  header << image;
  image.SetPadToDataStart(false, 0);
  image.SetHeaderOnly(headerOnly);
  const std::string bytes = header.str();
  if (!header || bytes.size() != dataStart) return false;
  os.seekp(0);
  os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(os);
}

// True does not mean that images were read: a foreign magic line or another version also gives
// true, so callers check versionAccepted. On false, contents may be partly filled.
bool ReadFile(std::istream& is, Contents& contents, bool headersOnly) {
  if (!is) return false;
  is.imbue(std::locale::classic());
  is.seekg(0);
  char line[kMaxFirstLine + 1];
  is.getline(line, sizeof line);
  // getline also fails when no line end comes within 79 characters, so a binary file usually stops
  // here.
  if (!is) return false;

  contents.versionAccepted = false;
  if (std::strcmp(line, cmMagic) == 0 || std::strcmp(line, cmOtherMagic) == 0) {
    std::uint32_t version = 0;
    is >> version;
    // Our magic line without a readable version is a damaged file, not
    // someone else's.
    if (!is) return false;
    contents.version = version;
    // The upper 16 bits are the major and the lower 16 the minor number: 65538 is 1 * 65536 + 2,
    // version 1.2.
    contents.versionAccepted = (version >> 16) == 1 && (version & 0xFFFFu) == 2;
  }
  if (contents.versionAccepted) {
    for (int position = 0; position < cmSources; ++position) {
      std::int32_t count = 0;
      is >> count;
      // Takes the line end after the count, so that the image's own reading starts at its first
      // character.
      is.get();
      if (!is) return false;
      if (count <= 0) continue;
      auto image = std::make_unique<TNimboImage>();
      image->SetHeaderOnly(headersOnly);
      // WritePresence writes 0 or 1, but a larger count is accepted: each image is read into the
      // same object.
      for (std::int32_t i = 0; i < count && is; ++i) {
        is >> *image;
        if (image->GetActive() != 0) return false;
      }
      contents.sources[position] = std::move(image);
    }
    if (!is) return false;
  }
  // The footer is looked for whatever the version, and its absence is not an error: hasFooter and
  // footerBroken tell the caller.
  contents.hasFooter = ReadFooter(is, contents);
  return true;
}

}  // namespace KmfFile
