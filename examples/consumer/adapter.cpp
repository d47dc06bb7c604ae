// The adapter library's calls in a unit of their own: its header and the
// camera library's both declare a C function named Initialize, each its
// library's own, so no one unit can include both.
#include "i2clink.h"

const void* AdapterReadCall() { return reinterpret_cast<const void*>(&DAPI_ReadI2c); }
