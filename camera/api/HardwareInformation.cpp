// Where and how the current camera is connected, its head EEPROM as a text
// file, its internal shutter, and two options it keeps (virtual chip,
// cooler mode at shut-down).
#include <cstdio>
#include <memory>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "EEFalcorData.h"
#include "ExportedCalls.h"
#include "Micro.h"
#include "SystemRoutines.h"
#include "kelvo.h"

namespace {

// High-speed USB 2.0 bulk endpoints use packets of 512 bytes and full-speed ones at most 64, so
// any other size is reported as a link below high speed.
constexpr int kHighSpeedPacket = 512;
// Bits of the camera information word below the gating monitor's.
constexpr int kUsbCamera = 1, kUsbLibraryLoaded = 2, kHighSpeedLink = 4;
// The longest card model text with its terminator (kelvo.h tells the
// caller).
constexpr std::size_t kCardModelBytes = 13;
// Twelve characters and the terminator fill kCardModelBytes exactly; a longer text here would be
// cut.
constexpr const char* kNoCardModel = "None Present";
constexpr const char* kUsbCardModel = "USB";

// The two values SetCoolerMode accepts; any other mode is reported as a bad first parameter.
bool IsMode(int mode) { return mode == 0 || mode == 1; }

// Gives a checking step its code: STATUS_SUCCESS lets a slot with bFalcor set go on, and a slot
// without settings counts as unavailable.
unsigned int NoHeadEEPROM(const TCallFrame& call) {
  const AcqData* acq = Acquisition[call.Slot()];
  return acq != nullptr && acq->bFalcor ? STATUS_SUCCESS : STATUS_UNAVAILABLE;
}

}  // namespace

// Tests from the outside in: a USB device, then the loaded library, then the packet size, so the
// code names the first thing that is missing. GetCameraInformation climbs the same steps but
// treats a camera that is not on USB as a success.
unsigned int GetUSBCameraOperationInfo() {
  KELVO_CALL_FRAME(call);
  call.ActOnController([](Micro& micro) -> unsigned int {
    if (!micro.GetUSBDevicePresent()) return STATUS_DEVICE_NOT_OPEN;
    if (!micro.isUSBLibraryLoaded()) return STATUS_GENERAL_ERROR;
    return micro.USBGetMaxPacketSize() == kHighSpeedPacket ? STATUS_SUCCESS : STATUS_USB_ERROR;
  });
  return call.Code();
}

extern "C" {

unsigned int GetPhysicalDMAAddress(kelvou32* Address1, kelvou32* Address2) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: Address1[%p ]  Address2[%p ]\n", static_cast<void*>(Address1), static_cast<void*>(Address2));
  // The pointer checks must stand before the controller step, which dereferences both addresses to
  // pass them on by reference.
  call.NotInitialised()
      .Param(1, Address1 != nullptr)
      .Param(2, Address2 != nullptr)
      .ActOnController([&](Micro& micro) { return micro.GetPhysicalDMAAddress(*Address1, *Address2); });
  // This line is also reached after a failed pointer check, so the values are read through Out and
  // not by a plain dereference.
  return call.Result("Result: ui ret[ %u ]  Address1[ %lu ]  Address2[ %lu ]\n", call.Code(),
                     static_cast<unsigned long>(Out(Address1)), static_cast<unsigned long>(Out(Address2)));
}

unsigned int GetVirtualDMAAddress(void** Address1, void** Address2) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: Address1[%p ]  Address2[%p ]\n", static_cast<void*>(Address1), static_cast<void*>(Address2));
  // The pointers are checked before the initialisation here, the reverse of GetPhysicalDMAAddress.
  call.Param(1, Address1 != nullptr)
      .Param(2, Address2 != nullptr)
      .NotInitialised()
      .ActOnController([&](Micro& micro) { return micro.GetVirtualDMAAddress(*Address1, *Address2); });
  // Only the code is traced, not the addresses obtained.
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetIRQ(int* IRQ) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: IRQ[%p ]\n", static_cast<void*>(IRQ));
  // The controller's own code becomes the result of the call, as in the two address calls.
  call.NotInitialised().Param(1, IRQ != nullptr).ActOnController([&](Micro& micro) { return micro.GetIRQ(*IRQ); });
  return call.Result("Result: ui ret[ %u ]  IRQ[ %d ]\n", call.Code(), Out(IRQ));
}

unsigned int GetSlotBusDeviceFunction(kelvou32* dwSlot, kelvou32* dwBus, kelvou32* dwDevice, kelvou32* dwFunction) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: dwSlot[%p ]  dwBus[%p ]  dwDevice[%p ]  dwFunction[%p ]\n", static_cast<void*>(dwSlot),
              static_cast<void*>(dwBus), static_cast<void*>(dwDevice), static_cast<void*>(dwFunction));
  // All four pointers are checked before the controller step, so the location is written as a
  // whole or not at all.
  call.NotInitialised()
      .Param(1, dwSlot != nullptr)
      .Param(2, dwBus != nullptr)
      .Param(3, dwDevice != nullptr)
      .Param(4, dwFunction != nullptr)
      .ActOnController([&](Micro& micro) -> unsigned int {
        *dwSlot = static_cast<kelvou32>(micro.GetSlot());
        *dwBus = static_cast<kelvou32>(micro.GetBus());
        *dwDevice = static_cast<kelvou32>(micro.GetDevice());
        *dwFunction = static_cast<kelvou32>(micro.GetFunction());
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  Slot[ %lu ]  Bus[ %lu ]  Device[ %lu ]  Function[ %lu ]\n", call.Code(),
                     static_cast<unsigned long>(Out(dwSlot)), static_cast<unsigned long>(Out(dwBus)),
                     static_cast<unsigned long>(Out(dwDevice)), static_cast<unsigned long>(Out(dwFunction)));
}

// The fourth value is the USB release the device descriptor declares (its
// binary-coded release number), traced under the field name users' log
// readers know.
unsigned int GetUSBDeviceDetails(unsigned short* usVendorID, unsigned short* usProductID,
                                 unsigned short* usFirmwareVersion, unsigned short* usSpecificationNumber) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: usVendorID[%p ] usProductID[%p ] usFirmwareVersion[%p ] usSpecificationNumber[%p ]\n",
              static_cast<void*>(usVendorID), static_cast<void*>(usProductID), static_cast<void*>(usFirmwareVersion),
              static_cast<void*>(usSpecificationNumber));
  // The USB check comes before the pointer checks, so the test for a camera on another connection
  // does not depend on the arguments.
  call.NotInitialised()
      .CheckController([](Micro& micro) { return micro.GetUSBDevicePresent() ? STATUS_SUCCESS : STATUS_UNSUPPORTED; })
      .Param(1, usVendorID != nullptr)
      .Param(2, usProductID != nullptr)
      .Param(3, usFirmwareVersion != nullptr)
      .Param(4, usSpecificationNumber != nullptr)
      .ActOnController([&](Micro& micro) -> unsigned int {
        // A descriptor that cannot be read leaves the values as they were.
        micro.USBGetDeviceDetails(usVendorID, usProductID, usFirmwareVersion, usSpecificationNumber);
        // The code does not depend on the outcome of the read, so a caller who must tell the two
        // cases apart should preset the values.
        return STATUS_SUCCESS;
      });
  // The fourth value is the release of the USB standard that the device's
  // descriptor declares (bcdUSB), and the result line says so.
  return call.Result("Result: ui ret[ %u ]  VendorID[ %d ]  ProductID[ %d ]  Firmware[ %d ]  USBRelease[ %d ]\n",
                     call.Code(), Out(usVendorID), Out(usProductID), Out(usFirmwareVersion),
                     Out(usSpecificationNumber));
}

// Reports the connection as a word of bits that add up step by step: 0 without a USB device, 1
// with a device but no library, 3 with the library but no high-speed link, and 7 with all three.
// The index is ignored.
unsigned int GetCameraInformation(int /*index*/, kelvo32* information) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: information[%p ]\n", static_cast<void*>(information));
  // The pointer is the second argument, hence parameter 2 in the check.
  call.NotInitialised().Param(2, information != nullptr).ActOnController([&](Micro& micro) -> unsigned int {
    int word = 0;
    unsigned int result = STATUS_SUCCESS;
    if (!micro.GetUSBDevicePresent()) {
      // No USB device is an answer here and not an error: the word is 0 and the call succeeds.
      word = 0;
    } else if (!micro.isUSBLibraryLoaded()) {
      word = kUsbCamera;
      result = STATUS_DEVICE_NOT_OPEN;
    } else if (micro.USBGetMaxPacketSize() != kHighSpeedPacket) {
      word = kUsbCamera | kUsbLibraryLoaded;
      result = STATUS_USB_ERROR;
    } else {
      word = kUsbCamera | kUsbLibraryLoaded | kHighSpeedLink;
      // The gating query receives the word already holding 7 and can change it through the
      // pointer.
      result = micro.USBGatingStatus(&word);
      // A camera without gating still has a complete answer, so this one code is turned into
      // success; other codes from the query reach the caller.
      if (result == STATUS_GATING_UNAVAILABLE) result = STATUS_SUCCESS;
    }
    *information = word;
    // The word has been stored by now even when the result is an error, so STATUS_USB_ERROR comes
    // with information set to 3.
    return result;
  });
  // The format prints the integer with %f, which takes a double from a variable argument list;
  // without the cast the argument would not match.
  return call.Result("Result: ui ret[ %u ]  information[ %f ]\n", call.Code(),
                     static_cast<double>(Out(information)));
}

unsigned int GetControllerCardModel(char* _sz_controllerCardModel) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _sz_controllerCardModel[%p ]\n", static_cast<void*>(_sz_controllerCardModel));
  // The default text is written before the initialisation check, so a call on a slot that is not
  // initialised still leaves "None Present" in the caller's buffer.
  call.Param(1, _sz_controllerCardModel != nullptr)
      .Check([&]() -> unsigned int {
        std::snprintf(_sz_controllerCardModel, kCardModelBytes, "%s", kNoCardModel);
        return STATUS_SUCCESS;
      })
      .NotInitialised()
      .ActOnController([&](Micro& micro) -> unsigned int {
        const char* model = micro.GetUSBDevicePresent() ? kUsbCardModel : micro.GetControllerCardModel();
        // Cuts a longer model name to 12 characters and always terminates it, so a caller's buffer
        // of kCardModelBytes is enough.
        std::snprintf(_sz_controllerCardModel, kCardModelBytes, "%s", model);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  model[ %s ]\n", call.Code(), OutText(_sz_controllerCardModel));
}

unsigned int SaveEEPROMToFile(char* cFileName) {
  KELVO_CALL_FRAME(call);
  // The name is traced before its null check, so it goes through OutText and not straight to the
  // format.
  call.Params("Params: cFileName[ %s ]\n", OutText(cFileName));
  call.NotInitialised()
      .Param(1, cFileName != nullptr)
      .CheckController([&](Micro&) { return NoHeadEEPROM(call); })
      .ActOnController([&](Micro& micro) -> unsigned int {
        // Reading the image turns it into the slot's settings again, which
        // brings back the head's own EM gain mode: the call leaves mode 0.
        auto image = std::make_unique<EEFalcorData>(&micro, Acquisition[call.Slot()]);
        // A result other than 0 means the read failed; no file is written then.
        const int read = image->ReadFromEEPROM(true);
        // Stands before the test of the read result, so that a failed read leaves mode 0 as well.
        SetEMGainModeOnSlot(call.Slot(), 0);
        if (read != 0) return STATUS_NOT_INITIALISED;
        const int written = image->WriteToFile(cFileName);
        SetEMGainModeOnSlot(call.Slot(), 0);
        // A failed write is reported as a bad first parameter, the file name being the only
        // argument.
        return written == 0 ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int IsInternalMechanicalShutter(int* pi_InternalShutter) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pi_InternalShutter[%p ]\n", static_cast<void*>(pi_InternalShutter));
  // The answer is set to 0 before the later checks, so a slot that is not initialised or has no
  // bFalcor leaves 0 there along with the error code.
  call.Param(1, pi_InternalShutter != nullptr)
      .Check([&]() -> unsigned int {
        *pi_InternalShutter = 0;
        return STATUS_SUCCESS;
      })
      .NotInitialised()
      .CheckController([&](Micro&) { return NoHeadEEPROM(call); })
      .ActOnController([&](Micro&) -> unsigned int {
        *pi_InternalShutter = Acquisition[call.Slot()]->mInternalShutter;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  InternalShutter[ %d ]\n", call.Code(), Out(pi_InternalShutter));
}

unsigned int SetVirtualChip(int state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: state[ %d ]\n", state);
  // Refused while the camera acquires; otherwise the state is only recorded in the slot's
  // settings, with no call on the controller at this point.
  call.NotInitialised().Acquiring(IsAcquiring).ActOnController([&](Micro&) -> unsigned int {
    Acquisition[call.Slot()]->VirtualChip = state;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetCoolerMode(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  // Leaving the cooler off at shut-down needs a camera whose temperature
  // can be set.
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Param(1, IsMode(mode))
      .Capability(
          [&](const TCameraCapabilities& caps) {
            // Mode 1 passes for each camera; only mode 0 depends on the temperature capability.
            return mode != 0 || caps.SetFunctionTemperature() ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
          },
          TCallFrame::kSkipWithoutCapabilities)
      .ActOnController([&](Micro& micro) -> unsigned int {
        // The mode goes to the controller object and not to the slot's settings, unlike the
        // virtual chip state.
        micro.SetCoolerMode(mode);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
