// The potentiometer routines over the slot's facade.
#include "CameraPotsRoutines.h"

#include <list>
#include <memory>

#include "CallFrame.h"
#include "KelvoObserver.h"
#include "SlotState.h"

namespace {

using TObserverList = std::list<std::unique_ptr<KelvoUtility::TKelvoObserverCallBack>>;

// Per slot, the observers these routines made; null until the first
// registration and again after the last removal.
TObserverList* ObserverList[kMaxCameraSlots] = {};

// The slot check, then the action with the slot's facade.
template <class Action>
unsigned int OnFacade(Action action) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  // The facade check must come before the action, which is handed a dereferenced pointer. The
  // action's result is returned through the frame's code as it is, so routines that pass the
  // facade's answer can return a status code from the checks or a 0 or 1 from the facade.
  call.NotInitialised()
      .Check([&] { return gblpCameraPots[slot] != nullptr ? STATUS_SUCCESS : STATUS_NOT_INITIALISED; })
      .Act([&] { return static_cast<unsigned int>(action(*gblpCameraPots[slot])); });
  return call.Code();
}

}  // namespace

unsigned int ktsys_CameraPotsLoadFile(const char* path) {
  return OnFacade([&](TCameraPotsFacade& pots) -> unsigned int {
    // The path test comes first, so a null path never reaches LoadFile and answers the same code
    // as a file that does not load.
    return path != nullptr && pots.LoadFile(path) == 0 ? STATUS_SUCCESS : STATUS_FILE_LOAD_ERROR;
  });
}

// Writes what ktsys_CameraPotsLoadFile loaded earlier, so that routine has to come first.
unsigned int ktsys_CameraPotsCommitValuesFromFile() {
  return OnFacade([](TCameraPotsFacade& pots) -> unsigned int {
    return pots.CommitValuesFromFile() == 0 ? STATUS_SUCCESS : STATUS_FILE_LOAD_ERROR;
  });
}

unsigned int ktsys_CameraPotsSaveFile(const char* path) {
  return OnFacade([&](TCameraPotsFacade& pots) -> unsigned int {
    return path != nullptr && pots.SaveFile(path) == 0 ? STATUS_SUCCESS : STATUS_FILE_SAVE_ERROR;
  });
}

unsigned int ktsys_CameraPotsGetNumberGroups(int* count) {
  return OnFacade([&](TCameraPotsFacade& pots) { return pots.GetNumberGroups(count); });
}

unsigned int ktsys_CameraPotsGetGroupName(int group, char* name) {
  return OnFacade([&](TCameraPotsFacade& pots) { return pots.GetGroupName(group, name); });
}

unsigned int ktsys_CameraPotsGetNumberPotsInGroup(int group, int* count) {
  return OnFacade([&](TCameraPotsFacade& pots) { return pots.GetNumberPotsInGroup(group, count); });
}

unsigned int ktsys_CameraPotsGetPotInfo(int group, int pot, int kind, void* value) {
  return OnFacade([&](TCameraPotsFacade& pots) { return pots.GetPotInfo(group, pot, kind, value); });
}

unsigned int ktsys_CameraPotsGetPotValue(int group, int pot, int* value) {
  return OnFacade([&](TCameraPotsFacade& pots) { return pots.GetPotValue(group, pot, value); });
}

unsigned int ktsys_CameraPotsSetPotValue(int group, int pot, int value) {
  return OnFacade([&](TCameraPotsFacade& pots) { return pots.SetPotValue(group, pot, value); });
}

unsigned int ktsys_CameraPotsSetPotDefaultEnable(int enable) {
  // Zero and negative numbers switch the default off; 1, 2 and above switch it on.
  return OnFacade([&](TCameraPotsFacade& pots) { return pots.SetPotDefaultEnable(enable >= 1); });
}

unsigned int ktsys_CameraPotsGetPotDefaultEnable(int* enable) {
  return OnFacade([&](TCameraPotsFacade& pots) {
    // Starts as false so that *enable gets a definite 0 if the facade leaves it unset. A null
    // enable skips only the output; the facade is still asked and its answer returned.
    bool on = false;
    const int result = pots.GetPotDefaultEnable(on);
    if (enable != nullptr) *enable = on ? 1 : 0;
    return result;
  });
}

unsigned int ktsys_CameraPotsGetRailValue(int group, int pot, int* value) {
  return OnFacade([&](TCameraPotsFacade& pots) { return pots.GetRailValue(group, pot, value); });
}

unsigned int ktsys_CameraPotsRegisterObserver(TCameraPotsCallback callback, void* user) {
  const int slot = PCICardNum;
  // The range test must come first, as the slot indexes both arrays below.
  if (!ValidSlot(slot) || gblpCameraPots[slot] == nullptr) return STATUS_NOT_INITIALISED;
  if (ObserverList[slot] == nullptr) ObserverList[slot] = new TObserverList;
  // The list owns the observer while the facade gets only a raw pointer to it, so the observer has
  // to stay in the list for as long as it is registered.
  ObserverList[slot]->push_back(std::make_unique<KelvoUtility::TKelvoObserverCallBack>(callback, user));
  gblpCameraPots[slot]->RegisterObserver(ObserverList[slot]->back().get());
  return STATUS_SUCCESS;
}

unsigned int ktsys_CameraPotsUnregisterObserver(void* user) {
  const int slot = PCICardNum;
  // Having no list means nothing was registered, which counts as done.
  if (!ValidSlot(slot) || ObserverList[slot] == nullptr) return STATUS_SUCCESS;
  TObserverList& list = *ObserverList[slot];
  // The loop header does not advance the iterator, because erase already returns the next element.
  // With users A, B, A registered, removing A visits all three entries and leaves B.
  for (auto it = list.begin(); it != list.end();) {
    if ((*it)->GetObserver() != user) {
      ++it;
      continue;
    }
    // The facade must let go of the observer before erase destroys it, or it would keep a dangling
    // pointer. If the facade is already gone, the observer is simply freed.
    if (gblpCameraPots[slot] != nullptr) gblpCameraPots[slot]->RemoveObserver(it->get());
    it = list.erase(it);
  }
  // Dropping the empty list restores the state before the first registration, so the next one
  // creates a fresh list.
  if (list.empty()) {
    delete ObserverList[slot];
    ObserverList[slot] = nullptr;
  }
  return STATUS_SUCCESS;
}

// Counts registrations, not distinct users: one user pointer registered twice counts as 2. A slot
// out of range answers 0.
int CameraPotsObserverCount(int slot) {
  return ValidSlot(slot) && ObserverList[slot] != nullptr ? static_cast<int>(ObserverList[slot]->size()) : 0;
}
