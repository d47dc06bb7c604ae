/*
 * Checks port settings and converts sub-images between sensor coordinates and those of the
 * selected readout port. Each converter saves the original values in its constructor, rewrites
 * them only if the port mode is its own, and copies them back in its destructor. The data and size
 * variables it refers to must therefore outlive it. TConvertPortWrapper leaves the conversion
 * itself to AcqData and adds the scope-bound revert.
 */
#include "ConvertPort.h"

#include <algorithm>
#include <string>

#include "AcqData.h"
#include "KelvoException.h"

namespace {
constexpr int kInvalidParameter = 101;
constexpr int kInvalidData = 100;
}  // namespace

void TPortMode::Set(Mode mode) {
  if (mode != SinglePort && mode != AllPorts && mode != DualPort)
    throw TKelvoException("TPortMode::Set parameter is invalid", kInvalidParameter);
  mMode = mode;
}

// The range check relies on BottomLeft being the lowest and TopRight the highest enumerator. A
// refused value leaves the old port in force.
void TSinglePortSelected::Set(Port port) {
  if (port < BottomLeft || port > TopRight)
    throw TKelvoException("TSinglePortSelected::Set parameter is invalid", kInvalidParameter);
  mPort = port;
}

void TDualPortSelected::Set(Port port) {
  if (port != Bottom && port != Top)
    throw TKelvoException("TDualPortSelected::Set parameter is invalid", kInvalidParameter);
  mPort = port;
}

TConvertSinglePort::TConvertSinglePort(Data& data, int width, int height)
    : IConvertPort(data), mWidth(width), mHeight(height) {
  if (mData.subImages == nullptr)
    throw TKelvoException("TConvertSinglePort::validateData data.subImages is NULL", kInvalidData);
  const int n = std::max(mData.numberOfSubImages, 0);
  mSaved = new TSubImage[n > 0 ? n : 1];
  std::copy(mData.subImages, mData.subImages + n, mSaved);
  // The copy is made before this return because the destructor restores from it in every mode.
  if (!mData.portMode.IsSinglePortMode()) return;

  const TSinglePortSelected& port = mData.singlePort;
  // Coordinates are one-based and inclusive: at width 1024, columns 1 to 100 become 925 to 1024.
  if (port.IsBottomRight() || port.IsTopRight()) {
    for (int i = 0; i < n; ++i) {
      mData.subImages[i].left = mWidth - mSaved[i].right + 1;
      mData.subImages[i].right = mWidth - mSaved[i].left + 1;
    }
  }
  if (port.IsTopLeft() || port.IsTopRight()) {
    for (int i = 0; i < n; ++i) {
      mData.subImages[i].top = mHeight - mSaved[i].bottom + 1;
      mData.subImages[i].bottom = mHeight - mSaved[i].top + 1;
    }
    // Mirroring reverses the vertical order, so the list is reversed too: at height 100, rows 1-10
    // and 21-30 become 91-100 and 71-80, then swap places.
    for (int i = 0; i < n / 2; ++i) std::swap(mData.subImages[i], mData.subImages[n - 1 - i]);
  }
}

TConvertSinglePort::~TConvertSinglePort() {
  // The count is read again here, so it must not change while the converter lives.
  const int n = std::max(mData.numberOfSubImages, 0);
  std::copy(mSaved, mSaved + n, mData.subImages);
  delete[] mSaved;
}

TConvertHalfSensor::TConvertHalfSensor(Data& data, int& width, int& height, const char* owner)
    : IConvertPort(data), mWidth(width), mHeight(height), mSavedWidth(width), mSavedHeight(height) {
  if (mData.subImages == nullptr)
    throw TKelvoException((std::string(owner) + "::validateData data.subImages is NULL").c_str(), kInvalidData);
  if (mData.numberOfSubImages != 1)
    throw TKelvoException((std::string(owner) + "::validateData data.numberOfSubImages is not one").c_str(),
                          kInvalidData);
  // Allocated last, so a failed check above leaves nothing to free.
  mSaved = new TSubImage(mData.subImages[0]);
}

TConvertHalfSensor::~TConvertHalfSensor() {
  mData.subImages[0] = *mSaved;
  mWidth = mSavedWidth;
  mHeight = mSavedHeight;
  delete mSaved;
}

TConvertDualPort::TConvertDualPort(Data& data, int& width, int& height)
    : TConvertHalfSensor(data, width, height, "TConvertDualPort") {
  if (!mData.portMode.IsDualPortMode()) return;
  mWidth = mSavedWidth / 2;
  // Only the right edge moves: a 1024-wide sensor gives width and right edge 512.
  mData.subImages[0].right = mWidth;
}

TConvertAllPorts::TConvertAllPorts(Data& data, int& width, int& height)
    : TConvertHalfSensor(data, width, height, "TConvertAllPorts") {
  if (!mData.portMode.IsAllPortsMode()) return;
  mWidth = mSavedWidth / 2;
  mHeight = mSavedHeight / 2;
  mData.subImages[0].right = mWidth;
  mData.subImages[0].top = mHeight;
}

// Reverts even if no conversion was performed or it was already reverted explicitly.
TConvertPortWrapper::~TConvertPortWrapper() { RevertPortModeConversion(); }

bool TConvertPortWrapper::PerformPortModeConversion() { return mData.PerformPortModeConversion(); }

void TConvertPortWrapper::RevertPortModeConversion() { mData.RevertPortModeConversion(); }
