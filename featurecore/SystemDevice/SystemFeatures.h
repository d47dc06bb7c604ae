// The features of the core's system device: device count, software version,
// and the selection and switching of the debug-log categories and severities.
#ifndef KTCORE_SYSTEMDEVICE_SYSTEMFEATURES_H
#define KTCORE_SYSTEMDEVICE_SYSTEMFEATURES_H

#include "ktcore.h"

#include <functional>
#include <string>

extern const char* const KTCORE_VERSION;

class KTCORE_API TSDDeviceCount : public TIntegerFeature {
 public:
  explicit TSDDeviceCount(std::function<int()> count);
  bool IsImplemented() const override { return true; }
  bool IsReadable() const override { return true; }
  bool IsWritable() const override { return false; }
  bool IsReadOnly() const override { return true; }
  int Max(int64_t& maximum) const override;
  int Min(int64_t& minimum) const override;
  int Set(int64_t value) override;
  int Get(int64_t& value) const override;

 private:
  std::function<int()> mCount;
};

class KTCORE_API TSDLibraryVersion : public TStringFeature {
 public:
  TSDLibraryVersion();
  bool IsImplemented() const override { return true; }
  bool IsReadable() const override { return true; }
  bool IsWritable() const override { return false; }
  bool IsReadOnly() const override { return true; }
  int GetMaxLength(int& maximumLength) const override;
  int Set(std::wstring value) override;
  int Get(std::wstring& value) const override;
};

// Chooses one of a fixed list of level texts; implemented only while the
// debug-log library can be opened.
class KTCORE_API TSDLevelSelector : public TEnumeratedFeature {
 public:
  TSDLevelSelector(int count, const char* (*text)(int));
  bool IsImplemented() const override;
  bool IsReadable() const override { return true; }
  bool IsWritable() const override { return true; }
  bool IsReadOnly() const override { return false; }
  int Count() const override { return mCount; }
  bool IsIndexAvailable(int index) const override { return index >= 0 && index < mCount; }
  bool IsIndexImplemented(int index) const override { return IsIndexAvailable(index); }
  std::wstring GetString(int index) const override;
  // Every set tells the observers, a refused one too.
  int Set(std::wstring value) override;
  int Set(int index) override;
  int Get(int& index) const override;

 private:
  int mCount;
  const char* (*mText)(int);
  int mSelected;
};

class KTCORE_API TSDDebugFunctionLevelSelector : public TSDLevelSelector {
 public:
  TSDDebugFunctionLevelSelector();
};

class KTCORE_API TSDDebugLevelSelector : public TSDLevelSelector {
 public:
  TSDDebugLevelSelector();
};

// Switches, and reports, the level its selector currently chooses; the state
// lives in the debug-log library.
class KTCORE_API TSDLevelEnable : public TBooleanFeature {
 public:
  using SetFunction = void (*)(int, bool);
  using GetFunction = void (*)(int, bool*);
  TSDLevelEnable(TSDLevelSelector* selector, SetFunction set, GetFunction get);
  bool IsImplemented() const override;
  bool IsReadable() const override { return true; }
  bool IsWritable() const override { return true; }
  bool IsReadOnly() const override { return false; }
  int Set(bool value) override;
  int Get(bool& value) override;

 private:
  TSDLevelSelector* mpSelector;
  SetFunction mSet;
  GetFunction mGet;
};

class KTCORE_API TSDDebugFunctionLevelEnable : public TSDLevelEnable {
 public:
  explicit TSDDebugFunctionLevelEnable(TSDDebugFunctionLevelSelector* selector);
};

class KTCORE_API TSDDebugLevelEnable : public TSDLevelEnable {
 public:
  explicit TSDDebugLevelEnable(TSDDebugLevelSelector* selector);
};

#endif
