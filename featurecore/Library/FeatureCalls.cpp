// The typed feature calls: each resolves its handle, checks its arguments in
// a fixed order (feature name, then the output or string pointer, then the
// device), finds the feature by name and type, runs one operation of it and
// translates the feature's internal result into a result code.
#include "ktcore.h"

#include "Library/KTCallFrame.h"
#include "Library/OpenHandleTable.h"
#include "core/KTCoreLog.h"

#include <cwchar>
#include <initializer_list>
#include <string>

namespace {

// One row of a translation table. Feature types number their internal results differently, so a
// row has a meaning only inside the table of the operation that produced the number.
struct Mapping {
  int internal;
  int result;
};

// Internal results a call does not list give success.
int Translate(int internal, std::initializer_list<Mapping> table) {
  // The first matching row decides: Translate(4, INTEGER_SET) passes {2, 2} and {3, 3} and returns
  // 5 from {4, 5}. A number without a row falls through to KT_SUCCESS, so a new internal failure
  // needs a row in every table that can meet it.
  for (const Mapping& entry : table) {
    if (entry.internal == internal) return entry.result;
  }
  return KT_SUCCESS;
}

// Used for both the integer and the float set. The array behind a list initialised from braces
// lives as long as the list object, so these namespace constants stay valid for calls made at run
// time.
const std::initializer_list<Mapping> INTEGER_SET = {{2, 2}, {3, 3}, {4, 5}, {1, 6}, {6, 17}};
const std::initializer_list<Mapping> INTEGER_GET = {{2, 2}, {5, 4}, {1, 6}, {6, 17}};
// Serves the integer limits, the float value and the float limits. FloatLimit also feeds it 2 and
// 5 directly, so those rows must stay even if no feature method returns these numbers.
const std::initializer_list<Mapping> LIMIT_GET = {{2, 2}, {5, 4}, {6, 17}};
// Boolean results are numbered differently from integer ones: 2 becomes 3 here but stays 2 in
// INTEGER_SET, and the code 17 belongs to 5 here and to 6 there. The tables cannot be exchanged.
const std::initializer_list<Mapping> BOOLEAN_SET = {{1, 2}, {2, 3}, {3, 5}, {5, 17}};
const std::initializer_list<Mapping> BOOLEAN_GET = {{1, 2}, {4, 4}, {5, 17}};
const std::initializer_list<Mapping> ENUM_SET_INDEX = {{2, 2}, {3, 3}, {4, 5}, {1, 6},
                                                       {6, 7}, {7, 8}, {8, 17}};
// Differs from ENUM_SET_INDEX only for internal 6 and 7: a set by index reports them as 7 and 8, a
// set by text as 18 and 19.
const std::initializer_list<Mapping> ENUM_SET_STRING = {{2, 2}, {3, 3}, {4, 5}, {1, 6},
                                                        {6, 18}, {7, 19}, {8, 17}};
const std::initializer_list<Mapping> ENUM_GET = {{2, 2}, {5, 4}, {8, 17}};
// Agrees with BOOLEAN_SET for 1 to 3 and then parts from it: 5 gives 9 here and 17 there.
const std::initializer_list<Mapping> STRING_SET = {{1, 2}, {2, 3}, {3, 5}, {5, 9}, {6, 17}};
const std::initializer_list<Mapping> STRING_GET = {{1, 2}, {4, 4}, {6, 17}};
// Commands have their own numbering too: 2 gives 5 here, while 4 gives 37, a code no other table
// in this group contains.
const std::initializer_list<Mapping> COMMAND = {{1, 2}, {2, 5}, {3, 17}, {4, 37}};

// A null pointer must not reach a "%ls", and the entry lines are written before FeatureCall has
// checked the name or the string.
const wchar_t* Shown(const wchar_t* text) { return text != nullptr ? text : L"NULL"; }

// A null pointer shows as zero, so the entry and exit lines can print an output variable without
// depending on the null check inside FeatureCall.
template <typename T>
T ShownValue(const T* value) {
  return value != nullptr ? *value : T();
}

// The log's "%d" shows 64-bit values cut to int, as every older reader of
// these lines expects.
int ShownInt(const int64_t* value) { return static_cast<int>(ShownValue(value)); }

// The common steps of every call. argumentFault is the code of a bad further
// argument (a null output or string pointer, a length below 1), 0 when they
// are all good; it is reported after a null feature name and before a
// missing device. The handle is resolved before anything is looked at, and
// its device held until the call ends.
template <typename Feature, typename Body>
int FeatureCall(const char* call, int handle, const wchar_t* name, int argumentFault,
                Feature* (TKTDevice::*getter)(const wchar_t*), Body body) {
  // Whatever the lookup or the body throws ends here as KT_ERR_COMM, with an error line that
  // starts with the name given in call.
  return KTCore::GuardedCall(call, KT_ERR_COMM, [&]() {
    // Local to the lambda, so the hold covers the lookup and the whole body, and ends when the
    // lambda returns or unwinds. The caller's exit log line is therefore written without it.
    KTCore::TPinnedDevice pinned(handle, name);
    TKTDevice* device = pinned.get();
    if (name == nullptr) return KT_ERR_NULL_FEATURE;
    // Past this line a body may write through its output pointer, because a null one has brought a
    // non-zero fault and returned here. A new call must pass its pointer check as argumentFault or
    // check the pointer itself.
    if (argumentFault != 0) return argumentFault;
    if (device == nullptr) return KT_ERR_INVALID_HANDLE;
    // The member pointer fixes both the lookup used and the type the body receives, so the
    // template needs no cast. The device is known to be non-null only from here on.
    Feature* feature = (device->*getter)(name);
    // KT_IsImplemented relies on this exact code to recognise a name that was not found.
    if (feature == nullptr) return KT_ERR_NOT_IMPLEMENTED;
    // The body's value goes back unchanged, so a body must return a result code, not a feature's
    // internal number.
    return body(*feature);
  });
}

// Zero means no fault, so the code passed in must not be zero, or a null pointer would get past
// FeatureCall.
int NullFault(const void* pointer, int code) { return pointer == nullptr ? code : 0; }

// A string output: null pointer first, then a length with no room for the
// terminating null.
int BufferFault(const wchar_t* buffer, int length) {
  // The pointer is tested first, so a null buffer with length 0 reports KT_ERR_NULL_STRING, not
  // KT_ERR_INVALID_SIZE. Length 1 is accepted and has room for the terminating null alone.
  if (buffer == nullptr) return KT_ERR_NULL_STRING;
  return length < 1 ? KT_ERR_INVALID_SIZE : 0;
}

// Cleared before the entry line so that it shows an empty string.
void ClearBuffer(wchar_t* buffer, int length) {
  // Runs before FeatureCall has checked the arguments, so it has to test both itself. It also
  // means that a call which fails before copying leaves the caller an empty string instead of old
  // text.
  if (buffer != nullptr && length >= 1) buffer[0] = L'\0';
}

// At most length characters, nulls after a shorter text, and always a null
// at the last position: a longer text is cut without an error.
void CopyOut(const std::wstring& text, wchar_t* buffer, int length) {
  // Needs a non-null buffer and a length of at least 1, which BufferFault has ensured. All length
  // positions are written: "abc" with length 8 gives three characters and five nulls, so the
  // buffer must really be that large.
  std::wcsncpy(buffer, text.c_str(), static_cast<size_t>(length));
  // wcsncpy adds no null when the text fills the buffer. "Mono12" with length 4 first gives the
  // four characters "Mono"; this line replaces the last one, leaving "Mon".
  buffer[length - 1] = L'\0';
}

// The flag queries of any feature type: a missing or unimplemented feature
// gives 2 and leaves the flag alone.
int FlagQuery(const char* call, int handle, const wchar_t* name, int* flag, int nullCode,
              bool (TKTFeature::*question)() const) {
  // The lookup is the untyped GetFeature, and question points to a const member of TKTFeature, so
  // one function serves several queries. Each caller supplies its own nullCode for a null flag.
  return FeatureCall(call, handle, name, NullFault(flag, nullCode), &TKTDevice::GetFeature,
                     [&](TKTFeature& feature) {
                       // Asked before the question itself, so the flag is written only for an
                       // implemented feature. The code equals the one FeatureCall gives for an
                       // unknown name, and the caller cannot tell the two apart.
                       if (!feature.IsImplemented()) return KT_ERR_NOT_IMPLEMENTED;
                       *flag = (feature.*question)() ? 1 : 0;
                       return KT_SUCCESS;
                     });
}

}  // namespace

extern "C" {

KTCORE_API int KT_SetInt(int handle, const wchar_t* feature, int64_t value) {
  // Only the log narrows the value: 4294967297 is shown as 1, while the feature receives all 64
  // bits.
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], Value[ %d ]\n", handle,
             Shown(feature), static_cast<int>(value));
  // There is no pointer to check, hence the 0 as argumentFault. The set and its checks are one
  // call on the feature, and its answer goes through the table: internal 3 returns 3, internal 4
  // returns 5.
  int result = FeatureCall("KT_SetInt", handle, feature, 0, &TKTDevice::GetIntegerFeature,
                           [&](TIntegerFeature& f) { return Translate(f.CheckAndSet(value), INTEGER_SET); });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]\n", result);
  return result;
}

KTCORE_API int KT_GetInt(int handle, const wchar_t* feature, int64_t* value) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], Value[ %d ]\n", handle,
             Shown(feature), ShownInt(value));
  // CheckAndGet receives the caller's variable by reference, so what the variable holds after a
  // failure is up to the feature. KT_GetBool differs: it writes only on success.
  int result = FeatureCall("KT_GetInt", handle, feature, NullFault(value, KT_ERR_NULL_VALUE),
                           &TKTDevice::GetIntegerFeature,
                           [&](TIntegerFeature& f) { return Translate(f.CheckAndGet(*value), INTEGER_GET); });
  // Written for failures as well, so the value shown counts as a reading only when the code is
  // KT_SUCCESS.
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: Value[ %d ]\n", result, ShownInt(value));
  return result;
}

KTCORE_API int KT_GetIntMax(int handle, const wchar_t* feature, int64_t* maximum) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], MaxValue[ %d ]\n", handle,
             Shown(feature), ShownInt(maximum));
  // Follows the path of KT_GetInt, but a null pointer has its own code, KT_ERR_NULL_MAXVALUE, and
  // the answer goes through LIMIT_GET.
  int result = FeatureCall("KT_GetIntMax", handle, feature, NullFault(maximum, KT_ERR_NULL_MAXVALUE),
                           &TKTDevice::GetIntegerFeature,
                           [&](TIntegerFeature& f) { return Translate(f.CheckAndGetMax(*maximum), LIMIT_GET); });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: MaxValue[ %d ]\n", result, ShownInt(maximum));
  return result;
}

KTCORE_API int KT_GetIntMin(int handle, const wchar_t* feature, int64_t* minimum) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], MinValue[ %d ]\n", handle,
             Shown(feature), ShownInt(minimum));
  // Mirrors KT_GetIntMax with CheckAndGetMin and KT_ERR_NULL_MINVALUE; a change to one usually
  // belongs in the other.
  int result = FeatureCall("KT_GetIntMin", handle, feature, NullFault(minimum, KT_ERR_NULL_MINVALUE),
                           &TKTDevice::GetIntegerFeature,
                           [&](TIntegerFeature& f) { return Translate(f.CheckAndGetMin(*minimum), LIMIT_GET); });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: MinValue[ %d ]\n", result, ShownInt(minimum));
  return result;
}

KTCORE_API int KT_SetFloat(int handle, const wchar_t* feature, double value) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], Value[ %e ]\n", handle,
             Shown(feature), value);
  // Shares INTEGER_SET, so the float feature's set results must keep the integer feature's
  // numbering. If either numbering changes, the float call needs a table of its own.
  int result = FeatureCall("KT_SetFloat", handle, feature, 0, &TKTDevice::GetFloatFeature,
                           [&](TFloatFeature& f) { return Translate(f.CheckAndSet(value), INTEGER_SET); });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]\n", result);
  return result;
}

KTCORE_API int KT_GetFloat(int handle, const wchar_t* feature, double* value) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], Value[ %e ]\n", handle,
             Shown(feature), ShownValue(value));
  // Uses the table of the limits, which translates internal 2, 5 and 6.
  int result = FeatureCall("KT_GetFloat", handle, feature, NullFault(value, KT_ERR_NULL_VALUE),
                           &TKTDevice::GetFloatFeature,
                           [&](TFloatFeature& f) { return Translate(f.CheckAndGet(*value), LIMIT_GET); });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: Value[ %e ]\n", result, ShownValue(value));
  return result;
}

namespace {

// The float feature has no check-and operation for its limits.
int FloatLimit(TFloatFeature& feature, int (TFloatFeature::*limit)(double&), double& value) {
  // The literals here are internal results, not result codes, and go through the table like a
  // feature's own answer: 2 stays 2 and 5 becomes 4. This test comes first, so a feature that is
  // neither implemented nor readable reports 2.
  if (!feature.IsImplemented()) return Translate(2, LIMIT_GET);
  if (!feature.IsReadable()) return Translate(5, LIMIT_GET);
  // Reached only for an implemented, readable feature. The member pointer selects Max or Min,
  // which writes straight into the caller's variable.
  return Translate((feature.*limit)(value), LIMIT_GET);
}

}  // namespace

KTCORE_API int KT_GetFloatMax(int handle, const wchar_t* feature, double* maximum) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], MaxValue[ %e ]\n", handle,
             Shown(feature), ShownValue(maximum));
  // FloatLimit makes the implemented and readable checks that CheckAndGetMax makes part of the
  // integer call. Dereferencing maximum is allowed because FeatureCall runs the body only after
  // the null check.
  int result = FeatureCall("KT_GetFloatMax", handle, feature, NullFault(maximum, KT_ERR_NULL_MAXVALUE),
                           &TKTDevice::GetFloatFeature,
                           [&](TFloatFeature& f) { return FloatLimit(f, &TFloatFeature::Max, *maximum); });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: MaxValue[ %e ]\n", result, ShownValue(maximum));
  return result;
}

KTCORE_API int KT_GetFloatMin(int handle, const wchar_t* feature, double* minimum) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], MinValue[ %e ]\n", handle,
             Shown(feature), ShownValue(minimum));
  // The same path as KT_GetFloatMax with Min as the limit, so both report an unreadable feature
  // alike, as 4.
  int result = FeatureCall("KT_GetFloatMin", handle, feature, NullFault(minimum, KT_ERR_NULL_MINVALUE),
                           &TKTDevice::GetFloatFeature,
                           [&](TFloatFeature& f) { return FloatLimit(f, &TFloatFeature::Min, *minimum); });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: MinValue[ %e ]\n", result, ShownValue(minimum));
  return result;
}

KTCORE_API int KT_SetBool(int handle, const wchar_t* feature, int value) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], Value[ %d ]\n", handle,
             Shown(feature), value);
  int result = FeatureCall("KT_SetBool", handle, feature, 0, &TKTDevice::GetBooleanFeature,
                           [&](TBooleanFeature& f) {
                             // Tested after the lookup but before the feature is asked: the value
                             // 2 gives KT_ERR_NOT_IMPLEMENTED for an unknown name and
                             // KT_ERR_OUT_OF_RANGE for any boolean feature that was found.
                             if (value != 0 && value != 1) return KT_ERR_OUT_OF_RANGE;
                             // Only 0 and 1 arrive here, so the comparison turns them into false
                             // and true without folding other numbers into true.
                             return Translate(f.CheckAndSet(value == 1), BOOLEAN_SET);
                           });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]\n", result);
  return result;
}

KTCORE_API int KT_GetBool(int handle, const wchar_t* feature, int* value) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], Value[ %d ]\n", handle,
             Shown(feature), ShownValue(value));
  int result = FeatureCall("KT_GetBool", handle, feature, NullFault(value, KT_ERR_NULL_VALUE),
                           &TKTDevice::GetBooleanFeature, [&](TBooleanFeature& f) {
                             // The feature fills a bool and the caller passed an int, so the
                             // reading goes through a local variable.
                             bool read = false;
                             int code = Translate(f.CheckAndGet(read), BOOLEAN_GET);
                             // Written only on success; after a failed read the caller's variable
                             // keeps its earlier value.
                             if (code == KT_SUCCESS) *value = read ? 1 : 0;
                             return code;
                           });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: Value[ %d ]\n", result, ShownValue(value));
  return result;
}

KTCORE_API int KT_SetEnumIndex(int handle, const wchar_t* feature, int index) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], Value[ %d ]\n", handle,
             Shown(feature), index);
  // The index is passed on without a range check here; the enumeration judges it, and its refusals
  // come back through the table, for example internal 6 as 7.
  int result = FeatureCall("KT_SetEnumIndex", handle, feature, 0, &TKTDevice::GetEnumeratedFeature,
                           [&](TEnumeratedFeature& f) { return Translate(f.CheckAndSet(index), ENUM_SET_INDEX); });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]\n", result);
  return result;
}

KTCORE_API int KT_SetEnumString(int handle, const wchar_t* feature, const wchar_t* string) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], String[ %ls ]\n", handle,
             Shown(feature), Shown(string));
  int result = FeatureCall("KT_SetEnumString", handle, feature, NullFault(string, KT_ERR_NULL_STRING),
                           &TKTDevice::GetEnumeratedFeature, [&](TEnumeratedFeature& f) {
                             // The null check in FeatureCall comes first, because a std::wstring
                             // must not be built from a null pointer. The std::wstring also
                             // selects the text form of CheckAndSet, where KT_SetEnumIndex passes
                             // an int.
                             return Translate(f.CheckAndSet(std::wstring(string)), ENUM_SET_STRING);
                           });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]\n", result);
  return result;
}

KTCORE_API int KT_GetEnumIndex(int handle, const wchar_t* feature, int* index) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], Value[ %d ]\n", handle,
             Shown(feature), ShownValue(index));
  // The current index is written directly into the caller's variable, and ENUM_GET maps internal 8
  // to 17, where the integer tables use 6 for that code.
  int result = FeatureCall("KT_GetEnumIndex", handle, feature, NullFault(index, KT_ERR_NULL_VALUE),
                           &TKTDevice::GetEnumeratedFeature,
                           [&](TEnumeratedFeature& f) { return Translate(f.CheckAndGet(*index), ENUM_GET); });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: Value[ %d ]\n", result, ShownValue(index));
  return result;
}

KTCORE_API int KT_GetEnumCount(int handle, const wchar_t* feature, int* count) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], Count[ %d ]\n", handle,
             Shown(feature), ShownValue(count));
  // The count is read without asking whether the feature is implemented and without a table, so
  // this call fails only through the common steps or an exception.
  int result = FeatureCall("KT_GetEnumCount", handle, feature, NullFault(count, KT_ERR_NULL_COUNT_VAR),
                           &TKTDevice::GetEnumeratedFeature, [&](TEnumeratedFeature& f) {
                             *count = f.Count();
                             return KT_SUCCESS;
                           });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: Count[ %d ]\n", result, ShownValue(count));
  return result;
}

KTCORE_API int KT_IsEnumIndexAvailable(int handle, const wchar_t* feature, int index, int* available) {
  KT_LIB_LOG(DFL_SDK, DL_Params,
             "Params: Handle[ %d ], Feature[ %ls ], Index[ %d ], Available[ %d ]\n", handle,
             Shown(feature), index, ShownValue(available));
  // The question about the entry is a plain yes or no, so a refused index shows up as 0 with
  // KT_SUCCESS and not as an error code.
  int result = FeatureCall("KT_IsEnumIndexAvailable", handle, feature,
                           NullFault(available, KT_ERR_NULL_ISAVAILABLE_VAR),
                           &TKTDevice::GetEnumeratedFeature, [&](TEnumeratedFeature& f) {
                             *available = f.IsIndexAvailable(index) ? 1 : 0;
                             return KT_SUCCESS;
                           });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: Available[ %d ]\n", result, ShownValue(available));
  return result;
}

KTCORE_API int KT_IsEnumIndexImplemented(int handle, const wchar_t* feature, int index,
                                         int* implemented) {
  KT_LIB_LOG(DFL_SDK, DL_Params,
             "Params: Handle[ %d ], Feature[ %ls ], Index[ %d ], Implemented[ %d ]\n", handle,
             Shown(feature), index, ShownValue(implemented));
  // Built like KT_IsEnumIndexAvailable, with its own null code. The answer concerns one entry of
  // the enumeration; KT_IsImplemented asks about the feature as a whole.
  int result = FeatureCall("KT_IsEnumIndexImplemented", handle, feature,
                           NullFault(implemented, KT_ERR_NULL_IMPLEMENTED_VAR),
                           &TKTDevice::GetEnumeratedFeature, [&](TEnumeratedFeature& f) {
                             *implemented = f.IsIndexImplemented(index) ? 1 : 0;
                             return KT_SUCCESS;
                           });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: Implemented[ %d ]\n", result,
             ShownValue(implemented));
  return result;
}

KTCORE_API int KT_GetEnumStringByIndex(int handle, const wchar_t* feature, int index,
                                       wchar_t* string, int length) {
  ClearBuffer(string, length);
  // With a length below 1 ClearBuffer has written nothing, so the buffer may hold no terminated
  // text and the line prints an empty string instead of reading it.
  KT_LIB_LOG(DFL_SDK, DL_Params,
             "Params: Handle[ %d ], Feature[ %ls ], Index [ %d ], String[ %ls ], StringLength[ % d ]\n",
             handle, Shown(feature), index, length >= 1 ? Shown(string) : L"", length);
  int result = FeatureCall("KT_GetEnumStringByIndex", handle, feature, BufferFault(string, length),
                           &TKTDevice::GetEnumeratedFeature, [&](TEnumeratedFeature& f) {
                             // If GetString throws, nothing is copied: the buffer keeps the empty
                             // string from ClearBuffer and the call returns KT_ERR_COMM.
                             CopyOut(f.GetString(index), string, length);
                             return KT_SUCCESS;
                           });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: String[ %ls ]\n", result,
             length >= 1 ? Shown(string) : L"");
  return result;
}

KTCORE_API int KT_SetString(int handle, const wchar_t* feature, const wchar_t* string) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], String[ %ls ]\n", handle,
             Shown(feature), Shown(string));
  int result = FeatureCall("KT_SetString", handle, feature, NullFault(string, KT_ERR_NULL_STRING),
                           &TKTDevice::GetStringFeature, [&](TStringFeature& f) {
                             // The string is copied into a std::wstring after the null check, and
                             // STRING_SET translates the answer, for example internal 5 as 9.
                             return Translate(f.CheckAndSet(std::wstring(string)), STRING_SET);
                           });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]\n", result);
  return result;
}

KTCORE_API int KT_GetString(int handle, const wchar_t* feature, wchar_t* string, int length) {
  ClearBuffer(string, length);
  KT_LIB_LOG(DFL_SDK, DL_Params,
             "Params: Handle[ %d ], Feature[ %ls ], String[ %ls ], StringLength[ %d ]\n", handle,
             Shown(feature), length >= 1 ? Shown(string) : L"", length);
  int result = FeatureCall("KT_GetString", handle, feature, BufferFault(string, length),
                           &TKTDevice::GetStringFeature, [&](TStringFeature& f) {
                             std::wstring value;
                             // The internal result is kept aside so that the copy can be made
                             // first. The buffer is filled whatever the result is, with an empty
                             // text if the feature left value untouched.
                             int internal = f.CheckAndGet(value);
                             CopyOut(value, string, length);
                             return Translate(internal, STRING_GET);
                           });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: String[ %ls ]\n", result,
             length >= 1 ? Shown(string) : L"");
  return result;
}

KTCORE_API int KT_GetStringMaxLength(int handle, const wchar_t* feature, int* maxLength) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], MaxStringLength[ %d ]\n",
             handle, Shown(feature), ShownValue(maxLength));
  // Only internal 1 is translated, to 2, so the one-row table is written in place; it lives until
  // Translate has returned.
  int result = FeatureCall("KT_GetStringMaxLength", handle, feature,
                           NullFault(maxLength, KT_ERR_NULL_MAXSTRINGLENGTH), &TKTDevice::GetStringFeature,
                           [&](TStringFeature& f) { return Translate(f.GetMaxLength(*maxLength), {{1, 2}}); });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: MaxStringLength[ %d ]\n", result,
             ShownValue(maxLength));
  return result;
}

KTCORE_API int KT_Command(int handle, const wchar_t* feature) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ]\n", handle, Shown(feature));
  // The device stays held while the command executes, so a long command delays the removal of that
  // device.
  int result = FeatureCall("KT_Command", handle, feature, 0, &TKTDevice::GetCommandFeature,
                           [&](TCommandFeature& f) { return Translate(f.CheckAndExecute(), COMMAND); });
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]\n", result);
  return result;
}

KTCORE_API int KT_IsImplemented(int handle, const wchar_t* feature, int* implemented) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], Implemented[ %d ]\n",
             handle, Shown(feature), ShownValue(implemented));
  // A feature that is found but not implemented is a normal answer here, flag 0 with KT_SUCCESS,
  // unlike in the flag queries below.
  int result = FeatureCall("KT_IsImplemented", handle, feature,
                           NullFault(implemented, KT_ERR_NULL_IMPLEMENTED_VAR), &TKTDevice::GetFeature,
                           [&](TKTFeature& f) {
                             *implemented = f.IsImplemented() ? 1 : 0;
                             return KT_SUCCESS;
                           });
  // A name the device does not know is simply not implemented.
  if (result == KT_ERR_NOT_IMPLEMENTED) {
    *implemented = 0;
    // Writing the flag is possible because a null pointer returns its own code and never enters
    // this branch. Other failures, such as an invalid handle, are passed on unchanged.
    result = KT_SUCCESS;
  }
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: Implemented[ %d ]\n", result,
             ShownValue(implemented));
  return result;
}

KTCORE_API int KT_IsReadable(int handle, const wchar_t* feature, int* readable) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], Readable[ %d ]\n", handle,
             Shown(feature), ShownValue(readable));
  // Unlike KT_IsImplemented, this keeps the error for an unknown name, so a caller must look at
  // the code before the flag.
  int result = FlagQuery("KT_IsReadable", handle, feature, readable, KT_ERR_NULL_READABLE_VAR,
                         &TKTFeature::IsReadable);
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: Readable[ %d ]\n", result, ShownValue(readable));
  return result;
}

KTCORE_API int KT_IsWritable(int handle, const wchar_t* feature, int* writable) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], Writable[ %d ]\n", handle,
             Shown(feature), ShownValue(writable));
  // The same path as KT_IsReadable; only the null code and the question put to the feature differ.
  int result = FlagQuery("KT_IsWritable", handle, feature, writable, KT_ERR_NULL_WRITABLE_VAR,
                         &TKTFeature::IsWritable);
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: Writable[ %d ]\n", result, ShownValue(writable));
  return result;
}

KTCORE_API int KT_IsReadOnly(int handle, const wchar_t* feature, int* readOnly) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], ReadOnly[ %d ]\n", handle,
             Shown(feature), ShownValue(readOnly));
  // Answered by the feature's own IsReadOnly and not derived from KT_IsWritable, so the two flags
  // are independent answers.
  int result = FlagQuery("KT_IsReadOnly", handle, feature, readOnly, KT_ERR_NULL_READONLY_VAR,
                         &TKTFeature::IsReadOnly);
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: ReadOnly[ %d ]\n", result, ShownValue(readOnly));
  return result;
}

// Older names: no log lines of their own.
KTCORE_API int KT_SetEnumerated(int handle, const wchar_t* feature, int index) {
  // An exception is logged under the name KT_SetEnumIndex, since the guard sits in the forwarded
  // call.
  return KT_SetEnumIndex(handle, feature, index);
}
KTCORE_API int KT_SetEnumeratedString(int handle, const wchar_t* feature, const wchar_t* string) {
  return KT_SetEnumString(handle, feature, string);
}
KTCORE_API int KT_GetEnumerated(int handle, const wchar_t* feature, int* index) {
  return KT_GetEnumIndex(handle, feature, index);
}
KTCORE_API int KT_GetEnumeratedCount(int handle, const wchar_t* feature, int* count) {
  return KT_GetEnumCount(handle, feature, count);
}
KTCORE_API int KT_IsEnumeratedIndexAvailable(int handle, const wchar_t* feature, int index,
                                             int* available) {
  return KT_IsEnumIndexAvailable(handle, feature, index, available);
}
KTCORE_API int KT_IsEnumeratedIndexImplemented(int handle, const wchar_t* feature, int index,
                                               int* implemented) {
  return KT_IsEnumIndexImplemented(handle, feature, index, implemented);
}
KTCORE_API int KT_GetEnumeratedString(int handle, const wchar_t* feature, int index, wchar_t* string,
                                      int length) {
  // The buffer goes on untouched, so clearing, length check and cutting happen once, in the
  // forwarded call.
  return KT_GetEnumStringByIndex(handle, feature, index, string, length);
}

}  // extern "C"

int KT_GetGroup(int, const wchar_t*, wchar_t*) { return KT_SUCCESS; }
int KT_GetFeatureName(int, const wchar_t*, wchar_t*) { return KT_SUCCESS; }
int KT_GetSelector(int, const wchar_t*, wchar_t*) { return KT_SUCCESS; }
