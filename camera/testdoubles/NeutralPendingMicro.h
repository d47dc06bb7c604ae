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
  void AdjustPAGRegisters(AcqData&) override {}
  void SetBrevanTypeFilters(AcqData&) override {}
  void SetMirelaTypeFilters(AcqData&) override {}
  void PrepareFalcor(AcqData&) override {}
  std::istream* GetPatternFileStreamFromCamera(char*) override { return nullptr; }
  unsigned int SetGateMode(int) override { return STATUS_SUCCESS; }

 protected:
  NeutralPendingMicro() = default;
};

#endif
