// Wake latency from TKelvoEvent::Set to the return of a waiting Wait,
// against a bare condition variable signalled the same way.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "KelvoClock.h"
#include "KelvoEvent.h"

using namespace KelvoUtility;

namespace {

constexpr int kRounds = 5000;

double Median(std::vector<uint64_t>& values) {
  std::sort(values.begin(), values.end());
  return static_cast<double>(values[values.size() / 2]);
}

double EventLatency() {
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
  return Median(latencies);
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

double BareLatency() {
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
  return Median(latencies);
}

}  // namespace

int main() {
  double ours = EventLatency();
  double reference = BareLatency();
  std::printf("event_set_wait_wake_median_us: ours %.1f, reference %.1f, ratio %.2f\n", ours, reference,
              reference > 0 ? ours / reference : 0.0);
  return 0;
}
