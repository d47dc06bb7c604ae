// Stand-in for the optional debug-log library libktravlox.so. It keeps every
// call it receives so tests can see exactly what the core handed it.
#ifndef KTCORE_SIMULATOR_KTRAVLOXSIM_H
#define KTCORE_SIMULATOR_KTRAVLOXSIM_H

#include <cstdint>

extern "C" {

// One OutputToLog call as received.
struct KtRavloxSimRecord {
  char file[256];
  int line;
  char function[128];
  int64_t processId;
  int64_t threadId;
  int functionLevel;
  int debugLevel;
  char format[16];
  int messageLength;
  char message[8200];
};

// Inspection calls for tests (looked up with dlsym on the loaded library).
typedef int (*KtRavloxSimRecordCountFunction)();
typedef int (*KtRavloxSimGetRecordFunction)(int index, KtRavloxSimRecord* record);
typedef int (*KtRavloxSimLevelCallCountFunction)();
}

#endif
