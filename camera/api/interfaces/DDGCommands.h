// The delay generator of a USB gated camera: how long a stepped kinetic
// series may be, the per-frame commands that make its gate follow the
// series, and the complete command text the intensifier preparation sends.
// Internal routines of the camera library, not exported.
#ifndef KELVO_API_DDGCOMMANDS_H
#define KELVO_API_DDGCOMMANDS_H

#include <cstdint>

// The longest kinetic series, not above requested, that the current slot's
// stepped gate allows: the gate (or a wider stepped external output) plus
// the delay increment of each frame must stay within the delay generator's
// 10 s. Anything but a kinetic series of a USB gated camera in gate mode 5
// with a per-frame step allows requested unchanged. STATUS_SUCCESS, or
// STATUS_PARAM2_INVALID for a null allowed.
unsigned int ktsys_ValidateNumberKinetics(int requested, int* allowed);

// Whether the slot's delay-generator commands must be re-sent for each
// frame: an externally triggered kinetic series of more than one frame,
// integrate-on-chip on with actual trigger 1, no dump mode, and a gate delay
// or width that steps per frame. False for a slot without settings record or
// delay-generator control.
bool ktsys_IsDDGUpdateRequired(int slot);

// Sends the stored delay then width commands of frame (from 1) to the
// slot's delay generator, holding the slot's Critical. 0 on success, the
// command generator's code when it fails (nothing sent), STATUS_NOT_INITIALISED
// for a slot without controller, settings record or delay-generator control,
// STATUS_UNSUPPORTED for a delay generator without command text.
unsigned int ktsys_UpdateDDGCommands(int slot, unsigned int frame);

// Renders the current slot's complete delay-generator text into buffer (len
// characters, terminator included); mode bits 0, 1, 2 switch the
// generator's debug text on, its optimisation off and its acquiring form on
// for this text only (kGeneratorMode* of CommandGenerator.h). The buffer
// always ends in a terminator; a text that does not fit is cut and answered
// STATUS_BUFFER_TOO_SMALL. Traces like an exported call.
unsigned int ktsys_WriteDDGCommands(char* buffer, uint32_t len, uint32_t mode);

#endif
