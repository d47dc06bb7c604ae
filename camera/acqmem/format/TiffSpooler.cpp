/*
 * Spools a series into TIFF files through one writer, with many images per file or one file per
 * image. The constructor derives the picture size from the description; Initialize checks it and
 * calls Reset, which creates the first file. Spool fills gaps with blank images and hands each
 * image to SpoolOne, which changes files as mSplit directs. Finalise closes the open file, after
 * which Spool answers true without writing. Reset, SpoolOne and Finalise each hold mLock while
 * they work on the writer.
 */
#include "TiffSpooler.h"

#include <algorithm>


namespace {

// Offsets of a TIFF file are 32-bit; the 8-byte header comes first.
constexpr std::uint64_t kOffsetRoom = 0xFFFFFFFFull - 8;

}  // namespace

template <typename T>
TTiffSpooler<T>::TTiffSpooler(const char* stem, const TKelvoSpoolKeys& keys, unsigned long long maxFileSizeMB,
                              bool multiImageFiles)
    : TFormatSpooler<T>(stem),
      mKeys(keys),
      mFiles(this->mStem, ".tif"),
      mMultiImageFiles(multiImageFiles),
      mMaxFileSizeMB(maxFileSizeMB) {
  // Sub-images are stacked: heights add up, while the width spans the outermost edges and uses the
  // first horizontal binning. Edges are inclusive, so rows 1 to 10 binned by 2 and rows 21 to 40
  // binned by 4 give 5 + 5 = 10 rows. A malformed description leaves the size at zero.
  if (mKeys.mNumberSubImages > 0 && mKeys.mSubRects && mKeys.mNHBin && mKeys.mNVBin && mKeys.mNHBin[0] > 0) {
    long long left = mKeys.mSubRects[0].left;
    long long right = mKeys.mSubRects[0].right;
    unsigned long long height = 0;
    bool wellFormed = true;
    for (int i = 0; i < mKeys.mNumberSubImages; ++i) {
      const TKelvoRect& r = mKeys.mSubRects[i];
      // Once cleared, the flag stays cleared and stops the height sum, which keeps a zero binning
      // out of the division below.
      if (r.top < r.bottom || r.right < r.left || mKeys.mNVBin[i] < 1) wellFormed = false;
      left = std::min<long long>(left, r.left);
      right = std::max<long long>(right, r.right);
      if (wellFormed) height += static_cast<unsigned long long>(static_cast<long long>(r.top) - r.bottom + 1) /
                                static_cast<unsigned long long>(mKeys.mNVBin[i]);
    }
    const unsigned long long width = static_cast<unsigned long long>(right - left + 1) /
                                     static_cast<unsigned long long>(mKeys.mNHBin[0]);
    // A picture too large for one 32-bit file is left without geometry and
    // refused by Initialize.
    if (wellFormed && width <= 0xFFFFFFFFull && height <= 0xFFFFFFFFull) {
      mWidth = static_cast<std::uint32_t>(width);
      mHeight = static_cast<std::uint32_t>(height);
    }
  }
}

template <typename T>
TTiffSpooler<T>::~TTiffSpooler() = default;

// The smaller of two limits counts: the maximum file size and the 32-bit offsets. At 1024 x 1024
// pixels a block takes 2,099,450 bytes, so the offsets allow 2045 images however large the maximum
// size is.
template <typename T>
unsigned int TTiffSpooler<T>::ImagesPerFile(unsigned long long maxFileSizeMB, std::uint32_t width,
                                            std::uint32_t height) {
  if (width == 0 || height == 0) return 0;
  const std::uint64_t estimate =
      TTiff16BitGrey::ImageOverhead + 2 * static_cast<std::uint64_t>(height) * (static_cast<std::uint64_t>(width) + 1);
  // A size too large for 64 bits is capped, as a wrapped product could come out as a tiny limit.
  const std::uint64_t bytes = maxFileSizeMB > UINT64_MAX / kSpoolFileSizeUnit ? UINT64_MAX : maxFileSizeMB * kSpoolFileSizeUnit;
  const std::uint64_t bySize = bytes / estimate;
  const std::uint64_t byOffsets = kOffsetRoom / TTiff16BitGrey::BlockBytes(width, height);
  return static_cast<unsigned int>(std::min<std::uint64_t>({bySize, byOffsets, 0xFFFFFFFFull}));
}

template <typename T>
std::string TTiffSpooler<T>::FileName(unsigned long long file) const {
  return mMultiImageFiles ? mFiles.OfFile(file) : mFiles.Numbered(file, 9);
}

template <typename T>
bool TTiffSpooler<T>::Initialize() {
  if (!TFormatSpooler<T>::IsUsableStem(this->mStem.c_str()) || this->mStem.size() >= kAMStemLength) return false;
  if (mWidth == 0 || mHeight == 0) return false;
  // With many images per file, one image must fit both limits. With one image per file the maximum
  // size plays no part and only the offsets count.
  if (mMultiImageFiles ? ImagesPerFile(mMaxFileSizeMB, mWidth, mHeight) == 0
                       : TTiff16BitGrey::BlockBytes(mWidth, mHeight) > kOffsetRoom)
    return false;
  Reset();
  // Reset returns nothing, so an open writer is the sign that the first file was created.
  return mWriter && mWriter->IsOpen();
}

template <typename T>
void TTiffSpooler<T>::Reset() {
  this->mLock.Enter();
  // Destroying the old writer closes its file before the first name is opened, and so truncated,
  // again.
  mWriter.reset();
  if (mWidth != 0 && mHeight != 0) {
    mWriter = std::make_unique<TTiff16BitGrey>(mKeys, mWidth, mHeight);
    mImagesPerFile = mMultiImageFiles ? ImagesPerFile(mMaxFileSizeMB, mWidth, mHeight) : 1;
    mSplit = SeriesWriter::TSplit(mImagesPerFile);
    mFile = 0;
    // The first file is there from the start; later ones when their first
    // image comes.
    if (mImagesPerFile != 0) mWriter->Open(FileName(mFile));
  }
  this->mNumberSpooled = 0;
  this->mFinished = false;
  this->ClearFailure();
  this->mLock.Exit();
}

// Finalise can come in between two images, as the lock is held for one image at a time. The
// finished flag is therefore tested again here, and an image arriving after it counts as a success
// with nothing written.
template <typename T>
bool TTiffSpooler<T>::SpoolOne(unsigned int index, const T* data, unsigned int length) {
  this->mLock.Enter();
  bool ok = true;
  if (!this->mFinished) {
    const unsigned long long file = mSplit.FileOf(index);
    if (!mWriter->IsOpen() || file != mFile) {
      // A failure to close the previous file is noted, but the current image still goes to its own
      // file.
      if (!mWriter->Close()) this->NoteFailure(index);
      mFile = file;
      if (!mWriter->Open(FileName(file))) ok = false;
    }
    if (ok) ok = mWriter->WriteImage(data, length);
    // A full file is closed at once, so it is complete on disk while the
    // series goes on.
    if (ok && mSplit.IsLastOfFile(index)) ok = mWriter->Close();
    this->ImageDone(index, ok);
  }
  this->mLock.Exit();
  return ok;
}

template <typename T>
bool TTiffSpooler<T>::Spool(unsigned int index, T* data, unsigned int length) {
  // Takes its snapshot and lets the lock go, because SpoolOne enters it again for each image.
  this->mLock.Enter();
  const bool usable = mWriter && mImagesPerFile != 0;
  const bool finished = this->mFinished;
  const unsigned int spooled = this->mNumberSpooled.load();
  this->mLock.Exit();
  if (!usable) return false;
  if (finished) return true;
  // Written images are not written again: that would reopen, and so
  // truncate, a file that is already complete.
  if (index < spooled) return false;
  // Keeps each image at its own place in the series: with 3 spooled and index 6 arriving, images
  // 3, 4 and 5 are written as zeros first.
  for (unsigned int missing = spooled; missing < index; ++missing) SpoolOne(missing, nullptr, 0);
  return SpoolOne(index, data, length);
}

template <typename T>
void TTiffSpooler<T>::Finalise() {
  this->mLock.Enter();
  // Set under the lock before the close, so that a Spool still under way cannot open another file
  // afterwards.
  this->mFinished = true;
  if (mWriter && !mWriter->Close()) this->NoteFailure(this->mNumberSpooled.load());
  this->mLock.Exit();
}

// The size is in pixels, not bytes, and is the same for every index.
template <typename T>
bool TTiffSpooler<T>::GetImageSize(unsigned int, unsigned int& size) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(mWidth) * mHeight;
  size = static_cast<unsigned int>(std::min<std::uint64_t>(pixels, 0xFFFFFFFFull));
  return true;
}

template class TTiffSpooler<unsigned short>;
template class TTiffSpooler<unsigned int>;
