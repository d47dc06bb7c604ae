/*
 * Worker threads sleep in Run on one mutex and one condition variable, which also serve callers
 * waiting in Share and Drain. Since those waiters test different conditions, wake-ups go to all of
 * them. Split cuts items into bands for Share, whose caller works alongside the threads, while
 * Hand queues whole jobs that Drain waits out.
 */
#include "WorkCrew.h"

#include <sched.h>

#include <algorithm>
#include <utility>

unsigned TWorkCrew::ThreadsBeside(unsigned busy, unsigned most) {
  // The cores this process may run on, which a restricted affinity makes
  // fewer than the machine's.
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  // Comparing first keeps the unsigned subtraction from wrapping: 8 cores, busy 2, most 4 gives
  // min(6, 4) = 4.
  return cores > static_cast<int>(busy) ? std::min(static_cast<unsigned>(cores) - busy, most) : 0;
}

std::unique_ptr<TWorkCrew> TWorkCrew::Start(unsigned threads) {
  if (threads == 0) return nullptr;
  std::unique_ptr<TWorkCrew> crew(new TWorkCrew);
  for (unsigned t = 0; t < threads; ++t) {
    crew->mThreads.push_back(std::make_unique<KelvoUtility::TKelvoFunctionThread<TWorkCrew*>>());
    // Returning here destroys the crew, whose destructor stops the threads already started.
    if (!crew->mThreads.back()->Start(&TWorkCrew::Loop, crew.get())) return nullptr;
  }
  return crew;
}

TWorkCrew::~TWorkCrew() {
  {
    std::lock_guard<std::mutex> lock(mLock);
    mStop = true;
  }
  mChanged.notify_all();
  for (auto& thread : mThreads) thread->Join();
}

unsigned TWorkCrew::Bands(const TWorkCrew* crew, uint64_t count, uint64_t least) {
  // The test for fewer than 2 also keeps a count of 0 from giving 0 bands, by which Split would
  // divide.
  if (crew == nullptr || count < least || count < 2) return 1;
  return static_cast<unsigned>(std::min<uint64_t>(crew->Threads() + 1, count));
}

void TWorkCrew::Split(TWorkCrew* crew, uint64_t count, uint64_t least,
                      const std::function<void(unsigned, uint64_t, uint64_t)>& part) {
  const unsigned bands = Bands(crew, count, least);
  if (bands == 1) {
    part(0, 0, count);
    return;
  }
  // Rounded up, so late bands may be short or empty: 5 items in 4 bands give 2, 2, 1 and 0.
  const uint64_t size = (count + bands - 1) / bands;
  crew->Share(bands, [&](unsigned band) {
    const uint64_t first = std::min(count, band * size);
    part(band, first, std::min(size, count - first));
  });
}

void TWorkCrew::Share(unsigned bands, const std::function<void(unsigned)>& band) {
  if (bands == 0) return;
  std::unique_lock<std::mutex> lock(mLock);
  mBand = &band;
  mNextBand = 0;
  mBands = bands;
  mBandsLeft = bands;
  lock.unlock();
  mChanged.notify_all();
  lock.lock();
  // The caller takes bands too, so that a crew busy with files holds up
  // none of them.
  while (mNextBand < mBands) RunBand(lock);
  // The threads call band through a pointer, so it must outlive the last of them.
  mChanged.wait(lock, [this] { return mBandsLeft == 0; });
  mBand = nullptr;
  mBands = mNextBand = 0;
}

void TWorkCrew::RunBand(std::unique_lock<std::mutex>& lock) {
  const std::function<void(unsigned)>& band = *mBand;
  const unsigned number = mNextBand++;
  lock.unlock();
  band(number);
  lock.lock();
  if (--mBandsLeft == 0) mChanged.notify_all();
}

void TWorkCrew::Hand(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mLock);
    mJobs.push_back(std::move(job));
  }
  mChanged.notify_all();
}

void TWorkCrew::Drain() {
  std::unique_lock<std::mutex> lock(mLock);
  // A job must not call this: it counts as running itself and would wait forever.
  mChanged.wait(lock, [this] { return mJobs.empty() && mRunning == 0; });
}

void TWorkCrew::Run() {
  std::unique_lock<std::mutex> lock(mLock);
  for (;;) {
    mChanged.wait(lock, [this] { return mStop || mNextBand < mBands || !mJobs.empty(); });
    if (mNextBand < mBands) {
      RunBand(lock);
      continue;
    }
    // Reached with no job only when stopping, so queued jobs still run first.
    if (mJobs.empty()) return;
    std::function<void()> job = std::move(mJobs.front());
    mJobs.pop_front();
    // Counted before unlocking, so Drain never misses a job that has left the queue.
    ++mRunning;
    lock.unlock();
    job();
    lock.lock();
    --mRunning;
    mChanged.notify_all();
  }
}
