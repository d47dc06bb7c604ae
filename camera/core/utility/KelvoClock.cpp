#include "KelvoClock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace KelvoUtility {
namespace {

// The scale that KELVO_TIME_SCALE names, or 0 when it is unset, empty or not
// a positive finite number.
double ParseScale(const char* text) {
  if (text == nullptr || *text == '\0') return 0.0;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || !(value > 0.0) || !std::isfinite(value)) return 0.0;
  return value;
}

double ScaleFromEnvironment() {
  double value = ParseScale(std::getenv("KELVO_TIME_SCALE"));
  return value > 0.0 ? value : 1.0;
}

uint64_t RealMicroseconds() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Library time is anchored: at real time realAnchor it was libraryAnchor, and
// it has run at 1/scale since. A change of scale or of mode moves the anchors
// to the present, so library time stays continuous. The scale is also kept in
// an atomic of its own for ScaledTimeout, which must not take the lock.
struct TClockState {
  std::mutex lock;
  uint64_t realAnchor;
  uint64_t libraryAnchor;
  bool manual = false;
  double scale;

  TClockState() : realAnchor(RealMicroseconds()), libraryAnchor(realAnchor), scale(ScaleFromEnvironment()) {}

  // Called with lock held.
  uint64_t Now() const {
    if (manual) return libraryAnchor;
    uint64_t real = RealMicroseconds();
    double elapsed = static_cast<double>(real - realAnchor) / scale;
    return libraryAnchor + static_cast<uint64_t>(elapsed);
  }
};

TClockState& Clock() {
  static TClockState state;
  return state;
}

std::atomic<double>& Scale() {
  static std::atomic<double> scale{Clock().scale};
  return scale;
}

std::atomic<bool> gManual{false};
std::atomic<bool> gManualYields{true};
std::atomic<SleepObserver> gSleepObserver{nullptr};

// The listeners are plain data under a lock of their own, neither of which
// has anything to tear down at exit: a simulator unloaded then may still
// remove its listener after the clock state above is gone. Listeners are
// called under this lock, so a removal waits for a call in flight.
struct TListener {
  TimeChangeListener call;
  void* context;
};
constexpr size_t kMaxListeners = 8;
std::mutex gListenerLock;
TListener gListeners[kMaxListeners];

void NotifyTimeChange() {
  std::lock_guard<std::mutex> guard(gListenerLock);
  for (const TListener& listener : gListeners)
    if (listener.call != nullptr) listener.call(listener.context);
}

}  // namespace

uint64_t MonotonicMicroseconds() { return RealMicroseconds(); }

uint64_t MonotonicMilliseconds() { return MonotonicMicroseconds() / 1000u; }

uint64_t LibraryMicroseconds() {
  TClockState& clock = Clock();
  std::lock_guard<std::mutex> guard(clock.lock);
  return clock.Now();
}

uint64_t LibraryMilliseconds() { return LibraryMicroseconds() / 1000u; }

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
  if (gManual.load()) {
    AdvanceManualTime(ms);
    if (gManualYields.load()) std::this_thread::yield();
    return;
  }
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ScaledTimeout(ms)));
}

double GetTimeScale() { return Scale().load(); }

void SetTimeScale(double scale) {
  if (!(scale > 0.0) || !std::isfinite(scale)) return;
  {
    TClockState& clock = Clock();
    std::lock_guard<std::mutex> guard(clock.lock);
    clock.libraryAnchor = clock.Now();
    clock.realAnchor = RealMicroseconds();
    clock.scale = scale;
    Scale().store(scale);
  }
  NotifyTimeChange();
}

const char* TimeScaleEnvironmentWarning() {
  static const std::string warning = [] {
    const char* text = std::getenv("KELVO_TIME_SCALE");
    if (text == nullptr) return std::string();
    // The value is echoed for the reader of the log, cut to a sane length.
    std::string shown(text, text + std::min<size_t>(std::char_traits<char>::length(text), 64));
    char line[256];
    double value = ParseScale(text);
    if (value > 0.0) {
      std::snprintf(line, sizeof line,
                    "KELVO_TIME_SCALE is set (\"%s\"): every pause and time-out of the library lasts %g times "
                    "its nominal length",
                    shown.c_str(), value);
    } else {
      std::snprintf(line, sizeof line,
                    "KELVO_TIME_SCALE is set (\"%s\") but is not a positive number: ignored, time runs at scale 1",
                    shown.c_str());
    }
    return std::string(line);
  }();
  return warning.c_str();
}

void SetManualTime(bool on) {
  {
    TClockState& clock = Clock();
    std::lock_guard<std::mutex> guard(clock.lock);
    if (clock.manual == on) return;
    clock.libraryAnchor = clock.Now();
    clock.realAnchor = RealMicroseconds();
    clock.manual = on;
    gManual.store(on);
  }
  NotifyTimeChange();
}

bool IsManualTime() { return gManual.load(); }

void SetManualTimeYields(bool on) { gManualYields.store(on); }

void AdvanceManualTime(uint64_t ms) {
  {
    TClockState& clock = Clock();
    std::lock_guard<std::mutex> guard(clock.lock);
    if (!clock.manual) return;
    clock.libraryAnchor += ms * 1000u;
  }
  NotifyTimeChange();
}

void SetSleepObserver(SleepObserver observer) { gSleepObserver.store(observer); }

bool AddTimeChangeListener(TimeChangeListener listener, void* context) {
  if (listener == nullptr) return false;
  std::lock_guard<std::mutex> guard(gListenerLock);
  TListener* free = nullptr;
  for (TListener& slot : gListeners) {
    if (slot.call == listener && slot.context == context) return true;
    if (slot.call == nullptr && free == nullptr) free = &slot;
  }
  if (free == nullptr) return false;
  *free = {listener, context};
  return true;
}

void RemoveTimeChangeListener(TimeChangeListener listener, void* context) {
  std::lock_guard<std::mutex> guard(gListenerLock);
  for (TListener& slot : gListeners)
    if (slot.call == listener && slot.context == context) slot = {nullptr, nullptr};
}

}  // namespace KelvoUtility
