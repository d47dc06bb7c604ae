// The conversion of delivered counts into the values of the selected data
// type, which both float retrieval calls run after a successful retrieval.
// A rule that needs the background or the reference converts only when each
// one it needs holds exactly the pixels of one image; otherwise the counts
// stay, so nothing is read past either array.
#ifndef KELVO_API_FLOATCONVERSION_H
#define KELVO_API_FLOATCONVERSION_H

#include <cstdint>

class AcqData;

// P: the sum over the slot's sub-images of (width × height) / (vertical bin
// × horizontal bin), each quotient a signed integer division; 0 when the sum
// is not positive (a zero binning counts nothing).
uint64_t FloatImagePixels(const AcqData& acq);
// N: number_in_series in modes 3, 9 and 6 with FrameTransferAcqMode 1,
// FKTracks in fast kinetics (mode 4), else 1; never below 0.
uint64_t FloatImageCount(const AcqData& acq);

// What a signal acquisition's conversion reads: the data type, the image
// geometry, the exposure time E and the held background and reference
// (null or of any count) with the reference's mean.
struct TFloatConversion {
  int dataType = 1;
  bool fastKinetics = false;
  uint64_t pixels = 0;  // P
  uint64_t images = 0;  // N
  float exposure = 0.0f;
  const int32_t* background = nullptr;
  uint64_t backgroundCount = 0;
  const int32_t* reference = nullptr;
  uint64_t referenceCount = 0;
  float referenceMean = 0.0f;
};

// out[0..size) := in converted by the signal rules of the data type.
void ConvertSignal(const TFloatConversion& conversion, const int32_t* in, float* out, uint64_t size);

#endif
