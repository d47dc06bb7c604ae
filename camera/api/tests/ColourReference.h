// The colour rule's numpy reference (colour_reference.py), for the tests that
// compare the library's demosaiced planes with it. The program names the
// interpreter and the script (KELVO_PYTHON, COLOUR_REFERENCE).
#ifndef KELVO_API_TESTS_COLOURREFERENCE_H
#define KELVO_API_TESTS_COLOURREFERENCE_H

#include <cstdio>
#include <string>
#include <vector>

#include "KelvoTestFiles.h"
#include "kelvo.h"

// "same" when numpy's demosaicing of the mosaic by the colour rule gives the
// planes, else what the reference printed.
inline std::string JudgedByNumpy(const std::vector<WORD>& mosaic, const std::vector<WORD>& planes, int width,
                                 int height, int algorithm, int xPhase, int yPhase, int background) {
  const std::string mosaicPath = KelvoTest::UniquePath("colour_mosaic.bin");
  const std::string planesPath = KelvoTest::UniquePath("colour_planes.bin");
  KelvoTest::WriteFile(mosaicPath, std::string(reinterpret_cast<const char*>(mosaic.data()), mosaic.size() * 2));
  KelvoTest::WriteFile(planesPath, std::string(reinterpret_cast<const char*>(planes.data()), planes.size() * 2));
  int status = -1;
  const std::string out = KelvoTest::RunCommand(
      std::string(KELVO_PYTHON) + " " + COLOUR_REFERENCE + " " + mosaicPath + " " + planesPath + " " +
          std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(algorithm) + " " +
          std::to_string(xPhase) + " " + std::to_string(yPhase) + " " + std::to_string(background),
      &status);
  std::remove(mosaicPath.c_str());
  std::remove(planesPath.c_str());
  return status == 0 ? "same" : out;
}

#endif
