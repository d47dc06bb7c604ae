// Internal routines of the horizontal readout speeds: translating between a
// channel's speed positions and the entries of the slot's speed table, the
// search for the fastest speed, and what the speed calls share about the
// table. Each acts on the current camera slot.
#ifndef KELVO_API_READOUTSPEEDROUTINES_H
#define KELVO_API_READOUTSPEEDROUTINES_H

class AcqData;

// The table entry whose speed is the one GetHSSpeed reports for position
// channelSpeedIndex of channel and amplifier; 0 when no entry has it.
// STATUS_NOT_INITIALISED on a slot that is not initialised (the output is
// 0 then too), the parameter codes for a channel, amplifier or position out
// of range, or the code of the speed queries when they refuse.
unsigned int ktsys_MapToAcqDataSpeedIndex(int channel, int amplifier, int channelSpeedIndex, int& acqdataSpeedIndex);
// The position of channel and amplifier whose reported speed is that of
// table entry acqdataSpeedIndex; 0 when none is.
unsigned int ktsys_MapToChannelSpeedIndex(int channel, int amplifier, int acqdataSpeedIndex, int& channelSpeedIndex);
// The first fastest speed over every channel, amplifier and position; the
// outputs stay as they are when no speed is above 0.
unsigned int ktsys_GetFastestHSSpeed(int* channel, int* amplifier, int* index, float* speed);

// The Camera Link output's control (0 to 3), line gap (0 to 255) and line
// length (0 to 4096 pixels) written to the engine FPGA; the code of the
// first write that fails.
unsigned int ktsys_SetCameraLinkSettings(int linkMode, int lineGap, int lineLength);

// The number of pre-amp gains channel offers: three on a dual pre-amp head,
// the digital pre-amp's list on a head with one for the channel, else the
// settings' list. Makes no checks of its own.
unsigned int GetNumberPreAmpGains(int channel, int* numGains);

namespace readout {

// The entries of the speed table that can be read (0 to 64).
int Entries(const AcqData& acq);
// The entry is one of the table's.
bool ValidEntry(const AcqData& acq, int entry);
// The channel is one of the head's; the amplifier one of its amplifiers.
bool ValidChannel(const AcqData& acq, int channel);
bool ValidAmplifier(const AcqData& acq, int amplifier);
// The AD channel of the selected entry; -1 when the selection is outside
// the table or names no channel of the head.
int SelectedChannel(const AcqData& acq);
// The first table entry of channel; -1 when there is none.
int FirstEntryOf(const AcqData& acq, int channel);
// The speeds a channel's list holds (0 to 16).
int ChannelSpeedCount(const AcqData& acq, int channel);
// Selects entry of the table (in range) with its horizontal shift times.
void SelectEntry(AcqData& acq, int entry);
// The horizontal shift time per pixel, in seconds, of a speed in MHz: the
// single-precision reciprocal times 1e-6 in double precision.
double HorizontalShiftTime(float speed);

}  // namespace readout

#endif
