#include "KelvoMemoryStatistics.h"

#include <sys/sysinfo.h>

#include <atomic>

namespace KelvoUtility {
namespace {

struct MemoryInfo {
  uint64_t totalRam = 0, freeRam = 0, totalSwap = 0, freeSwap = 0;
};

MemoryInfo Read() {
  MemoryInfo result;
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return result;
  uint64_t unit = info.mem_unit == 0 ? 1u : info.mem_unit;
  result.totalRam = static_cast<uint64_t>(info.totalram) * unit;
  result.freeRam = static_cast<uint64_t>(info.freeram) * unit;
  result.totalSwap = static_cast<uint64_t>(info.totalswap) * unit;
  result.freeSwap = static_cast<uint64_t>(info.freeswap) * unit;
  return result;
}

std::atomic<int64_t> gAvailablePhysicalForTests{-1};

}  // namespace

void TKelvoMemoryStatistics::SetAvailablePhysicalForTests(int64_t bytes) { gAvailablePhysicalForTests = bytes; }

TKelvoMemoryStatistics& TKelvoMemoryStatistics::Instance() {
  static TKelvoMemoryStatistics instance;
  return instance;
}

uint64_t TKelvoMemoryStatistics::GetTotalPhysical() const { return Read().totalRam; }
uint64_t TKelvoMemoryStatistics::GetAvailablePhysical() const {
  const int64_t forTests = gAvailablePhysicalForTests;
  return forTests >= 0 ? static_cast<uint64_t>(forTests) : Read().freeRam;
}
uint64_t TKelvoMemoryStatistics::GetTotalSwap() const { return Read().totalSwap; }
uint64_t TKelvoMemoryStatistics::GetAvailableSwap() const { return Read().freeSwap; }
uint64_t TKelvoMemoryStatistics::GetTotal() const {
  MemoryInfo info = Read();
  return info.totalRam + info.totalSwap;
}
uint64_t TKelvoMemoryStatistics::GetAvailable() const {
  MemoryInfo info = Read();
  return info.freeRam + info.freeSwap;
}

}  // namespace KelvoUtility
