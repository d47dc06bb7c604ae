// The delay generator of a USB gated camera during a kinetic series: its
// gate settings follow the image number when the gate steps.
#ifndef KELVO_API_DDGCOMMANDS_H
#define KELVO_API_DDGCOMMANDS_H

// Whether the slot's delay-generator commands must be re-sent for each
// image (a stepped gate in a kinetic series of a USB gated camera).
bool ktsys_IsDDGUpdateRequired(int slot);
// Rebuilds and sends the delay-generator commands for image (from 1).
unsigned int ktsys_UpdateDDGCommands(int slot, unsigned int image);

#endif
