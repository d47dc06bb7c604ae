// A device library built on its own, against the core's public header only,
// to hold the core to the order of its virtual operations.
#ifndef KTCORE_TESTS_CONTRACT_CONTRACTDEVICE_H
#define KTCORE_TESTS_CONTRACT_CONTRACTDEVICE_H

#include "ktcore.h"

extern "C" {
TKTDevice* ContractCreateDevice();
void ContractDestroyDevice(TKTDevice* device);
// The slot of a virtual operation ("TIntegerFeature::CheckAndGet") as this
// library was compiled; -1 for a name it does not know.
int ContractSlot(const char* operation);
// 1 when a TKTCoreException raised inside the core is caught here by type.
int ContractCatchesCoreException();
// Number of Set calls the device's features received.
int ContractSetCalls();
// Updates the device's watcher got from its features.
int ContractNotifications();
}

#endif
