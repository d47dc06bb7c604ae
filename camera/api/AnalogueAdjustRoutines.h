// Routines with which a service or calibration tool adjusts the analogue
// front end of the current camera. Each takes a table of values for every
// speed or gain, of which the controller writes the entry of the current
// set-up into the camera; the tables have the shapes declared here, and an
// entry of the current set-up outside them is refused with
// STATUS_PARAM1_INVALID. STATUS_NOT_INITIALISED on a slot that is not
// initialised.
#ifndef KELVO_API_ANALOGUEADJUSTROUTINES_H
#define KELVO_API_ANALOGUEADJUSTROUTINES_H

// Amplifier reset levels: a row of speed positions for each pre-amp gain.
constexpr int kAmpRSTGainRows = 16;
constexpr int kAmpRSTSpeedPositions = 16;
// CDS sample counts: one per CDS setting.
constexpr int kAdjustCDSSettings = 16;
// Pre-amp gain dividers and digital offsets: four per speed-table entry of
// the first sixteen.
constexpr int kAdjustDividers = 64;
constexpr int kAdjustDigitalOffsets = 64;
// Analogue offsets: four per speed-table entry of the first four.
constexpr int kAdjustAnalogueOffsets = 16;

// The reset level of the selected channel, speed position and gain, by the
// bits per pixel and amplifier of Carrow XL heads (16, 18 and 20 bits; the
// HC tables for amplifier 1) and the high capacity of Carrow LR heads,
// written to the amplifier reset DAC. channelNumber must be the number of
// the selected speed's AD channel.
unsigned int ktsys_AdjustAmpRST(int channelNumber, int (*hs16)[kAmpRSTSpeedPositions],
                                int (*hc16)[kAmpRSTSpeedPositions], int (*hs18)[kAmpRSTSpeedPositions],
                                int (*hc18)[kAmpRSTSpeedPositions], unsigned short (*hs20)[kAmpRSTSpeedPositions],
                                unsigned short (*hc20)[kAmpRSTSpeedPositions]);
unsigned int ktsys_AdjustCDSSamples(unsigned short samples[kAdjustCDSSettings]);
unsigned int ktsys_AdjustPAGDivider(unsigned short dividers[kAdjustDividers]);
unsigned int ktsys_AdjustPAGOffset(unsigned char offsets[kAdjustAnalogueOffsets]);
unsigned int ktsys_AdjustBinPAGOffset(unsigned char offsets[kAdjustAnalogueOffsets]);
unsigned int ktsys_AdjustDigitalPAGOffset(short offsets[kAdjustDigitalOffsets]);
// The offset that follows the EM gain: offsets, minimum, maximum, range and
// binned offsets, each kAdjustDigitalOffsets entries.
unsigned int ktsys_AdjustDigitalPAGDynamicOffset(short* offsets, short* minimum, short* maximum, short* range,
                                                 short* binOffsets);
// Low-frequency noise suppression on (non-zero) or off (Carrow LR heads).
unsigned int ktsys_AdjustLowFreqNoiseSuppression(unsigned int on);
// The front-end control register (command 0 or 1) of a USB intensified
// camera of a later revision; STATUS_UNSUPPORTED on other cameras.
unsigned int ktsys_I2CFrontEndControl(unsigned int command);

#endif
