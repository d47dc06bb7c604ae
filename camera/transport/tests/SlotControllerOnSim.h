// The controller a camera slot's bring-up makes, for the tests of the code
// below it: made over the transport it picks itself (the slot's simulated
// USB camera, else the slot's simulated PCI card) and deleted as the
// shut-down deletes it.
#ifndef KELVO_TRANSPORT_TESTS_SLOTCONTROLLERONSIM_H
#define KELVO_TRANSPORT_TESTS_SLOTCONTROLLERONSIM_H

#include <string>

#include "KelvoCriticalSection.h"
#include "Micro.h"
#include "SlotControllers.h"
#include "SlotState.h"

class TSlotControllerOnSim {
 public:
  TSlotControllerOnSim(int slot, const std::string& detectorIni)
      : mSlot(slot), mMicro(MakeSlotController(slot, detectorIni.c_str())) {}
  ~TSlotControllerOnSim() {
    KelvoUtility::TAutoKelvoCriticalSection lock(globalMutex);
    DeleteSlotController(mSlot);
  }
  TSlotControllerOnSim(const TSlotControllerOnSim&) = delete;
  TSlotControllerOnSim& operator=(const TSlotControllerOnSim&) = delete;

  Micro& operator*() const { return *mMicro; }
  Micro* operator->() const { return mMicro; }
  Micro* get() const { return mMicro; }
  Device* Transport() const { return mMicro->GetTransport(); }

 private:
  int mSlot;
  Micro* mMicro;
};

#endif
