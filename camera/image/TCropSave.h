// Crop-mode settings: the live settings of a camera slot and the record the
// image header carries.
#ifndef KELVO_IMAGE_TCROPSAVE_H
#define KELVO_IMAGE_TCROPSAVE_H

#include <cstdint>

class TCropSave {
public:
  TCropSave() { setDefaults(); }

  void setDefaults() {
    mCropModeEnabled = false;
    OriginalCCDXSize = 0;
    OriginalCCDYSize = 0;
    CropXStart = 1;
    CropYStart = 1;
    CropXEnd = 0;
    CropYEnd = 0;
    CropXSize = 0;
    CropYSize = 0;
    CropXBin = 1;
    CropYBin = 1;
  }

  bool IsCropModeEnabled() const { return mCropModeEnabled; }
  void SetCropModeEnabled(bool on) { mCropModeEnabled = on; }
  int32_t GetOriginalCCDXSize() const { return OriginalCCDXSize; }
  void SetOriginalCCDXSize(int32_t v) { OriginalCCDXSize = v; }
  int32_t GetOriginalCCDYSize() const { return OriginalCCDYSize; }
  void SetOriginalCCDYSize(int32_t v) { OriginalCCDYSize = v; }
  int32_t GetCropXStart() const { return CropXStart; }
  void SetCropXStart(int32_t v) { CropXStart = v; }
  int32_t GetCropYStart() const { return CropYStart; }
  void SetCropYStart(int32_t v) { CropYStart = v; }
  int32_t GetCropXEnd() const { return CropXEnd; }
  void SetCropXEnd(int32_t v) { CropXEnd = v; }
  int32_t GetCropYEnd() const { return CropYEnd; }
  void SetCropYEnd(int32_t v) { CropYEnd = v; }
  // The sizes follow the start and end columns and rows.
  int32_t GetCropXSize() { return CropXSize = CropXEnd - CropXStart + 1; }
  void SetCropXSize(int32_t v) { CropXSize = v; }
  int32_t GetCropYSize() { return CropYSize = CropYEnd - CropYStart + 1; }
  void SetCropYSize(int32_t v) { CropYSize = v; }
  int32_t GetCropXBin() const { return CropXBin; }
  void SetCropXBin(int32_t v) { CropXBin = v; }
  int32_t GetCropYBin() const { return CropYBin; }
  void SetCropYBin(int32_t v) { CropYBin = v; }

private:
  bool mCropModeEnabled;
  int32_t OriginalCCDXSize;
  int32_t OriginalCCDYSize;
  int32_t CropXStart;
  int32_t CropYStart;
  int32_t CropXEnd;
  int32_t CropYEnd;
  int32_t CropXSize;
  int32_t CropYSize;
  int32_t CropXBin;
  int32_t CropYBin;
};

#endif
