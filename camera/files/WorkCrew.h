// A few threads that take over the part of a writer's work that needs no
// order: converting the bands of an image while the writer's own thread
// converts one of them, and making files that do not depend on each other
// while the writer reads the next image. What must stay in order (reading
// the acquisition, writing one file) stays on the writer's thread.
#ifndef KELVO_FILES_WORKCREW_H
#define KELVO_FILES_WORKCREW_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "KelvoThread.h"

class TWorkCrew {
 public:
  // The threads worth starting beside a writer that already keeps busy
  // `busy` threads of its own: as many as the process's other usable cores,
  // at most most, none where no core is left.
  static unsigned ThreadsBeside(unsigned busy, unsigned most);

  // Stops the threads once the jobs handed over have run.
  ~TWorkCrew();
  TWorkCrew(const TWorkCrew&) = delete;
  TWorkCrew& operator=(const TWorkCrew&) = delete;

  // A crew of threads running, or null when none is asked for or a thread
  // cannot be started.
  static std::unique_ptr<TWorkCrew> Start(unsigned threads);

  unsigned Threads() const { return static_cast<unsigned>(mThreads.size()); }

  // Work of fewer items than this stays on the caller's thread: sharing it
  // out would cost more than it saves.
  static constexpr uint64_t kLeastShared = uint64_t{1} << 16;
  // The bands Split makes of count items: one for each of crew's threads and
  // the caller's (never more than the items) where there is a crew and count
  // reaches least, else one.
  static unsigned Bands(const TWorkCrew* crew, uint64_t count, uint64_t least);
  // Runs part(band, first, n) over items first to first + n - 1 of each of
  // the Bands(crew, count, least) bands: shared out where there are several,
  // on the caller's thread alone where there is one. Returns when all have run.
  static void Split(TWorkCrew* crew, uint64_t count, uint64_t least,
                    const std::function<void(unsigned, uint64_t, uint64_t)>& part);
  // Runs band(0) to band(bands - 1) on the caller's thread and the crew's,
  // ahead of any job handed over; returns when all have run.
  void Share(unsigned bands, const std::function<void(unsigned)>& band);
  // Runs job on a thread of the crew once the jobs handed before it have
  // begun.
  void Hand(std::function<void()> job);
  // Returns when every job handed over has run.
  void Drain();

 private:
  TWorkCrew() = default;
  static void Loop(TWorkCrew* self) { self->Run(); }
  void Run();
  // Runs the next band of the shared work; called and returns locked.
  void RunBand(std::unique_lock<std::mutex>& lock);

  std::vector<std::unique_ptr<KelvoUtility::TKelvoFunctionThread<TWorkCrew*>>> mThreads;
  std::mutex mLock;
  std::condition_variable mChanged;
  // All under the lock. Bands of the shared work asked for and not yet
  // begun, and not yet done.
  const std::function<void(unsigned)>* mBand = nullptr;
  unsigned mNextBand = 0;
  unsigned mBands = 0;
  unsigned mBandsLeft = 0;
  std::deque<std::function<void()>> mJobs;
  unsigned mRunning = 0;
  bool mStop = false;
};

#endif
