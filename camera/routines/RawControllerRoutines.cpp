// The raw controller access routines over the slot's controller.
#include "RawControllerRoutines.h"

#include "CallFrame.h"
#include "I2cAddress.h"
#include "Micro.h"

namespace {

// Registers of the Brevan head's engine FPGA.
constexpr unsigned char kBrevanAmplifierRegister = 0x2E;
// Indexed by the filter number: filter 0 is register 0x2B and filter 1 is 0x2C.
constexpr unsigned char kBrevanFilterRegister[2] = {0x2B, 0x2C};

bool ZeroOrOne(int value) { return value == 0 || value == 1; }

// The slot check, then the action with the controller.
template <class Action>
unsigned int OnController(Action action) {
  KELVO_CALL_FRAME(call);
  // The action's parameter type names the controller interface it works with; the actions in these
  // routines ask for Micro, IControllerI2C or IHeadEEPROMController.
  call.NotInitialised().ActOnController(action);
  return call.Code();
}

}  // namespace

unsigned int ktsys_EnableExternalI2CBus(unsigned int enable) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  // Uses Act and not ActOnController, as only the slot's flag changes. An enable of 2 or more is
  // refused and the flag keeps its value.
  call.NotInitialised().Param(1, enable <= 1).Act([&] {
    gblbUseExternalI2C[slot] = enable == 1;
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_GetExternalI2CBusStatus(unsigned int* status) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  call.NotInitialised().Param(1, status != nullptr).Act([&] {
    *status = gblbUseExternalI2C[slot] ? 1u : 0u;
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_KELVOVENDORREQUEST(int request, int value, int index, int length, int direction, char* buffer) {
  KELVO_CALL_FRAME(call);
  // The length is checked before the buffer, so a negative length answers STATUS_PARAM4_INVALID
  // even when the buffer is null as well. The request, value, index and direction go on to the
  // controller as given.
  call.NotInitialised()
      .Param(4, length >= 0)
      .Param(6, buffer != nullptr || length == 0)
      .ActOnController([&](IHeadEEPROMController& controller) {
        return controller.KelvoVendorRequest(request, value, index, length, direction, buffer);
      });
  return call.Code();
}

unsigned int ktsys_Inport(int port, unsigned short* value) {
  KELVO_CALL_FRAME(call);
  // The pointer is the second argument, hence Param(2). The port number is not checked here.
  call.NotInitialised().Param(2, value != nullptr).ActOnController([&](Micro& micro) {
    *value = static_cast<unsigned short>(micro.Inport(port));
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_Outport(int port, int value) {
  return OnController([&](Micro& micro) {
    // Keeps the low 16 bits: 0x12345 goes out as 0x2345.
    micro.Outport(port, static_cast<unsigned short>(value));
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_Inportb(int port, unsigned char* value) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(2, value != nullptr).ActOnController([&](Micro& micro) {
    *value = static_cast<unsigned char>(micro.Inportb(port));
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_Outportb(int port, int value) {
  return OnController([&](Micro& micro) {
    // Keeps the low 8 bits: 0x1FF goes out as 0xFF.
    micro.Outportb(port, static_cast<unsigned char>(value));
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_NvramRead(unsigned int address, unsigned char* value) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(2, value != nullptr).ActOnController([&](Micro& micro) {
    return micro.NVRAMRead(address, value);
  });
  return call.Code();
}

unsigned int ktsys_NvramWrite(unsigned int address, int value) {
  // The value is cut to one byte, so 256 is written as 0. The address is passed on whole.
  return OnController([&](Micro& micro) { return micro.NVRAMWrite(address, static_cast<unsigned char>(value)); });
}

unsigned int ktsys_InternalI2CBurstWrite(int device, int length, unsigned char* data) {
  KELVO_CALL_FRAME(call);
  // A zero length passes with a null pointer and still reaches the bus call. For a longer transfer
  // the caller must own at least length bytes at data, since the routine has no other way to know
  // the buffer's size.
  call.NotInitialised()
      .Param(2, length >= 0)
      .Param(3, data != nullptr || length == 0)
      .ActOnController([&](IControllerI2C& bus) {
        return bus.I2CBurstWrite(static_cast<unsigned char>(device), length, data);
      });
  return call.Code();
}

unsigned int ktsys_InternalI2CBurstRead(int device, int length, unsigned char* data) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised()
      .Param(2, length >= 0)
      .Param(3, data != nullptr || length == 0)
      .ActOnController([&](IControllerI2C& bus) {
        // The device number is cut to one byte, as for the write: 0x150 addresses device 0x50.
        return bus.I2CBurstRead(static_cast<unsigned char>(device), length, data);
      });
  return call.Code();
}

unsigned int ktsys_SetEnableAutoHighCapacityGain(int enable) {
  return OnController([&](Micro& micro) {
    // Handed over as it came, not limited to 0 or 1 as ktsys_EnableExternalI2CBus does.
    micro.SetEnableAutoHighCapacityGain(enable);
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_GetEnableAutoHighCapacityGain(unsigned int* enable) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, enable != nullptr).ActOnController([&](Micro& micro) {
    *enable = static_cast<unsigned int>(micro.GetEnableAutoHighCapacityGain());
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_SetBrevanAmplifier(int amplifier) {
  KELVO_CALL_FRAME(call);
  // Checked before the narrowing cast below; otherwise 256 would become 0 and pass for a valid
  // choice.
  call.NotInitialised().Param(1, ZeroOrOne(amplifier)).ActOnController([&](IControllerI2C& bus) {
    return bus.I2CWrite(Ti2cAddress::EngineFPGA, kBrevanAmplifierRegister, static_cast<unsigned char>(amplifier));
  });
  return call.Code();
}

unsigned int ktsys_SetBrevanFilter(int filter, int setting) {
  KELVO_CALL_FRAME(call);
  // The filter check also guards the index into kBrevanFilterRegister, which has two entries, so
  // it must stay ahead of the action. Filter 1 with setting 0 writes 0 to register 0x2C. When both
  // arguments are bad the answer is STATUS_PARAM2_INVALID.
  call.NotInitialised()
      .Param(2, ZeroOrOne(setting))
      .Param(1, ZeroOrOne(filter))
      .ActOnController([&](IControllerI2C& bus) {
        return bus.I2CWrite(Ti2cAddress::EngineFPGA, kBrevanFilterRegister[filter], static_cast<unsigned char>(setting));
      });
  return call.Code();
}

unsigned int ktsys_SetBrevanGainDAC(int value) {
  // No range is checked here; the answer is whatever code the controller gives for the value.
  return OnController([&](Micro& micro) { return micro.SetBrevanGainDAC(value); });
}

unsigned int ktsys_SetupBrevanDefaultPots(int, int) {
  KELVO_CALL_FRAME(call);
  // The slot check is still made, so a caller with an uninitialised slot is refused as by the
  // other routines. No action follows it.
  call.NotInitialised();
  return call.Code();
}

unsigned int ktsys_SaveBrevanDefaultPots(int) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised();
  return call.Code();
}

unsigned int ktsys_SetConfigurationValue(int, int) { return STATUS_UNSUPPORTED; }

// Nothing is written through the pointer, so the caller's variable keeps its old content.
unsigned int ktsys_GetConfigurationValue(int, int*) { return STATUS_UNSUPPORTED; }
