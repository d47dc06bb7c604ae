// The head EEPROM property routines over the slot's property wrappers.
#include "EEPROMPropertyRoutines.h"

#include <cstring>
#include <string>

#include "CallFrame.h"
#include "CameraController.h"
#include "CameraSlots.h"
#include "EEFalcorData.h"
#include "EEGatrixData.h"
#include "EEPROMPropertyWrapper.h"
#include "GatrixEEPROMPropertyWrapper.h"
#include "KelvoPlatformEmulation.h"

namespace {

// Results of the gated wrapper's property and version access.
constexpr int kGatedImageInvalid = 2;

unsigned int HeadWrapperPresent(int slot) {
  return gEEPROMWrapper[slot] != nullptr ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
}

unsigned int GatedWrapperPresent(int slot) {
  return gGatrixEEPROMWrapper[slot] != nullptr ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
}

// Separates the two ways a gated access can fail: 2 means the image is not valid and gives
// STATUS_REQUEST_FAILED, while any other nonzero result is blamed on the identifier.
unsigned int GatedCode(int result) {
  if (result == 0) return STATUS_SUCCESS;
  return result == kGatedImageInvalid ? STATUS_REQUEST_FAILED : STATUS_PARAM1_INVALID;
}

// The file the loaders read: a path without a folder is taken from the root
// folder ("/" and the name); any other path as it is. False when the name
// would be longer than kEEPROMFileNameLength.
bool LoaderFileName(const char* path, std::string& name) {
  // As long as the whole path plus its terminator, so whatever folder part fnsplit copies out will
  // fit.
  std::string folder(std::strlen(path) + 1, '\0');
  fnsplit(path, nullptr, &folder[0], nullptr, nullptr);
  // An empty folder part marks a bare name: "head.ini" becomes "/head.ini", while "cfg/head.ini"
  // stays as it is.
  name = folder[0] == '\0' ? "/" + std::string(path) : std::string(path);
  // The limit applies after the "/" is added, so a bare name may have 254 characters; one of 255
  // grows to 256 and is refused.
  return name.size() <= kEEPROMFileNameLength;
}

// The slot checks of the head family's property access, then the access.
template <class Access>
unsigned int HeadProperty(void* value, Access access) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  // The value check precedes the wrapper check, so a null value answers STATUS_PARAM2_INVALID even
  // on a camera without this EEPROM. The access also receives the slot, which the write needs for
  // its upload mark.
  call.NotInitialised().Param(2, value != nullptr).Check([&] { return HeadWrapperPresent(slot); }).Act([&] {
    return access(*gEEPROMWrapper[slot], slot) == 0 ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
  });
  return call.Code();
}

// The gated counterpart of HeadProperty, with the same order of checks. It differs in the result,
// which goes through GatedCode so that an invalid image can be told from an unknown identifier.
template <class Access>
unsigned int GatedProperty(void* value, Access access) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  call.NotInitialised().Param(2, value != nullptr).Check([&] { return GatedWrapperPresent(slot); }).Act([&] {
    return GatedCode(access(*gGatrixEEPROMWrapper[slot], slot));
  });
  return call.Code();
}

// The gated image's identifiers run from 1 to 46; a wider one is unknown
// rather than narrowed onto a known one.
int GatedId(unsigned long id) { return id <= 0x7FFFFFFFul ? static_cast<int>(id) : 0; }

}  // namespace

unsigned int ktsys_EEPRD(unsigned long id, void* value) {
  return HeadProperty(value, [&](TEEPROMPropertyWrapper& wrapper, int) { return wrapper.Read(id, value); });
}

unsigned int ktsys_EEPWR(unsigned long id, void* value) {
  return HeadProperty(value, [&](TEEPROMPropertyWrapper& wrapper, int slot) {
    const int result = wrapper.Write(id, value);
    // Marked only after the image took the value, so a refused identifier causes no upload. The
    // controller's prepared flag is not touched.
    if (result == 0) gNeedsUpload[slot] = 1;
    return result;
  });
}

// Takes the slot as an argument so that a caller can finish work on the slot it began with;
// ktsys_SetCameraFileSource relies on this.
unsigned int ktsys_EEPUPSlot(int slot) {
  KELVO_SLOT_CALL_FRAME(call, slot);
  call.NotInitialised().Check([&] { return HeadWrapperPresent(slot); }).ActOnController([&](ICameraController&) {
    // The wrapper is fetched and tested again here because the check above ran before the
    // controller step took globalMutex.
    TEEPROMPropertyWrapper* wrapper = gEEPROMWrapper[slot];
    EEFalcorData* image = wrapper != nullptr ? wrapper->GetEEPROMPointer() : nullptr;
    if (image == nullptr) return STATUS_UNSUPPORTED;
    // A failed read shares its code with a slot that is not initialised, so the caller cannot tell
    // the two apart from the code.
    return image->ReadFromEEPROM(true) == 0 ? STATUS_SUCCESS : STATUS_NOT_INITIALISED;
  });
  return call.Code();
}

unsigned int ktsys_EEPUP() { return ktsys_EEPUPSlot(PCICardNum); }

// The settings refresh follows the controller step and runs for both outcomes of the store. A
// missing wrapper or an uninitialised slot skips it. The returned code is that of the store; the
// refresh does not alter it.
unsigned int ktsys_EEPFL() {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  call.NotInitialised().Check([&] { return HeadWrapperPresent(slot); }).ActOnController([&](ICameraController&) {
    return gEEPROMWrapper[slot]->Flush() == 0 ? STATUS_SUCCESS : STATUS_REQUEST_FAILED;
  });
  // The settings follow the camera's EEPROM whatever the store did; the
  // refresh takes the lock itself where it needs it.
  if (call.Code() == STATUS_SUCCESS || call.Code() == STATUS_REQUEST_FAILED) UpdateAcqData(slot);
  return call.Code();
}

unsigned int ktsys_EEPVR(unsigned int* major, unsigned int* minor) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  call.NotInitialised()
      .Param(1, major != nullptr)
      .Param(2, minor != nullptr)
      .Check([&] { return HeadWrapperPresent(slot); })
      .Act([&] {
        gEEPROMWrapper[slot]->Version(major, minor);
        return STATUS_SUCCESS;
      });
  return call.Code();
}

// The protection stays as this call sets it. A caller that lifts it with 1 must call again with
// another value to restore it.
unsigned int ktsys_EEPPR(int allowWrite) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  call.NotInitialised().Check([&] { return HeadWrapperPresent(slot); }).ActOnController([&](IControllerI2C& bus) {
    return bus.I2CEepromProtection(allowWrite);
  });
  return call.Code();
}

// Replaces the image in memory only: the slot is not marked for upload, and nothing reaches the
// camera until ktsys_EEPFL stores the image.
unsigned int ktsys_EEPLD(const char* path) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  // Filled in by the parameter check below and read by the action after it. The check is passed as
  // a callable so that the name is built only once the slot and wrapper checks have passed.
  std::string name;
  call.NotInitialised()
      .Check([&] { return HeadWrapperPresent(slot); })
      .Param(1, [&] { return path != nullptr && LoaderFileName(path, name); })
      .Act([&] {
        EEFalcorData* image = gEEPROMWrapper[slot]->GetEEPROMPointer();
        return image != nullptr && image->ReadFromFile(name.c_str()) == 0 ? STATUS_SUCCESS : STATUS_FILE_LOAD_ERROR;
      });
  return call.Code();
}

// Hands the path on as given, without LoaderFileName. A bare name therefore gains no "/" here,
// although ktsys_EEPLD adds one when it loads.
unsigned int ktsys_EEPSV(const char* path) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  call.NotInitialised()
      .Check([&] { return HeadWrapperPresent(slot); })
      .Param(1, path != nullptr)
      .Act([&] {
        EEFalcorData* image = gEEPROMWrapper[slot]->GetEEPROMPointer();
        return image != nullptr && image->WriteToFile(path) == 0 ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
      });
  return call.Code();
}

// An id above 0x7FFFFFFF reaches the wrapper as 0, which lies outside 1 to 46, so a valid image
// refuses it as unknown.
unsigned int ktsys_GATRIXEEPRD(unsigned long id, void* value) {
  return GatedProperty(value,
                       [&](TGatrixEEPROMPropertyWrapper& wrapper, int) { return wrapper.Read(GatedId(id), value); });
}

unsigned int ktsys_GATRIXEEPWR(unsigned long id, void* value) {
  return GatedProperty(value, [&](TGatrixEEPROMPropertyWrapper& wrapper, int slot) {
    const int result = wrapper.Write(GatedId(id), value);
    // As in the head family, only a write that the image accepted marks the slot.
    if (result == 0) gNeedsUpload[slot] = 1;
    return result;
  });
}

namespace {

// The checks of the gated family's whole-image routines, then the action on
// the image.
template <class Action>
unsigned int OnGatedImage(TCallFrame& call, const char* path, bool needsPath, Action action) {
  const int slot = call.Slot();
  // The wrapper must be known to exist before it is asked for its image, and the path is judged
  // last. With needsPath false the path check passes, so a routine without a file can hand in
  // null.
  call.NotInitialised()
      .Check([&] { return GatedWrapperPresent(slot); })
      .Check([&] { return gGatrixEEPROMWrapper[slot]->GetEEPROMPointer() != nullptr ? STATUS_SUCCESS : STATUS_UNSUPPORTED; })
      .Param(1, !needsPath || path != nullptr)
      .Act([&] { return action(*gGatrixEEPROMWrapper[slot]); });
  return call.Code();
}

}  // namespace

// Unlike ktsys_EEPUP, this runs without the controller step and gives a failed read a code of its
// own.
unsigned int ktsys_GATRIXEEPUP() {
  KELVO_CALL_FRAME(call);
  return OnGatedImage(call, nullptr, false, [](TGatrixEEPROMPropertyWrapper& wrapper) {
    return wrapper.GetEEPROMPointer()->ReadFromEEPROM() == 0 ? STATUS_SUCCESS : STATUS_REQUEST_FAILED;
  });
}

// Checks for the wrapper only, not for an image inside it, so it does not go through OnGatedImage;
// the result of Flush alone decides the code.
unsigned int ktsys_GATRIXEEPFL() {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  call.NotInitialised().Check([&] { return GatedWrapperPresent(slot); }).Act([&] {
    return gGatrixEEPROMWrapper[slot]->Flush() == 0 ? STATUS_SUCCESS : STATUS_REQUEST_FAILED;
  });
  return call.Code();
}

unsigned int ktsys_GATRIXEEPVR(unsigned int* major, unsigned int* minor) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  call.NotInitialised()
      .Param(1, major != nullptr)
      .Param(2, minor != nullptr)
      .Check([&] { return GatedWrapperPresent(slot); })
      .Act([&] {
        // The wrapper reports through int pointers, so the numbers land here first. The caller's
        // outputs are written only after success and keep their values on a refusal.
        int first = 0, second = 0;
        const int result = gGatrixEEPROMWrapper[slot]->Version(&first, &second);
        // The outputs are there, so only an image that is not valid refuses.
        if (result != 0) return STATUS_REQUEST_FAILED;
        *major = static_cast<unsigned int>(first);
        *minor = static_cast<unsigned int>(second);
        return STATUS_SUCCESS;
      });
  return call.Code();
}

unsigned int ktsys_GATRIXEEPLD(const char* path) {
  KELVO_CALL_FRAME(call);
  std::string name;
  // Worked out ahead of the chain, but reported inside it: a name that is too long is handed on as
  // a null path, so OnGatedImage answers STATUS_PARAM1_INVALID only after its slot and wrapper
  // checks. The file itself is opened by the built name, not by path.
  const bool named = path != nullptr && LoaderFileName(path, name);
  return OnGatedImage(call, named ? path : nullptr, true, [&](TGatrixEEPROMPropertyWrapper& wrapper) {
    return wrapper.GetEEPROMPointer()->ReadFromFile(name.c_str()) > 0 ? STATUS_FILE_LOAD_ERROR : STATUS_SUCCESS;
  });
}

unsigned int ktsys_GATRIXEEPSV(const char* path) {
  KELVO_CALL_FRAME(call);
  return OnGatedImage(call, path, true, [&](TGatrixEEPROMPropertyWrapper& wrapper) {
    EEGatrixData& image = *wrapper.GetEEPROMPointer();
    // The file is meant to show what the camera holds, so property writes not yet stored with
    // ktsys_GATRIXEEPFL should be flushed before saving. When the read fails, the routine returns
    // here and no file is written.
    if (image.ReadFromEEPROM() > 0) return STATUS_NOT_INITIALISED;
    return image.WriteToFile(path) > 0 ? STATUS_PARAM1_INVALID : STATUS_SUCCESS;
  });
}
