// The library's internal routines of the readout's register mode and the
// direct port access of the first controller cards: framed like the
// exported calls and acting on the current camera, but not exported.
#ifndef KELVO_API_HARDWAREROUTINES_H
#define KELVO_API_HARDWAREROUTINES_H

// Records the register mode of the current slot and marks it for upload.
unsigned int SetRegisterMode(int mode);
// The register mode of the current slot as last recorded.
unsigned int GetRegisterMode(int* mode);

// Without effect: the controller program reaches the card's ports.
unsigned int DRVOutport(unsigned short port, unsigned short value);
unsigned int DRVOutportb(unsigned short port, unsigned char value);
unsigned int DRVInport(unsigned short port, unsigned short* value);
unsigned int DRVInportb(unsigned short port, unsigned char* value);

#endif
