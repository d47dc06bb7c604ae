/*
 * Answers the library's version call by copying LibraryVersionStandIn's four constants into the
 * caller's references; it keeps no state.
 */
#include "LibraryVersionStandIn.h"

#include "LibraryVersion.h"

void getSDKVersion(unsigned int& major, unsigned int& minor, unsigned int& build, unsigned int& revision) {
  major = LibraryVersionStandIn::kMajor;
  minor = LibraryVersionStandIn::kMinor;
  build = LibraryVersionStandIn::kBuild;
  revision = LibraryVersionStandIn::kRevision;
}
