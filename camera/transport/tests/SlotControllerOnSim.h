// The controller a camera slot's bring-up makes, for the tests of the code
// below it: made over the transport it picks itself (the slot's simulated
// USB camera, else the slot's simulated PCI card), told of each stored image
// through the test's listener when one is given, and deleted with the
// holder. It stays out of the slot table.
#ifndef KELVO_TRANSPORT_TESTS_SLOTCONTROLLERONSIM_H
#define KELVO_TRANSPORT_TESTS_SLOTCONTROLLERONSIM_H

#include <memory>
#include <string>

#include "Micro.h"
#include "SlotControllers.h"

class TSlotControllerOnSim {
 public:
  TSlotControllerOnSim(int slot, const std::string& detectorIni, TMicroAcquisitionListener* listener = nullptr)
      : mMicro(NewSlotController(slot, detectorIni.c_str(), listener)) {}

  Micro& operator*() const { return *mMicro; }
  Micro* operator->() const { return mMicro.get(); }
  Micro* get() const { return mMicro.get(); }
  Device* Transport() const { return mMicro->GetTransport(); }

 private:
  std::unique_ptr<Micro> mMicro;
};

#endif
