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

  void InitializeAFE() override {}
  void PrepareAFE(unsigned short, unsigned short, unsigned short) override {}
  int GetGatrixFPGAVersion() override { return 0; }
  void ToggleIOC(bool, int) override {}
  unsigned int SetCustomModeShutter(bool) override { return STATUS_SUCCESS; }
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
  void PrepareFalcor(AcqData&) override {}
  std::istream* GetPatternFileStreamFromCamera(char*) override { return nullptr; }
  unsigned int SetGateMode(int) override { return STATUS_SUCCESS; }
  // ---- eeacq ----
  void SetTemperatureOffset(char) override {}
  unsigned int SetTemperatureRate(float, int, bool) override { return STATUS_SUCCESS; }
  void SetTemperatureControl(float, float, float, float) override {}
  void SetTemperatureDecimalPlaces(unsigned char) override {}
  void SetBrevanCDSControl(char, char*, char*, int, unsigned short*) override {}
  void SetCDSControl(char, unsigned short*, unsigned short*, unsigned char*, unsigned char*, short*, short*) override {}
  bool TestCropModeSupported(char*) override { return false; }
  int RealToEM(AcqData&, int, int* registerValue) override {
    if (registerValue != nullptr) *registerValue = 0;
    return 0;
  }
  bool Is16BitCDS() override { return false; }
  void GetBrevanTypeVerticalClockVoltage(AcqData&) override {}
  void SetupAdditionalDataObjects() override {}
  // end eeacq

 protected:
  NeutralPendingMicro() = default;
};

#endif
