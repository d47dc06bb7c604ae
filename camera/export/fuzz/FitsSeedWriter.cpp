// Writes the seed files of the FITS read-side fuzz target with the staged
// writer: a small kinetic series with random tracks and the intensifier keys,
// and a single line of a full vertical binning read.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FitsStagedHandle.h"
#include "KelvoFuzzFiles.h"

namespace {

int Write(const std::string& path, FitsStagedHandle* h, int width, int height, int images) {
  int status = stagedwritestart(h, path.c_str(), kFitsCodeULong);
  std::vector<uint32_t> image(static_cast<size_t>(width) * height);
  for (int n = 0; status == 0 && n < images; ++n) {
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint32_t>(i * 7 + n);
    status = stagedwritenewimage(h, image.data(), n);
  }
  const int end = stagedwriteend(h);
  stagedwritefree(h);
  if (status == 0) status = end;
  KelvoFuzz::SeedWritten(status == 0, path);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = KelvoFuzz::SeedFolder(argc, argv);
  if (dir.empty()) return 2;

  FitsStagedHandle* series = stagedgetnextavailablehandle();
  const TKelvoRect rect(1, 4, 8, 1), track1(1, 1, 8, 1), track2(1, 3, 8, 3);
  sendrect(series, &rect, &track1);
  sendsubrect(series, 1, &track1);
  sendsubrect(series, 2, &track2);
  sendreadmode(series, 2);
  sendacqmode(series, 3);
  sendntracks(series, 2);
  sendnkin(series, 2);
  sendoperation(series, 5);
  sendacqtime(series, 951782400);
  sendusertext(series, "seed");
  TICCDSave iccd;
  iccd.USBGatrix = 1;
  iccd.GateWidth = 1000;
  sendICCDInfo(series, &iccd);
  if (Write(dir + "seed0.fits", series, 8, 2, 2) != 0) return 1;

  FitsStagedHandle* line = stagedgetnextavailablehandle();
  const TKelvoRect full(1, 1, 16, 1);
  sendrect(line, &full, &full);
  sendreadmode(line, 0);
  sendacqmode(line, 0);
  return Write(dir + "seed1.fits", line, 16, 1, 1) != 0 ? 1 : 0;
}
