// The index of a multi-file spool: where every spooled image begins and ends
// in the spool's sequence of equal-sized data files. It is kept as a list in
// memory and, for readers without the library, as the text file Header.dat
// in the spool's base directory, two lines per image.
#ifndef KELVO_ACQMEM_SPOOLHEADER_H
#define KELVO_ACQMEM_SPOOLHEADER_H

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>


// The longest directory or stem a spool takes; longer ones are cut, and the
// spool's own files must fit within it too.
constexpr std::size_t kSpoolPathLength = 239;

class TSpoolHeader {
 public:
  // The directory is taken literally, cut at 239 characters.
  TSpoolHeader(const char* directory, unsigned long long fileSize);
  ~TSpoolHeader();
  TSpoolHeader(const TSpoolHeader&) = delete;
  TSpoolHeader& operator=(const TSpoolHeader&) = delete;

  // Places one image after the last one (an image never straddles two data
  // files) and records it. False when Header.dat could not be opened or
  // written; the image then still takes its place, so later images keep the
  // offsets their data were written at, but only a failed write to an open
  // file leaves it in the list.
  bool HeaderWrite(unsigned int index, unsigned int sizeBytes);
  // Gives an image that could not be written its place without recording it.
  void SkipImage(unsigned int sizeBytes);
  // Closes Header.dat without writing more and forgets every entry; the file
  // is truncated when the next image opens it.
  void HeaderReset();

  // The most recent writing of the image: its size and global offset.
  bool Availability_Size_Offset(unsigned int index, unsigned int& sizeBytes, unsigned long long& offset);
  // The index of the newest entry; 0 when there is none.
  unsigned int GetLastIndexWritten();
  bool IsEmpty();

  // Rebuilds the list from an existing Header.dat. Lines that do not hold an
  // index and an offset are left out; reading stops at a line holding
  // "*****". -1 when there is no file, else 0 with the index of the last
  // entry read (0 when none was).
  int PopulateHeader(unsigned int& lastIndex);
  // Reads "... = index ... = offset" from the first length - 1 characters of
  // a line: 0 when both numbers were found, -1 otherwise.
  static int ExtractIndexOffset(const char* line, int length, unsigned int& index, unsigned long long& offset);

 private:
  struct Entry {
    unsigned int index;
    unsigned long long offset;
  };

  unsigned long long place(unsigned int sizeBytes, bool& startsNewFile);
  void addToList(unsigned int index, unsigned long long offset);
  void addToList(unsigned int index, unsigned long long start, unsigned long long end);
  void closeFile();

  std::mutex mListLock;  // the writer appends while readers look images up
  std::vector<Entry> mEntries;
  std::string mDirectory;
  unsigned long long mFileSize;
  std::FILE* mFile = nullptr;
  std::string mFilePath;
  unsigned long long mRunningOffset = 0;
  unsigned long long mFilesInUse = 1;
};


#endif
