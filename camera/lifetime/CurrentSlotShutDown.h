// The current slot's shut-down as the library's fatal-signal handling runs
// it. The shut-down call lives above the library's lifetime, so it hands
// itself in here when the library loads; until it does, a fatal signal only
// finalises the library.
#ifndef KELVO_API_CURRENTSLOTSHUTDOWN_H
#define KELVO_API_CURRENTSLOTSHUTDOWN_H

// The function the shut-down thread calls for the current slot before it
// finalises the library; nullptr registers none. Any thread.
void SetCurrentSlotShutDown(unsigned int (*shutDown)());

#endif
