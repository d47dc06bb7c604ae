// The multi-channel image file (KMF) from its first byte to its last: the
// magic line and file version, five data sources (Signal, Reference,
// Background, Live, Source) each a presence count and, when present, one
// complete image record with its frames, then the XML footer, its 8-byte
// little-endian length and "KMFX". Every writer and reader of the file goes
// through these operations.
#ifndef KELVO_IMAGE_KMFFILE_H
#define KELVO_IMAGE_KMFFILE_H

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>

#include "TNimboImage.h"

class TKmfDataXML;

namespace KmfFile {

constexpr int cmSources = 5;
constexpr std::uint32_t cmFileVersion = 65538;
extern const char* const cmMagic;
extern const char* const cmOtherMagic;

// Data sources by file position 0 to 4.
int StoreTypeOfSource(int position);
// The file position of a store type; -1 for an unknown one.
int SourceOfStoreType(int storeType);
const char* SectionName(int position);
const char* EntryName(int position);

// The magic line and the file version with its separator.
void WritePreamble(std::ostream& os);
// "1" or "0" and a line feed.
void WritePresence(std::ostream& os, bool present);
// The footer for one present source (none when image is null): sections in
// file order, the image's entry under its own.
void BuildFooter(TKmfDataXML& xml, TNimboImage* image, int storeType);
// Writes the footer text, its length and the trailer at the stream's end.
bool WriteFooter(std::ostream& os, TNimboImage* image, int storeType);

// A whole file in one pass: the image as the source of its store type (its
// frames unless it is header-only), the other four absent, the footer.
bool WriteFile(std::ostream& os, TNimboImage& image, int storeType);
// A whole file with any set of sources by file position (null: absent).
bool WriteFile(std::ostream& os, TNimboImage* const sources[cmSources]);

// Rewrites the start of a spooled file (preamble, Signal presence and the
// image record, padded so its frames begin at dataStart) in place. Refused,
// with nothing written, when the header no longer fits before dataStart.
bool RewriteSpoolHeader(std::ostream& os, TNimboImage& image, std::uint32_t dataStart);

struct Contents {
  std::unique_ptr<TNimboImage> sources[cmSources];
  // The number after the magic line (0 when the first line is not one).
  std::uint32_t version = 0;
  bool versionAccepted = false;
  bool hasFooter = false;
  // A "KMFX" trailer whose length does not fit the file, or whose text could
  // not be read: the file was cut or overwritten at its end.
  bool footerBroken = false;
};

// Reads a whole file; false when it is refused (unusable stream, a presence
// count that cannot be read, an active header, a stream failed after the
// sources). A file of another magic line or version loads with no source.
bool ReadFile(std::istream& is, Contents& contents, bool headersOnly);

}  // namespace KmfFile

#endif
