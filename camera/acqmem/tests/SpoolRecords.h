// What the real spoolers of these tests show of what reached them: the
// images a multi-file spool's index lists, in the order they were written,
// and whether a format spooler was finalised.
#ifndef KELVO_ACQMEM_TESTS_SPOOLRECORDS_H
#define KELVO_ACQMEM_TESTS_SPOOLRECORDS_H

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "CriticalSection.h"
#include "FormatSpoolTestSupport.h"
#include "FormatSpooler.h"

namespace SpoolRecords {

// The images Header.dat under the stem lists, in the order the spooler wrote
// them: each image's closing line ("... $$$"). Each line is flushed as it is
// written, so the file is complete up to the last image written.
inline std::vector<unsigned int> IndexedImages(const std::string& stem) {
  std::vector<unsigned int> images;
  std::ifstream in(stem + "/Header.dat");
  std::string line;
  while (std::getline(in, line)) {
    unsigned int index = 0;
    if (line.find("$$$") != std::string::npos && std::sscanf(line.c_str(), "Index = %u", &index) == 1)
      images.push_back(index);
  }
  return images;
}

// A series of images of one row of the given pixels, for a multi-channel
// file spooler, whose Finalise finishes its file.
inline TKelvoSpoolKeys Series(unsigned int pixels, unsigned int images) {
  return FormatSpoolTest::Keys(static_cast<int>(pixels), 1, images);
}

// Whether Finalise reached the format spooler: its own state, read under its
// lock. A finalised spooler takes no image more, so the images it counts are
// those it held when Finalise came.
template <typename T>
bool Finalised(TFormatSpooler<T>& spooler) {
  struct TView : TFormatSpooler<T> {
    using TFormatSpooler<T>::mFinished;
    using TFormatSpooler<T>::mLock;
  };
  Kelvo::TCriticalSection& lock = spooler.*(&TView::mLock);
  lock.Enter();
  const bool finished = spooler.*(&TView::mFinished);
  lock.Exit();
  return finished;
}

}  // namespace SpoolRecords

#endif
