// File names of the libraries the core loads by name.
#ifndef KTCORE_CORE_LIBRARYFILENAME_H
#define KTCORE_CORE_LIBRARYFILENAME_H

namespace KTCore {

const int LIBRARY_FILE_NAME_SIZE = 128;

// prefix + name + ".so" in a buffer of LIBRARY_FILE_NAME_SIZE bytes: the name
// is cut to what fits, and a name too long for the suffix loses it.
void BuildLibraryFileName(const char* prefix, const char* name, char* buffer);

}  // namespace KTCore

#endif
