// The library's internal routines over the maker's USB trigger boards: a
// handle per board, the current board, pulse trains, raw requests and the
// board's serial number. Not exported. They act on the current board slot
// TriggerBoardNum (SlotSelection.h) and never on a camera slot.
//
// Codes: STATUS_NOT_INITIALISED for a closed board slot (the routines that
// talk to the board); STATUS_PARAMn_INVALID for a null output at position n
// or a board index or handle that names no board.
#ifndef KELVO_API_TRIGGERBOARDROUTINES_H
#define KELVO_API_TRIGGERBOARDROUTINES_H

#include <cstdint>

#include "SlotSelection.h"

// The board handles, one per board slot: 0 until one is handed out, then the
// board's position in the trigger manager's count plus kFirstTriggerHandle,
// kept for the life of the process.
extern int32_t gblhTriggerHandle[kMaxCameraSlots];
constexpr int32_t kFirstTriggerHandle = 1001;

// The board's write guard: the [System] setting of the detector INI that
// holds the 16 characters the board expects with its unlock (0xC1) and
// protect (0xC2) requests, and the keyword when the setting is absent.
constexpr const char* kTriggerGuardSetting = "TriggerBoardGuardKeyword";
constexpr const char* kDefaultTriggerGuardKeyword = "BOARDWRITEGUARD1";
constexpr int kTriggerGuardLength = 16;

// The serial number block: vendor request kSerialBlockRequest at index
// kSerialBlockIndex, kSerialBlockLength bytes; the number is in bytes 5
// (high) and 6 (low).
constexpr int kSerialBlockRequest = 0xB2;
constexpr int kSerialBlockIndex = 0x51;
constexpr int kSerialBlockLength = 32;

unsigned int TriggerBoard_GetAvailableTriggers(int* count);
// Board index 0 to the count less one, and below the 8 board slots.
unsigned int TriggerBoard_GetTriggerHandle(int32_t index, int32_t* handle);
// The first board slot holding handle becomes current (0 matches a slot that
// has none yet); STATUS_PARAM1_INVALID and nothing changed otherwise.
unsigned int TriggerBoard_SetCurrentTrigger(int32_t handle);
unsigned int TriggerBoard_GetCurrentTrigger(int32_t* handle);
// Starts a train of count pulses on the board's thread: 0 (not
// STATUS_SUCCESS) once started.
unsigned int TriggerBoard_ForceExtTrigger(int count, unsigned int delay, unsigned int width);
unsigned int TriggerBoard_GetAllTriggersFired(unsigned char* fired);
unsigned int TriggerBoard_GetNumberTriggersFired(unsigned int* count);
// One vendor control transfer (direction 1 from the board into buffer, 0 to
// it): the board access's result.
unsigned int TriggerBoard_VendorRequest(int request, int value, int index, int length, int direction,
                                        char* buffer);
unsigned int TriggerBoard_I2CWrite(unsigned char address, unsigned char reg, unsigned char value);
// Reads the serial number block, sets the number in it and writes it back
// between lifting and restoring the board's write protection. Stops at the
// first failed request and answers its code: an unread block is never
// written back, and protection once lifted is always restored.
unsigned int TriggerBoard_SetSerialNumber(int number);
// The number from the block; a failed read answers its code, number
// untouched.
unsigned int TriggerBoard_GetSerialNumber(int* number);

#endif
