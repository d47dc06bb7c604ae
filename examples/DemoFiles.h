// The example's files read back: their size and the number of images each
// holds, the KMF file through the reader library, the FITS, TIFF and EDF
// files from their headers.
#ifndef KELVO_EXAMPLES_DEMOFILES_H
#define KELVO_EXAMPLES_DEMOFILES_H

#include <string>

struct TSavedFile {
  long long bytes = -1;
  // -1 when the file cannot be read as what its extension says.
  int images = -1;
};

// The kind comes from the extension: .kmf, .fits, .tif or .edf.
TSavedFile ReadBackSaved(const std::string& path);

#endif
