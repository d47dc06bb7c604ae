// Reaches the simulator's control calls the way the camera library reaches
// the USB calls: by loading "libusb-0.1.so.4" by name and looking the calls
// up. A test that gets the real USB library (no stand-in first on
// LD_LIBRARY_PATH) finds no control calls and can stop at once. Loading
// hands the simulator this process's library clock, so the cameras' time is
// the library's time (manual time included).
#ifndef KELVO_SIM_USBCAM_USBCAMSIMAPI_H
#define KELVO_SIM_USBCAM_USBCAMSIMAPI_H

#include <dlfcn.h>

#include "UsbCamSim.h"
#include "UsbCamSimLibraryClock.h"

struct UsbCamSimApi {
#define USBSIM_CALLS(X)                                                                                      \
  X(reset) X(add_device) X(unplug) X(replug) X(renumerate) X(set_identity) X(get_devnum) X(get_product)     \
  X(set_max_packet_size) X(scan_count) X(set_clock) X(set_boot) X(set_loader_answer) X(get_boot_count) \
  X(read_memory) X(get_fx3_entry) X(polling_stopped) X(set_i2c_register) X(get_i2c_register) X(set_i2c_nak) \
  X(i2c_write_count) X(set_eeprom) X(remove_eeprom) X(get_eeprom) X(set_vendor_answer) X(queue_interrupt) X(queue_bulk)      \
  X(queue_frames) X(pending_bulk) X(inject_error) X(clear_errors) X(record_count) X(get_record)            \
  X(clear_records) X(get_record_time) X(bad_handle_count) X(frame_pixel) X(queue_ack_status) X(get_decode_state)              \
  X(get_download_stream) X(get_levels) X(set_frame_pace) X(set_readback_mismatch) X(set_pipes_after_opens) \
  X(set_eeprom_keyword) X(eeprom_protected) X(queue_i2c_readings) X(set_head_store) X(head_store_protected)   \
  X(set_calibration_delay) X(get_dac_code) X(attach_i2c_device)                                                                  \
  X(refuse_i2c_register) X(refuse_i2c_read) X(test_pattern_restarts) X(attach_thermal) X(set_temperature) X(set_point_writes) \
  X(set_thermal_dac8) X(set_temperature_trip) X(get_set_point_codes) \
  X(start_cooling) X(cooler_running) X(set_ttl_inputs) X(get_ttl_outputs) X(set_board_block) X(get_board_block) X(mailbox_script)             \
  X(mailbox_setting) X(mailbox_packet) X(mailbox_texts_ended) X(mailbox_alarm) X(on_control_answered) X(set_frame_spike) X(set_frame_irig)                           \
  X(set_weak_cell) X(take_plugged_at_load) X(unplug_untaken_at_load)
#define USBSIM_MEMBER(name) decltype(&usbsim_##name) name = nullptr;
  USBSIM_CALLS(USBSIM_MEMBER)
#undef USBSIM_MEMBER

  void* library = nullptr;

  // True when every control call was found and the simulator took the
  // library clock.
  bool Load() {
    library = dlopen("libusb-0.1.so.4", RTLD_NOW);
    if (library == nullptr) return false;
    bool all = true;
#define USBSIM_RESOLVE(name)                                                        \
  name = reinterpret_cast<decltype(&usbsim_##name)>(dlsym(library, "usbsim_" #name)); \
  all = all && name != nullptr;
    USBSIM_CALLS(USBSIM_RESOLVE)
#undef USBSIM_RESOLVE
    return all && set_clock(&UsbCamSimLibraryClock()) == 0;
  }

  ~UsbCamSimApi() {
    if (library != nullptr) dlclose(library);
  }
#undef USBSIM_CALLS
};

#endif
