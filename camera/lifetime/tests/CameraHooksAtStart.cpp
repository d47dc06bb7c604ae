// Linked into a test program that links the camera's archives itself (not
// the library, whose load hook does this): installs the calls that lower code
// makes upwards before the tests run.
#include "CameraHookInstall.h"

namespace {
const bool gInstalled = (InstallCameraHooks(), true);
}  // namespace
