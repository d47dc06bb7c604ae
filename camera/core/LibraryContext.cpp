#include "LibraryContext.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<TLibraryContext*> gContext{nullptr};
// Made at compile time and never destroyed, so that it serves whenever the
// context is made.
std::mutex gMaking;

}  // namespace

TLibraryContext& LibraryContext() {
  if (TLibraryContext* context = gContext.load(std::memory_order_acquire)) return *context;
  std::lock_guard<std::mutex> hold(gMaking);
  TLibraryContext* context = gContext.load(std::memory_order_relaxed);
  if (context == nullptr) {
    context = new TLibraryContext;
    gContext.store(context, std::memory_order_release);
  }
  return *context;
}

void CreateLibraryContext() { LibraryContext(); }

void DestroyLibraryContext() {
  std::lock_guard<std::mutex> hold(gMaking);
  delete gContext.exchange(nullptr);
}
