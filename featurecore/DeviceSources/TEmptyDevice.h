// A device without features: the system device of a library that has none.
#ifndef KTCORE_DEVICESOURCES_TEMPTYDEVICE_H
#define KTCORE_DEVICESOURCES_TEMPTYDEVICE_H

#include "ktcore.h"

// Open and Close answer 0 and every lookup answers null, so a caller must check each result before
// use. TGetDestroyAPIDeviceSource keeps one as a member and hands out its address, which is
// therefore valid only as long as that source.
class TEmptyDevice : public TKTDevice {
 public:
  int Open() override { return 0; }
  int Close() override { return 0; }
  TIntegerFeature* GetIntegerFeature(const wchar_t*) override { return nullptr; }
  TFloatFeature* GetFloatFeature(const wchar_t*) override { return nullptr; }
  TEnumeratedFeature* GetEnumeratedFeature(const wchar_t*) override { return nullptr; }
  TBooleanFeature* GetBooleanFeature(const wchar_t*) override { return nullptr; }
  TCommandFeature* GetCommandFeature(const wchar_t*) override { return nullptr; }
  TStringFeature* GetStringFeature(const wchar_t*) override { return nullptr; }
  TKTFeature* GetFeature(const wchar_t*) override { return nullptr; }
  TDataSource* GetDataSource() override { return nullptr; }
};

#endif
