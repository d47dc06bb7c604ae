// Shared helpers of the FITS unit tests: an image series and a header reader
// on cfitsio.
#ifndef KELVO_EXPORT_TESTS_FITSTESTSUPPORT_H
#define KELVO_EXPORT_TESTS_FITSTESTSUPPORT_H

#include <fitsio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FitsStagedHandle.h"
#include "KelvoTestFiles.h"

// Read mode 4 kinetic series of the 1024 x 256 detector binned 2 x 2.
inline void SendImageSeries(FitsStagedHandle* h, int64_t length) {
  const TKelvoRect rect(1, 256, 1024, 1);
  sendrect(h, &rect, &rect);
  sendreadmode(h, 4);
  sendacqmode(h, 3);
  sendhorizontalbin(h, 2);
  sendverticalbin(h, 2);
  sendnkin(h, length);
}

// The primary header of a FITS file, read with cfitsio.
class TFitsHeader {
 public:
  explicit TFitsHeader(const std::string& path) {
    ffdkopn(&mFile, path.c_str(), READONLY, &mStatus);
  }
  ~TFitsHeader() {
    int status = 0;
    if (mFile != nullptr) ffclos(mFile, &status);
  }
  bool ok() const { return mStatus == 0; }
  bool Has(const char* key) {
    char card[FLEN_CARD];
    int status = 0;
    ffgcrd(mFile, key, card, &status);
    return status == 0;
  }
  std::string Text(const char* key) {
    char value[FLEN_VALUE] = {};
    int status = 0;
    ffgky(mFile, TSTRING, key, value, nullptr, &status);
    return status == 0 ? value : "<missing>";
  }
  long long Integer(const char* key) {
    LONGLONG value = -999999;
    int status = 0;
    ffgky(mFile, TLONGLONG, key, &value, nullptr, &status);
    return value;
  }
  double Real(const char* key) {
    double value = -999999;
    int status = 0;
    ffgky(mFile, TDOUBLE, key, &value, nullptr, &status);
    return value;
  }
  int CardCount() {
    int count = 0;
    int status = 0;
    ffghsp(mFile, &count, nullptr, &status);
    return count;
  }
  // Keywords in header order.
  std::vector<std::string> Keywords() {
    std::vector<std::string> names;
    for (int i = 1; i <= CardCount(); ++i) {
      char name[FLEN_KEYWORD], value[FLEN_VALUE], comment[FLEN_COMMENT];
      int status = 0;
      ffgkyn(mFile, i, name, value, comment, &status);
      names.emplace_back(name);
    }
    return names;
  }

 private:
  fitsfile* mFile = nullptr;
  int mStatus = 0;
};

#endif
