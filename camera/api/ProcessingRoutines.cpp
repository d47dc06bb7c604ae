// The internal routines of the current camera's processing objects and test
// patterns (ProcessingRoutines.h). The objects belong to the slot's settings
// record, which a shut-down frees under globalMutex: they are reached in a
// controller step.
#include "ProcessingRoutines.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CountConvert.h"
#include "Micro.h"
#include "NoiseFilter.h"
#include "PhotonCounting.h"
#include "SlotState.h"

namespace {

// The action on one of the slot's processing objects (got from the settings
// record), STATUS_UNAVAILABLE without it.
template <class Object, class Action>
TCallFrame& WithObject(TCallFrame& call, Object* (AcqData::*get)() const, Action action) {
  return call.ActOnController([&](IAcquisitionPreparation&) -> unsigned int {
    Object* object = (Acquisition[call.Slot()]->*get)();
    if (object == nullptr) return STATUS_UNAVAILABLE;
    return static_cast<unsigned int>(action(*object));
  });
}

template <class Action>
TCallFrame& WithConverter(TCallFrame& call, Action action) {
  return WithObject(call, &AcqData::GetCountConvertInstance, action);
}

template <class Action>
TCallFrame& WithFilter(TCallFrame& call, Action action) {
  return WithObject(call, &AcqData::GetNoiseFilterInstance, action);
}

// The action on the slot's test pattern record.
template <class Action>
TCallFrame& WithTestPattern(TCallFrame& call, Action action) {
  return call.ActOnController([&](IAcquisitionPreparation&) -> unsigned int {
    action(Acquisition[call.Slot()]->mTestPattern);
    return STATUS_SUCCESS;
  });
}

// An index of the sensitivity table, given unsigned, within count entries.
bool InTable(unsigned int index, int count) {
  // The upper bound is tested first because the conversion to int would turn a huge index
  // negative: 4294967295 becomes -1, which is below every positive count and would pass the second
  // test on its own. A count of 0 lets no index in.
  return index <= static_cast<unsigned int>(INT_MAX) && static_cast<int>(index) < count;
}

// A pattern's index is its position in the table in force, so one index can name different
// patterns: 1 is the ramp here, but horizontal bars or the scope in the tables below, where the
// ramp is 3.
const char* const kOldPatterns[] = {"Normal Data", "16 bit Data Ramp"};
const char* const kPatterns[] = {"Normal Data", "Horizontal Bars", "Vertical Bars", "16 bit Data Ramp"};
const char* const kFalcorUltraPatterns[] = {"Normal Data", "Scope", "Vertical Bars", "16 bit Data Ramp"};

// names points at one of the static arrays above, so a copy stays valid for the life of the
// process. count must equal that array's length, as it is the bound the index is checked against.
struct TPatternTable {
  int count;
  const char* const* names;
};

// The test patterns of a camera by its internal type (-1 without a
// capability object) and whether photon counting is on.
TPatternTable PatternTable(int cameraType, bool photonCounting) {
  // Photon counting is tested before the type, so it overrides the longer tables: type 13 has 4
  // patterns with counting off and 2 with it on.
  if (photonCounting || cameraType == 5 || cameraType == 12) return {2, kOldPatterns};
  switch (cameraType) {
    case 13: case 14: case 15: case 21: return {4, kPatterns};
    case 17: case 22: case 23: return {4, kFalcorUltraPatterns};
    default: return {0, nullptr};
  }
}

// The slot's pattern table: the camera type from its capability object, the
// photon-counting state from its settings.
TCallFrame& WithPatternTable(TCallFrame& call, TPatternTable& table) {
  // Stays -1 when the capability step is skipped, which gives 0 patterns with photon counting off
  // but still 2 with it on.
  int cameraType = -1;
  return call
      .Capability(
          [&](const TCameraCapabilities& caps) {
            cameraType = caps.GetCameraType();
            return STATUS_SUCCESS;
          },
          TCallFrame::kSkipWithoutCapabilities)
      .CheckController([&](IAcquisitionPreparation&) -> unsigned int {
        const TPhotonCounting* counting = Acquisition[call.Slot()]->GetPhotonCountingInstance();
        table = PatternTable(cameraType, counting != nullptr && counting->GetEnabled());
        return STATUS_SUCCESS;
      });
}

}  // namespace

unsigned int ktsys_SetSensitivities(float sensitivity, unsigned int speed, unsigned int preAmpGain,
                                    unsigned int output) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised();
  WithConverter(call, [&](TCountConvert& convert) -> unsigned int {
    // Written as a negated comparison because NaN fails every ordered comparison: sensitivity <
    // 0.0f would be false for NaN and let it into the table. Zero and positive infinity pass.
    if (!(sensitivity >= 0.0f)) return STATUS_PARAM1_INVALID;
    if (!InTable(speed, convert.GetMaxNumOfSpeeds())) return STATUS_PARAM2_INVALID;
    if (!InTable(preAmpGain, convert.GetMaxNumOfPAGS())) return STATUS_PARAM3_INVALID;
    if (!InTable(output, convert.GetMaxNumOfSensorOutputs())) return STATUS_PARAM4_INVALID;
    convert.SetSensitivities(sensitivity, static_cast<int>(speed), static_cast<int>(preAmpGain),
                             static_cast<int>(output));
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_GetSensitivities(float* sensitivity, unsigned int speed, unsigned int preAmpGain,
                                    unsigned int output) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, sensitivity != nullptr);
  WithConverter(call, [&](TCountConvert& convert) -> unsigned int {
    // Unlike in the setter, an index outside the table is no error here: the call succeeds with
    // 0.0. The tests come before the look-up, so the converter is asked only for indices within
    // its own limits.
    const bool inside = InTable(speed, convert.GetMaxNumOfSpeeds()) && InTable(preAmpGain, convert.GetMaxNumOfPAGS()) &&
                        InTable(output, convert.GetMaxNumOfSensorOutputs());
    *sensitivity = inside ? convert.GetSensitivities(static_cast<int>(speed), static_cast<int>(preAmpGain),
                                                     static_cast<int>(output))
                          : 0.0f;
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_GetMaxNumFilters(unsigned int* count) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, count != nullptr);
  WithFilter(call, [&](TNoiseFilter& filter) {
    *count = filter.GetMaxNumFilters();
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_GetValidThresholdSetting(unsigned int mode, float threshold, float* valid) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised();
  // The null test sits inside the action, so a missing filter object is answered ahead of it. The
  // object only has to exist, as the look-up is a static function and uses nothing of it. The 1 or
  // 0 leaves through call.Code() like a status, so callers must not judge it by comparing with
  // STATUS_SUCCESS.
  WithFilter(call, [&](TNoiseFilter&) -> unsigned int {
    if (valid == nullptr) return STATUS_PARAM3_INVALID;
    return TNoiseFilter::GetValidThresholdSetting(mode, threshold, *valid) ? 1u : 0u;
  });
  return call.Code();
}

unsigned int ktsys_IsRealTimeModeAvailable(unsigned int mode) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised();
  WithFilter(call, [&](TNoiseFilter& filter) {
    // WithFilter gives the same STATUS_UNAVAILABLE when there is no filter object, so the caller
    // cannot tell the two cases apart.
    return filter.IsRealTimeModeAvailable(mode) ? STATUS_SUCCESS : STATUS_UNAVAILABLE;
  });
  return call.Code();
}

unsigned int ktsys_IsPostProcessModeAvailable(unsigned int mode) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised();
  WithFilter(call, [&](TNoiseFilter& filter) {
    return filter.IsPostProcessModeAvailable(mode) ? STATUS_SUCCESS : STATUS_UNAVAILABLE;
  });
  return call.Code();
}

unsigned int ktsys_GetModeNameStr(unsigned int mode, char* name) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, name != nullptr);
  WithFilter(call, [&](TNoiseFilter& filter) {
    const char* text = filter.GetModeNameStr(mode);
    // The copy stops at kModeNameLength - 1 = 19 characters, which leaves the twentieth byte for
    // the terminator: a 25-character name arrives as its first 19. Bytes after the terminator keep
    // what the caller had there.
    const std::size_t length = strnlen(text, kModeNameLength - 1);
    std::memcpy(name, text, length);
    name[length] = '\0';
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_SetPhotonCounting(unsigned int enable, unsigned int low, unsigned int high) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().ActOnController([&](Micro& micro) { return micro.SetPhotonCounting(enable, low, high); });
  return call.Code();
}

unsigned int ktsys_SetTestPattern(int pattern) {
  KELVO_CALL_FRAME(call);
  WithTestPattern(call.NotInitialised(), [&](TTestPattern& record) { record.TestPattern = static_cast<uint32_t>(pattern); });
  return call.Code();
}

// The record holds the value unsigned and it is converted back here, so a negative pattern returns
// as it was set: -1 is held as 4294967295 and read as -1.
unsigned int ktsys_GetTestPattern(int* pattern) {
  KELVO_CALL_FRAME(call);
  WithTestPattern(call.NotInitialised().Param(1, pattern != nullptr),
                  [&](TTestPattern& record) { *pattern = static_cast<int>(record.TestPattern); });
  return call.Code();
}

unsigned int ktsys_SetTestPatternPhotonCounting(int pattern) {
  KELVO_CALL_FRAME(call);
  WithTestPattern(call.NotInitialised(),
                  [&](TTestPattern& record) { record.PhotonCountingTestPattern = static_cast<uint32_t>(pattern); });
  return call.Code();
}

unsigned int ktsys_GetTestPatternPhotonCounting(int* pattern) {
  KELVO_CALL_FRAME(call);
  WithTestPattern(call.NotInitialised().Param(1, pattern != nullptr),
                  [&](TTestPattern& record) { *pattern = static_cast<int>(record.PhotonCountingTestPattern); });
  return call.Code();
}

unsigned int ktsys_SetTestPatternPhotonCountingRange(int low, int high) {
  KELVO_CALL_FRAME(call);
  WithTestPattern(call.NotInitialised(), [&](TTestPattern& record) {
    record.PhotonCountingRangeLow = static_cast<uint32_t>(low);
    record.PhotonCountingRangeHigh = static_cast<uint32_t>(high);
  });
  return call.Code();
}

unsigned int ktsys_GetTestPatternPhotonCountingRange(int* low, int* high) {
  KELVO_CALL_FRAME(call);
  // Both pointers are checked before the step runs, so a null high leaves *low unwritten too.
  WithTestPattern(call.NotInitialised().Param(1, low != nullptr).Param(2, high != nullptr),
                  [&](TTestPattern& record) {
                    *low = static_cast<int>(record.PhotonCountingRangeLow);
                    *high = static_cast<int>(record.PhotonCountingRangeHigh);
                  });
  return call.Code();
}

unsigned int ktsys_ResetTestPattern() {
  KELVO_CALL_FRAME(call);
  // This only raises a flag: the stored pattern and photon-counting range stay as they are.
  WithTestPattern(call.NotInitialised(), [](TTestPattern& record) { record.ResetTestPattern = 1; });
  return call.Code();
}

unsigned int ktsys_GetNumberTestPatterns(int* count) {
  KELVO_CALL_FRAME(call);
  // Set ahead of all the checks so that a refusal leaves 0 behind, which is why null has to be
  // tested here as well as in the Param step.
  if (count != nullptr) *count = 0;
  TPatternTable table{0, nullptr};
  WithPatternTable(call.NotInitialised().Param(1, count != nullptr), table).Act([&] {
    *count = table.count;
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_GetTestPatternName(int index, char* name, int size) {
  KELVO_CALL_FRAME(call);
  TPatternTable table{0, nullptr};
  // The index can be checked only after the table is filled, because its limit depends on the
  // camera and on photon counting. It is judged before name and size, so a camera without patterns
  // answers STATUS_PARAM1_INVALID even for a null name.
  WithPatternTable(call.NotInitialised(), table)
      .Param(1, [&] { return index >= 0 && index < table.count; })
      .Param(2, name != nullptr)
      .Param(3, size >= 1)
      .Act([&] {
        // Clearing all size bytes and then copying at most size - 1 keeps the last byte zero, so
        // the result is terminated whatever the length: with size 5, "Normal Data" becomes "Norm",
        // and size 1 gives an empty string.
        std::memset(name, 0, static_cast<std::size_t>(size));
        const char* text = table.names[index];
        std::memcpy(name, text, strnlen(text, static_cast<std::size_t>(size) - 1));
        return STATUS_SUCCESS;
      });
  return call.Code();
}
