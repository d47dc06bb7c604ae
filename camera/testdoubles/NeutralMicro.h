// The answers of a controller with no camera behind it (no family, no
// feature, nothing read, STATUS_SUCCESS where a status is due): the base of
// the test doubles of the controller, which override what a test needs.
#ifndef KELVO_TESTDOUBLES_NEUTRALMICRO_H
#define KELVO_TESTDOUBLES_NEUTRALMICRO_H

#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "Micro.h"
#include "kelvostatus.h"

class NeutralMicro : public Micro {
 public:
  bool GetUSBDevicePresent() override { return false; }
  void OpenPCIDriver() override {}
  bool IsClassicCard() override { return false; }
  void SetClassicCard(bool) override {}
  bool GetCorsalind() override { return false; }
  void SetFalcor(int) override {}
  void GetProductID(int* id) override { *id = 0; }
  int GetFPGAVersion() override { return 0; }
  unsigned int GetVersion(unsigned int* version) override {
    *version = 0;
    return STATUS_SUCCESS;
  }
  bool IsMirelaPresent() override { return false; }
  bool IsPellanPresent() override { return false; }
  bool IsPellanCCDPresent() override { return false; }
  bool IsOstrelPresent() override { return false; }
  bool IsBrevanType() override { return false; }
  bool IsPellanType() override { return false; }
  bool IsFalcorUltraPresent() override { return false; }
  bool IsCarrowXLPresent() override { return false; }
  bool IsUSBGatrixPresent() override { return false; }
  bool IsExtraInterruptAvailable() override { return false; }
  bool IsToviRPresent() override { return false; }
  bool IsCCDColour() override { return false; }
  bool IsCropModeSupported() override { return false; }
  bool IsMultipleImagesPerDMAAvailable() override { return false; }
  bool IsHVFlagPresent() override { return false; }
  bool IsDDGLitePresent() override { return false; }
  bool IsDualPreAmpPresent() override { return false; }
  bool IsDefectCorrectionAvailableViaFPGA() override { return false; }
  bool CanTalkWhilstAcquiring() override { return false; }
  void IsExternalI2CBusAvailable(unsigned int* available) override { *available = 0; }
  bool IsDigitalPreAmpPresent(int amplifier) override { (void)amplifier; return false; }
  TDigitalPreAmp* GetDigitalPreAmp() override { return nullptr; }
  void SetSystemConfig(char* config) override { (void)config; }
  void PrepareFalcor(AcqData& acq) override { (void)acq; }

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


  void SetCorsalind(bool) override {}
  void SetCorsalindPCIe(bool) override {}
  void SetStorageMode(int mode) override { mStorageMode = mode; }
  int GetStorageMode() override { return mStorageMode; }
  void RestartRTA() override {}
  unsigned int GetDataLength() override { return 0; }
  bool IsTimeScanMode() override { return false; }
  unsigned int GetTotalFramesInUSBAcquisition() override { return 0; }
  bool IsMultipleImagePerUSBInterruptAvailable() override { return false; }
  bool IsRTARequiresRestart() override { return false; }
  void RestartUSBRTA() override {}
  bool LoadFirmware() override { return true; }
  bool IsFIFOFullEventSupported() override { return false; }
  unsigned int GetObixFireStatus(unsigned int* status) override {
    *status = 0;
    return 20002;
  }
  void LogVendorRequest(int request, int value, int index, int length, int direction, const char* data,
                        unsigned int result) override {
    (void)request, (void)value, (void)index, (void)length, (void)direction, (void)data, (void)result;
  }

  void InitializeAFE() override {}
  void PrepareAFE(unsigned short, unsigned short, unsigned short) override {}
  unsigned int GetUpSoftware(unsigned int* first, unsigned int* second) override {
    *first = *second = 0;
    return STATUS_SUCCESS;
  }
  unsigned int GetDMASizeBYTES() override { return STATUS_SUCCESS; }


 private:
  int mStorageMode = 0;
};

#endif
