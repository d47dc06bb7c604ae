#include "ActualFilename.h"

#include <dirent.h>

#include <cstring>

#include "KelvoPlatformEmulation.h"

int GetActualFilename(const char* directory, const char* name, char* found, unsigned int size) {
  if (name == nullptr || found == nullptr || size == 0 || size < std::strlen(name) + 1) return 0;
  // An empty directory text names no directory (not the working one).
  if (directory == nullptr || directory[0] == '\0') return 0;
  DIR* dir = opendir(directory);
  if (dir == nullptr) return 0;
  int result = 0;
  while (dirent* entry = readdir(dir)) {
    if (stricmp(entry->d_name, name) == 0) {
      // Equal apart from case means equal length, which size already holds.
      std::memcpy(found, entry->d_name, std::strlen(entry->d_name) + 1);
      result = 1;
      break;
    }
  }
  closedir(dir);
  return result;
}
