// User feature callbacks: one TFeatureCallback observer per registration,
// kept in gblFeatureCallbacks in registration order.
#include "ktcore.h"

#include "Library/CallbackRegistry.h"
#include "Library/OpenHandleTable.h"
#include "Library/KTCallFrame.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

std::list<TFeatureCallback*> gblFeatureCallbacks;

namespace {

// Registrations, unregistrations, closes and device removals may come from
// different threads. Never held while a user function runs or a feature is
// attached to or detached from.
std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

// Registrations one thread is taking out now. A close, a device removal and
// an unregistration may meet on the same registration: the first to claim
// it alone detaches and frees it; the others leave it alone.
std::set<TFeatureCallback*>& InRemoval() {
  static std::set<TFeatureCallback*> claimed;
  return claimed;
}

// Called with the registry lock held.
bool Claimable(TFeatureCallback* callback) { return InRemoval().count(callback) == 0; }

// Gives up a claim; the registration leaves the registry too when it went.
void Release(TFeatureCallback* callback, bool gone) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  InRemoval().erase(callback);
  if (gone) {
    gblFeatureCallbacks.remove(callback);
  }
}

// Detaches and frees a registration this thread has claimed. A refused
// detach (it throws) leaves the registration whole; when its device has gone
// it forgets the feature, so nothing later touches the freed feature.
void Unregister(TFeatureCallback* callback, bool deviceGone) {
  try {
    if (TKTFeature* feature = callback->GetFeature()) {
      feature->Detach(callback);
      callback->ForgetFeature();
    }
  } catch (...) {
    if (deviceGone) {
      callback->ForgetFeature();
    }
    Release(callback, false);
    throw;
  }
  Release(callback, true);
  delete callback;
}

}  // namespace

TFeatureCallback::TFeatureCallback(int handle, std::wstring featureName, TKTFeature* feature,
                                   FeatureCallback callback)
    : TFeatureCallback(handle, std::move(featureName), feature, callback, nullptr) {}

TFeatureCallback::TFeatureCallback(int handle, std::wstring featureName, TKTFeature* feature,
                                   FeatureCallback callback, void* context)
    : mFeatureName(std::move(featureName)),
      mCallback(callback),
      mHandle(handle),
      mpFeature(feature),
      mpContext(context) {
  if (mpFeature != nullptr) {
    mpFeature->Attach(this);
  }
}

TFeatureCallback::~TFeatureCallback() {
  if (mpFeature == nullptr) {
    return;
  }
  try {
    mpFeature->Detach(this);
  } catch (const std::exception& error) {
    KT_LIB_LOG(DFL_SDK, DL_Error, "%s\n", error.what());
  }
}

void TFeatureCallback::Update(TSubject*) {
  if (mCallback == nullptr) {
    return;
  }
  KT_LIB_LOG(DFL_SDK, DL_Trace, "Params: Handle[ %d ], Feature[ %ls ], Context[ 0x%p ]\n",
             mHandle, mFeatureName.c_str(), mpContext);
  mCallback(mHandle, mFeatureName.c_str(), mpContext);
}

namespace KTCore {

void RemoveCallbacksOfHandle(int handle, bool deviceGone) {
  std::vector<TFeatureCallback*> ofHandle;
  {
    std::lock_guard<std::mutex> hold(RegistryLock());
    for (TFeatureCallback* callback : gblFeatureCallbacks) {
      if (callback->GetHandle() == handle && Claimable(callback)) {
        InRemoval().insert(callback);
        ofHandle.push_back(callback);
      }
    }
  }
  for (TFeatureCallback* callback : ofHandle) {
    try {
      Unregister(callback, deviceGone);
    } catch (const std::exception& error) {
      KT_LIB_LOG(DFL_SDK, DL_Error, "%s\n", error.what());
    }
  }
}

}  // namespace KTCore

void UnregisterAllCallBacks(int handle) { KTCore::RemoveCallbacksOfHandle(handle, false); }

extern "C" KTCORE_API int KT_RegisterFeatureCallback(int handle, const wchar_t* feature,
                                                     FeatureCallback callback, void* context) {
  KT_LIB_LOG(DFL_SDK, DL_Params,
             "Params: Handle[ %d ], Feature[ %ls ], EvCallback[0x%p ], Context[ 0x%p ]\n", handle,
             feature != nullptr ? feature : L"NULL", reinterpret_cast<void*>(callback), context);
  int result = KTCore::GuardedCall("KT_RegisterFeatureCallback", KT_ERR_COMM, [&]() {
    std::wstring name = feature != nullptr ? feature : L"";
    KTCore::TPinnedDevice pinned(handle, feature);
    TKTDevice* device = pinned.get();
    if (feature == nullptr) return KT_ERR_NULL_FEATURE;
    if (callback == nullptr) return KT_ERR_NULL_EVCALLBACK;
    if (device == nullptr) return KT_ERR_INVALID_HANDLE;
    TKTFeature* target = device->GetFeature(feature);
    if (target == nullptr || !target->IsImplemented()) return KT_ERR_NOT_IMPLEMENTED;
    auto* registration = new TFeatureCallback(handle, name, target, callback, context);
    std::lock_guard<std::mutex> hold(RegistryLock());
    gblFeatureCallbacks.push_back(registration);
    return KT_SUCCESS;
  });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]\n", result);
  return result;
}

extern "C" KTCORE_API int KT_UnregisterFeatureCallback(int handle, const wchar_t* feature,
                                                       FeatureCallback callback, void* context) {
  KT_LIB_LOG(DFL_SDK, DL_Params,
             "Params: Handle[ %d ], Feature[ %ls ], EvCallback[0x%p ], Context[ 0x%p ]\n", handle,
             feature != nullptr ? feature : L"NULL", reinterpret_cast<void*>(callback), context);
  // A detach refused because the callback's own notification is running on
  // this thread leaves the registration in place and reports a failure.
  int result = KTCore::GuardedCall("KT_UnregisterFeatureCallback", KT_ERR_COMM, [&]() {
    if (feature == nullptr) return KT_ERR_NULL_FEATURE;
    if (callback == nullptr) return KT_ERR_NULL_EVCALLBACK;
    TFeatureCallback* match = nullptr;
    {
      std::lock_guard<std::mutex> hold(RegistryLock());
      for (TFeatureCallback* entry : gblFeatureCallbacks) {
        if (entry->GetHandle() == handle && entry->GetFeatureID() == feature &&
            entry->GetFeatureCallback() == callback && entry->GetContext() == context &&
            Claimable(entry)) {
          InRemoval().insert(entry);
          match = entry;
          break;
        }
      }
    }
    if (match != nullptr) {
      Unregister(match, false);
    }
    return KT_SUCCESS;
  });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]\n", result);
  return result;
}
