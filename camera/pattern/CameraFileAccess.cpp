#include "CameraFileAccess.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "AcqData.h"
#include "KelvoPlatformEmulation.h"
#include "ActualFilename.h"
#include "CameraController.h"
#include "SlotState.h"

void* gblDLLhandle = nullptr;

namespace {

// Copies text into a buffer of TCameraFileAccess::kNameLength characters;
// false (buffer left empty) when it does not fit with its terminator.
bool CopyFitting(char* out, const char* text) {
  if (text == nullptr) return true;
  const std::size_t n = std::strlen(text);
  if (n >= static_cast<std::size_t>(TCameraFileAccess::kNameLength)) return false;
  std::memcpy(out, text, n + 1);
  return true;
}

bool Usable(const std::unique_ptr<std::istream>& s) {
  if (!s || !s->good()) return false;
  auto* file = dynamic_cast<std::ifstream*>(s.get());
  return file == nullptr || file->is_open();
}

}  // namespace

// The file is found by its name alone: the library handle is not needed.
TCameraFileAccess::TCameraFileAccess(const char* fileName, const char* detectorINI, void*) {
  // Names come from the configuration directory and INI values: one that
  // would not fit is refused rather than cut, so a shortened name can never
  // open another file.
  mNamesFit = fileName != nullptr && CopyFitting(mFileName, fileName) && CopyFitting(mPath, detectorINI);
  if (!mNamesFit) mFileName[0] = mPath[0] = '\0';
}

TCameraFileAccess::~TCameraFileAccess() = default;

void TCameraFileAccess::GetStreamFromComputer() {
  mStream = std::make_unique<std::ifstream>(mFileName, std::ios::in | std::ios::binary);
}

std::istream* TCameraFileAccess::GetStream(bool checkSource) {
  if (Usable(mStream)) return mStream.get();
  mStream.reset();
  if (!mNamesFit || mFileName[0] == '\0') return nullptr;

  char drive[kNameLength] = {}, dir[kNameLength] = {}, name[kNameLength] = {}, ext[kNameLength] = {};
  fnsplit(mFileName, drive, dir, name, ext);
  const std::string directory = std::string(drive) + dir;
  const std::string entry = std::string(name) + ext;
  char found[kNameLength] = {};
  if (!directory.empty() && GetActualFilename(directory.c_str(), entry.c_str(), found, sizeof found) == 1) {
    // Equal apart from case means equal length, so the path still fits.
    std::snprintf(mFileName, sizeof mFileName, "%s%s", directory.c_str(), found);
  }

  const int slot = PCICardNum;
  const bool slotValid = slot >= 0 && slot < kMaxCameraSlots;
  const AcqData* acq = slotValid ? Acquisition[slot] : nullptr;
  // Without a parameter record the source counts as "computer, then camera".
  const bool fromComputer = acq == nullptr || acq->LoadCameraFileFromComputer();
  const bool fromCamera = acq == nullptr || acq->LoadCameraFileFromCamera();

  if (!checkSource || fromComputer) GetStreamFromComputer();
  if (checkSource && !Usable(mStream) && fromCamera) {
    ICameraController* micro = slotValid ? microProcessor[slot] : nullptr;
    mStream.reset(micro != nullptr ? micro->GetPatternFileStreamFromCamera(mFileName) : nullptr);
  }
  if (!Usable(mStream)) {
    mStream.reset();
    return nullptr;
  }
  return mStream.get();
}
