// A fatal signal shuts the current camera down as ShutDown does. The
// library's lifetime lies below the exported calls, so ShutDown is handed to
// it when the library loads.
#include "CurrentSlotShutDown.h"
#include "kelvo.h"

namespace {

[[maybe_unused]] const bool gShutDownRegistered = (SetCurrentSlotShutDown(ShutDown), true);

}  // namespace
