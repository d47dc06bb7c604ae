// The exported preset-mode calls. Each checks its pointers and lengths and
// hands the work to the preset-mode store. They make no slot, acquiring or
// capability checks and take no lock: what the store asks of the camera goes
// through exported calls that make their own.
#include <algorithm>
#include <cstring>

#include "CallFrame.h"
#include "KelvoMath.h"
#include "ModalisXML.h"
#include "kelvo.h"

using KelvoUtility::TKelvoMath;

namespace {

constexpr const char* kResult = "Result: ui_retVal[ %u ]\n";

// The exported calls share this one store, so a mode added through one is seen by the others.
MDXML& Store() { return MDXML::Instance(); }

// A text parameter in an entry line.
const char* Shown(const char* text) { return text != nullptr ? text : "(null)"; }

// Storing a number: the value the camera supports, or the closest one it
// does; a parameter without a number form is the second parameter's fault.
template <class T>
unsigned int StoreNumber(const char* mode, const char* param, T value) {
  // The check works on a float copy, so value keeps its own type and digits for the case where
  // nothing has to be replaced.
  float mapped = static_cast<float>(value);
  const unsigned int closest = Store().GetClosestSupportedValue(param, mapped);
  // The caller's number is stored, not the checked copy: a gain of 12.5 within the range is stored
  // as 12.5, although the check looked at a whole number.
  if (closest == STATUS_SUCCESS) return Store().SetValue(mode, param, value);
  // Here the closest supported value goes in instead, as a float even when the caller gave an int.
  // The caller hears only SetValue's result, not that the number was changed.
  if (closest == STATUS_MD_VALUE_UNSUPPORTED) return Store().SetValue(mode, param, mapped);
  // The store counts the parameter name as its first argument, while in the exported calls it is
  // the second.
  if (closest == STATUS_PARAM1_INVALID) return STATUS_PARAM2_INVALID;
  return closest;
}

// Reading a number: the value the camera would use. The mapping's answer is
// not looked at; its effects on the camera (the extended EM gain range) stay.
template <class T>
unsigned int ReadNumber(const char* mode, const char* param, float* out) {
  // T selects the form in which the store reads the parameter, int or float. The out pointer is
  // written only after a successful read.
  T value = 0;
  const unsigned int read = Store().GetValue(mode, param, &value);
  if (read != STATUS_SUCCESS) return read;
  float mapped = static_cast<float>(value);
  Store().GetClosestSupportedValue(param, mapped);
  *out = mapped;
  return STATUS_SUCCESS;
}

}  // namespace

extern "C" {

// Has to come before the calls that depend on the camera: it fills in the capabilities that
// MD_EnableMode and MD_IsPreSetModeAvailable test. Calling it again clears the store before
// anything is loaded.
unsigned int MD_Initialize(const char* pcFilename, unsigned int uiFileNameLen) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pcFilename[ %s ] uiFileNameLen [ %d ] \n", Shown(pcFilename), uiFileNameLen);
  call.Param(1, pcFilename != nullptr).Act([&] { return Store().PopulatePrivateData(pcFilename, uiFileNameLen); });
  return call.Result(kResult, call.Code());
}

// An error does not mean that the camera is untouched. The setters run on after a refusal, so some
// of the mode's settings may already be in force.
unsigned int MD_EnableMode(const char* pcModeName) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pcModeName[ %s ]\n", Shown(pcModeName));
  call.Param(1, pcModeName != nullptr).Act([&] { return Store().EnableMode(pcModeName); });
  return call.Result(kResult, call.Code());
}

// Selects nothing on the camera. Success means that the amplifier and photon counting checks
// passed; the setters behind MD_EnableMode can still refuse, for instance while an acquisition is
// running.
unsigned int MD_IsPreSetModeAvailable(const char* pcModeName) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pcModeName[ %s ]\n", Shown(pcModeName));
  call.Param(1, pcModeName != nullptr).Act([&] { return Store().IsPreSetModeAvailable(pcModeName); });
  return call.Result(kResult, call.Code());
}

// There is no length argument, so the caller must provide room for the whole list.
unsigned int MD_GetModeAcqParams(const char* pcModeName, char* pcListOfParams) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pcModeName[ %s ]  pcListOfParams[ %p ]\n", Shown(pcModeName),
              static_cast<void*>(pcListOfParams));
  call.Param(1, pcModeName != nullptr).Param(2, pcListOfParams != nullptr).Act([&] {
    // Preset modes are looked at first, and the user modes only when the answer is
    // STATUS_MD_NO_USER_MODE. Any other code, success included, is final. MD_GetNumberOfAcqParams
    // looks in the opposite order.
    const unsigned int preset = Store().GetModeAcqParams(pcModeName, pcListOfParams, MDXML::kPreset);
    if (preset != STATUS_MD_NO_USER_MODE) return preset;
    return Store().GetModeAcqParams(pcModeName, pcListOfParams, MDXML::kUser);
  });
  return call.Result(kResult, call.Code());
}

// Like the preset form below, this has no length argument; the buffer must be large enough for all
// the names.
unsigned int MD_GetUserModeNames(char* pcListOfModes) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pcListOfModes[ %p ]\n", static_cast<void*>(pcListOfModes));
  call.Param(1, pcListOfModes != nullptr).Act([&] { return Store().GetModeNames(pcListOfModes, MDXML::kUser); });
  return call.Result(kResult, call.Code());
}

// Differs from the user form only in the kind of mode asked for, so a change to one normally
// belongs in the other.
unsigned int MD_GetPreSetModeNames(char* pcListOfModes) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pcListOfModes[ %p ]\n", static_cast<void*>(pcListOfModes));
  call.Param(1, pcListOfModes != nullptr).Act([&] { return Store().GetModeNames(pcListOfModes, MDXML::kPreset); });
  return call.Result(kResult, call.Code());
}

// Counts the user modes alone; the total takes MD_GetNumberOfPreSetModes as well.
unsigned int MD_GetNumberOfUserModes(unsigned int* puiNumberOfModes) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: puiNumberOfModes[ %p ]\n", static_cast<void*>(puiNumberOfModes));
  call.Param(1, puiNumberOfModes != nullptr).Act([&] {
    return Store().GetNumberOfModes(puiNumberOfModes, MDXML::kUser);
  });
  return call.Result(kResult, call.Code());
}

unsigned int MD_GetNumberOfPreSetModes(unsigned int* puiNumberOfModes) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: puiNumberOfModes[ %p ]\n", static_cast<void*>(puiNumberOfModes));
  call.Param(1, puiNumberOfModes != nullptr).Act([&] {
    return Store().GetNumberOfModes(puiNumberOfModes, MDXML::kPreset);
  });
  return call.Result(kResult, call.Code());
}

// Looks for a user mode first and falls back to the presets. The fallback also writes the caller's
// count when it fails, so the code has to be checked before the number is used.
unsigned int MD_GetNumberOfAcqParams(const char* pcModeName, unsigned int* puiNumberOfParams) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pcModeName[ %s ] puiNumberOfParams[ %p ] \n", Shown(pcModeName),
              static_cast<void*>(puiNumberOfParams));
  call.Param(1, pcModeName != nullptr).Param(2, puiNumberOfParams != nullptr).Act([&] {
    unsigned int count = 0;
    // A user mode that is found but has no parameters does not count as an answer, and the presets
    // are asked too.
    if (Store().GetNumberOfAcqParams(pcModeName, &count, MDXML::kUser) == STATUS_SUCCESS && count > 0) {
      *puiNumberOfParams = count;
      // Both returns of this lambda must have the same type for its return type to be deduced,
      // hence the cast.
      return static_cast<unsigned int>(STATUS_SUCCESS);
    }
    // The user lookup may have written to count, so it starts again from 0 and a failed preset
    // lookup does not report a leftover.
    count = 0;
    const unsigned int preset = Store().GetNumberOfAcqParams(pcModeName, &count, MDXML::kPreset);
    *puiNumberOfParams = count;
    return preset;
  });
  return call.Result(kResult, call.Code());
}

// The two lengths are handed on without a check here; judging them is left to AddMode.
unsigned int MD_AddMode(char* pcModeName, unsigned int uiModeNameLen, char* pcModeDescription,
                        unsigned int uiModeDescriptionLen) {
  KELVO_CALL_FRAME(call);
  call.Params(
      "Params: pcModeName[ %s ] uiModeNameLen [ %d ] pcModeDescription [ %s ] uiModeDescriptionLen [ %d ]\n",
      Shown(pcModeName), uiModeNameLen, Shown(pcModeDescription), uiModeDescriptionLen);
  // The numbers are positions in the exported argument list, so the description is 3, after the
  // name's length.
  call.Param(1, pcModeName != nullptr).Param(3, pcModeDescription != nullptr).Act([&] {
    return Store().AddMode(pcModeName, uiModeNameLen, pcModeDescription, uiModeDescriptionLen);
  });
  return call.Result(kResult, call.Code());
}

// The length is not compared with the text here and goes to the store as given.
unsigned int MD_WriteToFile(const char* pcFileName, unsigned int uiFileNameLen) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pcFileName[ %s ] uiFileNameLen [ %d ] \n", Shown(pcFileName), uiFileNameLen);
  call.Param(1, pcFileName != nullptr).Act([&] { return Store().WriteToFile(pcFileName, uiFileNameLen); });
  return call.Result(kResult, call.Code());
}

unsigned int MD_DeleteMode(const char* pcModeName, unsigned int uiModeNameLen) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pcModeName[ %s ] uiModeNameLen [ %d ]\n", Shown(pcModeName), uiModeNameLen);
  call.Param(1, pcModeName != nullptr).Act([&] { return Store().DeleteMode(pcModeName, uiModeNameLen); });
  return call.Result(kResult, call.Code());
}

// Passes an int into StoreNumber, so a supported value is stored in the int form and a replaced
// one as a float.
unsigned int MD_SetInt(const char* pcModeName, const char* pcModeParam, int iIntValue) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pcModeName[ %s ] pcModeParam[ %s ] iIntValue[ %d ]\n", Shown(pcModeName), Shown(pcModeParam),
              iIntValue);
  call.Param(1, pcModeName != nullptr).Param(2, pcModeParam != nullptr).Act([&] {
    return StoreNumber(pcModeName, pcModeParam, iIntValue);
  });
  return call.Result(kResult, call.Code());
}

// The float goes through the same mapping as MD_SetInt, but a supported value is stored as a
// float.
unsigned int MD_SetFloat(const char* pcModeName, const char* pcModeParam, float fFloatValue) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pcModeName[ %s ] pcModeParam[ %s ] fFloatValue[ %f ]\n", Shown(pcModeName),
              Shown(pcModeParam), static_cast<double>(fFloatValue));
  call.Param(1, pcModeName != nullptr).Param(2, pcModeParam != nullptr).Act([&] {
    return StoreNumber(pcModeName, pcModeParam, fFloatValue);
  });
  return call.Result(kResult, call.Code());
}

// Stores the caller's text when the camera supports it and the mapped text when it does not. The
// text need not be terminated, since uiStringLen bounds each read of it.
unsigned int MD_SetString(const char* pcModeName, const char* pcModeParam, char* pcStringValue,
                          unsigned int uiStringLen) {
  KELVO_CALL_FRAME(call);
  // The entry line is written before the parameters are checked, so the printed length is limited
  // here. For a null pointer 6 is used, the length of "(null)".
  const int shown = static_cast<int>(std::min<unsigned int>(uiStringLen, MDXML::kMaxText));
  call.Params("Params: pcModeName[ %s ] pcModeParam[ %s ] pcStringValue[ %.*s ] uiStringLen[ %d ]\n",
              Shown(pcModeName), Shown(pcModeParam), pcStringValue != nullptr ? shown : 6, Shown(pcStringValue),
              uiStringLen);
  // The bounds on parameter 4 guarantee that the copy below fits: at most kMaxText characters in a
  // buffer one longer.
  call.Param(1, pcModeName != nullptr)
      .Param(2, pcModeParam != nullptr)
      .Param(3, pcStringValue != nullptr)
      .Param(4, uiStringLen > 0 && uiStringLen <= MDXML::kMaxText)
      .Act([&]() -> unsigned int {
        char mapped[MDXML::kMaxText + 1] = {};
        // Stops at a terminator or at uiStringLen, whichever comes first. The zeroed buffer
        // supplies the terminator.
        const std::size_t n = strnlen(pcStringValue, uiStringLen);
        std::memcpy(mapped, pcStringValue, n);
        // Kept apart because the mapping may overwrite mapped with the text the camera supports.
        const std::string value(mapped);
        // The length passed is kMaxText, not the buffer's size, because the mapping puts its
        // terminator after that many characters.
        const unsigned int closest = Store().GetClosestSupportedValue(pcModeParam, mapped, MDXML::kMaxText);
        if (closest == STATUS_SUCCESS) return Store().SetValue(pcModeName, pcModeParam, value.c_str());
        if (closest == STATUS_MD_VALUE_UNSUPPORTED) return Store().SetValue(pcModeName, pcModeParam, mapped);
        if (closest == STATUS_PARAM1_INVALID) return STATUS_PARAM2_INVALID;
        return closest;
      });
  return call.Result(kResult, call.Code());
}

// The number is read as an int, mapped as a float and converted back, so the caller gets what the
// camera would use, which may differ from the stored value.
unsigned int MD_GetInt(const char* pcModeName, const char* pcModeParam, int* piIntValue) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pcModeName[ %s ] pcModeParam[ %s ] piIntValue[ %p ]\n", Shown(pcModeName), Shown(pcModeParam),
              static_cast<void*>(piIntValue));
  call.Param(1, pcModeName != nullptr)
      .Param(2, pcModeParam != nullptr)
      .Param(3, piIntValue != nullptr)
      .Act([&] {
        float value = 0.0f;
        // Read into a local first, so that the caller's int is left alone when the read fails.
        const unsigned int read = ReadNumber<int>(pcModeName, pcModeParam, &value);
        if (read == STATUS_SUCCESS) *piIntValue = TKelvoMath::Cast2Int(value);
        return read;
      });
  return call.Result(kResult, call.Code());
}

// ReadNumber can write straight to the caller's pointer, because it does so only on success.
unsigned int MD_GetFloat(const char* pcModeName, const char* pcModeParam, float* pfFloatValue) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pcModeName[ %s ] pcModeParam[ %s ] pfFloatValue[ %p ]\n", Shown(pcModeName),
              Shown(pcModeParam), static_cast<void*>(pfFloatValue));
  call.Param(1, pcModeName != nullptr)
      .Param(2, pcModeParam != nullptr)
      .Param(3, pfFloatValue != nullptr)
      .Act([&] { return ReadNumber<float>(pcModeName, pcModeParam, pfFloatValue); });
  return call.Result(kResult, call.Code());
}

// Copies the stored text out after checking it against the camera. The caller's buffer is not
// changed until both steps have succeeded.
unsigned int MD_GetString(const char* pcModeName, const char* pcModeParam, char* pcStringValue,
                          unsigned int uiStringLen) {
  KELVO_CALL_FRAME(call);
  // The output buffer as it stands, never past its size or its terminator.
  const int shown = pcStringValue != nullptr ? static_cast<int>(strnlen(pcStringValue, std::min<unsigned int>(
                                                                                            uiStringLen, MDXML::kMaxText)))
                                             : 6;
  call.Params("Params: pcModeName[ %s ] pcModeParam[ %s ] pcStringValue[ %.*s ] uiStringLen[ %d ]\n",
              Shown(pcModeName), Shown(pcModeParam), shown, Shown(pcStringValue), uiStringLen);
  // A length of at least 1 is required because the copy below reserves one place for the
  // terminator; with 0 the unsigned uiStringLen - 1 would wrap round to a huge number.
  call.Param(1, pcModeName != nullptr)
      .Param(2, pcModeParam != nullptr)
      .Param(3, pcStringValue != nullptr)
      .Param(4, uiStringLen > 0)
      .Act([&]() -> unsigned int {
        char value[MDXML::kMaxText + 1] = {};
        const unsigned int read = Store().GetValue(pcModeName, pcModeParam, value, sizeof value);
        if (read != STATUS_SUCCESS) return read;
        const unsigned int closest = Store().GetClosestSupportedValue(pcModeParam, value, MDXML::kMaxText);
        if (closest == STATUS_PARAM1_INVALID) return STATUS_PARAM2_INVALID;
        // Unlike the number calls, a text the camera does not support is reported and not handed
        // over in its mapped form.
        if (closest != STATUS_SUCCESS) return closest;
        const std::size_t length = std::strlen(value);
        // Ten characters into a buffer of 8 copy min(10, 7) = 7 and leave the last byte as
        // terminator; the caller then gets the shortened text together with
        // STATUS_BUFFER_TOO_SMALL.
        const std::size_t n = std::min<std::size_t>(length, uiStringLen - 1);
        // Clears the full length the caller stated, so uiStringLen must not be larger than the
        // real buffer.
        std::memset(pcStringValue, 0, uiStringLen);
        std::memcpy(pcStringValue, value, n);
        return n < length ? static_cast<unsigned int>(STATUS_BUFFER_TOO_SMALL) : static_cast<unsigned int>(STATUS_SUCCESS);
      });
  return call.Result(kResult, call.Code());
}

}  // extern "C"
