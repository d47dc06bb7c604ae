// The acquisition's counts as a save reads them: image by image, a bounded
// piece of images at a time, so that a save of a long series never holds it
// whole, and never twice. Where a piece would not read as the whole does (a
// filter over the series) the series is read whole, once.
//
// A save may choose that, while the writer converts and writes the piece it
// holds, one reader thread of the series reads the piece after it into a
// second buffer, so that the copy out of the acquisition memory costs the
// writer's thread no time. It pays where the writer's own work on a piece is
// long beside the copy; where the writer is as bound by memory as the copy,
// the two only contend, and the series is read on the writer's thread. The
// sources are asked one read at a time, in the order a writer reading image
// after image would ask them; a read the writer never reaches is never
// answered to it.
#ifndef KELVO_API_ACQUIREDSERIES_H
#define KELVO_API_ACQUIREDSERIES_H

#include <cstdint>
#include <memory>

#include "SaveWriters.h"
#include "TFrameProvider.h"

class TSaveSources;
class TWorkCrew;

class TAcquiredSeries {
 public:
  // How the images are read: as GetAcquiredData gives the whole series, or
  // each image on its own as GetImages gives it (an image outside what
  // memory holds fails the read with STATUS_MEMORY_OR_FILE_ERROR).
  enum class TRead { AcquiredData, Images };
  // Whether a reader thread reads the next piece while the writer holds one:
  // not at all, its counts, or its counts turned into floats as Floats gives
  // them, for a writer that asks for floats alone.
  enum class TAhead { Off, Counts, Floats };

  // A series of images of pixels values each.
  TAcquiredSeries(TSaveSources& sources, uint64_t pixels, uint32_t images, TRead read, TAhead ahead);
  // Stops the reader thread, waiting for a read it has begun.
  ~TAcquiredSeries();
  TAcquiredSeries(const TAcquiredSeries&) = delete;
  TAcquiredSeries& operator=(const TAcquiredSeries&) = delete;

  // Reads the first piece, which also tells whether the whole series can be
  // read; the read's code, STATUS_MEMORY_OR_FILE_ERROR when no buffer can be
  // had or the series is beyond what one read can be asked for.
  unsigned int Open();
  // From now on the reader prepares the pieces it reads as ahead says: a
  // writer that reads the series once for its counts and then again for its
  // floats has the second pass made ahead as floats.
  void SetAhead(TAhead ahead);
  // From now on the held piece's counts are turned into floats by crew's
  // threads as well as the caller's; null: by the caller's alone.
  void SetCrew(TWorkCrew* crew) { mCrew = crew; }
  // The counts of image number (from 1), valid until the next call of Image
  // or Floats; null once a read failed (its code in Status()) or out of the
  // series.
  const int32_t* Image(uint32_t number);
  // The same image's counts as floats, under the same rules: the piece held
  // is turned into floats where it lies, so a writer of floats reads each
  // value once and needs no room beside the piece.
  const float* Floats(uint32_t number);
  unsigned int Status() const { return mStatus; }
  // Images 1 to this number have all been read.
  uint32_t ReadThrough() const { return mReadThrough; }
  uint64_t Pixels() const { return mPixels; }
  uint32_t Images() const { return mImages; }

 private:
  class TReadAhead;

  // Holds the piece of image number, read if need be: as counts, or where
  // floats are asked for, as counts or floats; false once a read failed or
  // out of the series.
  bool Reach(uint32_t number, bool floats);
  // The last image of the piece that starts at first.
  uint32_t PieceLast(uint32_t first) const;
  // Reads images first to last into buffer; the read's code. Called from
  // the reader thread too: it uses only what Open has fixed.
  unsigned int ReadInto(int32_t* buffer, uint32_t first, uint32_t last) const;
  // Reads the piece that starts at first into the held buffer.
  unsigned int ReadPiece(uint32_t first);
  // The piece of images first to last, now in the held buffer, is held.
  void Hold(uint32_t first, uint32_t last);
  // The held piece from the reader when it read (or reads) number; false
  // when the reader has no such piece, the reader's failure in
  // readFailure when it failed the read the writer would make.
  bool TakeAhead(uint32_t number, unsigned int& readFailure);
  // Has the reader read the piece after the one held, when there is one.
  void ReadNextAhead();

  TSaveSources& mSources;
  const uint64_t mPixels;
  const uint32_t mImages;
  const TRead mRead;
  TAhead mAheadChosen;
  // Images per piece and the piece held: images mFirst to mFirst + mHeld - 1.
  uint32_t mPieceImages = 1;
  uint32_t mFirst = 0;
  uint32_t mHeld = 0;
  uint32_t mReadThrough = 0;
  TSeriesBuffer<int32_t> mBuffer;
  // The series is read whole, as one piece.
  bool mWhole = false;
  // The piece held is floats now, not counts.
  bool mFloats = false;
  // 0 until opened.
  unsigned int mStatus = 0;
  // The reader thread and its buffer; none for a series of one piece or
  // when no thread or buffer can be had. Destroyed first.
  std::unique_ptr<TReadAhead> mAhead;
  bool mAheadRefused = false;
  TWorkCrew* mCrew = nullptr;
};

// Serves an image's frames from the series it reads: each image's counts as
// floats (TAcquiredSeries::Floats), so that a writer handed the image reads
// the acquisition image by image. Writing frames is refused.
class TAcquiredFrames final : public TFrameProvider {
 public:
  TAcquiredFrames(TSaveSources& sources, uint64_t pixels, uint32_t images, TAcquiredSeries::TRead read,
                  TAcquiredSeries::TAhead ahead);
  TAcquiredSeries& Series() { return mSeries; }
  float* ReadFrame(uint32_t index) override;
  float* WriteFrame(uint32_t) override { return nullptr; }
  void ReleaseFrame(uint32_t) override {}
  void Persist() override {}

 private:
  TAcquiredSeries mSeries;
};

#endif
