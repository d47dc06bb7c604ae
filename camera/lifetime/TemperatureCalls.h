// The internal forms of the temperature, cooler and fan calls (the exported
// ones are in kelvo.h).
#ifndef KELVO_API_TEMPERATURECALLS_H
#define KELVO_API_TEMPERATURECALLS_H

class AcqData;
class Micro;

// A new target for the current slot: refusals of SetTemperature; with
// tempOverride the capability check is skipped (a cooler found running at
// initialisation keeps its target).
unsigned int ApplyTemperature(int temperature, bool tempOverride);
// CoolerOFF for a named slot, with its refusals; mayGoOn is the slot's
// acquiring rule (as CoolerOFF's, performFunctionWhileAcquiring).
unsigned int CoolerOffSlot(int slot, bool (*mayGoOn)(int slot));
// The fan thresholds of a USB gated camera's two temperature sensors for a
// fan mode; nothing for another camera or a mode outside 0 to 2. The caller
// holds globalMutex.
void SetUSBGatrixFanMode(Micro& micro, const AcqData& acq, int mode);
// bytes[1] and bytes[2] become value as the sensors' 16-bit big-endian
// register form of value x 128.
void GetHighLowBytes(unsigned char value, unsigned char* bytes);

#endif
