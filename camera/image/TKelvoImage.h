// The pixel block with its pixel operations: builds a series from a
// rectangle and sub-images, reads pixels, rows and sub-images as floats in
// sensor coordinates, finds extremes, and offers per-pixel arithmetic.
// Image and sub-image numbers are 1-based; image 0 means every image where an
// operation works on a selection of images.
#ifndef KELVO_IMAGE_TKELVOIMAGE_H
#define KELVO_IMAGE_TKELVOIMAGE_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "TKelvoImageData.h"
#include "TPercDone.h"

class TKelvoImage : public TKelvoImageData {
public:
  using ePixelDataType = DataStore::ePixelDataType;

  TKelvoImage() = default;
  TKelvoImage(TKelvoRect rect, std::uint32_t subImages, const TSubImage* list, std::uint32_t images,
              bool externalFrames, bool allocate, ePixelDataType type);
  TKelvoImage(const TKelvoImage& other);
  ~TKelvoImage() override = default;
  std::int64_t GetDataStartOffset() const override { return mDataStartOffset; }

  // Readout description and record flags.
  void SetKelvoImageDataFormat(std::uint32_t format) { mDataFormat = format; }
  std::uint32_t GetKelvoImageDataFormat() const { return mDataFormat; }
  void SetKelvoImagePortReadoutMode(int port) { mReadoutPort = port; }
  int GetKelvoImagePortReadoutMode() const { return mReadoutPort; }
  void SetKelvoImageExposureWindowHeight(int height) { mExposureWindowHeight = height; }
  int GetKelvoImageExposureWindowHeight() const { return mExposureWindowHeight; }
  void SetKelvoImageLineScanSpeed(float speed) { mLineScanSpeed = speed; }
  float GetKelvoImageLineScanSpeed() const { return mLineScanSpeed; }
  void SetKelvoImageAlternatingReadoutDirection(int on) { mAlternatingReadoutDirection = on; }
  int GetKelvoImageAlternatingReadoutDirection() const { return mAlternatingReadoutDirection; }
  void SetKelvoImageScanSpeedControl(int on) { mScanSpeedControl = on; }
  int GetKelvoImageScanSpeedControl() const { return mScanSpeedControl; }
  void SetKelvoImageReadoutDirection(int direction) { mReadoutDirection = direction; }
  int GetKelvoImageReadoutDirection() const { return mReadoutDirection; }
  void SetFastKineticsStorageMode(int mode) { mFastKineticsStorageMode = mode; }
  int GetFastKineticsStorageMode() const { return mFastKineticsStorageMode; }
  void SetFastKineticsTimeScanMode(int mode) { mFastKineticsTimeScanMode = mode; }
  int GetFastKineticsTimeScanMode() const { return mFastKineticsTimeScanMode; }
  void SetPIVEnable(int on) { mPIVEnable = on; }
  int GetPIVEnable() const { return mPIVEnable; }
  void SetExtendedDynamicRange(int on) { mExtendedDynamicRange = on; }
  int GetExtendedDynamicRange() const { return mExtendedDynamicRange; }
  void SetHeaderOnly(bool on) { mHeaderOnly = on; }
  bool GetHeaderOnly() const { return mHeaderOnly; }
  void SetMetaData(int on) { mMetaData = on; }
  int GetMetaData() const { return mMetaData; }
  void SetSpooledDAT(bool on) { mSpooledData = on; }
  bool GetSpooledDAT() const { return mSpooledData; }
  bool GetExternalFrames() const { return mExternalFrames; }

  // Per-image time (ms from the series start) and camera tick count by image
  // number; out of range numbers read 0 and write nothing.
  int GetImageTime(std::uint32_t image) const;
  void SetImageTime(std::uint32_t image, std::uint32_t milliseconds);
  std::uint64_t GetImageTicks(std::uint32_t image) const;
  void SetImageTicks(std::uint32_t image, std::uint64_t ticks);
  bool HasSubImageTable() const { return !mSubImages.empty(); }
  bool HasTimeStamps() const { return !mTimeStamps.empty(); }
  bool HasMetaDataTicks() const { return !mMetaDataTicks.empty(); }

  // Geometry.
  TKelvoRect GetImageFormat() const { return mImageRect; }
  int GetNumberSubimages() const { return static_cast<int>(mNumberSubImages); }
  TSubImage GetSubimageFormat(std::uint32_t subImage) const;
  std::uint32_t GetSubimageOffset(std::uint32_t subImage) const;
  int GetNumberTracks() const;
  int GetDataLength() const { return static_cast<int>(mFrameLength); }
  std::uint32_t GetTotalLength() const { return mTotalLength; }
  int GetDataFormatBytesPerPixel(std::uint32_t& bytes) const { return BytesPerPixel(bytes); }
  static std::uint32_t PointOffset(TKelvoPoint point, const TSubImage& sub) {
    return DataStore::PointOffset(point, sub);
  }

  // Reading pixels.
  float GetValue(const TKelvoPoint& point, std::uint32_t image);
  float GetValue(int x, int y, std::uint32_t image) { return GetValue(TKelvoPoint(x, y), image); }
  void GetValues(TKelvoRect rect, float* out, std::uint32_t image);
  void GetRow(int row, float* out, std::uint32_t image);
  void FastGetValues(TKelvoRect rect, float* out, std::uint32_t subImage, std::uint32_t image);
  void GetSubimageRow(std::uint32_t subImage, int row, float* out, std::uint32_t image);
  void GetSubimageValues(std::uint32_t subImage, float* out, std::uint32_t image);
  void GetSeriesValues(TKelvoPoint& point, float* out, std::uint32_t first, std::uint32_t last);
  void GetSeriesValues(int x, int y, float* out, std::uint32_t first, std::uint32_t last);

  // Extremes; saturated values (+/-3.4028235e38) do not count.
  float GetMaximum(const TKelvoRect& rect, std::uint32_t image, TKelvoPoint& where);
  float GetMinimum(const TKelvoRect& rect, std::uint32_t image, TKelvoPoint& where);
  // Both extremes in one pass over the images, as GetMinimum and GetMaximum
  // give them, without their positions.
  void GetExtremes(const TKelvoRect& rect, std::uint32_t image, float& minimum, float& maximum);
  float GetSubImageMaximum(TKelvoRect rect, std::uint32_t subImage, std::uint32_t image, TKelvoPoint* where);
  float GetSubImageMinimum(TKelvoRect rect, std::uint32_t subImage, std::uint32_t image, TKelvoPoint* where);

  // Comparison of geometry.
  bool Equal(const TKelvoImage& other) const;
  bool Equal(TKelvoRect rect, std::uint32_t subImages, const TSubImage* list, std::uint32_t images) const;
  bool ImageEqual(const TKelvoImage& other) const;
  bool ImageEqual(TKelvoRect rect, std::uint32_t subImages, const TSubImage* list) const;

  // Arithmetic; 1 on success, 0 on a mismatch or an out-of-range number.
  int Add(float value, std::uint32_t image);
  int Subtract(float value, std::uint32_t image);
  int Multiply(float value, std::uint32_t image);
  int Divide(float value, std::uint32_t image);
  int Add(TKelvoImage& other, bool strict);
  int Subtract(TKelvoImage& other, bool strict);
  int Multiply(TKelvoImage& other, bool strict);
  int Divide(TKelvoImage& other, bool strict);
  int Add(std::uint32_t image, TKelvoImage& other, std::uint32_t otherImage, bool strict);
  int Subtract(std::uint32_t image, TKelvoImage& other, std::uint32_t otherImage, bool strict);
  int Multiply(std::uint32_t image, TKelvoImage& other, std::uint32_t otherImage, bool strict);
  int Divide(std::uint32_t image, TKelvoImage& other, std::uint32_t otherImage, bool strict);
  int Inverse(float value, std::uint32_t image);
  int MovingAverage(float width, int sumOnly);

  // Value transforms over a sub-image (0: whole frame) of an image (0: all),
  // or over one stored row (1-based) of a sub-image.
  int Log(std::uint32_t subImage, std::uint32_t image);
  int Log10(std::uint32_t subImage, std::uint32_t image);
  int Exp(std::uint32_t subImage, std::uint32_t image);
  int Pow10(std::uint32_t subImage, std::uint32_t image);
  int Sqrt(std::uint32_t subImage, std::uint32_t image);
  int Log(int track, std::uint32_t subImage, std::uint32_t image);
  int Log10(int track, std::uint32_t subImage, std::uint32_t image);
  int Exp(int track, std::uint32_t subImage, std::uint32_t image);
  int Pow10(int track, std::uint32_t subImage, std::uint32_t image);
  int Sqrt(int track, std::uint32_t subImage, std::uint32_t image);

  int Zero();
  int Zero(std::uint32_t image);
  float GetModeValue(std::uint32_t image);
  void GetDistinctValues(TKelvoRect rect, float* out, std::uint32_t image);

  // Stored rows and columns of a sub-image are numbered from 1.
  int GetSubimageTrack(std::uint32_t subImage, int track, float* out, std::uint32_t image);
  // Where a stored row lies within a frame (first value and count), for
  // readers that hold the frame's pointer themselves; false for a row the
  // geometry puts outside the frame.
  bool GetSubimageTrackRange(std::uint32_t subImage, int track, std::size_t& first, std::size_t& length) const {
    return StoredRowRange(subImage, track, first, length);
  }
  int GetSubimageColumn(std::uint32_t subImage, int column, float* out, std::uint32_t image);
  int GetSubimageVerticalTrack(std::uint32_t subImage, int storedColumn, float* out, std::uint32_t image);
  float GetSubimageTrackMaximum(std::uint32_t subImage, int track, std::uint32_t image);
  float GetSubimageTrackMinimum(std::uint32_t subImage, int track, std::uint32_t image);
  int GetAbsoluteRow(int storedRow) const;
  int GetAbsoluteColumn(int storedColumn) const;
  int GetNearestRow(int row) const;
  TKelvoPoint GetValidPixel(const TKelvoPoint& point) const;

  // Writing pixels.
  int SetValue(const TKelvoPoint& point, float value, std::uint32_t image);
  int SetValues(TKelvoRect rect, const float* values, std::uint32_t image);
  int SetImageData(const float* values, std::uint32_t length, std::uint32_t image);
  int SetData(const float* values, std::uint32_t length, std::uint32_t images, TPercDone* progress);
  int AllocateDataMemory(std::uint32_t length, std::uint32_t images);
  int SetLineData(const float* values, std::uint32_t length);
  int Remap(const float* values);

  // The element "TKelvoImage" of the file's XML footer, which holds the
  // pixel block's element. Reading returns 0 when the element is missing.
  int BuildXMLDataStructure(TKmfDataXML& xml);
  int ReadXMLDataStructure(TKmfDataXML& xml);

  bool IsSubset(const TKelvoImage& other) const;
  bool IsUnique(const TKelvoImage& other) const;
  void Insert(TKelvoImage&) {}
  void Grow(TKelvoImage&) {}

  static int GetReadoutPortString(int port, char* buffer, std::uint32_t size);
  static int GetReadoutDirectionString(int direction, char* buffer, std::uint32_t size);
  int GetReadoutPortString(char* buffer, std::uint32_t size) const {
    return GetReadoutPortString(mReadoutPort, buffer, size);
  }
  int GetReadoutDirectionString(char* buffer, std::uint32_t size) const {
    return GetReadoutDirectionString(mReadoutDirection, buffer, size);
  }

private:
  using BinaryOp = float (*)(float, float);
  using UnaryOp = float (*)(float);

  // Table index of the first sub-image holding (x, y), or -1.
  int FindSubImage(int x, int y) const;
  // Index within a frame of sensor pixel (x, y) of a sub-image; false when
  // the geometry puts it outside the frame.
  bool FrameIndex(std::uint32_t subIndex, int x, int y, std::size_t& index) const;
  bool StoredRowRange(std::uint32_t subImage, int track, std::size_t& first, std::size_t& length) const;
  int ForEachImage(std::uint32_t image, const std::function<void(float*, std::size_t)>& apply);
  int ApplyValue(float value, std::uint32_t image, BinaryOp op);
  int ApplySeries(TKelvoImage& other, bool strict, BinaryOp op);
  int ApplyImage(std::uint32_t image, TKelvoImage& other, std::uint32_t otherImage, bool strict, BinaryOp op);
  int Transform(std::uint32_t subImage, std::uint32_t image, UnaryOp op);
  int Transform(int track, std::uint32_t subImage, std::uint32_t image, UnaryOp op);
  template <bool Maximum>
  float Extreme(const TKelvoRect& rect, std::uint32_t image, TKelvoPoint& where);
  template <bool Maximum>
  float SubImageExtreme(TKelvoRect rect, std::uint32_t subImage, std::uint32_t image, TKelvoPoint* where);
  float TrackExtreme(std::uint32_t subImage, int track, std::uint32_t image, bool maximum);
  void SubImageExtremes(TKelvoRect rect, std::uint32_t subImage, std::uint32_t image, float& lowest, float& highest);
  void RebuildFloatFrames(std::uint32_t length, std::uint32_t images);
};

#endif
