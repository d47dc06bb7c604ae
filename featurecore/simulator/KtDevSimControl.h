// Inspection and control calls of the simulated device libraries, for tests
// (looked up with dlsym on the loaded library).
#ifndef KTCORE_SIMULATOR_KTDEVSIMCONTROL_H
#define KTCORE_SIMULATOR_KTDEVSIMCONTROL_H

extern "C" {
// Both interfaces: what the device taken n-th (from 0) answers to Open and
// Close from now on; 0 when there is no such device.
typedef int (*KtDevSimSetResultFunction)(int device, int result);

// Older interface: calls of GetDevice so far, devices destroyed so far and
// the serial number (1, 2, ...) of the n-th destroyed.
typedef int (*KtDevSimCountFunction)();
typedef int (*KtDevSimDestroyedSerialFunction)(int n);

// Newer interface: a device arrives, or the n-th live device goes, reported
// from the library's own thread; the call returns once the report is made
// (1) or the library is not registered (0).
typedef int (*KtDevSimPlugFunction)();
typedef int (*KtDevSimUnplugFunction)(int device);

// Newer interface: KtDevSimSetHandlesWait (a KtDevSimSetResultFunction)
// makes the n-th live camera's data source do its own waiting (1) or leave
// it to the core (0); KtDevSimFramesDropped answers how many frames found no
// buffer in its last acquisition (-1: no such camera).
typedef int (*KtDevSimFramesDroppedFunction)(int device);
}

#endif
