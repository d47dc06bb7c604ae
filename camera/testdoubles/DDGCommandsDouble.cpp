/*
 * Answers the two delay-generator calls from a flag set by the test and records each update. The
 * flag and the list are shared by all slots and last until Clear, so call it between tests.
 */
#include "DDGCommandsDouble.h"

#include <mutex>

#include "DDGCommands.h"

namespace ddgcommands {
namespace {

std::mutex gLock;
bool gRequired = false;
std::vector<std::pair<int, unsigned int>> gUpdates;

}  // namespace

void SetRequired(bool required) {
  std::lock_guard<std::mutex> lock(gLock);
  gRequired = required;
}

std::vector<std::pair<int, unsigned int>> Updates() {
  std::lock_guard<std::mutex> lock(gLock);
  // Returns a copy made under the lock, so the caller can walk it while updates continue.
  return gUpdates;
}

void Clear() {
  std::lock_guard<std::mutex> lock(gLock);
  gUpdates.clear();
  gRequired = false;
}

}  // namespace ddgcommands

bool ktsys_IsDDGUpdateRequired(int) {
  std::lock_guard<std::mutex> lock(ddgcommands::gLock);
  return ddgcommands::gRequired;
}

unsigned int ktsys_UpdateDDGCommands(int slot, unsigned int image) {
  std::lock_guard<std::mutex> lock(ddgcommands::gLock);
  ddgcommands::gUpdates.emplace_back(slot, image);
  return 20002;
}
