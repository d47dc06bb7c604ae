/*
 * Moves the spectrograph's configuration between memory and an EEPROM on the I2C bus, through
 * accessors that return 0 on success. The constants fix where each field lives, and the image is
 * handled in numbered slices that readSlice and WriteToEEPROMLoop hand to matching helpers. Slice
 * 11 has to be read before the later ones, because it sets the structure version that decides
 * which fields exist and where the blazes lie. Slice 2 switches on writing, and written values are
 * read back and compared. Without a bus the accessors succeed and leave the values in memory as
 * they are.
 */
#include "EECorvData.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "KelvoClock.h"

namespace {

// Page 0.
constexpr unsigned char kCommAddOffset = 0;
constexpr unsigned char kIdStringOffset = 1;
constexpr int kIdStringWidth = 20;
constexpr unsigned char kVersionOffset = 21;
constexpr unsigned char kSerialOffset = 31;
constexpr unsigned char kDomOffset = 41;
constexpr unsigned char kDateOffset = 52;
constexpr int kShortTextWidth = 10;
constexpr unsigned char kFocalLengthOffset = 63;
constexpr unsigned char kAngularDeviationOffset = 67;
constexpr unsigned char kFocalTiltOffset = 71;
constexpr unsigned char kCurrentWaveOffset = 75;
constexpr unsigned char kCurrentSlitOffset = 79;
constexpr unsigned char kCurrentFilterOffset = 83;
constexpr unsigned char kCurrentMirrorOffset = 87;
constexpr unsigned char kCurrentSlit2Offset = 99;

// Page 1.
constexpr unsigned char kTurretOffset = 20;
constexpr unsigned char kDetOffsetOffset = 70;
constexpr unsigned char kPolyOffset = 74;
constexpr unsigned char kLinearOffset = 94;
constexpr unsigned char kQuadraticOffset = 102;
constexpr unsigned char kSinPhaseOffset = 138;
constexpr unsigned char kSinFrequencyOffset = 142;
constexpr unsigned char kSinAmplitudeOffset = 146;
constexpr unsigned char kTurretCountOffset = 222;
constexpr unsigned char kDetOffset2Offset = 226;

// Hole-search entries in the order kept, and where each is stored on page 1
// (the stored order swaps the minimum and maximum period counts).
constexpr unsigned char kHoleSearchOffset[HOLE_SEARCH_COUNT] = {150, 158, 154, 162, 166, 170, 178, 174, 182,
                                                                 186, 194, 190, 198, 202, 206, 214, 210, 218};

// Page 2: slit points.
constexpr unsigned char kSlitPointOffset[2] = {20, 84};

// Per turret: page, then the offsets of its grating count, lines, blazes
// (before the third grating moved), offsets and starts.
struct TurretLayout {
  int page;
  unsigned char count;
  unsigned char lines;
  unsigned char blaze;
  unsigned char offset;
  unsigned char start;
};
// Within an entry the fields follow one another without a gap. On turret 0 three 4-byte line
// counts fill 22 to 33, three 4-character blazes 34 to 45, and the offsets start at 46, so no
// field can grow in place. CorvellaWave.cpp repeats the page and offset columns.
constexpr TurretLayout kTurretLayout[EECorvData::kMaxTurrets] = {
    {1, 21, 22, 34, 46, 58}, {2, 128, 129, 141, 153, 165}, {2, 177, 178, 190, 202, 214}};
// With five characters each, the third blaze of turret 0 would cover bytes 44 to 48 and run into
// the offsets at 46. From version 3 on it therefore has a place of its own, on the same page as
// the rest of its turret.
constexpr unsigned char kThirdBlazeOffset[EECorvData::kMaxTurrets] = {230, 235, 240};

// Page 3: filters.
constexpr unsigned char kFilterCountOffset = 20;
// Labels are 10 bytes apart, so six of them end at byte 80, just before the sensor bits.
constexpr unsigned char kLabelOffset = 21;
constexpr unsigned char kSensorBitsOffset = 81;
constexpr unsigned char kFilterResetOffset = 90;
constexpr unsigned char kFilterDeltaOffset = 94;
// A stored label is read into the 10-character field with its terminator.
constexpr int kLabelReadLength = EECorvData::kLabelSize - 1;

// Page 4: shutter.
constexpr unsigned char kShutterModeOffset = 128;
constexpr unsigned char kShutterTypeOffset = 129;
constexpr unsigned char kShutterOpenOffset = 130;
constexpr unsigned char kShutterCloseOffset = 134;
constexpr unsigned char kShutterFreqOffset = 138;
constexpr unsigned char kShutterBgModeOffset = 142;
constexpr unsigned char kShutterAqModeOffset = 143;

// Motor records start every page from 1 on.
constexpr unsigned char kMinDumOffset = 0;
// Five 4-byte values fill bytes 0 to 19 of a motor's page, which is why the other fields on pages
// 1 to 3 start at 20 or later.
constexpr unsigned char kMaxDumOffset = 4;
constexpr unsigned char kDelDumOffset = 8;
constexpr unsigned char kMinStepsOffset = 12;
constexpr unsigned char kMaxStepsOffset = 16;

constexpr int kNewestMajor = 3;
constexpr int kNewestMinor = 0;

// Narrows a computed offset to the single byte that the bus calls take. A sum above 255 would wrap
// round to the start of the page.
unsigned char At(int offset) { return static_cast<unsigned char>(offset); }

// The stored byte order of integers and floats.
uint32_t LittleEndian(const unsigned char* bytes) {
  // Each byte is widened before its shift, so that a top byte of 128 or more does not run into the
  // sign bit of an int. The bytes 00 00 80 3F give 0x3F800000, which is 1.0 as a float.
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16 |
         static_cast<uint32_t>(bytes[3]) << 24;
}

void CopyEepromText(char* destination, int size, const char* source) {
  std::snprintf(destination, static_cast<size_t>(size), "%s", source);
}

int ClampCount(int value, int limit) { return std::max(0, std::min(value, limit)); }

}  // namespace

// Fills in defaults that stay in force for whatever is not read later, for instance fields that an
// older structure version lacks. The grating starts lie a third of the 480000-step turn apart,
// except that the first is 1 and not 0.
EECorvData::EECorvData(TI2CInterface* bus_, bool usbControl_) : bus(bus_), usbControl(usbControl_) {
  CopyEepromText(IDSTRING, kTextSize, "Kelvo Technology");
  CopyEepromText(IVERNO, kTextSize, "QT114");
  CopyEepromText(DOM, kTextSize, "01/01/2001");
  CopyEepromText(DATE, kTextSize, "02/02/2002");
  CopyEepromText(SVERNO, kTextSize, "3.0");
  SplitVersionString(SVERNO, versionMajor, versionMinor);
  std::memset(LABEL, 0, sizeof LABEL);
  for (int t = 0; t < kMaxTurrets; ++t) {
    for (int g = 0; g < kMaxGratings; ++g) {
      GRATLINES[t][g] = 300.0f;
      CopyEepromText(GRATBLAZE[t][g], kBlazeSize, "600");
      GRATSTART[t][g] = g * 160000;
    }
    GRATSTART[t][0] = 1;
  }
  for (int s = 0; s < 2; ++s) {
    POLYSLIT[s][0] = TKelvoPoint(-80, 10);
    POLYSLIT[s][1] = TKelvoPoint(800, 2200);
    UpdateSlitCurve(s);
  }
}

// ---------------------------------------------------------------------------
// Bus access

unsigned int EECorvData::I2CWrite(unsigned char address, unsigned char reg, unsigned char value) {
  // Without a bus the four wrappers report success and leave an output argument untouched.
  return bus == nullptr ? kCorvellaBusSuccess : bus->Write(address, reg, value);
}

unsigned int EECorvData::I2CRead(unsigned char address, unsigned char reg, unsigned char* value) {
  return bus == nullptr ? kCorvellaBusSuccess : bus->Read(address, reg, value);
}

unsigned int EECorvData::I2CBurstWrite(unsigned char address, int count, const unsigned char* data) {
  return bus == nullptr ? kCorvellaBusSuccess : bus->BurstWrite(address, count, data);
}

unsigned int EECorvData::I2CBurstRead(unsigned char address, int count, unsigned char* data) {
  return bus == nullptr ? kCorvellaBusSuccess : bus->BurstRead(address, count, data);
}

void EECorvData::Delay(float milliseconds) {
  // The negated test also turns away a value that is not a number. Fractions are rounded up, so
  // 0.2 waits 1 ms, and the cap of 4.0e9 keeps the result within 32 bits.
  if (!(milliseconds > 0.0f)) return;
  KelvoUtility::SleepMilliseconds(static_cast<uint32_t>(std::ceil(std::min(milliseconds, 4.0e9f))));
}

// Reports nothing itself. Whether writing works shows when the write accessors read their bytes
// back.
void EECorvData::SetWriteMode() {
  I2CWrite(page(kCorvellaWriteEnableDeviceOffset), kCorvellaWriteEnableRegister, kCorvellaWriteEnableCode);
}

// ---------------------------------------------------------------------------
// EEPROM accessors

int EECorvData::ReadByte(unsigned char* value, unsigned char address, unsigned char offset) {
  // Without a bus this is a success that leaves the value alone, so callers preset it with what
  // they want to keep.
  if (bus == nullptr) return 0;
  return I2CRead(address, offset, value) == kCorvellaBusSuccess ? 0 : 1;
}

// The bytes are joined lowest first in an unsigned word, where a shift into the top bit is well
// defined. After a bus error the value still receives the bytes read so far with zeros above them;
// only the result tells such a number from a full one.
int EECorvData::ReadInt(int* value, unsigned char address, unsigned char offset) {
  if (bus == nullptr) return 0;
  uint32_t assembled = 0;
  int result = 0;
  for (int i = 0; i < 4; ++i) {
    unsigned char byte = 0;
    if (I2CRead(address, At(offset + i), &byte) != kCorvellaBusSuccess) {
      result = 1;
      break;
    }
    assembled |= static_cast<uint32_t>(byte) << (8 * i);
  }
  *value = static_cast<int>(assembled);
  return result;
}

int EECorvData::ReadFloat(float* value, unsigned char address, unsigned char offset) {
  if (bus == nullptr) return 0;
  unsigned char bytes[4] = {0, 0, 0, 0};
  int result = 0;
  for (int i = 0; i < 4; ++i) {
    if (I2CRead(address, At(offset + i), &bytes[i]) != kCorvellaBusSuccess) {
      result = 1;
      break;
    }
  }
  const uint32_t word = LittleEndian(bytes);
  std::memcpy(value, &word, sizeof word);
  return result;
}

// The destination needs room for length + 1 characters, since a field filled to its last byte has
// no stored terminator. Reading ends at the first zero byte, and what lies behind the terminator
// in the destination is not touched. After a bus error the characters read so far are kept.
int EECorvData::ReadString(char* text, int length, unsigned char address, unsigned char offset) {
  if (bus == nullptr || text == nullptr) return 0;
  length = std::max(length, 0);
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  int result = 0;
  for (int i = 0; i < length; ++i) {
    unsigned char byte = 0;
    if (I2CRead(address, At(offset + i), &byte) != kCorvellaBusSuccess) {
      result = 1;
      break;
    }
    buffer[static_cast<size_t>(i)] = static_cast<char>(byte);
    if (byte == 0) break;
  }
  std::memcpy(text, buffer.data(), std::strlen(buffer.data()) + 1);
  return result;
}

// Needs room for length + 1 characters, as ReadString does, but reads on past a zero byte, because
// a leading zero can be the start of a number. The bytes 00 00 16 44 are the float 600 and become
// the text 600; a field full of zeros gives an empty text.
int EECorvData::ReadBlaze(char* text, int length, unsigned char address, unsigned char offset) {
  if (bus == nullptr || text == nullptr) return 0;
  length = std::max(length, 0);
  std::vector<unsigned char> bytes(static_cast<size_t>(std::max(length, 4)), 0);
  for (int i = 0; i < length; ++i) {
    if (I2CRead(address, At(offset + i), &bytes[static_cast<size_t>(i)]) != kCorvellaBusSuccess) {
      text[i] = '\0';
      return 1;
    }
    text[i] = static_cast<char>(bytes[static_cast<size_t>(i)]);
    text[i + 1] = '\0';
  }
  if (length == 0) text[0] = '\0';
  if (length > 0 && bytes[0] == 0) {
    // Older structures kept the blaze as a float whose first byte is zero.
    const uint32_t word = LittleEndian(bytes.data());
    float blaze = 0.0f;
    std::memcpy(&blaze, &word, sizeof blaze);
    if (blaze >= 1.0f && blaze < 100000.0f) std::snprintf(text, static_cast<size_t>(length) + 1, "%d", static_cast<int>(blaze));
  }
  return 0;
}

// The byte is read back after the delay to see that it arrived. The variable for it starts at 0,
// so a failed read-back after writing 0 would look equal; passing on ReadByte's result catches
// that case.
int EECorvData::WriteByte(unsigned char value, unsigned char address, unsigned char offset) {
  if (bus == nullptr) return 0;
  unsigned int status = I2CWrite(address, offset, value);
  Delay(kCorvellaEepromWriteDelayMs);
  if (status != kCorvellaBusSuccess) return 1;
  unsigned char back = 0;
  int result = ReadByte(&back, address, offset);
  return back != value ? 1 : result;
}

// Writes the lowest byte first, the order ReadInt expects, and then compares the whole number. The
// single reads in the loop only check that the device answers. An error midway leaves the bytes
// already written in place, so the field can hold a mix of old and new.
int EECorvData::WriteInt(int value, unsigned char address, unsigned char offset) {
  if (bus == nullptr) return 0;
  uint32_t word = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    unsigned int status = I2CWrite(address, At(offset + i), static_cast<unsigned char>(word >> (8 * i)));
    Delay(kCorvellaEepromWriteDelayMs);
    if (status != kCorvellaBusSuccess) return 1;
    unsigned char ignored = 0;
    if (I2CRead(address, At(offset + i), &ignored) != kCorvellaBusSuccess) return 1;
  }
  int back = 0;
  int result = ReadInt(&back, address, offset);
  return back != value ? 1 : result;
}

int EECorvData::WriteFloat(float value, unsigned char address, unsigned char offset) {
  if (bus == nullptr) return 0;
  uint32_t word = 0;
  std::memcpy(&word, &value, sizeof word);
  for (int i = 0; i < 4; ++i) {
    unsigned int status = I2CWrite(address, At(offset + i), static_cast<unsigned char>(word >> (8 * i)));
    Delay(kCorvellaEepromWriteDelayMs);
    if (status != kCorvellaBusSuccess) return 1;
  }
  float back = 0.0f;
  int result = ReadFloat(&back, address, offset);
  // Compared as numbers, not as bytes: a value that is not a number is written but reported as
  // failed, while 0 and -0 count as equal.
  if (std::isnan(back) || back != value) return 1;
  return result;
}

// Fills the field with zeros behind the end of the text. The comparison takes the whole text, so
// one with more than length characters is stored cut off and reported with 1.
int EECorvData::WriteString(const char* text, int length, unsigned char address, unsigned char offset) {
  if (bus == nullptr) return 0;
  if (text == nullptr) text = "";
  length = std::max(length, 0);
  bool ended = false;
  for (int i = 0; i < length; ++i) {
    unsigned char byte = ended ? 0 : static_cast<unsigned char>(text[i]);
    if (byte == 0) ended = true;
    unsigned int status = I2CWrite(address, At(offset + i), byte);
    Delay(kCorvellaEepromWriteDelayMs);
    if (status != kCorvellaBusSuccess) return 1;
  }
  std::vector<char> back(static_cast<size_t>(length) + 1, '\0');
  int result = ReadString(back.data(), length, address, offset);
  return std::strcmp(back.data(), text) != 0 ? 1 : result;
}

// A text field takes its length and terminator, never more than its place,
// so that a long text cannot run into the fields stored after it.
int EECorvData::writeText(const char* text, int width, unsigned char address, unsigned char offset) {
  // With a width of 10 the text 3.0 takes 4 bytes, terminator included. The text 01/01/2001 takes
  // all 10 and is stored without a terminator, which ReadString then adds itself.
  int length = static_cast<int>(strnlen(text, static_cast<size_t>(width))) + 1;
  return WriteString(text, std::min(length, width), address, offset);
}

// ---------------------------------------------------------------------------
// Versions

bool EECorvData::SplitVersionString(const char* text, int& major, int& minor) {
  // Accepts digits, a dot, digits and then either the end or a letter: 1.2b gives 1 and 2, while 3
  // alone is refused. The two numbers are changed only on success.
  if (text == nullptr) return false;
  const char* c = text;
  std::string majorPart;
  while (std::isdigit(static_cast<unsigned char>(*c))) majorPart += *c++;
  if (*c != '.') return false;
  ++c;
  std::string minorPart;
  while (std::isdigit(static_cast<unsigned char>(*c))) minorPart += *c++;
  if (*c != '\0' && !std::isalpha(static_cast<unsigned char>(*c))) return false;
  major = static_cast<int>(std::strtol(majorPart.c_str(), nullptr, 0));
  minor = static_cast<int>(std::strtol(minorPart.c_str(), nullptr, 0));
  return true;
}

// A text that does not parse still lands in SVERNO, but the two numbers keep their former values.
// They decide the width and place of the blazes in later transfers.
void EECorvData::SetStructureVersionInfo(const char* text) {
  if (text == nullptr) return;
  CopyEepromText(SVERNO, kTextSize, text);
  SplitVersionString(SVERNO, versionMajor, versionMinor);
}

bool EECorvData::versionAtLeast(int major, int minor) const {
  return versionMajor > major || (versionMajor == major && versionMinor >= minor);
}

int EECorvData::getBlazeDigits() const { return versionMajor < 3 ? 4 : 5; }

// Gives the offset only; the page is the one in kTurretLayout. On turret 0, grating index 1 starts
// at 34 + 4 = 38 before version 3 and at 39 from then on, and index 2 moves from 42 to 230.
int EECorvData::getBlazeAddress(int turret, int grating) const {
  if (turret < 0 || turret >= kMaxTurrets) return 0;
  if (versionMajor >= 3 && grating == 2) return kThirdBlazeOffset[turret];
  return kTurretLayout[turret].blaze + getBlazeDigits() * grating;
}

// Lays the line steps = [1] * width + [2] through the two slit points, with x as steps and y as
// width. For (-80, 10) and (800, 2200) the slope is 880 / 2190, about 0.402, and the constant
// -184000 / 2190, about -84.02, so width 10 gives -80 again. It has to run after each change to
// POLYSLIT, or the curve stays that of the old points.
void EECorvData::UpdateSlitCurve(int slit) {
  if (slit < 0 || slit > 1) return;
  // The products of two stored 32-bit numbers always fit in 64 bits. Equal
  // widths leave a curve that is not finite; SetSlit refuses it.
  const int64_t s1 = POLYSLIT[slit][0].x, w1 = POLYSLIT[slit][0].y;
  const int64_t s2 = POLYSLIT[slit][1].x, w2 = POLYSLIT[slit][1].y;
  const float denominator = static_cast<float>(w2 - w1);
  slitCurve[slit][0] = 0.0f;
  if (w2 == w1) {
    slitCurve[slit][1] = slitCurve[slit][2] = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  slitCurve[slit][1] = static_cast<float>(s2 - s1) / denominator;
  slitCurve[slit][2] = static_cast<float>(w2 * s1 - s2 * w1) / denominator;
}

// ---------------------------------------------------------------------------
// Reading the image

int EECorvData::readPage0() {
  // The first byte serves as a mark and is checked before anything else is used. The version comes
  // next, because it decides what the rest of the image holds. Returns 1 for a bus error or a
  // wrong mark and 2 for a structure newer than 3.0, so that a caller can tell the two apart.
  unsigned char p0 = page(0);
  if (ReadByte(&COMMADD, p0, kCommAddOffset)) return 1;
  if (COMMADD != kCorvellaEngineAddress) {
    // A blank or foreign EEPROM.
    COMMADD = kCorvellaEngineAddress;
    return 1;
  }
  if (ReadString(SVERNO, kShortTextWidth, p0, kVersionOffset)) return 1;
  SplitVersionString(SVERNO, versionMajor, versionMinor);
  if (versionMajor > kNewestMajor || (versionMajor == kNewestMajor && versionMinor > kNewestMinor)) return 2;
  if (ReadString(IDSTRING, kIdStringWidth, p0, kIdStringOffset) || ReadString(IVERNO, kShortTextWidth, p0, kSerialOffset) ||
      ReadString(DOM, kShortTextWidth, p0, kDomOffset) || ReadString(DATE, kShortTextWidth, p0, kDateOffset) ||
      ReadFloat(&FOCLEN, p0, kFocalLengthOffset) || ReadFloat(&ANGDEV, p0, kAngularDeviationOffset) ||
      ReadFloat(&FOCTLT, p0, kFocalTiltOffset) || ReadInt(&CURRFILT, p0, kCurrentFilterOffset) ||
      ReadInt(&CURRMIR, p0, kCurrentMirrorOffset) || ReadFloat(&CURRWAVE, p0, kCurrentWaveOffset) ||
      ReadFloat(&CURRSLIT[0], p0, kCurrentSlitOffset))
    return 1;
  if (versionAtLeast(1, 2) && ReadFloat(&CURRSLIT[1], p0, kCurrentSlit2Offset)) return 1;
  return 0;
}

// Motor 0 is on page 1 and motor 4 on page 5. Before version 1.2 the second slit's motor is
// skipped, which counts as success.
int EECorvData::readMotor(int motor) {
  if (motor == CORVELLA_MOTOR_SLIT2 && !versionAtLeast(1, 2)) return 0;
  unsigned char p = page(motor + 1);
  if (ReadInt(&MINDUM[motor], p, kMinDumOffset) || ReadInt(&MAXDUM[motor], p, kMaxDumOffset) ||
      ReadInt(&DELDUM[motor], p, kDelDumOffset) || ReadInt(&MINSTEPS[motor], p, kMinStepsOffset) ||
      ReadInt(&MAXSTEPS[motor], p, kMaxStepsOffset))
    return 1;
  return 0;
}

int EECorvData::readFilters() {
  unsigned char p3 = page(3);
  unsigned char count = 0;
  if (ReadByte(&count, p3, kFilterCountOffset)) return 1;
  // Only a count that was really read may replace NOFILTS. Without a bus the local count is still
  // 0 and would wipe out the number in memory.
  if (bus != nullptr) NOFILTS = std::min<int>(count, kMaxFilters);
  const int positions = ClampCount(NOFILTS, kMaxFilters);
  for (int i = 0; i < positions; ++i)
    if (ReadString(LABEL[i], kLabelReadLength, p3, At(kLabelOffset + 10 * i))) return 1;
  if (versionAtLeast(1, 3)) {
    if (ReadInt(&FILTERRESETOFFSET, p3, kFilterResetOffset)) return 1;
    for (int i = 0; i < positions; ++i) {
      if (ReadByte(&FILTERSENSORBITS[i], p3, At(kSensorBitsOffset + i)) ||
          ReadInt(&FILTERDELTA[i], p3, At(kFilterDeltaOffset + 4 * i)))
        return 1;
    }
  }
  // From here on the EEPROM is the configuration's source: the saving methods in CorvellaWave.cpp
  // test eepromValid first and then leave the file alone.
  configPath.clear();
  fileValid = false;
  eepromValid = true;
  return 0;
}

// The bytes start out as the present settings, so these survive when there is no bus to read from.
// With normalise, SHUTTERCUSTOMBGMODE becomes 3 unless it is 2, and SHUTTERCUSTOMAQMODE becomes 2
// unless it is 0, 2 or 3. A stored 255 thus gives 3 and 2, and without normalise -1 for both.
int EECorvData::readShutter(bool normalise) {
  if (!versionAtLeast(1, 1)) return 0;
  unsigned char p4 = page(4);
  unsigned char bytes[4] = {static_cast<unsigned char>(SHUTTERMODE), static_cast<unsigned char>(SHUTTERTYPE),
                            static_cast<unsigned char>(SHUTTERCUSTOMBGMODE),
                            static_cast<unsigned char>(SHUTTERCUSTOMAQMODE)};
  if (ReadByte(&bytes[0], p4, kShutterModeOffset)) return 1;
  SHUTTERMODE = static_cast<signed char>(bytes[0]);
  if (ReadByte(&bytes[1], p4, kShutterTypeOffset)) return 1;
  SHUTTERTYPE = static_cast<signed char>(bytes[1]);
  if (ReadByte(&bytes[2], p4, kShutterBgModeOffset)) return 1;
  SHUTTERCUSTOMBGMODE = static_cast<signed char>(normalise ? (bytes[2] == 2 ? 2 : 3) : bytes[2]);
  if (ReadByte(&bytes[3], p4, kShutterAqModeOffset)) return 1;
  const bool known = bytes[3] == 0 || bytes[3] == 2 || bytes[3] == 3;
  SHUTTERCUSTOMAQMODE = static_cast<signed char>(normalise && !known ? 2 : bytes[3]);
  if (ReadFloat(&SHUTTEROPENTIME, p4, kShutterOpenOffset) || ReadFloat(&SHUTTERCLOSETIME, p4, kShutterCloseOffset) ||
      ReadFloat(&SHUTTERFREQLIMIT, p4, kShutterFreqOffset))
    return 1;
  return 0;
}

int EECorvData::readTurret(int turret) {
  const TurretLayout& layout = kTurretLayout[turret];
  unsigned char p = page(layout.page);
  unsigned char count = static_cast<unsigned char>(NOGRATS[turret]);
  if (ReadByte(&count, p, layout.count)) return 1;
  // A count of 0 or one above kMaxGratings, such as the 255 of an erased byte, is taken as
  // kMaxGratings, which keeps the loop inside the arrays.
  NOGRATS[turret] = (count >= 1 && count <= kMaxGratings) ? count : kMaxGratings;
  const int digits = getBlazeDigits();
  for (int g = 0; g < NOGRATS[turret]; ++g) {
    if (ReadFloat(&GRATLINES[turret][g], p, At(layout.lines + 4 * g)) ||
        ReadBlaze(GRATBLAZE[turret][g], digits, p, At(getBlazeAddress(turret, g))) ||
        ReadInt(&GRATOFFSET[turret][g], p, At(layout.offset + 4 * g)) ||
        ReadInt(&GRATSTART[turret][g], p, At(layout.start + 4 * g)))
      return 1;
  }
  return 0;
}

// Step numbers that are not listed do nothing and return 0, so a caller may simply count upward.
// Fields that came with a later structure version are skipped for older images and keep their
// values in memory. The motors have steps 15, 19, 23, 27 and 31 for numbers 0 to 4.
int EECorvData::readSlice(int step, bool normaliseShutter) {
  const unsigned char p1 = page(1), p2 = page(2);
  switch (step) {
    case 2:
      SetWriteMode();
      return 0;
    case 11:
      return readPage0();
    case 15:
    case 19:
    case 23:
    case 27:
    case 31:
      return readMotor((step - 15) / 4);
    case 33: {
      if (ReadInt(&DETOFFSET[0], p1, kDetOffsetOffset)) return 1;
      if (versionAtLeast(1, 4) && ReadInt(&DETOFFSET[1], p1, kDetOffset2Offset)) return 1;
      unsigned char turret = static_cast<unsigned char>(TURRET);
      if (ReadByte(&turret, p1, kTurretOffset)) return 1;
      // TURRET minus 1 serves as an array index elsewhere, so a stored number out of range becomes
      // 1.
      TURRET = (turret >= 1 && turret <= kMaxTurrets) ? turret : 1;
      for (int i = 0; i < 5; ++i)
        if (ReadFloat(&POLY[i], p1, At(kPolyOffset + 4 * i))) return 1;
      for (int i = 0; i < 2; ++i)
        if (ReadFloat(&Linear[i], p1, At(kLinearOffset + 4 * i))) return 1;
      return 0;
    }
    case 42:
      for (int i = 0; i < 9; ++i)
        if (ReadFloat(&Quadratic[i / 3][i % 3], p1, At(kQuadraticOffset + 4 * i))) return 1;
      if (!versionAtLeast(1, 1)) return 0;
      if (ReadFloat(&SINPHASE, p1, kSinPhaseOffset) || ReadFloat(&SINFREQUENCY, p1, kSinFrequencyOffset) ||
          ReadFloat(&SINAMPLITUDE, p1, kSinAmplitudeOffset))
        return 1;
      return 0;
    case 49:
    case 56: {
      if (!versionAtLeast(1, 1)) return 0;
      // In page order: the stored order swaps each minimum and maximum.
      const int first = step == 49 ? HOLE1FINDDIST : HOLE2FINDDIST;
      int order[9];
      for (int i = 0; i < 9; ++i) order[i] = first + i;
      // Sorting by address makes the reads run upward through the page: of the entries at 150, 158
      // and 154, the third is read before the second.
      std::sort(order, order + 9, [](int a, int b) { return kHoleSearchOffset[a] < kHoleSearchOffset[b]; });
      for (int entry : order)
        if (ReadInt(&holeSearch[entry], p1, kHoleSearchOffset[entry])) return 1;
      return 0;
    }
    case 59:
    case 62: {
      const int slit = step == 59 ? 0 : 1;
      if (slit == 1 && !versionAtLeast(1, 2)) return 0;
      const unsigned char o = kSlitPointOffset[slit];
      if (ReadInt(&POLYSLIT[slit][0].x, p2, o) || ReadInt(&POLYSLIT[slit][0].y, p2, At(o + 4)) ||
          ReadInt(&POLYSLIT[slit][1].x, p2, At(o + 8)) || ReadInt(&POLYSLIT[slit][1].y, p2, At(o + 12)))
        return 1;
      UpdateSlitCurve(slit);
      return 0;
    }
    case 64:
      return readFilters();
    case 70:
      return readShutter(normaliseShutter);
    case 80: {
      if (!versionAtLeast(1, 1)) return 0;
      unsigned char turrets = static_cast<unsigned char>(NOTURRETS);
      if (ReadByte(&turrets, p1, kTurretCountOffset)) return 1;
      NOTURRETS = turrets;
      return readTurret(0);
    }
    case 90:
    case 99:
      if (!versionAtLeast(1, 1)) return 0;
      return readTurret(step == 90 ? 1 : 2);
    default:
      return 0;
  }
}

namespace {
// The order matters: 2 enables writing before anything is written, and 11 brings in the version
// before the slices that depend on it.
constexpr int kSlices[] = {2, 11, 15, 19, 23, 27, 31, 33, 42, 49, 56, 59, 62, 64, 70, 80, 90, 99};
}

// Passes on the result of the first slice that fails, so 2 still means a structure that is too
// new. Slices read before that have already replaced their values in memory.
int EECorvData::ReadFromEEPROM() {
  for (int step : kSlices) {
    int result = readSlice(step, true);
    if (result != 0) return result;
  }
  return 0;
}

int EECorvData::ReadFromEEPROMLoop(int step) { return readSlice(step, false); }

// Step 0 starts a new run by clearing taskError, which then keeps the first error. If step 11
// fails with 2 and step 33 with 1, the second call still returns 2. A step that succeeds returns 0
// even after an earlier error.
int EECorvData::Execute(int step) {
  if (step == 0) taskError = 0;
  int result = ReadFromEEPROMLoop(step);
  if (result == 0) return 0;
  if (taskError == 0) taskError = result;
  return taskError;
}

// ---------------------------------------------------------------------------
// Writing the image

int EECorvData::writePage0() {
  // Unlike the read side, the write helpers store their fields whatever the structure version is;
  // only the width and place of the blazes depend on it.
  unsigned char p0 = page(0);
  if (WriteByte(COMMADD, p0, kCommAddOffset) || writeText(IDSTRING, kIdStringWidth, p0, kIdStringOffset) ||
      writeText(SVERNO, kShortTextWidth, p0, kVersionOffset) || writeText(IVERNO, kShortTextWidth, p0, kSerialOffset) ||
      writeText(DOM, kShortTextWidth, p0, kDomOffset) || writeText(DATE, kShortTextWidth, p0, kDateOffset) ||
      WriteFloat(FOCLEN, p0, kFocalLengthOffset) || WriteFloat(ANGDEV, p0, kAngularDeviationOffset) ||
      WriteFloat(FOCTLT, p0, kFocalTiltOffset) || WriteInt(CURRFILT, p0, kCurrentFilterOffset) ||
      WriteInt(CURRMIR, p0, kCurrentMirrorOffset) || WriteFloat(CURRWAVE, p0, kCurrentWaveOffset) ||
      WriteFloat(CURRSLIT[0], p0, kCurrentSlitOffset) || WriteFloat(CURRSLIT[1], p0, kCurrentSlit2Offset))
    return 1;
  return 0;
}

int EECorvData::writeMotor(int motor) {
  unsigned char p = page(motor + 1);
  if (WriteInt(MINDUM[motor], p, kMinDumOffset) || WriteInt(MAXDUM[motor], p, kMaxDumOffset) ||
      WriteInt(DELDUM[motor], p, kDelDumOffset) || WriteInt(MINSTEPS[motor], p, kMinStepsOffset) ||
      WriteInt(MAXSTEPS[motor], p, kMaxStepsOffset))
    return 1;
  return 0;
}

// Labels, sensor bits and deltas beyond the count are not written, so the EEPROM keeps what it
// held there.
int EECorvData::writeFilters() {
  unsigned char p3 = page(3);
  if (WriteByte(static_cast<unsigned char>(NOFILTS), p3, kFilterCountOffset)) return 1;
  const int positions = ClampCount(NOFILTS, kMaxFilters);
  for (int i = 0; i < positions; ++i)
    if (writeText(LABEL[i], kLabelSize, p3, At(kLabelOffset + 10 * i))) return 1;
  if (WriteInt(FILTERRESETOFFSET, p3, kFilterResetOffset)) return 1;
  for (int i = 0; i < positions; ++i) {
    if (WriteByte(FILTERSENSORBITS[i], p3, At(kSensorBitsOffset + i)) ||
        WriteInt(FILTERDELTA[i], p3, At(kFilterDeltaOffset + 4 * i)))
      return 1;
  }
  return 0;
}

int EECorvData::writeShutter() {
  unsigned char p4 = page(4);
  if (WriteByte(static_cast<unsigned char>(SHUTTERMODE), p4, kShutterModeOffset) ||
      WriteByte(static_cast<unsigned char>(SHUTTERTYPE), p4, kShutterTypeOffset) ||
      WriteByte(static_cast<unsigned char>(SHUTTERCUSTOMBGMODE), p4, kShutterBgModeOffset) ||
      WriteByte(static_cast<unsigned char>(SHUTTERCUSTOMAQMODE), p4, kShutterAqModeOffset) ||
      WriteFloat(SHUTTEROPENTIME, p4, kShutterOpenOffset) || WriteFloat(SHUTTERCLOSETIME, p4, kShutterCloseOffset) ||
      WriteFloat(SHUTTERFREQLIMIT, p4, kShutterFreqOffset))
    return 1;
  return 0;
}

// Blazes go through WriteString with their full width, so shorter ones are padded with zeros.
// Before version 3 a blaze of five characters is cut to four, and the comparison then returns 1.
int EECorvData::writeTurret(int turret) {
  const TurretLayout& layout = kTurretLayout[turret];
  unsigned char p = page(layout.page);
  if (WriteByte(static_cast<unsigned char>(NOGRATS[turret]), p, layout.count)) return 1;
  const int digits = getBlazeDigits();
  const int gratings = ClampCount(NOGRATS[turret], kMaxGratings);
  for (int g = 0; g < gratings; ++g) {
    if (WriteFloat(GRATLINES[turret][g], p, At(layout.lines + 4 * g)) ||
        WriteString(GRATBLAZE[turret][g], digits, p, At(getBlazeAddress(turret, g))) ||
        WriteInt(GRATOFFSET[turret][g], p, At(layout.offset + 4 * g)) ||
        WriteInt(GRATSTART[turret][g], p, At(layout.start + 4 * g)))
      return 1;
  }
  return 0;
}

// Uses the same step numbers and places as readSlice, so the two have to be changed together. Step
// 2 has to run before the others, since it enables writing.
int EECorvData::WriteToEEPROMLoop(int step) {
  const unsigned char p1 = page(1), p2 = page(2);
  switch (step) {
    case 2:
      SetWriteMode();
      return 0;
    case 11:
      return writePage0();
    case 15:
    case 19:
    case 23:
    case 27:
    case 31:
      return writeMotor((step - 15) / 4);
    case 33:
      if (WriteInt(DETOFFSET[0], p1, kDetOffsetOffset) || WriteInt(DETOFFSET[1], p1, kDetOffset2Offset) ||
          WriteByte(static_cast<unsigned char>(TURRET), p1, kTurretOffset))
        return 1;
      for (int i = 0; i < 5; ++i)
        if (WriteFloat(POLY[i], p1, At(kPolyOffset + 4 * i))) return 1;
      for (int i = 0; i < 2; ++i)
        if (WriteFloat(Linear[i], p1, At(kLinearOffset + 4 * i))) return 1;
      return 0;
    case 42:
      for (int i = 0; i < 9; ++i)
        if (WriteFloat(Quadratic[i / 3][i % 3], p1, At(kQuadraticOffset + 4 * i))) return 1;
      if (WriteFloat(SINPHASE, p1, kSinPhaseOffset) || WriteFloat(SINFREQUENCY, p1, kSinFrequencyOffset) ||
          WriteFloat(SINAMPLITUDE, p1, kSinAmplitudeOffset))
        return 1;
      return 0;
    case 49:
    case 56: {
      const int first = step == 49 ? HOLE1FINDDIST : HOLE2FINDDIST;
      for (int entry = first; entry < first + 9; ++entry)
        if (WriteInt(holeSearch[entry], p1, kHoleSearchOffset[entry])) return 1;
      return 0;
    }
    case 59:
    case 62: {
      const int slit = step == 59 ? 0 : 1;
      const unsigned char o = kSlitPointOffset[slit];
      if (WriteInt(POLYSLIT[slit][0].x, p2, o) || WriteInt(POLYSLIT[slit][0].y, p2, At(o + 4)) ||
          WriteInt(POLYSLIT[slit][1].x, p2, At(o + 8)) || WriteInt(POLYSLIT[slit][1].y, p2, At(o + 12)))
        return 1;
      return 0;
    }
    case 64:
      return writeFilters();
    case 70:
      return writeShutter();
    case 80:
      if (WriteByte(static_cast<unsigned char>(NOTURRETS), p1, kTurretCountOffset)) return 1;
      return writeTurret(0);
    case 90:
    case 99:
      return writeTurret(step == 90 ? 1 : 2);
    default:
      return 0;
  }
}

// A failure ends the run with 1. The slices written before it stay written, so the image can then
// be partly new.
int EECorvData::WriteToEEPROM() {
  for (int step : kSlices) {
    if (WriteToEEPROMLoop(step) != 0) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Single transfers

int EECorvData::ReadOpticalParamsFromEEPROM(float* focalLength, float* angularDeviation, float* focalTilt) {
  // Reads into copies preset from memory, so the members change only when all three reads succeed,
  // and without a bus the caller gets the present values. Each of the pointers may be null.
  float values[3] = {FOCLEN, ANGDEV, FOCTLT};
  unsigned char p0 = page(0);
  if (ReadFloat(&values[0], p0, kFocalLengthOffset) || ReadFloat(&values[1], p0, kAngularDeviationOffset) ||
      ReadFloat(&values[2], p0, kFocalTiltOffset))
    return 1;
  FOCLEN = values[0];
  ANGDEV = values[1];
  FOCTLT = values[2];
  if (focalLength != nullptr) *focalLength = values[0];
  if (angularDeviation != nullptr) *angularDeviation = values[1];
  if (focalTilt != nullptr) *focalTilt = values[2];
  return 0;
}

// Memory takes the new values only after all three are stored. An error midway can still leave
// some of them in the EEPROM.
int EECorvData::WriteOpticalParamsToEEPROM(float focalLength, float angularDeviation, float focalTilt) {
  SetWriteMode();
  unsigned char p0 = page(0);
  if (WriteFloat(focalLength, p0, kFocalLengthOffset) || WriteFloat(angularDeviation, p0, kAngularDeviationOffset) ||
      WriteFloat(focalTilt, p0, kFocalTiltOffset))
    return 1;
  FOCLEN = focalLength;
  ANGDEV = angularDeviation;
  FOCTLT = focalTilt;
  return 0;
}

// Serves the first slit only, with the four numbers at bytes 20, 24, 28 and 32. The arguments
// change only when all four reads succeed; POLYSLIT and its curve are not touched.
int EECorvData::ReadSlitCoefficients(int& steps1, int& width1, int& steps2, int& width2) {
  int values[4] = {steps1, width1, steps2, width2};
  const unsigned char p2 = page(2), o = kSlitPointOffset[0];
  for (int i = 0; i < 4; ++i)
    if (ReadInt(&values[i], p2, At(o + 4 * i))) return 1;
  steps1 = values[0];
  width1 = values[1];
  steps2 = values[2];
  width2 = values[3];
  return 0;
}

// Stores the numbers in the order ReadSlitCoefficients takes them. POLYSLIT keeps its old points,
// and reading step 59 brings the stored ones into memory.
int EECorvData::WriteSlitCoefficients(int steps1, int width1, int steps2, int width2) {
  const int values[4] = {steps1, width1, steps2, width2};
  const unsigned char p2 = page(2), o = kSlitPointOffset[0];
  for (int i = 0; i < 4; ++i)
    if (WriteInt(values[i], p2, At(o + 4 * i))) return 1;
  return 0;
}
