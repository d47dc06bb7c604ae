// EDF files of a complete image: for every sub-image of every image a text
// header block, padded to a multiple of 1024 bytes and closed by "}", then the
// sub-image's pixels as little-endian 32-bit floats. The header carries the
// EDF keys and every field of the image's header records; the keys of the
// records are described once, in EdfKeys.h, for the writer and the loader.
//
// Mode 0 writes all blocks into one file; mode 1 one file per image, named
// after the path with the image number: run.edf gives run_0001.edf, ...
#ifndef KELVO_EXPORT_TEDFFILEMANAGER_H
#define KELVO_EXPORT_TEDFFILEMANAGER_H

#include <cstdio>
#include <string>

#include "TNimboImage.h"

class TEDFFileManager {
public:
  TEDFFileManager() = delete;

  // 0 on success; -1 when a file cannot be opened or written, or when the
  // image's geometry or pixel stores cannot give a block (in mode 1 the
  // files of earlier images stay).
  static int SaveEDF(TNimboImage* image, const char* path, int mode);

  // Reads a file that SaveEDF wrote (the one file of mode 0, or one per-image
  // file of mode 1) into a new float image that the caller owns and deletes.
  // 0 on success; -1 when the file cannot be opened; -2 when a block has no
  // "Size" or one that does not fit its sub-image; -3 when no image could be
  // built (missing or malformed geometry, counts the file cannot hold, a
  // block without its closing "}", data cut short). On failure *image is null.
  // Header values that are missing or out of their field's range keep the
  // image's defaults; the user text keeps at most 240 characters.
  static int LoadEDF(TNimboImage** image, const char* path);

  // Name of the file of image number (from 1) in mode 1: the path up to the
  // last dot of its file name, "_", the number in four digits, ".edf".
  static std::string PerImageFileName(const std::string& path, int number);

  // Section writers. SaveEDFHeader writes "{" and the general keys and
  // returns the block's data size in bytes (0 when the sub-image has no
  // valid binning); the record writers walk the records' key tables.
  static long SaveEDFHeader(std::FILE* file, TNimboImage* image, int mode, int imageIndex, int subImageIndex);
  static void SaveNimboImageHeader(std::FILE* file, TNimboImage* image);
  static void SaveCalibImageHeader(std::FILE* file, TNimboImage* image);
  static void SaveImageHeader(std::FILE* file, TNimboImage* image, int mode);
  static void SaveSubImageHeader(std::FILE* file, const TSubImage& subImage);
  static void SaveShutterHeader(std::FILE* file, const TShutter& shutter);
  static void SaveCorvellaHeader(std::FILE* file, const TCorvellaSave& corvella);
  static void SaveSpectrographHeader(std::FILE* file, const TSpectrographSave& spectrograph);
  static void SaveICCDHeader(std::FILE* file, const TICCDSave& iccd);

  // Spaces, "\n}\n": the header then ends on the next multiple of 1024 bytes
  // that leaves room for at least the closing three bytes.
  static bool PadHeader(std::FILE* file);

private:
  static int WriteBlock(std::FILE* file, TNimboImage* image, int mode, int imageIndex, int subImageIndex);
};

#endif
