// libktcore: everything, the exported KT_ calls included, comes from the
// archives linked in; this file only anchors the shared library.
#include "ktcore.h"
