// Claiming a camera slot or a USB trigger board in the cross-process system
// table before bringing it up, so that two processes never drive the same
// device. The claim's look-up and its line are one step for all processes
// because the caller holds initSemaphore (the trigger-board routines take it
// themselves).
#ifndef KELVO_API_SLOTSELECTION_H
#define KELVO_API_SLOTSELECTION_H

#include <cstdint>

#include "SlotState.h"

class DeviceTrigger;

// The current trigger board, the boards this process opened and whether
// each is open (1) or not (0).
extern int32_t TriggerBoardNum;
extern DeviceTrigger* TriggerBoard[kMaxCameraSlots];
extern int32_t mTriggerStatus[kMaxCameraSlots];

// Claims camera slot system (0 to 7; kind 'U' below the USB camera count,
// else 'P') and makes it current. STATUS_SUCCESS when no process holds it
// (this process's line is added) or this process does (*iAmOwner true);
// STATUS_UNAVAILABLE when another process holds it or the table has no room
// for the line; STATUS_USB_ERROR when the slot has no device number. A
// refusal leaves PCICardNum and the table unchanged. iAmOwner may be null.
unsigned int SetCurrentSystemIndex(int system, bool* iAmOwner);
// The same for trigger board system (kind 'T'); sets TriggerBoardNum.
unsigned int SetCurrentTriggerIndex(int system, bool* iAmOwner);
// Claims and opens the current trigger board; the claim's code.
unsigned int TriggerBoard_Initialize();
// Gives up and closes the current trigger board; STATUS_SUCCESS.
unsigned int TriggerBoard_ShutDown();

#endif
