// The fixed paths and names of the libraries, each with an override so that
// tests (and installations that must relocate them) never touch the real ones.
//
// Precedence: a value set with SetPathOverride, then the environment variable
// named below, then the built-in default.
#ifndef KELVO_CORE_KELVOPATHS_H
#define KELVO_CORE_KELVOPATHS_H

#include <string>

namespace KelvoUtility {

enum class KelvoPath {
  InstallFile,          // KELVO_INSTALL_FILE     "/etc/kelvo/kelvo.install"
  LibraryLog,           // KELVO_LOG_FILE         "/tmp/kelvosdk2.log"
  SharedMemoryKeyPath,  // KELVO_SHM_KEY_PATH     "/usr/local/lib/libkelvo.so"
  InitSemaphoreName,    // KELVO_SEMAPHORE_NAME   "ktmcd32dInitSempahore"
  PciDeviceNodePrefix,  // KELVO_PCI_NODE_PREFIX  "/dev/kelvodrvlx"
  DiagnosticLogDir,     // KELVO_DIAG_DIR         "" (the current directory)
  PresetModeDir,        // KELVO_PRESET_DIR       "//usr//local//etc//kelvo//" (preset file and its DTD)
};

std::string GetKelvoPath(KelvoPath which);

// Prefixes a diagnostic log's file name with the diagnostic log folder.
std::string DiagnosticLogPath(const std::string& fileName);

// Empty text removes the override.
void SetPathOverride(KelvoPath which, const std::string& value);

}  // namespace KelvoUtility

#endif
