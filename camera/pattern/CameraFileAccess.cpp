#include "CameraFileAccess.h"

#include <fstream>

TCameraFileAccess::TCameraFileAccess(const char* fileName, const char* detectorINI, void* /*libraryHandle*/) {
  if (fileName == nullptr) return;
  std::string name = fileName;
  if (!name.empty() && name[0] == '/') {
    mPath = name;
    return;
  }
  std::string dir = detectorINI != nullptr ? detectorINI : "";
  std::string::size_type slash = dir.rfind('/');
  dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
  mPath = dir + name;
}

TCameraFileAccess::~TCameraFileAccess() = default;

std::istream* TCameraFileAccess::GetStream(bool /*checkSource*/) {
  if (mStream) return mStream.get();
  if (mPath.empty()) return nullptr;
  auto file = std::make_unique<std::ifstream>(mPath, std::ios::in | std::ios::binary);
  if (!file->is_open()) return nullptr;
  mStream = std::move(file);
  return mStream.get();
}
