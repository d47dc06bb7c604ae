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
//         .ActOnController([&](Micro& micro) { return micro.GetTemperatureRange(mintemp, maxtemp); });
//     return call.Result("Result: ui ret[ %u ]  min[ %d ]  max[ %d ]\n", call.Code(), Out(mintemp), Out(maxtemp));
//   }
//
// Another call lists other checks in another order, for example parameters
// before the slot check, the tolerant acquiring rule
// (AcquiringUnlessAllowed(performFunctionWhileAcquiring)), or a capability
// predicate (Capability). Outputs that a call presets before any check are
// set before the chain. A setter whose value changes what the controller
// uploads records it and marks the slot inside the controller step
// (UploadMark.h):
//
//         .ActOnController([&](Micro& micro) {
//           Acquisition[call.Slot()]->mode = mode;
//           MarkForUpload(call, micro, TPrepared::kClear);
//           return STATUS_SUCCESS;
//         });
//
// The slot. KELVO_CALL_FRAME reads the current slot (PCICardNum) once, when
// the frame is made; KELVO_SLOT_CALL_FRAME(call, slot) makes a frame for a
// named slot (the slot forms of the exported calls, the internal routines
// with a slot argument). Every check and step of the frame acts on that slot
// (Slot()), whatever another thread makes current meanwhile; a slot index
// outside 0 to 7 holds nothing (state 0, no objects).
//
// The controller and the capability object. Another thread may shut the
// slot down between any two steps of a call, and bring it up again with new
// objects. A call therefore reaches the slot's controller and capability
// object only through the steps below: each takes globalMutex, looks the
// object up again under it and hands it on only when the slot is not in
// state 0 and has not been shut down since the frame was made; otherwise the
// step answers STATUS_NOT_INITIALISED, as it does for an empty entry. The
// reference is valid while the step runs, and so is every object of the
// slot that a shut-down deletes under globalMutex or after its store of
// state 0 (the slot's Acquisition record among them); none is kept beyond
// the step. The mutex is held for the step only, so a step never waits for
// an event.
//   ActOnController(action)    the action, with the controller:
//                              action(Micro&) answers the call's code.
//   CheckController(check)     a check that asks the controller:
//                              check(Micro&) answers STATUS_SUCCESS to go
//                              on, or the refusal.
//   ActOnCapabilities(action)  the action, with the capability object:
//                              action(TCameraCapabilities&) answers the code.
//   Capability(check, without) the capability check (below), under the same
//                              rule when the slot has a capability object.
// A shut-down is a store of state 0 into the slot's mMicroStatus, which
// counts it (SlotState.h); the code that tears a slot down deletes the
// controller and stores state 0 in one hold of globalMutex, and deletes the
// slot's other objects under it or after that store. Outside the frame and
// its tests, no file of camera/api names the slot's controller array (a CTest
// holds it to that).
//
// The slot states (NotInitialised, Failed) are read without the lock, so
// they answer at once while another thread holds globalMutex for a long
// request: a call during an initialisation answers
// STATUS_CAMERA_NOT_RESPONDING.
//
// No exception leaves the frame: one thrown by a check or by the action is
// logged as an error and answered with a code (STATUS_GENERAL_ERROR unless the
// call names another), so a C caller never meets one.
//
// Trace lines are formatted, when the library log takes debug severity, into
// a buffer of kTraceLength characters (a longer line is cut there; the call
// itself always uses its full arguments) and written, without their newline
// characters, to the log at that severity; a log that drops them costs the
// call no formatting. Each record carries the call's full signature as its
// function name.
#ifndef KELVO_API_CALLFRAME_H
#define KELVO_API_CALLFRAME_H

#include <cstddef>
#include <cstdint>
#include <exception>

#include "KelvoCriticalSection.h"
#include "SlotState.h"
#include "kelvostatus.h"

// A frame named name for the enclosing exported call, on the current slot.
#define KELVO_CALL_FRAME(name) TCallFrame name(__PRETTY_FUNCTION__, __LINE__)
// A frame named name for the enclosing call, on the slot given.
#define KELVO_SLOT_CALL_FRAME(name, slot) TCallFrame name(__PRETTY_FUNCTION__, __LINE__, (slot))

// The controller type a step's body takes (its one argument, by reference):
// the frame hands the slot's controller over as that type, the whole
// controller for the exported calls. A controller of another type is no
// controller for the step.
template <class Body>
struct TControllerArgument : TControllerArgument<decltype(&Body::operator())> {};
template <class Result, class Controller>
struct TControllerArgument<Result (*)(Controller&)> {
  using Type = Controller;
};
template <class Owner, class Result, class Controller>
struct TControllerArgument<Result (Owner::*)(Controller&) const> {
  using Type = Controller;
};
template <class Owner, class Result, class Controller>
struct TControllerArgument<Result (Owner::*)(Controller&)> {
  using Type = Controller;
};

// Holds the process-wide globalMutex for its life, never across a wait for
// an event. The frame's controller and capability steps take it around the
// call's requests; the mutex is recursive, so an exported call that another
// one makes while holding it goes on.
class TControllerLock {
 public:
  TControllerLock() : mGuard(globalMutex) {}

 private:
  KelvoUtility::TAutoKelvoCriticalSection mGuard;
};

// The code of a capability check: STATUS_SUCCESS when the camera offers the
// feature, STATUS_UNSUPPORTED when it does not.
inline unsigned int Supported(bool supported) { return supported ? STATUS_SUCCESS : STATUS_UNSUPPORTED; }

class TCallFrame {
 public:
  static constexpr std::size_t kTraceLength = 256;

  // What a capability check does when the slot has no capability object.
  enum TWithoutCapabilities { kSkipWithoutCapabilities, kUnsupportedWithoutCapabilities };

  // signature: the call's full signature text (__PRETTY_FUNCTION__); line:
  // the source line its records carry. The first acts on the current slot,
  // the second on slot.
  TCallFrame(const char* signature, int line) noexcept;
  TCallFrame(const char* signature, int line, int slot) noexcept;
  TCallFrame(const TCallFrame&) = delete;
  TCallFrame& operator=(const TCallFrame&) = delete;

  // The slot the frame acts on.
  int Slot() const noexcept { return mSlot; }

  // The entry line ("Params: ..."). Calls without parameters write none.
  void Params(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

  // Slot checks.
  // State 0 gives STATUS_NOT_INITIALISED.
  TCallFrame& NotInitialised() noexcept;
  // State 2 (initialising or failed) gives STATUS_CAMERA_NOT_RESPONDING.
  TCallFrame& Failed() noexcept;
  // The acquiring rules ask their routine only while the slot is acquiring
  // (state 3), with globalMutex held: the routines may ask the controller.
  // The routine is handed the frame's slot, never the one current by then.
  // The strict rule: STATUS_ACQUIRING when acquiring(slot) answers true (pass
  // IsAcquiring, which refreshes the state through the controller).
  TCallFrame& Acquiring(bool (*acquiring)(int slot)) noexcept;
  // The tolerant rule: STATUS_ACQUIRING when mayGoOn(slot) answers false
  // (pass performFunctionWhileAcquiring).
  TCallFrame& AcquiringUnlessAllowed(bool (*mayGoOn)(int slot)) noexcept;

  // Capability: check(const TCameraCapabilities&) answers STATUS_SUCCESS to
  // go on, or the refusal (STATUS_UNSUPPORTED, STATUS_UNAVAILABLE). A slot
  // without a capability object skips the check or is refused with
  // STATUS_UNSUPPORTED, as the call says; one shut down since the frame was
  // made, or in state 0 while its object is still there, answers
  // STATUS_NOT_INITIALISED.
  template <class Check>
  TCallFrame& Capability(Check check, TWithoutCapabilities without) noexcept {
    if (Decided()) return *this;
    return Guarded([&]() -> unsigned int {
      TControllerLock lock;
      if (ShutDownSinceMade()) return kSlotGone;
      TCameraCapabilities* caps = CapabilitiesUnderLock();
      if (caps == nullptr) {
        return without == kUnsupportedWithoutCapabilities ? static_cast<unsigned int>(STATUS_UNSUPPORTED) : kGoOn;
      }
      if (!SlotHolds()) return kSlotGone;
      return static_cast<unsigned int>(check(static_cast<const TCameraCapabilities&>(*caps)));
    });
  }

  // The parameter at position (counted from 1) is valid; otherwise its
  // parameter code. A null output pointer is an invalid parameter. Pass a
  // callable instead of a value when the test reads something an earlier
  // check guards (a pointer's target): it runs only while nothing is decided.
  TCallFrame& Param(int position, bool valid) noexcept;
  template <class Valid>
  TCallFrame& Param(int position, Valid valid) noexcept {
    if (Decided()) return *this;
    return Guarded([&] { return valid() ? kGoOn : ParameterCode(position); });
  }

  // Any other step of the call's contract (camera counting, a refusal of its
  // own): step() answers STATUS_SUCCESS to go on, or the code that decides.
  template <class Step>
  TCallFrame& Check(Step step) noexcept {
    if (Decided()) return *this;
    return Guarded([&] { return static_cast<unsigned int>(step()); });
  }

  // A check that asks the slot's controller (see the file comment):
  // check(Micro&) answers STATUS_SUCCESS to go on, or the code that decides.
  template <class ControllerCheck>
  TCallFrame& CheckController(ControllerCheck check) noexcept {
    if (Decided()) return *this;
    return Guarded([&] { return WithController(check); });
  }

  // The action, when every check passed: its answer is the call's code. An
  // exception that leaves it is answered with onException. A request to the
  // controller goes through ActOnController instead.
  template <class Action>
  TCallFrame& Act(Action action, unsigned int onException = STATUS_GENERAL_ERROR) noexcept {
    if (Decided()) return *this;
    return Guarded([&] { return static_cast<unsigned int>(action()); }, true, onException);
  }

  // The action with the slot's controller (see the file comment):
  // action(Micro&) answers the call's code; STATUS_NOT_INITIALISED when the
  // controller the checks were made for is gone.
  template <class Action>
  TCallFrame& ActOnController(Action action, unsigned int onException = STATUS_GENERAL_ERROR) noexcept {
    if (Decided()) return *this;
    return Guarded([&] { return WithController(action); }, true, onException);
  }

  // The action with the slot's capability object, under the same rule:
  // action(TCameraCapabilities&) answers the call's code.
  template <class Action>
  TCallFrame& ActOnCapabilities(Action action, unsigned int onException = STATUS_GENERAL_ERROR) noexcept {
    if (Decided()) return *this;
    return Guarded(
        [&]() -> unsigned int {
          TControllerLock lock;
          TCameraCapabilities* caps = SlotHolds() ? CapabilitiesUnderLock() : nullptr;
          return caps != nullptr ? static_cast<unsigned int>(action(*caps)) : kSlotGone;
        },
        true, onException);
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
  static constexpr unsigned int kGoOn = STATUS_SUCCESS;
  static constexpr unsigned int kSlotGone = STATUS_NOT_INITIALISED;

  static unsigned int ParameterCode(int position) noexcept;
  bool SlotInRange() const noexcept { return mSlot >= 0 && mSlot < kMaxCameraSlots; }
  // The slot's state; state 0 for a slot outside the range.
  int32_t State() const noexcept;
  // With globalMutex held: the slot was shut down since the frame was made.
  bool ShutDownSinceMade() const noexcept;
  // With globalMutex held: the slot still holds what the frame's checks were
  // made for (not in state 0, not shut down since).
  bool SlotHolds() const noexcept;
  // With globalMutex held: the slot's entries (null outside the range).
  ICameraController* ControllerUnderLock() const noexcept;
  TCameraCapabilities* CapabilitiesUnderLock() const noexcept;
  // Asks the acquiring rule's routine with globalMutex held, while the
  // slot is acquiring.
  TCallFrame& AcquiringRule(bool (*routine)(int slot), bool refuseOn) noexcept;
  void Log(int severity) noexcept;
  void LogException(const char* what, unsigned int code) noexcept;

  // The slot's entry is the interface the code below the controller sees;
  // the body names the type it acts on.
  template <class Body>
  unsigned int WithController(Body& body) {
    using Controller = typename TControllerArgument<Body>::Type;
    TControllerLock lock;
    Controller* micro = SlotHolds() ? dynamic_cast<Controller*>(ControllerUnderLock()) : nullptr;
    return micro != nullptr ? static_cast<unsigned int>(body(*micro)) : kSlotGone;
  }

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
  int mSlot;
  // The slot's shut-downs when the frame was made.
  uint32_t mShutDowns;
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

#endif
