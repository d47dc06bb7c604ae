// The library's internal routines of the acquisition set-up: framed like the
// exported calls and acting on the current camera, but not exported.
#ifndef KELVO_API_ACQUISITIONSETUPROUTINES_H
#define KELVO_API_ACQUISITIONSETUPROUTINES_H

class Micro;
class TCallFrame;

// A capability step that notes whether the current camera can set a crop
// mode; a slot without a capability object skips it (settable stays false).
TCallFrame& NoteCropSettable(TCallFrame& call, bool& settable);

// The frame count of the frame-averaging filter (0 to 10; another value
// stores 1 and answers STATUS_PARAM1_INVALID).
unsigned int ktsys_SetFrameCount(int frameCount);
// The keep-clean mode as the exported SetFastExtTrigger sets it, and as last
// set.
unsigned int SetKeepCleanMode(int mode);
unsigned int GetKeepCleanMode(int* mode);

// Timing-program answers of the current slot, in seconds.
// STATUS_REQUEST_FAILED (time -1.0 or the negative time) when the master
// file does not offer the keep-clean time or it comes out negative.
unsigned int ktsys_GetKeepCleanTime(float* time);
// Rounded to the millisecond on classic heads.
unsigned int ktsys_GetMinimumExposureTime(float* time);
// The bottom row of the timing program's virtual chip in frame-transfer
// crop mode, else 0.
unsigned int ktsys_GetVirtualChipFVBBottom(int* bottom);
// The name (at most 239 characters and the terminator) and the file and
// structure versions of the master file or of an AD channel's pattern file:
// STATUS_SUCCESS when the file can be opened, else STATUS_UNAVAILABLE with
// the name filled in.
unsigned int ktsys_GetMasterFile(char* name, int* fileVersion, int* structureVersion);
unsigned int ktsys_GetPatternFile(int channel, char* name, int* fileVersion, int* structureVersion);

// Inside a controller step of slot (the current one): brings its timing
// program up to date with its settings when a setting awaits upload or the
// controller is not prepared (the timing tables on heads of the engine-FPGA
// generation, the exported PrepareAcquisition on classic heads).
void BringTimingProgramUpToDate(int slot, Micro& micro);

#endif
