// Stand-ins for the work the controller's start-up steps and custom shutter
// modes call before it lands: the head EEPROM image's structure version,
// sensor size and serial number, the sensor compensation store, the
// controller's sensor compensation switch, and the exported start-up time.
#ifndef KELVO_TESTDOUBLES_STARTUPFAKES_H
#define KELVO_TESTDOUBLES_STARTUPFAKES_H

#include <string>
#include <vector>

namespace startupfakes {

extern unsigned char structureVersion;
extern int horizontalPixels;
extern int verticalPixels;
extern int serialNumber;
extern unsigned int startUpResult;
extern float startUpSeconds;
// Calls in order: "LoadCoeffs", "EnableSensorCompensation 1",
// "UploadPatternFiles 1" (noted by a test's controller: the recalibration
// flag at the call), "ReadFromEEPROM".
extern std::vector<std::string> calls;

void Reset();

}  // namespace startupfakes

#endif
