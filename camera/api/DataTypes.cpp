// The data type and the background and reference images that float
// retrieval converts with. They belong to the whole library: every slot
// uses the same ones. referenceDataMutex guards them, so an array is never
// freed while another thread reads it.
#include "DataTypes.h"

#include <algorithm>
#include <new>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraSlots.h"
#include "KelvoCriticalSection.h"
#include "Micro.h"
#include "SlotState.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

constexpr int kFirstDataType = 1;
constexpr int kLastDataType = 18;

// Replaces a held image with a copy of size values, or answers
// STATUS_MEMORY_OR_FILE_ERROR with the old one kept.
unsigned int ReplaceImage(int32_t*& held, uint32_t& heldSize, const int32_t* values, uint32_t size) {
  int32_t* copy = new (std::nothrow) int32_t[size];
  if (copy == nullptr) return STATUS_MEMORY_OR_FILE_ERROR;
  std::copy(values, values + size, copy);
  int32_t* old = nullptr;
  {
    KelvoUtility::TAutoKelvoCriticalSection hold(referenceDataMutex);
    old = held;
    held = copy;
    heldSize = size;
  }
  delete[] old;
  return STATUS_SUCCESS;
}

// Copies a held image of exactly size values out (zeros when none is held);
// STATUS_PARAM2_INVALID for another size.
unsigned int CopyImage(const int32_t* held, uint32_t heldSize, int32_t* array, uint32_t size) {
  if (size != heldSize) return STATUS_PARAM2_INVALID;
  if (held != nullptr)
    std::copy(held, held + size, array);
  else
    std::fill(array, array + size, 0);
  return STATUS_SUCCESS;
}

// The calls that replace or copy out a held image: checks, then the action.
unsigned int StoreCall(TCallFrame& call, int32_t*& held, uint32_t& heldSize, kelvo32* array, kelvou32 size) {
  call.Params("Params: array[%p ]  size[ %u ]\n", static_cast<void*>(array), size);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Param(1, array != nullptr)
      .Param(2, size != 0)
      .Act([&] { return ReplaceImage(held, heldSize, array, size); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

template <class AfterCopy>
unsigned int CopyCall(TCallFrame& call, int32_t* const& held, const uint32_t& heldSize, kelvo32* array,
                      kelvou32 size, AfterCopy afterCopy) {
  call.Params("Params: array[%p ]  size[ %u ]\n", static_cast<void*>(array), size);
  call.NotInitialised().Acquiring(IsAcquiring).Param(1, array != nullptr).Act([&] {
    KelvoUtility::TAutoKelvoCriticalSection hold(referenceDataMutex);
    const unsigned int result = CopyImage(held, heldSize, array, size);
    if (result == STATUS_SUCCESS) afterCopy();
    return result;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // namespace

extern "C" unsigned int SetBackground(kelvo32* array, kelvou32 size) {
  KELVO_CALL_FRAME(call);
  return StoreCall(call, bgArray, bgSize, array, size);
}

extern "C" unsigned int GetBackground(kelvo32* array, kelvou32 size) {
  KELVO_CALL_FRAME(call);
  return CopyCall(call, bgArray, bgSize, array, size, [] {});
}

unsigned int SetReference(kelvo32* array, kelvou32 size) {
  KELVO_CALL_FRAME(call);
  return StoreCall(call, refArray, refSize, array, size);
}

unsigned int GetReference(kelvo32* array, kelvou32 size) {
  KELVO_CALL_FRAME(call);
  return CopyCall(call, refArray, refSize, array, size, [&] {
    if (size == 0) return;
    float sum = 0.0f;
    for (uint32_t i = 0; i < size; ++i) sum += static_cast<float>(array[i]);
    M = sum / static_cast<float>(size);
  });
}

extern "C" unsigned int SetDataType(int type) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: type[ %d ]\n", type);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Param(1, type >= kFirstDataType && type <= kLastDataType)
      .ActOnController([&](Micro& micro) {
        {
          KelvoUtility::TAutoKelvoCriticalSection hold(referenceDataMutex);
          data_type = type;
        }
        Acquisition[call.Slot()]->data_type = type;
        MarkForUpload(call, micro, TPrepared::kKeep);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}
