#include "Library/AllDevices.h"

#include "Library/CallbackRegistry.h"
#include "Library/OpenHandleTable.h"
#include "core/KTCoreLog.h"

#include <algorithm>
#include <vector>

AllDevices Devices;

const char* const DEVICES_STILL_OPEN =
    "Error - Camera devices still opened whilst trying to finalize library";

namespace {

// The position of the n-th (from 0) element that satisfies the predicate, or
// last; a negative n never reaches 0 and ends at last.
template <typename Iterator, typename Predicate>
Iterator findNth(Iterator first, Iterator last, int n, Predicate predicate) {
  while (true) {
    Iterator found = std::find_if(first, last, predicate);
    if (n == 0 || found == last) {
      return found;
    }
    first = std::next(found);
    --n;
  }
}

}  // namespace

AllDevices::AllDevices()
    : mNotFoundValue{nullptr, nullptr, -1, 0}, mNotFound{nullptr, nullptr, -1, 0} {}

TDeviceListItem& AllDevices::Find(const std::wstring& name, int index) {
  KelvoUtility::TAutoKelvoCriticalSection hold(mLock);
  auto found = findNth(mList.begin(), mList.end(), index, [&name](const TDeviceListItem& item) {
    return name.empty() || item.source->name == name;
  });
  if (found == mList.end()) {
    // Callers only read it, but it must read as "no device" whatever happened.
    mNotFound = mNotFoundValue;
    return mNotFound;
  }
  return *found;
}

// Every buffer and feature call comes through here: the caller holds the
// lock already.
TDeviceListItem* AllDevices::FindHandle(int handle) {
  for (TDeviceListItem& item : mList) {
    if (item.handle == handle) {
      return &item;
    }
  }
  return nullptr;
}

void AllDevices::SetHandle(TDeviceListItem& item, int handle) {
  KelvoUtility::TAutoKelvoCriticalSection hold(mLock);
  item.handle = handle;
  PublishHandles();
}

void AllDevices::PublishHandles() {
  std::vector<KTCore::OpenHandle> open;
  for (const TDeviceListItem& item : mList) {
    if (item.handle != -1) open.push_back(KTCore::OpenHandle{item.handle, item.device});
  }
  KTCore::PublishOpenHandles(std::move(open));
}

void AllDevices::NewDevice(TKTDevice* device, DeviceSourceRecord* source) {
  KelvoUtility::TAutoKelvoCriticalSection hold(mLock);
  mList.push_back(TDeviceListItem{device, source, -1, 0});
}

void AllDevices::DeviceRemoved(TKTDevice* device) {
  int handle = -1;
  {
    KelvoUtility::TAutoKelvoCriticalSection hold(mLock);
    auto found = std::find_if(mList.begin(), mList.end(),
                              [device](const TDeviceListItem& item) { return item.device == device; });
    if (found == mList.end()) {
      return;
    }
    handle = found->handle;
    mList.erase(found);
    if (handle != -1) PublishHandles();
  }
  // The device is still valid until this report returns: calls still
  // running on it end first.
  KTCore::WaitUntilUnreachable({device});
  if (handle != -1) {
    KTCore::RemoveCallbacksOfHandle(handle, true);
  }
}

int AllDevices::RemoveSource(const DeviceSourceRecord* source) {
  std::vector<TKTDevice*> removed;
  {
    KelvoUtility::TAutoKelvoCriticalSection hold(mLock);
    bool wasOpen = false;
    for (const TDeviceListItem& item : mList) {
      if (item.source == source) {
        removed.push_back(item.device);
        wasOpen = wasOpen || item.handle != -1;
      }
    }
    mList.remove_if([source](const TDeviceListItem& item) { return item.source == source; });
    if (wasOpen) PublishHandles();
  }
  // Closed devices too: a call that found one before its close may still run.
  KTCore::WaitUntilUnreachable(removed);
  return static_cast<int>(removed.size());
}

void AllDevices::ValidateNoOpenConnections() {
  KelvoUtility::TAutoKelvoCriticalSection hold(mLock);
  for (const TDeviceListItem& item : mList) {
    if (item.openCount != 0) {
      KT_LIB_LOG(DFL_SDK, DL_Params, "%s\n", DEVICES_STILL_OPEN);
      throw TKTCoreException(std::string(DEVICES_STILL_OPEN));
    }
  }
}

int AllDevices::Count() {
  KelvoUtility::TAutoKelvoCriticalSection hold(mLock);
  return static_cast<int>(mList.size());
}

int AllDevices::CountOf(const std::wstring& name) {
  KelvoUtility::TAutoKelvoCriticalSection hold(mLock);
  return static_cast<int>(std::count_if(mList.begin(), mList.end(),
                                        [&name](const TDeviceListItem& item) {
                                          return item.source->name == name;
                                        }));
}
