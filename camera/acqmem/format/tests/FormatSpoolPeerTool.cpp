// Writes one set of spooled files into the folder given, for the independent
// readers of check_format_spools.py. Image i holds i * 1000 + p at pixel p,
// cut to the pixel type.
#include <cstdio>
#include <string>
#include <vector>

#include "FitsSpooler.h"
#include "FitsStagedHandle.h"
#include "FormatSpoolTestSupport.h"
#include "SpoolerControl.h"

namespace {

// Writes FITS, TIFF and KMF files from known pixel patterns so that a separate program can check
// them. main runs the helpers in a fixed order and stops at the first that fails, so a failed run
// may leave only part of the set behind. Each helper sets up its spooler or control first, since
// GetSpooler has nothing to give before Initialize succeeds, and ends with Finalise. SpoolAll does
// the writing for the series; it returns early, without Finalise, when an image is refused.
template <typename T>
bool SpoolAll(TLegacySpooler<T>* spooler, unsigned int images, std::size_t pixels) {
  if (spooler == nullptr) return false;
  for (unsigned int i = 0; i < images; ++i) {
    auto image = FormatSpoolTest::Image<T>(i, pixels);
    if (!spooler->Spool(i, image.data(), static_cast<unsigned int>(pixels))) return false;
  }
  spooler->Finalise();
  return true;
}

bool FitsCube(const std::string& dir) {
  FitsStagedHandle* handle = stagedgetnextavailablehandle();
  if (handle == nullptr) return false;
  handle->ResetKeyValuesToDefault();
  const TKelvoRect rect(1, 2, 3, 1);
  sendrect(handle, &rect, &rect);
  sendreadmode(handle, 4);
  sendacqmode(handle, 3);
  sendnkin(handle, 10);
  // 25 images at 10 a file produce three files with 10, 10 and 5 planes.
  TFitsSpooler<unsigned int> spooler(handle, 6, (dir + "/cube.fits").c_str(), 1, 10, kFitsCodeULong);
  return spooler.Initialize() && SpoolAll<unsigned int>(&spooler, 25, 6);
}

bool FitsType(const std::string& dir, unsigned int dataType, unsigned int pixel) {
  TFitsSpoolerControl<unsigned int> control((dir + "/type" + std::to_string(dataType)).c_str(), dataType, 4,
                                            FormatSpoolTest::Keys(2, 2, 1, 0));
  if (control.Initialize() != 0) return false;
  unsigned int image[4] = {pixel, 1, 2, 3};
  if (!control.GetSpooler()->Spool(0, image, 4)) return false;
  control.GetSpooler()->Finalise();
  return true;
}

bool FitsKinetic(const std::string& dir) {
  TKelvoSpoolKeys keys = FormatSpoolTest::Keys(16, 8, 4, 3);
  keys.mTriggerMode = 0;
  keys.mNumberAccumulations = 2;
  TFitsSpoolerControl<unsigned short> control((dir + "/kinetic").c_str(), 0, 128, keys);
  return control.Initialize() == 0 && SpoolAll(control.GetSpooler(), 4, 128);
}

bool Tiff(const std::string& dir) {
  // A picture takes 323 * 323 * 2 = 208658 bytes, so ten of them pass the maximum of 1 MB and the
  // series has to split. The other two stay in one file each.
  TTiffSpoolerControl<unsigned short> split((dir + "/series").c_str(), 323 * 323,
                                            FormatSpoolTest::Keys(323, 323, 10), 1, true);
  TTiffSpoolerControl<unsigned short> strip((dir + "/strip").c_str(), 300, FormatSpoolTest::Keys(100, 3, 2), 2048,
                                            true);
  TTiffSpoolerControl<unsigned int> wide((dir + "/wide").c_str(), 40, FormatSpoolTest::Keys(8, 5, 3), 2048, true);
  return split.Initialize() == 0 && SpoolAll(split.GetSpooler(), 10, 323 * 323) && strip.Initialize() == 0 &&
         SpoolAll(strip.GetSpooler(), 2, 300) && wide.Initialize() == 0 &&
         SpoolAll<unsigned int>(wide.GetSpooler(), 3, 40);
}

bool Kmf(const std::string& dir) {
  // An image takes 256 * 256 * 4 = 262144 bytes as floats, against a maximum of 2 MiB that the
  // header has to share.
  TKmfSpoolerControl<unsigned int> control((dir + "/multi").c_str(), 256 * 256,
                                           FormatSpoolTest::Keys(256, 256, 7, 3), 2);
  return control.Initialize() == 0 && SpoolAll<unsigned int>(control.GetSpooler(), 7, 256 * 256);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // The pixel values sit at the edge of each type: 70000 is cut to 4464 in 16 bits, and 4294967295
  // stays as it is for type 1, becomes -1 for type 3 and rounds to 4294967296 for type 4.
  const bool ok = FitsCube(dir) && FitsType(dir, 0, 70000u) && FitsType(dir, 1, 4294967295u) &&
                  FitsType(dir, 3, 4294967295u) && FitsType(dir, 4, 4294967295u) && FitsKinetic(dir) && Tiff(dir) &&
                  Kmf(dir);
  if (!ok) std::fprintf(stderr, "spooling failed\n");
  return ok ? 0 : 1;
}
