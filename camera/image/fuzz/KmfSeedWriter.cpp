// Writes small valid multi-channel files as the fuzzer's starting corpus.
#include <fstream>
#include <string>

#include "KelvoFuzzFiles.h"
#include "KmfFile.h"

int main(int argc, char** argv) {
  const std::string dir = KelvoFuzz::SeedFolder(argc, argv);
  // Exit status 2 means no folder, 1 a failed write.
  if (dir.empty()) return 2;
  TSubImage subs[2] = {{1, 2, 4, 1, 1, 1}, {1, 4, 4, 3, 2, 2}};
  // Seed 0 has one sub-image; seed 1 adds a second, binned 2 by 2 over rows 3 and 4. Both hold two
  // images.
  for (int storeType : {0, 1}) {
    TNimboImage image(TKelvoRect(1, 4, 4, 1), storeType + 1, subs, 2, false, true, DataStore::PixelFloat);
    image.GetIRIGData().SetSeriesLength(2);
    image.GetIRIGData().SetIRIGAvailablity(true);
    image.SetXType(2, nullptr);
    image.GetUserText().SetText("seed", 4);
    std::ofstream file(dir + "seed" + std::to_string(storeType) + ".kmf", std::ios::binary | std::ios::trunc);
    if (!KmfFile::WriteFile(file, image, storeType)) return 1;
  }
  return 0;
}
