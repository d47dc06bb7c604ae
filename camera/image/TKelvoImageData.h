// The pixel block of an image: geometry, a series of frames, one time stamp
// and one metadata tick count per image, and the readout description. Also the
// pixel block record of the multi-channel image file.
#ifndef KELVO_IMAGE_TKELVOIMAGEDATA_H
#define KELVO_IMAGE_TKELVOIMAGEDATA_H

#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "DataStore.h"
#include "Frame.h"
#include "KelvoGeometry.h"
#include "TFrameProvider.h"

class TKmfDataXML;

class TKelvoImageData {
public:
  TKelvoImageData() = default;
  TKelvoImageData& operator=(const TKelvoImageData&) = delete;
  virtual ~TKelvoImageData();
  virtual std::int64_t GetDataStartOffset() const { return mDataStartOffset; }

  int CreateTimeStamps(std::uint32_t count, bool zero);
  int CreateMetaData(std::uint32_t count, bool zero);
  int DeleteTimeStamps();
  int DeleteMetaData();

  // Replaces the frames; on failure the image is left without frames and the
  // exception propagates.
  int CreateDataArray(DataStore::ePixelDataType type, std::uint32_t frames, std::uint32_t length,
                      bool zero);
  void DeleteDataArray();

  // Image numbers are 1-based; null when the image or its frame does not exist.
  float* ObtainReadImagePtr(std::uint32_t image);
  float* ObtainWriteImagePtr(std::uint32_t image);
  void ReleaseImagePtr(std::uint32_t image);
  float* ObtainReadSubImagePtr(std::uint32_t subImage, std::uint32_t image);
  float* ObtainWriteSubImagePtr(std::uint32_t subImage, std::uint32_t image);

  // Null when the image has no such frame.
  Frame* GetFrame(std::uint32_t image);

  void SetLastAllocatedReadFrameCache(Frame* frame);
  void ClearReadFrameCache();

  std::uint32_t GetNumberImages() const { return mNumberImages; }
  double GetTickInterval() const { return mTickInterval; }
  void SetTickInterval(double interval) { mTickInterval = interval; }
  void SetDataStartOffset(std::int64_t offset) { mDataStartOffset = offset; }
  std::uint32_t GetKelvoImageVersionHigh() const { return mVersionHigh; }
  std::uint32_t GetKelvoImageVersionLow() const { return mVersionLow; }

  // Attaches the provider of the image's frames; the image owns it and from
  // now on takes every frame from it.
  void SetFrameProvider(std::unique_ptr<TFrameProvider> provider) {
    mFrameProvider = std::move(provider);
    if (mFrameProvider != nullptr) mExternalFrames = true;
  }
  void Persist();

  // Padding so that a rewritten record's pixels begin at a fixed position.
  void SetPadToDataStart(bool pad, std::uint32_t target) {
    mPadToDataStart = pad;
    mDataStartTarget = target;
  }

  // The element "TKelvoImageData" of the file's XML footer: the readout
  // description. Reading returns 0 when the element is missing.
  int BuildXMLDataStructure(TKmfDataXML& xml);
  int ReadXMLDataStructure(TKmfDataXML& xml);

  friend std::ostream& operator<<(std::ostream& os, TKelvoImageData& data);
  friend std::istream& operator>>(std::istream& is, TKelvoImageData& data);

protected:
  // Copies geometry, time stamps, ticks and frames; the frame provider,
  // padding and readout description are not copied.
  TKelvoImageData(const TKelvoImageData& other);

  // 4 bytes per value for data formats 0 and 1, else 0 (and 1 returned).
  int BytesPerPixel(std::uint32_t& bytes) const;
  bool HasFrameProvider() const { return mExternalFrames && mFrameProvider != nullptr; }
  bool ValidImage(std::uint32_t image) const { return image != 0 && image <= mNumberImages; }

  std::vector<TSubImage> mSubImages;
  TKelvoRect mImageRect;
  std::uint32_t mNumberSubImages = 0;
  std::uint32_t mNumberImages = 0;
  std::vector<std::uint32_t> mSubImageOffsets;
  std::vector<std::uint32_t> mTimeStamps;
  std::vector<std::uint64_t> mMetaDataTicks;
  std::uint32_t mFrameLength = 0;
  std::uint32_t mTotalLength = 0;
  bool mExternalFrames = false;
  bool mSpooledData = false;
  std::unique_ptr<TFrameProvider> mFrameProvider;
  bool mPadToDataStart = false;
  std::uint32_t mDataFormat = 0;
  std::int32_t mReadoutPort = -1;
  std::int32_t mExposureWindowHeight = 0;
  float mLineScanSpeed = 0.0f;
  std::int32_t mAlternatingReadoutDirection = 0;
  std::int32_t mScanSpeedControl = 0;
  std::int32_t mReadoutDirection = -1;
  std::int32_t mFastKineticsStorageMode = 0;
  std::int32_t mFastKineticsTimeScanMode = -1;
  std::int32_t mPIVEnable = 0;
  std::int32_t mExtendedDynamicRange = 0;
  std::uint32_t mDataStartTarget = 0;
  std::uint32_t mVersionHigh = 1;
  std::uint32_t mVersionLow = 5;
  std::vector<std::unique_ptr<Frame>> mFrames;
  std::deque<Frame*> mReadCache;
  std::int64_t mDataStartOffset = 0;
  bool mHeaderOnly = false;
  std::int32_t mMetaData = 0;
  double mTickInterval = 10.0;
};

// Writes count bytes of padding as lines of at most 1024 bytes, each ended
// by a line feed.
int PadFile(std::ostream& os, std::uint32_t count);

#endif
