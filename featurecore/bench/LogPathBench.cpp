// Cost of the core's log lines while the debug-log library is absent: an
// integer read framed by the entry and exit lines every exported call writes,
// against the same read made directly.
#include "core/KTCoreLog.h"
#include "ktcore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

class SimulatedInteger : public TIntegerFeature {
 public:
  int64_t value = 42;
  bool IsImplemented() const override { return true; }
  bool IsReadable() const override { return true; }
  bool IsWritable() const override { return true; }
  bool IsReadOnly() const override { return false; }
  int Max(int64_t& v) const override { return v = 100, 0; }
  int Min(int64_t& v) const override { return v = 0, 0; }
  int Set(int64_t v) override { return value = v, 0; }
  int Get(int64_t& v) const override { return v = value, 0; }
};

__attribute__((noinline)) int LoggedGet(int handle, const wchar_t* name, TIntegerFeature* feature,
                                        int64_t* value) {
  KT_LIB_LOG(DFL_SDK, DL_Params, "Params: Handle[ %d ], Feature[ %ls ], Value[ %d ]\n", handle, name,
             static_cast<int>(*value));
  int result = feature->CheckAndGet(*value);
  KT_LIB_LOG(DFL_SDK, DL_Params, "RetCode[ %d ]: Value[ %d ]\n", result, static_cast<int>(*value));
  return result;
}

__attribute__((noinline)) int DirectGet(TIntegerFeature* feature, int64_t* value) {
  return feature->CheckAndGet(*value);
}

template <typename Call>
double NanosecondsPerCall(int calls, Call call) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) call();
  std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / calls;
}

}  // namespace

int main() {
  const int calls = 1000000;
  SimulatedInteger simulated;
  TIntegerFeature* volatile feature = &simulated;
  int64_t value = 0;
  long long sum = 0;
  // Warm up, and let the bridge find out that the library is absent.
  for (int i = 0; i < 1000; ++i) sum += LoggedGet(1, L"Width", feature, &value) + DirectGet(feature, &value);
  // Best of several interleaved rounds: the machine is shared.
  double reference = 1e30;
  double ours = 1e30;
  for (int round = 0; round < 7; ++round) {
    reference = std::min(reference, NanosecondsPerCall(calls, [&] { sum += DirectGet(feature, &value) + value; }));
    ours = std::min(ours, NanosecondsPerCall(calls, [&] { sum += LoggedGet(1, L"Width", feature, &value) + value; }));
  }
  std::printf("ktcore_log_absent_integer_get: ours %.2f ns, reference %.2f ns, ratio %.2f\n", ours, reference,
              ours / reference);
  return sum == -1 ? 1 : 0;
}
