// What every benchmark shares: timing (best and median of several runs, ours
// and the reference taking turns), the one report line, a stop when the
// measured work fails, work files, and frame counts that outgrow the cache.
//
// Every figure is one line
//   name: ours X unit, reference Y unit, ratio R
// with R our throughput divided by the reference's: higher is better, 1 is
// parity. A throughput line gives amounts per second. A line that gives times
// per operation has "latency" in its name; its ratio is still the reference's
// time divided by ours. A figure with no physical counterpart (a pure
// computation, a count) says so:
//   name: ours X unit, no physical reference
#ifndef KELVO_BENCH_KELVOBENCH_H
#define KELVO_BENCH_KELVOBENCH_H

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace KelvoBench {

// The durations of several runs of one piece of work, in seconds.
class Times {
public:
  void Add(double seconds) { m_seconds.push_back(seconds); }
  void Append(const Times& other);
  double Best() const;
  double Median() const;
  bool Empty() const { return m_seconds.empty(); }

private:
  std::vector<double> m_seconds;
};

// Seconds one call of work takes.
template <typename F>
double Seconds(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ours and the reference in turn, `rounds` times each, so that both meet the
// same machine load, page cache and write-back state.
template <typename A, typename B>
std::pair<Times, Times> Alternate(int rounds, A&& ours, B&& reference) {
  std::pair<Times, Times> times;
  for (int round = 0; round < rounds; ++round) {
    times.first.Add(Seconds(ours));
    times.second.Add(Seconds(reference));
  }
  return times;
}

// Throughput line: ours and the reference in `unit` per second (for example
// "MB/s" or "per s"); the ratio is ours / reference.
void ReportThroughput(const std::string& name, double ours, double reference, const char* unit);

// Throughput of `amount` (in units such as MB) done in the given seconds.
void ReportThroughputOf(const std::string& name, double amount, double oursSeconds, double referenceSeconds,
                        const char* unit);

// Latency line: seconds per operation of ours and of the reference, printed
// in one suitable unit; the name must contain "latency"; the ratio is
// reference / ours.
void ReportLatency(const std::string& name, double oursSeconds, double referenceSeconds);

// A figure that has no physical counterpart to measure against.
void ReportAlone(const std::string& name, double ours, const char* unit);
void ReportAloneLatency(const std::string& name, double oursSeconds);

// The measured work failed: the benchmark stops with a message and reports
// no figure for it.
[[noreturn]] void Fail(const std::string& what);
inline void Require(bool ok, const std::string& what) {
  if (!ok) Fail(what);
}

// A path for a work file: in KELVO_BENCH_DIR, else TMPDIR, else /tmp, named
// with the process id.
std::string WorkPath(const std::string& name);

// A file system that writers are measured on, and its name in report lines.
struct Place {
  std::string path, label;
};
// tmpfs (/dev/shm, "tmpfs") where there is one, then the scratch folder
// (KELVO_BENCH_DIR, else /tmp, "scratch_dir"), normally a disk; the scratch
// folder is always last.
std::vector<Place> WritePlaces();

// Bytes that a set of frames must exceed so that none of them is still in
// the last-level cache when its turn comes again: twice that cache, at least
// 64 MiB and at most 1 GiB.
std::size_t BeyondCacheBytes();

// The number of frames of `frameBytes` each that together exceed
// BeyondCacheBytes(), and at least `atLeast`.
std::size_t FramesBeyondCache(std::size_t frameBytes, std::size_t atLeast = 4);

}  // namespace KelvoBench

#endif
