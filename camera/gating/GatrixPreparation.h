// Preparing an intensified (gated) camera before it acquires: the gater's
// gate mode, the limits of a kinetic series whose gate steps per frame, the
// integrate-on-chip (IOC) limits, and the delay generator's programme. These
// routines are internal: Initialize, ShutDown and PrepareAcquisition call
// them for the current slot. ktsys_PrepareGatrix and
// ktsys_GetDDGIOCFrequencyRange are declared with the other service routines
// (ServiceRoutines.h), the IOC check in IOCTimings.h.
#ifndef KELVO_API_GATRIXPREPARATION_H
#define KELVO_API_GATRIXPREPARATION_H

#include "DDGCommandParser.h"
#include "IOCTimings.h"
#include "ServiceRoutines.h"

class TKelvoProgress;

// The PCI gated camera: MCP gain, delay-generator trigger and, in gate mode
// 5, the gate times sent to the controller. Every request's answer is
// ignored.
void PrepareGatrix();

// The USB gated camera: builds the in-camera delay generator's command text
// and sends it through the I2C mailbox when head EEPROM property 590 reads 1,
// then re-applies the fan mode. STATUS_SUCCESS, STATUS_DDG_COMMAND_FAILED
// when the generator rejected a packet, or the refusal of the command-text
// build. mode: bit 0 debug text, bit 1 not optimised, bit 2 acquiring.
unsigned int PrepareUSBGatrix(TKelvoProgress* progress, int mode);

// The command parser's reply callback while diagnostic output files are on:
// prints the command the delay generator rejected. context is the mailbox
// link (TUSBGatrixDDGCommInterface). Answers code.
int ParseReceiveCallback(void* context, const char* sent, const char* reply, TDDGCommandParser::TReturnCode code);

#endif
