// The EEPROM image of a gated (intensified) camera head on a PCI controller.
//
// The chip is a row of 256-byte blocks at consecutive I2C device addresses
// from the base address (0x50): block 0 holds the identity texts, block 1 the
// sensor geometry and the intensifier texts, blocks 2 to 6 the optical gate
// calibration table, and register 0xFF of block 7 is the write-protect
// register. Integers and floats are four bytes, least significant first;
// texts take 20 bytes, terminated only when shorter.
//
// Results: 0 done; 1 a transfer failed or the input was refused; -1 the
// calibration fit found a singular system.
#ifndef KELVO_HEAD_EEGATRIXDATA_H
#define KELVO_HEAD_EEGATRIXDATA_H

#include <cstdint>
#include <vector>

class AcqData;
class ICameraController;

class EEGatrixData {
 public:
  // Characters a text field holds (a terminator follows in memory).
  static constexpr int kTextLength = 20;
  static constexpr int kPathLength = 240;
  // Calibration points the table holds in the two-float layout (block 2
  // only) and in the five-float layout (blocks 2 to 6).
  static constexpr int kMaxPointsTwoFloat = 30;
  static constexpr int kMaxPointsFiveFloat = 63;
  // Pause before every byte written and every single-byte read.
  static constexpr uint32_t kByteDelayMs = 10;

  enum TextField : int {
    IdString,
    SoftwareVersion,
    InstrumentSerial,
    DateOfManufacture,
    DateOfChange,
    Operator,
    HeadPrefix,
    HeadModel,
    Sensor,
    Grade,
    Features,
    SensorSerial,
    Headboard,
    TubeDiameter,
    GateWidth,
    TubeOption,
    Photocathode,
    Phosphor,
    PalVersion,
    GaterVersion,
    DdgVersion,
    PldVersion,
    kTextFieldCount
  };
  enum ByteField : int {
    CoolerType,
    PhotonCounting,
    FrameTransfer,
    SlowReadout,
    Tessaline,
    GenII,
    Filmless,
    DdgPresent,
    Nimo,
    DirectGate,
    kByteFieldCount
  };
  enum IntField : int {
    SlowFactor,
    RegisterSize,
    ImageColumns,
    ImageRows,
    Dummy1,
    Dummy2,
    Dummy3,
    Dummy4,
    kIntFieldCount
  };
  enum FloatField : int { PixelWidth, PixelHeight, kFloatFieldCount };

  EEGatrixData(ICameraController* controller, AcqData* acqData);
  ~EEGatrixData() = default;
  EEGatrixData(const EEGatrixData&) = delete;
  EEGatrixData& operator=(const EEGatrixData&) = delete;

  // Read from the chip or loaded from a file, with the maker's identity text.
  bool IsValid() const;

  // 0 also when the chip holds no image (nothing changes then).
  int ReadFromEEPROM();
  // Everything but the calibration table.
  int WriteToEEPROM();
  // 0 or -1 (the fit); 1 for a missing path or file (the image untouched).
  int ReadFromFile(const char* path);
  // Hands the values to the private-profile writer, which stores nothing.
  int WriteToFile(const char* path);
  // The calibration table from the chip, then the fit.
  int ReadValues();
  // The calibration table to the chip, then the fit; 1 when a transfer
  // failed or n is negative or above the table's capacity (nothing written).
  int WriteValues(const float* p1, const float* p2, const float* p3, const float* p4, const float* p5, int n);
  // Takes the points and fits c0 + c1 x + c2 x^2 to p1 over the mean optical
  // width x = (p2 + p4) / 2; fewer than 4 points leave the coefficients 0.
  int GetCoefficients(const float* p1, const float* p2, const float* p3, const float* p4, const float* p5, int n);
  // Drops the points before the first that does not increase in p2 or p4.
  void CheckPoints();

  // Byte helpers: true when a transfer failed.
  bool ReadString(char* buffer, int length, unsigned char device, int offset);
  bool ReadInt(int32_t* value, unsigned char device, int offset);
  bool ReadFloat(float* value, unsigned char device, int offset);
  bool WriteString(const char* text, int length, unsigned char device, int offset);
  bool WriteInt(int32_t value, unsigned char device, int offset);
  bool WriteFloat(float value, unsigned char device, int offset);
  // The controller's status (20002 on success), after the byte pause.
  unsigned int I2CEEPROMRead(unsigned char device, int offset, unsigned char* value);
  unsigned int I2CEEPROMWrite(unsigned char device, int offset, unsigned char value);

  // Texts ignoring case, address, marker, bytes, integers and floats; the
  // calibration is not compared.
  bool operator==(const EEGatrixData& other) const;

  // Field access for the property facade.
  char* Text(TextField field) { return mTexts[field]; }
  const char* Text(TextField field) const { return mTexts[field]; }
  uint8_t& Byte(ByteField field) { return mBytes[field]; }
  int32_t& Int(IntField field) { return mInts[field]; }
  float& Float(FloatField field) { return mFloats[field]; }
  uint8_t& Marker() { return mMarker; }
  uint8_t DeviceAddress() const { return mDeviceAddress; }
  char* TableMarker() { return mTableMarker; }
  int32_t PointCount() const { return mPointCount; }
  // Sets the count and sizes the point arrays to it (new points are 0);
  // the coefficients stay those of the last fit.
  void SetPointCount(int32_t count);
  // Point array 0 to 4 (p1 to p5), sized to the point count.
  std::vector<float>& Points(int which) { return mPoints[which]; }
  // c0, c1, c2; empty until the first fit.
  std::vector<double>& Coefficients() { return mCoefficients; }
  const char* FilePath() const { return mFilePath; }
  AcqData* Settings() const { return mAcq; }
  bool ReadFromChip() const { return mEepromValid != 0; }
  bool LoadedFromFile() const { return mFileValid != 0; }

 private:
  bool VersionAbove(const char* version) const;
  bool Preamble();
  bool CompletePath(const char* path, char* completed) const;
  void DeriveSerial();
  int ReadPoints(int n);
  bool WritePoints(const float* const* p, int n);

  ICameraController* mMicro;
  AcqData* mAcq;
  uint8_t mEepromValid = 0;
  uint8_t mFileValid = 0;
  char mTexts[kTextFieldCount][kTextLength + 1] = {};
  char mFilePath[kPathLength] = {};
  uint8_t mDeviceAddress = 0x50;
  uint8_t mMarker = '+';
  uint8_t mBytes[kByteFieldCount] = {};
  int32_t mInts[kIntFieldCount] = {};
  float mFloats[kFloatFieldCount] = {};
  std::vector<float> mPoints[5];
  char mTableMarker[kTextLength + 1] = {};
  std::vector<double> mCoefficients;
  int32_t mPointCount = 0;
};

#endif
