/*
 * Fills the caller's four references from compile-time constants, so changing a version number
 * means editing just its constant.
 */
#include "LibraryVersion.h"

namespace {
constexpr unsigned int kMajor = 2;
constexpr unsigned int kMinor = 102;
constexpr unsigned int kBuild = 30034;
constexpr unsigned int kRevision = 0;
}  // namespace

void getSDKVersion(unsigned int& major, unsigned int& minor, unsigned int& build, unsigned int& revision) {
  major = kMajor;
  minor = kMinor;
  build = kBuild;
  revision = kRevision;
}
