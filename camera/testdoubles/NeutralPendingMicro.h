// The real controller with neutral answers for the operations whose work is
// not built yet (no feature, nothing read, STATUS_SUCCESS where a status is
// due): the base of the tests and benchmarks of the controller itself.
#ifndef KELVO_TESTDOUBLES_NEUTRALPENDINGMICRO_H
#define KELVO_TESTDOUBLES_NEUTRALPENDINGMICRO_H

#include "Micro.h"
#include "kelvostatus.h"

class NeutralPendingMicro : public Micro {
 public:
  using Micro::Micro;

  unsigned int GetUpSoftware(unsigned int* first, unsigned int* second) override {
    *first = *second = 0;
    return STATUS_SUCCESS;
  }
  unsigned int GetDMASizeBYTES() override { return STATUS_SUCCESS; }
  void InitializeAFE() override {}
  void PrepareAFE(unsigned short, unsigned short, unsigned short) override {}
  unsigned int I2CEepromProtection(int) override { return STATUS_SUCCESS; }
  int GetGatrixFPGAVersion() override { return 0; }
  void ToggleIOC(bool, int) override {}
  unsigned int SetCustomModeShutter(bool) override { return STATUS_SUCCESS; }
  bool IsMultipleImagesPerDMAAvailable() override { return false; }
  void IsExternalI2CBusAvailable(unsigned int* available) override { *available = 0; }
  unsigned int EMToReal(AcqData&, int, int* real) override {
    *real = 0;
    return STATUS_SUCCESS;
  }
  void GetNumberPAGDividers(int* n) override { *n = 0; }
  void GetNumberCDSSamples(int* n) override { *n = 0; }
  void GetPAGDividers(unsigned int*, unsigned int) override {}
  void GetCDSSamples(unsigned int*, unsigned int) override {}
  void SetupCropMode(AcqData&) override {}
  void InitializeTemperatureControl(int, short, short, char) override {}
  void InitializeBrevanType(AcqData&) override {}
  void WriteClockConfigsToFPGA(AcqData&) override {}
  void SetSystemConfig(char*) override {}
  void PrepareFalcor(AcqData&) override {}
  std::istream* GetPatternFileStreamFromCamera(char*) override { return nullptr; }
  void SetStorageMode(int mode) override { mStorageMode = mode; }
  int GetStorageMode() override { return mStorageMode; }
  void RestartRTA() override {}
  void RestartUSBRTA() override {}
  unsigned int GetDataLength() override { return 0; }
  unsigned int LoadFirmware() override { return STATUS_SUCCESS; }
  bool IsFIFOFullEventSupported() override { return false; }
  unsigned int SetGateMode(int) override { return STATUS_SUCCESS; }

 protected:
  NeutralPendingMicro() = default;

 private:
  int mStorageMode = 0;
};

#endif
