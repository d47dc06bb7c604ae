// Access to one camera file (master or pattern file) of a camera head: from
// the configuration directory on the computer or from the head's data store.
#ifndef KELVO_PATTERN_CAMERAFILEACCESS_H
#define KELVO_PATTERN_CAMERAFILEACCESS_H

#include <istream>
#include <memory>
#include <string>

class TCameraFileAccess {
public:
  // fileName is looked up beside the detector INI at detectorINI.
  TCameraFileAccess(const char* fileName, const char* detectorINI, void* libraryHandle);
  ~TCameraFileAccess();
  TCameraFileAccess(const TCameraFileAccess&) = delete;
  TCameraFileAccess& operator=(const TCameraFileAccess&) = delete;

  // The open file, or null when it cannot be had. With checkSource the camera
  // slot's choice of file source is honoured.
  std::istream* GetStream(bool checkSource);

private:
  std::string mPath;
  std::unique_ptr<std::istream> mStream;
};

#endif
