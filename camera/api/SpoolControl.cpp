// Whether and how the current camera spools its acquisitions, and how far a
// spooled acquisition has come. SetSpool only records the choice; the next
// preparation builds the store and spooler the method selects.
#include <cstring>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraSlots.h"
#include "Micro.h"
#include "SlotState.h"
#include "kelvo.h"

namespace {

constexpr int kLastMethod = 12;
constexpr int kRamDiskMethod = 4;
constexpr int kCompressedMethod = 8;
// Methods 9 to 12 are the FITS spooler (method 5) with other pixel types.
constexpr int kFirstFitsTypeMethod = 9;
constexpr int kFitsMethod = 5;
constexpr uint32_t kImageFilesPerDirectory = 10;

// A stem the record holds whole, terminator included.
bool StemFits(const char* path) { return std::strlen(path) < static_cast<std::size_t>(AcqData::kTextLength); }

void RecordSpool(AcqData& acq, int active, int method, const char* path) {
  acq.bSpool = active > 0;
  acq.miSpoolMode = method >= kFirstFitsTypeMethod ? kFitsMethod : method;
  acq.miSpoolType = method >= kFirstFitsTypeMethod ? method - 8 : 0;
  acq.mbSpoolRamDisk = method == kRamDiskMethod;
  acq.mAcqMemConfig.Compression = method == kCompressedMethod ? 1 : 0;
  acq.mAcqMemConfig.MultiImageFiles = method > 2 ? 1 : 0;
  acq.mAcqMemConfig.MultiImageFilesPerDirectory = kImageFilesPerDirectory;
  if (path != nullptr) {
    char* stem = new char[AcqData::kTextLength]();
    std::strcpy(stem, path);
    delete[] acq.filePrefix;
    acq.filePrefix = stem;
  }
}

}  // namespace

extern "C" unsigned int SetSpool(int active, int method, char* path, int framebuffersize) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: active[ %d ]  method[ %d ]  path[ %s ]  framebuffersize[ %d ]\n", active, method,
              OutText(path), framebuffersize);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      // Spooling needs a stem, and a stem the record cannot hold would name
      // files somewhere the caller did not ask for.
      .Param(3, [&] { return path != nullptr ? StemFits(path) : active <= 0; })
      .Param(2, method >= 0 && method <= kLastMethod)
      .ActOnController([&](Micro& micro) {
        RecordSpool(*Acquisition[call.Slot()], active, method, path);
        micro.SetAcquisitionPrepared(false);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int SetSpoolThreadCount(int count) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: count[ %d ]\n", count);
  call.NotInitialised().Acquiring(IsAcquiring).Act([] { return STATUS_UNSUPPORTED; });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int GetSpoolProgress(kelvo32* index) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pl_index[%p ]\n", static_cast<void*>(index));
  call.NotInitialised().Param(1, index != nullptr);
  if (!call.Decided() && mMicroStatus[call.Slot()] == kSlotAcquiring) {
    call.ActOnController([&](Micro& micro) {
      *index = 0;
      micro.GetSpoolProgress(index);
      return STATUS_SUCCESS;
    });
  } else {
    call.Act([&] {
      *index = 0;
      return STATUS_SUCCESS;
    });
  }
  return call.Result("Result: ui ret[ %u ]  index[ %d ]\n", call.Code(), Out(index));
}
