// The keys of an EDF header block. Every header record (the image record,
// the calibration, the sub-image, the shutter, the attached spectrographs,
// the intensifier) is one table of keys in EdfKeys.cpp: the key's name, the
// column its "=" stands in, and the field it carries with how its value is
// written and read. The writer and the loader walk the same table, so a key
// is named, placed and formatted once.
//
// A line is "name", spaces up to the column, "= ", the value and " ;" (";"
// after the four numbers of a rectangle). A loader takes the value of the
// first line that starts with the key's name and a space; a value missing or
// out of its field's range leaves the field as it was.
#ifndef KELVO_EXPORT_EDFKEYS_H
#define KELVO_EXPORT_EDFKEYS_H

#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "TNimboImage.h"

namespace EdfKeys {

// The block's own keys the loader reads: its geometry, data size and the
// time of its image.
constexpr char kSaveMode[] = "EDFSaveMode";
constexpr char kSize[] = "Size";
constexpr char kImageFormat[] = "ImageFormat";
constexpr char kNumberImages[] = "NumberImages";
constexpr char kNumberSubImages[] = "NumberSubImages";
constexpr char kImageTime[] = "ImageTime";

// Where the "=" of a key stands unless its table says otherwise.
constexpr int kColumn = 26;

// "name", the spaces up to column and "= ".
void PutName(std::FILE* f, const char* name, int column = kColumn);

// The header lines of one block, between its "{" and "}" lines.
class THeader {
public:
  // False for a block that does not start with "{", or whose closing "}"
  // line does not come within the bound of a header.
  bool Read(std::FILE* f);

  // The value of the first line that starts with the key and a space: the
  // text after "= " without the closing ";" and the space before it. The
  // whole rest of the line counts, so a text holding ";" comes back whole.
  bool Text(const char* key, std::string& value) const;
  bool Integers(const char* key, long long* values, int count) const;
  bool Reals(const char* key, double* values, int count) const;

  // A number that fits T; value is left alone otherwise.
  template <class T>
  bool Value(const char* key, T& value) const {
    if constexpr (std::is_floating_point_v<T>) {
      double d = 0.0;
      if (!Reals(key, &d, 1)) return false;
      value = static_cast<T>(d);
    } else {
      long long v = 0;
      if (!Integers(key, &v, 1)) return false;
      using Limits = std::numeric_limits<T>;
      if (v < static_cast<long long>(Limits::min())) return false;
      if (v > 0 && static_cast<unsigned long long>(v) > static_cast<unsigned long long>(Limits::max())) return false;
      value = static_cast<T>(v);
    }
    return true;
  }

private:
  std::vector<std::string> mLines;
};

// Each record written as its key lines, in table order, and read back from
// a block.
void WriteImageRecord(std::FILE* f, const TNimboImage& image);
void ReadImageRecord(const THeader& h, TNimboImage& image);
void WriteCalibration(std::FILE* f, const TNimboImage& image);
void ReadCalibration(const THeader& h, TNimboImage& image);
// The image's data start offset, written with the block's own keys.
void WriteHeaderLength(std::FILE* f, const TNimboImage& image);
void ReadHeaderLength(const THeader& h, TNimboImage& image);
void Write(std::FILE* f, const TShutter& shutter);
void Read(const THeader& h, TShutter& shutter);
void Write(std::FILE* f, const TCorvellaSave& corvella);
void Read(const THeader& h, TCorvellaSave& corvella);
void Write(std::FILE* f, const TSpectrographSave& spectrograph);
void Read(const THeader& h, TSpectrographSave& spectrograph);
void Write(std::FILE* f, const TICCDSave& iccd);
void Read(const THeader& h, TICCDSave& iccd);
void Write(std::FILE* f, const TSubImage& subImage);
// False unless the block has every key of the sub-image, each within 32
// bits; whether the extents make a sub-image is the caller's to judge.
bool Read(const THeader& h, TSubImage& subImage);

}  // namespace EdfKeys

#endif
