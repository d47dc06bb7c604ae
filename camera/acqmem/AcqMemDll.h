// The controller's side of the acquisition memory's reverse callback.
#ifndef KELVO_ACQMEM_ACQMEMDLL_H
#define KELVO_ACQMEM_ACQMEMDLL_H

#include "CircularBufferAllocator.h"

class TAcqMemDll {
 public:
  // Performs one operation of the callback table on the object the record
  // names (the transport's allocator, the listener, or a spooler whose width
  // mPixelBytes gives: 2 for 16-bit, anything else 32-bit) and writes its
  // results back into the record. An unknown code, or a record without the
  // object its code needs, does nothing.
  static void Callback(int code, AMCallback* record);
};

#endif
