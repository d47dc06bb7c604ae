// The status poll of a named slot, for the library's own checks: a check
// made for a call's slot must not poll whichever slot is current by then.
#ifndef KELVO_QUERIES_ACQUISITIONSTATUS_H
#define KELVO_QUERIES_ACQUISITIONSTATUS_H

// GetStatus for slot: the same answers, the same return of an ended
// acquisition's slot to idle.
unsigned int GetStatusOfSlot(int slot, int* status);

#endif
