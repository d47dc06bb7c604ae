// The answers of a controller with no camera behind it (no family, no
// feature, nothing read, STATUS_CAMERA_NOT_RESPONDING for bus transfers and
// card instructions, STATUS_SUCCESS where a status is due otherwise): the
// base of the test doubles of the controller for the code below it, which
// override what a test needs. It implements the controller's interfaces
// only; what the code under test hands over is kept in public fields.
#ifndef KELVO_TESTDOUBLES_NEUTRALMICRO_H
#define KELVO_TESTDOUBLES_NEUTRALMICRO_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "AcqData.h"
#include "CameraController.h"
#include "I2cAddress.h"
#include "kelvostatus.h"

class NeutralMicro : public ICameraController {
 public:
  // I2C buses: nothing answers. Text fields and the engine version are made
  // of the double's own register transfers, so a double that answers those
  // answers these too.
  unsigned int I2CWrite(unsigned char, unsigned char, unsigned char) override { return STATUS_CAMERA_NOT_RESPONDING; }
  unsigned int I2CRead(unsigned char, unsigned char, unsigned char* value) override {
    if (value != nullptr) *value = 0;
    return STATUS_CAMERA_NOT_RESPONDING;
  }
  unsigned int I2CBurstWrite(unsigned char, int, const unsigned char*) override {
    return STATUS_CAMERA_NOT_RESPONDING;
  }
  unsigned int I2CBurstRead(unsigned char, int, unsigned char*) override { return STATUS_CAMERA_NOT_RESPONDING; }
  unsigned int I2CWriteExternal(unsigned char device, unsigned char reg, unsigned char value) override {
    return I2CWrite(device, reg, value);
  }
  unsigned int I2CReadExternal(unsigned char device, unsigned char reg, unsigned char* value) override {
    return I2CRead(device, reg, value);
  }
  unsigned int I2CBurstWriteExternal(unsigned char device, int length, const unsigned char* data) override {
    return I2CBurstWrite(device, length, data);
  }
  unsigned int I2CBurstReadExternal(unsigned char device, int length, unsigned char* data) override {
    return I2CBurstRead(device, length, data);
  }
  unsigned int I2CEepromProtection(int) override { return STATUS_CAMERA_NOT_RESPONDING; }
  unsigned int I2CStepperMove(unsigned char, int, int, const unsigned char*, int) override {
    return STATUS_CAMERA_NOT_RESPONDING;
  }
  unsigned int I2CRampStepperMove(unsigned char, int, int, int, int, const unsigned char*) override {
    return STATUS_CAMERA_NOT_RESPONDING;
  }
  int WriteString(const char* text, int length, unsigned char device, unsigned char reg) override {
    if (length <= 0) return 0;
    if (text == nullptr) return 1;
    bool ended = false;
    for (int i = 0; i < length; ++i) {
      const unsigned char byte = ended ? 0 : static_cast<unsigned char>(text[i]);
      ended = ended || byte == 0;
      if (I2CWrite(device, static_cast<unsigned char>(reg + i), byte) != STATUS_SUCCESS) return 1;
    }
    return 0;
  }
  int ReadString(char* text, int length, unsigned char device, unsigned char reg) override {
    if (length <= 0) return 0;
    if (text == nullptr) return 1;
    for (int i = 0; i < length; ++i) {
      unsigned char byte = 0;
      const unsigned int status = I2CRead(device, static_cast<unsigned char>(reg + i), &byte);
      text[i] = static_cast<char>(byte);
      text[i + 1] = '\0';
      if (status != STATUS_SUCCESS) return 1;
      if (byte == 0) break;
    }
    return 0;
  }

  // No family and no feature.
  void GetProductID(int* id) override { *id = 0; }
  int GetFPGAVersion() override { return 0; }
  bool IsBrevanType() override { return false; }
  bool IsPellanType() override { return false; }
  bool IsOstrelPresent() override { return false; }
  bool IsCarrowPresent() override { return false; }
  bool IsCarrowXLPresent() override { return false; }
  bool IsPellanPresent() override { return false; }
  bool IsPellanCCDPresent() override { return false; }
  bool IsMirelaPresent() override { return false; }
  bool IsFalcorUltraPresent() override { return false; }
  bool IsUSBGatrixPresent() override { return false; }
  bool IsToviRPresent() override { return false; }
  bool IsCCDColour() override { return false; }
  bool IsHVFlagPresent() override { return false; }
  bool IsDDGLitePresent() override { return false; }
  bool IsDualPreAmpPresent() override { return false; }
  bool IsDigitalPreAmpPresent(int) override { return false; }
  bool Is16BitCDS() override { return false; }
  bool IsDefectCorrectionAvailableViaFPGA() override { return false; }
  bool IsAdditionalADCConfigurable() override { return false; }
  bool IsExtraInterruptAvailable() override { return false; }
  bool IsMultipleImagePerUSBInterruptAvailable() override { return false; }
  bool IsFIFOFullEventSupported() override { return false; }
  bool IsCropModeSupported() override { return false; }
  bool IsMultipleImagesPerDMAAvailable() override { return false; }
  bool CanTalkWhilstAcquiring() override { return false; }
  void IsExternalI2CBusAvailable(unsigned int* available) override { *available = 0; }
  bool SensorAllPortsModeSelected() override { return false; }

  // Identity: the fields below.
  int SlotIndex() const override { return m_slot; }
  const char* GetDetectorINIPath() const override { return m_detectorIni; }
  int GetFalcor() override { return m_falcorGeneration; }
  bool IsDemoMode() override { return mDemoMode; }
  int GetCardFlag() override { return mCardFlag; }
  unsigned int GetVersion(unsigned int* version) override {
    *version = 0;
    return STATUS_SUCCESS;
  }
  unsigned int GetUpSoftware(unsigned int* first, unsigned int* second) override {
    *first = *second = 0;
    return STATUS_SUCCESS;
  }
  unsigned int GetEngineVersionFromFPGA(unsigned char& major, unsigned char& minor) override {
    if (I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::MajorVersion, &major) != STATUS_SUCCESS ||
        I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::MinorVersion, &minor) != STATUS_SUCCESS)
      return STATUS_I2C_ERROR;
    return STATUS_SUCCESS;
  }

  // Detector INI: a PCI card of no particular generation.
  bool GetUSBDevicePresent() override { return false; }
  void OpenPCIDriver() override {}
  bool IsClassicCard() override { return false; }
  void SetClassicCard(bool) override {}
  bool GetCorsalind() override { return false; }
  void SetFalcor(int falcor) override { m_falcorGeneration = falcor; }

  // What a transport asks.
  void LogVendorRequest(int, int, int, int, int, const char*, unsigned int) override {}
  unsigned int SetCustomModeShutter(bool) override { return STATUS_SUCCESS; }
  int GetGatrixFPGAVersion() override { return 1; }
  void ToggleIOC(bool, int) override {}
  bool IsRTARequiresRestart() override { return false; }
  void RestartRTA() override {}
  void RestartUSBRTA() override {}
  unsigned int GetObixFireStatus(unsigned int* status) override {
    *status = 0;
    return STATUS_SUCCESS;
  }
  unsigned int SetGateMode(int) override { return STATUS_SUCCESS; }
  bool LoadFirmware() override { return true; }
  unsigned int GetDataLength() override { return 0; }
  bool IsTimeScanMode() override { return false; }
  unsigned int GetTotalFramesInUSBAcquisition() override { return 0; }
  int GetStorageMode() override { return mStorageMode; }
  // No acquisition runs; stopping one succeeds.
  unsigned int GetScanStatus() override { return 0; }
  unsigned int AbortAcquisition() override { return STATUS_SUCCESS; }
  void SetCorsalind(bool) override {}
  void SetCorsalindPCIe(bool) override {}
  // Not an operation of the interfaces: the storage mode a test gives.
  void SetStorageMode(int mode) { mStorageMode = mode; }

  // What the head EEPROM hands over and asks.
  void SetSerial(int serial) override { m_serial = serial; }
  void GetSerial(int* serial) { *serial = m_serial; }
  void SetTemperatureControl(float, float, float, float) override {}
  void SetTemperatureDecimalPlaces(unsigned char) override {}
  void SetTemperatureOffset(char) override {}
  unsigned int SetTemperatureRate(float, int, bool) override { return STATUS_CAMERA_NOT_RESPONDING; }
  void GetNumberVerniers(char, int, int* count, bool* perPreAmpGain) override {
    if (count != nullptr) *count = 0;
    if (perPreAmpGain != nullptr) *perPreAmpGain = false;
  }
  void GetTotalNumberVerniers(int* total) override {
    if (total != nullptr) *total = 43;
  }
  bool TestCropModeSupported(char*) override { return false; }
  bool IsDumpGateAvailable(AcqData*) override { return false; }
  void PrepareOstrel(bool, unsigned char) override {}
  void SetupAdditionalDataObjects() override {}
  void GetBrevanTypeVerticalClockVoltage(AcqData&) override {}
  unsigned int DeleteSoftTriggerClassIfExists() override { return STATUS_SUCCESS; }
  unsigned int WriteAUXPort(int, int) override { return STATUS_CAMERA_NOT_RESPONDING; }
  unsigned int KelvoVendorRequest(int, int, int, int, int, char*) override { return STATUS_DEVICE_NOT_OPEN; }

  // Head set-up steps: nothing happens.
  void InitializeTemperatureControl(int, short, short, char) override {}
  void InitializeBrevanType(AcqData&) override {}
  void SetupCropMode(AcqData&) override {}
  void WriteClockConfigsToFPGA(AcqData&) override {}
  void SetSystemConfig(char*) override {}
  void PrepareFalcor(AcqData&) override {}

  // Gain tables: the counts of a head before the Falcor Ultra, every entry 0.
  void SetBrevanCDSControl(char, char*, char*, int, unsigned short*) override {}
  void SetCDSControl(char, unsigned short*, unsigned short*, unsigned char*, unsigned char*, short*,
                     short*) override {}
  void GetNumberPAGDividers(int* n) override { *n = 16; }
  void GetNumberCDSSamples(int* n) override { *n = 4; }
  void GetPAGDividers(unsigned int* divider, unsigned int index) override {
    if (index < 16) *divider = 0;
  }
  void GetCDSSamples(unsigned int* samples, unsigned int index) override {
    if (index < 4) *samples = 0;
  }
  TDigitalPreAmp* GetDigitalPreAmp() override { return nullptr; }
  int RealToEM(AcqData&, int, int* registerValue) override {
    *registerValue = 0;
    return -3;
  }
  int EMToReal(AcqData&, int, int* realGain) override {
    *realGain = 0;
    return -3;
  }
  // Without a calibration only the register modes (0 and 1) are possible;
  // the gain is left as it is.
  unsigned int SetEMGainMode(AcqData& acq, int mode) override {
    if (mode != 0 && mode != 1) return STATUS_PARAM1_INVALID;
    acq.mEMGainMode = mode;
    return STATUS_SUCCESS;
  }

  // The head data store: entries by key (file name and extension). Empty, so
  // a neutral head serves no file.
  std::map<std::string, std::string> headFiles;
  std::istream* GetPatternFileStreamFromCamera(char* path) override {
    if (path == nullptr) return nullptr;
    const char* slash = std::strrchr(path, '/');
    const std::string key = slash != nullptr ? slash + 1 : path;
    if (key.size() > 31) return nullptr;
    auto it = headFiles.find(key);
    return it == headFiles.end() ? nullptr : new std::istringstream(it->second);
  }

  // The prepared flag: a field.
  bool IsAcquisitionPrepared() const override { return acquisitionPrepared; }
  void SetAcquisitionPrepared(bool prepared) override { acquisitionPrepared = prepared; }

  void SetDetectorIni(const char* path) { std::snprintf(m_detectorIni, sizeof m_detectorIni, "%s", path); }

  // What the code under test reads or hands over.
  int m_slot = 0;
  char m_detectorIni[270] = {};
  int m_falcorGeneration = 0;
  bool mDemoMode = false;
  int32_t mCardFlag = 0;
  int m_serial = 0;
  bool acquisitionPrepared = false;

 private:
  int mStorageMode = 0;
};

#endif
