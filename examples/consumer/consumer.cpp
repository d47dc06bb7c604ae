// A program of one's own that uses the four libraries through their installed
// (or build-folder) headers, pkg-config files and CMake packages.
#include <cstdio>

#include "kelvo.h"
#include "ktcore.h"
#include "ktkmfio.h"

const void* AdapterReadCall();

int main() {
  int loaded = 0;
  const unsigned int reader = KTKMF_IsLoaded(&loaded);
  const int core = KT_InitialiseLibrary();
  if (core == KT_SUCCESS) KT_FinaliseLibrary();
  std::printf("reader %u, core %d, adapter calls at %p\n", reader, core, AdapterReadCall());
  return 0;
}
