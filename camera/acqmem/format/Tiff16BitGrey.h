// A TIFF writer that knows one layout: little-endian, uncompressed 16-bit
// greyscale in strips of four rows, one image file directory per image with
// 19 entries (eleven standard ones and eight private information tags filled
// from the spool description). Images are appended one after the other; the
// directory of each image points at the next, and closing the file ends the
// chain.
//
// Block of one image at offset O, with S strips, A = O + 234 and
// D = A + 8 S + 16: the directory (2 + 19 x 12 + 4 bytes), the strip offsets
// and byte counts (4 S bytes each), the X and Y resolutions (8 bytes each) and
// at D the pixels, row after row.
#ifndef KELVO_ACQMEM_FORMAT_TIFF16BITGREY_H
#define KELVO_ACQMEM_FORMAT_TIFF16BITGREY_H

#include <cstdint>
#include <string>
#include <vector>

#include "KelvoSpoolKeys.h"
#include "SeriesWriter.h"

class TTiff16BitGrey {
 public:
  static constexpr std::uint32_t NO_SPOOL_TAGS = 19;
  // Bytes per image beyond its pixels that the images-per-file estimate
  // allows for.
  static constexpr std::uint32_t ImageOverhead = 260;
  // The default maximum file size in MiB.
  static constexpr std::uint32_t MaxFileSizeMB = 2048;
  static constexpr std::uint32_t RowsPerStrip = 4;
  static constexpr std::uint32_t DirectoryBytes = 2 + NO_SPOOL_TAGS * 12 + 4;

  TTiff16BitGrey(const TKelvoSpoolKeys& keys, std::uint32_t width, std::uint32_t height);
  ~TTiff16BitGrey();
  TTiff16BitGrey(const TTiff16BitGrey&) = delete;
  TTiff16BitGrey& operator=(const TTiff16BitGrey&) = delete;

  // Bytes one image adds to a file: directory, tables and pixels.
  static std::uint64_t BlockBytes(std::uint32_t width, std::uint32_t height);

  // Creates (truncating) the file and writes its 8-byte header; false when
  // the file cannot be created or written. A file still open is closed first.
  bool Open(const std::string& name);
  // Ends the directory chain and closes the file; false when anything written
  // to it since Open failed. True without an open file.
  bool Close();
  bool IsOpen() const { return mFile.IsOpen(); }

  // Appends one image. The first width x height of count pixels are written
  // (16-bit, or the low 16 bits of 32-bit pixels); pixels missing from a short
  // or null buffer read as zeros. False without an open file, on a failed
  // write, or when the image would put an offset past 32 bits.
  bool WriteImage(const unsigned short* pixels, std::size_t count);
  bool WriteImage(const unsigned int* pixels, std::size_t count);

  std::uint32_t GetStripsPerImage() const { return mStripsPerImage; }
  std::uint32_t GetImageBlockSize() const { return mImageBlockSize; }

 private:
  bool WriteTags();
  template <typename P>
  bool WriteImageOf(const P* pixels, std::size_t count);
  template <typename P>
  bool WriteData(const P* pixels, std::size_t count);
  template <typename P>
  bool Write(const P* pixels, std::size_t count);

  SeriesWriter::TOutputFile mFile;
  std::uint32_t mNextIFDOffset = 0;
  std::uint32_t mWidth;
  std::uint32_t mHeight;
  std::uint32_t mRowsPerStrip = RowsPerStrip;
  std::uint32_t mStripsPerImage;
  std::uint32_t mImageBlockSize;
  std::uint32_t mStripByteCount;
  std::uint32_t mChainEndPosition = 0;
  TKelvoSpoolKeys mKeys;
  std::vector<unsigned char> mTags;
  std::vector<unsigned short> mConverted;
};

#endif
