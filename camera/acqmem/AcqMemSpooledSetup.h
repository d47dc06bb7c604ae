// The spooled set-ups of the acquisition memory's flat interface. A
// controller-side spooler, when one is given, is reached through the setup's
// spooler adapter; the same spooler given again keeps its adapter, so a chain
// over it can be reused.
#ifndef KELVO_ACQMEM_ACQMEMSPOOLEDSETUP_H
#define KELVO_ACQMEM_ACQMEMSPOOLEDSETUP_H

// Binds the listener, wraps the spooler (may be null: a built-in layout),
// then sets up the spooled store and its chain; answers the flat result
// (AMTranslateSetupResult).
int AMAcquisitionSetupSetupSpooledUnsignedLong(void* setup, unsigned int numberImages, unsigned int imageLength,
                                               unsigned int repeats, const char* stem, int outputPixelCode,
                                               void* listener, void* spooler);
int AMAcquisitionSetupSetupSpooledUnsignedShort(void* setup, unsigned int numberImages, unsigned int imageLength,
                                                unsigned int repeats, const char* stem, int outputPixelCode,
                                                void* listener, void* spooler);

#endif
