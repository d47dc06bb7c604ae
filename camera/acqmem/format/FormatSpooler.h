// What the three format spoolers (multi-channel file, FITS, TIFF) share: the
// stem of their files, the count of images spooled, the finished state, the
// lock that serialises writing and finishing, and the first image since the
// last reset that could not be written.
//
// Spool runs on the dispatch's writer thread, Finalise on the thread that
// reports the last image, Reset and the queries on the caller's thread.
// Spooled images are never read back from these files: Retrieve answers
// false, so a caller is never handed zeros as if they were data.
#ifndef KELVO_ACQMEM_FORMAT_FORMATSPOOLER_H
#define KELVO_ACQMEM_FORMAT_FORMATSPOOLER_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "CircularBufferAllocator.h"
#include "CriticalSection.h"
#include "SeriesWriter.h"

// The unit of the file size limit a caller gives a format spooler.
constexpr std::uint64_t kSpoolFileSizeUnit = 1048576;

template <typename T>
class TFormatSpooler : public TLegacySpooler<T> {
 public:
  explicit TFormatSpooler(const char* stem) : mStem(stem != nullptr ? stem : "") {}
  TFormatSpooler(const TFormatSpooler&) = delete;
  TFormatSpooler& operator=(const TFormatSpooler&) = delete;

  bool IsImageAvailable(unsigned int index) override { return index < mNumberSpooled.load(); }
  bool Retrieve(unsigned int, T*, unsigned int) override { return false; }
  void GetStem(char* buffer) override {
    if (buffer == nullptr) return;
    const std::size_t length = std::min<std::size_t>(mStem.size(), kAMStemLength - 1);
    mStem.copy(buffer, length);
    buffer[length] = '\0';
  }
  unsigned int GetNumberAvailable() override { return mNumberSpooled.load(); }

  // The first image since the last reset that could not be written (a file
  // that could not be created, a write that failed, a header rewrite that was
  // refused); false when there was none.
  bool GetFirstFailure(unsigned int& index) const {
    Kelvo::TCriticalSection& lock = mLock;
    lock.Enter();
    const bool failed = mFirstFailure.Get(index);
    lock.Exit();
    return failed;
  }

  // A stem the spool can name its files after: present and within the
  // 239 characters a stem may have.
  static bool IsUsableStem(const char* stem, std::size_t suffixRoom = 0) {
    return stem != nullptr && stem[0] != '\0' && strnlen(stem, kAMStemLength) + suffixRoom < kAMStemLength;
  }

 protected:
  // Callers hold mLock.
  void NoteFailure(unsigned int index) { mFirstFailure.Note(index); }
  void ClearFailure() { mFirstFailure.Clear(); }
  // Ends the spooling of one image, written or not: a failure is noted and
  // the count goes past the image either way.
  bool ImageDone(unsigned int index, bool written) {
    if (!written) NoteFailure(index);
    mNumberSpooled = index + 1;
    return written;
  }

  const std::string mStem;
  mutable Kelvo::TCriticalSection mLock;
  bool mFinished = false;
  // Read by the queries on other threads while the writer advances it.
  std::atomic<unsigned int> mNumberSpooled{0};

 private:
  SeriesWriter::TFirstFailure mFirstFailure;
};

#endif
