// Thin thread classes, each running one routine object on its own thread,
// and the profiling classes, which record nothing on this platform.
//
// Locks and threads in every deliverable:
// - The locks the design names are TKelvoCriticalSection (recursive): the
//   process-wide mutex, each slot's controller and wait locks, the mailbox,
//   temperature DAC and run-till-abort locks, the USB device list's slot
//   locks, and the other per-object locks the design calls critical
//   sections. Their owners enter them again from inside; keep them as they
//   are.
// - State that the design leaves unlocked and that we guard anyway (caches,
//   handle tables, lists that another thread reports into) takes a
//   std::mutex, held briefly and never while a user callback runs. Where
//   such a lock must be re-entered on the same thread (a device or callback
//   that calls back in), it is a TKelvoCriticalSection too;
//   std::recursive_mutex is not used.
// - A value that one thread writes and another reads without a common lock is
//   a std::atomic; a set of values read together shares one lock.
// - A thread is started one way: a TKelvoWorkThread running a
//   TKelvoWorkThreadRoutine, or, for a function of its own that an object
//   runs as a loop, a TKelvoFunctionThread (which is one). The spool
//   dispatch routines alone are built on TKelvoThread, as the design has
//   them. std::thread, std::async and pthread_create are not used outside
//   these classes. The rule checks recursive_mutex and thread_start
//   (cmake/rules) hold product code to these two points.
// - Every new threaded test is labelled for the ThreadSanitizer pass.
//
// Both thread classes join their thread at the latest when they are
// destroyed: a thread never outlives the objects it runs on. The owner must
// therefore have told the routine to stop before it deletes the thread object.
#ifndef KELVO_CORE_KELVOTHREAD_H
#define KELVO_CORE_KELVOTHREAD_H

#include <pthread.h>

#include <memory>

namespace KelvoUtility {

class TKelvoWorkThreadRoutine {
 public:
  TKelvoWorkThreadRoutine() = default;
  virtual ~TKelvoWorkThreadRoutine() = default;
  virtual void Run() = 0;
};

class TKelvoWorkThread {
 public:
  enum ePriority { ePriorityNormal = 0 };

  // Starts Run at once; the routine must be fully constructed.
  TKelvoWorkThread(TKelvoWorkThreadRoutine* routine, ePriority priority);
  // Joins the thread when WaitForCompletion has not.
  ~TKelvoWorkThread();
  TKelvoWorkThread(const TKelvoWorkThread&) = delete;
  TKelvoWorkThread& operator=(const TKelvoWorkThread&) = delete;

  // Blocks until Run has returned; further calls return at once.
  void WaitForCompletion();
  // False when the thread could not be created.
  bool IsStarted() const { return mStarted; }

  static int GetNumberCores();

 private:
  pthread_t mThread;
  bool mStarted;
  bool mJoined;
};

// Runs entry(argument) on a TKelvoWorkThread: for an object that runs loops
// of its own (a transport's data, message and signal threads). The owner
// tells the loop to stop, then joins; the destructor joins too.
template <typename Argument>
class TKelvoFunctionThread : private TKelvoWorkThreadRoutine {
 public:
  using Entry = void (*)(Argument);

  TKelvoFunctionThread() = default;
  ~TKelvoFunctionThread() override { Join(); }
  TKelvoFunctionThread(const TKelvoFunctionThread&) = delete;
  TKelvoFunctionThread& operator=(const TKelvoFunctionThread&) = delete;

  // Starts the thread unless one runs; false when none could be created.
  bool Start(Entry entry, Argument argument) {
    if (mThread != nullptr) return false;
    mEntry = entry;
    mArgument = argument;
    mThread.reset(new TKelvoWorkThread(this, TKelvoWorkThread::ePriorityNormal));
    if (!mThread->IsStarted()) mThread.reset();
    return mThread != nullptr;
  }
  // Started and not yet joined.
  bool Running() const { return mThread != nullptr; }
  // Blocks until entry has returned; at once when nothing runs.
  void Join() {
    if (mThread == nullptr) return;
    mThread->WaitForCompletion();
    mThread.reset();
  }

 private:
  void Run() override { mEntry(mArgument); }

  Entry mEntry = nullptr;
  Argument mArgument{};
  std::unique_ptr<TKelvoWorkThread> mThread;
};

}  // namespace KelvoUtility

class TKelvoThreadRoutine {
 public:
  virtual void Run() = 0;

 protected:
  ~TKelvoThreadRoutine() = default;
};

class TThreadTimes {
 public:
  explicit TThreadTimes(void* threadHandle);
  unsigned long GetCurrentUserTimeMS();
  unsigned long GetCurrentKernelTimeMS();
  unsigned long GetCurrentTotalTimeMS();
  unsigned long long GetCurrentTotalTimeUS();
};

class TThreadProfiler {
 public:
  TThreadProfiler(TThreadTimes* times, const char* name, int index);
  ~TThreadProfiler();
  void MarkStart(int, bool);
  void MarkEnd(int, bool);
  void MarkStartMicro(int, bool);
  void Dump();
};

class TKelvoThreadOS {
 public:
  enum ePriority { eIdle = 0, eLowest = 1, eBelowNormal = 2, eNormal = 3, eAboveNormal = 4, eHighest = 5 };

  TKelvoThreadOS(TKelvoThreadRoutine* routine, ePriority priority);
  virtual ~TKelvoThreadOS();
  virtual TThreadProfiler* GetThreadProfiler() = 0;

  TKelvoThreadRoutine* GetThreadRoutine() const { return mRoutine; }
  ePriority GetPriority() const { return mPriority; }

 private:
  TKelvoThreadRoutine* mRoutine;
  ePriority mPriority;
};

class TKelvoThread : public TKelvoThreadOS {
 public:
  // Starts Run at once; the routine builds its thread as its last step.
  TKelvoThread(TKelvoThreadRoutine* routine, TKelvoThreadOS::ePriority priority);
  // Waits for Run to return: the owner stops the routine first.
  ~TKelvoThread() override;
  TKelvoThread(const TKelvoThread&) = delete;
  TKelvoThread& operator=(const TKelvoThread&) = delete;

  TThreadProfiler* GetThreadProfiler() override;
  bool IsStarted() const { return mStarted; }

 private:
  pthread_t mThread;
  bool mStarted;
};

#endif
