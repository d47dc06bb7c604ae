#include "SpectrographSDK.h"

#include "SpectrographList.h"

TSpectrographSDK* TSpectrographSDK::sInstance = nullptr;
TSpectrographSDK::TListMaker TSpectrographSDK::sListMaker = nullptr;

void TSpectrographSDK::SetListMaker(TListMaker maker) { sListMaker = maker; }

TSpectrographSDK* TSpectrographSDK::Instance() {
  if (sInstance == nullptr) sInstance = new TSpectrographSDK();
  return sInstance;
}

void TSpectrographSDK::Kill() {
  delete sInstance;
  sInstance = nullptr;
}

TSpectrographSDK::~TSpectrographSDK() { delete mList; }

void TSpectrographSDK::CreateSpectrographList(char* directory) {
  // The old list goes first: its controller must unload the camera library
  // before the new one loads it again.
  delete mList;
  mList = nullptr;
  mList = sListMaker != nullptr ? sListMaker(directory) : new TSpectrographList(directory);
}
