// The sensor compensation routines over the controller's table object.
#include "SensorCompensationRoutines.h"

#include <algorithm>
#include <vector>

#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "Micro.h"
#include "SensorCompensation.h"

namespace {

// Runs the sensor compensation operations on the table the controller holds and turns the table's
// result numbers into status codes. Each routine opens a call frame, has CheckSlot test the slot
// and the camera's feature, adds its own parameter checks and ends in OnTable, which fetches the
// table, runs the routine's lambda on it and logs the code. The two coefficient routines reach
// OnTable through OnSet, which checks and narrows the indices they share. The constants are the
// highest index accepted, so amplifier 1 passes and 2 does not.
constexpr kelvou32 kLastAmplifier = 1, kLastBits = 2, kLastPreAmpGain = 2, kLastSpeed = 3;

unsigned int CompensationOffered(const TCameraCapabilities& caps) {
  return caps.FeaturesSensorCompensation() ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
}

// The code of a table operation's result; a missing table is missingTable.
unsigned int TableCode(int result, unsigned int missingTable = STATUS_REQUEST_FAILED) {
  // Results 1, 2, 4 and 5 share one code, so a caller cannot tell them apart. kNotWritten has to
  // stay different from 0 to 6, or the switch does not compile. A number not listed comes out as
  // STATUS_REQUEST_FAILED.
  switch (result) {
    case 0: return STATUS_SUCCESS;
    case 1: case 2: case 4: case 5: return STATUS_FILE_LOAD_ERROR;
    case 3: return STATUS_I2C_ERROR;
    case 6: return missingTable;
    case TSensorCompensation::kNotWritten: return STATUS_FILE_SAVE_ERROR;
    default: return STATUS_REQUEST_FAILED;
  }
}

// The checks every routine makes first.
TCallFrame& CheckSlot(TCallFrame& call) {
  // Hands back the frame itself, so that a routine can chain its own Param checks behind these
  // two.
  return call.NotInitialised().Capability(CompensationOffered, TCallFrame::kUnsupportedWithoutCapabilities);
}

// The routine's operation on the controller's table, and the result line.
template <class Action>
unsigned int OnTable(TCallFrame& call, Action action) {
  call.ActOnController([&](Micro& micro) -> unsigned int {
    TSensorCompensation* table = micro.GetSensorCompensation();
    // The table is fetched anew for each call. When there is none the action does not run, and the
    // answer is STATUS_REQUEST_FAILED for the file routines too, whatever they pass to TableCode.
    return table != nullptr ? action(*table) : static_cast<unsigned int>(STATUS_REQUEST_FAILED);
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// One set of the table as the routines are given it, narrowed to the
// table's widths (the temperature a signed byte).
struct TSet {
  char temperature;
  unsigned char amplifier, bits, pag, speed;
};

// The trace, the checks and the operation on the set that both coefficient
// routines share: the slot, then the set's indices as passed and the array.
template <class Action>
unsigned int OnSet(TCallFrame& call, kelvo32 temperature, kelvou32 amplifier, kelvou32 bits, kelvou32 pag,
                   kelvou32 speed, const float* coefficients, Action action) {
  call.Params("Params: _temperature [ %ld ] _amp [ %lu ] _bits [%lu] _pag [ %lu ] _speed [ %lu ] coeffs[%p ]\n",
              static_cast<long>(temperature), static_cast<unsigned long>(amplifier), static_cast<unsigned long>(bits),
              static_cast<unsigned long>(pag), static_cast<unsigned long>(speed),
              static_cast<const void*>(coefficients));
  // The number given to Param is the argument's position in the public routine, the temperature
  // being 1. The ranges are tested on the full-width values, before narrowing: an amplifier of 256
  // would become 0 as an unsigned char and pick a valid set.
  CheckSlot(call)
      .Param(2, amplifier <= kLastAmplifier)
      .Param(3, bits <= kLastBits)
      .Param(4, pag <= kLastPreAmpGain)
      .Param(5, speed <= kLastSpeed)
      .Param(6, coefficients != nullptr);
  const TSet set{static_cast<char>(temperature), static_cast<unsigned char>(amplifier),
                 static_cast<unsigned char>(bits), static_cast<unsigned char>(pag), static_cast<unsigned char>(speed)};
  return OnTable(call, [&](TSensorCompensation& table) { return action(table, set); });
}

}  // namespace

unsigned int SensorCompensation_GetCoefficients(kelvo32 temperature, kelvou32 amplifier, kelvou32 bits,
                                                kelvou32 pag, kelvou32 speed, float* coefficients) {
  KELVO_CALL_FRAME(call);
  return OnSet(call, temperature, amplifier, bits, pag, speed, coefficients,
               [&](TSensorCompensation& table, const TSet& set) -> unsigned int {
                 std::vector<float> values;
                 const int result = table.GetCoeffs(set.temperature, set.amplifier, set.bits, set.pag, set.speed, values);
                 if (result == 0) {
                   // Caps the copy at the 128 floats a caller's array holds. With 4 ports the
                   // table gives 32 values, and elements 32 to 127 keep what they held. After a
                   // failed read the array is not written at all.
                   const std::size_t count = std::min<std::size_t>(values.size(), kSensorCompensationArrayFloats);
                   std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count), coefficients);
                 }
                 return TableCode(result);
               });
}

unsigned int SensorCompensation_SetCoefficients(kelvo32 temperature, kelvou32 amplifier, kelvou32 bits,
                                                kelvou32 pag, kelvou32 speed, float* coefficients) {
  KELVO_CALL_FRAME(call);
  return OnSet(call, temperature, amplifier, bits, pag, speed, coefficients,
               [&](TSensorCompensation& table, const TSet& set) {
                 return TableCode(
                     table.SetCoeffs(set.temperature, set.amplifier, set.bits, set.pag, set.speed, coefficients));
               });
}

unsigned int SensorCompensation_WriteToEEPROM() {
  KELVO_CALL_FRAME(call);
  return OnTable(CheckSlot(call), [](TSensorCompensation& table) { return TableCode(table.SaveCoeffs()); });
}

unsigned int SensorCompensation_ReadFromEEPROM() {
  KELVO_CALL_FRAME(call);
  return OnTable(CheckSlot(call), [](TSensorCompensation& table) { return TableCode(table.LoadCoeffs()); });
}

unsigned int SensorCompensation_ReadFromFile(const char* path) {
  KELVO_CALL_FRAME(call);
  CheckSlot(call).Param(1, path != nullptr);
  return OnTable(call, [&](TSensorCompensation& table) {
    // The override turns result 6 into a load error for this routine alone; the others leave it as
    // STATUS_REQUEST_FAILED.
    return TableCode(table.LoadFromFile(path), STATUS_FILE_LOAD_ERROR);
  });
}

unsigned int SensorCompensation_SaveToFile(const char* path) {
  KELVO_CALL_FRAME(call);
  CheckSlot(call).Param(1, path != nullptr);
  return OnTable(call, [&](TSensorCompensation& table) { return TableCode(table.SaveToFile(path)); });
}
