// Execution times per named function, kept per function level and printed as
// a table. Times are recorded only while logging is active and the function
// level is switched on in TKelvoDebugOutput.
#ifndef KELVO_CORE_FUNCTIONTIMEDEBUGGER_H
#define KELVO_CORE_FUNCTIONTIMEDEBUGGER_H

#include <cstdint>
#include <ostream>

#include "KelvoDebugOutput.h"

class TFunctionTimeDebugger {
 public:
  class TLogEntry {
   public:
    static constexpr unsigned kRingSize = 256;
    static constexpr unsigned kNameLength = 256;

    // A null name gives "__Unknown"; longer names keep 256 characters.
    explicit TLogEntry(const char* name);

    void AddTime(double ms);
    // Mean of the first min(n, count, 256) ring positions; 0 when none.
    double GetMovingAverage(unsigned n) const;
    // Sample deviation of the same positions from their moving average.
    double GetJitter(unsigned n) const;

    const char* GetName() const { return mName; }
    double GetTotal() const { return mTotal; }
    double GetLongest() const { return mLongest; }
    double GetShortest() const { return mShortest; }
    uint32_t GetCount() const { return mCount; }

   private:
    unsigned Used(unsigned n) const;

    char mName[kNameLength + 1];
    double mTotal = 0.0;
    double mLongest = 0.0;
    double mShortest = 0.0;
    uint32_t mCount = 0;
    double mTimes[kRingSize] = {};
  };

  static int LogTimeMs(TKelvoDebugFunctionLevel level, const char* name, double ms);
  static int LogTimeUs(TKelvoDebugFunctionLevel level, const char* name, unsigned long long us);
  static void OutputTable(std::ostream& out);
  static void ClearList(TKelvoDebugFunctionLevel level);
  static void ClearLists();

  // The entry of level whose name equals name in its first 256 characters;
  // with a null name, "__Unknown" when useDefaultName is set, else nothing.
  static TLogEntry* FindEntry(TKelvoDebugFunctionLevel level, const char* name, bool useDefaultName);
  // Takes ownership of entry; the list grows (doubling from 100 slots) when
  // full. −1 (entry not taken) for a level out of range or a null entry.
  static int AddEntry(TKelvoDebugFunctionLevel level, TLogEntry* entry);
  // −1 when size is 0 or below the number of entries; 0 otherwise.
  static int ResizeList(TKelvoDebugFunctionLevel level, unsigned size);

  static void SetLoggingActive(bool active);
};

#endif
