// libktcore: the feature object model, observers, dependency graph, core
// exception and debug-log bridge come from the archives linked in; the
// library's exported KT_ calls are defined beside this file.
#include "ktcore.h"
