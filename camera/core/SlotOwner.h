// The process that brought each camera slot up. A process forked from it
// shares the slot's memory but none of its threads, events or device: the
// slot is not its own to shut down or tear down.
#ifndef KELVO_CORE_SLOTOWNER_H
#define KELVO_CORE_SLOTOWNER_H

// Notes this process as the one that holds the slot (its claim succeeded).
void NoteSlotOwner(int slot);
// False only when another process noted the slot (this one was forked from
// it); a slot nobody noted is this process's.
bool SlotOwnedHere(int slot);

#endif
