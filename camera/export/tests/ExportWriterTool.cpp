// Writes the EDF and TIFF files that check_edf_tiff_peers.py reads back with
// fabio, tifffile and tiffinfo. Pixel values follow ExportPattern so that the
// check can recompute them.
#include <cstdio>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "TEDFFileManager.h"
#include "TExportTIFF.h"

namespace {

// Set once by main before the first file is written, since Path builds each name from it.
std::string gDir;
int gFailures = 0;

std::string Path(const std::string& name) { return gDir + "/" + name; }

// Counts a failure and goes on, so one run reports each file that could not be written; main turns
// the count into the exit code.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s failed\n", what);
    ++gFailures;
  }
}

void FillHeader(TNimboImage& image) {
  image.SetExposureTime(0.5f);
  image.SetTemperature(-70.0f);
  image.SetHeadModel("DU888");
  image.SetSWVersionEx(4, 26, 0, 0);
  image.SetPreAmpGainText("Gain 2");
  image.GetICCDSave().GateDelay = 1000000;
  image.GetUserText().SetText("abc", 3);
}

void Edf() {
  auto full = MakeFullImage(64, 48, 1);
  full->SetReadPattern(4);
  FillHeader(*full);
  Check(TEDFFileManager::SaveEDF(full.get(), Path("full.edf").c_str(), 0) == 0, "full.edf");

  auto series = MakeExportImage(TKelvoRect(1, 20, 8, 1), {TSubImage{1, 4, 8, 1, 1, 1}, TSubImage{1, 20, 8, 11, 2, 2}}, 3);
  series->SetReadPattern(4);
  Check(TEDFFileManager::SaveEDF(series.get(), Path("series.edf").c_str(), 0) == 0, "series.edf");
  // Mode 1 splits the series into one file for each of its three images, with two blocks in each.
  Check(TEDFFileManager::SaveEDF(series.get(), Path("run.edf").c_str(), 1) == 0, "run.edf");

  // One row under read pattern 0, which the writer stores as a block with a single dimension.
  auto spectrum = MakeExportImage(TKelvoRect(1, 1, 1024, 1), {TSubImage{1, 1, 1024, 1, 1, 1}}, 1);
  spectrum->SetReadPattern(0);
  Check(TEDFFileManager::SaveEDF(spectrum.get(), Path("spectrum.edf").c_str(), 0) == 0, "spectrum.edf");
}

// The options are static, so each call sets all of them anew and does not depend on the one
// before. The result can be checked as soon as the constructor returns.
void Tiff(const char* name, TTiffInfo info, TNimboImage* image, int index, int min, int max,
          const tagKELVOPALETTEENTRY* palette = nullptr) {
  *TExportTIFF::GetTiffInfo() = info;
  const std::string path = Path(name);
  TExportTIFF exporter(min, max, index, image->GetImageFormat(), palette, image, const_cast<char*>(path.c_str()),
                       nullptr);
  Check(!exporter.Failed(), name);
}

void Tiffs() {
  auto series = MakeFullImage(32, 16, 3);
  FillHeader(*series);
  Tiff("series16.tif", {1, 1, 1, 0}, series.get(), 0, 0, 0);
  Tiff("grey8.tif", {0, 2, 1, 1}, series.get(), 2, 2000, 2255);
  Tiff("run.tif", {1, 1, 1, 2}, series.get(), 0, 0, 0);

  std::vector<tagKELVOPALETTEENTRY> palette(256);
  for (int i = 0; i < 256; ++i) palette[i] = {static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i), 9, 0};
  Tiff("palette.tif", {2, 2, 1, 0}, series.get(), 0, 1000, 1200, palette.data());

  // An image of one row has a single strip, whose offset stands in the directory entry itself
  // instead of in a list.
  auto row = MakeExportImage(TKelvoRect(1, 1, 40, 1), {TSubImage{1, 1, 40, 1, 1, 1}}, 1);
  Tiff("onerow.tif", {1, 1, 1, 0}, row.get(), 0, 0, 0);

  auto binned = MakeExportImage(TKelvoRect(1, 7, 4, 1), {TSubImage{1, 7, 4, 1, 2, 1}}, 2);
  binned->SetReadPattern(4);
  Tiff("binned.tif", {1, 1, 1, 0}, binned.get(), 0, 0, 0);

  auto many = MakeFullImage(64, 64, 7);
  many->GetUserText().SetText("abc", 3);
  // The limit of 32896 bytes is too small for seven images of 64 x 64 x 2 = 8192 bytes, so the
  // series has to continue in further files.
  TExportTIFF::SetFileSizeLimit(4096 + 3 * 8600 + 3000);
  Tiff("split.tif", {1, 1, 1, 0}, many.get(), 0, 0, 0);
  // The limit is static and stays in force until it is set back.
  TExportTIFF::SetFileSizeLimit(0);
}

}  // namespace

// The target directory has to exist, as nothing here creates it. Returns 2 for a wrong argument
// count, 1 when a file failed and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s directory\n", argv[0]);
    return 2;
  }
  gDir = argv[1];
  Edf();
  Tiffs();
  return gFailures == 0 ? 0 : 1;
}
