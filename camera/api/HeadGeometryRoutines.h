// The library's routines that read or override, for service and calibration
// tools, what the current camera's head EEPROM and detector INI gave: the
// sensor geometry, the speed limits, the AD channel names, the EM gain model
// and three adjustments of the Brevan family's analogue front end. Not
// exported; nothing in the library calls them.
//
// Each answers STATUS_NOT_INITIALISED first for a slot that is not
// initialised (except where said), then STATUS_SUCCESS; a null output (or
// input array, or count) gives the code of its position, nothing touched.
#ifndef KELVO_API_HEADGEOMETRYROUTINES_H
#define KELVO_API_HEADGEOMETRYROUTINES_H

#include <cstdint>

// Characters of an AD channel's name, its terminator included.
constexpr int kChannelNameLength = 20;

unsigned int ktsys_GetDummyPixels(int* right, int* left, int* top, int* bottom);
// Stored unchecked; the slot is marked for upload.
unsigned int ktsys_SetDummyPixels(int right, int left, int top, int bottom);
unsigned int ktsys_GetRegisterSize(int* size);
unsigned int ktsys_SetRegisterSize(int size);
unsigned int ktsys_GetFTStorageRows(int* rows);
// The low-speed, high-readout and fastest horizontal speed limits in MHz.
unsigned int ktsys_GetHSSpeedLimits(float* lowSpeed, float* highReadout, float* fastest);
unsigned int ktsys_GetEMFitTemp(unsigned char* temperature);
// Copies the name of AD channel channel (0 to the channel count - 1,
// otherwise STATUS_PARAM1_INVALID) into name, which holds at least
// kChannelNameLength characters.
unsigned int ktsys_GetChannelName(int channel, char* name);
unsigned int ktsys_GetMaxGain(int* gain);
// Switches the advanced EM gain range on (SetEMAdvanced(1)) and answers its
// refusal; otherwise keeps the low 16 bits of gain as the head's largest
// real gain.
unsigned int ktsys_SetMaxGain(int gain);
unsigned int ktsys_IsTemperatureAvailableDuringAcquisition(int* flag);
unsigned int ktsys_IsBroltAvailable(int* flag);
// The EM gain model: 0 (4 coefficients) or 1 (5 coefficients).
unsigned int ktsys_SetEMCalculationMode(int mode);
unsigned int ktsys_GetEMCalculationMode(int* mode);
// The coefficients of the selected speed's entry of the EM gain model:
// exactly as many as the model takes (else STATUS_PARAM2_INVALID); a get
// needs room for them and sets count to them. STATUS_UNAVAILABLE when the
// selected speed lies past the model's 16 entries.
unsigned int ktsys_SetEMCoefficients(const float* coefficients, unsigned int count);
unsigned int ktsys_GetEMCoefficients(float* coefficients, unsigned int* count);
unsigned int ktsys_EnableFullEMRange();
unsigned int ktsys_DisableFullEMRange();
unsigned int ktsys_SetSoftwareEMGainControl(int on);
// Always STATUS_UNSUPPORTED.
unsigned int ktsys_SetSoftwareBin(int value);
// Only before the slot is initialised (else STATUS_GENERAL_ERROR): the
// next initialisations take this horizontal pixel count or EM register size
// instead of the head's when adjust is not 0.
unsigned int ktsys_AdjustHorizontalPixels(int adjust, int pixels);
unsigned int ktsys_AdjustEMCCDRegisterSize(int adjust, int size);
// The Brevan family's reference offsets (one per speed-table entry), CDS
// register bits and CDS samples, handed to the controller.
unsigned int ktsys_SetBrevanReferenceOffset(char* offsets);
unsigned int ktsys_SetRegisterBits(uint8_t bits);
unsigned int ktsys_SetBrevanCDSSamples(char* samples, unsigned short* sampleWords);

#endif
