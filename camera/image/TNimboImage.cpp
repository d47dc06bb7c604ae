/*
 * Builds, copies, stores and cuts up an image that joins a header (TNimboImageData) to calibrated
 * pixel data (TCalibImage). The bases are constructed before SetDefaults runs, because it derives
 * header fields from the image geometry. Streams and the XML footer handle the header before the
 * pixel part, and reading follows the order of writing. Trim and MergeSpectraToImage build a new
 * float image, fill it, and then copy the header over its defaults.
 */
#include "TNimboImage.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "TKmfDataXML.h"

TNimboImage::TNimboImage() { SetDefaults(); }

TNimboImage::TNimboImage(TKelvoRect rect, int subImages, const TSubImage* list, int images, bool externalFrames,
                         bool allocate, DataStore::ePixelDataType type)
    : TCalibImage(rect, static_cast<unsigned int>(subImages > 0 ? subImages : 0), list,
                  static_cast<unsigned int>(images > 0 ? images : 0), externalFrames, allocate, type) {
  SetDefaults();
}

TNimboImage::TNimboImage(const TCalibImage& image) : TCalibImage(image) { SetDefaults(); }

// The unnamed bool only tells this constructor from the copy constructor. The header starts from
// its defaults, and just the four fields below follow the source.
TNimboImage::TNimboImage(const TNimboImage& other, bool) : TCalibImage(static_cast<const TKelvoImage&>(other)) {
  SetDefaults();
  mReadPattern = other.mReadPattern;
  mType = other.mType;
  mActive = other.mActive;
  mVersion = other.mVersion;
}

// CopyMostofHeader leaves the target's own file name in place, so the name is set separately
// afterwards.
TNimboImage::TNimboImage(const TNimboImage& other) : TNimboImageData(), TCalibImage(other) {
  CopyMostofHeader(other);
  SetFilename(other.mFilename);
}

void TNimboImage::SetDefaults() {
  mHead = mStoreType = mDataType = 0;
  mMode = GetNumberImages() > 1 ? 3 : 0;
  mTriggerSource = mSync = mReadPattern = mShutterDelay = 0;
  mType = mActive = 0;
  mVersion = 1;
  mNoIntegrations = 0;
  mNoPoints = mDetectorFormatX;
  mFastTrackHeight = mTrackHeight = mReserved = 0;
  SetHeadModel("Unknown");

  const TKelvoRect rect = GetImageFormat();
  mDetectorFormatX = rect.right - rect.left + 1;
  mDetectorFormatZ = rect.top - rect.bottom + 1;

  // The read pattern follows from the sub-image layout, and the last cases compare with the
  // detector size set just above. On a 1024 by 256 image, a single track over columns 1 to 1024
  // gives 0 for rows 1 to 256 and 3 for rows 100 to 120; one starting at column 5 gives 2.
  if (GetNumberSubimages() > 1) {
    mReadPattern = 1;
  } else if (!HasSubImageTable()) {
    mReadPattern = 4;
  } else {
    const TSubImage s = GetSubimageFormat(1);
    if (GetNumberTracks() > 1) {
      mReadPattern = (s.left == 1) ? (s.bottom == 1 ? 4 : 1) : 2;
    } else if (s.right == mDetectorFormatX && s.left == 1) {
      mReadPattern = (s.top == mDetectorFormatZ && s.bottom == 1) ? 0 : 3;
    } else {
      mReadPattern = 2;
    }
  }

  mTime = static_cast<std::int64_t>(std::time(nullptr));
  mMilliseconds = 0;
  SetFilename("");
  mTemperature = mUnstabilizedTemperature = -999.0f;
  mTriggerLevel = mExposureTime = mDelay = mIntegrationCycleTime = mKineticCycleTime = 0.0f;
  mGain = 0;
  mGateDelay = mGateWidth = mGateStep = 0.0f;
  mGateMode = -1;
  mPixelReadoutTime = 0.0f;
  mCentreRow = mRowOffset = mOperation = 0;
  mFlipX = mFlipY = mClock = mAClock = mMCP = mInsertionDelay = mIOC = 0;
  mFreq = 0.0f;
  mNumPulses = mVertClockAmp = 0;
  mVShiftSpeed = 1.6e-5f;
  mOutputAmp = 0;
  mPreAmpGain = 0.0f;
  mSerial = 0;
  mFrameTransferAcqMode = 1;
  mBaselineClamp = mPreScan = mEMRealGain = mBaselineOffset = 0;
  mSIDisplacement = 0;
  mSINumberSubframes = 1;
  mSWVersion = 0;
  for (std::uint32_t& v : mSWVersionEx) v = 0;
  mBaseline = mAveragingFilterMode = mAveragingFactor = mFrameCount = 0;
  mSensitivity = mWavelength = mThreshold = 0.0f;
  mCountConvertMode = 0;
  mCountConvert = mFilterMode = 0;
  mPhotonCountingEnabled = mNoThresholds = 0;
  for (float& t : mPhotonCountingThresholds) t = 0.0f;
  mCorvella.SetDefaults();
  mSpectrograph.SetDefaults();
  mElectronicShutteringMode = -1;
}

int TNimboImage::BuildXMLDataStructure(TKmfDataXML& xml) {
  TNimboImageData::BuildXMLDataStructure(xml);
  xml.AddChildNode("TNimboImage");
  const bool available = mIRIG.GetIRIGAvailablity();
  xml.SetData("IRIGAvailable", available ? 1 : 0);
  if (available) xml.SetData("IRIGData", mIRIG.GetAllIRIGDataAsHex());
  // Must come before the TCalibImage call, which would otherwise start inside the "TNimboImage"
  // node.
  xml.PopNode();
  TCalibImage::BuildXMLDataStructure(xml);
  return 1;
}

int TNimboImage::ReadXMLDataStructure(TKmfDataXML& xml) {
  TNimboImageData::ReadXMLDataStructure(xml);
  // A footer without this element leaves mIRIG as it was.
  if (xml.SetFirstChildNode("TNimboImage")) {
    const int available = xml.GetIntData("IRIGAvailable", 0);
    mIRIG.SetIRIGAvailablity(available != 0);
    if (available != 0) mIRIG.SetAllIRIGDataAsHex(xml.GetStringData("IRIGData", ""));
    xml.PopNode();
  }
  TCalibImage::ReadXMLDataStructure(xml);
  return 1;
}

// Takes the header in one whole assignment, then puts back the members that stay with this image.
// A new header member that must not travel has to be saved and restored here as well.
void TNimboImage::CopyMostofHeader(const TNimboImage& other) {
  if (this == &other) return;
  // Keep what is this image's own, take the rest of the header whole.
  char filename[cmTextLength];
  char preAmpGainText[cmTextLength];
  std::memcpy(filename, mFilename, sizeof filename);
  std::memcpy(preAmpGainText, mPreAmpGainText, sizeof preAmpGainText);
  const TUserText userText = mUserText;
  const TShutter shutter = mShutter;
  const TCropSave crop = mCrop;
  static_cast<TNimboImageData&>(*this) = static_cast<const TNimboImageData&>(other);
  std::memcpy(mFilename, filename, sizeof filename);
  std::memcpy(mPreAmpGainText, preAmpGainText, sizeof preAmpGainText);
  mUserText = userText;
  mShutter = shutter;
  mCrop = crop;
  mIRIG = other.mIRIG;
  mIRIG.SetIRIGAvailablity(other.mIRIG.GetIRIGAvailablity());
}

int TNimboImage::CalculateTimeStamps() {
  if (!HasTimeStamps()) return -1;
  const bool timed = mMode == 3 && (mTriggerSource == 0 || mTriggerSource == 6);
  for (std::uint32_t i = 0; i < GetNumberImages(); ++i) {
    const double ms = timed ? static_cast<double>(i) * mKineticCycleTime * 1000.0 : 0.0;
    // The range test also catches NaN, so the cast to 32 bits stays defined.
    SetImageTime(i + 1, (ms >= 0.0 && ms < 4294967295.0) ? static_cast<std::uint32_t>(ms) : 0u);
  }
  return 0;
}

// Tries its sources in order: gate delay plus steps in operation 5, then the image's ticks, then
// the kinetic cycle time. A zero gate step or zero tick count falls through to the next. With a
// cycle of 0.2, image 4 is at 0.6. The result is -1 for an image out of range or when no source
// applies.
double TNimboImage::GetKineticTime(int image) const {
  if (image < 1 || image > GetSeriesLength()) return -1.0;
  const std::string model(mHeadModel);
  if (mOperation == 5) {
    double start = 0.0, step = 0.0;
    if (model.find("HQ7") != std::string::npos) {
      start = mGateDelay * 1e-12;
      step = mGateStep * 1e-12;
    } else if (model.find("HQ5") != std::string::npos) {
      start = mGateDelay;
      step = mGateStep;
    } else if (model.find("HQ3") != std::string::npos) {
      start = static_cast<double>(mICCD.GateDelay) * 1e-12;
      step = mICCD.DelayStepCoeff1 * 1e-12;
    }
    if (step != 0.0) return start + (image - 1) * step;
  }
  if (image == 1) return 0.0;
  const std::uint64_t ticks = GetImageTicks(static_cast<std::uint32_t>(image));
  if (GetMetaData() == 1 && ticks != 0) return static_cast<double>(ticks) * 1e-6;
  if ((mTriggerSource == 0 || mTriggerSource == 6) && mKineticCycleTime >= 1e-8f)
    return (image - 1) * static_cast<double>(mKineticCycleTime);
  return -1.0;
}

std::uint64_t TNimboImage::GetMetaDataTicks(int image) const {
  // Numbers below 1 are stopped before the cast, which would turn -1 into a huge image number.
  return image >= 1 ? GetImageTicks(static_cast<std::uint32_t>(image)) : 0;
}

// Rows count from 1 within the sub-image. A bad image, sub-image or row leaves the destination
// untouched, and the caller is not told.
void TNimboImage::GetScan(float* destination, unsigned int subImage, int row, unsigned int image) {
  if (!destination || image < 1 || image > GetNumberImages()) return;
  if (subImage < 1 || subImage > static_cast<unsigned int>(GetNumberSubimages())) return;
  const TSubImage sub = GetSubimageFormat(subImage);
  if (!IsWellFormedSubImage(sub) || row < 1 || row > SubImageRowCount(sub)) return;
  GetSubimageTrack(subImage, row, destination, image);
}

TSubImage TNimboImage::GetCCDSubimageFormat(unsigned int subImage) const {
  const TKelvoRect rect = GetImageFormat();
  int w = rect.right - rect.left + 1;
  int h = rect.top - rect.bottom + 1;
  if (mClock || mAClock) std::swap(w, h);
  TSubImage s = GetSubimageFormat(subImage);
  if (mAClock) {
    s = TSubImage{s.bottom, w - s.left + 1, s.top, w - s.right + 1, s.horizontal_bin, s.vertical_bin};
  } else if (mClock) {
    s = TSubImage{h - s.top + 1, s.right, h - s.bottom + 1, s.left, s.horizontal_bin, s.vertical_bin};
  }
  // Mirroring exchanges the edges, so the new left waits in a local until right has used the old
  // one. In a width of 10, columns 2 to 4 become 7 to 9.
  if (mFlipX) {
    const int left = w - s.right + 1;
    s.right = w - s.left + 1;
    s.left = left;
  }
  if (mFlipY) {
    const int bottom = h - s.top + 1;
    s.top = h - s.bottom + 1;
    s.bottom = bottom;
  }
  return s;
}

// Returns a new image that the caller must delete, or null when the width is out of range or no
// sub-image keeps a whole bin. Sub-images outside the strip are dropped, so their numbers can
// differ from the source.
TNimboImage* TNimboImage::Trim(int width) {
  const TKelvoRect rect = GetImageFormat();
  const int imageWidth = rect.right - rect.left + 1;
  if (width < 1 || width > imageWidth || !HasSubImageTable()) return nullptr;
  // The strip is centred, and an odd spare column comes off the left: width 5 out of columns 1 to
  // 10 gives 4 to 8.
  const int first = rect.left + (imageWidth + 1 - width) / 2;
  const int last = first + width - 1;

  std::vector<TSubImage> subs;
  for (int i = 1; i <= GetNumberSubimages(); ++i) {
    TSubImage s = GetSubimageFormat(static_cast<unsigned int>(i));
    if (!IsWellFormedSubImage(s) || s.right < first || s.left > last) continue;
    s.left = std::max(s.left, first);
    s.right = std::min(s.right, last);
    // Whole bins only.
    s.right = s.left + ((s.right - s.left + 1) / s.horizontal_bin) * s.horizontal_bin - 1;
    // Columns 4 to 8 with a bin of 2 now end at 7. With less than one bin left, right is left - 1
    // and the sub-image is dropped.
    if (s.right >= s.left) subs.push_back(s);
  }
  if (subs.empty()) return nullptr;
  auto* trimmed = new TNimboImage(TKelvoRect(first, rect.top, last, rect.bottom), static_cast<int>(subs.size()),
                                  subs.data(), GetSeriesLength(), false, true, DataStore::PixelFloat);
  for (std::uint32_t image = 1; image <= GetNumberImages(); ++image) {
    for (const TSubImage& s : subs) {
      // Both images use the same coordinates, since the trimmed rectangle keeps its original
      // position. Each bin is copied once, through its lowest row and column.
      for (int y = s.bottom; y + s.vertical_bin - 1 <= s.top; y += s.vertical_bin)
        for (int x = s.left; x + s.horizontal_bin - 1 <= s.right; x += s.horizontal_bin)
          trimmed->SetValue(TKelvoPoint(x, y), GetValue(x, y, image), image);
    }
  }
  trimmed->CopyMostofHeader(*this);
  trimmed->SetXCalConstants(GetXCal(static_cast<float>(first)), mXCal[1], mXCal[2], mXCal[3]);
  trimmed->SetYCalConstants(mYCal[0], mYCal[1], mYCal[2], mYCal[3]);
  trimmed->SetXType(mXType, mXTypeText ? mXTypeText->c_str() : nullptr);
  trimmed->SetYType(mYType, mYTypeText ? mYTypeText->c_str() : nullptr);
  trimmed->SetZType(mZType, mZTypeText ? mZTypeText->c_str() : nullptr);
  trimmed->SetXUnit(mXUnit);
  trimmed->SetYUnit(mYUnit);
  trimmed->SetZUnit(mZUnit);
  return trimmed;
}

// Joins the first sub-image of every image into one tall image; 50 images of 1024 columns and one
// row give 1024 by 50. Other sub-images are ignored. The caller must delete the result.
TNimboImage* TNimboImage::MergeSpectraToImage() {
  if (!HasSubImageTable() || GetNumberImages() == 0) return nullptr;
  const TSubImage s = GetSubimageFormat(1);
  if (!IsWellFormedSubImage(s)) return nullptr;
  const int width = s.right - s.left + 1;
  const std::int64_t height = std::int64_t{s.top - s.bottom + 1} * GetNumberImages();
  if (height > INT32_MAX) return nullptr;
  const TSubImage merged{1, static_cast<int>(height), width, 1, s.vertical_bin, s.horizontal_bin};
  auto* image = new TNimboImage(TKelvoRect(1, static_cast<int>(height), width, 1), 1, &merged, 1, false, true,
                                DataStore::PixelFloat);
  const std::uint32_t count = SubImageValueCount(s);
  float* target = image->ObtainWriteImagePtr(1);
  // Keeps the copies inside the new image's buffer; when they would not fit, the image is returned
  // without them.
  if (target && static_cast<std::uint64_t>(count) * GetNumberImages() <= static_cast<std::uint64_t>(image->GetDataLength())) {
    for (std::uint32_t i = 1; i <= GetNumberImages(); ++i) {
      const float* source = ObtainReadSubImagePtr(1, i);
      // The target offset depends on i, so a skipped image does not shift the later ones.
      if (!source) continue;
      std::memcpy(target + std::size_t{count} * (i - 1), source, std::size_t{count} * sizeof(float));
      ReleaseImagePtr(i);
    }
  }
  image->CopyMostofHeader(*this);
  return image;
}

std::ostream& operator<<(std::ostream& os, TNimboImage& image) {
  os << static_cast<TNimboImageData&>(image);
  os << static_cast<TCalibImage&>(image);
  return os;
}

// Reads in the order operator<< writes. A failed stream or an active header returns early, leaving
// the pixel part as it was.
std::istream& operator>>(std::istream& is, TNimboImage& image) {
  is >> static_cast<TNimboImageData&>(image);
  // An active header (a later record layout) ends the record here.
  if (!is || image.GetActive() != 0) return is;
  is >> static_cast<TCalibImage&>(image);
  // The number of images is settled only once the pixel part has been read.
  image.mIRIG.SetSeriesLength(static_cast<int>(image.GetNumberImages()));
  return is;
}
