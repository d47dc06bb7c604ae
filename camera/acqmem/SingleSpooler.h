// The built-in single-file spool: every image in a file of its own, named
// after the stem and the image index ("%010u.dat" behind the stem, which is
// used literally), holding nothing but the image's elements. The file may
// store another width than the images arrive in: T is the width handed in
// and given back, U the width in the file (16-bit pixels widened to 32 bits,
// or 32-bit pixels cut to their low 16 bits without clamping).
//
// Each image is written into its file with positioned writes through the
// writer's staging piece (SpoolImageWriter.h) and flushed to the disk before
// the next; nothing stays open between images. (Written through a file
// mapping, each page of the fresh mapping cost a fault, and on a virtual
// machine a trip to the hypervisor: a tenth of the speed of a plain write.)
// Reading maps the file.
#ifndef KELVO_ACQMEM_SINGLESPOOLER_H
#define KELVO_ACQMEM_SINGLESPOOLER_H

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "CircularBufferAllocator.h"
#include "SpoolImageWriter.h"

template <typename T, typename U>
class TSingleSpooler : public TLegacySpooler<T> {
 public:
  // The stem may be of any length; a stem naming a directory ends with "/".
  explicit TSingleSpooler(const char* stem);
  TSingleSpooler(const TSingleSpooler&) = delete;
  TSingleSpooler& operator=(const TSingleSpooler&) = delete;

  // False when the image could not be written in full; images available
  // then keeps its value. One writer at a time: it uses the staging piece.
  bool Spool(unsigned int index, T* data, unsigned int count) override;
  // The file's length in elements of the file; false for an image beyond
  // the ones available, one not written since the last reset (its file may
  // be an earlier acquisition's) or a file that is not there.
  bool GetImageSize(unsigned int index, unsigned int& count) override;
  // Whether the image's file exists, whatever images available says.
  bool IsImageAvailable(unsigned int index) override;
  // False, with the buffer untouched, for an image beyond the ones
  // available or not written since the last reset, or a file missing or
  // shorter than count elements. Reading never creates a file.
  bool Retrieve(unsigned int index, T* buffer, unsigned int count) override;
  // At most kAMStemLength characters with the terminating zero.
  void GetStem(char* buffer) override;
  void Finalise() override {}
  unsigned int GetNumberAvailable() override { return mImagesAvailable; }
  // Forgets the images; their files stay and are overwritten one by one.
  void Reset() override;

  // The path of the image's file.
  std::string FileName(unsigned int index) const;
  // The first image since the last reset that could not be spooled.
  bool GetFirstFailure(unsigned int& index) const;

 private:
  void noteFailure(unsigned int index);
  void noteWritten(unsigned int index);
  bool written(unsigned int index) const;

  std::string mStem;
  TSpoolImageWriter<U> mWriter;
  // Written by the writer thread, read by readers without a lock.
  std::atomic<unsigned int> mImagesAvailable{0};
  static constexpr unsigned int kNone = 0xFFFFFFFFu;
  std::atomic<unsigned int> mFirstFailure{kNone};
  // The images written since the last reset. A file of an image that was
  // missed or refused may still hold an earlier acquisition's image, which
  // must not be read as this one's.
  mutable std::mutex mWrittenLock;
  std::vector<bool> mWritten;
};

extern template class TSingleSpooler<unsigned short, unsigned short>;
extern template class TSingleSpooler<unsigned short, unsigned int>;
extern template class TSingleSpooler<unsigned int, unsigned int>;
extern template class TSingleSpooler<unsigned int, unsigned short>;
extern template class TSingleSpooler<unsigned char, unsigned char>;

#endif
