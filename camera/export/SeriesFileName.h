// The name of a further file of a series that does not fit into one file:
// the stem, "_X", the file's number and the extension. The exporters and the
// spoolers number their further files this way.
#ifndef KELVO_EXPORT_SERIESFILENAME_H
#define KELVO_EXPORT_SERIESFILENAME_H

#include <string>

inline std::string SeriesFileName(const std::string& stem, unsigned long long number, const char* extension) {
  return stem + "_X" + std::to_string(number) + extension;
}

#endif
