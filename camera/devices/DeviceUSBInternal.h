// What the source files of the USB transport share and nothing else uses.
// The transport is split by responsibility: the device and its endpoints
// (DeviceUSB.cpp), the acquisition threads (DeviceUSBAcquisition.cpp), the
// frame store (DeviceUSBFrameStore.cpp) and the recovery of a lost camera
// (DeviceUSBRecovery.cpp).
#ifndef KELVO_TRANSPORT_DEVICEUSBINTERNAL_H
#define KELVO_TRANSPORT_DEVICEUSBINTERNAL_H

#include <atomic>

#include "SlotState.h"

namespace DeviceUSBInternal {

// Whether each slot's acquisition is under way as the acquisition threads
// see it: a start sets it, an abort and a new transport of the slot clear it.
extern std::atomic<int> gblSWAcquiring[kMaxCameraSlots];

}  // namespace DeviceUSBInternal

#endif
