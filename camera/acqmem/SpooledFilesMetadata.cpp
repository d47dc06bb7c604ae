/*
 * Turns typed image-spool settings into INI entries and back, with every value held in one
 * in-memory parser document. The public setters and getters choose a section and key, then go
 * through the private write and read overloads, which reduce the parser's result codes to success
 * or failure and log failures at debug level. Enum values travel as fixed text, and text that is
 * not recognised is refused. Disk is touched only by SaveFile and LoadFile, so a producer sets its
 * values before saving and a consumer loads before it reads.
 */
#include "SpooledFilesMetadata.h"

#include <cstring>
#include <string>

#include "KelvoIniParser.h"
#include "KelvoLog.h"

namespace {

constexpr char kMultiImage[] = "MultiImage";
constexpr char kData[] = "Data";
constexpr char kStorage[] = "Storage";
constexpr char kMono16Text[] = "Mono16";
constexpr char kMono32Text[] = "Mono32";
constexpr char kLayoutText[] = "FractionalMultiImageMultiDir";
constexpr std::size_t kDirectoryLength = 239;

// Builds the full path with forward slashes: "D:\run1" becomes "D:/run1/acquisitionmetadata.ini",
// and a directory that already ends in a slash gets no second one. At most kDirectoryLength
// characters of the directory are used. The pointer must not be null, which both callers check
// first.
std::string constructFilename(const char* directory) {
  std::string path(directory, strnlen(directory, kDirectoryLength));
  for (char& c : path)
    if (c == '\\') c = '/';
  // An empty directory gets no slash: the bare file name then refers to the current directory,
  // where a leading slash would point at the root.
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "acquisitionmetadata.ini";
}

}  // namespace

using Code = ISpooledFilesMetadata::Code;

TSpooledFilesMetadata::TSpooledFilesMetadata() : mIni(new KelvoUtility::TKelvoIniParser()) {}

// Defaulted here and not in the header, because unique_ptr needs the complete parser type to
// delete it and the header only forward-declares that type.
TSpooledFilesMetadata::~TSpooledFilesMetadata() = default;

Code TSpooledFilesMetadata::writeIfGreaterThanZero(const char* section, const char* key, long value) const {
  // The test guards writing only: the getters hand on whatever number the document holds, so a
  // reader of a loaded file cannot rely on it being at least 1.
  if (value < 1) {
    KELVO_LOG(KelvoLog::debug, "TSpooledFilesMetadata::writeIfGreaterThanZero - _l_value(%ld) cannot be less than 1",
              value);
    return kFailure;
  }
  return write(section, key, value);
}

// Const although it changes the document: constness covers the pointer member, not the parser it
// points to. Any non-zero parser result counts as failure.
Code TSpooledFilesMetadata::write(const char* section, const char* key, long value) const {
  if (!mIni || mIni->WriteLong(section, key, value) != 0) {
    KELVO_LOG(KelvoLog::debug, "mp_kelvoIniParser::WriteLong - Failed to write %ld", value);
    return kFailure;
  }
  return kSuccess;
}

Code TSpooledFilesMetadata::write(const char* section, const char* key, bool value) const {
  if (!mIni || mIni->WriteBoolean(section, key, value) != 0) {
    KELVO_LOG(KelvoLog::debug, "mp_kelvoIniParser::WriteBoolean - Failed to write %s", value ? "true" : "false");
    return kFailure;
  }
  return kSuccess;
}

// Text needs this overload of its own: without it, a character pointer would convert silently to
// bool and be stored as a flag.
Code TSpooledFilesMetadata::write(const char* section, const char* key, const char* value) const {
  if (!mIni || mIni->WriteString(section, key, value) != 0) {
    KELVO_LOG(KelvoLog::debug, "mp_kelvoIniParser::WriteString - Failed to write %s", value);
    return kFailure;
  }
  return kSuccess;
}

Code TSpooledFilesMetadata::read(const char* section, const char* key, long& value) const {
  // Read into a local first, so the caller's variable keeps its old value when the read fails.
  long read = 0;
  if (!mIni || mIni->ReadLong(section, key, read) != 0) {
    KELVO_LOG(KelvoLog::debug, "mp_kelvoIniParser::ReadLong(%s, %s) - Failed to read value", section, key);
    return kFailure;
  }
  value = read;
  return kSuccess;
}

Code TSpooledFilesMetadata::read(const char* section, const char* key, bool& value) const {
  bool read = false;
  if (!mIni || mIni->ReadBoolean(section, key, read) != 0) {
    KELVO_LOG(KelvoLog::debug, "mp_kelvoIniParser::ReadBoolean(%s, %s) - Failed to read value", section, key);
    return kFailure;
  }
  value = read;
  return kSuccess;
}

// Unlike the other two overloads, this one gives the parser the caller's buffer directly, so the
// content counts only after success.
Code TSpooledFilesMetadata::read(const char* section, const char* key, char* buffer, unsigned int size) const {
  if (!mIni || mIni->ReadString(section, key, buffer, size) != 0) {
    KELVO_LOG(KelvoLog::debug, "mp_kelvoIniParser::ReadString(%s, %s) - Failed to read value", section, key);
    return kFailure;
  }
  return kSuccess;
}

Code TSpooledFilesMetadata::SetMultiImageFileSize(long value) const {
  return writeIfGreaterThanZero(kMultiImage, "FileSize", value);
}
Code TSpooledFilesMetadata::GetMultiImageFileSize(long& value) const { return read(kMultiImage, "FileSize", value); }
Code TSpooledFilesMetadata::SetMultiImageFilesPerDir(long value) const {
  return writeIfGreaterThanZero(kMultiImage, "FilesPerDir", value);
}
Code TSpooledFilesMetadata::GetMultiImageFilesPerDir(long& value) const {
  return read(kMultiImage, "FilesPerDir", value);
}
Code TSpooledFilesMetadata::SetImageSizeBytes(long value) const {
  return writeIfGreaterThanZero(kData, "ImageSizeBytes", value);
}
Code TSpooledFilesMetadata::GetImageSizeBytes(long& value) const { return read(kData, "ImageSizeBytes", value); }
// Stride, height and width are each checked alone; how they relate to one another is left to the
// caller.
Code TSpooledFilesMetadata::SetAOIStride(long value) const { return writeIfGreaterThanZero(kData, "AOIStride", value); }
Code TSpooledFilesMetadata::GetAOIStride(long& value) const { return read(kData, "AOIStride", value); }
Code TSpooledFilesMetadata::SetAOIHeight(long value) const { return writeIfGreaterThanZero(kData, "AOIHeight", value); }
Code TSpooledFilesMetadata::GetAOIHeight(long& value) const { return read(kData, "AOIHeight", value); }
Code TSpooledFilesMetadata::SetAOIWidth(long value) const { return writeIfGreaterThanZero(kData, "AOIWidth", value); }
Code TSpooledFilesMetadata::GetAOIWidth(long& value) const { return read(kData, "AOIWidth", value); }
// Both flag values are meaningful, so false is stored as an entry too and not treated as unset.
Code TSpooledFilesMetadata::SetImageCompression(bool value) const { return write(kData, "ImageCompression", value); }
Code TSpooledFilesMetadata::GetImageCompression(bool& value) const { return read(kData, "ImageCompression", value); }

Code TSpooledFilesMetadata::SetPixelEncoding(PixelEncodingType value) const {
  if (value == kMono16) return write(kData, "PixelEncoding", kMono16Text);
  if (value == kMono32) return write(kData, "PixelEncoding", kMono32Text);
  KELVO_LOG(KelvoLog::debug, "TSpooledFilesMetadata::SetPixelEncoding - Pixel Encoding invalid %d",
            static_cast<int>(value));
  return kFailure;
}

Code TSpooledFilesMetadata::GetPixelEncoding(PixelEncodingType& value) const {
  // "Mono16" and "Mono32" take 7 bytes with the terminator, so 10 hold either. A longer name needs
  // a larger buffer here.
  char text[10] = {};
  if (read(kData, "PixelEncoding", text, sizeof text) != kSuccess) return kFailure;
  // The match is exact, including case: "mono16" is refused, and the caller's value then stays
  // unchanged.
  if (std::strcmp(text, kMono16Text) == 0) {
    value = kMono16;
  } else if (std::strcmp(text, kMono32Text) == 0) {
    value = kMono32;
  } else {
    KELVO_LOG(KelvoLog::debug, "TSpooledFilesMetadata::GetPixelEncoding - Pixel Encoding invalid %s", text);
    return kFailure;
  }
  return kSuccess;
}

Code TSpooledFilesMetadata::SetStorageLayout(StorageLayoutType value) const {
  if (value == kFractionalMultiImageMultiDir) return write(kStorage, "Layout", kLayoutText);
  KELVO_LOG(KelvoLog::debug, "TSpooledFilesMetadata::SetStorageLayout - Storage layout invalid %d",
            static_cast<int>(value));
  return kFailure;
}

Code TSpooledFilesMetadata::GetStorageLayout(StorageLayoutType& value) const {
  char text[50] = {};
  if (read(kStorage, "Layout", text, sizeof text) != kSuccess) return kFailure;
  // The one known layout name takes 29 of the 50 bytes with its terminator. A new layout needs a
  // branch both here and in SetStorageLayout, or its files could be written but not read back.
  if (std::strcmp(text, kLayoutText) != 0) {
    KELVO_LOG(KelvoLog::debug, "TSpooledFilesMetadata::GetStorageLayout - Storage layout invalid %s", text);
    return kFailure;
  }
  value = kFractionalMultiImageMultiDir;
  return kSuccess;
}

Code TSpooledFilesMetadata::SaveFile(const char* directory) const {
  if (directory == nullptr) {
    KELVO_LOG(KelvoLog::debug, "TSpooledFilesMetadata::SaveFile - _psz_filePath cannot be NULL");
    return kFailure;
  }
  // Kept in a named string, so the pointer from c_str() stays valid for the parser call and for
  // the log message after it.
  const std::string path = constructFilename(directory);
  if (!mIni || mIni->SaveIniOwnFile(path.c_str()) != 0) {
    KELVO_LOG(KelvoLog::debug, "TSpooledFilesMetadata::SaveFile - Failed to save file %s", path.c_str());
    return kFailure;
  }
  return kSuccess;
}

// Success means only that the parser accepted the file. Missing keys and unknown encoding or
// layout names show up later, in the getter that asks for them.
Code TSpooledFilesMetadata::LoadFile(const char* directory) const {
  if (directory == nullptr) {
    KELVO_LOG(KelvoLog::debug, "TSpooledFilesMetadata::LoadFile - _psz_filePath cannot be NULL");
    return kFailure;
  }
  const std::string path = constructFilename(directory);
  if (!mIni || mIni->LoadIni(path.c_str()) != 0) {
    KELVO_LOG(KelvoLog::debug, "TSpooledFilesMetadata::LoadFile - Failed to Load file %s", path.c_str());
    return kFailure;
  }
  return kSuccess;
}
