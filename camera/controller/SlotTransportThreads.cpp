/*
 * Finds the slot's controller under globalMutex but stops its threads unlocked, since they take
 * that mutex.
 */
#include "SlotTransportThreads.h"

#include "KelvoCriticalSection.h"
#include "Micro.h"
#include "SlotState.h"

void StopSlotTransportThreads(int slot) {
  Micro* micro = nullptr;
  {
    KelvoUtility::TAutoKelvoCriticalSection lock(globalMutex);
    micro = SlotController(slot);
  }
  if (micro != nullptr) micro->StopTransportThreads();
}
