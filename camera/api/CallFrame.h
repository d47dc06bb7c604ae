// The frame that every exported call of the camera library runs in.
//
// An exported call traces its parameters, makes the refusals its contract
// lists in the order the contract gives, acts, traces its result and returns
// the status code. The frame holds the code decided so far: each check runs
// only while nothing is decided, and the first one that fails decides, so a
// call's body reads as the list of its checks:
//
//   extern "C" unsigned int GetTemperatureRange(int* mintemp, int* maxtemp) {
//     KELVO_CALL_FRAME(call);
//     call.Params("Params: pi_mintemp[%p ] pi_maxtemp[%p ]\n", mintemp, maxtemp);
//     call.NotInitialised()
//         .Failed()
//         .Acquiring(IsAcquiring)
//         .Param(1, mintemp != nullptr)
//         .Param(2, maxtemp != nullptr)
//         .Act([&] {
//           TControllerLock lock;
//           return microProcessor[PCICardNum]->GetTemperatureRange(mintemp, maxtemp);
//         });
//     return call.Result("Result: ui ret[ %u ]  min[ %d ]  max[ %d ]\n", call.Code(), Out(mintemp), Out(maxtemp));
//   }
//
// Another call lists other checks in another order, for example parameters
// before the slot check, the tolerant acquiring rule
// (AcquiringUnlessAllowed(performFunctionWhileAcquiring)), or a capability
// predicate (Capability). Outputs that a call presets before any check are
// set before the chain.
//
// No exception leaves the frame: one thrown by a check or by the action is
// logged as an error and answered with a code (STATUS_GENERAL_ERROR unless the
// call names another), so a C caller never meets one.
//
// Trace lines are formatted on every call into a buffer of kTraceLength
// characters (a longer line is cut there; the call itself always uses its
// full arguments) and written, without their newline characters, to the
// library log at debug severity when the log takes that severity. Each record
// carries the call's full signature as its function name.
#ifndef KELVO_API_CALLFRAME_H
#define KELVO_API_CALLFRAME_H

#include <cstddef>
#include <exception>

#include "KelvoCriticalSection.h"
#include "SlotState.h"
#include "kelvostatus.h"

// A frame named name for the enclosing exported call.
#define KELVO_CALL_FRAME(name) TCallFrame name(__PRETTY_FUNCTION__, __LINE__)

class TCallFrame {
 public:
  static constexpr std::size_t kTraceLength = 256;

  // What a capability check does when the slot has no capability object.
  enum TWithoutCapabilities { kSkipWithoutCapabilities, kUnsupportedWithoutCapabilities };

  // signature: the call's full signature text (__PRETTY_FUNCTION__); line:
  // the source line its records carry.
  TCallFrame(const char* signature, int line) noexcept;
  TCallFrame(const TCallFrame&) = delete;
  TCallFrame& operator=(const TCallFrame&) = delete;

  // The entry line ("Params: ..."). Calls without parameters write none.
  void Params(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

  // Slot checks on the current slot (PCICardNum).
  // State 0 gives STATUS_NOT_INITIALISED.
  TCallFrame& NotInitialised() noexcept;
  // State 2 (initialising or failed) gives STATUS_CAMERA_NOT_RESPONDING.
  TCallFrame& Failed() noexcept;
  // The strict rule: STATUS_ACQUIRING when acquiring() answers true (pass
  // IsAcquiring, which refreshes the slot state through the controller).
  TCallFrame& Acquiring(bool (*acquiring)()) noexcept;
  // The tolerant rule: STATUS_ACQUIRING when mayGoOn() answers false (pass
  // performFunctionWhileAcquiring).
  TCallFrame& AcquiringUnlessAllowed(bool (*mayGoOn)()) noexcept;

  // Capability: check(const TCameraCapabilities&) answers STATUS_SUCCESS to
  // go on, or the refusal (STATUS_UNSUPPORTED, STATUS_UNAVAILABLE). A slot
  // without a capability object skips the check or is refused with
  // STATUS_UNSUPPORTED, as the call says.
  template <class Check>
  TCallFrame& Capability(Check check, TWithoutCapabilities without) noexcept {
    if (Decided()) return *this;
    TCameraCapabilities* caps = gblpCameraCaps[Slot()];
    if (caps == nullptr) {
      if (without == kUnsupportedWithoutCapabilities) Decide(STATUS_UNSUPPORTED, false);
      return *this;
    }
    return Guarded([&] { return static_cast<unsigned int>(check(*caps)); });
  }

  // The parameter at position (counted from 1) is valid; otherwise its
  // parameter code. A null output pointer is an invalid parameter. Pass a
  // callable instead of a value when the test reads something an earlier
  // check guards (a pointer's target): it runs only while nothing is decided.
  TCallFrame& Param(int position, bool valid) noexcept;
  template <class Valid>
  TCallFrame& Param(int position, Valid valid) noexcept {
    if (Decided()) return *this;
    return Guarded([&] { return valid() ? static_cast<unsigned int>(STATUS_SUCCESS) : ParameterCode(position); });
  }

  // Any other step of the call's contract (camera counting, a refusal of its
  // own): step() answers STATUS_SUCCESS to go on, or the code that decides.
  template <class Step>
  TCallFrame& Check(Step step) noexcept {
    if (Decided()) return *this;
    return Guarded([&] { return static_cast<unsigned int>(step()); });
  }

  // The action, when every check passed: its answer is the call's code. An
  // exception that leaves it is answered with onException. A request to the
  // controller holds TControllerLock around the requests only.
  template <class Action>
  TCallFrame& Act(Action action, unsigned int onException = STATUS_GENERAL_ERROR) noexcept {
    if (Decided()) return *this;
    return Guarded([&] { return static_cast<unsigned int>(action()); }, true, onException);
  }

  // The code so far: STATUS_SUCCESS while nothing is decided.
  unsigned int Code() const noexcept { return mCode; }
  // A check failed, or the action ran.
  bool Decided() const noexcept { return mDecided; }

  // The exit line ("Result: ui ret[ %u ]..."), whose first value is the code
  // (pass Code()); outputs are read with Out. Answers the code.
  unsigned int Result(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

  // The trace buffer of the call: the last line formatted.
  const char* TraceText() const noexcept { return mTrace; }

 private:
  static int Slot() noexcept;
  static unsigned int ParameterCode(int position) noexcept;
  void Log(int severity) noexcept;
  void LogException(const char* what, unsigned int code) noexcept;

  // A check decides when it refuses; the action always decides.
  void Decide(unsigned int code, bool always) noexcept {
    if (always || code != STATUS_SUCCESS) {
      mCode = code;
      mDecided = true;
    }
  }

  // Runs body (a check, or the action when isAction) with no exception
  // leaving it.
  template <class Body>
  TCallFrame& Guarded(Body body, bool isAction = false, unsigned int onException = STATUS_GENERAL_ERROR) noexcept {
    try {
      Decide(body(), isAction);
    } catch (const std::exception& error) {
      LogException(error.what(), onException);
      Decide(onException, true);
    } catch (...) {
      LogException("an exception of unknown type", onException);
      Decide(onException, true);
    }
    return *this;
  }

  const char* mSignature;
  int mLine;
  unsigned int mCode = STATUS_SUCCESS;
  bool mDecided = false;
  char mTrace[kTraceLength];
};

// An output value for the result trace, read only through a non-null pointer:
// 0 for a null one.
template <class T>
inline T Out(const T* value) noexcept {
  return value != nullptr ? *value : T{};
}
// A text output: empty for a null pointer.
inline const char* OutText(const char* text) noexcept { return text != nullptr ? text : ""; }

// Holds the process-wide globalMutex for its life: taken just before a call's
// first controller request, released just after its last, never across a
// wait for an event. The mutex is recursive, so an exported call that another
// one makes while holding it goes on.
class TControllerLock {
 public:
  TControllerLock() : mGuard(globalMutex) {}

 private:
  KelvoUtility::TAutoKelvoCriticalSection mGuard;
};

#endif
