// The built-in multi-file spool: the images of an acquisition back to back in
// data files of one fixed size B, F files to a numbered directory under the
// stem, each file created and sized one ahead of the writing, and every image
// recorded in the spool index (SpoolHeader.h). Layout under the stem S:
//   S/Header.dat, S/acquisitionmetadata.ini,
//   S/SpoolDirectory<d>/SpoolData<n>.dat, n running on across directories.
// An image never straddles two data files; one that does not fit in the rest
// of the current file starts the next one.
#ifndef KELVO_ACQMEM_MULTISPOOLER_H
#define KELVO_ACQMEM_MULTISPOOLER_H

#include <atomic>
#include <memory>
#include <string>

#include "CircularBufferAllocator.h"
#include "SpoolHeader.h"
#include "SpoolImageWriter.h"

// Writes images into, and reads them out of, one data file at a time.
template <typename T>
class TMultiSpoolFile {
 public:
  virtual ~TMultiSpoolFile() = default;
  virtual bool Initialize() = 0;
  // Opens an existing data file for writing; false when it cannot be opened.
  virtual bool OpenFile(const char* path, unsigned long long sizeBytes) = 0;
  virtual bool WriteFile(unsigned long long offsetBytes, const T* data, unsigned int count) = 0;
  virtual bool CloseFile() = 0;
  // Reads sizeBytes at offsetBytes of the file; false, with the buffer
  // untouched, when the file is missing or shorter than that.
  virtual bool ReadImage(const char* path, unsigned int sizeBytes, unsigned long long offsetBytes, T* buffer,
                         unsigned long long fileSizeBytes) = 0;
};

// Writes each image with positioned writes through the writer's staging
// piece (SpoolImageWriter.h) into the open data file, so the kernel copies
// it into the page cache and nothing waits for the disk; reads map a
// page-aligned window over the image. (A store into a freshly
// mapped window costs a page fault per page, and on a virtual machine each
// fault a trip to the hypervisor: writing through mapped windows ran at
// about half the speed of a plain file write.)
template <typename T>
class TFileMappingSpool : public TMultiSpoolFile<T> {
 public:
  TFileMappingSpool();
  ~TFileMappingSpool() override;
  bool Initialize() override { return true; }
  bool OpenFile(const char* path, unsigned long long sizeBytes) override;
  bool WriteFile(unsigned long long offsetBytes, const T* data, unsigned int count) override;
  bool CloseFile() override;
  bool ReadImage(const char* path, unsigned int sizeBytes, unsigned long long offsetBytes, T* buffer,
                 unsigned long long fileSizeBytes) override;

 private:
  TSpoolImageWriter<T> mWriter;
  int mWriteFile = -1;
  unsigned long long mWriteFileSize = 0;
  unsigned long long mPageSize;
};

template <typename T>
class TMultiSpooler : public TLegacySpooler<T> {
 public:
  // imageCount 0 means the acquisition's length is not known; an index left
  // by an earlier spool under the stem is then read back, so its images can
  // be retrieved until the first new image is spooled.
  TMultiSpooler(const char* stem, unsigned long long fileSize, unsigned int filesPerDirectory,
                unsigned long long imageCount);
  ~TMultiSpooler() override;
  TMultiSpooler(const TMultiSpooler&) = delete;
  TMultiSpooler& operator=(const TMultiSpooler&) = delete;

  // False when the image was not written in full and recorded: an image
  // larger than a data file, a data file that could not be created or
  // mapped, or an index that could not record it.
  bool Spool(unsigned int index, T* data, unsigned int count) override;
  // Both know only images that lie within one data file.
  bool GetImageSize(unsigned int index, unsigned int& count) override;
  bool IsImageAvailable(unsigned int index) override;
  // False, with the buffer untouched, for an unknown image, a buffer smaller
  // than the image, or an image its data file does not hold.
  bool Retrieve(unsigned int index, T* buffer, unsigned int count) override;
  void GetStem(char* buffer) override;
  void Finalise() override {}
  unsigned int GetNumberAvailable() override;
  void Reset() override;

  // The first image since the last reset that could not be spooled.
  bool GetFirstFailure(unsigned int& index) const;

 private:
  // The image's size and global offset from the index, if it lies within
  // one data file.
  bool locate(unsigned int index, unsigned int& sizeBytes, unsigned long long& offset);
  bool createBaseDir();
  bool createNextEmptyFile();
  bool dataFilePath(unsigned long long directory, unsigned long long file, std::string& path) const;
  void noteFailure(unsigned int index);

  std::unique_ptr<TMultiSpoolFile<T>> mFile;
  std::unique_ptr<TSpoolHeader> mIndex;
  std::string mStem;
  unsigned long long mFileSize;
  unsigned int mFilesPerDirectory;
  unsigned long long mImageCount;
  // Data files are numbered across directories; the next one to create
  // ahead and the next one to open for writing.
  unsigned long long mNextFileToPrepare = 0;
  unsigned long long mNextFileToOpen = 0;
  unsigned long long mWriteOffset = 0;
  unsigned int mImagesAvailable = 0;
  bool mFileOpen = false;
  bool mBaseDirectoryReady = false;
  std::atomic<bool> mWritten{false};
  bool mFailed = false;
  unsigned int mFirstFailure = 0;
};

#endif
