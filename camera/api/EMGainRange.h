// The EM gain range of a slot in the scale of its gain mode, shared by the
// exported range query and the gain setter.
#ifndef KELVO_API_EMGAINRANGE_H
#define KELVO_API_EMGAINRANGE_H

class AcqData;
class Micro;

// The controller's range of acq, its low end raised to the count-convert
// minimum when count conversion (mode 1 or 2) works on a real-gain mode.
// Call it inside the frame's controller step that handed over micro.
// STATUS_SUCCESS; null outputs are skipped.
unsigned int getEMGainRange(Micro& micro, AcqData& acq, int* low, int* high);

#endif
