/*
 * Collects durations into one named entry per function and level, and prints the totals as a
 * table. A logged time first passes the level switch and the active flag, then FindEntry looks for
 * the name and AddEntry stores a new entry if there is none. All lists and the flag share one
 * recursive lock, which lets LogTimeMs hold it across the find, the add and the update while the
 * helpers take it again.
 */
#include "FunctionTimeDebugger.h"

#include "KelvoCriticalSection.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned kInitialSlots = 100;
const char kUnknownName[] = "__Unknown";

// Slots below used hold an entry, those from used on are null. Loops therefore stop at used, not
// at the slot count.
struct EntryList {
  std::vector<std::unique_ptr<TFunctionTimeDebugger::TLogEntry>> slots;  // size = slot count
  unsigned used = 0;
};

KelvoUtility::TKelvoCriticalSection gTimingMutex;
bool gLoggingActive = true;
EntryList gLists[kDebugFunctionLevelCount];

bool InRange(int level) { return level >= 0 && level < kDebugFunctionLevelCount; }

// Compares only as much as an entry stores; otherwise a name of 300 characters would never match
// its own cut copy and each call would add another entry.
bool SameName(const char* a, const char* b) {
  return std::strncmp(a, b, TFunctionTimeDebugger::TLogEntry::kNameLength) == 0;
}

}  // namespace

TFunctionTimeDebugger::TLogEntry::TLogEntry(const char* name) {
  std::strncpy(mName, name != nullptr ? name : kUnknownName, kNameLength);
  // strncpy writes no terminator when the name fills all 256 characters.
  mName[kNameLength] = '\0';
}

void TFunctionTimeDebugger::TLogEntry::AddTime(double ms) {
  mTotal += ms;
  // The ring overwrites its oldest time once full: the 257th call has mCount 256 and lands in slot
  // 0.
  mTimes[mCount % kRingSize] = ms;
  // The first time sets both extremes, since a shortest time starting at 0 would never be
  // undercut.
  if (mCount == 0) {
    mLongest = ms;
    mShortest = ms;
  } else {
    if (ms > mLongest) mLongest = ms;
    if (ms < mShortest) mShortest = ms;
  }
  ++mCount;
}

// Limits n to slots that hold a time: with n 30 and 5 calls logged it gives 5.
unsigned TFunctionTimeDebugger::TLogEntry::Used(unsigned n) const {
  unsigned m = n;
  if (mCount < m) m = mCount;
  if (kRingSize < m) m = kRingSize;
  return m;
}

double TFunctionTimeDebugger::TLogEntry::GetMovingAverage(unsigned n) const {
  unsigned m = Used(n);
  if (m == 0) return 0.0;
  double sum = 0.0;
  for (unsigned i = 0; i < m; ++i) sum += mTimes[i];
  return sum / m;
}

double TFunctionTimeDebugger::TLogEntry::GetJitter(unsigned n) const {
  unsigned m = Used(n);
  if (m == 0) return 0.0;
  double mean = GetMovingAverage(m);
  double sum = 0.0;
  for (unsigned i = 0; i < m; ++i) sum += (mTimes[i] - mean) * (mTimes[i] - mean);
  // Divides by m - 1, which a single time would make zero. Times of 2 and 4 ms have mean 3 and
  // squares summing to 2, so the result is about 1.41.
  if (m > 1) sum /= (m - 1);
  return std::sqrt(sum);
}

int TFunctionTimeDebugger::LogTimeMs(TKelvoDebugFunctionLevel level, const char* name, double ms) {
  bool enabled = false;
  if (TKelvoDebugOutput::GetFunctionLevelEnabled(level, enabled) != 0 || !enabled) return 0;
  KelvoUtility::TAutoKelvoCriticalSection lock(gTimingMutex);
  if (!gLoggingActive) return 0;
  TLogEntry* entry = FindEntry(level, name, true);
  if (entry == nullptr) {
    entry = new TLogEntry(name);
    AddEntry(level, entry);
  }
  entry->AddTime(ms);
  return 0;
}

int TFunctionTimeDebugger::LogTimeUs(TKelvoDebugFunctionLevel level, const char* name, unsigned long long us) {
  // Dividing as double keeps the fraction: 1500 us is logged as 1.5 ms.
  return LogTimeMs(level, name, static_cast<double>(us) / 1000.0);
}

TFunctionTimeDebugger::TLogEntry* TFunctionTimeDebugger::FindEntry(TKelvoDebugFunctionLevel level, const char* name,
                                                                   bool useDefaultName) {
  if (!InRange(level)) return nullptr;
  if (name == nullptr) {
    if (!useDefaultName) return nullptr;
    name = kUnknownName;
  }
  KelvoUtility::TAutoKelvoCriticalSection lock(gTimingMutex);
  EntryList& list = gLists[level];
  for (unsigned i = 0; i < list.used; ++i) {
    if (SameName(list.slots[i]->GetName(), name)) return list.slots[i].get();
  }
  return nullptr;
}

int TFunctionTimeDebugger::AddEntry(TKelvoDebugFunctionLevel level, TLogEntry* entry) {
  // Ownership starts before the checks, so an entry refused for its level is deleted on return and
  // the caller must not use it after −1.
  std::unique_ptr<TLogEntry> owned(entry);
  if (!InRange(level) || entry == nullptr) return -1;
  KelvoUtility::TAutoKelvoCriticalSection lock(gTimingMutex);
  EntryList& list = gLists[level];
  if (list.slots.empty()) list.slots.resize(kInitialSlots);
  // Growth moves the owning pointers, not the entries, so a TLogEntry pointer handed out earlier
  // stays valid.
  if (list.used == list.slots.size()) list.slots.resize(list.slots.size() * 2);
  list.slots[list.used++] = std::move(owned);
  return 0;
}

int TFunctionTimeDebugger::ResizeList(TKelvoDebugFunctionLevel level, unsigned size) {
  if (!InRange(level)) return -1;
  KelvoUtility::TAutoKelvoCriticalSection lock(gTimingMutex);
  EntryList& list = gLists[level];
  // Refuses to cut off slots in use; a size equal to used is accepted and leaves the list full.
  if (size == 0 || size < list.used) return -1;
  if (size != list.slots.size()) list.slots.resize(size);
  return 0;
}

void TFunctionTimeDebugger::ClearList(TKelvoDebugFunctionLevel level) {
  if (!InRange(level)) return;
  KelvoUtility::TAutoKelvoCriticalSection lock(gTimingMutex);
  // Destroys the entries, so pointers from FindEntry end here. The next AddEntry starts again at
  // 100 slots.
  gLists[level].slots.clear();
  gLists[level].used = 0;
}

void TFunctionTimeDebugger::ClearLists() {
  for (int level = 0; level < kDebugFunctionLevelCount; ++level) {
    ClearList(static_cast<TKelvoDebugFunctionLevel>(level));
  }
}

void TFunctionTimeDebugger::SetLoggingActive(bool active) {
  KelvoUtility::TAutoKelvoCriticalSection lock(gTimingMutex);
  gLoggingActive = active;
}

void TFunctionTimeDebugger::OutputTable(std::ostream& out) {
  const std::string rule(123, '=');
  KelvoUtility::TAutoKelvoCriticalSection lock(gTimingMutex);
  out << rule << '\n'
      << "Name                                             |  Count  | Tot sec|   Max ms |   Min ms |  Ave ms  |"
         "  MAve ms |  Jitter  \n"
      << std::string(123, '-') << '\n';
  // The caller's stream format is saved here and put back after the rows, which switch to fixed
  // notation and change the precision.
  std::ios::fmtflags flags = out.flags();
  std::streamsize precision = out.precision();
  for (int level = 0; level < kDebugFunctionLevelCount; ++level) {
    const EntryList& list = gLists[level];
    if (list.used == 0) continue;
    out << "--- Function Level = " << TKelvoDebugOutput::FUNCTION_LEVEL_STRINGS[level] << '\n';
    for (unsigned i = 0; i < list.used; ++i) {
      const TLogEntry& e = *list.slots[i];
      out << std::left << std::setw(49) << e.GetName() << "| " << std::right << std::fixed << std::setw(7)
          << e.GetCount() << " | " << std::setprecision(2) << std::setw(6) << e.GetTotal() / 1000.0 << " | "
          << std::setprecision(3) << std::setw(8) << e.GetLongest() << " | " << std::setw(8) << e.GetShortest()
          << " | " << std::setw(8) << (e.GetCount() != 0 ? e.GetTotal() / e.GetCount() : 0.0) << " | "
          << std::setw(8) << e.GetMovingAverage(30) << " | " << std::setw(8) << e.GetJitter(256) << '\n';
    }
  }
  out.flags(flags);
  out.precision(precision);
  out << rule << '\n';
}
