/*
 * Joins prefix, name and suffix within a fixed buffer.
 */
#include "core/LibraryFileName.h"

#include "ktcore.h"

#include <cstring>

namespace KTCore {

void BuildLibraryFileName(const char* prefix, const char* name, char* buffer) {
  const size_t capacity = LIBRARY_FILE_NAME_SIZE;
  buffer[0] = '\0';
  std::strncat(buffer, KelvoUtility::EmptyIfNull(prefix), capacity - 1);
  std::strncat(buffer, KelvoUtility::EmptyIfNull(name), capacity - 1 - std::strlen(buffer));
  // The limit is 124: with ".so" that makes 127 characters plus the null.
  if (std::strlen(buffer) <= capacity - 4) {
    std::strcat(buffer, ".so");
  }
}

}  // namespace KTCore
