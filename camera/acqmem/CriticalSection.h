// The acquisition memory's lock: recursive, so a thread that holds it may
// enter it again.
#ifndef KELVO_ACQMEM_CRITICALSECTION_H
#define KELVO_ACQMEM_CRITICALSECTION_H

#include "KelvoCriticalSection.h"

namespace Kelvo {

class TCriticalSection {
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter() { mSection.Enter(); }
  void Exit() { mSection.Exit(); }

 private:
  KelvoUtility::TKelvoCriticalSection mSection;
};

// Holds the section for its scope.
class TCriticalSectionLock {
 public:
  explicit TCriticalSectionLock(TCriticalSection& section) : mSection(section) { mSection.Enter(); }
  ~TCriticalSectionLock() { mSection.Exit(); }
  TCriticalSectionLock(const TCriticalSectionLock&) = delete;
  TCriticalSectionLock& operator=(const TCriticalSectionLock&) = delete;

 private:
  TCriticalSection& mSection;
};

}  // namespace Kelvo

#endif
