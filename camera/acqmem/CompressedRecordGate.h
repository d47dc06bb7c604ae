// Stands between the byte dispatch's writer and the byte spooler of a
// compressed spool. A coded image that refers to its predecessor decodes only
// where the predecessor is stored, and a reader rebuilding the spool from its
// files decodes an image alone when its predecessor is missing. So:
// - an image coded against a predecessor whose write failed is not written
//   either: it could only decode wrongly (the writer fails it as refused);
// - the compressor asks before it codes an image whether the predecessor's
//   write failed, and then codes the image alone, as after a gap.
// Coding runs ahead of the writer; images coded before the failure was known
// are the ones refused, up to the next image coded alone.
#ifndef KELVO_ACQMEM_COMPRESSEDRECORDGATE_H
#define KELVO_ACQMEM_COMPRESSEDRECORDGATE_H

#include <atomic>
#include <memory>

#include "SpoolerDecorator.h"

class TCompressedRecordGate : public TSpoolerDecorator<unsigned char> {
 public:
  // The spooler is not owned. slots must exceed the images that may be
  // coded and not yet written (the compressor's output buffers do).
  TCompressedRecordGate(TLegacySpooler<unsigned char>* spooler, unsigned int slots);
  TCompressedRecordGate(const TCompressedRecordGate&) = delete;
  TCompressedRecordGate& operator=(const TCompressedRecordGate&) = delete;

  // The compressor, before it hands the coded image on: whether the image
  // was coded against image - 1.
  void NoteCoded(unsigned int image, bool againstPrevious);
  // Whether the latest failed write is the image's (a refused image counts).
  bool WriteFailed(unsigned int image) const { return mLastFailed.load(std::memory_order_acquire) == image; }

  // The writer: refuses a difference image whose predecessor is not stored.
  bool Spool(unsigned int image, unsigned char* data, unsigned int length) override;
  void Reset() override;

 private:
  static constexpr unsigned int kNone = 0xFFFFFFFFu;

  unsigned int mSlots;
  // By image modulo the slots: written by the compressor before the image
  // is queued, read by the writer after it took the image from the queue.
  std::unique_ptr<bool[]> mAgainstPrevious;
  unsigned int mLastStored = kNone;  // the writer's
  std::atomic<unsigned int> mLastFailed{kNone};
};

#endif
