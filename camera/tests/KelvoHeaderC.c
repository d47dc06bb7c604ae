/* The public header compiled as C: its records have the layout the header's
   compile-time checks hold it to in C as in C++. */
#include <stddef.h>

#include "kelvo.h"

size_t KelvoCapabilitiesSizeFromC(void) { return sizeof(KelvoCapabilities); }
size_t KelvoModelTypeSerialOffsetFromC(void) { return offsetof(KelvoModelTypeInfo, nSerialNumber); }
unsigned int KelvoDriverVersionIdFromC(void) { return (unsigned int)KT_DRIVER_VERSION; }
