/*
 * Runs a slot's cooling from a worker thread that alternates a wait with a locked cycle. Each
 * cycle reads the sensor into CurrentTemperature, lets GotoTemperature decide whether to send the
 * set point, then turns a run of in-tolerance readings into a status code stored on the
 * controller. CurrentTemperature is shared by the slots, so it is used only under globalMutex.
 * Starting must precede stopping, and the stop joins the thread.
 */
#include "TemperatureThread.h"

#include <cmath>

#include "AcqData.h"
#include "CameraCapabilities.h"
#include "CameraHooks.h"
#include "KelvoEvent.h"
#include "Micro.h"
#include "SlotState.h"
#include "kelvostatus.h"

namespace {

constexpr int kCoolerOff = -999;
constexpr uint32_t kCycleWaitMs = TEMPERATURE_THREAD_POLL_SECONDS * 1000;
// At one cycle per 5 s, 24 cycles take about 120 s of good readings; the quick type's 2 take about
// 10 s.
constexpr int kStableCycles = 24;
// Cameras of this type code settle after two cycles.
constexpr int kQuickSettlingType = 7;
constexpr int kQuickSettlingCycles = 2;

// Whether the reading counts as at temperature: against the target on a
// vacuum-cooled head, else against the previous reading, which it replaces.
// The cooling questions of the slot are the library's, above the controller,
// asked through the camera hooks.
bool InTolerance(int slot, int target) {
  // These defaults stand when a hook is not set: a vacuum-cooled head with a tolerance of 2.5. The
  // comparison is strict, so for a target of -70 a reading of -68 passes and -67.5 does not.
  int vacuum = 1;
  float tolerance = 2.5f;
  if (gCameraHooks.isVacuumCooling != nullptr) gCameraHooks.isVacuumCooling(slot, &vacuum);
  if (gCameraHooks.temperatureTolerance != nullptr) gCameraHooks.temperatureTolerance(slot, &tolerance);
  if (vacuum != 0) return tolerance > std::fabs(CurrentTemperature - static_cast<float>(target));
  const bool steady = tolerance > std::fabs(CurrentTemperature - gbl_sfOldTemperature[slot]);
  gbl_sfOldTemperature[slot] = CurrentTemperature;
  return steady;
}

void SendSetPoint(Micro& micro, AcqData& acq, int target) {
  if (!acq.mTempRateControl.TempRateControlEnable) return;
  micro.SetTemperature(target);
  micro.RecalculateEMGain(acq);
}

bool TerminateRequested(int slot) {
  KelvoUtility::TAutoKelvoCriticalSection lock(globalMutex);
  // A slot that has lost its controller also ends the loop.
  return microProcessor[slot] == nullptr || mTerminateTemperatureThreadFlag[slot] != 0;
}

}  // namespace

TTemperatureThread::TTemperatureThread(int slot) : m_slot(slot), mp_thread(nullptr) {
  mp_thread = new KelvoUtility::TKelvoWorkThread(this, KelvoUtility::TKelvoWorkThread::ePriorityNormal);
}

TTemperatureThread::~TTemperatureThread() {
  // The worker calls Run on this object, so it has to finish before the members go away.
  mp_thread->WaitForCompletion();
  delete mp_thread;
}

void TTemperatureThread::Run() { TemperatureThreadRoutine(m_slot); }

void TemperatureThreadRoutine(int slot) {
  if (!ValidSlot(slot)) return;
  while (!TerminateRequested(slot)) {
    KelvoUtility::TKelvoEvent* event = mTerminateTemperatureThreadEvent[slot];
    // A stop request can end this wait early; the cycle then sees the flag and returns, and the
    // loop test ends the routine.
    if (event != nullptr) event->Wait(static_cast<int>(kCycleWaitMs));
    TemperatureThreadCycle(slot);
  }
}

void TemperatureThreadCycle(int slot) {
  if (!ValidSlot(slot)) return;
  KelvoUtility::TAutoKelvoCriticalSection lock(globalMutex);
  Micro* micro = SlotController(slot);
  AcqData* acq = Acquisition[slot];
  if (mTerminateTemperatureThreadFlag[slot] != 0 || micro == nullptr || acq == nullptr ||
      micro->m_falcorGeneration == 0 || mMicroStatus[slot] != kSlotIdle)
    return;

  const bool coolerOn = mTemperature[slot].coolerOn == 1;
  const int target = coolerOn ? acq->set_temperature : kCoolerOff;
  micro->GetTemperature(&CurrentTemperature);
  const TTemperatureRateControl& rate = acq->mTempRateControl;
  // With the cooler off the head warms to the shutdown temperature and is
  // then left alone.
  const float warmEnough = static_cast<float>(rate.TemperatureShutdown + static_cast<int32_t>(rate.TemperatureRate));
  // With a shutdown temperature of 10 and a rate of 2, cycles go on below 12 and do nothing from
  // 12 upwards.
  if (!coolerOn && !(warmEnough > CurrentTemperature)) return;

  GotoTemperature(target, slot);
  // GotoTemperature sets this on the first in-tolerance reading; until then the status code is
  // left as it was.
  if (!bCooled[slot]) return;

  const TCameraCapabilities* caps = gblpCameraCaps[slot];
  const int limit = caps != nullptr && caps->GetCameraType() == kQuickSettlingType ? kQuickSettlingCycles : kStableCycles;
  int status = micro->GetTemperatureStatusCode();
  // Drifted is carried over from earlier cycles and gives way only to stable; other codes are
  // worked out afresh.
  if (status != STATUS_TEMP_DRIFTED) status = STATUS_TEMP_NOT_REACHED;
  if (InTolerance(slot, target)) {
    if (status != STATUS_TEMP_DRIFTED) status = STATUS_TEMP_NOT_STABLE;
    if (TemperatureCount[slot] < limit) ++TemperatureCount[slot];
    // With a limit of 24 and a count from 0, readings 1 to 23 give not stable and the 24th gives
    // stable. The count then stays at 24, which is how a later miss is recognised as drift; a miss
    // at 10 gives not reached instead.
    if (TemperatureCount[slot] == limit) status = STATUS_TEMP_STABLE;
  } else {
    if (TemperatureCount[slot] == limit) status = STATUS_TEMP_DRIFTED;
    TemperatureCount[slot] = 0;
  }
  micro->SetTemperatureStatusCode(status);
}

void GotoTemperature(int target, int slot) {
  if (!ValidSlot(slot)) return;
  AcqData* acq = Acquisition[slot];
  Micro* micro = SlotController(slot);
  if (acq == nullptr || !acq->bFalcor || micro == nullptr) return;
  // An interval of 30 gives 6 polls: six misses are only counted and the seventh sends. An
  // interval below 5 gives 0, so every miss sends.
  const unsigned int polls = acq->mTempRateControl.TemperatureCheckInterval / TEMPERATURE_THREAD_POLL_SECONDS;
  if (InTolerance(slot, target)) {
    bCooled[slot] = true;
    SendSetPoint(*micro, *acq, target);
    gblTemperatureResendCount[slot] = 0;
    return;
  }
  // Missed: the set point is sent again once per check interval.
  if (gblTemperatureResendCount[slot] < polls) {
    ++gblTemperatureResendCount[slot];
    return;
  }
  SendSetPoint(*micro, *acq, target);
  gblTemperatureResendCount[slot] = 0;
}

void StartTemperatureThread(int slot) {
  // An existing event marks the slot as started, so a second call changes nothing.
  if (!ValidSlot(slot) || mTerminateTemperatureThreadEvent[slot] != nullptr) return;
  {
    KelvoUtility::TAutoKelvoCriticalSection lock(globalMutex);
    mTerminateTemperatureThreadFlag[slot] = 0;
  }
  // The event must exist before the thread does, because the routine skips its wait when it finds
  // none.
  mTerminateTemperatureThreadEvent[slot] = new KelvoUtility::TKelvoEvent(false, false);
  const Micro* micro = SlotController(slot);
  if (micro != nullptr && micro->m_falcorGeneration != 0) gblTempThreads[slot] = new TTemperatureThread(slot);
}

void StopTemperatureThread(int slot) {
  if (!ValidSlot(slot)) return;
  {
    KelvoUtility::TAutoKelvoCriticalSection lock(globalMutex);
    mTerminateTemperatureThreadFlag[slot] = 1;
    if (mTerminateTemperatureThreadEvent[slot] != nullptr) mTerminateTemperatureThreadEvent[slot]->Set();
  }
  // Joining happens outside the lock because the thread takes globalMutex in its loop test and its
  // cycle; holding it here would deadlock. The event goes last, as the thread may still be waiting
  // on it.
  delete gblTempThreads[slot];
  gblTempThreads[slot] = nullptr;
  delete mTerminateTemperatureThreadEvent[slot];
  mTerminateTemperatureThreadEvent[slot] = nullptr;
}
