/*
 * Builds the configuration directory from the first line of an install file, then joins a
 * directory and the detector file's name into the global DetectorINI. Both steps reject a result
 * that would not fit kConfigPathLength with its terminator, so no path is silently cut short.
 */
#include "ConfigDirectory.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "KelvoLog.h"
#include "KelvoPaths.h"
#include "KelvoPlatformEmulation.h"

char DetectorINI[kConfigPathLength] = {};

namespace {
constexpr unsigned int kSuccess = 20002;
constexpr unsigned int kFileLoadError = 20006;
constexpr unsigned int kParam1Invalid = 20066;
constexpr const char* kDetectorININame = "detector.ini";
constexpr const char* kConfigSubdirectory = "etc/kelvo/";
}  // namespace

unsigned int GetDefaultConfigDirectory(char* directory) {
  if (directory == nullptr) return kParam1Invalid;
  // Written first, so the caller holds a usable "./" when the install file cannot be opened, and
  // also after either length error.
  std::snprintf(directory, kConfigPathLength, "./");

  const std::string installFile = KelvoUtility::GetKelvoPath(KelvoUtility::KelvoPath::InstallFile);
  std::FILE* file = std::fopen(installFile.c_str(), "r");
  if (file == nullptr) return kSuccess;

  // One character more than a line may hold tells a line that is too long.
  char line[kConfigPathLength + 1] = {};
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  std::size_t length = read ? std::strcspn(line, "\r\n") : 0;
  if (length >= kConfigPathLength) {
    KELVO_LOG(KelvoLog::error, "Install file: first line longer than %d characters", int(kConfigPathLength - 1));
    return kFileLoadError;
  }
  line[length] = '\0';

  std::string result = line;
  // "/opt/x" and "/opt/x/" both give "/opt/x/etc/kelvo/"; an empty or unreadable first line gives
  // "/etc/kelvo/".
  if (result.empty() || result.back() != '/') result += '/';
  result += kConfigSubdirectory;
  if (result.size() >= kConfigPathLength) {
    KELVO_LOG(KelvoLog::error, "Install file: configuration directory longer than %d characters",
              int(kConfigPathLength - 1));
    return kFileLoadError;
  }
  std::snprintf(directory, kConfigPathLength, "%s", result.c_str());
  return kSuccess;
}

unsigned int SetUpINIPath(const char* directory) {
  if (directory == nullptr) return kParam1Invalid;
  char name[kConfigPathLength] = {};
  if (GetActualFilename(directory, kDetectorININame, name, sizeof name) == 0)
    std::snprintf(name, sizeof name, "%s", kDetectorININame);
  // No separator is added, so directory must already end in '/', as the result of
  // GetDefaultConfigDirectory does. On failure DetectorINI keeps its previous value.
  const std::string path = std::string(directory) + name;
  if (path.size() >= kConfigPathLength) {
    KELVO_LOG(KelvoLog::error, "Detector INI path longer than %d characters", int(kConfigPathLength - 1));
    return kParam1Invalid;
  }
  std::snprintf(DetectorINI, sizeof DetectorINI, "%s", path.c_str());
  return kSuccess;
}
