// Re-reading a camera's head EEPROM into its slot's settings, for a given
// slot rather than the current one: a USB camera that dropped off the bus and
// came back is restored by its own transport's thread, whatever slot the
// application has selected meanwhile. The exported form acts on PCICardNum.
#ifndef KELVO_API_HEADEEPROMRELOAD_H
#define KELVO_API_HEADEEPROMRELOAD_H

// Takes globalMutex while it reads; a status code (20002 when read).
unsigned int ktsys_EEPUPSlot(int slot);

#endif
