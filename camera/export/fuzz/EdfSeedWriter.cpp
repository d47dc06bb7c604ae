// Writes the seed files of the EDF fuzz target with the EDF writer: a small
// two-image series with the header records filled in, two tracks of a
// spectrum series, and one per-image file of a series written in mode 1.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KelvoFuzzFiles.h"
#include "TEDFFileManager.h"
#include "TNimboImage.h"

namespace {

std::unique_ptr<TNimboImage> Series(TKelvoRect rect, std::vector<TSubImage> subs, int images) {
  auto image = std::make_unique<TNimboImage>(rect, static_cast<int>(subs.size()), subs.data(), images, false, true,
                                             DataStore::PixelFloat);
  for (int k = 1; k <= images; ++k) {
    float* data = image->ObtainWriteImagePtr(static_cast<std::uint32_t>(k));
    for (int n = 0; n < image->GetDataLength(); ++n) data[n] = static_cast<float>(n * 3 + k);
    image->ReleaseImagePtr(static_cast<std::uint32_t>(k));
    image->SetImageTime(static_cast<std::uint32_t>(k), 100u * static_cast<std::uint32_t>(k));
  }
  return image;
}

bool Save(TNimboImage* image, const std::string& path, int mode) {
  return KelvoFuzz::SeedWritten(TEDFFileManager::SaveEDF(image, path.c_str(), mode) == 0, path);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = KelvoFuzz::SeedFolder(argc, argv);
  if (dir.empty()) return 2;

  auto image = Series(TKelvoRect(1, 4, 6, 1), {TSubImage{1, 4, 6, 1, 1, 1}}, 2);
  image->SetReadPattern(4);
  image->SetExposureTime(0.25f);
  image->SetHeadModel("seed head");
  image->GetICCDSave().GateDelay = 1000;
  image->GetCorvellaSave().SlitWidth[2] = 12.5f;
  if (!Save(image.get(), dir + "seed0.edf", 0)) return 1;

  auto tracks = Series(TKelvoRect(1, 20, 8, 1), {TSubImage{1, 4, 8, 1, 4, 1}, TSubImage{1, 20, 8, 11, 10, 1}}, 1);
  tracks->SetReadPattern(1);
  if (!Save(tracks.get(), dir + "seed1.edf", 0)) return 1;

  auto binned = Series(TKelvoRect(1, 6, 5, 1), {TSubImage{1, 6, 5, 1, 2, 2}}, 2);
  binned->SetReadPattern(4);
  if (!Save(binned.get(), dir + "series.edf", 1)) return 1;
  // The first per-image file is the seed; the second adds nothing.
  std::rename(TEDFFileManager::PerImageFileName(dir + "series.edf", 1).c_str(), (dir + "seed2.edf").c_str());
  std::remove(TEDFFileManager::PerImageFileName(dir + "series.edf", 2).c_str());
  return 0;
}
