// Copying the current camera's acquired images into the caller's arrays.
//
// Every copy runs in the controller step (under globalMutex) and reads the
// images from the acquisition memory through the controller, which repairs
// defective columns and flips and rotates on the way. A size that does not
// match the images is refused before anything is read, so the caller's
// array is untouched; sizes are worked out in 64 bits, so a product that
// does not fit 32 bits is refused, not wrapped. The 16-bit calls convert
// through a 32-bit array when count conversion is on (or, for the whole
// acquisition, a cosmic-ray filter runs), with one conversion for all; only
// the images a copy wrote are converted, so a block the copy skipped keeps
// the caller's values in both widths.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "AcqData.h"
#include "AcquisitionGeometry.h"
#include "CallFrame.h"
#include "CameraSlots.h"
#include "CosmicRayFilter.h"
#include "CountConvert.h"
#include "Micro.h"
#include "SaveSources.h"
#include "SixteenBitConversion.h"
#include "SlotState.h"
#include "kelvo.h"

namespace {

constexpr int32_t kAccumulationAsSeries = 2;

template <class T>
struct TPixel;
template <>
struct TPixel<int32_t> {
  static unsigned int Copy(Micro& micro, int32_t* to, int index, bool record) { return micro.GetData(to, index, record); }
};
template <>
struct TPixel<WORD> {
  static unsigned int Copy(Micro& micro, WORD* to, int index, bool record) {
    return micro.GetWordData(to, index, record);
  }
};

int CountConvertMode(int slot) {
  const TCountConvert* convert = Acquisition[slot] != nullptr ? Acquisition[slot]->GetCountConvertInstance() : nullptr;
  return convert != nullptr ? convert->GetMode() : 0;
}

// The 16-bit twin of a 32-bit copy when counts are converted: copy fills a
// temporary array of blocks blocks of pixels values, marking each block it
// filled, and when it succeeds the blocks it filled are converted into
// array. A block whose image was not copied (not acquired yet, or outside
// what memory holds) keeps the caller's values, as it does in the 32-bit
// copy; the temporary array's other blocks hold nothing.
template <class Copy>
unsigned int ThroughThirtyTwoBits(WORD* array, uint64_t pixels, uint64_t blocks, Copy copy) {
  std::unique_ptr<int32_t[]> values(new (std::nothrow) int32_t[pixels * blocks]);
  if (!values) return STATUS_MEMORY_OR_FILE_ERROR;
  std::vector<bool> filled;
  try {
    filled.assign(blocks, false);
  } catch (const std::bad_alloc&) {
    return STATUS_MEMORY_OR_FILE_ERROR;
  }
  const unsigned int result = copy(values.get(), filled);
  if (result != STATUS_SUCCESS) return result;
  for (uint64_t b = 0; b < blocks; ++b)
    if (filled[b]) ConvertToSixteenBit(values.get() + b * pixels, array + b * pixels, pixels);
  return result;
}

// A whole-or-nothing 32-bit call of size values (the whole acquisition, the
// newest image) through its 16-bit twin's conversion: all of it is filled
// when the call succeeds.
template <class Call32>
unsigned int WholeThroughThirtyTwoBits(WORD* array, kelvou32 size, Call32 call32) {
  return ThroughThirtyTwoBits(array, size, 1, [&](int32_t* values, std::vector<bool>& filled) {
    const unsigned int result = call32(values);
    filled[0] = result == STATUS_SUCCESS;
    return result;
  });
}

bool SeriesMode(const AcqData& acq) { return acq.mode == 3 || (acq.mode == 6 && acq.FrameTransferAcqMode == 1); }

// A size of exactly count images of the slot's current image, which must
// be the image that was prepared.
bool SizeIsImages(int slot, kelvou32 size, uint64_t count) {
  const uint64_t pixels = ImagePixels(*Acquisition[slot]);
  return pixels != 0 && imageSize[slot] == pixels && pixels * count == size;
}

// The size of the new data: the whole series in the series modes, else
// one image.
bool NewDataSizeFits(int slot, kelvou32 size) {
  const AcqData& acq = *Acquisition[slot];
  const int32_t series = SeriesMode(acq) ? acq.number_in_series : 1;
  return series > 0 && SizeIsImages(slot, size, static_cast<uint64_t>(series));
}

// Images first to last into consecutive blocks of P values; a missing
// image leaves its block untouched. filled, when given, marks each block a
// copy filled. The result of the last copy.
template <class T>
unsigned int CopyImages(Micro& micro, T* array, uint64_t pixels, int64_t first, int64_t last, bool record,
                        std::vector<bool>* filled = nullptr) {
  unsigned int result = STATUS_SUCCESS;
  for (int64_t index = first; index <= last; ++index) {
    const uint64_t block = static_cast<uint64_t>(index - first);
    result = TPixel<T>::Copy(micro, array + block * pixels, static_cast<int>(index), record);
    if (filled != nullptr && result == STATUS_SUCCESS) (*filled)[block] = true;
  }
  return result;
}

// Undoes preparation's conversion of an accumulation into a series of
// single images; the mark goes with it.
void RestoreAccumulation(int slot, AcqData& acq) {
  acq.mode = 2;
  acq.no_of_accumulations = acq.number_in_series;
  acq.accumulate_cycle_time = acq.kinetic_cycle_time;
  acq.mUserTimes.Accumulation = acq.kinetic_cycle_time;
  acq.number_in_series = 1;
  UpdateAcqStruct(slot);
  TempMode[slot] = 0;
}

// The whole acquisition, with the controller step held.
template <class T>
unsigned int ReadAcquisition(int slot, Micro& micro, T* array, kelvou32 size) {
  AcqData& acq = *Acquisition[slot];
  const uint64_t pixels = ImagePixels(acq);
  const int32_t images = ImageCount(acq);
  const uint64_t n = images > 0 ? static_cast<uint64_t>(images) : 0;
  const bool leadingImage = acq.mode == 9 && !acq.bFalcor;
  const int filter = mFilter.mode;
  const bool convertedAccumulation = filter == 2 && TempMode[slot] == kAccumulationAsSeries;
  uint64_t values = size + (leadingImage ? pixels : 0);
  if (convertedAccumulation) {
    if (pixels == 0 || size != pixels) return STATUS_PARAM2_INVALID;
    values = pixels * n;
  } else if (pixels == 0 || pixels * n != values || imageSize[slot] != pixels) {
    return STATUS_PARAM2_INVALID;
  }

  std::unique_ptr<T[]> own;
  T* buffer = array;
  if (values != size) {
    own.reset(new (std::nothrow) T[values]);
    if (!own) return STATUS_MEMORY_OR_FILE_ERROR;
    buffer = own.get();
  }
  for (uint64_t k = 0; k < n; ++k) {
    const unsigned int read = TPixel<T>::Copy(micro, buffer + k * pixels, static_cast<int>(k + 1), false);
    if (read != STATUS_SUCCESS) return read;
  }
  const uint64_t skipped = leadingImage ? pixels : 0;
  if constexpr (std::is_same<T, int32_t>::value) {
    if (filter == 1) RayRemove1(buffer + skipped, size, leadingImage ? n - 1 : n, acq);
    if (filter == 2) RayRemove2(buffer, pixels, n, convertedAccumulation);
  }
  uint64_t delivered = n;
  if (convertedAccumulation) {
    RestoreAccumulation(slot, acq);
    delivered = 1;
  }
  if (acq.mode == 9) delivered = UserSeriesLength[slot] > 0 ? static_cast<uint64_t>(UserSeriesLength[slot]) : 0;
  if (buffer != array) {
    const uint64_t count = std::min<uint64_t>(delivered * pixels, size);
    std::copy(buffer + skipped, buffer + skipped + count, array);
  }
  return STATUS_SUCCESS;
}

// Images first to last of the acquisition as ReadAcquisition gives them
// for size values, where a piece reads as the whole does: no filter over the
// series (which also takes an accumulation read as a series back) and no
// leading image to drop. The first piece also reads the last image, into
// the piece's room, so that a series that memory no longer holds whole is
// refused as the whole read refuses it.
unsigned int ReadAcquisitionPiece(int slot, Micro& micro, uint32_t first, uint32_t last, int32_t* array,
                                  kelvou32 size) {
  const AcqData& acq = *Acquisition[slot];
  if (acq.mode == 9 || mFilter.mode != 0) return STATUS_UNSUPPORTED;
  const uint64_t pixels = ImagePixels(acq);
  const int32_t images = ImageCount(acq);
  const uint64_t n = images > 0 ? static_cast<uint64_t>(images) : 0;
  if (pixels == 0 || pixels * n != size || imageSize[slot] != pixels) return STATUS_PARAM2_INVALID;
  if (first < 1 || first > last || last > n) return STATUS_PARAM1_INVALID;
  if (first == 1 && last < n) {
    const unsigned int read = TPixel<int32_t>::Copy(micro, array, static_cast<int>(n), false);
    if (read != STATUS_SUCCESS) return read;
  }
  for (uint64_t k = first; k <= last; ++k) {
    const unsigned int read = TPixel<int32_t>::Copy(micro, array + (k - first) * pixels, static_cast<int>(k), false);
    if (read != STATUS_SUCCESS) return read;
  }
  return STATUS_SUCCESS;
}

// New images: the series acquired so far, or the newest new image. filled,
// when given, marks each block a copy filled.
template <class T>
unsigned int ReadNewData(int slot, Micro& micro, T* array, bool wholeSeriesFor16, std::vector<bool>* filled = nullptr) {
  const AcqData& acq = *Acquisition[slot];
  const uint64_t pixels = imageSize[slot];
  if (SeriesMode(acq)) {
    int total = acq.number_in_series;
    if (!wholeSeriesFor16) {
      micro.GetTotalNumberImagesAcquired(&total);
      // Never more images than the caller's array holds.
      total = std::min(total, acq.number_in_series);
    }
    if (total <= 0) return STATUS_SUCCESS;
    return CopyImages(micro, array, pixels, 1, total, true, filled);
  }
  int first = 0, last = 0;
  const unsigned int fresh = micro.GetNumberNewImages(&first, &last);
  if (fresh != STATUS_SUCCESS) return fresh;
  return CopyImages(micro, array, pixels, last, last, true, filled);
}

// The checks of a range against what memory holds: validfirst and
// validlast receive the part of the range that memory holds, and size must
// be that of the requested range. The range itself is then copied block by
// block.
unsigned int RangeChecks(Micro& micro, kelvo32 first, kelvo32 last, kelvo32* validfirst, kelvo32* validlast, int slot,
                         kelvou32 size) {
  int availableFirst = 0, availableLast = 0;
  const unsigned int held = micro.GetNumberAvailableImages(&availableFirst, &availableLast);
  if (held != STATUS_SUCCESS) return held;
  *validfirst = std::max(first, availableFirst);
  *validlast = std::min(last, availableLast);
  if (!SizeIsImages(slot, size, static_cast<uint64_t>(int64_t{last} - first + 1))) return STATUS_PARAM4_INVALID;
  return STATUS_SUCCESS;
}

// The checks every copying call makes first, in their order.
TCallFrame& CopyChecks(TCallFrame& call, int arrayPosition, const void* array) {
  return call.NotInitialised()
      .Failed()
      .Param(arrayPosition, array != nullptr)
      .Check([&] { return Acquisition[call.Slot()]->sub_images != nullptr ? STATUS_SUCCESS : STATUS_NOT_INITIALISED; });
}

}  // namespace

extern "C" unsigned int GetAcquiredData(kelvo32* array, kelvou32 size) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pl_array[%p ]  size[ %u ]\n", static_cast<void*>(array), size);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Failed()
      .Param(1, array != nullptr)
      .Check([&] { return Acquisition[call.Slot()]->sub_images != nullptr ? STATUS_SUCCESS : STATUS_NOT_INITIALISED; })
      .ActOnController([&](Micro& micro) { return ReadAcquisition(call.Slot(), micro, array, size); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int ktsys_GetAcquiredImages(uint32_t first, uint32_t last, int32_t* array, uint32_t size) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Failed()
      .Param(1, array != nullptr)
      .Check([&] { return Acquisition[call.Slot()]->sub_images != nullptr ? STATUS_SUCCESS : STATUS_NOT_INITIALISED; })
      .ActOnController(
          [&](Micro& micro) { return ReadAcquisitionPiece(call.Slot(), micro, first, last, array, size); });
  return call.Code();
}

extern "C" unsigned int GetAcquiredData16(WORD* array, kelvou32 size) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pw_array[%p ]  size[ %u ]\n", static_cast<void*>(array), size);
  call.NotInitialised().Acquiring(IsAcquiring).Failed().Param(1, array != nullptr);
  if (!call.Decided() && (CountConvertMode(call.Slot()) != 0 || mFilter.mode != 0)) {
    // A filtered or converted acquisition is read as counts and converted.
    call.Act([&] {
      return WholeThroughThirtyTwoBits(array, size, [&](int32_t* values) { return GetAcquiredData(values, size); });
    });
  } else {
    call.Check([&] { return Acquisition[call.Slot()]->sub_images != nullptr ? STATUS_SUCCESS : STATUS_NOT_INITIALISED; })
        .ActOnController([&](Micro& micro) {
          const int32_t before = mTransferMode[call.Slot()];
          mTransferMode[call.Slot()] = 1;
          const unsigned int result = ReadAcquisition(call.Slot(), micro, array, size);
          mTransferMode[call.Slot()] = before;
          return result;
        });
  }
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int GetNewData(kelvo32* array, kelvou32 size) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pl_array[%p ]  size[ %u ]\n", static_cast<void*>(array), size);
  CopyChecks(call, 1, array)
      .Param(2, [&] { return NewDataSizeFits(call.Slot(), size); })
      .ActOnController([&](Micro& micro) { return ReadNewData(call.Slot(), micro, array, false); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int GetNewData16(WORD* array, kelvou32 size) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pw_array[%p ]  size[ %u ]\n", static_cast<void*>(array), size);
  const int slot = call.Slot();
  CopyChecks(call, 1, array).Param(2, [&] { return NewDataSizeFits(slot, size); });
  if (!call.Decided() && CountConvertMode(slot) != 0) {
    // The images acquired so far as counts, converted.
    call.ActOnController([&](Micro& micro) {
      const uint64_t pixels = imageSize[slot];
      return ThroughThirtyTwoBits(array, pixels, size / pixels, [&](int32_t* values, std::vector<bool>& filled) {
        return ReadNewData(slot, micro, values, false, &filled);
      });
    });
  } else {
    call.ActOnController([&](Micro& micro) { return ReadNewData(slot, micro, array, true); });
  }
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int GetAllDMAData(kelvo32* array, kelvou32 size) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pl_array[%p ]  size[ %u ]\n", static_cast<void*>(array), size);
  uint64_t count = 1;
  CopyChecks(call, 1, array)
      .CheckController([&](Micro& micro) {
        const AcqData& acq = *Acquisition[call.Slot()];
        if (SeriesMode(acq)) count = acq.number_in_series > 0 ? static_cast<uint64_t>(acq.number_in_series) : 0;
        if (acq.mode == 5 || acq.mode == 7) count = micro.GetImagesPerDMACount();
        return count > 0 && SizeIsImages(call.Slot(), size, count) ? STATUS_SUCCESS : STATUS_PARAM2_INVALID;
      })
      .ActOnController([&](Micro& micro) {
        unsigned int result = STATUS_SUCCESS;
        for (uint64_t k = 0; k < count; ++k)
          result = micro.GetDMAData(array + k * imageSize[call.Slot()], static_cast<int>(k + 1));
        return result;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int GetMostRecentImage(kelvo32* array, kelvou32 size) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pl_array[%p ]  size[ %u ]\n", static_cast<void*>(array), size);
  CopyChecks(call, 1, array)
      .Param(2, [&] { return SizeIsImages(call.Slot(), size, 1); })
      .ActOnController([&](Micro& micro) { return micro.GetMostRecentData(array); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int GetMostRecentImage16(WORD* array, kelvou32 size) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pw_array[%p ]  size[ %u ]\n", static_cast<void*>(array), size);
  CopyChecks(call, 1, array);
  if (!call.Decided() && CountConvertMode(call.Slot()) != 0) {
    call.Act([&] {
      return WholeThroughThirtyTwoBits(array, size, [&](int32_t* values) { return GetMostRecentImage(values, size); });
    });
  } else {
    call.Param(2, [&] { return SizeIsImages(call.Slot(), size, 1); }).ActOnController([&](Micro& micro) {
      return micro.GetMostRecentWordData(array);
    });
  }
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int GetImages(kelvo32 first, kelvo32 last, kelvo32* array, kelvou32 size, kelvo32* validfirst,
                                  kelvo32* validlast) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: first[ %d ]  last[ %d ]  pl_array[%p ]  size[ %u ]  validfirst[%p ]  validlast[%p ]\n", first,
              last, static_cast<void*>(array), size, static_cast<void*>(validfirst), static_cast<void*>(validlast));
  CopyChecks(call, 3, array)
      .Param(5, validfirst != nullptr)
      .Param(6, validlast != nullptr)
      .Param(2, last >= first)
      .ActOnController([&](Micro& micro) {
        const unsigned int checked = RangeChecks(micro, first, last, validfirst, validlast, call.Slot(), size);
        if (checked != STATUS_SUCCESS) return checked;
        return CopyImages(micro, array, imageSize[call.Slot()], first, last, true);
      });
  return call.Result("Result: ui ret[ %u ]  validfirst[ %d ]  validlast[ %d ]\n", call.Code(), Out(validfirst),
                     Out(validlast));
}

extern "C" unsigned int GetImages16(kelvo32 first, kelvo32 last, WORD* array, kelvou32 size, kelvo32* validfirst,
                                    kelvo32* validlast) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: first[ %d ]  last[ %d ]  pw_array[%p ]  size[ %u ]  validfirst[%p ]  validlast[%p ]\n", first,
              last, static_cast<void*>(array), size, static_cast<void*>(validfirst), static_cast<void*>(validlast));
  const int slot = call.Slot();
  CopyChecks(call, 3, array)
      .Param(5, validfirst != nullptr)
      .Param(6, validlast != nullptr)
      .Param(2, last >= first)
      .ActOnController([&](Micro& micro) {
        const unsigned int checked = RangeChecks(micro, first, last, validfirst, validlast, slot, size);
        if (checked != STATUS_SUCCESS) return checked;
        const uint64_t pixels = imageSize[slot];
        if (CountConvertMode(slot) == 0) return CopyImages(micro, array, pixels, first, last, true);
        // The range as counts, converted.
        return ThroughThirtyTwoBits(array, pixels, size / pixels, [&](int32_t* values, std::vector<bool>& filled) {
          return CopyImages(micro, values, pixels, first, last, true, &filled);
        });
      });
  return call.Result("Result: ui ret[ %u ]  validfirst[ %d ]  validlast[ %d ]\n", call.Code(), Out(validfirst),
                     Out(validlast));
}

namespace {

// The oldest new image through the range call, whose array and size codes
// are this call's first and second.
template <class T, class Range>
unsigned int OldestImage(T* array, kelvou32 size, Range range) {
  int first = 0, last = 0;
  const unsigned int fresh = GetNumberNewImages(&first, &last);
  if (fresh != STATUS_SUCCESS) return fresh;
  int validFirst = 0, validLast = 0;
  const unsigned int result = range(first, first, array, size, &validFirst, &validLast);
  if (result == STATUS_PARAM3_INVALID) return STATUS_PARAM1_INVALID;
  if (result == STATUS_PARAM4_INVALID) return STATUS_PARAM2_INVALID;
  return result;
}

}  // namespace

extern "C" unsigned int GetOldestImage(kelvo32* array, kelvou32 size) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pl_array[%p ]  size[ %u ]\n", static_cast<void*>(array), size);
  call.Act([&] { return OldestImage(array, size, GetImages); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int GetOldestImage16(WORD* array, kelvou32 size) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pw_array[%p ]  size[ %u ]\n", static_cast<void*>(array), size);
  call.Act([&] { return OldestImage(array, size, GetImages16); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

namespace {

template <class Query>
unsigned int CountImages(const char* signature, int line, kelvo32* first, kelvo32* last, Query query) {
  TCallFrame call(signature, line);
  call.Params("Params: pl_first[%p ]  pl_last[%p ]\n", static_cast<void*>(first), static_cast<void*>(last));
  call.NotInitialised()
      .Param(1, first != nullptr)
      .Param(2, last != nullptr)
      .Failed()
      .ActOnController([&](Micro& micro) { return query(micro); });
  return call.Result("Result: ui ret[ %u ]  first[ %d ]  last[ %d ]\n", call.Code(), Out(first), Out(last));
}

}  // namespace

extern "C" unsigned int GetNumberAvailableImages(kelvo32* first, kelvo32* last) {
  return CountImages(__PRETTY_FUNCTION__, __LINE__, first, last,
                     [&](Micro& micro) { return micro.GetNumberAvailableImages(first, last); });
}

extern "C" unsigned int GetNumberNewImages(kelvo32* first, kelvo32* last) {
  return CountImages(__PRETTY_FUNCTION__, __LINE__, first, last,
                     [&](Micro& micro) { return micro.GetNumberNewImages(first, last); });
}

extern "C" unsigned int GetSizeOfCircularBuffer(kelvo32* index) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pl_index[%p ]\n", static_cast<void*>(index));
  call.NotInitialised()
      .Param(1, index != nullptr)
      .Check([] { return PrepareAcquisition(); })
      .ActOnController([&](Micro& micro) { return micro.GetSizeOfCircularBuffer(index); });
  return call.Result("Result: ui ret[ %u ]  index[ %d ]\n", call.Code(), Out(index));
}
