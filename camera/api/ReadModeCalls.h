// The read mode and image area of a slot, and the sensor-port rule the
// geometry setters share.
#ifndef KELVO_API_READMODECALLS_H
#define KELVO_API_READMODECALLS_H

class AcqData;
class Micro;

// With all sensor ports reading, an image area must be centred on the
// sensor in both directions, with whole bins in each half; any other port
// mode takes every area. STATUS_SUCCESS, or the code of the parameter that
// breaks the rule (hbin, vbin, hstart, hend, vstart, vend: 1 to 6).
unsigned int ValidateForSensorPortMode(Micro& micro, const AcqData& acq, int hbin, int vbin, int hstart, int hend,
                                       int vstart, int vend);
unsigned int ValidateForSensorAllPortsMode(const AcqData& acq, int hbin, int vbin, int hstart, int hend, int vstart,
                                           int vend);

#endif
