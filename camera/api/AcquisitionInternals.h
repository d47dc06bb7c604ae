// Internal routines of the acquisition calls that other library code may
// use; none is exported.
#ifndef KELVO_API_ACQUISITIONINTERNALS_H
#define KELVO_API_ACQUISITIONINTERNALS_H

// Driver, device-fault and user event hand-over: not offered on this
// platform (STATUS_UNSUPPORTED).
unsigned int SetDriverEvent(unsigned int event);
unsigned int SetESDEvent(unsigned int event);
unsigned int SetUserEvent(void* event);
// 8-bit retrieval: not offered (STATUS_UNAVAILABLE).
unsigned int GetNewData8(unsigned char* array, unsigned long size);
// The current slot's 16-bit transfer flag: 1 for a non-zero mode, else 0;
// setting it marks the slot for upload. STATUS_SUCCESS (the getter
// STATUS_PARAM1_INVALID for a null mode).
unsigned int SetTransferMode(int mode);
unsigned int GetTransferMode(int* mode);

#endif
