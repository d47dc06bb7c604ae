// The real controller with neutral answers for the operations whose work is
// not built yet (no feature, nothing read, STATUS_SUCCESS where a status is
// due): the base of the tests and benchmarks of the controller itself.
#ifndef KELVO_SIM_DEVICES_NEUTRALPENDINGMICRO_H
#define KELVO_SIM_DEVICES_NEUTRALPENDINGMICRO_H

#include "Micro.h"
#include "kelvostatus.h"

class NeutralPendingMicro : public Micro {
 public:
  using Micro::Micro;

  void InitializeAFE() override {}
  void PrepareAFE(unsigned short, unsigned short, unsigned short) override {}
  unsigned int SetCustomModeShutter(bool) override { return STATUS_SUCCESS; }
  void PrepareFalcor(AcqData&) override {}

 protected:
  NeutralPendingMicro() = default;
};

#endif
