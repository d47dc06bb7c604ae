// Internal routines of the current camera's processing objects: the
// count-convert sensitivity table, the spurious-noise filter's modes, the
// controller's photon counting and the engine's test patterns, and the
// check of a photon-counting ladder the exported calls share. Not exported;
// each first answers STATUS_NOT_INITIALISED on a slot that is not
// initialised, traces nothing and makes no acquiring check.
#ifndef KELVO_API_PROCESSINGROUTINES_H
#define KELVO_API_PROCESSINGROUTINES_H

#include "kelvo.h"

// A ladder of noDivs divisions (1 to 3; more than 1 only where the camera
// counts in its FPGA, threeDivisions) given as noDivs + 1 thresholds in
// counts (1 to 65535) that rise strictly, the last one may equal the one
// before it: STATUS_SUCCESS, STATUS_PARAM1_INVALID for the count,
// STATUS_PARAM2_INVALID for the thresholds (and a null divs, which is not
// read).
unsigned int validatePhotonCountDivisions(kelvou32 noDivs, const kelvo32* divs, bool threeDivisions);

// The count-convert object's sensitivity table (electrons per count) by
// speed, pre-amp gain and output amplifier; STATUS_UNAVAILABLE without the
// object. The setter refuses a negative or NaN value (STATUS_PARAM1_INVALID)
// and an index outside the table (the code of the first such index, from
// STATUS_PARAM2_INVALID for the speed) and then leaves the table as it was;
// the getter answers 0.0 outside the table, STATUS_PARAM1_INVALID for a null
// output.
unsigned int ktsys_SetSensitivities(float sensitivity, unsigned int speed, unsigned int preAmpGain,
                                    unsigned int output);
unsigned int ktsys_GetSensitivities(float* sensitivity, unsigned int speed, unsigned int preAmpGain,
                                    unsigned int output);

// The spurious-noise filter's modes; STATUS_UNAVAILABLE without the filter
// object.
unsigned int ktsys_GetMaxNumFilters(unsigned int* count);
// Writes the nearest valid threshold of the mode and answers the filter's
// verdict, not a status code: 1 the threshold was valid, 0 it was adjusted or
// the mode does not exist. STATUS_NOT_INITIALISED, STATUS_UNAVAILABLE and,
// for a null output, STATUS_PARAM3_INVALID tell themselves apart by value.
unsigned int ktsys_GetValidThresholdSetting(unsigned int mode, float threshold, float* valid);
// STATUS_SUCCESS when the mode can run in the camera's FPGA (as
// post-processing), else STATUS_UNAVAILABLE.
unsigned int ktsys_IsRealTimeModeAvailable(unsigned int mode);
unsigned int ktsys_IsPostProcessModeAvailable(unsigned int mode);
// The mode's name, empty for a mode that does not exist; name holds
// kModeNameLength characters with the terminator and no more is written.
constexpr int kModeNameLength = 20;
unsigned int ktsys_GetModeNameStr(unsigned int mode, char* name);

// Hands photon counting (enable, low and high threshold) to the slot's
// controller, which passes it to its transport; the controller's code.
unsigned int ktsys_SetPhotonCounting(unsigned int enable, unsigned int low, unsigned int high);

// The test pattern record the controller applies at its next head set-up:
// values are recorded unchecked. Null outputs answer the code of their
// position.
unsigned int ktsys_SetTestPattern(int pattern);
unsigned int ktsys_GetTestPattern(int* pattern);
unsigned int ktsys_SetTestPatternPhotonCounting(int pattern);
unsigned int ktsys_GetTestPatternPhotonCounting(int* pattern);
unsigned int ktsys_SetTestPatternPhotonCountingRange(int low, int high);
unsigned int ktsys_GetTestPatternPhotonCountingRange(int* low, int* high);
// Asks the controller to reset the engine's pattern generator when it next
// sets a test pattern up.
unsigned int ktsys_ResetTestPattern();
// The camera's test patterns: 2 while photon counting is on (and on Brevan
// and Carrow heads), 4 on the heads with a pattern generator of their own,
// else 0. count is 0 when the answer is not STATUS_SUCCESS.
unsigned int ktsys_GetNumberTestPatterns(int* count);
// The name of pattern index, cut to size - 1 characters and zero-filled to
// size: STATUS_PARAM1_INVALID for an index outside the camera's patterns,
// STATUS_PARAM2_INVALID for a null name, STATUS_PARAM3_INVALID for a size
// below 1 (nothing written).
unsigned int ktsys_GetTestPatternName(int index, char* name, int size);

#endif
