#include "SpoolHeader.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "KelvoOwnFile.h"


namespace {

constexpr std::size_t kInitialCapacity = 512;

// A decimal number after optional blanks; false when there is none or it
// does not fit.
bool readNumber(const char* text, unsigned long long limit, unsigned long long& value) {
  while (*text == ' ' || *text == '\t') ++text;
  if (*text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long number = std::strtoull(text, &end, 10);
  if (errno != 0 || number > limit) return false;
  value = number;
  return true;
}

}  // namespace

TSpoolHeader::TSpoolHeader(const char* directory, unsigned long long fileSize)
    : mDirectory(directory != nullptr ? std::string(directory).substr(0, kSpoolPathLength) : std::string()),
      mFileSize(fileSize),
      mFilePath(mDirectory + "/Header.dat") {
  HeaderReset();
}

TSpoolHeader::~TSpoolHeader() { closeFile(); }

void TSpoolHeader::closeFile() {
  if (mFile != nullptr) std::fclose(mFile);
  mFile = nullptr;
}

void TSpoolHeader::HeaderReset() {
  closeFile();
  mRunningOffset = 0;
  mFilesInUse = 1;
  std::lock_guard<std::mutex> hold(mListLock);
  mEntries.clear();
  mEntries.shrink_to_fit();
}

void TSpoolHeader::addToList(unsigned int index, unsigned long long offset) {
  std::lock_guard<std::mutex> hold(mListLock);
  if (mEntries.capacity() == 0) mEntries.reserve(kInitialCapacity);
  mEntries.push_back(Entry{index, offset});
}

// Both entries of an image at once: a reader between the two would take the
// start entry for the end of the image.
void TSpoolHeader::addToList(unsigned int index, unsigned long long start, unsigned long long end) {
  std::lock_guard<std::mutex> hold(mListLock);
  if (mEntries.capacity() == 0) mEntries.reserve(kInitialCapacity);
  mEntries.push_back(Entry{index, start});
  mEntries.push_back(Entry{index, end});
}

unsigned long long TSpoolHeader::place(unsigned int sizeBytes, bool& startsNewFile) {
  startsNewFile = mRunningOffset + sizeBytes > mFilesInUse * mFileSize;
  if (startsNewFile) {
    mRunningOffset = mFilesInUse * mFileSize;
    ++mFilesInUse;
  }
  const unsigned long long start = mRunningOffset;
  mRunningOffset += sizeBytes;
  return start;
}

void TSpoolHeader::SkipImage(unsigned int sizeBytes) {
  bool startsNewFile = false;
  place(sizeBytes, startsNewFile);
}

bool TSpoolHeader::HeaderWrite(unsigned int index, unsigned int sizeBytes) {
  // A link, folder or device planted at the name is refused, not written.
  if (mFile == nullptr) mFile = KelvoUtility::OpenOwnFile(mFilePath, "w");
  bool startsNewFile = false;
  const unsigned long long start = place(sizeBytes, startsNewFile);
  if (mFile == nullptr) return false;

  // Each line is flushed as it is written, so the file is complete up to the last image.
  if (startsNewFile) {
    std::fputs(" ***", mFile);
    std::fflush(mFile);
  }
  std::fprintf(mFile, "%sIndex = %16lu   Offset = %20llu", index == 0 ? "" : "\n",
               static_cast<unsigned long>(index), start);
  std::fflush(mFile);
  std::fprintf(mFile, "\nIndex = %16lu   Offset = %20llu $$$", static_cast<unsigned long>(index),
               start + sizeBytes);
  const bool written = std::fflush(mFile) == 0 && std::ferror(mFile) == 0;
  std::clearerr(mFile);
  addToList(index, start, start + sizeBytes);
  return written;
}

bool TSpoolHeader::Availability_Size_Offset(unsigned int index, unsigned int& sizeBytes,
                                            unsigned long long& offset) {
  std::lock_guard<std::mutex> hold(mListLock);
  if (mEntries.size() < 2) return false;
  // From the newest back: the first match is the end of the latest writing
  // of the image, and the entry before it its start. The first entry is
  // always a start.
  for (std::size_t i = mEntries.size() - 1; i >= 1; --i) {
    if (mEntries[i].index != index) continue;
    const Entry& start = mEntries[i - 1];
    const Entry& end = mEntries[i];
    // A pair that does not belong together or runs backwards comes only from
    // a damaged index; it names no image.
    if (start.index != index || end.offset < start.offset || end.offset - start.offset > UINT_MAX) return false;
    sizeBytes = static_cast<unsigned int>(end.offset - start.offset);
    offset = start.offset;
    return true;
  }
  return false;
}

unsigned int TSpoolHeader::GetLastIndexWritten() {
  std::lock_guard<std::mutex> hold(mListLock);
  return mEntries.empty() ? 0 : mEntries.back().index;
}

bool TSpoolHeader::IsEmpty() {
  std::lock_guard<std::mutex> hold(mListLock);
  return mEntries.empty();
}

int TSpoolHeader::ExtractIndexOffset(const char* line, int length, unsigned int& index, unsigned long long& offset) {
  index = 0;
  offset = 0;
  if (line == nullptr || length < 1) return -1;
  const std::string text(line, strnlen(line, static_cast<std::size_t>(length - 1)));
  const std::size_t first = text.find('=');
  if (first == std::string::npos) return -1;
  unsigned long long number = 0;
  if (!readNumber(text.c_str() + first + 1, UINT_MAX, number)) return -1;
  const std::size_t second = text.find('=', first + 1);
  unsigned long long place = 0;
  if (second == std::string::npos || !readNumber(text.c_str() + second + 1, ULLONG_MAX, place)) return -1;
  index = static_cast<unsigned int>(number);
  offset = place;
  return 0;
}

int TSpoolHeader::PopulateHeader(unsigned int& lastIndex) {
  lastIndex = 0;
  std::FILE* in = KelvoUtility::OpenOwnFile(mFilePath, "r");
  if (in == nullptr) return -1;
  char line[kSpoolPathLength + 1];
  bool midLine = false;  // the rest of a line longer than the buffer
  while (std::fgets(line, sizeof line, in) != nullptr) {
    const bool whole = std::strchr(line, '\n') != nullptr || std::feof(in) != 0;
    const bool continuation = midLine;
    midLine = !whole;
    // An overlong line is damaged; none of its fragments is an entry.
    if (continuation || !whole) continue;
    if (std::strstr(line, "*****") != nullptr) break;
    unsigned int index = 0;
    unsigned long long offset = 0;
    if (ExtractIndexOffset(line, static_cast<int>(sizeof line), index, offset) != 0) continue;
    addToList(index, offset);
    lastIndex = index;
  }
  std::fclose(in);
  return 0;
}

