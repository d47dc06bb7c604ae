/*
 * Fetches counts into a temporary buffer and turns them into the caller's float values.
 * FloatDataCall checks the array, runs the retrieval and then hands the buffer to Convert, which
 * works from the settings of the call's slot. There a background or reference acquisition replaces
 * the held image, while a signal acquisition goes through ConvertSignal with the images held from
 * earlier runs. The held images, their sizes and the mean M are shared state guarded by
 * referenceDataMutex.
 */
#include "FloatData.h"

#include <memory>
#include <new>

#include "AcqData.h"
#include "AcqTimings.h"
#include "AcquisitionMode.h"
#include "CallFrame.h"
#include "CameraController.h"
#include "FloatConversion.h"
#include "KelvoCriticalSection.h"
#include "SlotState.h"

namespace {

constexpr int kBackgroundAcquisition = 1;
constexpr int kReferenceAcquisition = 2;

// Replaces a held image with count values made by value(i); the old one
// stays when memory runs out. Called with referenceDataMutex held.
template <class Value>
void ReplaceHeld(int32_t*& held, uint32_t& heldCount, uint64_t count, Value value) {
  std::unique_ptr<int32_t[]> fresh(new (std::nothrow) int32_t[count]);
  if (!fresh) return;
  for (uint64_t i = 0; i < count; ++i) fresh[i] = value(i);
  delete[] held;
  held = fresh.release();
  // The narrowing loses nothing: Convert has already refused a count above its 32-bit size.
  heldCount = static_cast<uint32_t>(count);
}

// What the slot's acquisition is and converts to: a background or reference
// acquisition stores its counts; a signal acquisition is converted.
void Convert(AcqData& acq, int slot, const int32_t* in, float* out, uint32_t size) {
  TFloatConversion c;
  c.pixels = FloatImagePixels(acq);
  c.images = FloatImageCount(acq);
  c.fastKinetics = acq.mode == kAcqModeFastKinetics;
  // Held until Convert returns, because ConvertSignal reads bgArray and refArray through plain
  // pointers that ReplaceHeld would delete.
  KelvoUtility::TAutoKelvoCriticalSection hold(referenceDataMutex);
  c.dataType = data_type;
  if (acq.store_type == kBackgroundAcquisition || acq.store_type == kReferenceAcquisition) {
    // These acquisitions deliver plain counts, whatever data type is selected.
    for (uint32_t i = 0; i < size; ++i) out[i] = static_cast<float>(in[i]);
    // Only an image's worth of delivered values can be stored.
    if (c.pixels == 0 || c.pixels > size) return;
    if (acq.store_type == kBackgroundAcquisition) {
      ReplaceHeld(bgArray, bgSize, c.pixels, [&](uint64_t i) { return in[i]; });
      return;
    }
    // A background of another pixel count is ignored and the reference keeps its raw counts. With
    // a matching one, a count of 500 over a background of 100 is stored as 400.
    const bool background = bgArray != nullptr && uint64_t{bgSize} == c.pixels;
    ReplaceHeld(refArray, refSize, c.pixels, [&](uint64_t i) { return background ? in[i] - bgArray[i] : in[i]; });
    // After a failed allocation the old reference may have another size; M then keeps its value.
    if (refArray != nullptr && uint64_t{refSize} == c.pixels) {
      float sum = 0.0f;
      for (uint64_t i = 0; i < c.pixels; ++i) sum += static_cast<float>(refArray[i]);
      M = sum / static_cast<float>(c.pixels);
    }
    return;
  }
  // Only the rules of types 17 and 18 divide by the exposure, so the timings are worked out for
  // them alone.
  if (c.dataType == 17 || c.dataType == 18) {
    AcqTimings timings(acq, slot);
    AcqTimes times;
    timings.GetTimings(&times);
    c.exposure = times[AcqTimes::Exposure];
  }
  c.background = bgArray;
  c.backgroundCount = bgSize;
  c.reference = refArray;
  c.referenceCount = refSize;
  c.referenceMean = M;
  ConvertSignal(c, in, out, size);
}

}  // namespace

unsigned int FloatDataCall(TCallFrame& call, float* array, kelvou32 size, TCountRetrieval retrieve) {
  call.Params("Params: array[%p ]  size[ %u ]\n", static_cast<void*>(array), size);
  std::unique_ptr<int32_t[]> counts;
  call.Param(1, array != nullptr)
      .Check([&]() -> unsigned int {
        counts.reset(new (std::nothrow) int32_t[size == 0 ? 1 : size]);
        if (!counts) return STATUS_MEMORY_OR_FILE_ERROR;
        return retrieve(counts.get(), size);
      })
      .ActOnController([&](ICameraController&) -> unsigned int {
        Convert(*Acquisition[call.Slot()], call.Slot(), counts.get(), array, size);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}
