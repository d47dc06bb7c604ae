// The head EEPROM image of a camera, bound to the slot's controller and
// settings record: reads it from the USB camera, from one of the two EEPROM
// chips of a PCI head or from its INI text copy, and writes it back.
#ifndef KELVO_HEAD_EEFALCORDATA_H
#define KELVO_HEAD_EEFALCORDATA_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "EEStruct.h"

class AcqData;
class ICameraController;

class EEFalcorData : public EEStruct {
 public:
  // Offset of the structure version in page 1 (for GetByteDataValue).
  static constexpr int EPROMVER = EEOffset::EPROMVER;
  static constexpr int kLastErrorLength = 240;
  // Result codes of the reading operations.
  enum Result : int {
    kSuccess = 0, kGeneralError = 1, kI2CError = 2, kPatternError = 3, kMasterError = 4, kIdentityError = 5,
    kDescribedError = 6, kDetectorError = 7, kNoVerticalSpeeds = 8, kVersionError = 9
  };

  EEFalcorData(ICameraController* controller, AcqData* data);
  ~EEFalcorData();
  EEFalcorData(const EEFalcorData&) = delete;
  EEFalcorData& operator=(const EEFalcorData&) = delete;
  // A new image the caller owns; DeleteEEFalcorData destroys one (null is
  // ignored).
  static EEFalcorData* CreateEEFalcorData(ICameraController* controller, AcqData* data) {
    return new EEFalcorData(controller, data);
  }
  static void DeleteEEFalcorData(EEFalcorData* image) { delete image; }

  // ---- Whole image ----
  // The text copy when [System] MeMeMe is 1 or more or in demo mode, else
  // the USB camera or the PCI head's chip; 9 for a structure version above
  // 42 ("Structure %d Not Recognised"), checked before the image reaches the
  // slot's settings.
  int ReadFromEEPROM(bool updateAcqData);
  int ReadFromUSBEEPROM(bool updateAcqData);
  int ReadFromX24C16(bool updateAcqData);
  int ReadFrom24LC256(bool updateAcqData);
  // Writes the image back to the chip and reads it back where the chip
  // allows; 0, 2 for a failed transfer, 6 for a read-back mismatch ("Error
  // at byte %d"), 9 for an unknown structure version. The text of a failure
  // stays in the last error text.
  int WriteToEEPROM();
  int WriteToUSBEEPROM();
  int WriteTo24LC256();
  int ReadFromFile(const char* path);
  int WriteToFile(const char* path);
  // Turns the image into the slot's settings and loads the head's master and
  // pattern files into the slot's pattern generator: 0 on success, 3 a
  // pattern file cannot be had, 4 the master file cannot be had, 5 the
  // identity is not "Kelvo" (nothing changed), 8 no vertical shift time lies
  // within the head's limits. The last error text names the failing file.
  int UpdateAcqData(AcqData& acq);
  // The cooling rate limits of the image into acq and the controller; 0.
  int SetupTemperatureRateControl(AcqData& acq);
  // Length of "<text> not present"; nothing is shown.
  int MsgBox(const char* text);

  // ---- Verniers ----
  int ReadUSBVerniers(const uint8_t* page, int amplifier);
  int WriteUSBVerniers(uint8_t* page, int amplifier);
  int ReadVerniers();
  int WriteVerniers();
  int ReadVerniers24LC256();
  int WriteVerniers24LC256();
  int ReadVerniersFromFile(const char* path);
  int WriteVerniersToFile(const char* path);
  int addSingleAmplifierVernierOffset(int position, int pageSize) const;

  // ---- Single values straight from the chip ----
  void GetEepromString(char* buffer, int length, int offset, int page);
  int GetSerialNumber();
  // One byte at offset of page, as a signed value (EPROMVER, 0 gives the
  // structure version).
  unsigned char GetByteDataValue(int offset, int page);
  int EPROMIntValue(int page, int offset);
  int NumberOfHorizontalPixels(AcqData& acq);
  int NumberOfHorizontalPixels();
  int NumberOfVerticalPixels();
  int GetTemperatureCircuitVersion();
  int GetUSBPageSize();
  void GetNumberEEPROMPages(int* pages) const;
  bool IsLargerEEPROM() const;
  int GetActualGeneral16Page();
  unsigned char GetBaseAddress();
  uint32_t ReadSaturationCount();
  unsigned int WriteSaturationCount(uint32_t count);

  // ---- Extension page codecs: each checks its own product and version
  // conditions and answers 0 ----
  int ReadGeneral10Data(const uint8_t* page);
  int WriteGeneral10Data(uint8_t* page);
  int ReadTempRateControl(const uint8_t* page);
  int WriteTempRateControl(uint8_t* page);
  int ReadCCDVoltages(const uint8_t* page);
  int WriteCCDVoltages(uint8_t* page);
  int ReadMCPGainTableData(const uint8_t* page);
  int WriteMCPGainTableData(uint8_t* page);
  int ReadUSBICCDData(const uint8_t* page);
  int WriteUSBICCDData(uint8_t* page);
  int ReadUSBGatrixData(const uint8_t* page);
  int WriteUSBGatrixData(uint8_t* page);
  // available: bytes of the image from the page's start on.
  int ReadGateWidthData(const uint8_t* page, std::size_t available = kPageBytes);
  int WriteGateWidthData(uint8_t* page, std::size_t available = kPageBytes);
  int ReadGeneral16Data(const uint8_t* page);
  int WriteGeneral16Data(uint8_t* page);
  int ReadGeneral17Data(const uint8_t* page);
  int WriteGeneral17Data(uint8_t* page);
  int ReadGeneral18Data(const uint8_t* page);
  int WriteGeneral18Data(uint8_t* page);
  int ReadGeneral19Data(const uint8_t* page);
  int WriteGeneral19Data(uint8_t* page);
  int ReadCountConvertSensitivities(const uint8_t* page);
  int WriteCountConvertSensitivities(uint8_t* page);
  int ExtractDynamicCDSOffsetData(const uint8_t* page);
  int InsertDynamicCDSOffsetData(uint8_t* page);
  int ExtractR2HVConfigData(const uint8_t* page);
  int InsertR2HVConfigData(uint8_t* page);
  int ExtractTimingChipRegisterData(const uint8_t* page);
  int InsertTimingChipRegisterData(uint8_t* page);
  int ExtractTimingChipShortenConfigData(const uint8_t* page);
  int InsertTimingChipShortenConfigData(uint8_t* page);
  int ExtractClockConfigData(const uint8_t* page);
  int InsertClockConfigData(uint8_t* page);
  int ExtractPotsVoltagesData(const uint8_t* page);
  int InsertPotsVoltagesData(uint8_t* page);

  bool IsStructureValid() const { return mStructureValid; }
  const char* GetLastError() const { return mLastError; }
  // The text of a reading result, with the last error text in place of the
  // name or detail that the result leaves open.
  std::string getLastErrorString(int result) const;
  int GetProductId() const { return mProductId; }
  int GetVernierCounter() const { return mVernierCounter; }

  // What the slot's bring-up hands the controller.
  int32_t GetCoolingType() const { return COOLERTYPE; }
  int16_t GetMaxTemp() const { return MAX_TEMP; }
  int16_t GetMinTemp() const { return MIN_TEMP; }
  int8_t GetTempOffset() const { return TEMPOFFSETS[1]; }
  // Three characters, not necessarily terminated.
  char* GetSystemConfig() { return HDVERSION; }

 private:
  // The bus addresses, register and pauses that reading and writing the
  // image on the camera share.
  static constexpr unsigned char kX24C16 = 0x50, k24LC256 = 0x51;
  static constexpr unsigned char kEngineFPGA = 0x70, kEepromWriteEnable = 0xFB;
  static constexpr int kUSBImageStart = 8;
  static constexpr uint32_t kPaceMs = 10, kSelectSettleMs = 50;

  // A page of the image, the page map walked by the USB reader and writer.
  int ReadPCIBlock(unsigned char address, uint8_t* block);
  int ReadUSBPages(uint8_t* image, int pages, int pageSize, int* vernierPages, int* vernierCount);
  void WriteUSBPages(uint8_t* image, int pages, int pageSize);
  void SetLastError(const char* format, int value);
  void SetLastErrorText(const char* text);
  unsigned int WriteBlockBursts24LC256(unsigned char block, const uint8_t* data, int offset, int length);
  int VernierEntryBytes();
  // Each vernier byte of the text copy with its section and key.
  void ForEachVernierKey(const std::function<void(const char*, const char*, uint8_t&)>& visit);
  int ReadingSpeeds() const;
  // The readout part of UpdateAcqData: channels, pattern files, vertical
  // shift speeds and the full-image area; 0, 3, 4 or 8.
  int UpdateReadoutSettings(AcqData& acq);
  // The parts of UpdateAcqData before the readout: the head's identity and
  // model text with what follows from them, the sensor geometry, and the CDS
  // and pre-amp tables; after it, the tables only newer structure versions
  // carry.
  void UpdateHeadIdentity(AcqData& acq);
  void UpdateGeometry(AcqData& acq);
  void UpdateCDSTables(AcqData& acq);
  void UpdateNewerHardwareTables(AcqData& acq);
  // Fills channel record index from the image's channel; false when the
  // file name it composes (path) is refused.
  bool FillChannel(AcqData& acq, int channel, int index, const std::string& directory, std::string& path);
  int FindVerticalSpeeds(AcqData& acq, int lines);

  ICameraController* mMicro;
  AcqData* mAcq;
  unsigned char mBaseAddress = 0x50;
  int mProductId = 0;
  bool mStructureValid = true;
  int mVernierCounter = 0;
  char mLastError[kLastErrorLength] = {};
};

#endif
