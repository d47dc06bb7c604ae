// Buffer queueing and waiting: the calls forward to the device's data source
// and translate its results. The buffers and their order are the source's.
#include "ktcore.h"

#include "Library/CallerWaits.h"
#include "Library/KTCallFrame.h"
#include "Library/OpenHandleTable.h"
#include "core/KTCoreLog.h"

#include <string>

namespace {

// The device's data source, or the code that says why there is none.
int FindDataSource(TKTDevice* device, TDataSource*& source) {
  if (device == nullptr) return KT_ERR_INVALID_HANDLE;
  source = device->GetDataSource();
  return source != nullptr ? KT_SUCCESS : KT_ERR_NOT_IMPLEMENTED;
}

int QueueResult(int internal) {
  switch (internal) {
    case 2: return KT_ERR_BUFFER_FULL;
    case 5: return KT_ERR_INVALID_SIZE;
    case 6: return KT_ERR_INVALID_ALIGNMENT;
    case 7: return KT_ERR_COMM;
    case 10: return KT_ERR_NOMEMORY;
    default: return KT_SUCCESS;
  }
}

int WaitResult(int internal) {
  switch (internal) {
    case 4: return KT_ERR_TIMED_OUT;
    case 1:
    case 7: return KT_ERR_NO_DATA;
    case 3: return KT_ERR_NOT_IMPLEMENTED;
    case 9: return KT_ERR_HARDWARE_OVERFLOW;
    default: return KT_SUCCESS;
  }
}

int Take(TDataSource& source, unsigned char** buffer, int* size) {
  int64_t frameIndex = 0;
  int64_t timeStamp = 0;
  return source.TakeBuffer(buffer, size, &frameIndex, &timeStamp) == 1 ? KT_ERR_NO_DATA : KT_SUCCESS;
}

// The caller's thread waits, observing the source, until it says a filled
// buffer can be taken; then takes one. A consumer that keeps up finds a
// buffer ready; it takes it without a sleeper, whose first update would find
// the same and wake at once. A device that goes while the call waits ends
// the wait with nothing taken.
int WaitOnCallersThread(TKTDevice* device, TDataSource& source, unsigned char** buffer, int* size,
                        unsigned int timeoutMs) {
  if (Take(source, buffer, size) == KT_SUCCESS) return KT_SUCCESS;
  switch (KTCore::WaitOnCallersThread(device, source, timeoutMs)) {
    case KTCore::TCallerWait::TimedOut: return KT_ERR_TIMED_OUT;
    case KTCore::TCallerWait::Abandoned: return KT_ERR_NO_DATA;
    case KTCore::TCallerWait::Actionable: break;
  }
  return Take(source, buffer, size);
}

void* ShownBuffer(unsigned char** buffer) {
  return buffer != nullptr ? static_cast<void*>(*buffer) : nullptr;
}

int ShownSize(const int* size) { return size != nullptr ? *size : 0; }

}  // namespace

extern "C" {

KTCORE_API int KT_QueueBuffer(int handle, unsigned char* buffer, int size) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Ptr[ 0x%p ], PtrSize[ %d ]\n", handle,
             static_cast<void*>(buffer), size);
  int result = KTCore::GuardedCall("KT_QueueBuffer", KT_ERR_COMM, [&]() {
    KTCore::TPinnedDevice device(handle, nullptr);
    if (buffer == nullptr) return KT_ERR_NULL_QUEUE_PTR;
    TDataSource* source = nullptr;
    if (int missing = FindDataSource(device.get(), source)) return missing;
    return QueueResult(source->QueueBuffer(buffer, size));
  });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]\n", result);
  return result;
}

KTCORE_API int KT_WaitBuffer(int handle, unsigned char** buffer, int* size, unsigned int timeoutMs) {
  KT_LIB_LOG(DFL_SDK, DL_Params,
             "Params: Handle[ %d ], Ptr[ 0x%p ], *Ptr[ 0x%p ], PtrSize[ %d ], Timeout[ %u ]\n", handle,
             static_cast<void*>(buffer), ShownBuffer(buffer), ShownSize(size), timeoutMs);
  int result = KTCore::GuardedCall("KT_WaitBuffer", KT_ERR_COMM, [&]() {
    KTCore::TPinnedDevice device(handle, nullptr);
    if (buffer == nullptr) return KT_ERR_NULL_WAIT_PTR;
    if (size == nullptr) return KT_ERR_NULL_PTRSIZE;
    TDataSource* source = nullptr;
    if (int missing = FindDataSource(device.get(), source)) return missing;
    if (source->HandlesWait()) return WaitResult(source->WaitBuffer(buffer, size, timeoutMs));
    return WaitOnCallersThread(device.get(), *source, buffer, size, timeoutMs);
  });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: Ptr[ 0x%p ], PtrSize[ %d ]\n", result,
             ShownBuffer(buffer), ShownSize(size));
  return result;
}

KTCORE_API int KT_Flush(int handle) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ]\n", handle);
  int result = KTCore::GuardedCall("KT_Flush", KT_ERR_COMM, [&]() {
    KTCore::TPinnedDevice device(handle, nullptr);
    TDataSource* source = nullptr;
    if (int missing = FindDataSource(device.get(), source)) return missing;
    return source->Flush() != 0 ? KT_ERR_COMM : KT_SUCCESS;
  });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]\n", result);
  return result;
}

KTCORE_API int KT_FillBufferMode(int handle, int mode) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Mode[ %d ]\n", handle, mode);
  int result = KTCore::GuardedCall("KT_FillBufferMode", KT_ERR_COMM, [&]() {
    KTCore::TPinnedDevice device(handle, nullptr);
    TDataSource* source = nullptr;
    if (int missing = FindDataSource(device.get(), source)) return missing;
    source->SetFillBufferMode(mode == 1);
    return KT_SUCCESS;
  });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]\n", result);
  return result;
}

}  // extern "C"
