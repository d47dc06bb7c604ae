// Stores one frame of a USB camera's bulk transfer into its image slot of
// the transfer ring: the pixels in the camera's byte order, optionally
// reduced to photon counts, replacing the slot's content or added to it.
//
// The loops are written for the compiler to vectorise: a native-order frame
// into a ring of its own pixel width is one memcpy; everything else is one
// plain loop per combination, chosen once per frame.
#ifndef KELVO_TRANSPORT_USBFRAMESTORE_H
#define KELVO_TRANSPORT_USBFRAMESTORE_H

#include <cstddef>
#include <cstdint>

struct TUSBFrameFormat {
  unsigned int pixels = 0;         // pixels of one frame (the data length)
  unsigned int bytesPerPixel = 2;  // 2 or 4 on the wire
  bool nativeOrder = false;        // little-endian; else most significant byte first
  bool photonCounting = false;
  unsigned int lowerThreshold = 0;
  unsigned int upperThreshold = 0;
};

// Writes the frame at source into slot, which holds format.pixels pixels of
// 32 bits (wideRing) or 16 bits. With sum the frame is added to the slot
// (16-bit slots wrap), else it replaces it. 4-byte pixels are always stored
// as 32-bit pixels; the caller passes wideRing for them.
void StoreUSBFrame(const unsigned char* source, void* slot, bool wideRing, bool sum, const TUSBFrameFormat& format);

#endif
