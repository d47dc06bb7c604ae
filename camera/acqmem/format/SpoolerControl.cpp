/*
 * Makes the spoolers for the FITS, multi-channel and TIFF controls, starts them and waits on them.
 * Each Initialize builds a spooler from the stored stem and description and passes it to Adopt,
 * which keeps it only if it starts, so GetSpooler hands out null until then. The FITS path does
 * more beforehand: it takes a staged handle, fills in the keys and works out the images per file,
 * because the spooler needs all three when it is constructed. WaitForCompletion polls the kept
 * spooler against the series length.
 */
#include "SpoolerControl.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "FitsSpooler.h"
#include "FitsStagedHandle.h"
#include "KelvoClock.h"
#include "KmfSpooler.h"
#include "TiffSpooler.h"

namespace {

// Failure values of Initialize.
constexpr unsigned int kKmfTiffFailed = 1;
constexpr unsigned int kFitsFailed = 2;

}  // namespace

// The byte size must match the type code, since Initialize divides the file capacity by it. Values
// above 3 are not refused but fall through to 4-byte float.
TFitsDataType FitsDataTypeOf(unsigned int fitsDataType) {
  switch (fitsDataType) {
    case 0: return {kFitsCodeUShort, 2};
    case 1: return {kFitsCodeULong, 4};
    case 2: return {kFitsCodeShort, 2};
    case 3: return {kFitsCodeLong, 4};
    default: return {kFitsCodeFloat, 4};
  }
}

// The time limit runs from the last change in the count, not from the start of the wait. A series
// that gains one image every 9 seconds is therefore waited for to its end, however long that
// takes, while one that stands still for 10 seconds is given up.
template <typename T>
bool TSpoolerControl<T>::WaitForImages(TLegacySpooler<T>* spooler, unsigned int images) {
  if (spooler == nullptr) return false;
  unsigned int seen = spooler->GetNumberAvailable();
  std::uint64_t lastProgress = KelvoUtility::LibraryMilliseconds();
  while (seen != images) {
    KelvoUtility::SleepMilliseconds(kPollMilliseconds);
    const unsigned int now = spooler->GetNumberAvailable();
    const std::uint64_t time = KelvoUtility::LibraryMilliseconds();
    if (now != seen) {
      seen = now;
      lastProgress = time;
    } else if (time - lastProgress >= kStallMilliseconds) {
      return false;
    }
  }
  return true;
}

template <typename T, typename S>
TOwningSpoolerControl<T, S>::TOwningSpoolerControl(const TKelvoSpoolKeys& keys) : mKeys(keys) {}

// Defaulted here rather than in the header, because deleting the spooler through unique_ptr needs
// its complete type and the header only forward-declares the spooler classes.
template <typename T, typename S>
TOwningSpoolerControl<T, S>::~TOwningSpoolerControl() = default;

// Ownership stays with the control, so the pointer must not be used after the control is gone.
template <typename T, typename S>
TLegacySpooler<T>* TOwningSpoolerControl<T, S>::GetSpooler() {
  return mSpooler.get();
}

template <typename T, typename S>
bool TOwningSpoolerControl<T, S>::WaitForCompletion() {
  return this->WaitForImages(mSpooler.get(), mKeys.mNumberImages);
}

// On failure the local unique_ptr destroys the spooler on return and mSpooler stays null, so a
// later Initialize starts again from the beginning instead of finding a half-started spooler.
template <typename T, typename S>
unsigned int TOwningSpoolerControl<T, S>::Adopt(std::unique_ptr<S> spooler, unsigned int failure) {
  if (!spooler->Initialize()) return failure;
  mSpooler = std::move(spooler);
  return 0;
}

// FITS.

template <typename T>
TFitsSpoolerControl<T>::TFitsSpoolerControl(const char* stem, unsigned int fitsDataType, unsigned int imageLength,
                                            const TKelvoSpoolKeys& keys)
    : TOwningSpoolerControl<T, TFitsSpooler<T>>(keys),
      mFileName(std::string(stem != nullptr ? stem : "") + ".fits"),
      // The stem and ".fits" must fit a 240-character name field.
      mStemUsable(TFormatSpooler<T>::IsUsableStem(stem, 5)),
      mFitsDataType(fitsDataType),
      mImageLength(imageLength) {}

// Reads the first entries of mSubRects, mNHBin and mNVBin directly, so the description must hold
// at least one sub-image. Initialize calls it only once PixelCount has come out above zero.
template <typename T>
void TFitsSpoolerControl<T>::SendKeys(FitsStagedHandle* h) const {
  const TKelvoSpoolKeys& k = this->mKeys;
  sendrect(h, k.mImageRect.get(), &k.mSubRects[0]);
  // Only read mode 2 sends the rectangles one by one. The handle numbers them from 1 while the
  // array starts at 0, hence i + 1.
  if (k.mReadMode == 2)
    for (int i = 0; i < k.mNumberSubImages; ++i) sendsubrect(h, i + 1, &k.mSubRects[i]);
  sendexposure(h, k.mExposureTime);
  sendtemperature(h, k.mTemperature);
  sendreadouttime(h, k.mPixelReadoutTime);
  senddatatype(h, static_cast<int>(k.mDataType));
  sendacqmode(h, static_cast<int>(k.mAcquisitionMode));
  sendreadmode(h, static_cast<int>(k.mReadMode));
  sendcalibration(h, k.mXCalibration);
  sendxtype(h, static_cast<int>(k.mXType));
  sendxunit(h, static_cast<int>(k.mXUnit));
  sendhorizontalbin(h, k.mNHBin[0]);
  sendverticalbin(h, k.mNVBin[0]);
  sendtriggermode(h, static_cast<int>(k.mTriggerMode));
  sendacqtime(h, static_cast<time_t>(k.mTime));
  sendusertext(h, k.mUserText);
  sendheadmodel(h, k.mHeadModel);
  sendoperation(h, k.mOperation);
  sendgain(h, k.mGain);
  sendvertclockamp(h, k.mVertClockAmp);
  sendvshiftspeed(h, k.mVShiftSpeed);
  sendoutputamp(h, k.mOutputAmp);
  sendpreampgain(h, k.mPreAmpGain);
  sendserial(h, k.mSerial);
  sendunstabletemperature(h, k.mUnstabilizedTemperature);
  sendbaselineclamp(h, k.mBaselineClamp);
  sendprescan(h, k.mPreScan);
  sendntracks(h, k.mNumberSubImages);
  int version[4];
  for (int i = 0; i < 4; ++i) version[i] = static_cast<int>(k.mSWVersionEx[i]);
  senddllver(h, version);
  sendemrealgain(h, k.mEMRealGain);
  sendflipX(h, k.mFlipX);
  sendflipY(h, k.mFlipY);
  sendWavelength(h, k.mWavelength);
  sendSensitivity(h, k.mSensitivity);
  sendCountConvert(h, k.mCountConvert);
  sendCountConvertMode(h, k.mCountConvertMode);
  sendThreshold(h, k.mThreshold);
  sendFilterMode(h, k.mFilterMode);
  sendPhotonCountingEnabled(h, k.mPhotonCountingEnabled);
  sendNoThresholds(h, k.mNumberThresholds);
  // Keeps the loop within four thresholds: a count of 6 sends indexes 0 to 3, and a negative count
  // sends none.
  const int thresholds = std::min(std::max(k.mNumberThresholds, 0), 4);
  for (int i = 0; i < thresholds; ++i) sendPhotonCountingThreshold(h, i, k.mPhotonCountingThresholds[i]);
  sendAveragingFilterMode(h, k.mAveragingFilterMode);
  sendAveragingFactor(h, k.mAveragingFactor);
  sendFrameCount(h, k.mFrameCount);
  sendElectronicShutteringMode(h, -1);
  sendportreadoutmode(h, -1);
  sendReadoutDirection(h, -1);
  // A starting value of one image; acquisition modes 3 and 6 overwrite it below with the series
  // length, so it has to be sent before the switch.
  sendnkin(h, 1);
  // Cycle times are sent only with trigger mode 0. Mode 4 sends its series length through sendnfk
  // and leaves the count sent by sendnkin at 1.
  switch (k.mAcquisitionMode) {
    case 2:
      if (k.mTriggerMode == 0) sendact(h, k.mAccumulateCycleTime);
      sendnacc(h, k.mNumberAccumulations);
      break;
    case 3:
    case 6:
      if (k.mTriggerMode == 0) {
        sendact(h, k.mAccumulateCycleTime);
        sendkct(h, k.mKineticCycleTime);
      }
      sendnacc(h, k.mNumberAccumulations);
      sendnkin(h, k.mNumberImages);
      break;
    case 4:
      sendfkheight(h, static_cast<int>(k.mFKHeight));
      sendnfk(h, k.mNumberImages);
      break;
    default:
      break;
  }
}

// The stem, pixel count and image length are checked before a handle is taken, so a refusal at
// that point has nothing to give back. From then on each failure path must return the handle to
// the pool.
template <typename T>
unsigned int TFitsSpoolerControl<T>::Initialize() {
  // A second call keeps the running spooler and its file, and reports success.
  if (this->mSpooler) return 0;
  const TFitsDataType type = FitsDataTypeOf(mFitsDataType);
  mTypeCode = type.typeCode;
  const std::uint64_t pixels = this->mKeys.PixelCount();
  if (!mStemUsable || pixels == 0 || mImageLength == 0) return kFitsFailed;
  FitsStagedHandle* handle = stagedgetnextavailablehandle();
  if (handle == nullptr) return kFitsFailed;
  // A handle from the pool still holds the keys of whoever used it last.
  handle->ResetKeyValuesToDefault();
  SendKeys(handle);
  // Whole images only, as the division rounds down. With a limit of 2,000,000,000 bytes, for
  // instance, 1024 x 1024 pixels of 2 bytes take 2,097,152 bytes an image and give 953 images.
  const std::uint64_t perFile =
      static_cast<std::uint64_t>(getmaxsizeimagedata()) / (pixels * type.bytesPerPixel);
  mImagesPerFile = static_cast<unsigned int>(std::min<std::uint64_t>(perFile, 0xFFFFFFFFull));
  // A series that needs several files must not announce its full length in the first one. This has
  // to follow SendKeys, which would otherwise overwrite the lowered count.
  if (this->mKeys.mNumberImages > mImagesPerFile) sendnkin(handle, mImagesPerFile);
  std::unique_ptr<TFitsSpooler<T>> spooler;
  // If the allocation fails there is no spooler to give the handle back, so it is returned here.
  try {
    spooler = std::make_unique<TFitsSpooler<T>>(handle, mImageLength, mFileName.c_str(), mFitsDataType,
                                                mImagesPerFile, mTypeCode);
  } catch (const std::bad_alloc&) {
    stagedwritefree(handle);
    return kFitsFailed;
  }
  // A spooler that does not start gives its handle back as it goes.
  return this->Adopt(std::move(spooler), kFitsFailed);
}

// Multi-channel file.

template <typename T>
TKmfSpoolerControl<T>::TKmfSpoolerControl(const char* stem, unsigned int imageLength, const TKelvoSpoolKeys& keys,
                                          unsigned long long maxFileSizeMB)
    : TOwningSpoolerControl<T, TKmfSpooler<T>>(keys),
      mStem(stem != nullptr ? stem : ""),
      mImageLength(imageLength),
      mMaxFileSizeMB(maxFileSizeMB) {}

// Makes no checks of its own: the spooler's Initialize judges the stem, the description and the
// maximum size, and Adopt turns its refusal into the failure value.
template <typename T>
unsigned int TKmfSpoolerControl<T>::Initialize() {
  if (this->mSpooler) return 0;
  return this->Adopt(std::make_unique<TKmfSpooler<T>>(mStem.c_str(), this->mKeys, mMaxFileSizeMB), kKmfTiffFailed);
}

// TIFF.

template <typename T>
TTiffSpoolerControl<T>::TTiffSpoolerControl(const char* stem, unsigned int imageLength, const TKelvoSpoolKeys& keys,
                                            unsigned long long maxFileSizeMB, bool multiImageFiles)
    : TOwningSpoolerControl<T, TTiffSpooler<T>>(keys),
      mStem(stem != nullptr ? stem : ""),
      mImageLength(imageLength),
      mMultiImageFiles(multiImageFiles),
      mMaxFileSizeMB(maxFileSizeMB) {}

// Works as the multi-channel control does; the choice between one image and many images per file
// is passed on to the spooler, which applies it.
template <typename T>
unsigned int TTiffSpoolerControl<T>::Initialize() {
  if (this->mSpooler) return 0;
  return this->Adopt(std::make_unique<TTiffSpooler<T>>(mStem.c_str(), this->mKeys, mMaxFileSizeMB, mMultiImageFiles),
                     kKmfTiffFailed);
}

// The member functions are defined in this source file, so other sources can link only to the
// types instantiated here. A further pixel type needs its own line for each class.
template class TSpoolerControl<unsigned short>;
template class TSpoolerControl<unsigned int>;
template class TOwningSpoolerControl<unsigned short, TFitsSpooler<unsigned short>>;
template class TOwningSpoolerControl<unsigned int, TFitsSpooler<unsigned int>>;
template class TOwningSpoolerControl<unsigned short, TKmfSpooler<unsigned short>>;
template class TOwningSpoolerControl<unsigned int, TKmfSpooler<unsigned int>>;
template class TOwningSpoolerControl<unsigned short, TTiffSpooler<unsigned short>>;
template class TOwningSpoolerControl<unsigned int, TTiffSpooler<unsigned int>>;
template class TFitsSpoolerControl<unsigned short>;
template class TFitsSpoolerControl<unsigned int>;
template class TKmfSpoolerControl<unsigned short>;
template class TKmfSpoolerControl<unsigned int>;
template class TTiffSpoolerControl<unsigned short>;
template class TTiffSpoolerControl<unsigned int>;
