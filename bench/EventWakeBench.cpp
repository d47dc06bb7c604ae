// Wake latency from TKelvoEvent::Set to the return of a waiting Wait,
// against a bare condition variable signalled the same way: the median over
// blocks of ping-pongs, ours and the bare one taking turns.
#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

#include "KelvoBench.h"
#include "KelvoClock.h"
#include "KelvoEvent.h"

using namespace KelvoUtility;

namespace {

constexpr int kRounds = 1000;
constexpr int kBlocks = 5;

// Each latency in seconds.
KelvoBench::Times Latencies(const std::vector<uint64_t>& microseconds) {
  KelvoBench::Times times;
  for (uint64_t us : microseconds) times.Add(static_cast<double>(us) / 1e6);
  return times;
}

KelvoBench::Times EventLatency() {
  TKelvoEvent wake(false, false), done(false, false);
  std::atomic<uint64_t> setAt{0};
  std::vector<uint64_t> latencies;
  latencies.reserve(kRounds);
  std::thread waiter([&] {
    for (int i = 0; i < kRounds; ++i) {
      wake.Wait(-1);
      latencies.push_back(MonotonicMicroseconds() - setAt.load());
      done.Set();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    setAt = MonotonicMicroseconds();
    wake.Set();
    done.Wait(-1);
  }
  waiter.join();
  return Latencies(latencies);
}

// The same ping-pong on a bare mutex and condition variable.
struct BareEvent {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
  bool signalled = false;
  void Set() {
    pthread_mutex_lock(&lock);
    signalled = true;
    pthread_cond_signal(&condition);
    pthread_mutex_unlock(&lock);
  }
  void Wait() {
    pthread_mutex_lock(&lock);
    while (!signalled) pthread_cond_wait(&condition, &lock);
    signalled = false;
    pthread_mutex_unlock(&lock);
  }
};

KelvoBench::Times BareLatency() {
  BareEvent wake, done;
  std::atomic<uint64_t> setAt{0};
  std::vector<uint64_t> latencies;
  latencies.reserve(kRounds);
  std::thread waiter([&] {
    for (int i = 0; i < kRounds; ++i) {
      wake.Wait();
      latencies.push_back(MonotonicMicroseconds() - setAt.load());
      done.Set();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    setAt = MonotonicMicroseconds();
    wake.Set();
    done.Wait();
  }
  waiter.join();
  return Latencies(latencies);
}

}  // namespace

int main() {
  KelvoBench::Times ours, reference;
  for (int block = 0; block < kBlocks; ++block) {
    ours.Append(EventLatency());
    reference.Append(BareLatency());
  }
  KelvoBench::ReportLatency("event_set_wait_wake_median_latency", ours.Median(), reference.Median());
  return 0;
}
