// Example application: loads the camera library the way an application does
// and unloads it again.
//
//   kelvo_demo <library folder> <output folder>
#include <dlfcn.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <library folder> <output folder>\n", argv[0]);
    return 2;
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
