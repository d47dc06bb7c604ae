// Reaches the stand-in camera library's control calls the way the
// spectrograph library reaches the camera calls: by loading "libkelvo.so"
// by name and looking the calls up, so both share one copy of the library.
#ifndef KELVO_SIM_KELVOLIB_KELVOLIBSIMAPI_H
#define KELVO_SIM_KELVOLIB_KELVOLIBSIMAPI_H

#include <dlfcn.h>

#include "KelvoLibSim.h"

struct KelvoLibSimApi {
#define KELVOLIBSIM_CALLS(X)                                                                                  \
  X(reset) X(marker) X(load_fixture) X(write_eeprom) X(read_eeprom) X(motor_position) X(set_motor_position) \
  X(set_answer) X(fail_transfer) X(set_detector) X(set_pixel_size) X(call_count) X(initialize_directory)   \
  X(last_burst_buffer) X(attach_outside_unit) X(set_outside_answer) X(set_outside_switch) X(outside_count) \
  X(outside_reads)
#define KELVOLIBSIM_MEMBER(name) decltype(&kelvolibsim_##name) name = nullptr;
  KELVOLIBSIM_CALLS(KELVOLIBSIM_MEMBER)
#undef KELVOLIBSIM_MEMBER

  void* library = nullptr;

  // True when every control call was found; path defaults to the name the
  // spectrograph library loads.
  bool Load(const char* path = "libkelvo.so") {
    library = dlopen(path, RTLD_NOW);
    if (library == nullptr) return false;
    bool all = true;
#define KELVOLIBSIM_RESOLVE(name)                                                             \
  name = reinterpret_cast<decltype(&kelvolibsim_##name)>(dlsym(library, "kelvolibsim_" #name)); \
  all = all && name != nullptr;
    KELVOLIBSIM_CALLS(KELVOLIBSIM_RESOLVE)
#undef KELVOLIBSIM_RESOLVE
    return all;
  }

  void Close() {
    if (library != nullptr) dlclose(library);
    library = nullptr;
  }

  ~KelvoLibSimApi() { Close(); }
#undef KELVOLIBSIM_CALLS
};

#endif
