// The head geometry and EM gain model routines. They write no trace lines;
// the slot's settings and controller are reached through the call frame's
// controller step, like every call's.
#include "HeadGeometryRoutines.h"

#include <cstring>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "Micro.h"
#include "kelvo.h"

namespace {

// The bound on readout_index where it selects a row of mEMCoefficients.
constexpr int kCoefficientEntries = 16;

// The action on the slot's settings (and controller), after the slot check
// and the checks the routine made before.
template <class Action>
unsigned int OnSettings(TCallFrame& call, Action action) {
  // The action gets the settings by reference, so what it assigns changes the slot itself. Pointer
  // checks must be chained on the call before OnSettings, because the actions dereference the
  // caller's pointers without testing them.
  call.ActOnController([&](Micro& micro) -> unsigned int { return action(*Acquisition[call.Slot()], micro); });
  return call.Code();
}

// The number of coefficients the EM gain model of acq takes.
unsigned int CoefficientCount(const AcqData& acq) { return acq.mEMCalculationMode == 1 ? 5u : 4u; }

// Guards each use of readout_index as a row number: 0 to 15 pass, while a negative index or 16 is
// refused.
bool EntryInModel(const AcqData& acq) { return acq.readout_index >= 0 && acq.readout_index < kCoefficientEntries; }

// Records an adjustment for the next initialisations of a slot that is not
// initialised.
unsigned int Adjust(int32_t* adjustments, int32_t* values, int adjust, int value) {
  // Works the opposite way to the other routines: the slot must not be initialised yet, and an
  // initialised one gets STATUS_GENERAL_ERROR.
  KELVO_CALL_FRAME(call);
  call.Check([&]() -> unsigned int {
        // The slot is validated first because it then indexes mMicroStatus, and in the next step
        // both adjustment arrays.
        return ValidSlot(call.Slot()) && mMicroStatus[call.Slot()] == kSlotNotInitialised ? STATUS_SUCCESS
                                                                                          : STATUS_GENERAL_ERROR;
      })
      .Act([&]() -> unsigned int {
        // The switch and its value are stored as a pair under the same slot, without a range check
        // on either.
        adjustments[call.Slot()] = adjust;
        values[call.Slot()] = value;
        return STATUS_SUCCESS;
      });
  return call.Code();
}

}  // namespace

unsigned int ktsys_GetDummyPixels(int* right, int* left, int* top, int* bottom) {
  KELVO_CALL_FRAME(call);
  // All four pointers are checked before the settings are read, so a null one leaves the other
  // outputs unwritten.
  call.NotInitialised()
      .Param(1, right != nullptr)
      .Param(2, left != nullptr)
      .Param(3, top != nullptr)
      .Param(4, bottom != nullptr);
  return OnSettings(call, [&](AcqData& acq, Micro&) -> unsigned int {
    *right = acq.right_dummy_pixels;
    *left = acq.left_dummy_pixels;
    *top = acq.top_dummy_pixels;
    *bottom = acq.bottom_dummy_pixels;
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_SetDummyPixels(int right, int left, int top, int bottom) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised();
  return OnSettings(call, [&](AcqData& acq, Micro&) -> unsigned int {
    acq.right_dummy_pixels = right;
    acq.left_dummy_pixels = left;
    acq.top_dummy_pixels = top;
    acq.bottom_dummy_pixels = bottom;
    // Only the recorded settings have changed so far; the flag marks the slot as needing an
    // upload.
    gNeedsUpload[call.Slot()] = 1;
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_GetRegisterSize(int* size) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, size != nullptr);
  return OnSettings(call, [&](AcqData& acq, Micro&) -> unsigned int {
    *size = acq.mEMCCDRegisterSize;
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_SetRegisterSize(int size) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised();
  return OnSettings(call, [&](AcqData& acq, Micro&) -> unsigned int {
    acq.mEMCCDRegisterSize = size;
    // As with the dummy pixels, the new size is only recorded here and the slot is marked for
    // upload.
    gNeedsUpload[call.Slot()] = 1;
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_GetFTStorageRows(int* rows) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, rows != nullptr);
  return OnSettings(call, [&](AcqData& acq, Micro&) -> unsigned int {
    *rows = acq.mFTStorageRows;
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_GetHSSpeedLimits(float* lowSpeed, float* highReadout, float* fastest) {
  KELVO_CALL_FRAME(call);
  // The arguments take mMaxLSSpeed, mMaxHRSpeed and mMaxHSSpeed in this order; all three are
  // floats, so a swap would compile unnoticed.
  call.NotInitialised()
      .Param(1, lowSpeed != nullptr)
      .Param(2, highReadout != nullptr)
      .Param(3, fastest != nullptr);
  return OnSettings(call, [&](AcqData& acq, Micro&) -> unsigned int {
    *lowSpeed = acq.mMaxLSSpeed;
    *highReadout = acq.mMaxHRSpeed;
    *fastest = acq.mMaxHSSpeed;
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_GetEMFitTemp(unsigned char* temperature) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, temperature != nullptr);
  return OnSettings(call, [&](AcqData& acq, Micro&) -> unsigned int {
    *temperature = acq.mEMFitTemp;
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_GetChannelName(int channel, char* name) {
  KELVO_CALL_FRAME(call);
  // Only the name can be checked here; the channel's limit is part of the slot's settings and is
  // tested once they are at hand.
  call.NotInitialised().Param(2, name != nullptr);
  return OnSettings(call, [&](AcqData& acq, Micro&) -> unsigned int {
    // The channel must lie below the slot's own channel count and also below kMaxChannels, so a
    // larger count in the settings cannot carry the index past that limit.
    if (channel < 0 || channel >= acq.mNumChannels || channel >= AcqData::kMaxChannels) return STATUS_PARAM1_INVALID;
    const char* text = acq.mADChannels[channel].mSpeedPrefix;
    // Looks at no more than kChannelNameLength - 1 characters, so a prefix without a terminator is
    // cut there and the caller needs kChannelNameLength bytes at most.
    const std::size_t length = strnlen(text, kChannelNameLength - 1);
    std::memcpy(name, text, length);
    // The copy took only the characters, so the terminator is added separately; an empty prefix
    // gives an empty name.
    name[length] = '\0';
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_GetMaxGain(int* gain) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, gain != nullptr);
  return OnSettings(call, [&](AcqData& acq, Micro&) -> unsigned int {
    *gain = acq.maxGain;
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_SetMaxGain(int gain) {
  KELVO_CALL_FRAME(call);
  // The advanced EM setting is switched on first, and a failure there leaves maxGain untouched. It
  // is not switched back if the later step fails.
  call.Act([] { return SetEMAdvanced(1); });
  if (call.Code() != STATUS_SUCCESS) return call.Code();
  // The settings step runs in a second frame, entered only once the first has succeeded.
  KELVO_CALL_FRAME(store);
  return OnSettings(store, [&](AcqData& acq, Micro&) -> unsigned int {
    // Keeps the low 16 bits of the gain: 300 stays 300, while 70000 becomes 4464 (70000 - 65536).
    acq.maxGain = static_cast<uint16_t>(static_cast<unsigned int>(gain) & 0xFFFFu);
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_IsTemperatureAvailableDuringAcquisition(int* flag) {
  KELVO_CALL_FRAME(call);
  // The answer comes from the camera's capabilities and not from the slot's settings, so this
  // routine does not go through OnSettings.
  call.NotInitialised().Param(1, flag != nullptr).ActOnCapabilities([&](TCameraCapabilities& caps) -> unsigned int {
    *flag = caps.FeaturesReadTemperatureDuringAcqisition() ? 1 : 0;
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_IsBroltAvailable(int* flag) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, flag != nullptr);
  return OnSettings(call, [&](AcqData& acq, Micro&) -> unsigned int {
    *flag = acq.mbBroltAvailable ? 1 : 0;
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_SetEMCalculationMode(int mode) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, mode == 0 || mode == 1);
  return OnSettings(call, [&](AcqData& acq, Micro&) -> unsigned int {
    // The mode also fixes how many coefficients the next two routines expect, 5 in mode 1 and 4 in
    // mode 0. Coefficients already stored are not changed, so set the mode before storing new
    // ones.
    acq.mEMCalculationMode = mode;
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_GetEMCalculationMode(int* mode) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, mode != nullptr);
  return OnSettings(call, [&](AcqData& acq, Micro&) -> unsigned int {
    *mode = acq.mEMCalculationMode;
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_SetEMCoefficients(const float* coefficients, unsigned int count) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, coefficients != nullptr);
  return OnSettings(call, [&](AcqData& acq, Micro&) -> unsigned int {
    // The count must match the model exactly: 4 values are refused in mode 1, and 5 in mode 0.
    if (count != CoefficientCount(acq)) return STATUS_PARAM2_INVALID;
    if (!EntryInModel(acq)) return STATUS_UNAVAILABLE;
    // Writes only the row of the current readout_index; after a change of readout the coefficients
    // have to be set again for the new row.
    std::memcpy(acq.mEMCoefficients[acq.readout_index], coefficients, count * sizeof(float));
    return STATUS_SUCCESS;
  });
}

// The count works both ways: the caller passes the room in the array and gets back the number of
// values written.
unsigned int ktsys_GetEMCoefficients(float* coefficients, unsigned int* count) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, coefficients != nullptr).Param(2, count != nullptr);
  return OnSettings(call, [&](AcqData& acq, Micro&) -> unsigned int {
    const unsigned int needed = CoefficientCount(acq);
    // More room than needed is fine, unlike in the setter: with room for 8 in mode 1, five values
    // are copied and the count becomes 5. When the room is too small, the count stays as passed.
    if (*count < needed) return STATUS_PARAM2_INVALID;
    if (!EntryInModel(acq)) return STATUS_UNAVAILABLE;
    *count = needed;
    std::memcpy(coefficients, acq.mEMCoefficients[acq.readout_index], needed * sizeof(float));
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_EnableFullEMRange() {
  KELVO_CALL_FRAME(call);
  call.NotInitialised();
  return OnSettings(call, [](AcqData& acq, Micro&) -> unsigned int {
    // Only the flag in the settings changes; the slot is not marked for upload.
    acq.mbFullEMRange = true;
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_DisableFullEMRange() {
  KELVO_CALL_FRAME(call);
  call.NotInitialised();
  return OnSettings(call, [](AcqData& acq, Micro&) -> unsigned int {
    acq.mbFullEMRange = false;
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_SetSoftwareEMGainControl(int on) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised();
  return OnSettings(call, [&](AcqData& acq, Micro&) -> unsigned int {
    // Any value other than 0 switches the setting on, negative ones included.
    acq.mbUseEMGainSetting = on != 0;
    return STATUS_SUCCESS;
  });
}

// Answers without a call frame, so the result is the same whatever the state of the slot.
unsigned int ktsys_SetSoftwareBin(int) { return STATUS_UNSUPPORTED; }

// Has to be called before the slot is initialised, since Adjust refuses it afterwards.
unsigned int ktsys_AdjustHorizontalPixels(int adjust, int pixels) {
  return Adjust(gbliAdjustHorizontalPixels, gbliUserHorizontalPixels, adjust, pixels);
}

unsigned int ktsys_AdjustEMCCDRegisterSize(int adjust, int size) {
  return Adjust(gbliAdjustEMCCDRegisterSize, gbliUserEMCCDRegisterSize, adjust, size);
}

unsigned int ktsys_SetBrevanReferenceOffset(char* offsets) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, offsets != nullptr);
  return OnSettings(call, [&](AcqData& acq, Micro& micro) -> unsigned int {
    // The controller gets the settings along with the offsets. No length is passed, so the
    // caller's array must be as long as the controller reads.
    micro.AdjustBrevanTypeReferenceOffset(offsets, &acq);
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_SetRegisterBits(uint8_t bits) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised();
  return OnSettings(call, [&](AcqData& acq, Micro& micro) -> unsigned int {
    // The cast keeps the bit pattern, though a value such as 0x80 turns negative where char is
    // signed.
    micro.AdjustCDSRegister(static_cast<char>(bits), &acq);
    return STATUS_SUCCESS;
  });
}

unsigned int ktsys_SetBrevanCDSSamples(char* samples, unsigned short* sampleWords) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, samples != nullptr).Param(2, sampleWords != nullptr);
  return OnSettings(call, [&](AcqData& acq, Micro& micro) -> unsigned int {
    // Neither array comes with a length, so both must have the size the controller works with.
    micro.AdjustBrevanTypeCDSSamples(samples, &acq, sampleWords);
    return STATUS_SUCCESS;
  });
}
