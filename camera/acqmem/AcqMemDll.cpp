#include "AcqMemDll.h"

namespace {

template <typename T>
void SpoolerOperation(int code, AMCallback& r, TLegacySpooler<T>& spooler) {
  T* data = static_cast<T*>(r.mData);
  switch (code) {
    case kAMSpool:
      r.mResult = spooler.Spool(r.mArgument1, data, r.mArgument2) ? 1 : 0;
      break;
    case kAMGetImageSize: {
      unsigned int size = 0;
      r.mResult = spooler.GetImageSize(r.mArgument1, size) ? 1 : 0;
      r.mArgument2 = size;
      break;
    }
    case kAMIsImageAvailable:
      r.mResult = spooler.IsImageAvailable(r.mArgument1) ? 1 : 0;
      break;
    case kAMRetrieve:
      r.mResult = spooler.Retrieve(r.mArgument1, data, r.mArgument2) ? 1 : 0;
      break;
    case kAMGetStem:
      if (r.mStem != nullptr) spooler.GetStem(r.mStem);
      break;
    case kAMGetNumberAvailable:
      r.mArgument1 = spooler.GetNumberAvailable();
      break;
    case kAMReset:
      spooler.Reset();
      break;
    case kAMFinalise:
      spooler.Finalise();
      break;
    default:
      break;
  }
}

}  // namespace

void TAcqMemDll::Callback(int code, AMCallback* record) {
  if (record == nullptr) return;
  AMCallback& r = *record;
  if (code >= kAMGetCircularBufferSize && code <= kAMFree16) {
    if (r.mAllocator == nullptr) return;
    switch (code) {
      case kAMGetCircularBufferSize: {
        unsigned int mebibytes = 0;
        r.mAllocator->GetCircularBufferSize(&mebibytes);
        r.mArgument1 = mebibytes;
        break;
      }
      case kAMAllocate32:
        r.mAllocator->Allocate(r.mBuffer32, r.mArgument1);
        break;
      case kAMAllocate16:
        r.mAllocator->Allocate(r.mBuffer16, r.mArgument1);
        break;
      case kAMFree32:
        r.mAllocator->Free(r.mBuffer32);
        break;
      default:
        r.mAllocator->Free(r.mBuffer16);
        break;
    }
  } else if (code == kAMNewData) {
    if (r.mListener != nullptr) r.mListener->NewData(r.mArgument1, r.mArgument2);
  } else if (code >= kAMSpool && code <= kAMFinalise) {
    if (r.mSpooler == nullptr) return;
    if (r.mPixelBytes == 2) {
      SpoolerOperation(code, r, *static_cast<TLegacySpooler<unsigned short>*>(r.mSpooler));
    } else {
      SpoolerOperation(code, r, *static_cast<TLegacySpooler<unsigned int>*>(r.mSpooler));
    }
  }
}
