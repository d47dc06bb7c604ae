// Opening the files the library creates for itself (the library log, debug
// output, the diagnostic logs) at names and places that are fixed or shared:
// a symbolic link or a device planted at such a name must not make the library
// write to, truncate or read a file of someone else's choosing.
#ifndef KELVO_CORE_UTILITY_KELVOOWNFILE_H
#define KELVO_CORE_UTILITY_KELVOOWNFILE_H

#include <cstdio>
#include <string>

namespace KelvoUtility {

// Opens path with the fopen mode "r", "w" or "a" ("b" is accepted and has no
// effect) without following a final symbolic link, and only when it is a
// regular file; a file it creates gets 0644 under the umask. On failure
// returns nullptr with errno set; refusal, when given, says why a file that
// exists was refused (a link, not a regular file) and is empty after an
// ordinary failure such as a missing folder.
std::FILE* OpenOwnFile(const std::string& path, const char* mode, std::string* refusal = nullptr);

}  // namespace KelvoUtility

#endif
