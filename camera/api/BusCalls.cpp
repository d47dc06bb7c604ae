// The current camera's I2C bus and the GPIB instrument behind its
// controller. The transfers go to the camera's external bus while the slot
// is set to use it; reads may run while a USB camera acquires, so that
// spectrographs and processing objects reach the bus while images arrive.
// Every status the transfer calls answer is part of what the spectrograph
// library understands: success, a parameter error (the first three
// parameter codes) or a failed transfer.
#include "AcqData.h"
#include "CallFrame.h"
#include "CameraSlots.h"
#include "Micro.h"
#include "SlotState.h"
#include "kelvo.h"

namespace {

// Asked in the controller step, with globalMutex held.
bool UsesExternalBus(const TCallFrame& call) { return ValidSlot(call.Slot()) && gblbUseExternalI2C[call.Slot()]; }

// The reads skip the acquiring test on a USB camera, whose transport takes
// bus traffic beside the image stream.
void ReadsWhileAcquiring(TCallFrame& call) {
  bool usb = false;
  call.CheckController([&](Micro&) -> unsigned int {
    usb = Acquisition[call.Slot()]->bUSBActive;
    return STATUS_SUCCESS;
  });
  if (!usb) call.Acquiring(IsAcquiring);
}

}  // namespace

extern "C" {

unsigned int I2CWrite(unsigned char i2cAddress, unsigned char intAddress, unsigned char data) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: i2cAddress[ %02X ]  intAddress[ %d ]  data[ %02X ]\n", i2cAddress, intAddress, data);
  call.NotInitialised().Acquiring(IsAcquiring).Failed().ActOnController([&](Micro& micro) {
    return UsesExternalBus(call) ? micro.I2CWriteExternal(i2cAddress, intAddress, data)
                    : micro.I2CWrite(i2cAddress, intAddress, data);
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int I2CRead(unsigned char i2cAddress, unsigned char intAddress, unsigned char* pdata) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: i2cAddress[ %02X ]  intAddress[ %d ]  pdata[%p ]\n", i2cAddress, intAddress,
              static_cast<void*>(pdata));
  call.NotInitialised().Param(3, pdata != nullptr);
  ReadsWhileAcquiring(call);
  call.Failed().ActOnController([&](Micro& micro) {
    return UsesExternalBus(call) ? micro.I2CReadExternal(i2cAddress, intAddress, pdata)
                    : micro.I2CRead(i2cAddress, intAddress, pdata);
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int I2CBurstWrite(unsigned char i2cAddress, kelvo32 nBytes, unsigned char* data) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: i2cAddress[ %02X ]  nBytes[ %ld ]  data[%p ]\n", i2cAddress, static_cast<long>(nBytes),
              static_cast<void*>(data));
  call.NotInitialised()
      .Param(3, nBytes < 1 || data != nullptr)
      .Acquiring(IsAcquiring)
      .Failed()
      .ActOnController([&](Micro& micro) {
        return UsesExternalBus(call) ? micro.I2CBurstWriteExternal(i2cAddress, nBytes, data)
                        : micro.I2CBurstWrite(i2cAddress, nBytes, data);
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int I2CBurstRead(unsigned char i2cAddress, kelvo32 nBytes, unsigned char* data) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: i2cAddress[ %02X ]  nBytes[ %ld ]  data[%p ]\n", i2cAddress, static_cast<long>(nBytes),
              static_cast<void*>(data));
  call.NotInitialised().Param(3, nBytes < 1 || data != nullptr);
  ReadsWhileAcquiring(call);
  call.Failed().ActOnController([&](Micro& micro) {
    return UsesExternalBus(call) ? micro.I2CBurstReadExternal(i2cAddress, nBytes, data)
                    : micro.I2CBurstRead(i2cAddress, nBytes, data);
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int I2CReset(void) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Acquiring(IsAcquiring).Failed().ActOnController([](Micro& micro) { return micro.I2CReset(); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// The GPIB handler is shared by every controller and lives while one does;
// a slot without a controller answers STATUS_NOT_INITIALISED.
unsigned int GPIBSend(int id, short address, char* text) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: id[ %d ]  address[ %d ]  text[ %s ]\n", id, address, OutText(text));
  call.Param(3, text != nullptr).ActOnController([&](Micro& micro) { return micro.GPIBSend(id, address, text); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GPIBReceive(int id, short address, char* text, int size) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: id[ %d ]  address[ %d ]  text[%p ]  size[ %d ]\n", id, address, static_cast<void*>(text),
              size);
  call.Param(3, text != nullptr).ActOnController([&](Micro& micro) {
    return micro.GPIBReceive(id, address, text, size);
  });
  // The caller's buffer holds size bytes: the trace reads no further.
  const bool readable = text != nullptr && size > 0;
  return call.Result("Result: ui ret[ %u ]  text[ %.*s ]\n", call.Code(), readable ? size : 0,
                     readable ? text : "");
}

}  // extern "C"
