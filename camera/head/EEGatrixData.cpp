/*
 * Keeps a camera head's identity image in memory and moves it between an I2C EEPROM and an INI
 * file. Two layout tables give the texts and single bytes their chip position and INI key, so both
 * transports share them; the integers, floats and point table are placed by hand. ReadFromEEPROM
 * and ReadFromFile each mark their own source valid and clear the other's flag. Any point table
 * loaded or written goes through GetCoefficients, which stores the points and fits a quadratic.
 * The version text must be in place before the points are handled, because it selects their
 * storage format.
 */
#include "EEGatrixData.h"

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "CameraController.h"
#include "KelvoClock.h"
#include "KelvoLocale.h"
#include "KelvoPlatformEmulation.h"
#include "PrivateProfile.h"
#include "kelvostatus.h"

namespace {

constexpr const char* kGeneral = "General";
constexpr const char* kCCD = "CCD";
constexpr const char* kICCD = "ICCD";
constexpr const char* kOptical = "OPTICAL";
// The first byte of block 0 must hold this value, or ReadFromEEPROM takes the chip as holding no
// image.
constexpr uint8_t kMarkerByte = '+';
// The table header comes first: seven marker characters at offsets 0 to 6, then the four-byte
// count at 7 to 10, so points begin at 11.
constexpr int kTableStart = 11;
// A five-float table moves on to the next block once its offset passes this.
constexpr int kLastFloatOffset = 252;

// Where one text lives in both stores. The block is added to the head's device address and the
// offset counts within that block. The offsets leave 20 bytes for each text, as from 1 to 21, so
// moving one entry can overlap its neighbour.
struct TextLayout {
  EEGatrixData::TextField field;
  const char* section;
  const char* key;
  const char* initial;      // constructor default
  // Separate from the constructor default because the instrument serial differs: "1234" in a new
  // object, "QT117" when the file lacks the key.
  const char* fileDefault;  // default of the INI reader
  int block;
  int offset;
};

// In chip order: block 0, then block 1 (the headboard last).
constexpr TextLayout kTexts[] = {
    {EEGatrixData::IdString, kGeneral, "IDSTRING", "Kelvo Technology", "Kelvo Technology", 0, 1},
    {EEGatrixData::SoftwareVersion, kGeneral, "SVERNO", "1.0", "1.0", 0, 21},
    {EEGatrixData::InstrumentSerial, kGeneral, "IVERNO", "1234", "QT117", 0, 41},
    {EEGatrixData::DateOfManufacture, kGeneral, "DOM", "01/01/2001", "01/01/2001", 0, 61},
    {EEGatrixData::DateOfChange, kGeneral, "DATE", "02/02/2002", "02/02/2002", 0, 81},
    {EEGatrixData::Operator, kGeneral, "OPERATOR", "QD", "QD", 0, 101},
    {EEGatrixData::HeadPrefix, kCCD, "HEAD", "HQ7", "HQ7", 0, 121},
    {EEGatrixData::HeadModel, kCCD, "DEVICE", "34", "34", 0, 141},
    {EEGatrixData::Sensor, kCCD, "SENSOR", "OE", "OE", 0, 161},
    {EEGatrixData::Grade, kCCD, "GRADE", "A", "A", 0, 182},
    {EEGatrixData::Features, kCCD, "FEATURES", "SM,C", "SM,C", 0, 202},
    {EEGatrixData::SensorSerial, kCCD, "CCDNO", "00016.17.18", "00016.17.18", 0, 222},
    {EEGatrixData::TubeDiameter, kICCD, "TUBEDIAM", "25", "25", 1, 44},
    {EEGatrixData::GateWidth, kICCD, "GATEWIDTH", "F", "F", 1, 64},
    {EEGatrixData::TubeOption, kICCD, "TUBEOPT", "03", "03", 1, 84},
    {EEGatrixData::Photocathode, kICCD, "PCATHODE", "W", "W", 1, 104},
    {EEGatrixData::Phosphor, kICCD, "PHOSPHOR", "P43", "P43", 1, 124},
    {EEGatrixData::PalVersion, kICCD, "PALVER", "3.0", "3.0", 1, 144},
    {EEGatrixData::GaterVersion, kICCD, "GATERVER", "B", "B", 1, 164},
    {EEGatrixData::DdgVersion, kICCD, "DDGVER", "C", "C", 1, 184},
    {EEGatrixData::PldVersion, kICCD, "PLDVER", "6", "6", 1, 204},
    {EEGatrixData::Headboard, kCCD, "HEADBOARD", "H1", "H1", 1, 228},
};

const TextLayout& LayoutOf(EEGatrixData::TextField field) {
  for (const TextLayout& layout : kTexts)
    if (layout.field == field) return layout;
  return kTexts[0];
}

// Like TextLayout for one-byte fields, but without a file default: ReadFromFile takes a missing
// key as 0, not as the initial value. A missing COOLER key therefore gives 0 where a new object
// has 3.
struct ByteLayout {
  EEGatrixData::ByteField field;
  const char* section;
  const char* key;
  uint8_t initial;
  int block;
  int offset;
};

constexpr ByteLayout kBytes[] = {
    {EEGatrixData::CoolerType, kCCD, "COOLER", 3, 0, 181},
    {EEGatrixData::FrameTransfer, kCCD, "FT", 0, 1, 32},
    {EEGatrixData::PhotonCounting, kCCD, "PHOTONCOUNTING", 0, 1, 33},
    {EEGatrixData::SlowReadout, kCCD, "SLOWREADOUT", 0, 1, 39},
    {EEGatrixData::Nimo, kCCD, "NIMO", 0, 1, 43},
    {EEGatrixData::Tessaline, kICCD, "TESSALINE", 0, 1, 224},
    {EEGatrixData::GenII, kICCD, "GENII", 1, 1, 225},
    {EEGatrixData::Filmless, kICCD, "FILMLESS", 0, 1, 226},
    {EEGatrixData::DdgPresent, kICCD, "DDG", 1, 1, 227},
    {EEGatrixData::DirectGate, kICCD, "DirectGate", 0, 1, 248},
};

const ByteLayout& LayoutOf(EEGatrixData::ByteField field) {
  for (const ByteLayout& layout : kBytes)
    if (layout.field == field) return layout;
  return kBytes[0];
}

// At most kTextLength characters; the rest of the field is zeroed, the
// terminator included.
void CopyEepromText(char* field, const char* text) {
  // strnlen stops at the field length, so a longer source is cut and one without a terminator is
  // not read past that length. The destination must have kTextLength + 1 bytes.
  const size_t length = strnlen(text, EEGatrixData::kTextLength);
  std::memcpy(field, text, length);
  std::memset(field + length, 0, EEGatrixData::kTextLength + 1 - length);
}

// The number after the leading characters that are not digits; 0 if none.
int SerialFromText(const char* text) {
  while (*text != '\0' && (*text < '0' || *text > '9')) ++text;
  // "QT117" gives 117 and "12A5" gives 12. A minus sign is skipped as a non-digit, so the result
  // is never negative, and a number too large for int is held at INT_MAX.
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

// Crout LU decomposition with implicit (row-scaled) partial pivoting; the row
// permutation goes to index. -1 when a row is all zeros.
int LuDecompose(double a[3][3], int index[3]) {
  constexpr int n = 3;
  constexpr double kTiny = 1.0e-20;
  double scale[n];
  for (int i = 0; i < n; ++i) {
    double largest = 0.0;
    for (int j = 0; j < n; ++j) largest = std::fmax(largest, std::fabs(a[i][j]));
    if (largest == 0.0) return -1;
    // Rows are weighed by their largest element, so a row with big numbers does not win the pivot
    // by size alone. For the rows (4, 10, 30), (10, 30, 100) and (30, 100, 354) the first-column
    // merits are 0.133, 0.1 and 0.085: the first row stays pivot although 30 is the largest entry.
    scale[i] = 1.0 / largest;
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < j; ++i) {
      double sum = a[i][j];
      for (int k = 0; k < i; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
    }
    double best = 0.0;
    int pivot = j;
    for (int i = j; i < n; ++i) {
      double sum = a[i][j];
      for (int k = 0; k < j; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
      const double merit = scale[i] * std::fabs(sum);
      // On equal merit the later row wins, and a column of zeros still yields a valid pivot row.
      if (merit >= best) {
        best = merit;
        pivot = i;
      }
    }
    if (pivot != j) {
      for (int k = 0; k < n; ++k) std::swap(a[pivot][k], a[j][k]);
      // Only the displaced row's scale has to move, since row j is finished and its own scale is
      // not looked at again.
      scale[pivot] = scale[j];
    }
    index[j] = pivot;
    // A zero pivot is replaced by a tiny number so that the divisions here and in LuSubstitute
    // stay defined; a singular matrix then gives huge values instead of an error.
    if (a[j][j] == 0.0) a[j][j] = kTiny;
    for (int i = j + 1; i < n; ++i) a[i][j] /= a[j][j];
  }
  return 0;
}

// Solves LU x = b in place (forward then back substitution).
void LuSubstitute(const double a[3][3], const int index[3], double b[3]) {
  constexpr int n = 3;
  for (int i = 0; i < n; ++i) {
    const int row = index[i];
    double sum = b[row];
    // Replays the row swaps of the decomposition on the right-hand side while substituting
    // forward. No division is needed in this pass because the lower factor's diagonal is one.
    b[row] = b[i];
    for (int j = 0; j < i; ++j) sum -= a[i][j] * b[j];
    b[i] = sum;
  }
  for (int i = n - 1; i >= 0; --i) {
    double sum = b[i];
    for (int j = i + 1; j < n; ++j) sum -= a[i][j] * b[j];
    b[i] = sum / a[i][i];
  }
}

}  // namespace

// Fills the image with defaults so that the accessors and writers have terminated texts before any
// load. The default version "1.0" selects the two-float point format and leaves DirectGate off the
// chip.
EEGatrixData::EEGatrixData(ICameraController* controller, AcqData* acqData) : mMicro(controller), mAcq(acqData) {
  for (const TextLayout& layout : kTexts) CopyEepromText(mTexts[layout.field], layout.initial);
  for (const ByteLayout& layout : kBytes) mBytes[layout.field] = layout.initial;
  mInts[SlowFactor] = 1;
  mInts[RegisterSize] = 0;
  mInts[ImageColumns] = 1024;
  mInts[ImageRows] = 1024;
  mInts[Dummy1] = 24;
  mInts[Dummy2] = 24;
  mInts[Dummy3] = 3;
  mInts[Dummy4] = 3;
  mFloats[PixelWidth] = 13.0f;
  mFloats[PixelHeight] = 13.0f;
  // This text stands until ReadValues has read a marker from the chip.
  CopyEepromText(mTableMarker, "ERROR");
}

bool EEGatrixData::IsValid() const {
  // The identification text is also a constructor default, so it cannot show by itself that
  // something was loaded; one of the two source flags must be set as well. The text comparison
  // ignores case.
  return (mEepromValid != 0 || mFileValid != 0) && stricmp(mTexts[IdString], "Kelvo Technology") == 0;
}

// Byte-wise comparison of the version text with a reference version.
bool EEGatrixData::VersionAbove(const char* version) const {
  // The order is that of characters, not of numbers: "1.10" is above "1.1" but below "1.2", and
  // "1.1" is not above itself.
  return std::strcmp(mTexts[SoftwareVersion], version) > 0;
}

void EEGatrixData::SetPointCount(int32_t count) {
  if (count < 0) count = 0;
  mPointCount = count;
  // Growing adds zeros and keeps the points already there; all five arrays keep the same length.
  for (auto& points : mPoints) points.resize(static_cast<size_t>(count), 0.0f);
}

unsigned int EEGatrixData::I2CEEPROMRead(unsigned char device, int offset, unsigned char* value) {
  // The pause comes before the access, giving the chip time to finish a preceding byte write.
  // Offsets are cut to eight bits, so moving to another block is the caller's task, through the
  // device address.
  KelvoUtility::SleepMilliseconds(kByteDelayMs);
  return mMicro->I2CRead(device, static_cast<unsigned char>(offset & 0xFF), value);
}

unsigned int EEGatrixData::I2CEEPROMWrite(unsigned char device, int offset, unsigned char value) {
  KelvoUtility::SleepMilliseconds(kByteDelayMs);
  return mMicro->I2CWrite(device, static_cast<unsigned char>(offset & 0xFF), value);
}

// Returns true on failure, as do the other typed read and write helpers. The buffer needs length +
// 1 bytes and is terminated again after each character, so a failed transfer leaves the part read
// so far as a valid string.
bool EEGatrixData::ReadString(char* buffer, int length, unsigned char device, int offset) {
  buffer[0] = '\0';
  for (int i = 0; i < length; ++i) {
    unsigned char byte = 0;
    if (mMicro->I2CRead(device, static_cast<unsigned char>((offset + i) & 0xFF), &byte) != STATUS_SUCCESS)
      return true;
    buffer[i] = static_cast<char>(byte);
    buffer[i + 1] = '\0';
    // Bytes after the terminator are not fetched; the chip may still hold the tail of an older,
    // longer text there.
    if (byte == 0) break;
  }
  return false;
}

bool EEGatrixData::ReadInt(int32_t* value, unsigned char device, int offset) {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) {
    unsigned char byte = 0;
    if (mMicro->I2CRead(device, static_cast<unsigned char>((offset + i) & 0xFF), &byte) != STATUS_SUCCESS)
      return true;
    // The low byte comes first: bytes 00 04 00 00 give 1024. The target is assigned only after all
    // four transfers succeed, so a failure leaves it unchanged.
    word |= static_cast<uint32_t>(byte) << (8 * i);
  }
  std::memcpy(value, &word, sizeof word);
  return false;
}

bool EEGatrixData::ReadFloat(float* value, unsigned char device, int offset) {
  int32_t word = 0;
  if (ReadInt(&word, device, offset)) return true;
  // The chip holds the float's bit pattern, so the word is copied and not converted.
  std::memcpy(value, &word, sizeof word);
  return false;
}

bool EEGatrixData::WriteString(const char* text, int length, unsigned char device, int offset) {
  bool ended = false;
  for (int i = 0; i < length; ++i) {
    // Once the terminator has been met, zeros fill the remaining length and the source is not read
    // any further.
    const unsigned char byte = ended ? 0 : static_cast<unsigned char>(text[i]);
    if (byte == 0) ended = true;
    if (I2CEEPROMWrite(device, offset + i, byte) != STATUS_SUCCESS) return true;
  }
  return false;
}

bool EEGatrixData::WriteInt(int32_t value, unsigned char device, int offset) {
  uint32_t word = 0;
  std::memcpy(&word, &value, sizeof word);
  for (int i = 0; i < 4; ++i) {
    if (I2CEEPROMWrite(device, offset + i, static_cast<unsigned char>(word >> (8 * i))) != STATUS_SUCCESS)
      return true;
  }
  return false;
}

bool EEGatrixData::WriteFloat(float value, unsigned char device, int offset) {
  int32_t word = 0;
  std::memcpy(&word, &value, sizeof word);
  return WriteInt(word, device, offset);
}

// The chip's write-protect register is set up before every access.
bool EEGatrixData::Preamble() {
  const unsigned char device = static_cast<unsigned char>(mDeviceAddress + 7);
  const unsigned char first[2] = {0xFF, 0x02};
  const unsigned char second[3] = {0xFF, 0x02, 0x06};
  return mMicro->I2CBurstWrite(device, 2, first) == STATUS_SUCCESS &&
         mMicro->I2CBurstWrite(device, 3, second) == STATUS_SUCCESS;
}

// Passes the number in the serial text to the controller. It runs right after that text has been
// read from or written to the chip, so a later transfer failure does not take it back.
void EEGatrixData::DeriveSerial() { mMicro->SetSerial(SerialFromText(mTexts[InstrumentSerial])); }

// Returns 1 when a transfer of the identity fields fails; fields read before that keep their new
// values, while the source flags stay as they were. Otherwise the result is that of the point
// table, -1 meaning that its fit failed.
int EEGatrixData::ReadFromEEPROM() {
  if (!Preamble()) return 1;
  const unsigned char block0 = mDeviceAddress;
  const unsigned char block1 = static_cast<unsigned char>(mDeviceAddress + 1);
  unsigned char byte = 0;
  if (I2CEEPROMRead(block0, 0, &byte) != STATUS_SUCCESS) return 1;
  // Without the marker the result is 0 and neither fields nor flags change, so 0 alone does not
  // prove that an image was loaded.
  if (byte != kMarkerByte) return 0;
  mMarker = byte;

  auto readText = [&](TextField field) {
    const TextLayout& layout = LayoutOf(field);
    return !ReadString(mTexts[field], kTextLength, static_cast<unsigned char>(mDeviceAddress + layout.block),
                       layout.offset);
  };
  auto readByte = [&](ByteField field) {
    const ByteLayout& layout = LayoutOf(field);
    unsigned char value = 0;
    if (I2CEEPROMRead(static_cast<unsigned char>(mDeviceAddress + layout.block), layout.offset, &value) !=
        STATUS_SUCCESS)
      return false;
    mBytes[field] = value;
    return true;
  };

  // Block 0 in offset order.
  for (TextField field : {IdString, SoftwareVersion, InstrumentSerial}) {
    if (!readText(field)) return 1;
  }
  DeriveSerial();
  for (TextField field : {DateOfManufacture, DateOfChange, Operator, HeadPrefix, HeadModel, Sensor}) {
    if (!readText(field)) return 1;
  }
  if (!readByte(CoolerType)) return 1;
  for (TextField field : {Grade, Features, SensorSerial}) {
    if (!readText(field)) return 1;
  }

  // Block 1.
  for (int i = 0; i < 2; ++i) {
    if (ReadFloat(&mFloats[PixelWidth + i], block1, 4 * i)) return 1;
    if (ReadInt(&mInts[ImageColumns + i], block1, 8 + 4 * i)) return 1;
  }
  for (int i = 0; i < 4; ++i) {
    if (ReadInt(&mInts[Dummy1 + i], block1, 16 + 4 * i)) return 1;
  }
  for (TextField field : {TubeDiameter, GateWidth, TubeOption, Photocathode, Phosphor, PalVersion, GaterVersion,
                          DdgVersion, PldVersion, Headboard}) {
    if (!readText(field)) return 1;
  }
  for (ByteField field : {FrameTransfer, PhotonCounting, SlowReadout, Tessaline, GenII, Filmless, DdgPresent}) {
    if (!readByte(field)) return 1;
  }
  // Images up to version "1.0" do not carry this byte, so it is cleared first and a value from an
  // earlier load cannot survive.
  mBytes[DirectGate] = 0;
  if (VersionAbove("1.0") && !readByte(DirectGate)) return 1;
  if (!readByte(Nimo)) return 1;
  if (ReadInt(&mInts[RegisterSize], block1, 34)) return 1;
  if (ReadInt(&mInts[SlowFactor], block1, 38)) return 1;

  // Comes after the version text, which decides the point format. The image counts as valid below
  // even when the fit fails, since the identity fields are complete by then.
  const int result = ReadValues();
  mFilePath[0] = '\0';
  mEepromValid = 1;
  mFileValid = 0;
  return result;
}

// Writes the identity blocks only; the point table is written by WriteValues. The first failed
// transfer ends the work with 1 and leaves the chip partly updated.
int EEGatrixData::WriteToEEPROM() {
  if (!Preamble()) return 1;
  const unsigned char block1 = static_cast<unsigned char>(mDeviceAddress + 1);
  if (I2CEEPROMWrite(mDeviceAddress, 0, mMarker) != STATUS_SUCCESS) return 1;

  auto writeText = [&](TextField field) {
    const TextLayout& layout = LayoutOf(field);
    // The terminator only when it fits; the bytes after it keep their contents.
    const int length = static_cast<int>(std::strlen(mTexts[field])) + 1;
    const bool failed = WriteString(mTexts[field], length < kTextLength ? length : kTextLength,
                                    static_cast<unsigned char>(mDeviceAddress + layout.block), layout.offset);
    if (!failed && field == InstrumentSerial) DeriveSerial();
    return !failed;
  };
  auto writeByte = [&](ByteField field) {
    const ByteLayout& layout = LayoutOf(field);
    return I2CEEPROMWrite(static_cast<unsigned char>(mDeviceAddress + layout.block), layout.offset, mBytes[field]) ==
           STATUS_SUCCESS;
  };

  for (TextField field : {IdString, SoftwareVersion, InstrumentSerial, DateOfManufacture, DateOfChange, Operator,
                          HeadPrefix, HeadModel, Sensor}) {
    if (!writeText(field)) return 1;
  }
  if (!writeByte(CoolerType)) return 1;
  for (TextField field : {Grade, Features, SensorSerial}) {
    if (!writeText(field)) return 1;
  }
  for (int i = 0; i < 2; ++i) {
    if (WriteFloat(mFloats[PixelWidth + i], block1, 4 * i)) return 1;
  }
  for (int i = 0; i < 2; ++i) {
    if (WriteInt(mInts[ImageColumns + i], block1, 8 + 4 * i)) return 1;
  }
  for (int i = 0; i < 4; ++i) {
    if (WriteInt(mInts[Dummy1 + i], block1, 16 + 4 * i)) return 1;
  }
  if (!writeByte(FrameTransfer) || !writeByte(PhotonCounting)) return 1;
  if (WriteInt(mInts[RegisterSize], block1, 34)) return 1;
  // The slow readout byte lies inside the slow factor: the slow factor goes
  // second, so the chip keeps its second byte there.
  if (!writeByte(SlowReadout)) return 1;
  if (WriteInt(mInts[SlowFactor], block1, 38)) return 1;
  if (!writeByte(Nimo)) return 1;
  for (TextField field : {TubeDiameter, GateWidth, TubeOption, Photocathode, Phosphor, PalVersion, GaterVersion,
                          DdgVersion, PldVersion}) {
    if (!writeText(field)) return 1;
  }
  for (ByteField field : {Tessaline, GenII, Filmless, DdgPresent}) {
    if (!writeByte(field)) return 1;
  }
  if (!writeText(Headboard)) return 1;
  if (VersionAbove("1.0") && !writeByte(DirectGate)) return 1;
  // The other pauses precede a transfer, so the last byte needs its own time before the caller
  // uses the chip.
  KelvoUtility::SleepMilliseconds(kByteDelayMs);
  return 0;
}

// Reads up to n points and hands them to GetCoefficients in one common form: index 0 is the value
// to fit, 1 and 3 are the two x values that are averaged, 2 and 4 are only carried along.
int EEGatrixData::ReadPoints(int n) {
  std::vector<float> p[5];
  unsigned char device = static_cast<unsigned char>(mDeviceAddress + 2);
  if (!VersionAbove("1.1")) {
    for (int k = 0; k < n; ++k) {
      float x = 0.0f, y = 0.0f;
      const int offset = kTableStart + 8 * k;
      // A point without its x ends the table and keeps the points before it; a failed y counts as
      // 0. The single x is stored twice, so that the later average gives it back.
      if (ReadFloat(&x, device, offset)) break;
      if (ReadFloat(&y, device, offset + 4)) y = 0.0f;
      p[0].push_back(y);
      p[1].push_back(x);
      p[2].push_back(0.0f);
      p[3].push_back(x);
      p[4].push_back(0.0f);
    }
  } else {
    int offset = kTableStart;
    for (int k = 0; k < n; ++k) {
      float values[5] = {};
      bool stop = false;
      for (int j = 0; j < 5; ++j) {
        if (ReadFloat(&values[j], device, offset)) {
          if (j == 0) stop = true;
          values[j] = 0.0f;
        }
        offset += 4;
        // Checked after each float because a point can span two blocks. The first block takes 61
        // floats, at 11 to 251; the thirteenth point starts at 251 and its other four floats begin
        // the next block at 0. Full later blocks take 64. WritePoints must step in the same way.
        if (offset > kLastFloatOffset) {
          offset = 0;
          ++device;
        }
        if (stop) break;
      }
      if (stop) break;
      for (int j = 0; j < 5; ++j) p[j].push_back(values[j]);
    }
  }
  const int count = static_cast<int>(p[0].size());
  return GetCoefficients(p[0].data(), p[1].data(), p[2].data(), p[3].data(), p[4].data(), count);
}

int EEGatrixData::ReadValues() {
  // Emptied first, so each early return below leaves no points. A missing or unreadable table is
  // not an error and gives 0.
  SetPointCount(0);
  CopyEepromText(mTableMarker, "ERROR");
  const unsigned char device = static_cast<unsigned char>(mDeviceAddress + 2);
  char marker[kTextLength + 1] = {};
  if (ReadString(marker, 7, device, 0)) return 0;
  CopyEepromText(mTableMarker, marker);
  if (std::strcmp(marker, kOptical) != 0) return 0;
  int32_t n = 0;
  if (ReadInt(&n, device, 7)) return 0;
  // A count beyond the table's capacity would address the write-protect
  // block and the devices after it: such a table holds no points.
  const int capacity = VersionAbove("1.1") ? kMaxPointsFiveFloat : kMaxPointsTwoFloat;
  // Counts of 2 and 3 are loaded, although GetCoefficients fits only from four points on.
  if (n < 2 || n > 254 || n > capacity) return 0;
  return ReadPoints(n);
}

// The counterpart of ReadPoints, with the same offsets; it returns true on success, unlike the
// Write helpers it calls. The two-float format stores only x from p[1] and y from p[0], so the
// other three arrays do not reach the chip.
bool EEGatrixData::WritePoints(const float* const* p, int n) {
  unsigned char device = static_cast<unsigned char>(mDeviceAddress + 2);
  if (!VersionAbove("1.1")) {
    for (int k = 0; k < n; ++k) {
      const int offset = kTableStart + 8 * k;
      if (WriteFloat(p[1][k], device, offset) || WriteFloat(p[0][k], device, offset + 4)) return false;
    }
    return true;
  }
  int offset = kTableStart;
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j < 5; ++j) {
      if (WriteFloat(p[j][k], device, offset)) return false;
      offset += 4;
      if (offset > kLastFloatOffset) {
        offset = 0;
        ++device;
      }
    }
  }
  return true;
}

int EEGatrixData::WriteValues(const float* p1, const float* p2, const float* p3, const float* p4, const float* p5,
                              int n) {
  const int capacity = VersionAbove("1.1") ? kMaxPointsFiveFloat : kMaxPointsTwoFloat;
  // The count and the pointers are checked before the first transfer, so a refused call leaves the
  // chip as it was. Null arrays are accepted only for an empty table.
  if (n < 0 || n > capacity) return 1;
  const float* const p[5] = {p1, p2, p3, p4, p5};
  if (n > 0) {
    for (const float* values : p)
      if (values == nullptr) return 1;
  }
  const unsigned char device = static_cast<unsigned char>(mDeviceAddress + 2);
  // Seven characters without a terminator, because the count starts at offset 7.
  if (WriteString(kOptical, 7, device, 0)) return 1;
  mPointCount = n;
  if (WriteInt(n, device, 7)) return 1;
  int result = 0;
  // ReadValues ignores counts below 2, so for those only the header is written.
  if (n > 1) {
    if (!WritePoints(p, n)) return 1;
    result = GetCoefficients(p1, p2, p3, p4, p5, n);
  }
  KelvoUtility::SleepMilliseconds(kByteDelayMs);
  return result;
}

// The fit needs both x arrays strictly rising. At the first step that does not rise, everything
// before it is dropped: x values 10, 20, 15, 30 leave 15, 30 and a count of 2. Points after that
// step are not compared. The arrays must hold mPointCount entries.
void EEGatrixData::CheckPoints() {
  const int n = mPointCount;
  for (int i = 1; i < n; ++i) {
    if (mPoints[1][i] <= mPoints[1][i - 1] || mPoints[3][i] <= mPoints[3][i - 1]) {
      for (auto& points : mPoints) points.erase(points.begin(), points.begin() + i);
      mPointCount = n - i;
      return;
    }
  }
}

// Least-squares fit of y = c0 + c1 x + c2 x² through the normal equations. Returns 1 for a null
// array with nothing changed, and -1 when the equations have a row of zeros; the points are stored
// in that case and the coefficients stay 0.
int EEGatrixData::GetCoefficients(const float* p1, const float* p2, const float* p3, const float* p4,
                                  const float* p5, int n) {
  if (n < 0) n = 0;
  const float* const p[5] = {p1, p2, p3, p4, p5};
  if (n > 0) {
    for (const float* values : p)
      if (values == nullptr) return 1;
  }
  // Copied first: the inputs may be the image's own arrays.
  std::vector<float> copies[5];
  for (int j = 0; j < 5; ++j) copies[j].assign(p[j], p[j] + n);
  for (int j = 0; j < 5; ++j) mPoints[j].swap(copies[j]);
  mPointCount = n;
  mCoefficients.assign(3, 0.0);

  CheckPoints();
  // Counted after CheckPoints has dropped points. Fewer than four leave three zero coefficients
  // and still return 0.
  if (mPointCount < 4) return 0;

  double normal[3][3] = {};
  double moment[3] = {};
  for (int k = 0; k < mPointCount; ++k) {
    const double x = (static_cast<double>(mPoints[1][k]) + static_cast<double>(mPoints[3][k])) / 2.0;
    // A width that is not a positive number contributes a row of zeros.
    if (!std::isfinite(x) || !(x > 0.0)) continue;
    const double row[3] = {1.0, x, x * x};
    const double y = mPoints[0][k];
    for (int i = 0; i < 3; ++i) {
      // Sums the products of the powers of x. For y = 1, 4, 9, 16 at x = 1, 2, 3, 4 the rows are
      // (4, 10, 30), (10, 30, 100), (30, 100, 354) and the moments 30, 100, 354. The moments equal
      // the third column, so the coefficients come out as 0, 0, 1 apart from rounding.
      for (int j = 0; j < 3; ++j) normal[i][j] += row[i] * row[j];
      moment[i] += row[i] * y;
    }
  }
  int index[3] = {};
  if (LuDecompose(normal, index) != 0) return -1;
  double inverse[3][3] = {};
  // Solving for each unit vector gives one column of the inverse, which is then multiplied by the
  // moments. The decomposition is done once and serves all three columns.
  for (int column = 0; column < 3; ++column) {
    double unit[3] = {0.0, 0.0, 0.0};
    unit[column] = 1.0;
    LuSubstitute(normal, index, unit);
    for (int i = 0; i < 3; ++i) inverse[i][column] = unit[i];
  }
  for (int i = 0; i < 3; ++i) {
    double sum = 0.0;
    for (int j = 0; j < 3; ++j) sum += inverse[i][j] * moment[j];
    mCoefficients[static_cast<size_t>(i)] = sum;
  }
  return 0;
}

// A missing folder becomes the working folder, a missing name
// "spectrograph", a missing extension ".ini".
bool EEGatrixData::CompletePath(const char* path, char* completed) const {
  if (path == nullptr || *path == '\0') return false;
  const size_t length = std::strlen(path);
  if (length >= static_cast<size_t>(kPathLength)) return false;
  std::string drive(length + 1, '\0'), dir(length + 1, '\0'), name(length + 1, '\0'), ext(length + 1, '\0');
  fnsplit(path, &drive[0], &dir[0], &name[0], &ext[0]);
  std::string result = drive.c_str();
  if (dir[0] != '\0') {
    result += dir.c_str();
  } else {
    char cwd[kPathLength] = {};
    if (GetCurrentDirectory(sizeof cwd, cwd) == 0) return false;
    result += cwd;
  }
  if (!result.empty() && result.back() != '/') result += '/';
  result += name[0] != '\0' ? name.c_str() : "spectrograph";
  result += ext[0] != '\0' ? ext.c_str() : ".ini";
  if (result.size() >= static_cast<size_t>(kPathLength)) return false;
  std::memcpy(completed, result.c_str(), result.size() + 1);
  return true;
}

int EEGatrixData::ReadFromFile(const char* path) {
  char file[kPathLength] = {};
  if (!CompletePath(path, file)) return 1;
  struct stat info {};
  // Checked before any field is touched, because the INI reader would answer a missing file with
  // defaults.
  if (::stat(file, &info) != 0 || !S_ISREG(info.st_mode)) return 1;
  // atof follows the locale's decimal point, so the C locale is needed for as long as numbers are
  // parsed.
  KelvoLocale classic("C");

  char value[256] = {};
  for (const TextLayout& layout : kTexts) {
    GetPrivateProfileString(layout.section, layout.key, layout.fileDefault, mTexts[layout.field], kTextLength + 1, file);
  }
  GetPrivateProfileString(kGeneral, "COMMADD", "43", value, sizeof value, file);
  // The marker is always the image marker, whatever the file says.
  mMarker = kMarkerByte;
  // The returned pointer is the shared value buffer, which the next call overwrites: convert each
  // result before asking for another.
  auto number = [&](const char* section, const char* key) {
    GetPrivateProfileString(section, key, "0", value, sizeof value, file);
    return value;
  };
  for (const ByteLayout& layout : kBytes)
    mBytes[layout.field] = static_cast<uint8_t>(std::atoi(number(layout.section, layout.key)));
  mInts[RegisterSize] = std::atoi(number(kCCD, "REGISTERSIZE"));
  mInts[SlowFactor] = std::atoi(number(kCCD, "SLOWFACTOR"));
  char key[32];
  for (int i = 0; i < 2; ++i) {
    std::snprintf(key, sizeof key, "PIXELSIZE%d", i + 1);
    mFloats[PixelWidth + i] = static_cast<float>(std::atof(number(kCCD, key)));
    std::snprintf(key, sizeof key, "FORMAT%d", i + 1);
    mInts[ImageColumns + i] = std::atoi(number(kCCD, key));
  }
  for (int i = 0; i < 4; ++i) {
    std::snprintf(key, sizeof key, "DUMMIES%d", i + 1);
    mInts[Dummy1 + i] = std::atoi(number(kCCD, key));
  }

  // The file's count is the chip's count field: up to 254 points.
  int n = std::atoi(number(kOptical, "Points"));
  // A count outside the range drops the whole table instead of being cut. The chip's capacity is
  // not applied here; WriteValues checks it.
  if (n < 0 || n > 254) n = 0;
  const bool fiveFloats = VersionAbove("1.1");
  std::vector<float> p[5];
  for (int k = 1; k <= n; ++k) {
    std::snprintf(key, sizeof key, "%d", k);
    GetPrivateProfileString(kOptical, key, "0,0,0,0,0", value, sizeof value, file);
    // A key present without a value is skipped, so fewer than n points may be stored; a missing
    // key gives a point of zeros.
    if (value[0] == '\0') continue;
    float parsed[5] = {};
    const char* cursor = value;
    for (int j = 0; j < 5 && cursor != nullptr; ++j) {
      parsed[j] = static_cast<float>(std::atof(cursor));
      // atof stops at the comma and the cursor steps past it. "12.5,3" gives 12.5 and 3, and the
      // numbers left out stay 0.
      cursor = std::strchr(cursor, ',');
      if (cursor != nullptr) ++cursor;
    }
    if (fiveFloats) {
      for (int j = 0; j < 5; ++j) p[j].push_back(parsed[j]);
    } else {
      // In the older format the line holds x first and then y, so "12.5,3" is stored as y = 3 with
      // both x values 12.5.
      p[0].push_back(parsed[1]);
      p[1].push_back(parsed[0]);
      p[2].push_back(0.0f);
      p[3].push_back(parsed[0]);
      p[4].push_back(0.0f);
    }
  }
  const int result = GetCoefficients(p[0].data(), p[1].data(), p[2].data(), p[3].data(), p[4].data(),
                                     static_cast<int>(p[0].size()));
  std::memcpy(mFilePath, file, sizeof mFilePath);
  // Set even when the fit failed; the caller learns of that from the result alone.
  mFileValid = 1;
  mEepromValid = 0;
  return result;
}

// Each return is 0, also for a path that CompletePath rejects, in which case nothing is written.
// Values go in key by key, so unrelated keys of an existing file stay.
int EEGatrixData::WriteToFile(const char* path) {
  char file[kPathLength] = {};
  if (!CompletePath(path, file)) return 0;
  KelvoLocale classic("C");
  char value[160];
  char key[32];
  auto write = [&](const char* section, const char* name, const char* text) {
    WritePrivateProfileString(section, name, text, file);
  };
  auto writeInt = [&](const char* section, const char* name, long number) {
    std::snprintf(value, sizeof value, "%ld", number);
    write(section, name, value);
  };
  write(kGeneral, "COMMADD", "43");
  // Compares pointers, not characters: this works because the table entries hold the very constant
  // kICCD. An entry given its own literal could land in the wrong pass.
  for (const TextLayout& layout : kTexts)
    if (layout.section != kICCD) write(layout.section, layout.key, mTexts[layout.field]);
  for (ByteField field : {CoolerType, SlowReadout, FrameTransfer, PhotonCounting})
    writeInt(kCCD, LayoutOf(field).key, mBytes[field]);
  writeInt(kCCD, "REGISTERSIZE", mInts[RegisterSize]);
  writeInt(kCCD, "SLOWFACTOR", mInts[SlowFactor]);
  writeInt(kCCD, "NIMO", mBytes[Nimo]);
  for (int i = 0; i < 2; ++i) {
    std::snprintf(key, sizeof key, "PIXELSIZE%d", i + 1);
    // %g keeps six significant digits, so 1234.5678 is saved as 1234.57 and a reloaded float may
    // differ slightly.
    std::snprintf(value, sizeof value, "%g", static_cast<double>(mFloats[PixelWidth + i]));
    write(kCCD, key, value);
    std::snprintf(key, sizeof key, "FORMAT%d", i + 1);
    writeInt(kCCD, key, mInts[ImageColumns + i]);
  }
  for (int i = 0; i < 4; ++i) {
    std::snprintf(key, sizeof key, "DUMMIES%d", i + 1);
    writeInt(kCCD, key, mInts[Dummy1 + i]);
  }
  for (const TextLayout& layout : kTexts)
    if (layout.section == kICCD) write(layout.section, layout.key, mTexts[layout.field]);
  for (ByteField field : {Tessaline, GenII, Filmless, DdgPresent, DirectGate})
    writeInt(kICCD, LayoutOf(field).key, mBytes[field]);
  writeInt(kOptical, "Points", mPointCount);
  if (mPointCount > 3) {
    // The size is tested too because WriteValues sets the count before its transfers; after a
    // failed write the count can exceed the stored points.
    for (int k = 0; k < mPointCount && static_cast<size_t>(k) < mPoints[0].size(); ++k) {
      std::snprintf(key, sizeof key, "%d", k + 1);
      std::snprintf(value, sizeof value, "%g,%g,%g,%g,%g", static_cast<double>(mPoints[0][k]),
                    static_cast<double>(mPoints[1][k]), static_cast<double>(mPoints[2][k]),
                    static_cast<double>(mPoints[3][k]), static_cast<double>(mPoints[4][k]));
      write(kOptical, key, value);
    }
  }
  return 0;
}

// Compares the identity fields, the marker and the device address. The point table, coefficients,
// file path and source flags are left out, so images with different points can be equal. Texts
// compare without regard to case.
bool EEGatrixData::operator==(const EEGatrixData& other) const {
  for (int i = 0; i < kTextFieldCount; ++i)
    if (stricmp(mTexts[i], other.mTexts[i]) != 0) return false;
  if (mDeviceAddress != other.mDeviceAddress || mMarker != other.mMarker) return false;
  if (std::memcmp(mBytes, other.mBytes, sizeof mBytes) != 0) return false;
  if (std::memcmp(mInts, other.mInts, sizeof mInts) != 0) return false;
  // Compared as numbers rather than as bytes: 0 equals -0, and an image holding a NaN is not even
  // equal to itself.
  for (int i = 0; i < kFloatFieldCount; ++i)
    if (mFloats[i] != other.mFloats[i]) return false;
  return true;
}
