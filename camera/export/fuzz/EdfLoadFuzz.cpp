// Feeds arbitrary file contents to the EDF loader and saves whatever it
// loaded: the loader must refuse or build an image without reading out of
// bounds, leaking or undefined arithmetic; an image it built must save, and
// what was saved must load again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "KelvoFuzzFiles.h"
#include "TEDFFileManager.h"
#include "TNimboImage.h"

namespace {

std::unique_ptr<TNimboImage> Load(const std::string& path, int& result) {
  TNimboImage* loaded = nullptr;
  result = TEDFFileManager::LoadEDF(&loaded, path.c_str());
  return std::unique_ptr<TNimboImage>(loaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string in = KelvoFuzz::ScratchPath("edf_load_fuzz_in.edf"),
                           out = KelvoFuzz::ScratchPath("edf_load_fuzz_out.edf");
  if (!KelvoFuzz::WriteInput(in, data, size)) return 0;

  int result = 0;
  auto image = Load(in, result);
  if ((result == 0) != (image != nullptr)) std::abort();
  if (image != nullptr) {
    if (TEDFFileManager::SaveEDF(image.get(), out.c_str(), 0) != 0) std::abort();
    auto again = Load(out, result);
    if (result != 0 || again == nullptr || again->GetSeriesLength() != image->GetSeriesLength()) std::abort();
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
  return 0;
}
