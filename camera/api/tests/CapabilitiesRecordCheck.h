// What the capability tests share, through libkelvo.so or on the archives:
// a record poisoned past the size it declares, and the record as a C program
// receives it, decoded by Python's struct module from the header's word
// table (check_capabilities.py).
#ifndef KELVO_API_TESTS_CAPABILITIESRECORDCHECK_H
#define KELVO_API_TESTS_CAPABILITIESRECORDCHECK_H

#include <cstdio>
#include <cstring>
#include <string>

#include "KelvoTestFiles.h"
#include "kelvo.h"

inline KelvoCapabilities PoisonedCapabilities(kelvou32 size) {
  KelvoCapabilities caps;
  std::memset(&caps, 0xCD, sizeof caps);
  caps.size = size;
  return caps;
}

// The checker's exit status for the record of a camera of that type and card
// value, its output in out.
inline int CheckCapabilitiesLayout(const KelvoCapabilities& caps, int cameraType, unsigned card, std::string& out) {
  const std::string file = KelvoTest::UniquePath("caps.bin");
  if (!KelvoTest::WriteFile(file, std::string(reinterpret_cast<const char*>(&caps), sizeof caps))) return -1;
  int status = -1;
  out = KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + CAPABILITIES_CHECK + " " + file + " " +
                                  std::to_string(cameraType) + " " + std::to_string(card),
                              &status);
  std::remove(file.c_str());
  return status;
}

#endif
