// The temperature thread of a camera slot with an engine-FPGA head: every
// 5 s it reads the sensor, steps the cooler's set point towards the
// requested temperature when rate control is on, and keeps the slot's
// temperature status (not reached, not stable, stable, drifted). The
// exported temperature calls only read that status.
#ifndef KELVO_CONTROLLER_TEMPERATURETHREAD_H
#define KELVO_CONTROLLER_TEMPERATURETHREAD_H

#include "KelvoThread.h"

constexpr int TEMPERATURE_THREAD_POLL_SECONDS = 5;

class TTemperatureThread final : public KelvoUtility::TKelvoWorkThreadRoutine {
 public:
  // Starts the slot's thread at once.
  explicit TTemperatureThread(int slot);
  // Joins the thread: the slot's terminate flag must be set first.
  ~TTemperatureThread() override;
  TTemperatureThread(const TTemperatureThread&) = delete;
  TTemperatureThread& operator=(const TTemperatureThread&) = delete;
  void Run() override;

 private:
  int m_slot;
  KelvoUtility::TKelvoWorkThread* mp_thread;
};

// The thread's loop: waits up to 5 s on the slot's terminate event, then
// runs a cycle; returns when the slot has no controller or its terminate
// flag is set.
void TemperatureThreadRoutine(int slot);
// One cycle after the wait, under globalMutex. Nothing is read while the slot
// is not idle (acquiring, being set up or failed).
void TemperatureThreadCycle(int slot);
// One set-point step of a cycle; the caller holds globalMutex.
void GotoTemperature(int target, int slot);

// What bringing a slot up does for its thread: clears the terminate flag,
// creates the terminate event and, for an engine-FPGA head, the thread.
void StartTemperatureThread(int slot);
// What shutting a slot down does: sets the terminate flag and the event
// under globalMutex, then (without it: call it without holding globalMutex)
// joins and deletes the thread and deletes the event. The thread ends at
// once, not at the end of its 5 s wait. Nothing happens twice.
void StopTemperatureThread(int slot);

#endif
