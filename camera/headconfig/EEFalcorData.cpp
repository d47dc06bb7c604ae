/*
 * Moves a head's EEPROM contents between the chip, the structure inherited from EEStruct, a
 * detector file and the acquisition settings in AcqData. ReadFromEEPROM picks the source: the
 * file, a USB image, or an X24C16 or 24LC256 chip on the I2C bus. The chip paths decode page 1
 * first, because its version decides where later fields lie and whether the settings may be
 * touched at all. UpdateAcqData then converts the structure, and the vernier bytes come last,
 * since their place depends on the speed count in AcqData. Single values can also be fetched
 * straight from the chip through GetEepromString, which relies on mBaseAddress.
 */
#include "EEFalcorData.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AcqData.h"
#include "CCDVoltageAdjust.h"
#include "CameraController.h"
#include "EEBytes.h"
#include "KelvoClock.h"
#include "KelvoLocale.h"
#include "PrivateProfile.h"
#include "kelvostatus.h"

using namespace EEBytes;

namespace {
constexpr int kUSBReadRequest = 0xB2, kDirectionIn = 1;
constexpr int kPCIVernierEntry = 43, kPCIVernierRecord = 50, kPCILabel = 7;
// Speeds whose 50-byte vernier record still starts inside a 256-byte block.
constexpr int kPCIVerniersPerBlock = 5;

bool ProductIn(int id, std::initializer_list<int> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
bool FileExists(const char* path) {
  struct stat st;
  return path != nullptr && path[0] != '\0' && ::stat(path, &st) == 0;
}
void Pace(uint32_t ms) { KelvoUtility::SleepMilliseconds(ms); }
}  // namespace

EEFalcorData::EEFalcorData(ICameraController* controller, AcqData* data) : mMicro(controller), mAcq(data) {
  // The product id must be known first: GetBaseAddress picks the USB address by it, and the
  // voltage helper is made for it. Without a controller the id and the address keep their
  // defaults.
  if (mMicro != nullptr) mMicro->GetProductID(&mProductId);
  GetBaseAddress();
  mStructureValid = true;
  if (mCCDVoltageAdjust == nullptr) mCCDVoltageAdjust = TCCDVoltageAdjust::CreateCCDVoltageInstance(mProductId);
}

EEFalcorData::~EEFalcorData() = default;

void EEFalcorData::SetLastError(const char* format, int value) {
  std::snprintf(mLastError, sizeof mLastError, format, value);
}

// Copies the text as it is, so a percent sign in a path is not taken as a format. Null gives an
// empty text and a long one is cut to fit.
void EEFalcorData::SetLastErrorText(const char* text) {
  const std::size_t length = text != nullptr ? strnlen(text, sizeof mLastError - 1) : 0;
  std::memcpy(mLastError, text != nullptr ? text : "", length);
  mLastError[length] = '\0';
}

std::string EEFalcorData::getLastErrorString(int result) const {
  const std::string last = mLastError;
  switch (result) {
    case kSuccess: return std::to_string(result);
    case kGeneralError: return "EEPROM error, eErrorGeneral";
    case kI2CError: return "EEPROM I2C Error, " + std::to_string(result);
    case kPatternError: return "EEPROM Pattern Error, " + last + " Not Found";
    case kMasterError: return "EEPROM Master Error, " + last + " Not Found";
    case kIdentityError: return "EEPROM error, EEPROM ID string incorrect, " + last;
    case kDescribedError: return "EEPROM Error, " + last;
    case kDetectorError: return "EEPROM Detector Error, " + last + " Not Found";
    case kNoVerticalSpeeds: return "EEPROM Error, no available vertical shift speeds";
    case kVersionError: return "EEPROM Version Error, " + last;
    default: return "EEPROM error, " + std::to_string(result);
  }
}

// ---- Geometry of the chip ----

bool EEFalcorData::IsLargerEEPROM() const {
  return ProductIn(mProductId, {5, 7, 8, 9, 12, 13, 14, 15, 17, 18, 21, 22, 26});
}

void EEFalcorData::GetNumberEEPROMPages(int* pages) const {
  if (pages == nullptr) return;
  // Starts from 16 or 10 pages and then corrects the products with larger maps. The counts decide
  // in ReadUSBPages which optional groups can be present.
  int n = IsLargerEEPROM() ? 16 : 10;
  if (ProductIn(mProductId, {17, 18})) n = 34;
  else if (ProductIn(mProductId, {22, 26})) n = 32;
  else if (mProductId == 21) n = 22;
  *pages = n;
}

unsigned char EEFalcorData::GetBaseAddress() {
  if (mMicro == nullptr) return mBaseAddress;
  if (mMicro->GetUSBDevicePresent()) {
    mBaseAddress = ProductIn(mProductId, {7, 8}) ? 0x52 : 0x51;
  } else {
    unsigned char byte = 0;
    // A PCI head's chip is found by probing: the first address that answers a one-byte read wins.
    // If neither does, X24C16 stays as the choice.
    if (mMicro->I2CRead(kX24C16, 0, &byte) == STATUS_SUCCESS)
      mBaseAddress = kX24C16;
    else if (mMicro->I2CRead(k24LC256, 0, &byte) == STATUS_SUCCESS)
      mBaseAddress = k24LC256;
    else
      mBaseAddress = kX24C16;
  }
  return mBaseAddress;
}

int EEFalcorData::GetActualGeneral16Page() {
  const int outputs = static_cast<signed char>(GetByteDataValue(EEOffset::SENSOROUTPUTS, 1));
  const int version = GetByteDataValue(EPROMVER, 0);
  // Must agree with the page order in ReadUSBPages. For product 5 with a CCD voltage page: 2 to 5
  // compensation, 6 vernier, 7 voltages, 8 General10, 9 AFE, 10 Gatrix, 11 gate widths, so
  // General16 is page 12. A second output, or a version above 40 with its reserved page, moves it
  // to 13.
  const bool first = outputs < 2 && version < 41;
  if (ProductIn(mProductId, {5, 7, 8, 12, 13, 14, 21, 22, 26})) return first ? 12 : 13;
  if (ProductIn(mProductId, {9, 15})) return first ? 13 : 14;
  if (ProductIn(mProductId, {17, 18})) return first ? 14 : 15;
  return 12;
}

// ---- Single values straight from the chip ----

void EEFalcorData::GetEepromString(char* buffer, int length, int offset, int page) {
  // A refused request leaves the buffer untouched, so callers clear it beforehand.
  if (buffer == nullptr || length < 1 || offset < 0 || page < 0 || mMicro == nullptr) return;
  if (mMicro->GetUSBDevicePresent()) {
    // GetUSBPageSize reads its version byte from page 0 through this same method. Page 0 therefore
    // must not ask for the page size, or the two would call each other without end.
    const int pageSize = page == 0 ? kPageBytes : GetUSBPageSize();
    mMicro->KelvoVendorRequest(kUSBReadRequest, offset + page * pageSize + kUSBImageStart, mBaseAddress, length,
                               kDirectionIn, buffer);
    return;
  }
  if (mBaseAddress == kX24C16) {
    uint8_t block[kPageBytes] = {};
    // The X24C16 answers at one bus address per 256-byte block, eight in a row, so there is no
    // page above 7.
    if (page > 7) return;
    ReadPCIBlock(static_cast<unsigned char>(kX24C16 + page), block);
    // A request past the block copies only what the block holds.
    if (offset >= kPageBytes) return;
    // For example, offset 250 with length 9 copies 6 bytes; the rest of the buffer stays as the
    // caller left it.
    std::memcpy(buffer, block + offset, static_cast<std::size_t>(std::min(length, kPageBytes - offset)));
  } else if (mBaseAddress == k24LC256) {
    const unsigned char select[2] = {static_cast<unsigned char>(page), static_cast<unsigned char>(offset)};
    mMicro->I2CBurstWrite(k24LC256, 2, select);
    Pace(kPaceMs);
    mMicro->I2CBurstRead(k24LC256, length, reinterpret_cast<unsigned char*>(buffer));
  }
}

int EEFalcorData::GetSerialNumber() {
  // Nine characters are read into ten, and the last zero ends the text for atol, which gives 0
  // when no digits lead.
  char text[10] = {};
  GetEepromString(text, 9, EEOffset::SERIALNO, 0);
  return static_cast<int>(std::atol(text));
}

unsigned char EEFalcorData::GetByteDataValue(int offset, int page) {
  char byte = 0;
  GetEepromString(&byte, 1, offset, page);
  return static_cast<unsigned char>(byte);
}

// Takes page before offset, the reverse of GetByteDataValue. A refused request gives 0 because the
// bytes start cleared.
int EEFalcorData::EPROMIntValue(int page, int offset) {
  uint8_t bytes[4] = {};
  GetEepromString(reinterpret_cast<char*>(bytes), 4, offset, page);
  int32_t value = 0;
  Get(value, bytes);
  return value;
}

int EEFalcorData::NumberOfHorizontalPixels(AcqData& acq) {
  if (acq.mAdjustHorizontalPixels != 0) return acq.mUserHorizontalPixels;
  return EPROMIntValue(1, EEOffset::IMAGEAREA);
}

int EEFalcorData::NumberOfHorizontalPixels() {
  if (mAcq != nullptr) return NumberOfHorizontalPixels(*mAcq);
  return EPROMIntValue(1, EEOffset::IMAGEAREA);
}

int EEFalcorData::NumberOfVerticalPixels() { return EPROMIntValue(1, EEOffset::IMAGEAREA + 4); }

int EEFalcorData::GetTemperatureCircuitVersion() {
  // The field is used from version 33 on; older images answer 0 without a read of that page.
  if (GetByteDataValue(EPROMVER, 0) < 33) return 0;
  uint8_t bytes[2] = {};
  GetEepromString(reinterpret_cast<char*>(bytes), 2, 190, GetActualGeneral16Page());
  uint16_t value = 0;
  Get(value, bytes);
  return value;
}

// Pages of versions up to 14 lie 255 bytes apart, so page 2 starts at 510 there and at 512 in
// later ones.
int EEFalcorData::GetUSBPageSize() { return GetByteDataValue(EPROMVER, 0) > 14 ? 256 : 255; }

int EEFalcorData::addSingleAmplifierVernierOffset(int position, int pageSize) const {
  return SENSOROUTPUTS == 1 && StructureVersion > 40 ? position + pageSize : position;
}

// ---- Saturation count of 24LC256 heads ----

uint32_t EEFalcorData::ReadSaturationCount() {
  if (mMicro == nullptr) return SATURATIONCOUNT;
  const unsigned char select[2] = {1, EEOffset::SATURATIONCOUNT};
  mMicro->I2CBurstWrite(k24LC256, 2, select);
  uint8_t bytes[4] = {};
  // Only a good read replaces the member; otherwise the last known count is returned.
  if (mMicro->I2CBurstRead(k24LC256, 4, bytes) == STATUS_SUCCESS) Get(SATURATIONCOUNT, bytes);
  return SATURATIONCOUNT;
}

unsigned int EEFalcorData::WriteSaturationCount(uint32_t count) {
  // The count may only grow: a value not above the count in memory is not written, so that member
  // has to be filled from the chip first.
  if (SATURATIONCOUNT >= count || mMicro == nullptr) return SATURATIONCOUNT;
  unsigned char data[6] = {1, EEOffset::SATURATIONCOUNT};
  Put(data + 2, count);
  mMicro->I2CWrite(kEngineFPGA, kEepromWriteEnable, 1);
  const unsigned int status = mMicro->I2CBurstWrite(k24LC256, 6, data);
  // The chip needs time to store the bytes, so the wait comes before the write enable is taken
  // away.
  Pace(kPaceMs);
  mMicro->I2CWrite(kEngineFPGA, kEepromWriteEnable, 0);
  return status;
}

// ---- Reading ----

int EEFalcorData::ReadFromEEPROM(bool updateAcqData) {
  if (mMicro == nullptr || mAcq == nullptr) return kGeneralError;
  mMicro->DeleteSoftTriggerClassIfExists();
  mMicro->WriteAUXPort(8, 0);
  const char* ini = mMicro->GetDetectorINIPath();
  int result;
  // A switch in the detector file or demo mode comes before any chip access, then USB, then the
  // two PCI chips in the order GetBaseAddress probes them.
  if (GetPrivateProfileInt("System", "MeMeMe", 0, ini) >= 1 || mMicro->IsDemoMode()) {
    result = ReadFromFile(ini);
  } else if (mMicro->GetUSBDevicePresent()) {
    result = ReadFromUSBEEPROM(updateAcqData);
  } else {
    unsigned char byte = 0;
    if (mMicro->I2CRead(kX24C16, 0, &byte) == STATUS_SUCCESS)
      result = ReadFromX24C16(updateAcqData);
    else if (mMicro->I2CRead(k24LC256, 0, &byte) == STATUS_SUCCESS)
      result = ReadFrom24LC256(updateAcqData);
    else
      return kI2CError;
  }
  // The version is checked after each source, but it replaces only a success, so an earlier bus or
  // identity error is still reported.
  mStructureValid = StructureVersion <= MAXEPROMVERSION;
  if (result == kSuccess && !mStructureValid) {
    SetLastError("Structure %d Not Recognised", static_cast<int>(StructureVersion));
    return kVersionError;
  }
  return result;
}

namespace {
// The image may reach the slot's settings only with a version this code
// knows; an unknown layout would put misread bytes there.
bool VersionKnown(const EEStruct& image) { return image.StructureVersion <= EEStruct::MAXEPROMVERSION; }
}  // namespace

int EEFalcorData::ReadingSpeeds() const {
  if (mAcq == nullptr || mAcq->number_readout_speeds < 0) return 0;
  return mAcq->number_readout_speeds;
}

// Bytes one speed takes in mVerniers. Without a controller it is 0, and the USB vernier methods
// stop below 1 because they divide by it.
int EEFalcorData::VernierEntryBytes() {
  int total = 0;
  if (mMicro != nullptr) mMicro->GetTotalNumberVerniers(&total);
  return total;
}

int EEFalcorData::ReadFromUSBEEPROM(bool updateAcqData) {
  int pages = 0;
  GetNumberEEPROMPages(&pages);
  std::vector<uint8_t> image(static_cast<std::size_t>(pages) * kPageBytes + 1, 0);
  // A head whose EEPROM does not answer has no image to read: its settings
  // are not made up from an empty buffer.
  if (mMicro->I2CBurstRead(mBaseAddress, pages * kPageBytes, image.data()) != STATUS_SUCCESS) return kI2CError;
  // Page 1 sits at byte 0 in every version and delivers the version, which fixes the distance to
  // the pages after it.
  ReadPage1(image.data());
  const int pageSize = PageSizeForVersion(StructureVersion);
  ReadPage2(image.data() + pageSize);
  for (auto& name : CHPATTERN)
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) std::memset(name, 0, sizeof name);

  int vernierPages[4] = {};
  int vernierCount = 0;
  ReadUSBPages(image.data(), pages, pageSize, vernierPages, &vernierCount);

  int result = kSuccess;
  if (!VersionKnown(*this)) return kSuccess;  // reported by ReadFromEEPROM, nothing converted
  if (updateAcqData) result = UpdateAcqData(*mAcq);
  const int speeds = ReadingSpeeds();
  // Only the heads whose page map gives an amplifier a second vernier page
  // continue on the next one; elsewhere the next page is the second
  // amplifier's, as the writer puts it.
  const bool continued = ProductIn(mProductId, {17, 18});
  // Here a counts amplifiers and k counts pages. With 20 bytes per speed a 256-byte page holds 12
  // speeds, so 15 speeds on product 17 put 12 on one page and 3 on the next. mVernierCounter goes
  // on from 12 there, because it is cleared only once per amplifier.
  for (int a = 0, k = 0; k < vernierCount; ++a, ++k) {
    mVernierCounter = 0;
    ReadUSBVerniers(image.data() + vernierPages[k], a);
    if (continued && mVernierCounter < speeds && k + 1 < vernierCount) {
      ++k;
      ReadUSBVerniers(image.data() + vernierPages[k], a);
    }
  }
  return result;
}

// Walks the page map after page 2. The position moves on even when a page is not decoded, because
// every later page depends on it; the order and conditions here are the layout. Vernier pages are
// only noted, and the caller decodes them after the settings are updated.
int EEFalcorData::ReadUSBPages(uint8_t* image, int pages, int pageSize, int* vernierPages, int* vernierCount) {
  const std::size_t size = static_cast<std::size_t>(pages) * kPageBytes;
  const uint32_t v = StructureVersion;
  const int id = mProductId;
  const bool larger = IsLargerEEPROM();
  std::size_t at = 2 * static_cast<std::size_t>(pageSize);
  // A page is decoded only when all 256 bytes its codec may touch lie in
  // the image.
  auto fits = [&](int span) { return at + static_cast<std::size_t>(pageSize) * (span - 1) + kPageBytes <= size; };
  auto next = [&](int span) { at += static_cast<std::size_t>(pageSize) * span; };
  auto vernier = [&]() {
    if (*vernierCount < 4 && fits(1)) vernierPages[(*vernierCount)++] = static_cast<int>(at);
    next(1);
  };
  for (int k = 0; k < 3; ++k) {
    if (fits(1)) ReadCompensation(image + at, k, id);
    next(1);
  }
  if (fits(1)) ReadHRCompensation(image + at, id);
  next(1);
  if (larger) vernier();
  if (ProductIn(id, {17, 18})) vernier();
  if (ProductIn(id, {9, 15})) {
    if (fits(1)) {
      ReadUSBICCDData(image + at);
      ReadMCPGainTableData(image + at);
    }
    next(1);
  }
  if (ProductIn(id, {17, 18})) vernier();
  if (ProductIn(id, {7, 8})) {
    if (fits(1)) {
      const uint8_t* page = image + at;
      COLOUR_DELTA_X = page[88];
      COLOUR_DELTA_Y = page[89];
      AFE_OPTIONS = page[90];
      Get(AUTO_EM_GAIN_LEVEL, page + 91);
      Get(AUTO_EM_GAIN_WINDOW, page + 93);
      AUTO_EM_GAIN_CONTROL = page[95];
    }
    next(1);
  }
  // The second amplifier's page comes with two outputs. With one output, versions above 40 still
  // reserve a page here, which is stepped over.
  if (SENSOROUTPUTS == 2 && larger) vernier();
  if (SENSOROUTPUTS == 1 && v > 40) next(1);
  if (mMicro->IsBrevanType()) {
    if (fits(1)) ReadCCDVoltages(image + at);
    next(1);
  }
  if (fits(1)) {
    ReadGeneral10Data(image + at);
    ReadTempRateControl(image + at);
  }
  next(1);
  if (fits(1)) ReadAFE(image + at);
  next(1);
  if (fits(1)) ReadUSBGatrixData(image + at);
  next(1);
  // Gate widths get the count of bytes left in the image instead of a fits check, so the codec has
  // to keep to that length.
  if (at < size) ReadGateWidthData(image + at, size - at);
  next(1);
  if (pages > 16 && v > 29) {
    int (EEFalcorData::*const group[])(const uint8_t*) = {
        &EEFalcorData::ReadGeneral16Data, &EEFalcorData::ReadGeneral17Data, &EEFalcorData::ReadGeneral18Data,
        &EEFalcorData::ReadGeneral19Data, &EEFalcorData::ReadCountConvertSensitivities};
    for (auto codec : group) {
      if (fits(1)) (this->*codec)(image + at);
      next(1);
    }
  }
  if (pages > 21 && v > 33) {
    if (fits(2)) ExtractDynamicCDSOffsetData(image + at);
    next(2);
  }
  // Each optional group needs both room in the chip and a version that has it. This one spans nine
  // pages, 1 + 7 + 1.
  if (pages > 28 && v > 34) {
    if (fits(1)) ExtractR2HVConfigData(image + at);
    next(1);
    if (fits(7)) ExtractTimingChipRegisterData(image + at);
    next(7);
    if (fits(1)) ExtractTimingChipShortenConfigData(image + at);
    next(1);
  }
  if (pages > 31 && v > 36) {
    if (fits(2)) ExtractClockConfigData(image + at);
    next(2);
    if (fits(1)) ExtractPotsVoltagesData(image + at);
    next(1);
  }
  return 0;
}

int EEFalcorData::ReadPCIBlock(unsigned char address, uint8_t* block) {
  std::memset(block, 0, kPageBytes);
  unsigned char first = 0;
  // The addressed read of byte 0 leaves the chip's counter at byte 1, where the burst read goes on
  // for the other 255.
  mMicro->I2CRead(address, 0, &first);
  block[0] = first;
  return mMicro->I2CBurstRead(address, kPageBytes - 1, block + 1) == STATUS_SUCCESS ? kSuccess : kI2CError;
}

int EEFalcorData::ReadFromX24C16(bool updateAcqData) {
  int result = kSuccess;
  uint8_t block[kPageBytes];
  const unsigned char address = mBaseAddress;
  if (ReadPCIBlock(address, block) != kSuccess) result = kI2CError;
  if (ReadPage1(block) == 0) {
    // All pages share one block, so each must be decoded before the next read overwrites it. A
    // failure is remembered in result and stops the conversion, not the reading.
    auto read = [&](int offset) {
      if (ReadPCIBlock(static_cast<unsigned char>(address + offset), block) != kSuccess) result = kI2CError;
      return block;
    };
    ReadPage2(read(1));
    // Blocks 2 and 3 are left out: they hold the verniers, which ReadVerniers fetches once the
    // settings are updated.
    for (int k = 0; k < 3; ++k) ReadCompensation(read(4 + k), k, -1);
    ReadHRCompensation(read(7), -1);
    if (!updateAcqData || result != kSuccess || !VersionKnown(*this)) return result;
    result = UpdateAcqData(*mAcq);
    if (result == kSuccess) ReadVerniers();
    return result;
  }
  // Page 1 was not accepted, so the detector file stands in for the chip if it exists.
  const char* ini = mMicro->GetDetectorINIPath();
  if (FileExists(ini)) return ReadFromFile(ini);
  SetLastErrorText(ini);
  return kDetectorError;
}

int EEFalcorData::ReadFrom24LC256(bool updateAcqData) {
  int result = kSuccess;
  uint8_t block[kPageBytes];
  auto read = [&](int index) {
    const unsigned char select[2] = {static_cast<unsigned char>(index), 0};
    mMicro->I2CBurstWrite(k24LC256, 2, select);
    if (index == 0) Pace(kSelectSettleMs);
    std::memset(block, 0, sizeof block);
    if (mMicro->I2CBurstRead(k24LC256, kPageBytes, block) != STATUS_SUCCESS) result = kI2CError;
    return block;
  };
  // Unlike the X24C16 path, an unaccepted page 1 ends the read here without trying the detector
  // file.
  if (ReadPage1(read(0)) != 0) return kIdentityError;
  ReadPage2(read(1));
  for (int k = 0; k < 3; ++k) ReadCompensation(read(4 + k), k, -1);
  ReadHRCompensation(read(7), -1);
  if (StructureVersion > 13) {
    const uint8_t* page = read(8);
    float* flat = &SPEED_PREAMP_STATE[0][0][0];
    for (int i = 0; i < 24; ++i) Get(flat[i], page + EEOffset::SPEED1 + 4 * i);
    Get(BASELINE_TEMP_CAL, page + EEOffset::BASELINE_TEMP_CAL);
  }
  ReadGeneral10Data(read(9));
  if (updateAcqData && result == kSuccess && VersionKnown(*this)) {
    result = UpdateAcqData(*mAcq);
    if (result == kSuccess) ReadVerniers24LC256();
  }
  return result;
}

int EEFalcorData::ReadFromFile(const char* path) {
  // The C locale keeps the decimal point a point, whatever the host's settings, for the numbers in
  // the file.
  KelvoLocale locale("C");
  char copy[512] = {};
  std::snprintf(copy, sizeof copy, "%s", path != nullptr ? path : "");
  if (EEStruct::ReadFromFile(copy, mAcq, mProductId) != 0) {
    SetLastErrorText(copy);
    return kDetectorError;
  }
  if (!VersionKnown(*this)) return kSuccess;  // reported by ReadFromEEPROM
  const int result = UpdateAcqData(*mAcq);
  // In demo mode the verniers stay as they are and the controller gets no temperature settings.
  if (!mMicro->IsDemoMode()) {
    ReadVerniersFromFile(copy);
    UpdateUSBICCDTemperatureOffset(mMicro);
    SetTempTrip(mMicro);
  }
  return result;
}

int EEFalcorData::WriteToFile(const char* path) {
  KelvoLocale locale("C");
  char copy[512] = {};
  std::snprintf(copy, sizeof copy, "%s", path != nullptr ? path : "");
  const int r = EEStruct::WriteToFile(copy, mAcq, mProductId);
  // Verniers are added to the same file, and only when the structure was written.
  if (r == 0) {
    WriteVerniersToFile(copy);
    UpdateUSBICCDTemperatureOffset(mMicro);
    SetTempTrip(mMicro);
  }
  return r;
}

// ---- ICCD page: the intensifier fields of USB ICCD heads ----

namespace {
// Byte offsets within the page. The texts adjoin: 50 + 9 = 59, 59 + 8 = 67, 67 + 9 = 76, so a
// wider text would run into its neighbour.
constexpr int kIntensfType = 50, kIntensfSer = 59, kAnvisSer = 67, kTempOffset = 76, kMinMcpDac = 77;
constexpr int kMaxMcpDac = 78, kMinMcpVolt = 79, kMaxMcpVolt = 83, kByteTempOffset = 87, kTripHigh = 96;
constexpr int kTripHyst = 98, kTripLow = 136;
}  // namespace

int EEFalcorData::ReadUSBICCDData(const uint8_t* page) {
  if (mProductId != 9) return 0;
  GetText(INTENSF_TYPE, page + kIntensfType, 9);
  GetText(INTENSF_SER, page + kIntensfSer, 8);
  GetText(ANVIS_SER, page + kAnvisSer, 9);
  TEMP_OFFSET = page[kTempOffset];
  MIN_MCP_DAC = page[kMinMcpDac];
  MAX_MCP_DAC = page[kMaxMcpDac];
  Get(MIN_MCP_VOLT, page + kMinMcpVolt);
  Get(MAX_MCP_VOLT, page + kMaxMcpVolt);
  // The fields from here on depend on the version; in an older image they are not read and the
  // members keep their values.
  if (StructureVersion > 11) BYTE_TEMP_OFFSET = page[kByteTempOffset];
  if (StructureVersion > 16) {
    Get(TEMP_TRIP_HIGH, page + kTripHigh);
    Get(TEMP_TRIP_HYST, page + kTripHyst);
  }
  if (StructureVersion > 19) Get(TEMP_TRIP_LOW, page + kTripLow);
  UpdateUSBICCDTemperatureOffset(mMicro);
  SetTempTrip(mMicro);
  return 0;
}

int EEFalcorData::WriteUSBICCDData(uint8_t* page) {
  if (mProductId != 9) return 0;
  std::memcpy(page + kIntensfType, INTENSF_TYPE, 9);
  std::memcpy(page + kIntensfSer, INTENSF_SER, 8);
  std::memcpy(page + kAnvisSer, ANVIS_SER, 9);
  page[kTempOffset] = TEMP_OFFSET;
  page[kMinMcpDac] = MIN_MCP_DAC;
  page[kMaxMcpDac] = MAX_MCP_DAC;
  Put(page + kMinMcpVolt, MIN_MCP_VOLT);
  Put(page + kMaxMcpVolt, MAX_MCP_VOLT);
  if (StructureVersion > 11) page[kByteTempOffset] = BYTE_TEMP_OFFSET;
  if (StructureVersion > 16) {
    Put(page + kTripHigh, TEMP_TRIP_HIGH);
    Put(page + kTripHyst, TEMP_TRIP_HYST);
  }
  if (StructureVersion > 19) Put(page + kTripLow, TEMP_TRIP_LOW);
  UpdateUSBICCDTemperatureOffset(mMicro);
  SetTempTrip(mMicro);
  return 0;
}

// ---- Verniers ----

int EEFalcorData::ReadUSBVerniers(const uint8_t* page, int amplifier) {
  const int e = VernierEntryBytes();
  if (e < 1 || mAcq == nullptr) return 1;
  const int perPage = GetUSBPageSize() / e;
  const int speeds = ReadingSpeeds();
  for (int i = 0; i < perPage && mVernierCounter < speeds; ++i, ++mVernierCounter) {
    // Amplifiers follow each other in memory, each with all its speeds. With 20 bytes and 3
    // speeds, speed 2 of amplifier 1 lies at 20 * (3 + 2) = 100. An entry that would pass the
    // array's end is skipped, but its speed still counts.
    const long at = static_cast<long>(e) * (static_cast<long>(speeds) * amplifier + mVernierCounter);
    if (at < 0 || at + e > static_cast<long>(sizeof mAcq->mVerniers)) continue;
    std::memcpy(mAcq->mVerniers + at, page + e * i, static_cast<std::size_t>(e));
  }
  return 1;
}

int EEFalcorData::WriteUSBVerniers(uint8_t* page, int amplifier) {
  const int e = VernierEntryBytes();
  if (e < 1 || mAcq == nullptr) return 1;
  const int perPage = GetUSBPageSize() / e;
  const int speeds = ReadingSpeeds();
  for (int i = 0; i < perPage && mVernierCounter < speeds; ++i, ++mVernierCounter) {
    const long at = static_cast<long>(e) * (static_cast<long>(speeds) * amplifier + mVernierCounter);
    if (at < 0 || at + e > static_cast<long>(sizeof mAcq->mVerniers)) continue;
    std::memcpy(page + e * i, mAcq->mVerniers + at, static_cast<std::size_t>(e));
  }
  return 1;
}

namespace {
// Speeds whose vernier records a PCI block holds.
int PCISpeeds(int speeds) { return std::min(speeds, kPCIVerniersPerBlock); }

uint8_t* PCIEntry(AcqData& acq, int e, int index) {
  // Entries lie e bytes apart but 43 are copied, so the check uses 43. Null means the entry does
  // not fit, and callers skip the copy.
  const long at = static_cast<long>(e) * index;
  if (index < 0 || at + kPCIVernierEntry > static_cast<long>(sizeof acq.mVerniers)) return nullptr;
  return acq.mVerniers + at;
}

char* PCILabel(AcqData& acq, int index) {
  constexpr int labels = static_cast<int>(sizeof acq.mVernierSpeedNames / sizeof acq.mVernierSpeedNames[0]);
  return index >= 0 && index < labels ? acq.mVernierSpeedNames[index] : nullptr;
}

// The buffer out must hold 8 bytes. Prefix and speed are cut to 7 characters and padded with
// zeros, so a prefix of A and a speed of 2.5 give A2.5.
void SpeedLabel(AcqData& acq, int speed, char* out) {
  int channel = acq.readout_channel[speed];
  if (channel < 0 || channel >= AcqData::kMaxChannels) channel = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%s%g", acq.mADChannels[channel].mSpeedPrefix,
                static_cast<double>(acq.readout_speed[speed]));
  std::memset(out, 0, kPCILabel + 1);
  std::memcpy(out, text, std::min<std::size_t>(std::strlen(text), kPCILabel));
}
}  // namespace

int EEFalcorData::ReadVerniers() {
  if (mAcq == nullptr) return 1;
  const int e = VernierEntryBytes();
  const int speeds = ReadingSpeeds();
  const int stored = PCISpeeds(speeds);
  int last = 1;
  for (int a = 0; a < (mAcq->mNumAmplifiers == 2 ? 2 : 1); ++a) {
    // The first amplifier's records are in block 2, the second's in block 3.
    const unsigned char device = static_cast<unsigned char>(mBaseAddress + 2 + a);
    int r = 0;
    for (int i = 0; i < stored; ++i, r += kPCIVernierRecord) {
      char label[kPCILabel + 2] = {};
      last = mMicro->ReadString(label, kPCILabel, device, static_cast<unsigned char>(r));
      if (char* slot = PCILabel(*mAcq, speeds * a + i)) std::snprintf(slot, 10, "%s", label);
      Pace(kPaceMs);
      unsigned char dummy = 0;
      // Reads the label's last byte only to move the chip's counter to the first vernier byte,
      // where the burst read starts.
      mMicro->I2CRead(device, static_cast<unsigned char>(r + kPCILabel - 1), &dummy);
      Pace(kPaceMs);
      uint8_t entry[kPCIVernierEntry] = {};
      if (mMicro->I2CBurstRead(device, kPCIVernierEntry, entry) == STATUS_SUCCESS)
        if (uint8_t* to = PCIEntry(*mAcq, e, speeds * a + i)) std::memcpy(to, entry, kPCIVernierEntry);
      Pace(kPaceMs);
    }
  }
  return last == 0 ? 0 : 1;
}

int EEFalcorData::WriteVerniers() {
  if (mAcq == nullptr) return 1;
  const int e = VernierEntryBytes();
  const int speeds = ReadingSpeeds();
  const int stored = PCISpeeds(speeds);
  int last = 1;
  for (int a = 0; a < (mAcq->mNumAmplifiers == 2 ? 2 : 1); ++a) {
    const unsigned char device = static_cast<unsigned char>(mBaseAddress + 2 + a);
    int r = 0;
    for (int i = 0; i < stored; ++i, r += kPCIVernierRecord) {
      char label[kPCILabel + 1];
      SpeedLabel(*mAcq, i, label);
      // The label goes first: with its end zero a 7-character label takes 8 bytes and covers the
      // first vernier byte, which the loop below then writes.
      last = mMicro->WriteString(label, static_cast<int>(std::strlen(label)) + 1, device, static_cast<unsigned char>(r));
      Pace(kPaceMs);
      const uint8_t* entry = PCIEntry(*mAcq, e, speeds * a + i);
      for (int j = 0; j < kPCIVernierEntry && entry != nullptr; ++j) {
        mMicro->I2CWrite(device, static_cast<unsigned char>(r + kPCILabel + j), entry[j]);
        Pace(kPaceMs);
      }
    }
  }
  return last == 0 ? 0 : 1;
}

int EEFalcorData::ReadVerniers24LC256() {
  if (mAcq == nullptr) return 1;
  const int e = VernierEntryBytes();
  const int speeds = ReadingSpeeds();
  const int stored = PCISpeeds(speeds);
  for (int a = 0; a < (mAcq->mNumAmplifiers == 2 ? 2 : 1); ++a) {
    const unsigned char select[2] = {static_cast<unsigned char>(2 + a), 0};
    // One select serves all records of an amplifier. The chip's counter moves on by 50 with each
    // burst, so no other access to it may come between.
    mMicro->I2CBurstWrite(k24LC256, 2, select);
    for (int i = 0; i < stored; ++i) {
      uint8_t record[kPCIVernierRecord] = {};
      mMicro->I2CBurstRead(k24LC256, kPCIVernierRecord, record);
      if (char* slot = PCILabel(*mAcq, speeds * a + i)) {
        std::memset(slot, 0, 10);
        std::memcpy(slot, record, kPCILabel);
      }
      if (uint8_t* to = PCIEntry(*mAcq, e, speeds * a + i)) std::memcpy(to, record + kPCILabel, kPCIVernierEntry);
      Pace(kPaceMs);
    }
  }
  return 1;
}

int EEFalcorData::WriteVerniers24LC256() {
  if (mAcq == nullptr) return 1;
  const int e = VernierEntryBytes();
  const int speeds = ReadingSpeeds();
  const int stored = PCISpeeds(speeds);
  int failures = 0;
  for (int a = 0; a < (mAcq->mNumAmplifiers == 2 ? 2 : 1); ++a) {
    int r = 0;
    for (int i = 0; i < stored; ++i, r += kPCIVernierRecord) {
      uint8_t record[kPCIVernierRecord] = {};
      char label[kPCILabel + 1];
      SpeedLabel(*mAcq, i, label);
      std::memcpy(record, label, kPCILabel);
      if (const uint8_t* entry = PCIEntry(*mAcq, e, speeds * a + i))
        std::memcpy(record + kPCILabel, entry, kPCIVernierEntry);
      for (int j = 0; j < kPCIVernierRecord; ++j) {
        // Every byte is sent with its own address and followed by a wait. Offsets reach 200 + 49 =
        // 249 and fit in one byte.
        const unsigned char data[3] = {static_cast<unsigned char>(2 + a), static_cast<unsigned char>(r + j), record[j]};
        if (mMicro->I2CBurstWrite(k24LC256, 3, data) != STATUS_SUCCESS) ++failures;
        Pace(kPaceMs);
      }
    }
  }
  return failures == 0 ? 1 : 0;
}

// Both file directions use this walk, so section and key names cannot drift apart. The visitor
// gets a reference to the byte and may change it.
void EEFalcorData::ForEachVernierKey(const std::function<void(const char*, const char*, uint8_t&)>& visit) {
  if (mAcq == nullptr || mMicro == nullptr) return;
  int m = 0;
  bool perGain = false;
  const int channel = std::max(0, std::min(3, static_cast<int>(mAcq->readout_channel[0])));
  mMicro->GetNumberVerniers(CHTYPE[channel][0], static_cast<int>(StructureVersion), &m, &perGain);
  // With 4 verniers and 3 gains, for example, a speed has 12 bytes under the keys 64 to 75.
  if (perGain) m *= std::max(1, mAcq->GetNumberPreAmpGains());
  const int e = VernierEntryBytes();
  if (m < 1 || e < 1) return;
  const int speeds = ReadingSpeeds();
  for (int a = 0; a < mAcq->mNumAmplifiers; ++a)
    for (int i = 0; i < speeds && i < AcqData::kMaxReadoutSpeeds; ++i) {
      char section[96], key[16];
      int c = mAcq->readout_channel[i];
      if (c < 0 || c >= AcqData::kMaxChannels) c = 0;
      std::snprintf(section, sizeof section, "%s%g%s", mAcq->mADChannels[c].mSpeedPrefix,
                    static_cast<double>(mAcq->readout_speed[i]), a > 0 ? "-HR" : "");
      for (int j = 0; j < m && j < e; ++j) {
        const long at = static_cast<long>(e) * (static_cast<long>(speeds) * a + i) + j;
        if (at >= static_cast<long>(sizeof mAcq->mVerniers)) break;
        std::snprintf(key, sizeof key, "%d", 64 + j);
        visit(section, key, mAcq->mVerniers[at]);
      }
    }
}

int EEFalcorData::ReadVerniersFromFile(const char* path) {
  if (path == nullptr) return 0;
  ForEachVernierKey([path](const char* section, const char* key, uint8_t& byte) {
    // A key the file does not have gives 8.
    byte = static_cast<uint8_t>(GetPrivateProfileInt(section, key, 8, path));
  });
  return 0;
}

int EEFalcorData::WriteVerniersToFile(const char* path) {
  if (path == nullptr) return 0;
  ForEachVernierKey([path](const char* section, const char* key, uint8_t& byte) {
    char value[16];
    std::snprintf(value, sizeof value, "%d", byte);
    WritePrivateProfileString(section, key, value, path);
  });
  return 0;
}
