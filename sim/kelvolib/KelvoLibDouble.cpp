// The stand-in camera library: the eight calls the spectrograph library
// binds, answering as the camera library documents them, over the simulated
// spectrograph bus; and the control calls of KelvoLibSim.h. The outside
// maker's unit attaches to the same bus at 0x58.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "KelvoLibSim.h"
#include "SimSpectroBus.h"
#include "SimSpectroController.h"
#include "SimSpectroFixtures.h"
#include "TolvaneSpectroDevice.h"
#include "TolvaneUnitModel.h"
#include "kelvostatus.h"

// Gives a simulated spectrograph bus the C entry points of a camera library, plus control calls
// that set it up and inspect it. State sits in one World, and calls that touch it hold its mutex
// throughout. The bus and detector calls count themselves through Enter, check the camera state,
// then their pointers, then a forced answer, and only then reach the bus or the stored detector
// figures. They answer not-initialised until Initialize has succeeded. Control calls work on World
// directly, so they need no initialised camera and leave the call counts alone.
#define KELVOLIB_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef KELVOLIB_MARKER
// A build can define its own marker, which lets a test tell which of two otherwise similar
// libraries it has loaded.
#define KELVOLIB_MARKER "full"
#endif

namespace {

// Owns the bus, the controller model and the optional outside unit together with the recorded
// calls. Its methods do not lock: the caller must already hold the mutex, except during
// construction, which the static in TheWorld serialises.
struct World {
  std::mutex mutex;
  std::unique_ptr<spectrosim::SimSpectroBus> bus;
  std::unique_ptr<spectrosim::SimSpectroController> controller;
  bool initialised = false;
  // Forced statuses by exported call name. Zero is not stored here, so a missing entry and an
  // answer of 0 mean the same to Enter.
  std::map<std::string, unsigned int> answers;
  std::map<std::string, int> counts;
  bool directoryGiven = false;
  std::string directory;
  int detectorX = 1024, detectorY = 256;
  float pixelWidth = 26.0f, pixelHeight = 26.0f;
  const void* lastBurstBuffer = nullptr;
  // The unit and its bus device are set and cleared together, so a test of unit alone tells
  // whether both exist.
  std::unique_ptr<TTolvaneUnitModel> unit;
  std::unique_ptr<TTolvaneSpectroDevice> unitDevice;

  World() { Reset(); }
  void Reset() {
    // The controller was built over the old bus, so it goes first, while that bus still exists.
    // The unit is taken off the old bus for the same reason before the bus is replaced.
    controller.reset();
    DetachUnit();
    bus = std::make_unique<spectrosim::SimSpectroBus>();
    controller = std::make_unique<spectrosim::SimSpectroController>(*bus);
    initialised = false;
    answers.clear();
    counts.clear();
    directoryGiven = false;
    directory.clear();
    detectorX = 1024;
    detectorY = 256;
    pixelWidth = pixelHeight = 26.0f;
    lastBurstBuffer = nullptr;
  }
  void DetachUnit() {
    // On the first Reset, from the constructor, there is no bus yet. Later the address is detached
    // before the device is freed, because the bus was handed a plain pointer to it; the device in
    // turn goes before the unit it was built on.
    if (bus != nullptr) bus->Detach(TTolvaneSpectroDevice::kAddress);
    unitDevice.reset();
    unit.reset();
  }
  // Counts the call; the forced answer of the call, or 0.
  unsigned int Enter(const char* call) {
    // Counts before any check, so refused and forced calls are included.
    ++counts[call];
    auto forced = answers.find(call);
    return forced != answers.end() ? forced->second : 0;
  }
};

World& TheWorld() {
  // Built on first use and shared by the exported calls of this library. It has internal linkage,
  // so two builds loaded side by side each have their own.
  static World world;
  return world;
}

bool PageRange(int page, int offset, int count) {
  // The end of the range may equal the page size, so the last byte of a page is reachable, while a
  // range that runs into the next page is refused rather than split.
  return page >= 0 && page < kCorvellaEepromPages && offset >= 0 && count >= 0 &&
         offset + count <= kCorvellaEepromPageSize;
}

std::string UpperKey(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a plain char can hold.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// The camera calls

KELVOLIB_EXPORT unsigned int Initialize(char* directory) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  const unsigned int forced = w.Enter("Initialize");
  // Recorded before the forced answer is looked at, so a refused call still leaves its directory.
  // The flag keeps a null directory apart from an empty one, since both store empty text.
  w.directoryGiven = directory != nullptr;
  w.directory = directory != nullptr ? directory : "";
  // A forced failure returns without touching the initialised flag: a first Initialize stays
  // without effect, but a camera that was already initialised remains so.
  if (forced != 0) return forced;
  w.initialised = true;
  return STATUS_SUCCESS;
}

KELVOLIB_EXPORT unsigned int ShutDown() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  const unsigned int forced = w.Enter("ShutDown");
  // Cleared even when a failure is forced, so the camera calls after it answer not-initialised
  // whatever ShutDown returned.
  w.initialised = false;
  return forced != 0 ? forced : static_cast<unsigned int>(STATUS_SUCCESS);
}

KELVOLIB_EXPORT unsigned int I2CWrite(unsigned char device, unsigned char reg, unsigned char value) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  const unsigned int forced = w.Enter("I2CWrite");
  if (!w.initialised) return STATUS_NOT_INITIALISED;
  // A forced answer returns before the bus is reached, so it does not use up a transfer counted by
  // kelvolibsim_fail_transfer.
  if (forced != 0) return forced;
  return w.bus->Write(device, reg, value);
}

KELVOLIB_EXPORT unsigned int I2CRead(unsigned char device, unsigned char reg, unsigned char* value) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  const unsigned int forced = w.Enter("I2CRead");
  if (!w.initialised) return STATUS_NOT_INITIALISED;
  if (value == nullptr) return STATUS_PARAM3_INVALID;
  // On a forced answer the caller's byte is left as it was.
  if (forced != 0) return forced;
  return w.bus->Read(device, reg, value);
}

KELVOLIB_EXPORT unsigned int I2CBurstWrite(unsigned char device, int32_t count, unsigned char* data) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  const unsigned int forced = w.Enter("I2CBurstWrite");
  if (!w.initialised) return STATUS_NOT_INITIALISED;
  // Null data is accepted with a count of 0; a negative count is refused even with a valid buffer.
  if (count < 0 || (count > 0 && data == nullptr)) return STATUS_PARAM3_INVALID;
  // Noted after the argument checks but before the forced answer and the bus, so a transfer that
  // fails there still shows its buffer, while refused arguments keep the previous one.
  w.lastBurstBuffer = data;
  if (forced != 0) return forced;
  // An empty burst succeeds without a bus transfer, even at an address where no device answers.
  if (count == 0) return STATUS_SUCCESS;
  return w.bus->BurstWrite(device, count, data);
}

KELVOLIB_EXPORT unsigned int I2CBurstRead(unsigned char device, int32_t count, unsigned char* data) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  const unsigned int forced = w.Enter("I2CBurstRead");
  if (!w.initialised) return STATUS_NOT_INITIALISED;
  if (count < 0 || (count > 0 && data == nullptr)) return STATUS_PARAM3_INVALID;
  if (forced != 0) return forced;
  if (count == 0) return STATUS_SUCCESS;
  return w.bus->BurstRead(device, count, data);
}

// The detector's two figures as GetDetector and GetPixelSize report them.
template <typename T>
unsigned int AnswerPair(const char* call, T* first, T* second, T World::*firstValue, T World::*secondValue) {
  // The member pointers choose which pair of World is reported, so the int and float calls share
  // one order of checks.
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  const unsigned int forced = w.Enter(call);
  if (!w.initialised) return STATUS_NOT_INITIALISED;
  // Both pointers are checked before either is written, so a null second pointer leaves the first
  // output untouched; with both null the first one decides the status.
  if (first == nullptr) return STATUS_PARAM1_INVALID;
  if (second == nullptr) return STATUS_PARAM2_INVALID;
  if (forced != 0) return forced;
  *first = w.*firstValue;
  *second = w.*secondValue;
  return STATUS_SUCCESS;
}

KELVOLIB_EXPORT unsigned int GetDetector(int* xPixels, int* yPixels) {
  return AnswerPair("GetDetector", xPixels, yPixels, &World::detectorX, &World::detectorY);
}

#ifndef KELVOLIB_NO_PIXEL_SIZE
// Left out entirely when KELVOLIB_NO_PIXEL_SIZE is defined, so a lookup by name finds nothing
// instead of a call that fails.
KELVOLIB_EXPORT unsigned int GetPixelSize(float* width, float* height) {
  return AnswerPair("GetPixelSize", width, height, &World::pixelWidth, &World::pixelHeight);
}
#endif

// ---------------------------------------------------------------------------
// The control calls

KELVOLIB_EXPORT void kelvolibsim_reset(void) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.Reset();
}

KELVOLIB_EXPORT const char* kelvolibsim_marker(void) { return KELVOLIB_MARKER; }

KELVOLIB_EXPORT int kelvolibsim_load_fixture(const char* version) {
  if (version == nullptr) return -1;
  const auto& versions = spectrosim::FixtureVersions();
  // An unknown version is refused before the bus is touched, so the EEPROM keeps its contents.
  if (std::find(versions.begin(), versions.end(), version) == versions.end()) return -1;
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.bus->LoadEeprom(spectrosim::MakeFixture(version));
  return 0;
}

KELVOLIB_EXPORT int kelvolibsim_write_eeprom(int page, int offset, const unsigned char* bytes, int count) {
  if (!PageRange(page, offset, count) || (count > 0 && bytes == nullptr)) return -1;
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  // Copies straight into the page storage, not over the bus: no write enable is needed and no
  // transfer is used. The count test keeps a null pointer away from memcpy, which does not allow
  // one even for zero bytes.
  if (count > 0) std::memcpy(w.bus->EepromPage(page).data() + offset, bytes, static_cast<size_t>(count));
  return 0;
}

KELVOLIB_EXPORT int kelvolibsim_read_eeprom(int page, int offset, unsigned char* bytes, int count) {
  if (!PageRange(page, offset, count) || (count > 0 && bytes == nullptr)) return -1;
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (count > 0) std::memcpy(bytes, w.bus->EepromPage(page).data() + offset, static_cast<size_t>(count));
  return 0;
}

KELVOLIB_EXPORT long kelvolibsim_motor_position(int motor) {
  // Motors run from 0 to 4. Another number reads as 0, which cannot be told from a motor standing
  // at 0.
  if (motor < 0 || motor > 4) return 0;
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.controller->Position(motor);
}

KELVOLIB_EXPORT void kelvolibsim_set_motor_position(int motor, long position) {
  if (motor < 0 || motor > 4) return;
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.controller->SetPosition(motor, position);
}

KELVOLIB_EXPORT void kelvolibsim_set_answer(const char* call, unsigned int answer) {
  if (call == nullptr) return;
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  // Erasing on 0 is what lets Enter return 0 for no forced answer. The name is not checked, so a
  // misspelled one is stored but has no effect.
  if (answer == 0)
    w.answers.erase(call);
  else
    w.answers[call] = answer;
}

KELVOLIB_EXPORT void kelvolibsim_fail_transfer(unsigned long n, unsigned int status) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.bus->FailTransfer(n, status);
}

KELVOLIB_EXPORT void kelvolibsim_set_detector(int x, int y) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.detectorX = x;
  w.detectorY = y;
}

KELVOLIB_EXPORT void kelvolibsim_set_pixel_size(float width, float height) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.pixelWidth = width;
  w.pixelHeight = height;
}

KELVOLIB_EXPORT int kelvolibsim_call_count(const char* call) {
  if (call == nullptr) return 0;
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  // Uses find so that asking does not create an entry; a name that was never called, or does not
  // exist, gives 0.
  auto entry = w.counts.find(call);
  return entry != w.counts.end() ? entry->second : 0;
}

KELVOLIB_EXPORT int kelvolibsim_initialize_directory(char* buffer, int size) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (!w.directoryGiven) return -1;
  if (buffer != nullptr && size > 0) {
    // Leaves room for the terminator: with "/opt/kelvo" and size 5, four characters are copied,
    // the zero goes to index 4, and the result is still the full length 10, which shows the cut.
    const size_t n = std::min(w.directory.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, w.directory.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int>(w.directory.size());
}

KELVOLIB_EXPORT const void* kelvolibsim_last_burst_buffer(void) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.lastBurstBuffer;
}

KELVOLIB_EXPORT int kelvolibsim_attach_outside_unit(const char* model) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  // The old unit goes first even when another follows, so answers and switches set on it do not
  // carry over.
  w.DetachUnit();
  if (model == nullptr) return 0;
  w.unit = std::make_unique<TTolvaneUnitModel>(model);
  w.unitDevice = std::make_unique<TTolvaneSpectroDevice>(w.unit.get());
  w.bus->Attach(TTolvaneSpectroDevice::kAddress, w.unitDevice.get());
  return 0;
}

KELVOLIB_EXPORT int kelvolibsim_set_outside_answer(const char* name, const char* answer) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.unit == nullptr || name == nullptr) return -1;
  const std::string key = UpperKey(name);
  const std::string text = answer != nullptr ? answer : "";
  TTolvaneUnitModel& unit = *w.unit;
  // Four names have fields of their own; any other is stored under its upper-case key, so
  // "position" and "POSITION" are one entry. A null answer sets empty text, it does not remove the
  // entry.
  if (key == "SYSTEMINFO")
    unit.systemInfo = text;
  else if (key == "GRATINGS")
    unit.gratings = text;
  else if (key == "PERIPHERAL")
    unit.peripherals = text;
  else if (key == "EEPROMINFO")
    unit.eepromInfo = text;
  else
    unit.values[key] = text;
  return 0;
}

KELVOLIB_EXPORT int kelvolibsim_set_outside_switch(const char* name, int on) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.unit == nullptr || name == nullptr) return -1;
  const std::string key = name;
  const bool value = on != 0;
  // Unlike the query names, these match only in exact case. The first two act on the bus device,
  // the other three on the unit model behind it.
  if (key == "wrong-status-byte")
    w.unitDevice->Device().wrongStatusByte = value;
  else if (key == "failing-bus")
    w.unitDevice->Device().failing = value;
  else if (key == "silent")
    w.unit->silent = value;
  else if (key == "endless-lines")
    w.unit->endlessLines = value;
  else if (key == "unended-line")
    w.unit->unendedLine = value;
  else
    return -1;
  return 0;
}

KELVOLIB_EXPORT int kelvolibsim_outside_count(const char* name) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.unit == nullptr) return -1;
  // A null name counts like "", that is, every line.
  return w.unit->Count(name != nullptr ? name : "");
}

KELVOLIB_EXPORT int kelvolibsim_outside_reads(void) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.unit != nullptr ? w.unitDevice->Device().reads : -1;
}
