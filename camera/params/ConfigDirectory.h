// The configuration directory of the cameras and the path of the detector INI
// in it.
//
// Every path here lives in a buffer of kConfigPathLength characters including
// the terminator; a path that would not fit is refused with a status and the
// buffers keep what they held.
#ifndef KELVO_CORE_CONFIGDIRECTORY_H
#define KELVO_CORE_CONFIGDIRECTORY_H

#include <cstddef>

#include "ActualFilename.h"

constexpr std::size_t kConfigPathLength = 240;

// The detector INI of the camera slot set up last; one for the process. Every
// reader of the detector INI and every [System] snapshot uses it.
extern char DetectorINI[kConfigPathLength];

// Writes the default configuration directory into directory (room for
// kConfigPathLength characters): "./" when the install file cannot be opened,
// else the prefix on its first line, "/" when it does not end in one, and
// "etc/kelvo/". STATUS_SUCCESS; STATUS_FILE_LOAD_ERROR (directory left "./")
// when the first line or the resulting directory does not fit.
unsigned int GetDefaultConfigDirectory(char* directory);

// Sets DetectorINI to directory (which ends in "/") followed by the name of
// its first entry equal to "detector.ini" without regard to case, or by
// "detector.ini" itself. STATUS_SUCCESS; STATUS_PARAM1_INVALID for a null
// directory or a path that does not fit (DetectorINI unchanged).
unsigned int SetUpINIPath(const char* directory);

#endif
