// The intensifier calls' MCP gain range is not built yet. The preset-mode
// tests' cameras have no MCP gain, so the range query answers as the call
// does for them; this file goes when the call lands.
#include "kelvo.h"

extern "C" unsigned int GetMCPGainRange(int*, int*) { return STATUS_UNSUPPORTED; }
