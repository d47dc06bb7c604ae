#include "KelvoSystemTable.h"

#include <signal.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KelvoClock.h"
#include "KelvoLog.h"
#include "KelvoMisc.h"
#include "KelvoPaths.h"
#include "SlotState.h"
#include "kelvostatus.h"

KelvoUtility::TKelvoSharedMemory* sharedMemory = nullptr;

namespace {

constexpr uint32_t kInitWaitMs = 30000;
constexpr int kProjectId = 0;

int IdentityDeviceNumber(char, int index) { return index; }
SystemDeviceNumberFunction gDeviceNumber = IdentityDeviceNumber;

struct TableView {
  uint64_t* count;
  char* text;
};

bool View(TableView& view) {
  if (sharedMemory == nullptr || sharedMemory->GetAddress() == nullptr) return false;
  char* base = static_cast<char*>(sharedMemory->GetAddress());
  view.count = reinterpret_cast<uint64_t*>(base);
  view.text = base + sizeof(uint64_t);
  return true;
}

// The text as it stands, never read past the 480 bytes even when another
// process left it without a terminator.
std::string Text(const TableView& view) {
  return std::string(view.text, strnlen(view.text, kSystemTableTextSize - 1));
}

// Stores the text with its terminator inside the 480 bytes. A rebuilt text
// can come out longer than the one read (lines another process separated by a
// lone '\r' or '\n' are written back with "\r\n"): it is cut after the last
// whole line that fits, never written past the table.
void StoreText(const TableView& view, const std::string& text) {
  std::size_t length = text.size();
  if (length > kSystemTableTextSize - 1) {
    std::size_t lastBreak = text.find_last_of('\n', kSystemTableTextSize - 2);
    length = lastBreak == std::string::npos ? 0 : lastBreak + 1;
  }
  std::memset(view.text, 0, kSystemTableTextSize);
  std::memcpy(view.text, text.data(), length);
}

struct Entry {
  std::string line;
  bool parsed;
  long pid;
  char kind;
  int device;
};

// Lines split at carriage returns and line feeds; a line that does not read
// as "pid: kind: device" is kept but matches nothing.
std::vector<Entry> Entries(const std::string& text) {
  std::vector<Entry> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      Entry e{text.substr(start, end - start), false, 0, 0, 0};
      e.parsed = std::sscanf(e.line.c_str(), "%ld: %c: %d", &e.pid, &e.kind, &e.device) == 3;
      entries.push_back(e);
    }
    start = end + 1;
  }
  return entries;
}

// A line whose process no longer exists holds no camera. The process is
// looked for in this process's PID namespace; a line that names no process
// id (unparsed, or not a positive one) is left to hold what it held.
bool HolderGone(const Entry& e) {
  return e.parsed && e.pid > 0 && e.pid <= INT_MAX && ::kill(static_cast<pid_t>(e.pid), 0) != 0 && errno == ESRCH;
}

std::string EntryLine(char kind, int device) {
  char line[64];
  std::snprintf(line, sizeof line, "%lu: %c: %d", static_cast<unsigned long>(KelvoUtility::TKelvoMisc::GetPID()), kind,
                device);
  return line;
}

}  // namespace

bool AttachSystemTable(KelvoUtility::TKelvoSemaphore& initSemaphore) {
  if (sharedMemory != nullptr) return sharedMemory->GetAddress() != nullptr;
  const std::string keyPath = KelvoUtility::GetKelvoPath(KelvoUtility::KelvoPath::SharedMemoryKeyPath);
  sharedMemory = new KelvoUtility::TKelvoSharedMemory(keyPath.c_str(), kProjectId, kSystemTableSize);
  if (sharedMemory->GetAddress() == nullptr) {
    const int error = sharedMemory->GetError();
    KELVO_LOG(KelvoLog::error, "System table not attached: key path[ %s ] key[ 0x%08x ] errno[ %d: %s ]",
              keyPath.c_str(), static_cast<unsigned int>(sharedMemory->GetKey()), error, std::strerror(error));
    return false;
  }
  if (!sharedMemory->GetAlreadyCreated()) {
    bool held = initSemaphore.Wait(static_cast<int>(KelvoUtility::ScaledTimeout(kInitWaitMs)));
    std::memset(sharedMemory->GetAddress(), 0, kSystemTableSize);
    if (held) initSemaphore.Release();
  }
  return true;
}

bool SystemTableAttached() { return sharedMemory != nullptr && sharedMemory->GetAddress() != nullptr; }

void DetachSystemTable() {
  delete sharedMemory;
  sharedMemory = nullptr;
}

void SetSystemDeviceNumberFunction(SystemDeviceNumberFunction function) {
  gDeviceNumber = function != nullptr ? function : IdentityDeviceNumber;
}

unsigned int IsSystemAvailable(char kind, int index, bool* callerIsOwner) {
  KELVO_LOG(KelvoLog::debug, "Params: system[ %d ]", index);
  if (callerIsOwner != nullptr) *callerIsOwner = false;
  unsigned int result = STATUS_SUCCESS;
  TableView view;
  if (ValidSlot(index) && View(view) && *view.count != 0) {
    const std::string text = Text(view);
    KELVO_LOG(KelvoLog::debug, "No devices[ %lu ]", static_cast<unsigned long>(*view.count));
    KELVO_LOG(KelvoLog::debug, "szDevices = [\"%s\"]", text.c_str());
    int device = gDeviceNumber(kind, index);
    if (device < 0) {
      result = STATUS_USB_ERROR;
    } else {
      for (const Entry& e : Entries(text)) {
        if (!e.parsed || e.kind != kind || e.device != device || HolderGone(e)) continue;
        if (e.pid == KelvoUtility::TKelvoMisc::GetPID()) {
          if (callerIsOwner != nullptr) *callerIsOwner = true;
        } else {
          result = STATUS_UNAVAILABLE;
        }
        break;
      }
    }
  }
  KELVO_LOG(KelvoLog::debug, "Result: ui ret[ %u ]  callerIsOwner[ %d ]", result,
            callerIsOwner != nullptr ? static_cast<int>(*callerIsOwner) : 0);
  return result;
}

int AddSystemToSharedMemory(char kind, int index) {
  TableView view;
  if (!View(view)) return -1;
  int device = gDeviceNumber(kind, index);
  if (device < 0) return -1;
  const std::string line = EntryLine(kind, device) + "\r\n";
  std::string text = Text(view);
  // The lines of processes that are gone are dropped here, where the
  // claim is made with the semaphore held.
  uint64_t gone = 0;
  std::string kept;
  for (const Entry& e : Entries(text)) {
    if (HolderGone(e)) {
      KELVO_LOG(KelvoLog::info, "System table line of a process that is gone removed: [ \"%s\" ]", e.line.c_str());
      ++gone;
    } else {
      kept += e.line + "\r\n";
    }
  }
  if (gone != 0) {
    text = kept;
    StoreText(view, text);
    *view.count = gone < *view.count ? *view.count - gone : 0;
  }
  // The text and its terminator must fit in the 480 bytes.
  if (text.size() + line.size() + 1 > kSystemTableTextSize) {
    KELVO_LOG(KelvoLog::error, "System table full: [ \"%s\" ] not added", line.c_str());
    return -1;
  }
  text += line;
  StoreText(view, text);
  *view.count += 1;
  KELVO_LOG(KelvoLog::debug, "New system = [ \"%s\" ]", line.c_str());
  return 0;
}

int RemoveSystemFromSharedMemory(char kind, int index) {
  TableView view;
  if (!View(view)) return -1;
  const std::string wanted = EntryLine(kind, gDeviceNumber(kind, index));
  KELVO_LOG(KelvoLog::debug, "System to Remove = [ \"%s\" ]", wanted.c_str());
  std::string text = Text(view);
  // Only a whole line counts: "123: U: 0" is the tail of "4123: U: 0".
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, end - start, wanted) == 0) {
      std::size_t next = text.find_first_not_of("\r\n", end);
      text.erase(start, (next == std::string::npos ? text.size() : next) - start);
      StoreText(view, text);
      if (*view.count != 0) *view.count -= 1;
      KELVO_LOG(KelvoLog::debug, "Shared memory = [ \"%s\" ]", text.c_str());
      return 0;
    }
    start = end + 1;
  }
  return -1;
}

unsigned int RemoveMySystemsFromSharedMemory() {
  TableView view;
  if (View(view) && *view.count != 0) {
    std::string kept;
    uint64_t removed = 0;
    for (const Entry& e : Entries(Text(view))) {
      if (e.parsed && e.pid == KelvoUtility::TKelvoMisc::GetPID()) {
        ++removed;
      } else {
        kept += e.line + "\r\n";
      }
    }
    StoreText(view, kept);
    *view.count = removed < *view.count ? *view.count - removed : 0;
  }
  KELVO_LOG(KelvoLog::debug, "Result: ui ret[ %u ]", STATUS_SUCCESS);
  return STATUS_SUCCESS;
}

unsigned int ResetSystemTable() {
  if (sharedMemory != nullptr && sharedMemory->GetAddress() != nullptr) {
    std::memset(sharedMemory->GetAddress(), 0, kSystemTableSize);
  }
  return STATUS_SUCCESS;
}

unsigned int DumpSystemTable(std::ostream& out) {
  TableView view;
  if (View(view)) {
    out << "Devices = [ " << *view.count << "\n"
        << "Data = [ \"" << Text(view) << "\" ]\n";
  }
  return STATUS_SUCCESS;
}
