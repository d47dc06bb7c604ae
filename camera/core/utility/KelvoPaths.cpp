#include "KelvoPaths.h"

#include <cstdlib>
#include <mutex>

namespace KelvoUtility {
namespace {

struct PathEntry {
  const char* environment;
  const char* fallback;
};

constexpr PathEntry kEntries[] = {
    {"KELVO_INSTALL_FILE", "/etc/kelvo/kelvo.install"},
    {"KELVO_LOG_FILE", "/tmp/kelvosdk2.log"},
    {"KELVO_SHM_KEY_PATH", "/usr/local/lib/libkelvo.so"},
    {"KELVO_SEMAPHORE_NAME", "ktmcd32dInitSempahore"},
    {"KELVO_PCI_NODE_PREFIX", "/dev/kelvodrvlx"},
    {"KELVO_DIAG_DIR", ""},
    {"KELVO_PRESET_DIR", "//usr//local//etc//kelvo//"},
};
constexpr size_t kCount = sizeof(kEntries) / sizeof(kEntries[0]);

std::mutex gMutex;

// Made at their first use, as the library loads, not as a static object of
// this file: a library's start-up, which asks its paths, may run before
// this file's static objects are made.
std::string* Overrides() {
  static std::string overrides[kCount];
  return overrides;
}

}  // namespace

std::string GetKelvoPath(KelvoPath which) {
  size_t index = static_cast<size_t>(which);
  if (index >= kCount) return std::string();
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!Overrides()[index].empty()) return Overrides()[index];
  }
  const char* value = std::getenv(kEntries[index].environment);
  if (value != nullptr && *value != '\0') return value;
  return kEntries[index].fallback;
}

std::string DiagnosticLogPath(const std::string& fileName) {
  std::string dir = GetKelvoPath(KelvoPath::DiagnosticLogDir);
  if (dir.empty()) return fileName;
  if (dir.back() != '/') dir += '/';
  return dir + fileName;
}

void SetPathOverride(KelvoPath which, const std::string& value) {
  size_t index = static_cast<size_t>(which);
  if (index >= kCount) return;
  std::lock_guard<std::mutex> lock(gMutex);
  Overrides()[index] = value;
}

}  // namespace KelvoUtility
