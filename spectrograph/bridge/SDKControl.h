// The camera library as a source of one I2C bus: loaded at run time by file
// name through the system's library search (never from the working
// directory), its eight calls bound by name, its camera opened with the
// configuration directory. Anything missing leaves no bus, and no error.
//
// Buses of this controller answer 0 success, 1 failure, 3 invalid parameter.
#ifndef KELVO_SPECTRO_BRIDGE_SDKCONTROL_H
#define KELVO_SPECTRO_BRIDGE_SDKCONTROL_H

#include <array>
#include <cstdint>
#include <memory>

#include "I2CController.h"

namespace KelvoUtility {
class TKelvoDynamicLoader;
}

// The camera library's calls.
using TSDKI2CWrite = unsigned int (*)(unsigned char device, unsigned char reg, unsigned char value);
using TSDKI2CRead = unsigned int (*)(unsigned char device, unsigned char reg, unsigned char* value);
// The burst calls take a 32-bit count, as the camera library declares them.
using TSDKI2CBurstWrite = unsigned int (*)(unsigned char device, int32_t count, unsigned char* data);
using TSDKI2CBurstRead = unsigned int (*)(unsigned char device, int32_t count, unsigned char* data);
using TSDKInitialize = unsigned int (*)(char* directory);
using TSDKShutDown = unsigned int (*)();
using TSDKGetDetector = unsigned int (*)(int* xPixels, int* yPixels);
using TSDKGetPixelSize = unsigned int (*)(float* width, float* height);

// The camera library's answer as a bus status.
unsigned int SDKBusStatus(unsigned int answer);

class TSDKI2CInterface : public TI2CInterface {
 public:
  TSDKI2CInterface(TSDKI2CRead read, TSDKI2CWrite write, TSDKI2CBurstRead burstRead, TSDKI2CBurstWrite burstWrite)
      : mRead(read), mWrite(write), mBurstWrite(burstWrite), mBurstRead(burstRead) {}
  unsigned int Write(unsigned char device, unsigned char reg, unsigned char value) override;
  unsigned int Read(unsigned char device, unsigned char reg, unsigned char* value) override;
  // The camera library takes a buffer it may change, so it gets a copy.
  unsigned int BurstWrite(unsigned char device, long count, const unsigned char* data) override;
  unsigned int BurstRead(unsigned char device, long count, unsigned char* data) override;

 private:
  TSDKI2CRead mRead;
  TSDKI2CWrite mWrite;
  TSDKI2CBurstWrite mBurstWrite;
  TSDKI2CBurstRead mBurstRead;
};

// 0 with the value written when the camera library answered success, else
// 2 with the output untouched.
class TSDKDetectorInterface : public TDetectorInterface {
 public:
  TSDKDetectorInterface(TSDKGetDetector getDetector, TSDKGetPixelSize getPixelSize)
      : mGetDetector(getDetector), mGetPixelSize(getPixelSize) {}
  unsigned int GetPixelWidth(float& width) override;
  unsigned int GetPixelHeight(float& height) override;
  // The pixels along x.
  unsigned int GetNumberOfPixels(int& number) override;

 private:
  TSDKGetDetector mGetDetector;
  TSDKGetPixelSize mGetPixelSize;
};

class TSDKControl : public TI2CController {
 public:
  static constexpr int kMaxDevices = 128;

  TSDKControl(char* directory, const char* libraryName);
  // Releases the bus, shuts the camera down (whenever the library was bound
  // that far, even when its Initialize failed) and unloads the library.
  ~TSDKControl() override;
  TSDKControl(const TSDKControl&) = delete;
  TSDKControl& operator=(const TSDKControl&) = delete;

  int GetNumberDevices() override { return mCount; }
  TI2CInterface* GetI2CInterface(int index) override;
  TDetectorInterface* GetDetectorInterface(int index) override;

 private:
  bool bind();
  // What the destructor does; also run when the constructor throws.
  void release() noexcept;

  KelvoUtility::TKelvoDynamicLoader* mLoader = nullptr;
  int mCount = 0;
  std::array<std::unique_ptr<TI2CInterface>, kMaxDevices> mBuses;
  std::array<std::unique_ptr<TDetectorInterface>, kMaxDevices> mDetectors;
  TSDKI2CWrite mI2CWrite = nullptr;
  TSDKI2CRead mI2CRead = nullptr;
  TSDKI2CBurstWrite mI2CBurstWrite = nullptr;
  TSDKI2CBurstRead mI2CBurstRead = nullptr;
  TSDKInitialize mInitialize = nullptr;
  TSDKShutDown mShutDown = nullptr;
  TSDKGetDetector mGetDetector = nullptr;
  TSDKGetPixelSize mGetPixelSize = nullptr;
};

#endif
