// The head EEPROM image of a camera, bound to the slot's controller and
// settings record.
#ifndef KELVO_HEAD_EEFALCORDATA_H
#define KELVO_HEAD_EEFALCORDATA_H

#include <cstdint>

class AcqData;
class Micro;

class EEFalcorData {
public:
  // Field identifiers of the byte-valued properties.
  enum ByteField : int { EPROMVER = 0 };

  EEFalcorData(Micro* controller, AcqData* data);
  ~EEFalcorData();
  EEFalcorData(const EEFalcorData&) = delete;
  EEFalcorData& operator=(const EEFalcorData&) = delete;

  // 0 on success; 2 when no EEPROM answers; 9 for an unknown structure
  // version; other non-zero codes for other failures.
  int ReadFromEEPROM(bool update);
  // Turns the image into settings and loads the master and pattern files
  // into the slot's pattern generator; 0 on success.
  int UpdateAcqData(AcqData& acq);

  // The byte at index of a field of the image (the structure version for
  // EPROMVER); 0 for a field the image does not hold.
  unsigned char GetByteDataValue(int field, int index);
  // The sensor size the image records (the horizontal count honours the
  // user's override of the slot's settings).
  int NumberOfHorizontalPixels();
  int NumberOfVerticalPixels();
  int GetSerialNumber();

  int32_t GetCoolingType() const { return mCoolingType; }
  int16_t GetMaxTemp() const { return mMaxTemp; }
  int16_t GetMinTemp() const { return mMinTemp; }
  int8_t GetTempOffset() const { return mTempOffset; }
  // Three characters, not necessarily terminated.
  char* GetSystemConfig() { return mSystemConfig; }

private:
  struct Image;
  Micro* mMicro;
  AcqData* mAcq;
  Image* mImage = nullptr;
  int32_t mCoolingType = 0;
  int16_t mMaxTemp = -20;
  int16_t mMinTemp = -60;
  int8_t mTempOffset = 0;
  char mSystemConfig[3] = {};
};

#endif
