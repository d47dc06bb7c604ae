/*
 * Builds one array of units from two sources and takes it apart again. Each entry is a chain: a
 * bus wrapper and driver for a camera bus unit, or an opened outside unit, then the hardware
 * object over it, then the calibration over that. mAllocated is set as soon as the array exists
 * but mCount only once every entry is built, so Release can clear a half-built list while lookups,
 * checked against mCount, see none of it.
 */
#include "SpectrographList.h"

#include <memory>

#include "Calibration.h"
#include "Corvella.h"
#include "Corvella240iHardware.h"
#include "CorvellaI2CControl.h"
#include "KelvoOnlyPexarTolvane.h"
#include "MCDI2CInterfaceWrapper.h"
#include "PexarHardware.h"
#include "PexarTolvane.h"

TSpectrographList::TSpectrographList(char* directory) {
  try {
    Build(directory);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so what Build has stored
    // so far must be released here.
    Release();
    throw;
  }
}

TSpectrographList::TSpectrographList(TSpectrographListItem* items, int count)
    : mItems(items), mCount(items != nullptr && count > 0 ? count : 0), mAllocated(mCount) {}

TSpectrographList::~TSpectrographList() { Release(); }

void TSpectrographList::Build(char* directory) {
  mController = new TCorvellaI2CControl(directory);
  TI2CInterface* cameraBus = mController->GetSDKI2CInterface();

  // Counts every outside unit, not only the maker's: a place whose opening
  // finds no unit stays in the list and fails in its later calls.
  std::unique_ptr<TPexarTolvane> counter(new TPexarTolvane(cameraBus));
  const int nOwn = mController->GetNumberDevices();
  int nOther = 0;
  counter->GetDeviceCount(nOther);
  // A negative count would make the array shorter than nOwn: with nOwn 2 and nOther -1, total
  // would be 1 and the first loop would write past the end.
  if (nOther < 0) nOther = 0;
  const int total = nOwn + nOther;
  if (total <= 0) return;

  mItems = new TSpectrographListItem[total];
  // Set before any entry is filled; untouched entries hold null pointers, which Release can delete
  // harmlessly.
  mAllocated = total;
  for (int i = 0; i < nOwn; ++i) {
    TSpectrographListItem& item = mItems[i];
    item.kind = 1;
    item.busWrapper = new TMCDI2CInterfaceWrapper(mController->GetI2CInterface(i));
    item.driver = new Corvella(item.busWrapper, mController->IsDeviceUSB(i));
    item.hardware = new TCorvella240iHardware(item.driver);
    item.calibration = new TCalibration(mController->GetDetectorInterface(i), item.hardware);
  }
  for (int i = nOwn; i < total; ++i) {
    TSpectrographListItem& item = mItems[i];
    item.kind = 2;
    std::unique_ptr<TPexarTolvane> unit(new TKelvoOnly_PexarTolvane(cameraBus));
    // Outside units count from 0 on their own: with nOwn 2, list index 3 opens unit 1.
    unit->Open(i - nOwn);
    item.hardware = new TPexarHardware(unit.get());
    // Given up only after the hardware object exists; if Open or that constructor throws, the
    // unique_ptr still deletes the unit.
    unit.release();
    // No detector for these places: the calibration works only from the
    // pixel width and count set through the library.
    item.calibration = new TCalibration(mController->GetDetectorInterface(i), item.hardware);
  }
  mCount = total;
}

void TSpectrographList::Release() noexcept {
  for (int i = 0; i < mAllocated; ++i) {
    TSpectrographListItem& item = mItems[i];
    delete item.calibration;
    delete item.hardware;
    delete item.driver;
    delete item.busWrapper;
    item = TSpectrographListItem();
  }
  delete[] mItems;
  mItems = nullptr;
  mAllocated = 0;
  mCount = 0;
  delete mController;
  mController = nullptr;
}

TSpectrographHardware* TSpectrographList::GetDevice(int index) {
  return Valid(index) ? mItems[index].hardware : nullptr;
}

TCalibration* TSpectrographList::GetCalibration(int index) {
  return Valid(index) ? mItems[index].calibration : nullptr;
}

Corvella* TSpectrographList::GetRawCorvella(int index) {
  return Valid(index) ? mItems[index].driver : nullptr;
}

int TSpectrographList::GetKind(int index) const { return Valid(index) ? mItems[index].kind : 0; }
