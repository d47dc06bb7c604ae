// The additional data, ADC multiplexer and crop settings routines.
#include "AdditionalDataRoutines.h"

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "EEPROMPropertyRoutines.h"
#include "Micro.h"

namespace {

// The slot check, then the action with the controller; the action answers
// the routine's code.
template <class Action>
unsigned int OnAdditionalDataController(Action action) {
  KELVO_CALL_FRAME(call);
  // The action runs inside the frame's controller step, so it holds globalMutex and gets the
  // current slot's controller. If the slot check fails, the action is not called and the frame's
  // own code is returned.
  call.NotInitialised().ActOnController(action);
  return call.Code();
}

// The multiplexer routines: STATUS_UNAVAILABLE unless the camera's second ADC
// path can be chosen.
template <class Action>
unsigned int OnMultiplexer(Action action) {
  KELVO_CALL_FRAME(call);
  // The family check stands before the controller step, so on a camera whose second path is fixed
  // the action never runs and the multiplexer setting stays as it was.
  call.NotInitialised()
      .CheckController([](ICameraFamily& family) {
        return family.IsAdditionalADCConfigurable() ? STATUS_SUCCESS : STATUS_UNAVAILABLE;
      })
      .ActOnController(action);
  return call.Code();
}

}  // namespace

// Only stores the choice; ktsys_WriteADCMuxSelectToFPGA is the call that sends it on. A status of
// 5 is therefore accepted here with STATUS_SUCCESS and refused later by the write.
unsigned int ktsys_SetADCMuxStatus(unsigned int status) {
  return OnMultiplexer([&](Micro& micro) {
    micro.SetADCMuxStatus(status);
    return STATUS_SUCCESS;
  });
}

// Spells out the chain of OnMultiplexer because the pointer check has to sit between the family
// check and the read. A null pointer on a camera with a fixed path thus answers
// STATUS_UNAVAILABLE, not STATUS_PARAM1_INVALID.
unsigned int ktsys_GetADCMuxStatus(unsigned int* status) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised()
      .CheckController([](ICameraFamily& family) {
        return family.IsAdditionalADCConfigurable() ? STATUS_SUCCESS : STATUS_UNAVAILABLE;
      })
      .Param(1, status != nullptr)
      .ActOnController([&](Micro& micro) {
        micro.GetADCMuxStatus(*status);
        return STATUS_SUCCESS;
      });
  return call.Code();
}

unsigned int ktsys_WriteADCMuxSelectToFPGA() {
  return OnMultiplexer([](Micro& micro) { return micro.WriteADCMuxSelectToFPGA(); });
}

// Keeps the low 16 bits of the controller's number, so 0x10002 would come out as 2. The feature
// check comes before the pointer check, and *version is written only when both pass.
unsigned int ktsys_GetMetaDataVersion(uint16_t* version) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised()
      .Capability([](const TCameraCapabilities& caps) { return caps.FeaturesMetaData() ? STATUS_SUCCESS : STATUS_UNSUPPORTED; },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, version != nullptr)
      .ActOnController([&](Micro& micro) {
        *version = static_cast<uint16_t>(micro.GetMetaDataVersion() & 0xFFFF);
        return STATUS_SUCCESS;
      });
  return call.Code();
}

// Answered from the slot's capabilities, without the controller step. The answer is in *supported;
// the return value is only the status code, and after a failed check *supported is untouched.
unsigned int ktsys_SupportsTemperatureDecimal(unsigned int* supported) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, supported != nullptr).ActOnCapabilities([&](TCameraCapabilities& caps) {
    *supported = caps.FeaturesTemperatureToDecimalPoint() ? 1u : 0u;
    return STATUS_SUCCESS;
  });
  return call.Code();
}

// The setup call's outcome is not looked at, so STATUS_SUCCESS says only that the slot passed its
// check and the call was made.
unsigned int ktsys_SetupAdditionalDataObjects() {
  return OnAdditionalDataController([](Micro& micro) {
    micro.SetupAdditionalDataObjects();
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_InitialiseAdditionalDataHardware() {
  return OnAdditionalDataController([](Micro& micro) { return micro.InitialiseAdditionalDataHardware(); });
}

unsigned int ktsys_IsAdditionalDataAvailable() {
  KELVO_CALL_FRAME(call);
  // Stays false when the controller step does not run, which is how a slot without a controller
  // comes to answer 0. The frame's code is dropped on purpose, as the return value is the answer
  // itself.
  bool available = false;
  call.ActOnController([&](Micro& micro) {
    available = micro.IsAdditionalDataAvailable();
    return STATUS_SUCCESS;
  });
  return available ? 1u : 0u;
}

unsigned int ktsys_IsAdditionalDataEnabled() {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  bool enabled = false;
  call.ActOnController([&](Micro&) {
    // Acquisition is indexed only inside the controller step, because that step runs only for a
    // slot in range. Missing settings count as switched off.
    enabled = Acquisition[slot] != nullptr && Acquisition[slot]->mAdditionalDataEnabled != 0;
    return STATUS_SUCCESS;
  });
  return enabled ? 1u : 0u;
}

unsigned int ktsys_GetAdditionalDataVersionInfo(uint16_t* major, uint16_t* minor) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, major != nullptr).Param(2, minor != nullptr).ActOnController([&](Micro& micro) {
    return micro.GetAdditionalDataVersionInfo(*major, *minor);
  });
  return call.Code();
}

unsigned int ktsys_GetAdditionalDataPatternFileCount(uint16_t* count) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, count != nullptr).ActOnController([&](Micro& micro) {
    return micro.GetAdditionalDataPatternFileCount(*count);
  });
  return call.Code();
}

// Both numbers are narrowed to 16 bits before the controller sees them: index 65537 asks for file
// 1, and a length of 65536 becomes 0. Callers should keep both between 0 and 65535.
unsigned int ktsys_GetAdditionalDataPatternFileName(int index, char* name, int length) {
  return OnAdditionalDataController([&](Micro& micro) {
    return micro.GetAdditionalDataPatternFileName(static_cast<unsigned short>(index), name,
                                                  static_cast<unsigned short>(length));
  });
}

unsigned int ktsys_CopyPatternFilesToCamera() {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  call.NotInitialised().ActOnController([&](Micro& micro) -> unsigned int {
    // The slot can pass its check and still have no settings object, which the copy needs by
    // reference, so this is tested before the dereference.
    if (Acquisition[slot] == nullptr) return STATUS_NOT_INITIALISED;
    return micro.CopyPatternFilesToCamera(*Acquisition[slot]);
  });
  return call.Code();
}

unsigned int ktsys_ExportOnCameraPatternFiles(const char* directory) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, directory != nullptr).ActOnController([&](Micro& micro) {
    return micro.ExportOnCameraPatternFiles(directory);
  });
  return call.Code();
}

// Works in two stages: the source is stored in the controller step, then the EEPROM is read again
// through a separate frame. The slot taken at the start is passed on, so both stages act on the
// same camera even if the current slot moves in between. When the second stage fails, its code is
// returned and the new source is not put back here.
unsigned int ktsys_SetCameraFileSource(unsigned int source) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  call.NotInitialised().ActOnController([&](Micro&) -> unsigned int {
    if (Acquisition[slot] == nullptr) return STATUS_NOT_INITIALISED;
    Acquisition[slot]->SetCameraFileSource(static_cast<AcqData::CameraFileSource>(source));
    return STATUS_SUCCESS;
  });
  if (call.Code() != STATUS_SUCCESS) return call.Code();
  // The pattern files come from the new source once the head EEPROM is read
  // again.
  return ktsys_EEPUPSlot(slot);
}

unsigned int ktsys_GetCropModeSettings(unsigned int* xStart, unsigned int* yStart, unsigned int* xEnd,
                                       unsigned int* yEnd, unsigned int* xBin, unsigned int* yBin) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  // The first null pointer decides the code: with yEnd and xBin both null the answer is
  // STATUS_PARAM4_INVALID. Since all checks precede the copy, a refused call writes none of the
  // six outputs, and the copy itself runs under globalMutex.
  call.NotInitialised()
      .Param(1, xStart != nullptr)
      .Param(2, yStart != nullptr)
      .Param(3, xEnd != nullptr)
      .Param(4, yEnd != nullptr)
      .Param(5, xBin != nullptr)
      .Param(6, yBin != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        const AcqData* acq = Acquisition[slot];
        if (acq == nullptr) return STATUS_NOT_INITIALISED;
        *xStart = static_cast<unsigned int>(acq->crop.GetCropXStart());
        *yStart = static_cast<unsigned int>(acq->crop.GetCropYStart());
        *xEnd = static_cast<unsigned int>(acq->crop.GetCropXEnd());
        *yEnd = static_cast<unsigned int>(acq->crop.GetCropYEnd());
        *xBin = static_cast<unsigned int>(acq->crop.GetCropXBin());
        *yBin = static_cast<unsigned int>(acq->crop.GetCropYBin());
        return STATUS_SUCCESS;
      });
  return call.Code();
}
