// A slot that holds a head EEPROM image over the test's controller, as an
// initialised slot does, so that the head EEPROM re-read of the USB
// transport's recovery reaches that controller. Undone at destruction.
#ifndef KELVO_TRANSPORT_TESTS_HEADIMAGEONSLOT_H
#define KELVO_TRANSPORT_TESTS_HEADIMAGEONSLOT_H

#include "AcqData.h"
#include "CameraController.h"
#include "EEFalcorData.h"
#include "EEPROMPropertyWrapper.h"
#include "SlotState.h"

class THeadImageOnSlot {
 public:
  THeadImageOnSlot(int slot, ICameraController* controller) : mSlot(slot), mImage(controller, &mAcq) {
    gEEPROMWrapper[slot] = &mWrapper;
    microProcessor[slot] = controller;
    mMicroStatus[slot] = kSlotIdle;
  }
  ~THeadImageOnSlot() {
    mMicroStatus[mSlot] = kSlotNotInitialised;
    microProcessor[mSlot] = nullptr;
    gEEPROMWrapper[mSlot] = nullptr;
  }
  THeadImageOnSlot(const THeadImageOnSlot&) = delete;
  THeadImageOnSlot& operator=(const THeadImageOnSlot&) = delete;

 private:
  int mSlot;
  AcqData mAcq;
  EEFalcorData mImage;
  TEEPROMPropertyWrapper mWrapper{&mImage, &mAcq};
};

#endif
