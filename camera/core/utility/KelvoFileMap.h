// A file opened for memory-mapped views and given a minimum size up front, so
// that the views of later images map file space that already exists.
#ifndef KELVO_CORE_KELVOFILEMAP_H
#define KELVO_CORE_KELVOFILEMAP_H

#include <string>

namespace KelvoUtility {

class TKelvoFileMap {
 public:
  enum eKelvoFileMapAccess {
    eReadOnly = 0,
    eReadWrite = 1,
    eReadWriteTruncate = 2,  // emptied on opening; never created
  };
  enum eKelvoFileMapError {
    eNoError = 0,
    eOpenFailed = 1,
    eFileStatusFailed = 2,  // status or size could not be read or set, or close failed
  };

  TKelvoFileMap(const char* name, eKelvoFileMapAccess access, long long length);
  ~TKelvoFileMap();
  TKelvoFileMap(const TKelvoFileMap&) = delete;
  TKelvoFileMap& operator=(const TKelvoFileMap&) = delete;

  // Opens the file (creating it for access 0 and 1) and extends it to the
  // length; it is never shrunk. For writing, the blocks of the first length
  // bytes are reserved: a file system without room for them fails the open
  // (eFileStatusFailed) instead of a later store through a view.
  bool Open();
  bool Close();

  const char* GetFilename() const { return mFileName.c_str(); }
  // 0 when closed.
  long long GetFileSize() const;
  eKelvoFileMapError GetLastError() const { return mLastError; }
  int GetFileDescriptor() const { return mDescriptor; }
  eKelvoFileMapAccess GetAccess() const { return mAccess; }
  bool SetError(eKelvoFileMapError error);

 private:
  std::string mFileName;
  bool mHasName;
  eKelvoFileMapAccess mAccess;
  long long mLength;
  eKelvoFileMapError mLastError;
  int mDescriptor;
};

}  // namespace KelvoUtility

#endif
