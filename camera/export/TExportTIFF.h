// TIFF export of a complete image: little-endian files with one image file
// directory per image, pixels scaled from the image's floats to 8-bit grey,
// 16-bit grey or 8-bit palette colour, one strip per row, and in the first
// directory of every file the private information tags with their data block
// (the acquisition header, spectrograph and intensifier records).
//
// The exporter is one-shot: the constructor writes every file. A series can
// go into one file (continued in name_X1.tif, name_X2.tif, ... when a file
// would pass the size limit) or one file per image (name_X1.tif, ...).
#ifndef KELVO_EXPORT_TEXPORTTIFF_H
#define KELVO_EXPORT_TEXPORTTIFF_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SeriesWriter.h"
#include "TNimboImage.h"
#include "TPercDone.h"

class TWorkCrew;

struct TTiffInfo {
  // 0 8-bit grey; 2 8-bit palette colour; any other value 16-bit grey.
  std::int32_t ImageType;
  // 0 between the extremes of the exported area; 2 between the limits given
  // to the exporter; any other value between 0 and 65535.
  std::int32_t ScaleMode;
  // 1 the rectangle given to the exporter; any other value the image's first
  // sub-image.
  std::int32_t AreaMode;
  // 0 every image into one file; 2 one file per image; any other value only
  // the image whose index is given to the exporter.
  std::int32_t SeriesMode;
};

struct tagKELVOPALETTEENTRY {
  unsigned char red;
  unsigned char green;
  unsigned char blue;
  unsigned char unused;
};

class TExportTIFF {
public:
  // Files are kept below this size: the next image goes to an overflow file
  // when its block would end beyond it.
  static constexpr std::uint64_t cmDefaultFileSizeLimit = 0x80000000ULL;

  // crew, where given, scales the rows of large images beside the caller's
  // thread; without one the exporter starts its own where cores are spare.
  TExportTIFF(int scaleMin, int scaleMax, int imageIndex, TKelvoRect area, const tagKELVOPALETTEENTRY* palette,
              TNimboImage* image, const char* fileName, TPercDone* progress, TWorkCrew* crew = nullptr);
  ~TExportTIFF();
  TExportTIFF(const TExportTIFF&) = delete;
  TExportTIFF& operator=(const TExportTIFF&) = delete;

  // The process-wide settings that the next export uses.
  static TTiffInfo* GetTiffInfo() { return &mTiffInfo; }

  // True when a file could not be opened or written, or the image and area
  // give nothing to export; what was written stays on disk.
  bool Failed() const { return mFailed; }

  // Lets tests reach the overflow split without files of 2 GiB; 0 restores
  // the default.
  static void SetFileSizeLimit(std::uint64_t bytes);
  static std::uint64_t GetFileSizeLimit() { return mFileSizeLimit; }

  // The file name without a trailing ".tif" or ".tiff" (any case).
  static std::string FileStem(const std::string& fileName);

private:
  // One directory entry of the private tag set: its value sits in the entry
  // or, for DOUBLE and texts, in a slot of the private block.
  struct KmfEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    double value;
    bool inBlock;
    std::uint32_t slot;  // offset within the private block
  };

  static TTiffInfo mTiffInfo;
  static std::uint64_t mFileSizeLimit;

  bool OpenFile(const std::string& name);
  void CloseFile();
  // 1: the file's range of images is done; 2: the file is full.
  int ExportTIFFData();
  void WriteHeader(std::uint64_t linkPosition);
  void WriteKmfHeader();
  void WriteData();
  void WritePalette();
  void WriteStripOffsets();
  void WriteStripBytes();
  void WriteKmfInformation();
  void WriteTags();
  void WriteKmfTags();
  void WriteTag(std::uint16_t tag, std::uint16_t type, std::uint32_t count, double value);
  void WriteTagHead(std::uint16_t tag, std::uint16_t type, std::uint32_t count);
  // A text entry: up to 4 bytes sit in the entry itself, as every TIFF
  // reader expects; longer texts are at the block slot.
  void WriteTextTag(std::uint16_t tag, std::uint32_t count, std::uint64_t slotOffset, const unsigned char* text);
  void RewriteUserText(int first, int last);

  void LoadAllKmfInformation();
  void AddBlockDouble(std::uint16_t tag, double value);
  void AddBlockText(std::uint16_t tag, const char* text, std::size_t maxLength, std::size_t spare);
  void AddBlockBytes(std::size_t count);

  // Little-endian primitives at the current or a planned position.
  void Seek(std::uint64_t offset);
  void WriteBytes(const void* data, std::size_t size);
  void Write1(std::uint8_t value);
  void Write2(std::uint16_t value);
  void Write4(std::uint32_t value);
  void Write8(double value);
  void WriteFloat(float value);

  std::uint32_t mNumberOfTags = 0;
  bool mFirstCall = false;
  bool mPrivateInformation = false;
  std::uint64_t mUserTextEntryPosition = 0;
  std::uint32_t mReadPattern = 0;
  std::int32_t mHorizontalBin = 1;
  std::int32_t mVerticalBin = 1;
  std::int32_t mHeight = 0;
  std::int32_t mWidth = 0;
  std::int32_t mNumberOfStrips = 0;
  std::uint64_t mBlockStart = 0;
  std::uint64_t mDataOffset = 0;
  std::uint64_t mColourMapOffset = 0;
  std::uint64_t mIFDOffset = 0;
  std::uint64_t mStripBytesOffset = 0;
  std::uint64_t mStripOffsetsOffset = 0;
  std::uint64_t mXResolutionOffset = 0;
  std::uint64_t mYResolutionOffset = 0;
  std::uint64_t mDateTimeOffset = 0;
  std::uint64_t mSoftwareOffset = 0;
  std::uint64_t mKmfOffset = 0;
  std::uint64_t mNextIFDField = 0;
  TNimboImage* mImage = nullptr;
  SeriesWriter::TOutputFile mFile;
  std::uint64_t mPosition = 0;
  std::uint64_t mEnd = 0;
  float mScaleMin = 0.0f;
  float mScaleMax = 0.0f;
  std::int32_t mLeft = 0;
  std::int32_t mRight = 0;
  std::int32_t mBottom = 0;
  std::int32_t mTop = 0;
  std::int32_t mBytesPerSample = 1;
  bool mGrey = true;
  std::int32_t mCurrentImage = 1;
  const tagKELVOPALETTEENTRY* mPalette = nullptr;
  std::vector<std::uint32_t> mStripByteCounts;
  std::vector<std::uint32_t> mStripOffsets;
  char mSoftware[17] = "Kelvo Technology";
  char mDateTime[20] = {};
  // Private information, gathered once per export.
  std::vector<unsigned char> mKmfBlock;
  std::vector<KmfEntry> mKmfEntries;
  std::string mUserText;
  std::uint32_t mUserTextSlot = 0;
  std::uint32_t mUserTextSlotSize = 0;
  std::uint32_t mUserTextLengthSlot = 0;
  TPercDone* mProgress = nullptr;
  // Threads that scale the rows of a large image beside this one, given or
  // the exporter's own; none on a machine without cores to spare.
  std::unique_ptr<TWorkCrew> mOwnCrew;
  TWorkCrew* mCrew = nullptr;
  bool mFailed = false;
};

#endif
