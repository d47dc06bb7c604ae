// Looks at the stand-in debug-log library from a test: whether it is loaded
// in this process, and what it received.
#ifndef KTCORE_TESTS_RAVLOXPROBE_H
#define KTCORE_TESTS_RAVLOXPROBE_H

#include "simulator/KtRavloxSim.h"

#include <dlfcn.h>

#include <string>
#include <vector>

// RTLD_NOLOAD yields a handle only if the library is already in the process, so looking never
// loads it. A successful look still adds a reference, which the destructor gives back; a probe
// kept alive would hold the library loaded past the bridge's Close. Copying is barred because two
// probes would release one reference twice.
class RavloxProbe {
 public:
  RavloxProbe() : mHandle(dlopen("libktravlox.so", RTLD_LAZY | RTLD_NOLOAD)) {}
  ~RavloxProbe() {
    if (mHandle != nullptr) dlclose(mHandle);
  }
  RavloxProbe(const RavloxProbe&) = delete;
  RavloxProbe& operator=(const RavloxProbe&) = delete;

  // The temporary probe releases its reference before the caller goes on.
  static bool Loaded() { return RavloxProbe().mHandle != nullptr; }

  std::vector<KtRavloxSimRecord> Records() const {
    std::vector<KtRavloxSimRecord> records;
    if (mHandle == nullptr) return records;
    auto count = reinterpret_cast<KtRavloxSimRecordCountFunction>(dlsym(mHandle, "KtRavloxSimRecordCount"));
    auto get = reinterpret_cast<KtRavloxSimGetRecordFunction>(dlsym(mHandle, "KtRavloxSimGetRecord"));
    records.resize(count());
    for (size_t i = 0; i < records.size(); ++i) get(static_cast<int>(i), &records[i]);
    return records;
  }

  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    for (const KtRavloxSimRecord& r : Records()) messages.emplace_back(r.message);
    return messages;
  }

  int LevelCalls() const {
    auto count = reinterpret_cast<KtRavloxSimLevelCallCountFunction>(dlsym(mHandle, "KtRavloxSimLevelCallCount"));
    return count();
  }

 private:
  void* mHandle;
};

#endif
