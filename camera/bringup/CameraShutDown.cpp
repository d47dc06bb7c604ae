// Shutting a camera slot down: the camera left safe (gains off, DAC outputs
// 0, cooler and power off unless the slot keeps cooling), its threads
// stopped, every object the bring-up made deleted, state 0.
#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraI2c.h"
#include "CameraLifecycle.h"
#include "CameraPotsFacade.h"
#include "CameraSlots.h"
#include "DDGControlInterface.h"
#include "EEFalcorData.h"
#include "EEGatrixData.h"
#include "EEPROMPropertyWrapper.h"
#include "GatrixEEPROMPropertyWrapper.h"
#include "KelvoLog.h"
#include "KelvoSystemTable.h"
#include "LibraryLifetime.h"
#include "Micro.h"
#include "ServiceRoutines.h"
#include "SlotOwner.h"
#include "SlotControllers.h"
#include "SlotTransportThreads.h"
#include "SlotState.h"
#include "TemperatureCalls.h"
#include "TemperatureThread.h"
#include "kelvo.h"

namespace {

// The EM gain register's off value: register, 0x20, 0.
constexpr unsigned char kEngineGainRegister = 12, kClassicGainRegister = 3, kGainOff = 0x20;
// The classic gater's intensifier gain register.
constexpr unsigned char kGaterGainRegister = 13;

void Trace(const char* text) { KELVO_LOG(KelvoLog::debug, "%s", text); }

template <class T>
void DeleteEntry(T*& entry) {
  delete entry;
  entry = nullptr;
}

// The background and reference images belong to no slot: a shut-down drops
// them, so none is held afterwards.
void FreeBackgroundAndReference() {
  int32_t* background = nullptr;
  int32_t* reference = nullptr;
  {
    KelvoUtility::TAutoKelvoCriticalSection hold(referenceDataMutex);
    background = bgArray;
    reference = refArray;
    bgArray = nullptr;
    refArray = nullptr;
    bgSize = 0;
    refSize = 0;
  }
  delete[] background;
  delete[] reference;
}

}  // namespace

void EMGainShutoff(int slot) {
  KELVO_SLOT_CALL_FRAME(call, slot);
  call.ActOnController([&](Micro& micro) -> unsigned int {
    const AcqData* acq = Acquisition[slot];
    if (acq == nullptr) return STATUS_SUCCESS;
    if (acq->PhotonCountingCCD != 0) {
      unsigned char device = 0;
      micro.GetGainRegister(&device);
      const unsigned char bytes[3] = {acq->bFalcor ? kEngineGainRegister : kClassicGainRegister, kGainOff, 0};
      micro.I2CBurstWrite(device, 3, bytes);
    }
    if (acq->Gatrix != 0) micro.I2CWrite(acq->ADDRESS, kGaterGainRegister, 0);
    return STATUS_SUCCESS;
  });
}

extern "C" unsigned int ShutDown() {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  KELVO_LOG(KelvoLog::info, "ShutDown: %d", slot);
  call.Params("PCICardNum[ %d ]\n", slot);
  // A process forked from the one that brought the slot up has none of its
  // threads, events or device: it leaves them, and the semaphore, alone.
  if (ValidSlot(slot) && !SlotOwnedHere(slot)) {
    call.Act([] { return STATUS_NOT_INITIALISED; });
    return call.Result("Result: ui ret[ %u ]\n", call.Code());
  }
  TakeInitSemaphore();
  if (!ValidSlot(slot) || mMicroStatus[slot] == kSlotNotInitialised) {
    ReleaseInitSemaphore();
    call.Act([] { return STATUS_NOT_INITIALISED; });
    return call.Result("Result: ui ret[ %u ]\n", call.Code());
  }

  EMGainShutoff(slot);
  RemoveSystemFromSharedMemory(slot < gblnNumberUSBCameras ? 'U' : 'P', slot);

  Trace("Clearing events...");
  if (evt[slot] != nullptr) {
    evt[slot]->Set();
    KELVO_SLOT_CALL_FRAME(events, slot);
    events.ActOnController([](Micro& micro) -> unsigned int {
      micro.SetWaitEvent(nullptr);
      return STATUS_SUCCESS;
    });
    // A wait still on the event (its thread stopped by a signal whose
    // handler runs this shut-down) keeps it until it leaves.
    DropSlotEvent(slot);
  }

  if (SetDACOutputScale(1) == STATUS_SUCCESS) {
    SetDACOutput(1, 16, 0);
    SetDACOutput(2, 16, 0);
  }
  SetMetaData(0);

  bool keepCooling = false;
  KELVO_SLOT_CALL_FRAME(cooler, slot);
  cooler.CheckController([&](Micro& micro) -> unsigned int {
    keepCooling = micro.GetCoolerMode() == 1;
    return STATUS_SUCCESS;
  });
  if (keepCooling) {
    Trace("Cooler not switched off!");
  } else {
    Trace("Switching off cooler...");
    CoolerOffSlot(slot, performFunctionWhileAcquiring);
    KELVO_SLOT_CALL_FRAME(power, slot);
    power.ActOnController([](Micro& micro) -> unsigned int {
      if (micro.IsFalcorUltraPresent()) micro.CoolerInhibiter(true);
      micro.PowerOffCamera();
      return STATUS_SUCCESS;
    });
  }
  bCooled[slot] = false;

  // The temperature thread and the transport's threads use the controller:
  // they stop, without globalMutex held, before it goes.
  Trace("Terminating temperature threads...");
  StopTemperatureThread(slot);
  StopSlotTransportThreads(slot);

  Trace("Entering critical section...");
  {
    TControllerLock lock;
    Trace("Aborting any acquisitions...");
    if (IsAcquiring(slot)) {
      KELVO_SLOT_CALL_FRAME(abort, slot);
      abort.ActOnController([](Micro& micro) { return micro.AbortAcquisition(); });
    }
    DeleteEntry(gblpCameraPots[slot]);
    DeleteEntry(gblp_i2c[slot]);
    KELVO_SLOT_CALL_FRAME(dual, slot);
    dual.ActOnController([](Micro& micro) -> unsigned int {
      micro.SetDualPreAmp(nullptr);
      return STATUS_SUCCESS;
    });
    Trace("Destroying micro...");
    KELVO_SLOT_CALL_FRAME(gater, slot);
    gater.ActOnController([&](Micro& micro) -> unsigned int {
      ktsys_PrepareGatrix(nullptr, nullptr, 0);
      const AcqData* acq = Acquisition[slot];
      if (acq != nullptr && acq->Gatrix != 0) micro.I2CWrite(acq->ADDRESS, kGaterGainRegister, 0);
      return STATUS_SUCCESS;
    });
    DeleteSlotController(slot);
    DeleteEntry(Acquisition[slot]);
    ReleaseSlotPhotonCounting(slot);
    FreeBackgroundAndReference();
    // The slot's other objects go in the same hold: a call that loses the
    // race with the shut-down finds the slot empty, never a deleted object.
    delete[] ArrayToRGB[slot];
    ArrayToRGB[slot] = nullptr;
    DeleteEntry(gblpCameraCaps[slot]);
    if (gEEPROMWrapper[slot] != nullptr) {
      delete gEEPROMWrapper[slot]->GetEEPROMPointer();
      DeleteEntry(gEEPROMWrapper[slot]);
    }
    if (gGatrixEEPROMWrapper[slot] != nullptr) {
      delete gGatrixEEPROMWrapper[slot]->GetEEPROMPointer();
      DeleteEntry(gGatrixEEPROMWrapper[slot]);
    }
    DeleteEntry(gDDGControlInterface[slot]);
    enableFullImageSetup[slot] = 0;
    mMicroStatus[slot] = kSlotNotInitialised;
  }
  Trace("Left critical section - deleting...");
  Trace("Critical section deleted! Freeing memory...");

  ReleaseInitSemaphore();
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}
