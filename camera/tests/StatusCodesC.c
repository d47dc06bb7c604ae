/* The status header compiled as C: a C program gets the same codes. */
#include <string.h>

#include "kelvostatus.h"

unsigned int KelvoStatusFromC(const char* name) {
  if (strcmp(name, "STATUS_SUCCESS") == 0) return STATUS_SUCCESS;
  if (strcmp(name, "STATUS_USB_ERROR") == 0) return STATUS_USB_ERROR;
  if (strcmp(name, "STATUS_INVALID_TRACKS") == 0) return STATUS_INVALID_TRACKS;
  if (strcmp(name, "STATUS_UNAVAILABLE") == 0) return STATUS_UNAVAILABLE;
  return 0;
}

unsigned int KelvoParameterStatusFromC(int position) { return KelvoParameterStatus(position); }
