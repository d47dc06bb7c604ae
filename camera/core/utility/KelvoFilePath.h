// A path kept in a forward-slash and a back-slash form.
#ifndef KELVO_CORE_KELVOFILEPATH_H
#define KELVO_CORE_KELVOFILEPATH_H

#include <string>

namespace KelvoUtility {

class TKelvoFilePath {
 public:
  TKelvoFilePath();
  TKelvoFilePath(const char* path);  // NOLINT: paths are built from text everywhere
  TKelvoFilePath(const TKelvoFilePath&) = default;
  TKelvoFilePath& operator=(const TKelvoFilePath&) = default;

  // This path's text followed by the other's; no separator is inserted.
  TKelvoFilePath operator+(const TKelvoFilePath& other) const;

  const char* GetPath() const { return mForward.c_str(); }
  const char* GetForwardSlashPath() const { return mForward.c_str(); }
  const char* GetBackSlashPath() const { return mBackward.c_str(); }

  // Appends '/' to a non-empty path that does not end in one.
  void DelimitEnd();
  // The path up to the last '/' before its final character, as a new object
  // owned by the caller; null when there is no such '/' past the first
  // character.
  TKelvoFilePath* GetParent() const;

 private:
  void Assign(const std::string& text);

  std::string mForward;
  std::string mBackward;
};

}  // namespace KelvoUtility

#endif
