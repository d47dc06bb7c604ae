#include "KelvoClock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace KelvoUtility {
namespace {

double ScaleFromEnvironment() {
  const char* text = std::getenv("KELVO_TIME_SCALE");
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || !(value > 0.0) || !std::isfinite(value)) return 1.0;
  return value;
}

std::atomic<double>& Scale() {
  static std::atomic<double> scale{ScaleFromEnvironment()};
  return scale;
}

std::atomic<SleepObserver> gSleepObserver{nullptr};

}  // namespace

uint64_t MonotonicMicroseconds() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t MonotonicMilliseconds() { return MonotonicMicroseconds() / 1000u; }

uint32_t ScaledTimeout(uint32_t ms) {
  if (ms == KELVO_INFINITE || ms == 0) return ms;
  double scale = Scale().load(std::memory_order_relaxed);
  if (scale == 1.0) return ms;
  double scaled = std::ceil(static_cast<double>(ms) * scale);
  if (scaled < 1.0) return 1;
  if (scaled >= static_cast<double>(KELVO_INFINITE)) return KELVO_INFINITE - 1;
  return static_cast<uint32_t>(scaled);
}

void SleepMilliseconds(uint32_t ms) {
  if (SleepObserver observer = gSleepObserver.load()) observer(ms);
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ScaledTimeout(ms)));
}

double GetTimeScale() { return Scale().load(); }

void SetTimeScale(double scale) {
  if (scale > 0.0 && std::isfinite(scale)) Scale().store(scale);
}

void SetSleepObserver(SleepObserver observer) { gSleepObserver.store(observer); }

}  // namespace KelvoUtility
