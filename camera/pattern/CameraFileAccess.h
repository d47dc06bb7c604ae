// Access to one camera file (master or pattern file) of a camera head: from
// the computer, where the name is matched without regard to case, or from the
// head's data store through the slot's controller.
#ifndef KELVO_PATTERN_CAMERAFILEACCESS_H
#define KELVO_PATTERN_CAMERAFILEACCESS_H

#include <istream>
#include <memory>

// The camera library's own module handle, null until the library's load step
// sets it; the file access keeps what it is given and never reads it.
extern void* gblDLLhandle;

class TCameraFileAccess {
public:
  static constexpr int kNameLength = 240;

  // fileName is the file's path; detectorINI (the detector INI path) and
  // libraryHandle are kept but not used. A name or path of kNameLength
  // characters or more is not copied and the file access gives no stream.
  TCameraFileAccess(const char* fileName, const char* detectorINI, void* libraryHandle);
  ~TCameraFileAccess();
  TCameraFileAccess(const TCameraFileAccess&) = delete;
  TCameraFileAccess& operator=(const TCameraFileAccess&) = delete;

  // The open file, or null when it cannot be had; the stream stays owned by
  // the file access. With checkSource the camera slot's choice of file source
  // is honoured and the head's data store may serve the file; without it
  // only the computer is asked.
  std::istream* GetStream(bool checkSource);
  // Opens the file name on the computer as the stream.
  void GetStreamFromComputer();
  // The file's path; the name as found on disk after the first GetStream.
  const char* GetFileName() const { return mFileName; }

private:
  char mFileName[kNameLength] = {};
  char mPath[kNameLength] = {};
  bool mNamesFit = false;
  std::unique_ptr<std::istream> mStream;
};

#endif
