// Where a camera file that is not on the computer comes from: the head data
// store of the slot's camera.
#ifndef KELVO_CONTROLLER_INTERFACES_CAMERAFILESOURCE_H
#define KELVO_CONTROLLER_INTERFACES_CAMERAFILESOURCE_H

#include <iosfwd>

class ICameraFileSource {
 public:
  virtual ~ICameraFileSource() = default;
  // A head data store entry as a new stream that the caller owns: the entry
  // whose key is the file name and extension of path (at most 31
  // characters). Null when the store is not enabled or present for the slot,
  // the key is 32 characters or longer, or the entry cannot be read.
  virtual std::istream* GetPatternFileStreamFromCamera(char* path) = 0;
};

#endif
