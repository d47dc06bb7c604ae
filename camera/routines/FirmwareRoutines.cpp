// The firmware, driver and version routines over the slot's controller.
#include "FirmwareRoutines.h"

#include <cstring>
#include <string>
#include <vector>

#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "KelvoClock.h"
#include "KelvoProgress.h"
#include "Micro.h"

namespace {

// Longest driver version text, "255.255.255.255", with its terminator.
constexpr std::size_t kDriverVersionSize = 16;

// A text the controller's file operations take as writable.
std::vector<char> Writable(const char* text) { return std::vector<char>(text, text + std::strlen(text) + 1); }

}  // namespace

unsigned int ktsys_GetDriverVersion(char* text) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, text != nullptr).ActOnController([&](Micro& micro) -> unsigned int {
    if (micro.GetUSBDevicePresent()) {
      micro.GetDriverVersion(text);
      return STATUS_SUCCESS;
    }
    unsigned int word = 0;
    const unsigned int read = micro.GetVersion(&word);
    // A word that was not read is no version: the driver's code, not a text.
    if (read != STATUS_SUCCESS) return read;
    std::snprintf(text, kDriverVersionSize, "%u.%u.%u.%u", (word >> 8) & 0xFFu, word & 0xFFu, 0u, 0u);
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_GetFirmwareDetails(int* first, int* second, int* third) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised()
      .Param(1, first != nullptr)
      .Param(2, second != nullptr)
      .Param(3, third != nullptr)
      .ActOnController([&](Micro& micro) { return micro.GetFirmwareDetails(first, second, third); });
  return call.Code();
}

unsigned int ktsys_GetFPGAVersion(unsigned int* version) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, version != nullptr).ActOnController([&](ICameraFamily& family) {
    *version = static_cast<unsigned int>(family.GetFPGAVersion());
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_GetEEPROMID(int* id) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, id != nullptr).ActOnController([&](Micro& micro) { return micro.GetEEPROMID(id); });
  return call.Code();
}

unsigned int ktsys_IsDeprecatedUSBDriver(unsigned int* deprecated) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, deprecated != nullptr).ActOnController([&](Micro& micro) {
    *deprecated = micro.IsDeprecatedUSBDriver() ? 1u : 0u;
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_VerifyRPDFile(const char* path) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, path != nullptr).ActOnController([&](Micro& micro) {
    std::vector<char> file = Writable(path);
    return static_cast<unsigned int>(micro.VerifyRPDFile(file.data()));
  });
  return call.Code();
}

unsigned int ktsys_USBLoadRPDFile(TRPDProgressCallback callback, const char* path, void* user) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(2, path != nullptr).ActOnController([&](Micro& micro) -> unsigned int {
    TSDKKelvoProgress progress(callback, user);
    std::vector<char> file = Writable(path);
    const int result = micro.USBLoadRPDFile(file.data(), &progress);
    // The transport answers 0 or a status code; a load it could not make is
    // not reported as done.
    if (result == 0 || result == STATUS_SUCCESS) return STATUS_SUCCESS;
    return result > 0 ? static_cast<unsigned int>(result) : static_cast<unsigned int>(STATUS_REQUEST_FAILED);
  });
  return call.Code();
}

unsigned int ktsys_LoadUSBFirmware(const char* path) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  call.NotInitialised().Param(1, path != nullptr).ActOnController([&](Micro& micro) -> unsigned int {
    // The transport takes the image's folder and name apart and never reads
    // one from the working directory: a path without a folder loads nothing.
    const char* slash = std::strrchr(path, '/');
    std::vector<char> folder(path, slash != nullptr ? slash + 1 : path);
    folder.push_back('\0');
    const char* name = slash != nullptr ? slash + 1 : path;
    bool good = micro.USBLoadFile(name, slash != nullptr ? folder.data() : nullptr) == 0;
    if (std::strstr(path, "temp_prog") == nullptr) {
      micro.USBRefresh();
      if (std::strstr(path, "vendax.hex") == nullptr) {
        bool pipes = micro.USBGetPipes();
        for (int retry = 0; retry < kFirmwarePipeRetries && !pipes; ++retry) {
          KelvoUtility::SleepMilliseconds(kFirmwarePipePauseMs);
          micro.USBRefresh();
          pipes = micro.USBGetPipes();
        }
        good = good && pipes;
      }
    }
    // What the camera can do follows the firmware it now runs.
    delete gblpCameraCaps[slot];
    gblpCameraCaps[slot] = new TCameraCapabilities(&micro, Acquisition[slot]);
    return good ? STATUS_SUCCESS : STATUS_FIRMWARE_LOAD_FAILED;
  });
  return call.Code();
}
