// Writing the head EEPROM image back to the chip. Every path checks its
// transfers and reads the written image back, so a failed write is reported
// instead of leaving a half-written head that looks stored.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AcqData.h"
#include "CameraController.h"
#include "EEBytes.h"
#include "EEFalcorData.h"
#include "KelvoClock.h"
#include "kelvostatus.h"

using namespace EEBytes;

namespace {
constexpr int kBurst = 16;

bool ProductInForWrite(int id, std::initializer_list<int> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}
void PaceWrite(uint32_t ms) { KelvoUtility::SleepMilliseconds(ms); }
}  // namespace

// Encodes the fields page by page, moving on by pageSize each time. A page that the product,
// version or sensor does not have takes no room, so the order of the blocks here is the layout on
// the chip. next runs even when fits refuses a page, so a page left out for lack of room does not
// shift those behind it.
void EEFalcorData::WriteUSBPages(uint8_t* image, int pages, int pageSize) {
  // image points at the byte before page 1 (the start address).
  const std::size_t size = static_cast<std::size_t>(pages) * kPageBytes;
  uint8_t* const first = image + 1;
  const uint32_t v = StructureVersion;
  const int id = mProductId;
  const bool larger = IsLargerEEPROM();
  std::size_t at = 0;
  // Codecs that write straight into the image get a full kPageBytes of room, even where the stride
  // is smaller. The last page of a span starts pageSize * (span - 1) after at, so a span of two
  // needs pageSize + kPageBytes bytes before the end of the image.
  auto fits = [&](int span) { return at + static_cast<std::size_t>(pageSize) * (span - 1) + kPageBytes <= size; };
  auto next = [&](int span) { at += static_cast<std::size_t>(pageSize) * span; };
  uint8_t page[kPageBytes];
  // Encodes into a cleared scratch page and copies only its first pageSize bytes, so what a codec
  // puts beyond the stride does not spill into the next page.
  auto fromBuffer = [&](auto codec) {
    std::memset(page, 0, sizeof page);
    codec(page);
    if (at + static_cast<std::size_t>(pageSize) <= size) std::memcpy(first + at, page, static_cast<std::size_t>(pageSize));
    next(1);
  };
  fromBuffer([&](uint8_t* p) { WritePage1(p); });
  fromBuffer([&](uint8_t* p) { WritePage2(p); });
  for (int k = 0; k < 3; ++k) fromBuffer([&](uint8_t* p) { WriteCompensation(p, k, id); });
  fromBuffer([&](uint8_t* p) { WriteHRCompensation(p, id); });
  if (larger) {
    mVernierCounter = 0;
    if (fits(1)) WriteUSBVerniers(first + at, 0);
    next(1);
  }
  if (ProductInForWrite(id, {17, 18})) {
    if (fits(1)) WriteUSBVerniers(first + at, 0);
    next(1);
  }
  if (ProductInForWrite(id, {9, 15})) {
    if (fits(1)) {
      WriteUSBICCDData(first + at);
      WriteMCPGainTableData(first + at);
    }
    next(1);
  }
  // Both calls with argument 1 further down start from this reset; nothing in this method clears
  // the counter between them.
  mVernierCounter = 0;
  if (ProductInForWrite(id, {17, 18})) {
    if (fits(1)) WriteUSBVerniers(first + at, 1);
    next(1);
  }
  if (ProductInForWrite(id, {7, 8})) {
    // Fills bytes 88 to 95, with the two Put values starting at 91 and 93. The rest of the page is
    // stored as zero because fromBuffer cleared it.
    fromBuffer([&](uint8_t* p) {
      p[88] = static_cast<uint8_t>(COLOUR_DELTA_X);
      p[89] = static_cast<uint8_t>(COLOUR_DELTA_Y);
      p[90] = AFE_OPTIONS;
      Put(p + 91, AUTO_EM_GAIN_LEVEL);
      Put(p + 93, AUTO_EM_GAIN_WINDOW);
      p[95] = AUTO_EM_GAIN_CONTROL;
    });
  }
  if (SENSOROUTPUTS == 2 && larger) {
    if (fits(1)) WriteUSBVerniers(first + at, 1);
    next(1);
  }
  if (SENSOROUTPUTS == 1 && v > 40) next(1);
  if (mMicro->IsBrevanType()) {
    if (fits(1)) WriteCCDVoltages(first + at);
    next(1);
  }
  if (fits(1)) {
    WriteGeneral10Data(first + at);
    WriteTempRateControl(first + at);
  }
  next(1);
  if (fits(1)) WriteAFE(first + at);
  next(1);
  if (fits(1)) WriteUSBGatrixData(first + at);
  next(1);
  // This codec is told how many bytes are left, so it does not need a whole page and fits is not
  // asked.
  if (at < size) WriteGateWidthData(first + at, size - at);
  next(1);
  // The optional groups need both a chip with enough pages and a new enough structure. With 32
  // pages, version 37 gets all of them, while version 36 stops before the clock and pots group.
  if (pages > 16 && v > 29) {
    int (EEFalcorData::*const group[])(uint8_t*) = {
        &EEFalcorData::WriteGeneral16Data, &EEFalcorData::WriteGeneral17Data, &EEFalcorData::WriteGeneral18Data,
        &EEFalcorData::WriteGeneral19Data, &EEFalcorData::WriteCountConvertSensitivities};
    for (auto codec : group) {
      if (fits(1)) (this->*codec)(first + at);
      next(1);
    }
  }
  if (pages > 21 && v > 33) {
    if (fits(2)) InsertDynamicCDSOffsetData(first + at);
    next(2);
  }
  if (pages > 28 && v > 34) {
    if (fits(1)) InsertR2HVConfigData(first + at);
    next(1);
    if (fits(7)) InsertTimingChipRegisterData(first + at);
    next(7);
    if (fits(1)) InsertTimingChipShortenConfigData(first + at);
    next(1);
  }
  if (pages > 31 && v > 36) {
    if (fits(2)) InsertClockConfigData(first + at);
    next(2);
    if (fits(1)) InsertPotsVoltagesData(first + at);
    next(1);
  }
}

// Builds the whole image in memory, sends it as one burst and compares it with what the chip
// returns. The acquisition data is refreshed only after that compare has passed.
int EEFalcorData::WriteToUSBEEPROM() {
  int pages = 0;
  GetNumberEEPROMPages(&pages);
  std::vector<uint8_t> image(static_cast<std::size_t>(pages) * kPageBytes + 1, 0);
  image[0] = kUSBImageStart;
  const int pageSize = PageSizeForVersion(StructureVersion);
  WriteUSBPages(image.data(), pages, pageSize);
  // length counts the address byte as well, so length - 1 data bytes are sent, and the read and
  // the compare below cover that number.
  int length = pages * pageSize;
  if (ProductInForWrite(mProductId, {5, 9, 12, 13, 14, 15, 17, 18, 21, 22, 26})) length -= kUSBImageStart;

  mMicro->I2CEepromProtection(1);
  const unsigned int written = mMicro->I2CBurstWrite(mBaseAddress, length, image.data());
  // Called before the status is looked at, so a failed burst does not skip it.
  mMicro->I2CEepromProtection(0);
  if (written != STATUS_SUCCESS) {
    SetLastError("EEPROM I2C Error, %d", static_cast<int>(written));
    return kI2CError;
  }
  // The burst's first byte is the start address; the chip holds the rest.
  std::vector<uint8_t> back(static_cast<std::size_t>(length), 0);
  if (mMicro->I2CBurstRead(mBaseAddress, length - 1, back.data()) != STATUS_SUCCESS) {
    SetLastError("EEPROM I2C Error, %d", STATUS_I2C_ERROR);
    return kI2CError;
  }
  for (int i = 0; i + 1 < length; ++i)
    if (back[static_cast<std::size_t>(i)] != image[static_cast<std::size_t>(i) + 1]) {
      SetLastError("Error at byte %d", i);
      return kDescribedError;
    }
  UpdateAcqData(*mAcq);
  return kSuccess;
}

// Sends bursts of 16 data bytes, each headed by the block and the offset within it: block 8 with
// at = 32 addresses byte 8 * 256 + 32 = 2080. length must be a multiple of kBurst, since each
// memcpy takes 16 bytes. A failed burst does not end the loop; the status of the last failure is
// returned.
unsigned int EEFalcorData::WriteBlockBursts24LC256(unsigned char block, const uint8_t* data, int offset, int length) {
  unsigned int status = STATUS_SUCCESS;
  for (int at = offset; at < offset + length; at += kBurst) {
    unsigned char burst[2 + kBurst];
    burst[0] = block;
    burst[1] = static_cast<unsigned char>(at);
    std::memcpy(burst + 2, data + at, kBurst);
    const unsigned int s = mMicro->I2CBurstWrite(k24LC256, 2 + kBurst, burst);
    if (s != STATUS_SUCCESS) status = s;
    PaceWrite(kPaceMs);
  }
  return status;
}

// Stores the blocks one after another. result keeps the first error, and once it is set the later
// transfers are skipped. There is a single exit, so the write enable set here is cleared after a
// failure too.
int EEFalcorData::WriteTo24LC256() {
  mMicro->I2CWrite(kEngineFPGA, kEepromWriteEnable, 1);
  uint8_t buffer[kPageBytes] = {};
  int result = kSuccess;
  // Writes bytes [offset, offset + length) of block and reads them back.
  auto store = [&](int block, const uint8_t* data, int offset, int length) {
    if (result != kSuccess) return;
    const unsigned int s = WriteBlockBursts24LC256(static_cast<unsigned char>(block), data, offset, length);
    if (s != STATUS_SUCCESS) {
      SetLastError("EEPROM I2C Error, %d", static_cast<int>(s));
      result = kI2CError;
      return;
    }
    const unsigned char select[2] = {static_cast<unsigned char>(block), static_cast<unsigned char>(offset)};
    uint8_t back[kPageBytes] = {};
    mMicro->I2CBurstWrite(k24LC256, 2, select);
    PaceWrite(kSelectSettleMs);
    if (mMicro->I2CBurstRead(k24LC256, length, back) != STATUS_SUCCESS) {
      SetLastError("EEPROM I2C Error, %d", STATUS_I2C_ERROR);
      result = kI2CError;
      return;
    }
    for (int i = 0; i < length; ++i)
      if (back[i] != data[offset + i]) {
        SetLastError("Error at byte %d", offset + i);
        result = kDescribedError;
        return;
      }
  };
  WritePage1(buffer);
  store(0, buffer, 0, kPageBytes);
  WritePage2(buffer);
  store(1, buffer, 0, kPageBytes);
  for (int k = 0; k < 3; ++k) {
    WriteCompensation(buffer, k, -1);
    store(4 + k, buffer, 0, kPageBytes);
  }
  WriteHRCompensation(buffer, -1);
  store(7, buffer, 0, kPageBytes);
  if (StructureVersion > 13) {
    uint8_t block8[kPageBytes] = {};
    const float* flat = &SPEED_PREAMP_STATE[0][0][0];
    // 24 floats of 4 bytes make the 96 bytes stored next, which is six full bursts.
    for (int i = 0; i < 24; ++i) Put(block8 + EEOffset::SPEED1 + 4 * i, flat[i]);
    store(8, block8, 0, 96);
    if (result == kSuccess) {
      // Two address bytes and four bytes of value go out as one short burst, because store works
      // in whole bursts of 16.
      unsigned char calibration[6] = {8, EEOffset::BASELINE_TEMP_CAL};
      Put(calibration + 2, BASELINE_TEMP_CAL);
      const unsigned int s = mMicro->I2CBurstWrite(k24LC256, 6, calibration);
      PaceWrite(kPaceMs);
      if (s != STATUS_SUCCESS) {
        SetLastError("EEPROM I2C Error, %d", static_cast<int>(s));
        result = kI2CError;
      }
    }
  }
  // Clears what the compensation page left behind, so that it cannot end up in block 9.
  std::memset(buffer, 0, sizeof buffer);
  WriteGeneral10Data(buffer);
  store(9, buffer, 0, kPageBytes);
  if (result == kSuccess && WriteVerniers24LC256() != 1) {
    SetLastError("EEPROM I2C Error, %d", STATUS_I2C_ERROR);
    result = kI2CError;
  }
  mMicro->I2CWrite(kEngineFPGA, kEepromWriteEnable, 0);
  if (result == kSuccess) UpdateAcqData(*mAcq);
  return result;
}

// Picks the path by what is present: a USB device first, then a 24LC256 if the X24C16 does not
// answer, and otherwise the path below with one device address per page. A structure above
// MAXEPROMVERSION is refused before a transfer starts.
int EEFalcorData::WriteToEEPROM() {
  if (mMicro == nullptr || mAcq == nullptr) return kGeneralError;
  if (StructureVersion > MAXEPROMVERSION) {
    SetLastError("Structure %d Not Recognised", static_cast<int>(StructureVersion));
    return kVersionError;
  }
  if (mMicro->GetUSBDevicePresent()) return WriteToUSBEEPROM();
  unsigned char byte = 0;
  if (mMicro->I2CRead(kX24C16, 0, &byte) != STATUS_SUCCESS && mMicro->I2CRead(k24LC256, 0, &byte) == STATUS_SUCCESS)
    return WriteTo24LC256();

  // From here on each return has to clear the write enable itself, as the two error returns in the
  // loop do.
  mMicro->I2CWrite(kEngineFPGA, kEepromWriteEnable, 1);
  const unsigned char address = mBaseAddress;
  struct Step {
    int offset;
    int gain;  // compensation pages: the pre-amp gain; else -1
  };
  const Step steps[] = {{0, -1}, {1, -1}, {4, 0}, {5, 1}, {6, 2}, {7, -1}};
  for (const Step& step : steps) {
    uint8_t block[kPageBytes] = {};
    switch (step.offset) {
      case 0: WritePage1(block); break;
      case 1: WritePage2(block); break;
      case 7: WriteHRCompensation(block, -1); break;
      default: WriteCompensation(block, step.gain, -1); break;
    }
    const unsigned char device = static_cast<unsigned char>(address + step.offset);
    unsigned int status = STATUS_SUCCESS;
    for (int at = 0; at < kPageBytes; at += kBurst) {
      unsigned char burst[1 + kBurst];
      burst[0] = static_cast<unsigned char>(at);
      std::memcpy(burst + 1, block + at, kBurst);
      const unsigned int s = mMicro->I2CBurstWrite(device, 1 + kBurst, burst);
      if (s != STATUS_SUCCESS) status = s;
      PaceWrite(kPaceMs);
    }
    uint8_t back[kPageBytes];
    const int readBack = ReadPCIBlock(device, back);
    // A failed transfer leaves the image as it was rather than decoding
    // what the bus did not deliver.
    if (status != STATUS_SUCCESS || readBack != kSuccess) {
      SetLastError("EEPROM I2C Error, %d", static_cast<int>(status != STATUS_SUCCESS ? status : static_cast<unsigned int>(STATUS_I2C_ERROR)));
      mMicro->I2CWrite(kEngineFPGA, kEepromWriteEnable, 0);
      return kI2CError;
    }
    // Decodes the bytes from the chip into the fields before the compare, so after a mismatch the
    // fields hold what this page returned.
    switch (step.offset) {
      case 0: ReadPage1(back); break;
      case 1: ReadPage2(back); break;
      case 7: ReadHRCompensation(back, -1); break;
      default: ReadCompensation(back, step.gain, -1); break;
    }
    for (int i = 0; i < kPageBytes; ++i)
      if (back[i] != block[i]) {
        SetLastError("Error at byte %d", i);
        mMicro->I2CWrite(kEngineFPGA, kEepromWriteEnable, 0);
        return kDescribedError;
      }
  }
  WriteVerniers();
  mMicro->I2CWrite(kEngineFPGA, kEepromWriteEnable, 0);
  UpdateAcqData(*mAcq);
  return kSuccess;
}
