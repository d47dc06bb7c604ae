#include "PCICameraManager.h"

#include <memory>

#include "PCIDeviceDriver.h"

namespace {
constexpr int kMaxPCICards = 8;
}  // namespace

TPCICameraManager* TPCICameraManager::Instance() {
  static TPCICameraManager manager;
  return &manager;
}

unsigned int TPCICameraManager::GetCount() {
  for (int node = 0; node < kMaxPCICards; ++node) {
    // Quiet probes: a missing card is the normal end of the count. Each probe
    // closes its node when it goes.
    auto probe = std::make_unique<TPCIDeviceDriver>(true);
    if (probe->Open(node) != 0) return static_cast<unsigned int>(node);
  }
  return kMaxPCICards;
}
