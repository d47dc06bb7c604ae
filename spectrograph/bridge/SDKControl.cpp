/*
 * Loads the camera library, resolves the functions it needs, initialises it, and then builds one
 * bus and one detector on those function pointers. If loading, binding or initialising fails, the
 * constructor returns early without making either. Both objects call straight into the loaded
 * library, so pointers to them must not be used once release() has run.
 */
#include "SDKControl.h"

#include <vector>

#include "KelvoDynamicLoader.h"
#include "KelvoFilePath.h"
#include "kelvostatus.h"

namespace {

constexpr unsigned int kBusSuccess = 0;
constexpr unsigned int kBusFailure = 1;
constexpr unsigned int kBusInvalidParameter = 3;
constexpr unsigned int kDetectorFailure = 2;

// T must match the exported function's real signature, since the cast accepts whatever type is
// named. A null from the loader stays null, which bind() tests for.
template <typename T>
T Bind(KelvoUtility::TKelvoDynamicLoader& loader, const char* name) {
  return reinterpret_cast<T>(loader.GetFunction(name));
}

}  // namespace

// The three invalid-parameter answers fold into 3, so a caller learns that an argument was bad but
// not which one; other failures become 1.
unsigned int SDKBusStatus(unsigned int answer) {
  switch (answer) {
    case STATUS_SUCCESS:
      return kBusSuccess;
    case STATUS_PARAM1_INVALID:
    case STATUS_PARAM2_INVALID:
    case STATUS_PARAM3_INVALID:
      return kBusInvalidParameter;
    default:
      return kBusFailure;
  }
}

// ---------------------------------------------------------------------------
// The bus

unsigned int TSDKI2CInterface::Write(unsigned char device, unsigned char reg, unsigned char value) {
  return SDKBusStatus(mWrite(device, reg, value));
}

unsigned int TSDKI2CInterface::Read(unsigned char device, unsigned char reg, unsigned char* value) {
  return SDKBusStatus(mRead(device, reg, value));
}

unsigned int TSDKI2CInterface::BurstWrite(unsigned char device, long count, const unsigned char* data) {
  // A count the copy cannot be made for is as invalid to us as to the
  // camera library.
  if (count < 0 || count > INT32_MAX || (count > 0 && data == nullptr)) return kBusInvalidParameter;
  // The library gets a private, writable copy, so the caller's const bytes stay untouched whatever
  // the call does with its buffer.
  std::vector<unsigned char> copy(data, data + count);
  return SDKBusStatus(mBurstWrite(device, static_cast<int32_t>(count), copy.data()));
}

unsigned int TSDKI2CInterface::BurstRead(unsigned char device, long count, unsigned char* data) {
  // A count the camera library's 32-bit one cannot hold would reach it cut
  // short.
  if (count < 0 || count > INT32_MAX) return kBusInvalidParameter;
  return SDKBusStatus(mBurstRead(device, static_cast<int32_t>(count), data));
}

// ---------------------------------------------------------------------------
// The detector

unsigned int TSDKDetectorInterface::GetPixelWidth(float& width) {
  float w = 0.0f, h = 0.0f;
  // The call answers both sizes together; locals receive them so that width keeps its old value on
  // failure.
  if (mGetPixelSize(&w, &h) != STATUS_SUCCESS) return kDetectorFailure;
  width = w;
  return 0;
}

unsigned int TSDKDetectorInterface::GetPixelHeight(float& height) {
  float w = 0.0f, h = 0.0f;
  if (mGetPixelSize(&w, &h) != STATUS_SUCCESS) return kDetectorFailure;
  height = h;
  return 0;
}

unsigned int TSDKDetectorInterface::GetNumberOfPixels(int& number) {
  int x = 0, y = 0;
  // Only the x count is passed on: a detector of 1024 by 256 gives 1024.
  if (mGetDetector(&x, &y) != STATUS_SUCCESS) return kDetectorFailure;
  number = x;
  return 0;
}

// ---------------------------------------------------------------------------
// The controller

TSDKControl::TSDKControl(char* directory, const char* libraryName) {
  // No directory of its own: the name goes to the system's search only.
  mLoader = new KelvoUtility::TKelvoDynamicLoader(KelvoUtility::TKelvoFilePath(libraryName), nullptr, false);
  try {
    // After an early return construction still counts as complete, so the destructor runs
    // release() and closes the loader.
    if (mLoader->Open() != 0) return;
    if (!bind()) return;
    if (mInitialize(directory) != STATUS_SUCCESS) return;
    mBuses[0] = std::make_unique<TSDKI2CInterface>(mI2CRead, mI2CWrite, mI2CBurstRead, mI2CBurstWrite);
    mDetectors[0] = std::make_unique<TSDKDetectorInterface>(mGetDetector, mGetPixelSize);
    mCount = 1;
  } catch (...) {
    // No destructor runs for a constructor that throws: the camera library
    // is shut down and unloaded here, as it would be there.
    release();
    throw;
  }
}

bool TSDKControl::bind() {
  KelvoUtility::TKelvoDynamicLoader& loader = *mLoader;
  mI2CWrite = Bind<TSDKI2CWrite>(loader, "I2CWrite");
  mI2CRead = Bind<TSDKI2CRead>(loader, "I2CRead");
  mI2CBurstWrite = Bind<TSDKI2CBurstWrite>(loader, "I2CBurstWrite");
  mI2CBurstRead = Bind<TSDKI2CBurstRead>(loader, "I2CBurstRead");
  mInitialize = Bind<TSDKInitialize>(loader, "Initialize");
  mShutDown = Bind<TSDKShutDown>(loader, "ShutDown");
  mGetDetector = Bind<TSDKGetDetector>(loader, "GetDetector");
  mGetPixelSize = Bind<TSDKGetPixelSize>(loader, "GetPixelSize");
  // One absent function is enough to refuse the library, so the bus and detector can call their
  // pointers without testing them.
  return mI2CWrite != nullptr && mI2CRead != nullptr && mI2CBurstWrite != nullptr && mI2CBurstRead != nullptr &&
         mInitialize != nullptr && mShutDown != nullptr && mGetDetector != nullptr && mGetPixelSize != nullptr;
}

TSDKControl::~TSDKControl() { release(); }

void TSDKControl::release() noexcept {
  // Order matters: the bus and detector hold pointers into the library and go first, then the
  // library is shut down while still loaded, and only then unloaded.
  for (auto& bus : mBuses) bus.reset();
  for (auto& detector : mDetectors) detector.reset();
  mCount = 0;
  if (mShutDown != nullptr) mShutDown();
  // Cleared, like mLoader below, so that a second release() would neither call into an unloaded
  // library nor delete the loader twice.
  mShutDown = nullptr;
  if (mLoader != nullptr) mLoader->Close();
  delete mLoader;
  mLoader = nullptr;
}

TI2CInterface* TSDKControl::GetI2CInterface(int index) {
  return index >= 0 && index < mCount ? mBuses[static_cast<size_t>(index)].get() : nullptr;
}

TDetectorInterface* TSDKControl::GetDetectorInterface(int index) {
  return index >= 0 && index < mCount ? mDetectors[static_cast<size_t>(index)].get() : nullptr;
}
