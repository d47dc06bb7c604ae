// The voltage across the micro-channel plate of an intensified USB camera,
// from the raw converter value the camera reports.
#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "KelvoMath.h"
#include "Micro.h"
#include "SystemRoutines.h"
#include "kelvo.h"

namespace {

using KelvoUtility::TKelvoMath;

constexpr int kUsbIccdType = 9;
constexpr int kUsbGatedType = 15;
constexpr int kEightBitConverter = 8;

// The 12-bit read-back: a converter over 3.3 V behind a resistor divider of
// ratio (R1 + R2) / R1; the gated camera's divider differs.
constexpr double kReferenceVolts = 3.3;
// The largest 12-bit reading, 2 to the power 12 less 1, which corresponds to the full 3.3 V.
constexpr double kTwelveBitFullScale = 4095.0;
// The ratio is 1001.68 / 1.68, about 596.2, so a full-scale reading means about 1968 V.
constexpr double kDividerR1 = 1.68, kDividerR2 = 1000.0;
// The ratio is 20051 / 51, about 393.2, so a full-scale reading means about 1297 V.
constexpr double kGatedDividerR1 = 51.0, kGatedDividerR2 = 20000.0;

// The combined read of temperature and MCP value: vendor request, device to
// host, three bytes (temperature converter, MCP value high, low).
constexpr int kCombinedReadRequest = 0xBD;
constexpr int kDeviceToHost = 1;
constexpr int kCombinedReadLength = 3;

constexpr float kNoTemperature = -999.0f;
constexpr int kNoVoltage = -1;

// Admits the two camera types for GetMCPVoltage. ITTCombinedRead1 does not use it and asks the
// controller whether the combined read is present.
unsigned int IsMCPCamera(const TCameraCapabilities& caps) {
  const int type = caps.GetCameraType();
  return type == kUsbGatedType || type == kUsbIccdType ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
}

// The conversion on a named slot: the read-back converts on the slot its
// reading came from, whatever another thread makes current meanwhile.
unsigned int MCPDACToVoltageOnSlot(int slot, uint32_t dac, int* voltage) {
  KELVO_SLOT_CALL_FRAME(call, slot);
  call.Params("Params: _ui32_dac[ %lu ] _i_voltage[%p ]\n", static_cast<unsigned long>(dac),
              static_cast<void*>(voltage));
  int converterBits = 0;
  uint8_t minDac = 0, maxDac = 0;
  int minPot = 0;
  int type = 0;
  call.Param(2, voltage != nullptr)
      .CheckController([&](Micro& micro) -> unsigned int {
        // The controller's and the slot's values are copied into locals here, so the arithmetic in
        // the last step needs neither of them.
        converterBits = micro.GetMCPVoltageDACSize();
        const AcqData* acq = Acquisition[call.Slot()];
        if (acq == nullptr) return STATUS_NOT_INITIALISED;
        minDac = acq->mMinMCPDAC;
        maxDac = acq->mMaxMCPDAC;
        minPot = acq->mMinMCPPot;
        return STATUS_SUCCESS;
      })
      .Capability(
          [&](const TCameraCapabilities& caps) {
            // When there are no capabilities this step is skipped and type stays 0, which selects
            // the divider of the camera that is not gated.
            type = caps.GetCameraType();
            return STATUS_SUCCESS;
          },
          TCallFrame::kSkipWithoutCapabilities)
      .Act([&]() -> unsigned int {
        if (converterBits == kEightBitConverter) {
          // Equal limits make the slope zero, and each reading would then come out as the same
          // voltage.
          if (minDac == maxDac) return STATUS_GENERAL_ERROR;
          const float slope = static_cast<float>(maxDac - minDac);
          const int base = TKelvoMath::Cast2Int(static_cast<float>(minPot) - static_cast<float>(minDac) * slope);
          *voltage = TKelvoMath::Cast2Int(static_cast<float>(base) + static_cast<float>(dac) * slope);
        } else {
          // This branch takes every width other than 8 as a 12-bit reading. A reading of 2048 is
          // about 1.65 V at the converter, which gives about 984 V with the standard divider and
          // about 649 V with the gated one.
          const bool gated = type == kUsbGatedType;
          const double r1 = gated ? kGatedDividerR1 : kDividerR1;
          const double r2 = gated ? kGatedDividerR2 : kDividerR2;
          *voltage = TKelvoMath::Cast2Int(dac * kReferenceVolts / kTwelveBitFullScale * (r1 + r2) / r1);
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  voltage[ %d ]\n", call.Code(), Out(voltage));
}

}  // namespace

// Converts for the slot that is current at the moment of the call.
unsigned int MCPDACToVoltage(uint32_t dac, int* voltage) { return MCPDACToVoltageOnSlot(PCICardNum, dac, voltage); }

unsigned int ITTCombinedRead1(float* pf_temp, int* pi_voltage) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pf_temp[%p ] pi_voltage[%p ]\n", static_cast<void*>(pf_temp), static_cast<void*>(pi_voltage));
  // The pointers are checked ahead of the presets that write through them, and the presets ahead
  // of the slot check, so a slot that is not initialised still yields -999 and -1.
  call.Param(1, pf_temp != nullptr)
      .Param(2, pi_voltage != nullptr)
      .Check([&]() -> unsigned int {
        *pf_temp = kNoTemperature;
        *pi_voltage = kNoVoltage;
        return STATUS_SUCCESS;
      })
      .NotInitialised()
      .CheckController([](Micro& micro) { return micro.IsCombinedRead1Present() ? STATUS_SUCCESS : STATUS_UNSUPPORTED; })
      .ActOnController([&](Micro& micro) -> unsigned int {
        char reading[kCombinedReadLength] = {};
        const unsigned int result =
            micro.KelvoVendorRequest(kCombinedReadRequest, 0, 0, kCombinedReadLength, kDeviceToHost, reading);
        // A failed transfer leaves both outputs at their presets, since neither is written before
        // this point.
        if (result != STATUS_SUCCESS) return result;
        // char may be signed, so a byte of 0x90 could turn negative without the step through
        // unsigned char.
        const auto byte = [&](int i) { return static_cast<unsigned int>(static_cast<unsigned char>(reading[i])); };
        *pf_temp = micro.TempDACToDegrees(byte(0));
        // Bytes 0x08 and 0x00 combine to 8 * 256 + 0 = 2048. The temperature is already stored by
        // now, so it stays valid when the conversion fails and its code is returned.
        return MCPDACToVoltageOnSlot(call.Slot(), byte(1) * 256u + byte(2), pi_voltage);
      });
  return call.Result("Result: ui ret[ %u ]  temp[ %f ]  voltage[ %d ]\n", call.Code(),
                     static_cast<double>(Out(pf_temp)), Out(pi_voltage));
}

extern "C" unsigned int GetMCPVoltage(int* pi_voltage) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pi_voltage[%p ]\n", static_cast<void*>(pi_voltage));
  // The preset precedes every check, so a refused call also leaves -1. It needs its own null test
  // because the parameter check only comes later in the chain.
  if (pi_voltage != nullptr) *pi_voltage = kNoVoltage;
  call.NotInitialised()
      .Capability(IsMCPCamera, TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, pi_voltage != nullptr)
      .ActOnController([&](Micro& micro) -> unsigned int {
        uint32_t dac = 0;
        const unsigned int read = micro.GetMCPVoltage(&dac);
        if (read != STATUS_SUCCESS) return read;
        // A conversion that fails leaves the output at its preset.
        int volts = kNoVoltage;
        // The conversion is tied to this frame's slot and writes to a local, which is copied out
        // only on success.
        const unsigned int converted = MCPDACToVoltageOnSlot(call.Slot(), dac, &volts);
        if (converted == STATUS_SUCCESS) {
          *pi_voltage = volts;
          call.Params("voltage[ %d ]\n", volts);
        }
        return converted;
      });
  return call.Result("Result: ui ret[ %u ]  voltage[ %d ]\n", call.Code(), Out(pi_voltage));
}
