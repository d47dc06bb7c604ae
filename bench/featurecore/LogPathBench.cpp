// Cost of the core's log lines while the debug-log library is absent: an
// integer read framed by the entry and exit lines every exported call writes,
// against the same read made directly (best of rounds taken in turn).
#include "KelvoBench.h"
#include "core/KTCoreLog.h"
#include "ktcore.h"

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
  int failures = 0;
  const auto times = KelvoBench::Alternate(
      7,
      [&] {
        for (int i = 0; i < calls; ++i) {
          failures += LoggedGet(1, L"Width", feature, &value) != 0;
          sum += value;
        }
      },
      [&] {
        for (int i = 0; i < calls; ++i) {
          failures += DirectGet(feature, &value) != 0;
          sum += value;
        }
      });
  KelvoBench::Require(failures == 0, "the integer read failed");
  KelvoBench::ReportLatency("ktcore_log_absent_integer_get_latency", times.first.Best() / calls,
                            times.second.Best() / calls);
  return sum == -1 ? 1 : 0;
}
