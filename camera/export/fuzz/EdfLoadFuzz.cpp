// Feeds arbitrary file contents to the EDF loader and saves whatever it
// loaded: the loader must refuse or build an image without
// reading out of bounds, leaking or undefined arithmetic, and an image it
// built must save, and what was saved must load again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "TEDFFileManager.h"
#include "TNimboImage.h"

namespace {

std::string FilePath(const char* what) {
  const char* tmp = std::getenv("KELVO_TEST_TMP");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/edf_load_fuzz_" + std::to_string(getpid()) + "_" + what +
         ".edf";
}

std::unique_ptr<TNimboImage> Load(const std::string& path, int& result) {
  TNimboImage* loaded = nullptr;
  result = TEDFFileManager::LoadEDF(&loaded, path.c_str());
  return std::unique_ptr<TNimboImage>(loaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string in = FilePath("in"), out = FilePath("out");
  std::FILE* file = std::fopen(in.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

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
