// Texts that the EDF and TIFF writers derive the same way from an image
// header.
#ifndef KELVO_EXPORT_EXPORTTEXT_H
#define KELVO_EXPORT_EXPORTTEXT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "TNimboImageData.h"

namespace ExportText {

// The software version: the four extended numbers when their sum is not 0,
// else the four bytes of the plain version from the most significant, else
// "Unknown". The EDF header prints the extended numbers signed, the TIFF tag
// unsigned. Cut to the buffer; always terminated.
inline void SoftwareVersion(const TNimboImageData& header, bool unsignedParts, char* text, std::size_t size) {
  if (text == nullptr || size == 0) return;
  unsigned int ex[4] = {0, 0, 0, 0};
  header.GetSWVersionEx(ex);
  const std::uint32_t sum = ex[0] + ex[1] + ex[2] + ex[3];
  const std::uint32_t plain = header.GetSWVersion();
  if (sum != 0) {
    if (unsignedParts)
      std::snprintf(text, size, "%u.%u.%u.%u", ex[0], ex[1], ex[2], ex[3]);
    else
      std::snprintf(text, size, "%d.%d.%d.%d", static_cast<int>(ex[0]), static_cast<int>(ex[1]),
                    static_cast<int>(ex[2]), static_cast<int>(ex[3]));
  } else if (plain != 0) {
    std::snprintf(text, size, "%d.%d.%d.%d", static_cast<int>(plain >> 24), static_cast<int>((plain >> 16) & 0xFF),
                  static_cast<int>((plain >> 8) & 0xFF), static_cast<int>(plain & 0xFF));
  } else {
    std::snprintf(text, size, "%s", "Unknown");
  }
}

}  // namespace ExportText

#endif
