// Converters that rewrite the sub-image list and the sensor size of a camera
// slot into the frame of the readout port for as long as they live; their
// destructors put everything back. Failed checks throw TKelvoException code
// 100 before anything is changed.
#ifndef KELVO_PARAMS_CONVERTPORT_H
#define KELVO_PARAMS_CONVERTPORT_H

#include <cstdint>

#include "PortMode.h"
#include "KelvoGeometry.h"

class IConvertPort {
public:
  struct Data {
    int32_t numberOfSubImages = 0;
    TSubImage* subImages = nullptr;  // not owned
    TPortMode portMode;
    TSinglePortSelected singlePort;
  };

  explicit IConvertPort(Data& data) : mData(data) {}
  virtual ~IConvertPort() = default;
  IConvertPort(const IConvertPort&) = delete;
  IConvertPort& operator=(const IConvertPort&) = delete;

protected:
  Data& mData;
};

class TConvertSinglePort : public IConvertPort {
public:
  TConvertSinglePort(Data& data, int width, int height);
  ~TConvertSinglePort() override;

private:
  int32_t mWidth;
  int32_t mHeight;
  TSubImage* mSaved = nullptr;
};

// Shared by the dual-port and all-ports converters: one sub-image and the
// sensor size, saved and restored.
class TConvertHalfSensor : public IConvertPort {
protected:
  TConvertHalfSensor(Data& data, int& width, int& height, const char* owner);
  ~TConvertHalfSensor() override;

  int& mWidth;
  int& mHeight;
  TSubImage* mSaved = nullptr;
  int32_t mSavedWidth;
  int32_t mSavedHeight;
};

class TConvertDualPort : public TConvertHalfSensor {
public:
  TConvertDualPort(Data& data, int& width, int& height);
};

class TConvertAllPorts : public TConvertHalfSensor {
public:
  TConvertAllPorts(Data& data, int& width, int& height);
};

class AcqData;

// Holds a slot's port conversion for the length of a readout set-up: the
// destructor reverts it, also when the set-up ends by an exception.
class TConvertPortWrapper {
public:
  explicit TConvertPortWrapper(AcqData& data) : mData(data) {}
  ~TConvertPortWrapper();
  TConvertPortWrapper(const TConvertPortWrapper&) = delete;
  TConvertPortWrapper& operator=(const TConvertPortWrapper&) = delete;

  bool PerformPortModeConversion();
  void RevertPortModeConversion();

private:
  AcqData& mData;
};

#endif
