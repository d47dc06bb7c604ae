/*
 * Fills an acquisition header with defaults and moves it to and from a file in two parts: a text
 * record on a stream and an element of the XML footer. The record is positional and has no field
 * names, so writer and reader must pass through the fields in the same order, and the reader
 * leaves out those that the record's minor version lacks. The milliseconds and the pre-amp gain
 * text, among others, go into the footer instead. The footer reader places the serial by the
 * active flags, so those have to be set first.
 */
#include "TNimboImageData.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "KmfRecordIO.h"
#include "TKmfDataXML.h"

namespace {

constexpr std::uint32_t kNimboRecordMajor = 1;
// A new field needs this raised, a place in the writer and a gate with the new number at the same
// place in the reader. The writer stamps this number and the reader turns down anything above it,
// so 1.32 is refused as long as 31 stands here.
constexpr std::uint32_t kNimboRecordMinor = 31;

// The byte goes out raw, not as digits, and may itself be a blank or a newline, so it has to be
// read back by count, with ReadByte.
void WriteByte(std::ostream& os, unsigned char value) {
  os << ' ';
  os.put(static_cast<char>(value));
}

// A separator and the value: every value 0 to 255 survives.
void ReadByte(std::istream& is, unsigned char& value) {
  // A formatted read stops just before the separator, so exactly two bytes belong to this field.
  // Extraction with >> would skip a value of 10 or 32 as white space. On a short read the value
  // stays as it was.
  char bytes[2];
  is.read(bytes, 2);
  if (is.gcount() == 2) value = static_cast<unsigned char>(bytes[1]);
}

// The length goes first, so the text may hold blanks and line breaks: "Unknown" becomes 7, a
// newline, the seven characters, a blank and a newline. The cut at 271 leaves room for the
// terminator in the field it is read back into.
void WriteText(std::ostream& os, const char* text) {
  const std::size_t length = strnlen(text, TNimboImageData::cmTextLength - 1);
  os << ' ' << length << '\n';
  os.write(text, static_cast<std::streamsize>(length));
  os << " \n";
}

bool ReadText(std::istream& is, char* field) {
  std::int64_t length = 0;
  if (!(is >> length)) return false;
  // Takes the one newline behind the count; left in place, it would be counted as the first
  // character of the text.
  is.get();
  return KmfRecordIO::ReadCountedText(is, length, field, TNimboImageData::cmTextLength);
}

}  // namespace

// The detector format is set before the call because SetDefaults reads the width before it clears
// it.
TNimboImageData::TNimboImageData() : mDetectorFormatX(0), mDetectorFormatZ(0) { SetDefaults(); }

void TNimboImageData::SetDefaults() {
  mVersionHigh = kNimboRecordMajor;
  mVersionLow = kNimboRecordMinor;
  mType = 0;
  mActive = 0;
  mVersion = 1;
  mTime = 0;
  mTemperature = -999.0f;
  mHead = 0;
  mStoreType = 0;
  mDataType = 0;
  mMode = 0;
  mTriggerSource = 0;
  mTriggerLevel = 0.0f;
  mExposureTime = 0.0f;
  mDelay = 0.0f;
  mIntegrationCycleTime = 0.0f;
  mNoIntegrations = 0;
  mSync = 0;
  mKineticCycleTime = 0.0f;
  mPixelReadoutTime = 0.0f;
  mNoPoints = 0;
  mFastTrackHeight = 0;
  mGain = 0;
  mGateDelay = 0.0f;
  mGateWidth = 0.0f;
  mGateStep = 0.0f;
  mTrackHeight = 0;
  mReadPattern = 0;
  mShutterDelay = 0;
  mCentreRow = 0;
  mRowOffset = 0;
  mOperation = 0;
  mFlipX = 0;
  mFlipY = 0;
  mClock = 0;
  mAClock = 0;
  mMCP = 0;
  mInsertionDelay = 0;
  mIOC = 0;
  mFreq = 0.0f;
  mVertClockAmp = 0;
  mVShiftSpeed = 1.6e-5f;
  mOutputAmp = 0;
  mPreAmpGain = 0.0f;
  mSerial = 0;
  mNumPulses = 0;
  mFrameTransferAcqMode = 1;
  mUnstabilizedTemperature = -999.0f;
  mBaselineClamp = 0;
  mPreScan = 0;
  mEMRealGain = 0;
  mBaselineOffset = 0;
  mSWVersion = 0;
  mGateMode = -1;
  mSIDisplacement = 0;
  mSINumberSubframes = 1;
  mBaseline = 0;
  mCountConvert = 0;
  mCountConvertMode = 0;
  mSensitivity = 0.0f;
  mWavelength = 0.0f;
  mFilterMode = 0;
  mThreshold = 0.0f;
  mPhotonCountingEnabled = 0;
  mNoThresholds = 0;
  mAveragingFilterMode = 0;
  mAveragingFactor = 0;
  mFrameCount = 0;
  mMilliseconds = 0;
  mElectronicShutteringMode = -1;
  // Takes over the width held before this call, so it must stay ahead of the next line: a header
  // with width 1024 ends up with 1024 points and width 0, and a second call then gives 0 points.
  mNoPoints = mDetectorFormatX;
  mDetectorFormatX = 0;
  mDetectorFormatZ = 0;
  mTime = static_cast<std::int64_t>(std::time(nullptr));
  mReserved = 0;
  for (int i = 0; i < 4; ++i) {
    mSWVersionEx[i] = 0;
    mPhotonCountingThresholds[i] = 0.0f;
  }
  KmfRecordIO::CopyText(mHeadModel, sizeof mHeadModel, "Unknown");
  std::memset(mFilename, 0, sizeof mFilename);
  std::memset(mPreAmpGainText, 0, sizeof mPreAmpGainText);
  mCorvella.SetDefaults();
  mSpectrograph.SetDefaults();
}

void TNimboImageData::GetSWVersionEx(unsigned int* versions) const {
  if (!versions) return;
  for (int i = 0; i < 4; ++i) versions[i] = mSWVersionEx[i];
}

void TNimboImageData::SetSWVersionEx(unsigned int a, unsigned int b, unsigned int c, unsigned int d) {
  mSWVersionEx[0] = a;
  mSWVersionEx[1] = b;
  mSWVersionEx[2] = c;
  mSWVersionEx[3] = d;
}

float TNimboImageData::GetPhotonCountingThreshold(int index) const {
  return (index >= 0 && index < 4) ? mPhotonCountingThresholds[index] : 0.0f;
}

void TNimboImageData::SetPhotonCountingThreshold(int index, float value) {
  if (index >= 0 && index < 4) mPhotonCountingThresholds[index] = value;
}

void TNimboImageData::SetHeadModel(const char* text) { KmfRecordIO::CopyText(mHeadModel, sizeof mHeadModel, text); }
void TNimboImageData::SetFilename(const char* text) { KmfRecordIO::CopyText(mFilename, sizeof mFilename, text); }
void TNimboImageData::SetPreAmpGainText(const char* text) {
  KmfRecordIO::CopyText(mPreAmpGainText, sizeof mPreAmpGainText, text);
}
void TNimboImageData::GetHeadModel(char* destination) const {
  if (destination) std::memcpy(destination, mHeadModel, sizeof mHeadModel);
}
void TNimboImageData::GetFilename(char* destination) const {
  if (destination) std::memcpy(destination, mFilename, sizeof mFilename);
}

int TNimboImageData::BuildXMLDataStructure(TKmfDataXML& xml) {
  char text[cmXMLTextLength];
  xml.AddChildNode("TNimboImageData");
  KmfRecordIO::CopyText(text, sizeof text, mPreAmpGainText);
  xml.SetData("PreAmpGainText", text);
  const char* serial = "";
  // The Corvella record wins when both are active, and with neither active the serial is written
  // empty. The reader tests in the same order, so the serial returns to the record it came from as
  // long as the flags agree.
  if (mCorvella.IsActive != 0) {
    serial = mCorvella.Serial;
  } else if (mSpectrograph.IsActive != 0) {
    serial = mSpectrograph.Serial;
  }
  KmfRecordIO::CopyText(text, sizeof text, serial);
  xml.SetData("SpectrographSerial", text);
  xml.SetData("mSec", static_cast<int>(mMilliseconds));
  xml.SetData("DIRECT_IRIS_PRESENT", static_cast<int>(mSpectrograph.DirectIrisPresent));
  xml.SetData("DIRECT_IRIS_POSITION", static_cast<int>(mSpectrograph.DirectIrisPosition));
  xml.SetData("SIDE_IRIS_PRESENT", static_cast<int>(mSpectrograph.SideIrisPresent));
  xml.SetData("SIDE_IRIS_POSITION", static_cast<int>(mSpectrograph.SideIrisPosition));
  xml.PopNode();
  return 1;
}

int TNimboImageData::ReadXMLDataStructure(TKmfDataXML& xml) {
  // Without the element every field keeps its value, and the return comes before the PopNode that
  // pairs with a successful descent.
  if (!xml.SetFirstChildNode("TNimboImageData")) return 0;
  char text[cmXMLTextLength];
  KmfRecordIO::CopyText(text, sizeof text, xml.GetStringData("PreAmpGainText", ""));
  SetPreAmpGainText(text);
  const char* serial = xml.GetStringData("SpectrographSerial", "");
  if (mCorvella.IsActive != 0) {
    KmfRecordIO::CopyText(mCorvella.Serial, sizeof mCorvella.Serial, serial);
  } else if (mSpectrograph.IsActive != 0) {
    KmfRecordIO::CopyText(mSpectrograph.Serial, sizeof mSpectrograph.Serial, serial);
  }
  mMilliseconds = xml.GetIntData("mSec", 0);
  // The fallback of -1 keeps a missing entry apart from a stored 0.
  mSpectrograph.DirectIrisPresent = xml.GetIntData("DIRECT_IRIS_PRESENT", -1);
  mSpectrograph.DirectIrisPosition = xml.GetIntData("DIRECT_IRIS_POSITION", -1);
  mSpectrograph.SideIrisPresent = xml.GetIntData("SIDE_IRIS_PRESENT", -1);
  mSpectrograph.SideIrisPosition = xml.GetIntData("SIDE_IRIS_POSITION", -1);
  xml.PopNode();
  return 1;
}

std::ostream& operator<<(std::ostream& os, TNimboImageData& d) {
  // The header takes on the version it is written as, which is why it is passed non-const: one
  // read from a 1.12 record reports 1.31 afterwards.
  d.mVersionHigh = kNimboRecordMajor;
  d.mVersionLow = kNimboRecordMinor;
  os << KmfRecordIO::Version(kNimboRecordMajor, kNimboRecordMinor);
  // Numbers follow the format settings of the stream; with the standard ones a float gets six
  // significant digits.
  os << ' ' << d.mType << ' ' << d.mActive << ' ' << d.mVersion << ' ' << d.mTime << ' ' << d.mTemperature;
  WriteByte(os, d.mHead);
  WriteByte(os, d.mStoreType);
  WriteByte(os, d.mDataType);
  WriteByte(os, d.mMode);
  WriteByte(os, d.mTriggerSource);
  os << ' ' << d.mTriggerLevel << ' ' << d.mExposureTime << ' ' << d.mDelay << ' ' << d.mIntegrationCycleTime << ' '
     << d.mNoIntegrations;
  WriteByte(os, d.mSync);
  os << ' ' << d.mKineticCycleTime << ' ' << d.mPixelReadoutTime << ' ' << d.mNoPoints << ' ' << d.mFastTrackHeight
     << ' ' << d.mGain << ' ' << d.mGateDelay << ' ' << d.mGateWidth << ' ' << d.mGateStep << ' ' << d.mTrackHeight
     << ' ' << d.mReserved;
  WriteByte(os, d.mReadPattern);
  WriteByte(os, d.mShutterDelay);
  os << ' ' << d.mCentreRow << ' ' << d.mRowOffset << ' ' << d.mOperation << ' ' << d.mFlipX << ' ' << d.mFlipY << ' '
     << d.mClock << ' ' << d.mAClock << ' ' << d.mMCP << ' ' << d.mInsertionDelay << ' ' << d.mIOC << ' ' << d.mFreq
     << ' ' << d.mVertClockAmp << ' ' << d.mVShiftSpeed << ' ' << d.mOutputAmp << ' ' << d.mPreAmpGain << ' '
     << d.mSerial << ' ' << d.mNumPulses << ' ' << d.mFrameTransferAcqMode << ' ' << d.mUnstabilizedTemperature << ' '
     << d.mBaselineClamp << ' ' << d.mPreScan << ' ' << d.mEMRealGain << ' ' << d.mBaselineOffset << ' '
     << d.mSWVersion << ' ' << d.mGateMode;
  for (std::uint32_t v : d.mSWVersionEx) os << ' ' << v;
  os << ' ' << d.mSIDisplacement << ' ' << d.mSINumberSubframes << ' ' << d.mBaseline << ' ' << d.mCountConvert << ' '
     << d.mCountConvertMode << ' ' << d.mSensitivity << ' ' << d.mWavelength << ' ' << d.mFilterMode << ' '
     << d.mThreshold << ' ' << d.mPhotonCountingEnabled << ' ' << d.mNoThresholds;
  for (float t : d.mPhotonCountingThresholds) os << ' ' << t;
  os << ' ' << d.mAveragingFilterMode << ' ' << d.mAveragingFactor << ' ' << d.mFrameCount;
  WriteText(os, d.mHeadModel);
  os << ' ' << d.mDetectorFormatX << ' ' << d.mDetectorFormatZ;
  WriteText(os, d.mFilename);
  os << d.mUserText << '\n';
  os << d.mShutter << '\n';
  os << d.mCorvella << '\n';
  os << d.mSpectrograph << '\n';
  os << d.mICCD << '\n';
  os << d.mElectronicShutteringMode << '\n';
  os << d.mCrop << '\n';
  return os;
}

std::istream& operator>>(std::istream& is, TNimboImageData& d) {
  std::uint32_t version = 0;
  if (!(is >> version)) return is;
  // The major version sits in the high 16 bits and the minor in the low 16: 65567 is 1 * 65536 +
  // 31, so 1.31.
  const std::uint32_t major = version >> 16;
  const std::uint32_t minor = version & 0xFFFFu;
  // Only the version number has been consumed at this point. Apart from the active flag, the
  // header keeps its old values, the version pair included.
  if (minor > kNimboRecordMinor) {
    // A later layout is not ours to guess; the file reader refuses it.
    d.mActive = 1;
    return is;
  }
  d.mVersionHigh = major;
  d.mVersionLow = minor;
  // Fields since 1.n, except those of the records gated below.
  const auto since = [&](std::uint32_t n) { return major != 0 && minor >= n; };
  // Gates by the rule of KmfRecordIO::Carries instead of the plain test above. In both gates n
  // tells when a field came in, not where it stands: the 1.12 record is read after the 1.28
  // fields.
  const auto recordSince = [&](std::uint32_t n) { return KmfRecordIO::Carries(major, minor, n); };

  is >> d.mType >> d.mActive >> d.mVersion >> d.mTime >> d.mTemperature;
  ReadByte(is, d.mHead);
  ReadByte(is, d.mStoreType);
  ReadByte(is, d.mDataType);
  ReadByte(is, d.mMode);
  ReadByte(is, d.mTriggerSource);
  is >> d.mTriggerLevel >> d.mExposureTime >> d.mDelay >> d.mIntegrationCycleTime >> d.mNoIntegrations;
  ReadByte(is, d.mSync);
  is >> d.mKineticCycleTime >> d.mPixelReadoutTime >> d.mNoPoints >> d.mFastTrackHeight >> d.mGain >> d.mGateDelay >>
      d.mGateWidth;
  // The default goes in first and a gated read replaces it, as for many fields below. In a 1.5
  // record the next number is already the track height, so reading a gate step there would shift
  // everything behind it.
  d.mGateStep = 0.0f;
  if (since(6)) is >> d.mGateStep;
  is >> d.mTrackHeight >> d.mReserved;
  ReadByte(is, d.mReadPattern);
  ReadByte(is, d.mShutterDelay);
  d.mCentreRow = d.mRowOffset = d.mOperation = 0;
  if (since(7)) is >> d.mCentreRow >> d.mRowOffset >> d.mOperation;
  if (since(8)) {
    is >> d.mFlipX >> d.mFlipY >> d.mClock >> d.mAClock >> d.mMCP >> d.mInsertionDelay >> d.mIOC >> d.mFreq;
  } else {
    // Before 1.8 the gain field meant something else.
    d.mFlipX = d.mFlipY = d.mClock = d.mAClock = d.mMCP = d.mInsertionDelay = d.mIOC = 0;
    d.mFreq = 0.0f;
    // The number was still extracted above, because its place in the stream has to be consumed,
    // and is dropped only here.
    d.mGain = 0;
  }
  d.mVertClockAmp = 0;
  d.mVShiftSpeed = 1.6e-5f;
  if (since(9)) is >> d.mVertClockAmp >> d.mVShiftSpeed;
  d.mOutputAmp = 0;
  d.mPreAmpGain = 0.0f;
  if (since(10)) is >> d.mOutputAmp >> d.mPreAmpGain;
  d.mSerial = 0;
  if (since(11)) is >> d.mSerial;
  d.mNumPulses = 0;
  if (since(13)) is >> d.mNumPulses;
  d.mFrameTransferAcqMode = 1;
  if (since(14)) is >> d.mFrameTransferAcqMode;
  d.mUnstabilizedTemperature = -999.0f;
  d.mBaselineClamp = 0;
  if (since(15)) is >> d.mUnstabilizedTemperature >> d.mBaselineClamp;
  d.mPreScan = 0;
  if (since(16)) is >> d.mPreScan;
  d.mEMRealGain = 0;
  if (since(17)) is >> d.mEMRealGain;
  d.mBaselineOffset = 0;
  if (since(18)) is >> d.mBaselineOffset;
  d.mSWVersion = 0;
  if (since(19)) is >> d.mSWVersion;
  d.mGateMode = -1;
  if (since(20)) is >> d.mGateMode;
  for (std::uint32_t& v : d.mSWVersionEx) v = 0;
  if (since(21)) {
    for (std::uint32_t& v : d.mSWVersionEx) is >> v;
  }
  d.mSIDisplacement = 0;
  d.mSINumberSubframes = 1;
  if (since(23)) is >> d.mSIDisplacement >> d.mSINumberSubframes;
  d.mBaseline = 0;
  if (recordSince(24)) is >> d.mBaseline;
  d.mCountConvert = 0;
  d.mCountConvertMode = 0;
  d.mSensitivity = d.mWavelength = 0.0f;
  if (since(25)) is >> d.mCountConvert >> d.mCountConvertMode >> d.mSensitivity >> d.mWavelength;
  d.mFilterMode = 0;
  d.mThreshold = 0.0f;
  if (since(26)) is >> d.mFilterMode >> d.mThreshold;
  d.mPhotonCountingEnabled = d.mNoThresholds = 0;
  for (float& t : d.mPhotonCountingThresholds) t = 0.0f;
  if (since(27)) {
    is >> d.mPhotonCountingEnabled >> d.mNoThresholds;
    for (float& t : d.mPhotonCountingThresholds) is >> t;
  }
  d.mAveragingFilterMode = 0;
  // Records before 1.28 get a factor and a frame count of 1, unlike a fresh header, where
  // SetDefaults puts 0 in both.
  d.mAveragingFactor = 1;
  d.mFrameCount = 1;
  if (since(28)) is >> d.mAveragingFilterMode >> d.mAveragingFactor >> d.mFrameCount;

  if (since(5)) {
    // If the text cannot be read, the place of the next field is unknown, so reading ends and the
    // fields filled so far stay.
    if (!ReadText(is, d.mHeadModel)) return is;
    is >> d.mDetectorFormatX >> d.mDetectorFormatZ;
  } else if (since(3)) {
    // Records 1.3 and 1.4 carry the head model as a number.
    std::uint64_t model = 0;
    is >> model >> d.mDetectorFormatX >> d.mDetectorFormatZ;
    // The number becomes digits, so that callers find a text in every case: model 437 turns into
    // "437".
    std::snprintf(d.mHeadModel, sizeof d.mHeadModel, "%" PRIu64, model);
  } else {
    d.SetHeadModel("Unknown");
    // Records that pass neither gate hold no detector size, so 1024 by 256 is assumed.
    d.mDetectorFormatX = 1024;
    d.mDetectorFormatZ = 256;
  }
  // The file name has no gate: it stands in every layout read here, behind whichever form of head
  // model came before.
  if (!ReadText(is, d.mFilename)) return is;

  is >> d.mUserText;
  if (since(4)) is >> d.mShutter;
  if (recordSince(12)) is >> d.mCorvella;
  if (recordSince(22)) is >> d.mSpectrograph;
  if (recordSince(29)) is >> d.mICCD;
  d.mElectronicShutteringMode = -1;
  // This single number stands between two nested records, so it cannot be moved up to the other
  // plain fields without breaking existing files.
  if (recordSince(30)) is >> d.mElectronicShutteringMode;
  if (recordSince(31)) is >> d.mCrop;
  return is;
}
