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
  void InitializeTemperatureControl(int, short, short, char) override {}
  void PrepareFalcor(AcqData&) override {}
  std::istream* GetPatternFileStreamFromCamera(char*) override { return nullptr; }
  unsigned int SetGateMode(int) override { return STATUS_SUCCESS; }
  unsigned int setDamageWarningThresholdValue(unsigned int) override { return STATUS_SUCCESS; }

 protected:
  NeutralPendingMicro() = default;
};

#endif
