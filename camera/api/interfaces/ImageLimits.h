// The limits the geometry setters check against, for a named slot: the
// largest binning of a read mode in a direction and the shortest image width.
// The exported calls (kelvo.h) ask them for the current slot; the head
// settings ask them for the slot whose head EEPROM they read, which need not
// be current.
#ifndef KELVO_API_IMAGELIMITS_H
#define KELVO_API_IMAGELIMITS_H

// readMode 0 to 4; direction 0 horizontal, 1 vertical.
unsigned int GetMaximumBinningSlot(int slot, int readMode, int direction, int* maxBinning);
// The shortest image width, in binned columns, of the slot's readout.
unsigned int GetMinimumImageLengthSlot(int slot, int* minimumLength);

#endif
