/*
 * Works out where the cameras' configuration lives and remembers the full path of the detector INI
 * there. GetDefaultConfigDirectory builds a directory from the install file, and SetUpINIPath
 * joins a directory with a file name into the process-wide DetectorINI. Both assemble a
 * std::string and check its length before copying, because snprintf would silently cut a long
 * path.
 */
#include "ConfigDirectory.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "KelvoLog.h"
#include "KelvoPaths.h"
#include "KelvoPlatformEmulation.h"
#include "kelvostatus.h"

char DetectorINI[kConfigPathLength] = {};

namespace {
constexpr const char* kDetectorININame = "detector.ini";
constexpr const char* kConfigSubdirectory = "etc/kelvo/";
}  // namespace

unsigned int GetDefaultConfigDirectory(char* directory) {
  if (directory == nullptr) return STATUS_PARAM1_INVALID;
  // Written first, so that the early returns below leave this fallback in place.
  std::snprintf(directory, kConfigPathLength, "./");

  const std::string installFile = KelvoUtility::GetKelvoPath(KelvoUtility::KelvoPath::InstallFile);
  std::FILE* file = std::fopen(installFile.c_str(), "r");
  if (file == nullptr) return STATUS_SUCCESS;

  // One character more than a line may hold tells a line that is too long.
  char line[kConfigPathLength + 1] = {};
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  // Dropping "\r" as well accepts a file with Windows line ends. An empty file gives length 0 and
  // ends up as "/etc/kelvo/".
  std::size_t length = read ? std::strcspn(line, "\r\n") : 0;
  if (length >= kConfigPathLength) {
    KELVO_LOG(KelvoLog::error, "Install file: first line longer than %d characters", int(kConfigPathLength - 1));
    return STATUS_FILE_LOAD_ERROR;
  }
  line[length] = '\0';

  std::string result = line;
  if (result.empty() || result.back() != '/') result += '/';
  result += kConfigSubdirectory;
  if (result.size() >= kConfigPathLength) {
    KELVO_LOG(KelvoLog::error, "Install file: configuration directory longer than %d characters",
              int(kConfigPathLength - 1));
    return STATUS_FILE_LOAD_ERROR;
  }
  std::snprintf(directory, kConfigPathLength, "%s", result.c_str());
  return STATUS_SUCCESS;
}

unsigned int SetUpINIPath(const char* directory) {
  if (directory == nullptr) return STATUS_PARAM1_INVALID;
  char name[kConfigPathLength] = {};
  // Zero means no name was found; the plain name then still yields a complete path, whether or not
  // the file exists.
  if (GetActualFilename(directory, kDetectorININame, name, sizeof name) == 0)
    std::snprintf(name, sizeof name, "%s", kDetectorININame);
  const std::string path = std::string(directory) + name;
  if (path.size() >= kConfigPathLength) {
    KELVO_LOG(KelvoLog::error, "Detector INI path longer than %d characters", int(kConfigPathLength - 1));
    return STATUS_PARAM1_INVALID;
  }
  std::snprintf(DetectorINI, sizeof DetectorINI, "%s", path.c_str());
  return STATUS_SUCCESS;
}
