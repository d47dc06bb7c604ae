/*
 * Reports the machine's memory from sysinfo and estimates how much this process can still obtain.
 * Read takes a new snapshot on each call and nothing is cached, so figures from separate calls may
 * belong to different moments. GetProcessLimit combines the machine's total with the process's own
 * usage and resource limits.
 */
#include "KelvoMemoryStatistics.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace KelvoUtility {
namespace {

struct MemoryInfo {
  uint64_t totalRam = 0, freeRam = 0, totalSwap = 0, freeSwap = 0;
};

MemoryInfo Read() {
  MemoryInfo result;
  struct sysinfo info {};
  // On failure the figures stay 0, so callers see no memory rather than an error.
  if (sysinfo(&info) != 0) return result;
  // sysinfo counts in blocks of mem_unit bytes; a unit of 0 is taken as single bytes.
  uint64_t unit = info.mem_unit == 0 ? 1u : info.mem_unit;
  result.totalRam = static_cast<uint64_t>(info.totalram) * unit;
  result.freeRam = static_cast<uint64_t>(info.freeram) * unit;
  result.totalSwap = static_cast<uint64_t>(info.totalswap) * unit;
  result.freeSwap = static_cast<uint64_t>(info.freeswap) * unit;
  return result;
}

// Negative means no override, so 0 remains usable as a simulated figure.
std::atomic<int64_t> gAvailablePhysicalForTests{-1};

// The process's address space and data segment in bytes (the data segment
// as the kernel counts it against RLIMIT_DATA: private writable memory).
bool ReadUsage(uint64_t& addressSpace, uint64_t& data) {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return false;
  unsigned long long size = 0, resident = 0, shared = 0, text = 0, library = 0, dataPages = 0;
  const bool read = std::fscanf(f, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &library,
                                &dataPages) == 6;
  std::fclose(f);
  const long page = sysconf(_SC_PAGESIZE);
  if (!read || page <= 0) return false;
  // statm counts in pages, hence the multiplication by the page size.
  addressSpace = size * static_cast<uint64_t>(page);
  data = dataPages * static_cast<uint64_t>(page);
  return true;
}

// What the soft limit leaves beyond what is in use; no limit leaves all.
uint64_t LeftUnder(int resource, uint64_t used) {
  struct rlimit limit {};
  // UINT64_MAX is neutral in the caller's minimum, so a missing or unreadable limit restricts
  // nothing.
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  const uint64_t soft = limit.rlim_cur;
  // The values are unsigned: with a limit of 100 and 120 in use, a plain subtraction would wrap to
  // a huge number instead of 0.
  return soft > used ? soft - used : 0;
}

}  // namespace

void TKelvoMemoryStatistics::SetAvailablePhysicalForTests(int64_t bytes) { gAvailablePhysicalForTests = bytes; }

TKelvoMemoryStatistics& TKelvoMemoryStatistics::Instance() {
  static TKelvoMemoryStatistics instance;
  return instance;
}

uint64_t TKelvoMemoryStatistics::GetTotalPhysical() const { return Read().totalRam; }
uint64_t TKelvoMemoryStatistics::GetAvailablePhysical() const {
  // Read once into a local, so the test and the returned value agree even if another thread
  // changes the override.
  const int64_t forTests = gAvailablePhysicalForTests;
  return forTests >= 0 ? static_cast<uint64_t>(forTests) : Read().freeRam;
}
uint64_t TKelvoMemoryStatistics::GetTotalSwap() const { return Read().totalSwap; }
uint64_t TKelvoMemoryStatistics::GetAvailableSwap() const { return Read().freeSwap; }
uint64_t TKelvoMemoryStatistics::GetTotal() const {
  // Both parts come from one snapshot.
  MemoryInfo info = Read();
  return info.totalRam + info.totalSwap;
}
uint64_t TKelvoMemoryStatistics::GetAvailable() const {
  MemoryInfo info = Read();
  return info.freeRam + info.freeSwap;
}

// With 8 GiB of RAM, a 4 GiB address-space limit of which 1 GiB is used, and no data limit, the
// result is 3 GiB.
uint64_t TKelvoMemoryStatistics::GetProcessLimit() const {
  uint64_t limit = GetTotalPhysical();
  uint64_t addressSpace = 0, data = 0;
  // Without the usage the limits cannot be judged: the machine's figure
  // stands alone.
  if (ReadUsage(addressSpace, data))
    limit = std::min({limit, LeftUnder(RLIMIT_AS, addressSpace), LeftUnder(RLIMIT_DATA, data)});
  return limit;
}

}  // namespace KelvoUtility
