// The status code of the controller's answer about a frame's per-frame
// metadata (IRIG record, raw metadata block).
#ifndef KELVO_API_METADATAANSWER_H
#define KELVO_API_METADATAANSWER_H

#include "kelvostatus.h"

// 0 found, 1 no per-frame metadata in this configuration (a PCI card, an
// acquisition without it), 2 no metadata store, 3 the frame is not held;
// any other answer gives otherwise.
inline unsigned int MetadataCode(int answer, unsigned int otherwise) {
  switch (answer) {
    case 0:
      return STATUS_SUCCESS;
    case 1:
      return STATUS_UNAVAILABLE;
    case 2:
      return STATUS_REQUEST_FAILED;
    case 3:
      return STATUS_METADATA_ERROR;
    default:
      return otherwise;
  }
}

#endif
