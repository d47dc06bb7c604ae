// Crop-mode settings: the live crop settings of a camera slot and the crop
// record of an image header. Columns and rows count from 1.
#ifndef KELVO_IMAGE_TCROPSAVE_H
#define KELVO_IMAGE_TCROPSAVE_H

#include <cstdint>
#include <istream>
#include <ostream>

// Holds one crop area as start, end and size per axis, together with the sensor size and binning.
// The setters store their value without checking it or adjusting related fields, so start, end and
// size can disagree until a size getter or the stream reader brings them together.
class TCropSave {
public:
  TCropSave() { setDefaults(); }
  ~TCropSave() = default;
  TCropSave(const TCropSave&) = default;
  TCropSave& operator=(const TCropSave&) = default;
  void setDefaults();

  bool IsCropModeEnabled() const { return mEnabled; }
  void SetCropModeEnabled(bool on) { mEnabled = on; }
  int GetOriginalCCDXSize() const { return mOriginalCCDXSize; }
  void SetOriginalCCDXSize(int size) { mOriginalCCDXSize = size; }
  int GetOriginalCCDYSize() const { return mOriginalCCDYSize; }
  void SetOriginalCCDYSize(int size) { mOriginalCCDYSize = size; }
  int GetCropXStart() const { return mCropXStart; }
  void SetCropXStart(int start) { mCropXStart = start; }
  int GetCropYStart() const { return mCropYStart; }
  void SetCropYStart(int start) { mCropYStart = start; }
  int GetCropXEnd() const { return mCropXEnd; }
  void SetCropXEnd(int end) { mCropXEnd = end; }
  int GetCropYEnd() const { return mCropYEnd; }
  void SetCropYEnd(int end) { mCropYEnd = end; }
  // The size follows from start and end, and is stored as the record's size.
  int GetCropXSize();
  // Not const, because it overwrites the stored size; a value given to SetCropYSize lasts only
  // until this is called.
  int GetCropYSize();
  void SetCropXSize(int size) { mCropXSize = size; }
  void SetCropYSize(int size) { mCropYSize = size; }
  int GetCropXBin() const { return mCropXBin; }
  void SetCropXBin(int bin) { mCropXBin = bin; }
  int GetCropYBin() const { return mCropYBin; }
  void SetCropYBin(int bin) { mCropYBin = bin; }

  friend std::ostream& operator<<(std::ostream& os, const TCropSave& crop);
  friend std::istream& operator>>(std::istream& is, TCropSave& crop);

private:
  bool mEnabled;
  std::int32_t mOriginalCCDXSize;
  std::int32_t mOriginalCCDYSize;
  std::int32_t mCropXStart;
  std::int32_t mCropYStart;
  // The ends are inclusive and are not written to the record; reading derives them from start and
  // size.
  std::int32_t mCropXEnd;
  std::int32_t mCropYEnd;
  // These are the sizes the record carries, and they may lag behind start and end until the size
  // getters run.
  std::int32_t mCropXSize;
  std::int32_t mCropYSize;
  std::int32_t mCropXBin;
  std::int32_t mCropYBin;
};

#endif
