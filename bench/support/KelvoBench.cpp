/*
 * Turns measured durations into one-line figures on standard output, and supplies the benchmarks
 * with work paths and with data sizes beyond the cache. Times reduces its samples to a best or a
 * median, and the report functions convert these to rates or readable time units and flush each
 * line. In both kinds of comparison a ratio above 1 means ours is faster, because latencies are
 * divided the other way round. Failed checks end in Fail, which aborts the process, so callers
 * need no error path.
 */
#include "KelvoBench.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace KelvoBench {

namespace {

// Enough digits for the figure to be compared, without a sea of them.
std::string Number(double value) {
  char text[64];
  const double magnitude = std::fabs(value);
  // Whole values print without decimals, while others lose decimals as they grow: 1234.56 gives
  // 1234.6, 12.345 keeps two decimals and 0.01234 gives 0.0123.
  if (value == std::floor(value) && magnitude < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else if (magnitude >= 100.0) {
    std::snprintf(text, sizeof text, "%.1f", value);
  } else if (magnitude >= 1.0) {
    std::snprintf(text, sizeof text, "%.2f", value);
  } else {
    std::snprintf(text, sizeof text, "%.3g", value);
  }
  return text;
}

// The unit in which the larger of two durations reads as at least 1.
std::pair<double, const char*> TimeUnit(double seconds) {
  if (seconds < 1e-6) return {1e9, "ns"};
  if (seconds < 1e-3) return {1e6, "us"};
  if (seconds < 1.0) return {1e3, "ms"};
  return {1.0, "s"};
}

}  // namespace

void Times::Append(const Times& other) {
  m_seconds.insert(m_seconds.end(), other.m_seconds.begin(), other.m_seconds.end());
}

double Times::Best() const {
  // The smallest element of an empty list is its end, which must not be read.
  if (m_seconds.empty()) Fail("no time was measured");
  return *std::min_element(m_seconds.begin(), m_seconds.end());
}

double Times::Median() const {
  if (m_seconds.empty()) Fail("no time was measured");
  // Sorting works on a copy, so the samples keep the order in which they were taken. With four
  // samples the result is the mean of the second and third smallest.
  std::vector<double> sorted = m_seconds;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

void ReportThroughput(const std::string& name, double ours, double reference, const char* unit) {
  // The negated comparison also catches NaN, which a plain <= 0 test would let through.
  if (!(ours > 0.0) || !(reference > 0.0)) Fail(name + ": a throughput is not positive");
  std::printf("%s: ours %s %s, reference %s %s, ratio %.3f\n", name.c_str(), Number(ours).c_str(), unit,
              Number(reference).c_str(), unit, ours / reference);
  std::fflush(stdout);
}

void ReportThroughputOf(const std::string& name, double amount, double oursSeconds, double referenceSeconds,
                        const char* unit) {
  // Checked before dividing: a time of zero would become an infinite rate, and that would pass the
  // check in ReportThroughput.
  if (!(oursSeconds > 0.0) || !(referenceSeconds > 0.0)) Fail(name + ": a time is not positive");
  ReportThroughput(name, amount / oursSeconds, amount / referenceSeconds, unit);
}

void ReportLatency(const std::string& name, double oursSeconds, double referenceSeconds) {
  if (name.find("latency") == std::string::npos) Fail(name + ": a latency line must say so in its name");
  if (!(oursSeconds > 0.0) || !(referenceSeconds > 0.0)) Fail(name + ": a time is not positive");
  // Both durations share the unit of the larger one so they compare at a glance: 0.4 ms against 5
  // ms prints in ms, with ratio 12.500.
  const auto unit = TimeUnit(std::max(oursSeconds, referenceSeconds));
  std::printf("%s: ours %s %s, reference %s %s, ratio %.3f\n", name.c_str(),
              Number(oursSeconds * unit.first).c_str(), unit.second, Number(referenceSeconds * unit.first).c_str(),
              unit.second, referenceSeconds / oursSeconds);
  std::fflush(stdout);
}

void ReportAlone(const std::string& name, double ours, const char* unit) {
  std::printf("%s: ours %s %s, no physical reference\n", name.c_str(), Number(ours).c_str(), unit);
  std::fflush(stdout);
}

void ReportAloneLatency(const std::string& name, double oursSeconds) {
  if (name.find("latency") == std::string::npos) Fail(name + ": a latency line must say so in its name");
  const auto unit = TimeUnit(oursSeconds);
  ReportAlone(name, oursSeconds * unit.first, unit.second);
}

void Fail(const std::string& what) {
  // abort need not flush open streams, so figures already printed are pushed out first.
  std::fflush(stdout);
  std::fprintf(stderr, "benchmark failed: %s\n", what.c_str());
  std::abort();
}

std::string WorkPath(const std::string& name) {
  const char* dir = std::getenv("KELVO_BENCH_DIR");
  if (dir == nullptr || *dir == '\0') dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  // The process id keeps files of simultaneous runs apart, while repeated calls with one name in a
  // process give the same path.
  return std::string(dir) + "/kelvo_bench_" + std::to_string(getpid()) + "_" + name;
}

std::vector<Place> WritePlaces() {
  std::vector<Place> places;
  // The memory-backed place is listed only where it exists. The scratch directory is added
  // regardless, so the list is not empty.
  if (std::filesystem::is_directory("/dev/shm")) places.push_back({"/dev/shm", "tmpfs"});
  const char* scratch = std::getenv("KELVO_BENCH_DIR");
  places.push_back({scratch != nullptr && *scratch != '\0' ? scratch : "/tmp", "scratch_dir"});
  return places;
}

std::size_t BeyondCacheBytes() {
  long cache = sysconf(_SC_LEVEL3_CACHE_SIZE);
  // sysconf gives zero or -1 for a size it does not know, so the search falls back to level 2 and
  // then to 32 MiB.
  if (cache <= 0) cache = sysconf(_SC_LEVEL2_CACHE_SIZE);
  if (cache <= 0) cache = 32L << 20;
  // Twice the cache, held between 64 MiB and 1 GiB: an 8 MiB cache gives 64 MiB, a 48 MiB one 96
  // MiB.
  return std::clamp<std::size_t>(2 * static_cast<std::size_t>(cache), std::size_t{64} << 20,
                                 std::size_t{1} << 30);
}

std::size_t FramesBeyondCache(std::size_t frameBytes, std::size_t atLeast) {
  if (frameBytes == 0) Fail("a frame of no bytes");
  // The extra frame makes up for the division rounding down: 8 MiB frames against 64 MiB give 9.
  const std::size_t frames = BeyondCacheBytes() / frameBytes + 1;
  return std::max(frames, atLeast);
}

}  // namespace KelvoBench
