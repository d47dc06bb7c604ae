#include "AcquiredSeries.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "KelvoThread.h"
#include "SavePixels.h"
#include "SaveSources.h"
#include "WorkCrew.h"
#include "kelvostatus.h"

namespace {

// Counts per piece: large enough that a read's own cost is small beside its
// copy, small enough that the piece stays in the cache for the conversion
// and the write that follow it.
constexpr uint64_t kPieceValues = uint64_t{1} << 20;

}  // namespace

// The reader thread and the hand-off of its one buffer: the writer asks for
// a piece, the thread reads it, and the writer, once the read is done, takes
// the buffer in exchange for the one it held. Between a request and its end
// the buffer is the thread's; outside it, the writer's.
class TAcquiredSeries::TReadAhead {
 public:
  TReadAhead(const TAcquiredSeries& series, TSeriesBuffer<int32_t> buffer, bool floats)
      : mSeries(series), mBuffer(std::move(buffer)), mFloats(floats), mReadFloats(floats) {}
  ~TReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mLock);
      mStop = true;
    }
    mChanged.notify_all();
    mThread.Join();
  }
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  bool Start() { return mThread.Start(&TReadAhead::Loop, this); }

  // The piece asked for and not yet dropped: images First() to Last().
  bool Asked() const { return mFirst != 0; }
  uint32_t First() const { return mFirst; }
  uint32_t Last() const { return mLast; }

  // Asks for images first to last; nothing may be asked before.
  void Ask(uint32_t first, uint32_t last) {
    {
      std::lock_guard<std::mutex> lock(mLock);
      mFirst = first;
      mLast = last;
      mReading = true;
    }
    mChanged.notify_all();
  }
  // Waits until the piece asked for is read; the read's code.
  unsigned int Wait() {
    std::unique_lock<std::mutex> lock(mLock);
    mChanged.wait(lock, [this] { return !mReading; });
    return mCode;
  }
  // The buffer the piece was read into, once Wait has answered.
  TSeriesBuffer<int32_t>& Buffer() { return mBuffer; }
  // The piece read, once Wait has answered, was turned into floats.
  bool Floats() const { return mReadFloats; }
  // Whether the pieces asked for from now on are turned into floats.
  void SetFloats(bool floats) {
    std::lock_guard<std::mutex> lock(mLock);
    mFloats = floats;
  }
  // Forgets the piece, once Wait has answered.
  void Drop() { mFirst = mLast = 0; }

 private:
  static void Loop(TReadAhead* self) { self->Run(); }

  void Run() {
    std::unique_lock<std::mutex> lock(mLock);
    for (;;) {
      mChanged.wait(lock, [this] { return mStop || mReading; });
      if (mStop) return;
      const uint32_t first = mFirst;
      const uint32_t last = mLast;
      const bool floats = mFloats;
      int32_t* buffer = mBuffer.get();
      lock.unlock();
      const unsigned int code = mSeries.ReadInto(buffer, first, last);
      if (code == STATUS_SUCCESS && floats)
        SavePixels::CountsAsFloatInPlace(buffer, uint64_t{last - first + 1} * mSeries.mPixels);
      lock.lock();
      mCode = code;
      mReadFloats = floats;
      mReading = false;
      mChanged.notify_all();
    }
  }

  const TAcquiredSeries& mSeries;
  TSeriesBuffer<int32_t> mBuffer;
  // Both under the lock: the pieces asked for are turned into floats; the
  // last piece read was.
  bool mFloats;
  bool mReadFloats;
  std::mutex mLock;
  std::condition_variable mChanged;
  bool mStop = false;
  // A piece is asked for and not yet read.
  bool mReading = false;
  unsigned int mCode = STATUS_SUCCESS;
  // Written by the writer's thread alone, under the lock.
  uint32_t mFirst = 0;
  uint32_t mLast = 0;
  // Last: the thread is joined before the rest goes.
  KelvoUtility::TKelvoFunctionThread<TReadAhead*> mThread;
};

TAcquiredSeries::TAcquiredSeries(TSaveSources& sources, uint64_t pixels, uint32_t images, TRead read, TAhead ahead)
    : mSources(sources), mPixels(pixels), mImages(images), mRead(read), mAheadChosen(ahead) {}

TAcquiredSeries::~TAcquiredSeries() {
  // The reader reads through this series' sources.
  mAhead.reset();
}

unsigned int TAcquiredSeries::Open() {
  if (mStatus != 0) return mStatus;
  const uint64_t total = mPixels * mImages;
  if (total > UINT32_MAX) return mStatus = STATUS_MEMORY_OR_FILE_ERROR;
  if (mRead == TRead::Images) {
    // Each image is read when asked for.
    mBuffer = SeriesBuffer<int32_t>(mPixels);
    return mStatus = mBuffer ? STATUS_SUCCESS : STATUS_MEMORY_OR_FILE_ERROR;
  }
  if (mPixels != 0 && mImages != 0) {
    mPieceImages = static_cast<uint32_t>(std::clamp<uint64_t>(kPieceValues / mPixels, 1, mImages));
    if (mPieceImages < mImages) {
      mBuffer = SeriesBuffer<int32_t>(mPixels * mPieceImages);
      if (!mBuffer) return mStatus = STATUS_MEMORY_OR_FILE_ERROR;
      const unsigned int read = ReadPiece(1);
      if (read != STATUS_UNSUPPORTED) {
        mStatus = read;
        if (read == STATUS_SUCCESS) ReadNextAhead();
        return mStatus;
      }
    }
  }
  // One read of the whole series.
  mWhole = true;
  mPieceImages = std::max(mImages, 1u);
  mBuffer = SeriesBuffer<int32_t>(total);
  if (!mBuffer) return mStatus = STATUS_MEMORY_OR_FILE_ERROR;
  return mStatus = ReadPiece(1);
}

void TAcquiredSeries::SetAhead(TAhead ahead) {
  mAheadChosen = ahead;
  if (mAhead) mAhead->SetFloats(ahead == TAhead::Floats);
}

uint32_t TAcquiredSeries::PieceLast(uint32_t first) const {
  return mWhole ? mImages : static_cast<uint32_t>(std::min<uint64_t>(uint64_t{first} + mPieceImages - 1, mImages));
}

unsigned int TAcquiredSeries::ReadInto(int32_t* buffer, uint32_t first, uint32_t last) const {
  if (mWhole) return mSources.AcquiredData(buffer, static_cast<uint32_t>(mPixels * mImages));
  if (mRead == TRead::Images) {
    int32_t validFirst = 0, validLast = 0;
    const int32_t number = static_cast<int32_t>(first);
    const unsigned int read =
        mSources.Images(number, number, buffer, static_cast<uint32_t>(mPixels), &validFirst, &validLast);
    return read != STATUS_SUCCESS || (validFirst != number && validLast != number) ? STATUS_MEMORY_OR_FILE_ERROR
                                                                                   : STATUS_SUCCESS;
  }
  return mSources.AcquiredImages(first, last, buffer, static_cast<uint32_t>(mPixels * mImages));
}

unsigned int TAcquiredSeries::ReadPiece(uint32_t first) {
  if (mWhole) first = 1;
  const uint32_t last = PieceLast(first);
  mHeld = 0;
  mFloats = false;
  const unsigned int read = ReadInto(mBuffer.get(), first, last);
  if (read == STATUS_SUCCESS) Hold(first, last);
  return read;
}

void TAcquiredSeries::Hold(uint32_t first, uint32_t last) {
  mFirst = first;
  mHeld = last - first + 1;
  mFloats = false;
  if (first <= mReadThrough + 1) mReadThrough = std::max(mReadThrough, last);
}

bool TAcquiredSeries::TakeAhead(uint32_t number, unsigned int& readFailure) {
  if (!mAhead || !mAhead->Asked()) return false;
  // Whatever the writer needs now, the reader is done before the sources
  // are asked again.
  const unsigned int read = mAhead->Wait();
  const uint32_t first = mAhead->First();
  const uint32_t last = mAhead->Last();
  if (number < first || number > last) return false;
  mAhead->Drop();
  if (read != STATUS_SUCCESS) {
    // The writer's own read from number is this one only where the piece
    // starts at number; another start is read again.
    if (number == first) readFailure = read;
    return false;
  }
  std::swap(mBuffer, mAhead->Buffer());
  Hold(first, last);
  mFloats = mAhead->Floats();
  return true;
}

void TAcquiredSeries::ReadNextAhead() {
  if (mWhole || mAheadChosen == TAhead::Off || mAheadRefused || mHeld == 0) return;
  const uint64_t next = uint64_t{mFirst} + mHeld;
  if (next > mImages) return;
  if (!mAhead) {
    // Overlapping the reads with the writing needs a second core.
    TSeriesBuffer<int32_t> buffer;
    if (KelvoUtility::TKelvoWorkThread::GetNumberCores() > 1) buffer = SeriesBuffer<int32_t>(mPixels * mPieceImages);
    auto ahead =
        buffer ? std::make_unique<TReadAhead>(*this, std::move(buffer), mAheadChosen == TAhead::Floats) : nullptr;
    if (!ahead || !ahead->Start()) {
      // The series is read on the writer's thread alone.
      mAheadRefused = true;
      return;
    }
    mAhead = std::move(ahead);
  }
  if (mAhead->Asked()) {
    if (mAhead->First() == next) return;
    mAhead->Wait();
    mAhead->Drop();
  }
  mAhead->Ask(static_cast<uint32_t>(next), PieceLast(static_cast<uint32_t>(next)));
}

bool TAcquiredSeries::Reach(uint32_t number, bool floats) {
  if (Open() != STATUS_SUCCESS || number < 1 || number > mImages) return false;
  // A piece already turned into floats is read again for its counts.
  if (number >= mFirst && number < mFirst + mHeld && (floats || !mFloats)) return true;
  unsigned int read = STATUS_SUCCESS;
  const bool taken = TakeAhead(number, read) && (floats || !mFloats);
  if (!taken && read == STATUS_SUCCESS) read = ReadPiece(number);
  if (read != STATUS_SUCCESS) {
    mStatus = read;
    mAhead.reset();
    return false;
  }
  ReadNextAhead();
  return true;
}

const int32_t* TAcquiredSeries::Image(uint32_t number) {
  if (!Reach(number, false)) return nullptr;
  return mBuffer.get() + (number - mFirst) * mPixels;
}

const float* TAcquiredSeries::Floats(uint32_t number) {
  if (!Reach(number, true)) return nullptr;
  static_assert(sizeof(float) == sizeof(int32_t), "a count's room holds its float");
  if (!mFloats) {
    TWorkCrew::Split(mCrew, uint64_t{mHeld} * mPixels, TWorkCrew::kLeastShared,
                     [&](unsigned, uint64_t first, uint64_t values) {
                       SavePixels::CountsAsFloatInPlace(mBuffer.get() + first, values);
                     });
    mFloats = true;
  }
  return reinterpret_cast<const float*>(mBuffer.get()) + (number - mFirst) * mPixels;
}

TAcquiredFrames::TAcquiredFrames(TSaveSources& sources, uint64_t pixels, uint32_t images,
                                 TAcquiredSeries::TRead read, TAcquiredSeries::TAhead ahead)
    : mSeries(sources, pixels, images, read, ahead) {}

float* TAcquiredFrames::ReadFrame(uint32_t index) {
  // The frame lies in the series' own piece: a writer that changes it
  // changes no count another image reads.
  return const_cast<float*>(mSeries.Floats(index + 1));
}
