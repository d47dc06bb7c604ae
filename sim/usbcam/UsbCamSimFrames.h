// The bytes of the frames the simulated camera sends.
#ifndef KELVO_SIM_USBCAM_USBCAMSIMFRAMES_H
#define KELVO_SIM_USBCAM_USBCAMSIMFRAMES_H

#include <cstdint>

#include "UsbCamSim.h"

namespace usbsim {

// Writes one pixel of the layout's width at out, in the layout's byte order.
void PutPixel(uint8_t* out, unsigned long long value, unsigned bytes, bool msbFirst);

// Writes the first `sent` pixels of the frame (those past the layout's
// pixels are 0) at out. It touches nothing but out and the layout.
void WriteFramePixels(uint8_t* out, const usbsim_frame_layout& layout, unsigned frame, unsigned sent);

}  // namespace usbsim

#endif
