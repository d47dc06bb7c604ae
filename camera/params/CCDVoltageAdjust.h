// Trimming of two CCD clock voltages and its on/off status, for the camera
// families that allow it. Each family names the head EEPROM keys under which
// the two 8-bit settings and the status are stored.
#ifndef KELVO_PARAMS_CCDVOLTAGEADJUST_H
#define KELVO_PARAMS_CCDVOLTAGEADJUST_H

class TCCDVoltageAdjust {
public:
  // The family's adjuster for a product identifier, or null when the camera
  // has none. The caller owns the object.
  static TCCDVoltageAdjust* CreateCCDVoltageInstance(int productId);

  virtual ~TCCDVoltageAdjust() = default;
  // which 0 or 1; any other is ignored.
  virtual void SetVoltage(int which, unsigned char value);
  // 0 for any which other than 0 and 1.
  virtual unsigned char GetVoltage(int which);
  virtual void SetVoltageAdjustStatus(unsigned char status);
  virtual unsigned char GetVoltageAdjustStatus();
  // Copies the key of voltage 0 or 1 (at most length characters, always
  // terminated when length > 0); STATUS_SUCCESS, or STATUS_PARAM2_INVALID for
  // a null out.
  virtual unsigned int GetVoltageEEPROMString(int which, char* out, int length);
  // STATUS_SUCCESS, or STATUS_PARAM1_INVALID for a null out.
  virtual unsigned int GetStatusVoltageEEPROMString(char* out, int length);

  // Stores the two voltages and the status under their keys in an INI file.
  void WriteCCDVoltageToFile(const char* section, const char* file);
  // Reads them back; absent keys read as 0, values keep their low 8 bits.
  void ReadCCDVoltageFromFile(const char* section, const char* file);

protected:
  TCCDVoltageAdjust(const char* key0, const char* key1, const char* statusKey)
      : mKey0(key0), mKey1(key1), mStatusKey(statusKey) {}

private:
  unsigned char mVoltage0 = 0;
  unsigned char mVoltage1 = 0;
  unsigned char mStatus = 0;
  const char* mKey0;
  const char* mKey1;
  const char* mStatusKey;
};

class TFalcorUltraCCDVoltageAdjust : public TCCDVoltageAdjust {
public:
  TFalcorUltraCCDVoltageAdjust() : TCCDVoltageAdjust("VOD_L", "VOD_H", "VOD_Enable") {}
};

class TBrevanCCDVoltageAdjust : public TCCDVoltageAdjust {
public:
  TBrevanCCDVoltageAdjust() : TCCDVoltageAdjust("EMRegR2DCEM", "EMRegR2DCConv", "EMRegR2DCEnable") {}
};

class TCarrowCCDVoltageAdjust : public TCCDVoltageAdjust {
public:
  TCarrowCCDVoltageAdjust() : TCCDVoltageAdjust("EMRegR2DCEM", "EMRegR2DCConv", "EMRegR2DCEnable") {}
};

#endif
