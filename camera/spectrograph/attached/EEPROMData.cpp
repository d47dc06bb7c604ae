// The attached spectrograph's configuration image: construction, the two
// EEPROM readers and the byte access of the paged EEPROM.
#include "EEPROMData.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "CameraController.h"
#include "KelvoClock.h"
#include "kelvostatus.h"

namespace {

// What a transfer answers when there is no controller to carry it.
constexpr unsigned int kNoController = STATUS_I2C_ERROR;

// Where the 18 search values of the wavelength motor sit on page 4, in field
// order; the aperture motor's sit kApertureSearchShift further.
constexpr int kSearchAddress[EEPROMData::kSearchValues] = {0,  8,  4,  12, 16, 20, 28, 24, 32,
                                                           36, 44, 40, 48, 52, 56, 64, 60, 68};
// The 18 values of four bytes each fill 72 bytes, so the second block starts right after the
// first.
constexpr int kApertureSearchShift = 72;
// Set values (maximum, minimum, step) of structure version 5.0 and later.
constexpr int kWaveSetAddress[3] = {148, 144, 152};
constexpr int kApertureSetAddress[3] = {160, 156, 164};
constexpr int kVersionTextLength = 10;
constexpr int kEepromLabelLength = 5;
// All eight stored positions are read, whatever aperture count the image gives.
constexpr int kEepromPositions = 8;

// The bytes are widened to unsigned before shifting, so a high byte of 128 or more does not
// overflow a signed int, and the result does not depend on the host's byte order.
int LittleEndianInt(const unsigned char* b) {
  return static_cast<int>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                          static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

float LittleEndianFloat(const unsigned char* b) {
  const int bits = LittleEndianInt(b);
  float value;
  // Copies the bit pattern; a cast would convert the integer's numeric value instead.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

int ClampEepromValue(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

// The fields of the image from either kind of EEPROM, in the order the
// readers take them; the first failed byte ends the read.
class FieldSource {
 public:
  virtual ~FieldSource() = default;
  // The one access a source has to supply; Byte, Int, Float and Text are built on it. On failure
  // out may be partly filled.
  virtual bool Bytes(int page, int address, unsigned char* out, int count) = 0;
  bool Byte(int page, int address, unsigned char* out) { return Bytes(page, address, out, 1); }
  bool Int(int page, int address, int* out) {
    unsigned char b[4];
    // A failed read leaves the caller's value as it was.
    if (!Bytes(page, address, b, 4)) return false;
    *out = LittleEndianInt(b);
    return true;
  }
  bool Float(int page, int address, float* out) {
    unsigned char b[4];
    if (!Bytes(page, address, b, 4)) return false;
    *out = LittleEndianFloat(b);
    return true;
  }
  // Up to length bytes, stopping after a zero byte; text holds length + 1.
  bool Text(int page, int address, char* text, int length) {
    text[0] = '\0';
    for (int i = 0; i < length; ++i) {
      unsigned char c;
      if (!Byte(page, address + i, &c)) return false;
      text[i] = static_cast<char>(c);
      // Terminating after each byte keeps the text valid when a later read fails or the full
      // length holds no zero.
      text[i + 1] = '\0';
      if (c == 0) break;
    }
    return true;
  }
};

// Reads byte by byte, with each page answering as a device of its own at eepromDevice plus the
// page number. The address within a page is one byte wide.
class PagedSource : public FieldSource {
 public:
  explicit PagedSource(EEPROMData& data) : mData(data) {}
  bool Bytes(int page, int address, unsigned char* out, int count) override {
    for (int i = 0; i < count; ++i)
      if (mData.I2CEEPROMRead(static_cast<unsigned char>(mData.eepromDevice + page),
                              static_cast<unsigned char>(address + i), &out[i]) != 0)
        return false;
    return true;
  }

 private:
  EEPROMData& mData;
};

// Serves the same page and address pairs from one contiguous image. It keeps a reference, so the
// vector must outlive it.
class ImageSource : public FieldSource {
 public:
  explicit ImageSource(const std::vector<unsigned char>& image) : mImage(image) {}
  bool Bytes(int page, int address, unsigned char* out, int count) override {
    const int at = page * VRMBus::kPageSize + address;
    // A field that would run past the image counts as a failed read, which ends ReadFields.
    if (at < 0 || at + count > static_cast<int>(mImage.size())) return false;
    std::memcpy(out, &mImage[static_cast<std::size_t>(at)], static_cast<std::size_t>(count));
    return true;
  }

 private:
  const std::vector<unsigned char>& mImage;
};

// Everything after the control address, in the readers' order. versionText
// receives the structure version text (kVersionTextLength + 1 bytes).
bool ReadFields(FieldSource& in, EEPROMData& d, char* versionText) {
  unsigned char byte;
  if (!in.Byte(0, 80, &byte)) return false;
  // The count is limited to the array size, yet the loops below read each slot, so entries beyond
  // the count are filled too.
  d.gratings = ClampEepromValue(byte, 0, EEPROMData::kMaxGratings);
  for (int g = 0; g < EEPROMData::kMaxGratings; ++g)
    if (!in.Float(0, 81 + 4 * g, &d.lines[g])) return false;
  for (int g = 0; g < EEPROMData::kMaxGratings; ++g)
    if (!in.Float(0, 97 + 4 * g, &d.blaze[g])) return false;
  for (int g = 0; g < EEPROMData::kMaxGratings; ++g)
    if (!in.Int(0, 113 + 4 * g, &d.gratingOffset[g])) return false;
  // The detector offset ends at byte 132 and the focal length starts at 134; byte 133 is skipped.
  if (!in.Int(0, 129, &d.detectorOffset) || !in.Float(0, 134, &d.focalLength) ||
      !in.Float(0, 138, &d.angularDeviation) || !in.Float(0, 142, &d.focalPlaneTilt) ||
      !in.Int(0, 146, &d.maxPosition) || !in.Int(0, 150, &d.minPosition))
    return false;
  // Five coefficients per grating, stored one grating after another: those of the second start at
  // 154 + 20 = 174.
  for (int k = 0; k < EEPROMData::kMaxGratings * 5; ++k)
    if (!in.Float(0, 154 + 4 * k, &d.polynomial[k])) return false;
  if (!in.Text(0, 50, versionText, kVersionTextLength)) return false;
  // The version decides how the later fields are read, so it has to be known before the tests
  // below. Text that is not a number gives 0 and so the oldest layout.
  d.structureVersion = static_cast<float>(std::strtod(versionText, nullptr));
  if (d.structureVersion >= 3.0f) {
    for (int k = 0; k < 3; ++k)
      if (!in.Float(0, 242 + 4 * k, &d.worm[k])) return false;
  } else {
    d.worm[0] = d.worm[1] = d.worm[2] = 0;
  }
  // worm[1] vouches for all three values: outside 1000 to 3000 they are cleared together. The
  // negated test also catches a value that is not a number.
  if (!(d.worm[1] >= 1000.0f && d.worm[1] <= 3000.0f)) d.worm[0] = d.worm[1] = d.worm[2] = 0;

  if (!in.Byte(1, 1, &byte)) return false;
  d.apertures = ClampEepromValue(byte, 0, EEPROMData::kMaxApertures);
  for (int a = 0; a < kEepromPositions; ++a)
    if (!in.Int(1, 2 + 4 * a, &d.aperturePosition[a])) return false;
  for (int a = 0; a < EEPROMData::kMaxApertures; ++a) {
    char label[kEepromLabelLength + 1];
    // The label is read into a local buffer first, so a failed read leaves the stored one
    // untouched.
    if (!in.Text(1, 66 + kEepromLabelLength * a, label, kEepromLabelLength)) return false;
    std::memcpy(d.apertureLabel[a], label, sizeof label);
  }

  if (!in.Int(3, 0, &d.minimumDummies) || !in.Int(3, 4, &d.minimumApertureDummies)) return false;
  // Before version 4.0 a value outside 1 to 99 is replaced by 1; from 4.0 on the stored number is
  // taken as it is.
  if (d.structureVersion < 4.0f) {
    if (d.minimumDummies < 1 || d.minimumDummies > 99) d.minimumDummies = 1;
    if (d.minimumApertureDummies < 1 || d.minimumApertureDummies > 99) d.minimumApertureDummies = 1;
  }
  if (!in.Int(3, 8, &d.pulseDelay)) return false;
  // Accepts 1 to 49999; anything else, zero and negative values included, becomes 500.
  if (!(d.pulseDelay > 0 && d.pulseDelay < 50000)) d.pulseDelay = 500;
  if (!in.Byte(3, 27, &byte)) return false;
  d.sensorFix = byte == 'c' ? 1 : 0;

  for (int i = 0; i < EEPROMData::kSearchValues; ++i)
    if (!in.Int(4, kSearchAddress[i], &d.waveSearch[i])) return false;
  for (int i = 0; i < EEPROMData::kSearchValues; ++i)
    if (!in.Int(4, kSearchAddress[i] + kApertureSearchShift, &d.apertureSearch[i])) return false;
  if (d.structureVersion >= 5.0f) {
    for (int i = 0; i < 3; ++i)
      if (!in.Int(4, kWaveSetAddress[i], &d.waveSet[i]) || !in.Int(4, kApertureSetAddress[i], &d.apertureSet[i]))
        return false;
  } else {
    // Older structures have no set values of their own, so search values 1 to 3 stand in as
    // maximum, minimum and step.
    d.waveSet[0] = d.waveSearch[1], d.waveSet[1] = d.waveSearch[2], d.waveSet[2] = d.waveSearch[3];
    d.apertureSet[0] = d.apertureSearch[1], d.apertureSet[1] = d.apertureSearch[2];
    d.apertureSet[2] = d.apertureSearch[3];
  }
  return true;
}

}  // namespace

// Chooses how the EEPROM is addressed. Only product 1 with control firmware above
// kSingleDeviceFirmware switches eepromDevice to the single device; otherwise, or without a
// controller, it keeps its initial value.
EEPROMData::EEPROMData(ICameraController* micro) : mp_micro(micro) {
  int product = 0;
  if (mp_micro != nullptr) mp_micro->GetProductID(&product);
  if (product != 1) return;
  unsigned char firmware = 0;
  if (I2CEEPROMRead(VRMBus::kControlChip, VRMBus::kFirmwareRegister, &firmware) == 0 &&
      firmware > VRMBus::kSingleDeviceFirmware)
    eepromDevice = VRMBus::kEepromSingle;
}

// Without a controller this and the three transfers below answer an I2C error, so their callers
// need no null check.
unsigned int EEPROMData::Read(unsigned char device, unsigned char reg, unsigned char* value) {
  return mp_micro != nullptr ? mp_micro->I2CRead(device, reg, value) : kNoController;
}
unsigned int EEPROMData::Write(unsigned char device, unsigned char reg, unsigned char value) {
  return mp_micro != nullptr ? mp_micro->I2CWrite(device, reg, value) : kNoController;
}
unsigned int EEPROMData::BurstWrite(unsigned char device, int count, const unsigned char* data) {
  return mp_micro != nullptr ? mp_micro->I2CBurstWrite(device, count, data) : kNoController;
}
unsigned int EEPROMData::BurstRead(unsigned char device, int count, unsigned char* data) {
  return mp_micro != nullptr ? mp_micro->I2CBurstRead(device, count, data) : kNoController;
}

void EEPROMData::Delay(float milliseconds) {
  // Rounds to the nearest millisecond: 2.5 sleeps for 3, while 0.4 becomes 0.
  if (milliseconds > 0) KelvoUtility::SleepMilliseconds(static_cast<uint32_t>(milliseconds + 0.5f));
}

// Answers 0 for success and 1 for failure, unlike Read, which passes on the controller's status.
// The pause is taken only when slowReads is set.
int EEPROMData::I2CEEPROMRead(unsigned char device, unsigned char address, unsigned char* value) {
  if (slowReads != 0) Delay(kEepromWaitMs);
  return Read(device, address, value) == STATUS_SUCCESS ? 0 : 1;
}

int EEPROMData::I2CEEPROMWrite(unsigned char device, unsigned char address, unsigned char value) {
  // An EEPROM needs time to store a byte, so the pause gives the write before this one time to
  // finish.
  Delay(kEepromWaitMs);
  return Write(device, address, value) == STATUS_SUCCESS ? 0 : 1;
}

int EEPROMData::ReadInt(int* value, unsigned char device, unsigned char address) {
  PagedSource in(*this);
  // PagedSource adds eepromDevice back to the page, so the read reaches the device the caller
  // named.
  return in.Int(device - eepromDevice, address, value) ? 0 : 1;
}

int EEPROMData::ReadFloat(float* value, unsigned char device, unsigned char address) {
  PagedSource in(*this);
  return in.Float(device - eepromDevice, address, value) ? 0 : 1;
}

// text must have room for length + 1 bytes, as the terminator comes on top of the characters read.
int EEPROMData::ReadString(char* text, int length, unsigned char device, unsigned char address) {
  if (text == nullptr || length < 0) return 1;
  PagedSource in(*this);
  return in.Text(device - eepromDevice, address, text, length) ? 0 : 1;
}

int EEPROMData::WriteInt(int value, unsigned char device, unsigned char address) {
  // Stored lowest byte first, matching LittleEndianInt: 500 is written as 0xF4, 0x01, 0, 0.
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    I2CEEPROMWrite(device, static_cast<unsigned char>(address + i), static_cast<unsigned char>(bits >> (8 * i)));
  return 0;
}

// Stops at the first byte that fails, so the bytes before it have already been replaced.
int EEPROMData::WriteFloat(float value, unsigned char device, unsigned char address) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i)
    if (I2CEEPROMWrite(device, static_cast<unsigned char>(address + i),
                       static_cast<unsigned char>(bits >> (8 * i))) != 0)
      return 1;
  return 0;
}

int EEPROMData::WriteString(const char* text, int length, unsigned char device, unsigned char address) {
  const std::size_t have = text != nullptr ? std::strlen(text) : 0;
  for (int i = 0; i < length; ++i) {
    // Pads with zeros up to length, which wipes the rest of a longer old text; null clears the
    // whole field. A text that fills the field is stored without a terminator, which Text allows
    // for by stopping at length.
    const unsigned char c = static_cast<std::size_t>(i) < have ? static_cast<unsigned char>(text[i]) : 0;
    I2CEEPROMWrite(device, static_cast<unsigned char>(address + i), c);
  }
  return 0;
}

// Marks the image's origin, setting one flag and clearing the other. Both readers call it last, so
// a failed read leaves the flags as they were.
void EEPROMData::Succeeded(bool file) {
  if (!file) configPath.clear();
  fromFile = file ? 1 : 0;
  fromEEPROM = file ? 0 : 1;
}

int EEPROMData::ReadFromEEPROM() {
  if (SingleDevice()) return VRM_Plus_ReadFromEEPROM();
  unsigned char address = 0;
  // The first byte of a valid image is the control chip's own address; anything else is refused
  // before a field is touched.
  if (I2CEEPROMRead(Page(0), 0, &address) != 0 || address != VRMBus::kControlChip) return 1;
  if (Write(VRMBus::kWriteEnableDevice, VRMBus::kWriteEnableRegister, VRMBus::kWriteEnableCode) != STATUS_SUCCESS)
    return 1;
  controlAddress = address;
  PagedSource in(*this);
  char version[kVersionTextLength + 1];
  // Fields go straight into this object, so a failure midway leaves the ones already read in
  // place.
  if (!ReadFields(in, *this, version)) return 1;
  Succeeded(false);
  return 0;
}

int EEPROMData::VRM_Plus_ReadFromEEPROM() {
  // The image is selected before the transfer; if that write fails, nothing is read.
  if (Write(VRMBus::kControlChip, VRMBus::kImageSelectRegister, 0) != STATUS_SUCCESS) return 1;
  // The single device takes the memory address from the first two bytes.
  std::vector<unsigned char> image(VRMBus::kImageSize, 0);
  // The whole image arrives in one burst, in the buffer that carried the address, and is then
  // parsed from memory by the same ReadFields as the paged kind.
  if (BurstRead(eepromDevice, VRMBus::kImageSize, image.data()) != STATUS_SUCCESS) return 1;
  if (image[0] != VRMBus::kControlChip) return 1;
  controlAddress = image[0];
  ImageSource in(image);
  char version[kVersionTextLength + 1];
  if (!ReadFields(in, *this, version)) return 1;
  Succeeded(false);
  return 0;
}
