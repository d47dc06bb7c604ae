// Example application: shows the utility library (an INI document and a
// memory-mapped image file written and read back in the output folder), then
// loads the camera library the way an application does and unloads it again.
//
//   kelvo_demo <library folder> <output folder>
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "KelvoFileMap.h"
#include "KelvoFileMapView.h"
#include "KelvoIniParser.h"

using namespace KelvoUtility;

namespace {

bool ShowIniDocument(const std::string& folder) {
  std::string path = folder + "/demo.ini";
  TKelvoIniParser ini;
  ini.WriteString("Acquisition", "Name", "demo");
  ini.WriteLong("Acquisition", "Frames", 10);
  ini.WriteDouble("Acquisition", "Exposure", 0.25);
  if (ini.SaveIni(path.c_str()) != 0) return false;

  TKelvoIniParser readBack;
  char name[32];
  long frames = 0;
  double exposure = 0;
  if (readBack.LoadIni(path.c_str()) != 0 || readBack.ReadString("Acquisition", "Name", name, sizeof name) != 0 ||
      readBack.ReadLong("Acquisition", "Frames", frames) != 0 ||
      readBack.ReadDouble("Acquisition", "Exposure", exposure) != 0)
    return false;
  std::printf("INI document %s: Name=%s Frames=%ld Exposure=%g\n", path.c_str(), name, frames, exposure);
  return true;
}

bool ShowFileMap(const std::string& folder) {
  std::string path = folder + "/demo.raw";
  const long long width = 64, height = 32, images = 2;
  TKelvoFileMap map(path.c_str(), TKelvoFileMap::eReadWrite, width * height * images * 2);
  if (!map.Open()) return false;
  for (long long i = 0; i < images; ++i) {
    TKelvoFileMapView<unsigned short> view(&map, i * width * height, width * height,
                                           TKelvoFileMapView<unsigned short>::eReadWrite, false);
    if (!view.Open()) return false;
    unsigned short* pixels = view.GetWritePointer();
    for (long long p = 0; p < width * height; ++p) pixels[p] = static_cast<unsigned short>(100 * (i + 1) + p % width);
    if (!view.Flush()) return false;
  }
  TKelvoFileMapView<unsigned short> second(&map, width * height, width * height,
                                           TKelvoFileMapView<unsigned short>::eReadOnly, false);
  if (!second.Open()) return false;
  const unsigned short* pixels = second.GetReadPointer();
  std::printf("file map %s: %lld bytes, image 2 starts %u %u %u\n", path.c_str(), map.GetFileSize(), pixels[0],
              pixels[1], pixels[2]);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <library folder> <output folder>\n", argv[0]);
    return 2;
  }
  std::string output = argv[2];
  if (!ShowIniDocument(output) || !ShowFileMap(output)) {
    std::fprintf(stderr, "cannot write the utility examples in %s\n", output.c_str());
    return 1;
  }

  std::string library = std::string(argv[1]) + "/libkelvo.so";
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", library.c_str(), dlerror());
    return 1;
  }
  std::printf("loaded %s\n", library.c_str());
  dlclose(handle);
  std::printf("unloaded the camera library\n");
  return 0;
}
