// The internal steps of bringing a camera slot up and shutting it down (the
// exported InitializeDevice, Initialize and ShutDown are in kelvo.h).
#ifndef KELVO_API_CAMERALIFECYCLE_H
#define KELVO_API_CAMERALIFECYCLE_H

// A camera found cooling when its slot comes up (the application left it
// cooling) keeps its target and goes on cooling; a camera that cannot set
// its temperature then keeps cooling at shut-down too. Always 0.
int CheckCoolerOnInit();
// Switches the slot's EM gain and a classic gated camera's intensifier gain
// off. No lock, results not examined.
void EMGainShutoff(int slot);
// The current slot's photon-counting object, which the slot's settings only
// refer to; ShutDown releases it with the settings.
void ReleaseSlotPhotonCounting(int slot);

#endif
