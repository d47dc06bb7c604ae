// The head EEPROM, USB and controller service routines.
#include "HeadServiceRoutines.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraSlots.h"
#include "CypressLibUsbDirect.h"
#include "EEFalcorData.h"
#include "Micro.h"

namespace {

// The USB product identifiers of the maker's cameras.
constexpr unsigned short kMakerProducts[] = {1, 5, 7, 8, 9, 12, 13, 14, 15, 17, 18, 21, 22, 26};

// Reads the head EEPROM into a new image and turns it into the slot's
// settings; slowestUs, when given, replaces the image's slowest vertical
// shift time before the conversion. The caller holds globalMutex.
unsigned int Reload(Micro& micro, int slot, const float* slowestUs) {
  AcqData* acq = Acquisition[slot];
  // A slot without a settings object gets the code of an uninitialised one, and its EEPROM is not
  // read.
  if (acq == nullptr) return STATUS_NOT_INITIALISED;
  std::unique_ptr<EEFalcorData> image(EEFalcorData::CreateEEFalcorData(&micro, acq));
  if (image->ReadFromEEPROM(true) != EEFalcorData::kSuccess) return STATUS_NOT_INITIALISED;
  // Replaced between the read and the conversion, so that UpdateAcqData works from the caller's
  // time and not from the one in the image. Only this image in memory changes; the unique_ptr
  // frees it on every return path.
  if (slowestUs != nullptr) image->MINVSPD = *slowestUs;
  return image->UpdateAcqData(*acq) == EEFalcorData::kSuccess ? STATUS_SUCCESS : STATUS_FILE_LOAD_ERROR;
}

}  // namespace

// Opens no call frame and asks for no slot, so it can run before any camera is initialised.
unsigned int ktsys_ReinitUSB() {
  CypressLibUsbDirect::Instance()->Initialise();
  return STATUS_SUCCESS;
}

unsigned int ktsys_EEReset() {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  call.NotInitialised().ActOnController([&](Micro& micro) { return Reload(micro, slot, nullptr); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int ktsys_SetSlowestVSSpeed(float timeUs) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: f_timeus[ %f ]\n", static_cast<double>(timeUs));
  const int slot = call.Slot();
  // Zero is accepted. The check comes before the action, so a refused time costs no EEPROM read
  // and leaves the settings as they were.
  call.NotInitialised()
      .Param(1, !std::isnan(timeUs) && timeUs >= 0.0f)
      .ActOnController([&](Micro& micro) { return Reload(micro, slot, &timeUs); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int ktsys_GetBaselineLevel(int* level) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _i_level[%p ]\n", static_cast<void*>(level));
  const int slot = call.Slot();
  // The controller parameter is unnamed because the level comes from the slot's settings alone.
  // With mBaselineClamp 0, a baseline of 100 and an offset of 20 give 120; with the clamp non-zero
  // both are ignored and mBaselineClampLevel is the answer.
  call.NotInitialised().Param(1, level != nullptr).ActOnController([&](Micro&) -> unsigned int {
    const AcqData* acq = Acquisition[slot];
    if (acq == nullptr) return STATUS_NOT_INITIALISED;
    *level = acq->mBaselineClamp == 0 ? acq->mBaseline + acq->mBaselineOffset : acq->mBaselineClampLevel;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int ktsys_GetUSBEEPROMStatus(int* validVendor, int* validProduct) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pi_validVendor[%p ]  pi_validProduct[%p ]\n", static_cast<void*>(validVendor),
              static_cast<void*>(validProduct));
  call.NotInitialised()
      .Param(1, validVendor != nullptr)
      .Param(2, validProduct != nullptr)
      .CheckController([](Micro& micro) {
        return micro.GetUSBDevicePresent() ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
      })
      .ActOnController([&](Micro& micro) {
        unsigned short vendor = 0, product = 0, firmware = 0, serial = 0;
        // The two flags are judged separately. Product 8 from another vendor gives validProduct 1
        // and validVendor 0; product 10 is not in the table and gives validProduct 0.
        const unsigned int result = micro.USBGetDeviceDetails(&vendor, &product, &firmware, &serial);
        if (result != STATUS_SUCCESS) return result;
        *validProduct = std::find(std::begin(kMakerProducts), std::end(kMakerProducts), product) !=
                                std::end(kMakerProducts)
                            ? 1
                            : 0;
        *validVendor = vendor == CypressLibUsbDirect::kVendor ? 1 : 0;
        return result;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int ktsys_AutoCoolingConfig(unsigned int set, int* enabled, float* temperature) {
  KELVO_CALL_FRAME(call);
  // Both pointers are needed in either direction: with set non-zero they are read, so the caller
  // must fill them first, and with set 0 they are written.
  call.NotInitialised()
      .Param(2, enabled != nullptr)
      .Param(3, temperature != nullptr)
      .ActOnController([&](Micro& micro) {
        if (set != 0) return micro.SetAutoCooling(*enabled != 0, *temperature);
        // Starts as false and is copied out whatever the query answers, so a caller must look at
        // the code before believing *enabled.
        bool on = false;
        const unsigned int result = micro.GetAutoCooling(on, *temperature);
        *enabled = on ? 1 : 0;
        return result;
      });
  return call.Code();
}

unsigned int ktsys_SetAppVersion(unsigned int first, unsigned int second, unsigned int third, unsigned int fourth) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().ActOnController([&](Micro& micro) {
    micro.SetAppVersion(first, second, third, fourth);
    return STATUS_SUCCESS;
  });
  return call.Code();
}
