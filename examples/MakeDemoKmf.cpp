// Writes the multi-channel (KMF) file that the example reads back: three
// frames of 8 x 4 float pixels, pixel k of frame f holding 1000 f + k, and a
// line of user text. Run by the build with the camera library's own writer.
//
//   kelvo_demo_kmf_writer <file>
#include <cstdio>
#include <fstream>

#include "KmfFile.h"
#include "TNimboImage.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file>\n", argv[0]);
    return 2;
  }
  const int width = 8, height = 4, frames = 3;
  const TSubImage whole{1, height, width, 1, 1, 1};
  TNimboImage image(TKelvoRect(1, height, width, 1), 1, &whole, frames, false, true, DataStore::PixelFloat);
  for (int f = 1; f <= frames; ++f) {
    float* pixels = image.ObtainWriteImagePtr(static_cast<std::uint32_t>(f));
    for (int k = 0; k < image.GetDataLength(); ++k) pixels[k] = static_cast<float>(1000 * f + k);
    image.ReleaseImagePtr(static_cast<std::uint32_t>(f));
  }
  const char text[] = "written by the example's build";
  image.GetUserText().SetText(text, sizeof text - 1);
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  if (!KmfFile::WriteFile(file, image, 0) || !file.flush()) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
