/*
 * Implements the system device's features so that a read asks the current source: a callable for
 * the device count, a constant for the version, the core's level tables for the selector texts,
 * and the debug-log library for the on/off flags. A selector keeps just an index. The enable
 * feature built on it fetches that index at each Set or Get, so a caller first selects a level and
 * then switches or reads it.
 */
#include "SystemDevice/SystemFeatures.h"

#include "core/KTCoreDebugOutput.h"
#include "core/KTCoreLog.h"

const char* const KTCORE_VERSION = "3.13.30034.0";

namespace {

const int VERSION_MAX_LENGTH = 32;
const size_t LEVEL_TEXT_MAX_LENGTH = 128;

// Turns each byte into one wide character without decoding. Going through unsigned char keeps a
// byte above 127 in the range 128 to 255 where plain char is signed. Null gives an empty string.
std::wstring Widen(const char* text) {
  std::wstring wide;
  for (const char* c = KelvoUtility::EmptyIfNull(text); *c != '\0'; ++c) {
    wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
  }
  return wide;
}

}  // namespace

TSDDeviceCount::TSDDeviceCount(std::function<int()> count) : mCount(std::move(count)) {}

// The range is the current count itself: with three devices Max, Min and Get all answer 3.
int TSDDeviceCount::Max(int64_t& maximum) const { return Get(maximum); }

int TSDDeviceCount::Min(int64_t& minimum) const { return Get(minimum); }

// CheckAndSet refuses earlier because the feature is read-only, so this runs on a direct call
// only. The value is dropped and the observers are still told.
int TSDDeviceCount::Set(int64_t) {
  Notify();
  return 0;
}

int TSDDeviceCount::Get(int64_t& value) const {
  value = mCount();
  return 0;
}

TSDLibraryVersion::TSDLibraryVersion() {
  KT_LIB_LOG(DFL_SDK, DL_Error, "KTCore Version = %s\n", KTCORE_VERSION);
}

int TSDLibraryVersion::GetMaxLength(int& maximumLength) const {
  maximumLength = VERSION_MAX_LENGTH;
  return 0;
}

int TSDLibraryVersion::Set(std::wstring) {
  // The value is ignored; 2 is the string feature's code for read-only.
  Notify();
  return 2;
}

int TSDLibraryVersion::Get(std::wstring& value) const {
  value = Widen(KTCORE_VERSION);
  return 0;
}

TSDLevelSelector::TSDLevelSelector(int count, const char* (*text)(int))
    : mCount(count), mText(text), mSelected(0) {}

bool TSDLevelSelector::IsImplemented() const { return TKelvoLibDebugOutput::Open(); }

std::wstring TSDLevelSelector::GetString(int index) const {
  if (!IsIndexAvailable(index)) {
    return std::wstring();
  }
  std::wstring text = Widen(mText(index));
  // Set by text compares against this cut form, so a longer level text is matched by its first 128
  // characters.
  if (text.size() > LEVEL_TEXT_MAX_LENGTH) {
    text.resize(LEVEL_TEXT_MAX_LENGTH);
  }
  return text;
}

int TSDLevelSelector::Set(std::wstring value) {
  int found = -1;
  for (int index = 0; index < mCount; ++index) {
    if (GetString(index) == value) {
      found = index;
      break;
    }
  }
  // With no match found is still -1, which the index overload refuses with 1 after notifying.
  return Set(found);
}

int TSDLevelSelector::Set(int index) {
  int result = 1;
  if (IsIndexAvailable(index)) {
    mSelected = index;
    result = 0;
  }
  Notify();
  return result;
}

int TSDLevelSelector::Get(int& index) const {
  index = mSelected;
  return 0;
}

TSDDebugFunctionLevelSelector::TSDDebugFunctionLevelSelector()
    : TSDLevelSelector(KTCore::FunctionLevelCount(), KTCore::FunctionLevelString) {}

TSDDebugLevelSelector::TSDDebugLevelSelector()
    : TSDLevelSelector(KTCore::DebugLevelCount(), KTCore::DebugLevelString) {}

// The selector is kept as a plain pointer and not owned, so it must outlive this feature.
TSDLevelEnable::TSDLevelEnable(TSDLevelSelector* selector, SetFunction set, GetFunction get)
    : mpSelector(selector), mSet(set), mGet(get) {}

bool TSDLevelEnable::IsImplemented() const { return TKelvoLibDebugOutput::Open(); }

int TSDLevelEnable::Set(bool value) {
  int index = 0;
  mpSelector->Get(index);
  mSet(index, value);
  return 0;
}

int TSDLevelEnable::Get(bool& value) {
  int index = 0;
  mpSelector->Get(index);
  mGet(index, &value);
  return 0;
}

TSDDebugFunctionLevelEnable::TSDDebugFunctionLevelEnable(TSDDebugFunctionLevelSelector* selector)
    : TSDLevelEnable(selector, TKelvoLibDebugOutput::SetFunctionLevelEnabled,
                     TKelvoLibDebugOutput::GetFunctionLevelEnabled) {}

TSDDebugLevelEnable::TSDDebugLevelEnable(TSDDebugLevelSelector* selector)
    : TSDLevelEnable(selector, TKelvoLibDebugOutput::SetDebugLevelEnabled,
                     TKelvoLibDebugOutput::GetDebugLevelEnabled) {}
