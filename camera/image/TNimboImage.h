// The complete image that the camera library saves: acquisition header,
// axis calibration with the pixel image, and the per-frame IRIG time codes.
// Its stream record is one data source of the multi-channel file and its XML
// entry one entry of the file's footer.
#ifndef KELVO_IMAGE_TNIMBOIMAGE_H
#define KELVO_IMAGE_TNIMBOIMAGE_H

#include <cstdint>
#include <istream>
#include <ostream>

#include "TCalibImage.h"
#include "TIRIGDataHandler.h"
#include "TNimboImageData.h"

class TNimboImage : public TNimboImageData, public TCalibImage {
public:
  // Room a spooled file reserves for its header.
  static constexpr std::uint32_t cmMaxHeaderLength = 2048;

  TNimboImage();
  TNimboImage(TKelvoRect rect, int subImages, const TSubImage* list, int images, bool externalFrames, bool allocate,
              DataStore::ePixelDataType type);
  explicit TNimboImage(const TCalibImage& image);
  // Pixel image of the other; its read pattern, type, active flag and
  // structure version on top of the defaults.
  TNimboImage(const TNimboImage& other, bool unused);
  TNimboImage(const TNimboImage& other);
  TNimboImage& operator=(const TNimboImage&) = delete;
  ~TNimboImage() override = default;

  void SetDefaults();
  int GetSeriesLength() const { return static_cast<int>(GetNumberImages()); }
  TIRIGDataHandler& GetIRIGData() { return mIRIG; }
  const TIRIGDataHandler& GetIRIGData() const { return mIRIG; }

  int BuildXMLDataStructure(TKmfDataXML& xml);
  int ReadXMLDataStructure(TKmfDataXML& xml);

  // Everything of another image's header but the file name, pre-amp gain
  // text, user text, shutter and crop records; and its IRIG data.
  void CopyMostofHeader(const TNimboImage& other);
  void Persist() { TCalibImage::Persist(); }

  int CalculateTimeStamps();
  double GetKineticTime(int image) const;
  std::uint64_t GetMetaDataTicks(int image) const;
  void GetScan(float* destination, unsigned int subImage, int row, unsigned int image);
  TSubImage GetCCDSubimageFormat(unsigned int subImage) const;
  // New float images the caller owns; null when this image cannot give one.
  TNimboImage* Trim(int width);
  TNimboImage* MergeSpectraToImage();

  friend std::ostream& operator<<(std::ostream& os, TNimboImage& image);
  friend std::istream& operator>>(std::istream& is, TNimboImage& image);

private:
  TIRIGDataHandler mIRIG;
};

#endif
