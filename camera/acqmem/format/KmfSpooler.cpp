/*
 * Converts spooled images to 32-bit floats and writes them as fixed-size frames into a series of
 * .kmf files split by a size limit. Spool accepts images only after Reset, which Initialize runs,
 * has sized the frame buffer and opened the first file with a provisional header. On passing the
 * end of a file, Spool finishes it and opens the one the image belongs to. Finishing appends the
 * trailer and rewrites the header with the count reached. Reset, Spool and Finalise hold mLock
 * while they touch the shared file state.
 */
#include "KmfSpooler.h"

#include <algorithm>
#include <cstdio>
#include <locale>
#include <new>

#include "KmfFile.h"
#include "TNimboImage.h"

namespace {

// Bytes per image that the image record writes besides the frame.
constexpr unsigned long long kPerImageRecord = 32;
constexpr const char* kUserType = "User Type";

void ToFloat(const unsigned short* pixels, std::size_t count, float* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(pixels[i]);
}

// Unsigned 32-bit to float has no vector instruction on this platform; the
// two 16-bit halves have (signed conversion), and their exact sum rounds once,
// to the same float as the value converted directly.
void ToFloat(const unsigned int* pixels, std::size_t count, float* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t high = static_cast<std::int32_t>(pixels[i] >> 16);
    const std::int32_t low = static_cast<std::int32_t>(pixels[i] & 0xFFFFu);
    // 65539 splits into 1 and 3 and gives 1 x 65536 + 3; the product is exact, so only the
    // addition can round.
    out[i] = static_cast<float>(high) * 65536.0f + static_cast<float>(low);
  }
}

}  // namespace

// Opens no file. A description or size limit that cannot be used only leaves a zero in
// mPixelsPerImage or mImagesPerFile, which Initialize later refuses.
template <typename T>
TKmfSpooler<T>::TKmfSpooler(const char* stem, const TKelvoSpoolKeys& keys, unsigned long long maxFileSizeMB)
    : TFormatSpooler<T>(stem), mKeys(keys), mMaxFileSizeMB(maxFileSizeMB), mFiles(this->mStem, ".kmf") {
  const std::uint64_t pixels = mKeys.PixelCount();
  // Frames larger than 4 GiB of floats have no place in the file's 32-bit
  // counts; such a description is refused by Initialize.
  mPixelsPerImage = pixels <= 0x3FFFFFFFull ? static_cast<unsigned int>(pixels) : 0;
  const unsigned long long perFile = ImagesPerFile(mMaxFileSizeMB, mPixelsPerImage);
  mImagesPerFile = static_cast<unsigned int>(std::min<unsigned long long>(perFile, mKeys.mNumberImages));
  mSplit = SeriesWriter::TSplit(mImagesPerFile);
}

template <typename T>
TKmfSpooler<T>::~TKmfSpooler() = default;

// One image of 1024 x 1024 pixels costs 4 x 1048576 + 32 = 4194336 bytes; a limit of 3 leaves
// 2097152 bytes even before the header is taken off, so the result is 0.
template <typename T>
unsigned long long TKmfSpooler<T>::ImagesPerFile(unsigned long long maxFileSizeMB, unsigned long long pixels) {
  // Below 2 MiB the reserve of one MiB leaves nothing; a size that does not
  // hold one image gives 0.
  if (maxFileSizeMB < 2 || pixels == 0 || maxFileSizeMB - 1 > UINT64_MAX / kSpoolFileSizeUnit) return 0;
  const unsigned long long room = (maxFileSizeMB - 1) * kSpoolFileSizeUnit;
  if (room <= TNimboImage::cmMaxHeaderLength) return 0;
  return (room - TNimboImage::cmMaxHeaderLength) / (4 * pixels + kPerImageRecord);
}

// The checks run before Reset, so a refused description creates no file and notes no failure.
template <typename T>
bool TKmfSpooler<T>::Initialize() {
  if (!TFormatSpooler<T>::IsUsableStem(this->mStem.c_str()) || this->mStem.size() >= kAMStemLength) return false;
  if (mPixelsPerImage == 0 || mKeys.mNumberImages == 0 || mImagesPerFile == 0) return false;
  Reset();
  return mReady;
}

// Runs when a file is opened, with the planned count, and again when it is finished, with the
// count reached. The other fields come from mKeys, so both headers agree in them. It needs a
// nonzero mPixelsPerImage, which proves that the sub-image arrays exist and their number is
// positive.
template <typename T>
std::unique_ptr<TNimboImage> TKmfSpooler<T>::BuildHeader(unsigned int count, const char* name) const {
  const TKelvoSpoolKeys& k = mKeys;
  std::vector<TSubImage> subs(static_cast<std::size_t>(k.mNumberSubImages));
  for (std::size_t i = 0; i < subs.size(); ++i) {
    const TKelvoRect& r = k.mSubRects[i];
    subs[i] = TSubImage{r.left, r.top, r.right, r.bottom, k.mNVBin[i], k.mNHBin[i]};
  }
  auto header = std::make_unique<TNimboImage>(*k.mImageRect, k.mNumberSubImages, subs.data(), static_cast<int>(count),
                                              false, false, DataStore::PixelFloat);
  TNimboImage& h = *header;
  h.SetHeaderOnly(true);
  h.SetTime(k.mTime);
  h.SetFilename(name);
  h.SetTemperature(k.mTemperature);
  h.SetHeadModel(k.mHeadModel);
  h.SetDataType(static_cast<unsigned char>(k.mDataType));
  h.SetMode(static_cast<unsigned char>(k.mAcquisitionMode));
  h.SetTriggerSource(static_cast<unsigned char>(k.mTriggerMode));
  h.SetReadPattern(static_cast<unsigned char>(k.mReadMode));
  h.SetExposureTime(k.mExposureTime);
  h.SetIntegrationCycleTime(k.mAccumulateCycleTime);
  h.SetNoIntegrations(k.mNumberAccumulations);
  h.SetKineticCycleTime(k.mKineticCycleTime);
  h.SetPixelReadoutTime(k.mPixelReadoutTime);
  h.SetOperation(k.mOperation);
  h.SetGain(k.mGain);
  h.SetEMRealGain(k.mEMRealGain);
  h.SetVertClockAmp(k.mVertClockAmp);
  h.SetVShiftSpeed(k.mVShiftSpeed);
  h.SetOutputAmp(k.mOutputAmp);
  h.SetPreAmpGain(k.mPreAmpGain);
  h.SetSerial(k.mSerial);
  h.SetUnstabilizedTemperature(k.mUnstabilizedTemperature);
  h.SetBaselineClamp(k.mBaselineClamp);
  h.SetPreScan(k.mPreScan);
  h.SetBaselineOffset(k.mBaselineOffset);
  h.SetSWVersion(k.mSWVersion);
  h.SetSWVersionEx(k.mSWVersionEx[0], k.mSWVersionEx[1], k.mSWVersionEx[2], k.mSWVersionEx[3]);
  h.GetUserText().SetText(k.mUserText, static_cast<unsigned int>(strnlen(k.mUserText, sizeof k.mUserText)));
  h.SetXCalConstants(k.mXCalibration[0], k.mXCalibration[1], k.mXCalibration[2], k.mXCalibration[3]);
  h.SetXType(static_cast<unsigned char>(k.mXType), kUserType);
  h.SetYType(static_cast<unsigned char>(k.mDataType), kUserType);
  h.SetZType(1, kUserType);
  h.SetXUnit(static_cast<unsigned char>(k.mXUnit), kUserType);
  h.SetDetectorFormatX(k.mImageRect->right);
  h.SetDetectorFormatZ(k.mImageRect->top);
  h.SetAveragingFilterMode(k.mAveragingFilterMode);
  h.SetAveragingFactor(k.mAveragingFactor);
  h.SetFrameCount(k.mFrameCount);
  h.GetICCDSave() = k.mICCDSave;
  return header;
}

template <typename T>
bool TKmfSpooler<T>::OpenFile(unsigned int firstIndex) {
  const unsigned long long file = mSplit.FileOf(firstIndex);
  mFileFirst = static_cast<unsigned int>(mSplit.FirstOf(file));
  // With 100 images per file and 250 in the series, image 230 opens the file for 200 to 249, so
  // mFileEnd is 250.
  mFileEnd = mFileFirst + std::min(mImagesPerFile, mKeys.mNumberImages - mFileFirst);
  // Images of files passed over entirely count as passed over.
  if (this->mNumberSpooled.load() < mFileFirst) this->mNumberSpooled = mFileFirst;
  mFileName = mFiles.OfFile(file);
  if (!mFile.Open(mFileName)) return false;
  mFileOpen = true;
  std::ostream& os = mFile.Stream();
  // Another global locale could put digit grouping or a decimal comma into numbers formatted on
  // this stream.
  os.imbue(std::locale::classic());
  std::unique_ptr<TNimboImage> header = BuildHeader(mFileEnd - mFileFirst, mFileName.c_str());
  KmfFile::WritePreamble(os);
  KmfFile::WritePresence(os, true);
  os << *header;
  // Frame 0 starts where the header ends, and the seeks in Spool and FinishFile count from there.
  // tellp answers -1 on a failed stream, which the test below refuses.
  const std::streamoff end = os.tellp();
  if (!os || end <= 0 || end > static_cast<std::streamoff>(0xFFFFFFFFll)) return false;
  mDataStart = static_cast<std::uint32_t>(end);
  return true;
}

// The caller holds mLock. Nothing happens without an open file, so a second Finalise changes
// nothing in it.
template <typename T>
void TKmfSpooler<T>::FinishFile() {
  if (!mFileOpen) return;
  const unsigned int spooled = this->mNumberSpooled.load();
  const unsigned int n = spooled > mFileFirst ? spooled - mFileFirst : 0;
  const unsigned long long frameBytes = 4ull * mPixelsPerImage;
  std::ostream& os = mFile.Stream();
  // Places the trailer right after the last counted frame: with 1000 pixels and n = 3 that is
  // 12000 bytes past mDataStart.
  os.seekp(static_cast<std::streamoff>(mDataStart + frameBytes * n));
  for (int i = 0; i < KmfFile::cmSources - 1; ++i) KmfFile::WritePresence(os, false);
  os.flush();

  char text[240];
  const unsigned int mode = mKeys.mAcquisitionMode & 0xFFu;
  // Indexes start at 0 but the text counts from 1: a full second file of 100 images out of 250
  // reads "Image 101 to 200 in series of 250."
  if (mode == 0 || mode == 5 || mode == 7) {
    std::snprintf(text, sizeof text, "Image %u to %u.", mFileFirst + 1, mFileFirst + n);
  } else {
    std::snprintf(text, sizeof text, "Image %u to %u in series of %u.", mFileFirst + 1, mFileFirst + n,
                  mKeys.mNumberImages);
  }
  std::unique_ptr<TNimboImage> header = BuildHeader(n, mFileName.c_str());
  header->GetUserText().AddText(text, static_cast<unsigned int>(strnlen(text, sizeof text)));
  // The header is rewritten in place only when it ends exactly where the
  // frames begin; anything else would damage them.
  bool ok = static_cast<bool>(os) && KmfFile::RewriteSpoolHeader(os, *header, mDataStart);
  // Testing ok last makes the footer and the close run even when an earlier step failed.
  ok = KmfFile::WriteFooter(os, header.get(), 0) && ok;
  ok = mFile.Close() && ok;
  mFileOpen = false;
  if (!ok) this->NoteFailure(spooled > 0 ? spooled - 1 : 0);
}

template <typename T>
void TKmfSpooler<T>::Reset() {
  this->mLock.Enter();
  // A file left unfinished keeps what it has; it is not finished here.
  mFile.Close();
  mFileOpen = false;
  this->mNumberSpooled = 0;
  this->mFinished = false;
  this->ClearFailure();
  mReady = false;
  if (mPixelsPerImage != 0 && mImagesPerFile != 0 && mKeys.mNumberImages != 0) {
    // A bad_alloc leaving here would skip Exit and keep mLock held; caught, it leaves mReady
    // false, so Spool refuses images.
    try {
      mFrame.assign(mPixelsPerImage, 0.0f);
      mReady = OpenFile(0);
    } catch (const std::bad_alloc&) {
      mFrame.clear();
      mFrame.shrink_to_fit();
    }
    if (!mReady) this->NoteFailure(0);
  }
  this->mLock.Exit();
}

template <typename T>
bool TKmfSpooler<T>::Spool(unsigned int index, T* data, unsigned int length) {
  this->mLock.Enter();
  bool ok = true;
  if (this->mFinished) {
    this->mLock.Exit();
    return true;
  }
  // Images must come in rising order: a repeated or earlier index is refused without noting a
  // failure, so Spool never goes back to a finished file. Gaps are allowed.
  if (!mReady || index >= mKeys.mNumberImages || index < this->mNumberSpooled.load()) {
    this->mLock.Exit();
    return false;
  }
  if (index >= mFileEnd) {
    // The rest of this file's images never came: their frames stay zeros.
    this->mNumberSpooled = mFileEnd;
    // The count is raised first because FinishFile takes the number of frames and the trailer's
    // position from it.
    FinishFile();
    // OpenFile sets the new file's range before it can fail, so the remaining images of that file
    // fail one by one and the next file is tried at its own boundary.
    if (!OpenFile(index)) {
      mFile.Close();
      mFileOpen = false;
    }
  }
  if (!mFileOpen) {
    ok = false;
  } else {
    const unsigned long long frameBytes = 4ull * mPixelsPerImage;
    std::ostream& os = mFile.Stream();
    os.seekp(static_cast<std::streamoff>(mDataStart + frameBytes * (index - mFileFirst)));
    const std::size_t given = std::min<std::size_t>(data != nullptr ? length : 0, mPixelsPerImage);
    // Pixels taken as unsigned numbers; a short image is completed with
    // zeros so every frame keeps its place.
    ToFloat(data, given, mFrame.data());
    std::fill(mFrame.begin() + static_cast<std::ptrdiff_t>(given), mFrame.end(), 0.0f);
    os.write(reinterpret_cast<const char*>(mFrame.data()), static_cast<std::streamsize>(frameBytes));
    ok = static_cast<bool>(os);
  }
  // The count moves past the image even on failure, so the same index cannot be tried again.
  this->ImageDone(index, ok);
  this->mLock.Exit();
  return ok;
}

template <typename T>
void TKmfSpooler<T>::Finalise() {
  this->mLock.Enter();
  FinishFile();
  this->mFinished = true;
  this->mLock.Exit();
}

template <typename T>
bool TKmfSpooler<T>::GetImageSize(unsigned int, unsigned int& size) {
  size = mPixelsPerImage;
  return true;
}

// The member definitions live in this source file, so another pixel type needs a line here and a
// matching ToFloat.
template class TKmfSpooler<unsigned short>;
template class TKmfSpooler<unsigned int>;
