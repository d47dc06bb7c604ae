#include "CallFrame.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "KelvoLog.h"

namespace {
constexpr unsigned int kAcquiring = STATUS_ACQUIRING;
}  // namespace

TCallFrame::TCallFrame(const char* signature, int line) noexcept : TCallFrame(signature, line, PCICardNum) {}

TCallFrame::TCallFrame(const char* signature, int line, int slot) noexcept
    : mSignature(signature != nullptr ? signature : ""), mLine(line), mSlot(slot),
      mShutDowns(SlotInRange() ? mMicroStatus[slot].ShutDowns() : 0) {
  mTrace[0] = '\0';
}

int32_t TCallFrame::State() const noexcept {
  return SlotInRange() ? mMicroStatus[mSlot].Load() : static_cast<int32_t>(kSlotNotInitialised);
}

bool TCallFrame::ShutDownSinceMade() const noexcept {
  return SlotInRange() && mMicroStatus[mSlot].ShutDowns() != mShutDowns;
}

bool TCallFrame::SlotHolds() const noexcept { return State() != kSlotNotInitialised && !ShutDownSinceMade(); }

ICameraController* TCallFrame::ControllerUnderLock() const noexcept { return SlotInRange() ? microProcessor[mSlot] : nullptr; }

TCameraCapabilities* TCallFrame::CapabilitiesUnderLock() const noexcept {
  return SlotInRange() ? gblpCameraCaps[mSlot] : nullptr;
}

unsigned int TCallFrame::ParameterCode(int position) noexcept {
  unsigned int code = KelvoParameterStatus(position);
  // A position past the eleventh has no code of its own; the call is still
  // refused.
  return code != 0 ? code : static_cast<unsigned int>(STATUS_GENERAL_ERROR);
}

void TCallFrame::Params(const char* format, ...) noexcept {
  // A line the log would drop is not formatted: the frame then costs a call
  // little more than its checks.
  if (format == nullptr || !KelvoLog::IsEnabled(KelvoLog::debug)) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(mTrace, sizeof mTrace, format, args);
  va_end(args);
  Log(KelvoLog::debug);
}

unsigned int TCallFrame::Result(const char* format, ...) noexcept {
  if (format != nullptr && KelvoLog::IsEnabled(KelvoLog::debug)) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(mTrace, sizeof mTrace, format, args);
    va_end(args);
    Log(KelvoLog::debug);
  }
  return mCode;
}

TCallFrame& TCallFrame::NotInitialised() noexcept {
  if (!mDecided && State() == kSlotNotInitialised) Decide(STATUS_NOT_INITIALISED, false);
  return *this;
}

TCallFrame& TCallFrame::Failed() noexcept {
  if (!mDecided && State() == kSlotInitialisingOrFailed) Decide(STATUS_CAMERA_NOT_RESPONDING, false);
  return *this;
}

TCallFrame& TCallFrame::Acquiring(bool (*acquiring)(int)) noexcept { return AcquiringRule(acquiring, true); }

TCallFrame& TCallFrame::AcquiringUnlessAllowed(bool (*mayGoOn)(int)) noexcept { return AcquiringRule(mayGoOn, false); }

TCallFrame& TCallFrame::AcquiringRule(bool (*routine)(int), bool refuseOn) noexcept {
  // Either routine answers at once for a slot that is not acquiring; the
  // frame's own slot decides that, not the current one.
  if (mDecided || routine == nullptr || State() != kSlotAcquiring) return *this;
  return Guarded([&] {
    TControllerLock lock;
    return routine(mSlot) == refuseOn ? kAcquiring : kGoOn;
  });
}

TCallFrame& TCallFrame::Param(int position, bool valid) noexcept {
  if (!mDecided && !valid) Decide(ParameterCode(position), false);
  return *this;
}

void TCallFrame::Log(int severity) noexcept {
  // The check is all a dropped line costs beyond its formatting.
  if (!KelvoLog::IsEnabled(static_cast<KelvoLog::Severity>(severity))) return;
  try {
    std::string line(mTrace);
    std::string::size_type out = 0;
    for (char c : line)
      if (c != '\n') line[out++] = c;
    line.resize(out);
    KelvoLog::Write(static_cast<KelvoLog::Severity>(severity), mSignature, mLine, line);
  } catch (...) {
    // A line that cannot be logged is dropped; the trace never changes a result.
  }
}

void TCallFrame::LogException(const char* what, unsigned int code) noexcept {
  if (!KelvoLog::IsEnabled(KelvoLog::error)) return;
  try {
    KelvoLog::Write(KelvoLog::error, mSignature, mLine,
                    std::string("Exception caught: ") + (what != nullptr ? what : "") + "; answered with status " +
                        std::to_string(code));
  } catch (...) {
  }
}
