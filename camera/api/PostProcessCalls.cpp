// The post-processing calls: the software filters run on buffers the caller
// owns, with no camera involved. They check no slot and take no lock; each
// makes its filter objects for the call. Sizes are counted in 64 bits, so an
// image count, height and width whose product leaves the 32-bit range can
// never pass the output-size check by wrapping.
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "AveragingFilters.h"
#include "CallFrame.h"
#include "PostProcess.h"
#include "kelvo.h"

namespace {

// True when the product of the counts is larger than the output buffer, or
// does not fit 64 bits, or the output size is negative. A negative count is
// refused by its own check.
bool ExceedsOutput(std::initializer_list<int32_t> counts, int32_t outputSize) {
  if (outputSize < 0) return true;
  int64_t product = 1;
  for (const int32_t count : counts) {
    // Each step is tested because three counts near 2^31 have a product near 2^93, past 64 bits.
    // Smaller products are exact: 65536 x 65536 x 1 gives 4294967296, which is above every 32-bit
    // output size, where 32-bit arithmetic would give 0.
    if (__builtin_mul_overflow(product, static_cast<int64_t>(count), &product)) return true;
  }
  // The output size is compared with a number of pixels, not bytes, and an exact fit passes: 4
  // images of 512 x 512 need 1048576.
  return product > outputSize;
}

bool InRange(float value, float low, float high) { return value >= low && value <= high; }

}  // namespace

extern "C" {

// Converts a stack of images with one call of the filter object. The number in each Param is the
// argument's position in the signature. Position 3, the output size, has no range test of its own,
// because ExceedsOutput refuses a negative size too.
unsigned int PostProcessCountConvert(kelvo32* _p_inputImage, kelvo32* _p_outputImage, kelvo32 _i_OutputBufferSize,
                                     kelvo32 _i_NumImages, kelvo32 _i_baseline, kelvo32 _i_mode, kelvo32 _i_EMGain,
                                     float _f_QE, float _f_sensitivity, kelvo32 _i_height, kelvo32 _i_width) {
  KELVO_CALL_FRAME(call);
  call.Params(
      "Params: _p_inputImage[%p ]  _p_outputImage[%p ]  _i_OutputBufferSize[ %d ]  _i_NumImages[ %d ]  "
      "_i_baseline[ %d ]  _i_mode[ %d ]  _i_EMGain[ %d ]  _f_QE[ %f ]  _f_sensitivity[ %f ]  _i_height[ %d ]  "
      "_i_width[ %d ]\n",
      static_cast<void*>(_p_inputImage), static_cast<void*>(_p_outputImage), _i_OutputBufferSize, _i_NumImages,
      _i_baseline, _i_mode, _i_EMGain, static_cast<double>(_f_QE), static_cast<double>(_f_sensitivity), _i_height,
      _i_width);
  call.Param(1, _p_inputImage != nullptr)
      .Param(2, _p_outputImage != nullptr)
      .Param(4, _i_NumImages >= 0)
      .Param(5, _i_baseline >= 0)
      .Param(6, _i_mode <= 2)
      .Param(7, _i_EMGain >= 0)
      .Param(8, !(_f_QE < 0.0f))
      .Param(9, !(_f_sensitivity < 0.0f))
      .Param(10, _i_height >= 0)
      .Param(11, _i_width >= 0)
      .Check([&] {
        return ExceedsOutput({_i_height, _i_width, _i_NumImages}, _i_OutputBufferSize) ? STATUS_BUFFER_TOO_SMALL
                                                                                        : STATUS_SUCCESS;
      })
      .Act([&] {
        // The filter answers 0 for success; every other answer becomes STATUS_PROCESSING_FAILED.
        TPostProcess<int32_t> process;
        // A mode of 0 or below leaves the plain copy of the input.
        return process.PostProcessCountConvert(_p_inputImage, _p_outputImage, _i_OutputBufferSize, _i_NumImages,
                                               _i_baseline, _i_mode, _i_EMGain, _f_QE, _f_sensitivity, _i_height,
                                               _i_width) == 0
                   ? STATUS_SUCCESS
                   : STATUS_PROCESSING_FAILED;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Filters a single image: there is no image count, so the output needs only height times width
// pixels.
unsigned int PostProcessNoiseFilter(kelvo32* _p_inputImage, kelvo32* _p_outputImage, kelvo32 _i_OutputBufferSize,
                                    kelvo32 _i_baseline, kelvo32 _i_mode, float _f_threshold, kelvo32 _i_height,
                                    kelvo32 _i_width) {
  KELVO_CALL_FRAME(call);
  call.Params(
      "Params: _p_inputImage[%p ]  _p_outputImage[%p ]  _i_OutputBufferSize[ %d ]  _i_baseline[ %d ]  _i_mode[ %d ]  "
      "_f_threshold[ %f ]  _i_height[ %d ]  _i_width[ %d ]\n",
      static_cast<void*>(_p_inputImage), static_cast<void*>(_p_outputImage), _i_OutputBufferSize, _i_baseline,
      _i_mode, static_cast<double>(_f_threshold), _i_height, _i_width);
  // This mode alone widens the threshold's range from 0 to 10 up to 0 to 50, ends included: a
  // threshold of 20 passes with mode 2 and is refused as parameter 6 with mode 3.
  constexpr int kMedianFilter = 2;
  call.Param(1, _p_inputImage != nullptr)
      .Param(2, _p_outputImage != nullptr)
      .Param(4, _i_baseline >= 0)
      .Param(5, _i_mode <= 6)
      // Not a number lies outside every range.
      .Param(6, InRange(_f_threshold, 0.0f, _i_mode == kMedianFilter ? 50.0f : 10.0f))
      .Param(7, _i_height >= 0)
      .Param(8, _i_width >= 0)
      .Check([&] {
        return ExceedsOutput({_i_height, _i_width}, _i_OutputBufferSize) ? STATUS_BUFFER_TOO_SMALL : STATUS_SUCCESS;
      })
      .Act([&] {
        TPostProcess<int32_t> process;
        return process.PostProcessNoiseFilter(_p_inputImage, _p_outputImage, _i_OutputBufferSize, _i_baseline, _i_mode,
                                              _f_threshold, _i_height, _i_width) == 0
                   ? STATUS_SUCCESS
                   : STATUS_PROCESSING_FAILED;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Takes the input images in groups of _i_NumFrames and asks for output room for one image per
// group. The image count must be a whole number of groups.
unsigned int PostProcessPhotonCounting(kelvo32* _p_inputImage, kelvo32* _p_outputImage, kelvo32 _i_OutputBufferSize,
                                       kelvo32 _i_NumImages, kelvo32 _i_NumFrames, kelvo32 _i_NumberOfThresholds,
                                       float* _f_threshold, kelvo32 _i_height, kelvo32 _i_width) {
  KELVO_CALL_FRAME(call);
  call.Params(
      "Params: _p_inputImage[%p ]  _i_NumImages[ %d ]  _i_OutputBufferSize[ %d ]  _i_NumFrames[ %d ]  "
      "_p_outputImage[%p ]  _i_NumberOfThresholds[ %d ]  _f_threshold[%p ]  _i_height[ %d ]  _i_width[ %d ]\n",
      static_cast<void*>(_p_inputImage), _i_NumImages, _i_OutputBufferSize, _i_NumFrames,
      static_cast<void*>(_p_outputImage), _i_NumberOfThresholds, static_cast<void*>(_f_threshold), _i_height,
      _i_width);
  constexpr int kThresholds = 2;
  // The remainder test is a lambda because a plain argument would be evaluated even when
  // _i_NumFrames is 0, and would divide by zero before the frame could refuse the value.
  call.Param(1, _p_inputImage != nullptr)
      .Param(2, _p_outputImage != nullptr)
      .Param(4, _i_NumImages >= 0)
      // No group of no frames: the group count divides by it.
      .Param(5, _i_NumFrames > 0)
      .Param(5, [&] { return _i_NumImages % _i_NumFrames == 0; })
      .Param(6, _i_NumberOfThresholds == kThresholds)
      .Param(7, _f_threshold != nullptr)
      .Param(8, _i_height >= 0)
      .Param(9, _i_width >= 0)
      .Check([&] {
        // The first factor is the number of groups: 100 images of 512 x 512 in groups of 20 need 5
        // x 262144 = 1310720 pixels of output, not the 26214400 of the input.
        return ExceedsOutput({_i_NumImages / _i_NumFrames, _i_height, _i_width}, _i_OutputBufferSize)
                   ? STATUS_BUFFER_TOO_SMALL
                   : STATUS_SUCCESS;
      })
      .Act([&] {
        TPostProcess<int32_t> process;
        return process.PostProcessPhotonCounting(_p_inputImage, _p_outputImage, _i_OutputBufferSize, _i_NumImages,
                                                 _i_NumFrames, _i_NumberOfThresholds, _f_threshold, _i_height,
                                                 _i_width) == 0
                   ? STATUS_SUCCESS
                   : STATUS_PROCESSING_FAILED;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Averages a stack of images in one of two modes. The frame count serves only the frame average
// and the averaging factor only the recursive average, but both are range-checked in either mode,
// so a frame-average caller must still pass a factor of at least 1. The input must hold iNumImages
// images of height times width pixels, as only the output's size is passed.
unsigned int PostProcessDataAveraging(kelvo32* pInputImage, kelvo32* pOutputImage, kelvo32 iOutputBufferSize,
                                      kelvo32 iNumImages, kelvo32 iAveragingFilterMode, kelvo32 _i_height,
                                      kelvo32 _i_width, kelvo32 iFrameCount, kelvo32 iAveragingFactor) {
  KELVO_CALL_FRAME(call);
  call.Params(
      "Params: pInputImage[%p ]  pOutputImage[%p ]  iOutputBufferSize[ %d ]  iNumImages[ %d ]  "
      "iAveragingFilterMode[ %d ]  _i_height[ %d ]  _i_width[ %d ]  iFrameCount[ %d ]  iAveragingFactor[ %d ]\n",
      static_cast<void*>(pInputImage), static_cast<void*>(pOutputImage), iOutputBufferSize, iNumImages,
      iAveragingFilterMode, _i_height, _i_width, iFrameCount, iAveragingFactor);
  constexpr int kRecursive = 5, kFrameAverage = 6;
  call.Param(1, pInputImage != nullptr)
      .Param(2, pOutputImage != nullptr)
      .Check([&] {
        // The size test stands ahead of the range tests here, while the other calls make it after
        // theirs.
        return ExceedsOutput({_i_height, _i_width, iNumImages}, iOutputBufferSize) ? STATUS_BUFFER_TOO_SMALL
                                                                                   : STATUS_SUCCESS;
      })
      .Param(4, iNumImages >= 0)
      .Param(5, iAveragingFilterMode == kRecursive || iAveragingFilterMode == kFrameAverage)
      .Param(6, _i_height >= 0)
      .Param(7, _i_width >= 0)
      .Param(8, iFrameCount >= 0)
      .Param(9, iAveragingFactor >= 1)
      .Act([&] {
        // This return must stay ahead of the pixel product. With no images the size check sees a
        // product of 0 whatever the height and width, so 65536 x 65536 would get through and
        // overflow the int below.
        if (iNumImages == 0) return STATUS_SUCCESS;
        // With an image the size check bounds the pixel count by the output.
        const int pixels = _i_height * _i_width;
        // Image i starts i times pixels into the stack: with 262144 pixels, image 3 starts at
        // element 786432. The cast makes the multiplication 64 bits wide.
        const auto image = [&](kelvo32* base, int i) { return base + static_cast<int64_t>(i) * pixels; };
        // The recursive average takes the whole stack in one call and finds the images itself, so
        // it needs no loop here.
        if (iAveragingFilterMode == kRecursive) {
          TPostProcess<int32_t>::RecursiveAverage(pInputImage, pOutputImage, iNumImages, pixels, iAveragingFactor);
        } else {
          // One filter object serves the whole loop and is given the images in index order. Making
          // it inside the loop would start a new filter at every image.
          TFrameAverageFilter<int32_t> filter(pixels, iFrameCount);
          for (int i = 0; i < iNumImages; ++i)
            filter.DoFrameAverageFilter(image(pInputImage, i), image(pOutputImage, i));
        }
        // Neither average reports a result that is tested, so this call has no
        // STATUS_PROCESSING_FAILED outcome.
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
