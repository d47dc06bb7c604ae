// The list of every device the device sources reported, in the order they
// arrived, with the handle and open count of each.
//
// Sources may report from threads of their own, so the list is guarded; the
// lock is never held while a feature is detached from, since a notification
// that holds a feature's lock may run a user callback that calls back in.
// Callers hold it across several of the list's own calls and while a device
// opens or closes, whose notifications may call back in on the same thread,
// so the lock is recursive.
#ifndef KTCORE_LIBRARY_ALLDEVICES_H
#define KTCORE_LIBRARY_ALLDEVICES_H

#include "DeviceSources/TDeviceFactory.h"
#include "KelvoCriticalSection.h"

#include <cstdint>
#include <list>
#include <string>

struct TDeviceListItem {
  TKTDevice* device;           // not owned
  DeviceSourceRecord* source;  // the library that reported it
  int handle;                  // -1 while closed
  uint16_t openCount;
};

class AllDevices {
 public:
  AllDevices();

  KelvoUtility::TKelvoCriticalSection& Lock() { return mLock; }

  // The index-th entry (from 0) among those of the named library, or among
  // all when the name is empty; the not-found entry when there are not that
  // many. Valid while the caller holds Lock().
  TDeviceListItem& Find(const std::wstring& name, int index);
  bool IsNotFound(const TDeviceListItem& item) const { return &item == &mNotFound; }
  // The open entry of the handle, or null. Valid while Lock() is held.
  TDeviceListItem* FindHandle(int handle);
  // Gives the entry its handle (-1: closed) and publishes the table the
  // calls look their handles up in. The caller holds Lock().
  void SetHandle(TDeviceListItem& item, int handle);

  void NewDevice(TKTDevice* device, DeviceSourceRecord* source);
  // Erases the first entry of the device. An open entry's callbacks go with
  // it: its features go with the device. Returns once no call of another
  // thread is still running on the device (it is destroyed after).
  void DeviceRemoved(TKTDevice* device);
  // Erases what a source left in the list when it was disconnected: its
  // record and library are about to go. Answers how many entries went, once
  // no call of another thread is still running on one of them.
  int RemoveSource(const DeviceSourceRecord* source);
  // Throws TKTCoreException when an entry is open.
  void ValidateNoOpenConnections();

  int Count();
  int CountOf(const std::wstring& name);

 private:
  void PublishHandles();

  KelvoUtility::TKelvoCriticalSection mLock;
  std::list<TDeviceListItem> mList;
  const TDeviceListItem mNotFoundValue;
  TDeviceListItem mNotFound;
};

extern AllDevices Devices;

extern const char* const DEVICES_STILL_OPEN;

#endif
