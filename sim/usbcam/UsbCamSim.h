/* Test control of the simulated USB cameras.
 *
 * The stand-in libusb-0.1.so.4 serves the libusb-0.1 calls from a model of
 * the maker's cameras; these calls, exported by the same object, let a test
 * arrange that model: plug devices in and out, renumerate them, fill their
 * I2C registers and EEPROMs, queue interrupt bytes and bulk data, make
 * transfers fail, and read back every request the library made.
 *
 * Link the test against the stand-in (target kelvo_usbsim) or look the calls
 * up with dlsym on the handle of "libusb-0.1.so.4". Every call is thread-safe.
 * Device identifiers start at 1; a call on an unknown device answers -1.
 */
#ifndef KELVO_SIM_USBCAM_USBCAMSIM_H
#define KELVO_SIM_USBCAM_USBCAMSIM_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define USBSIM_API __attribute__((visibility("default")))
#else
#define USBSIM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the simulated transfers, as libusb-0.1 reports them on Linux
 * (a transfer that times out answers -ETIMEDOUT). USBSIM_ETIMEDOUT_116 is
 * the other time-out code the camera library accepts, for injection. */
#define USBSIM_ETIMEDOUT (-110)
#define USBSIM_ETIMEDOUT_116 (-116)
#define USBSIM_EIO (-5)
#define USBSIM_ENODEV (-19)
#define USBSIM_EPIPE (-32)
#define USBSIM_EINVAL (-22)

/* Operations, for the request log and for error injection. */
enum usbsim_op {
  USBSIM_OP_ANY = 0,
  USBSIM_OP_CONTROL = 1,
  USBSIM_OP_BULK_READ = 2,
  USBSIM_OP_BULK_WRITE = 3,
  USBSIM_OP_INTERRUPT_READ = 4,
  USBSIM_OP_INTERRUPT_WRITE = 5,
  USBSIM_OP_OPEN = 6,
  USBSIM_OP_CLOSE = 7,
  USBSIM_OP_SET_CONFIGURATION = 8,
  USBSIM_OP_CLAIM = 9,
  USBSIM_OP_RELEASE = 10,
  USBSIM_OP_RESET = 11,
  USBSIM_OP_OTHER = 12
};

#define USBSIM_RECORD_DATA 64

/* One request that reached a device (or tried to). */
typedef struct usbsim_record {
  int device;        /* device identifier, 0 when the handle was unknown */
  int op;            /* enum usbsim_op */
  int request_type;  /* control transfers: the request-type byte */
  int request;
  int value;
  int index;
  int endpoint;      /* bulk and interrupt transfers */
  int length;        /* bytes asked for or offered */
  int timeout;       /* milliseconds, as the caller passed it */
  int result;        /* what the call returned */
  unsigned char data[USBSIM_RECORD_DATA]; /* first bytes moved (either direction) */
} usbsim_record;

/* Frames for bulk endpoint 0x82. Every pixel carries its frame's number and
 * settings so that a test can check order, completeness, binning and region
 * from the data alone (see usbsim_frame_pixel). */
typedef struct usbsim_frame_layout {
  unsigned width;             /* pixels per row after binning */
  unsigned height;            /* rows after binning */
  unsigned bytes_per_pixel;   /* 2 or 4 */
  unsigned hbin, vbin;        /* binning the frame was taken with */
  unsigned left, bottom;      /* sensor position of the first pixel */
  unsigned first_frame;       /* number of the first frame (from 1) */
  unsigned frames;            /* frames to queue */
  unsigned frames_per_transfer; /* frames sent back to back in one transfer */
  int msb_first;              /* 1: most significant byte first on the wire */
  /* Per-frame metadata: with metadata_bytes > 0 each frame's pixels (their
   * count rounded up to even for 2-byte pixels, the extra pixel 0) are
   * followed by a metadata packet of metadata_bytes rounded down to even:
   * tick = frame number x tick_per_frame, the frame number, and the records
   * of metadata_version. */
  unsigned metadata_bytes;
  unsigned tick_per_frame;
  unsigned metadata_version;
  /* Light: with exposure_s > 0 the pixels from 6 on hold the signal of a
   * sensor exposed that long, bias + counts_per_second x exposure_s (rounded
   * to a whole count) plus (n * 7919 + i) mod 16, capped at the pixel width's largest
   * value. 0 (the default) keeps the numbering pattern below. */
  double exposure_s;
  unsigned bias;
  unsigned counts_per_second;
} usbsim_frame_layout;

/* The value of pixel i of frame n of a layout: words 0..5 hold frame number,
 * width, height, hbin, vbin and left + 65536 * bottom (truncated to the pixel
 * width); later pixels hold (n * 7919 + i) truncated to the pixel width, or
 * the light's signal (exposure_s above). */
USBSIM_API unsigned long long usbsim_frame_pixel(const usbsim_frame_layout* layout, unsigned frame, unsigned i);

/* ---- Bus ---- */

/* Removes every device, clears the log, the injected errors and the counters. */
USBSIM_API void usbsim_reset(void);
/* Plugs a device into bus 1..8; answers its identifier. The bus address
 * (devnum) is chosen by the bus and changes at each renumeration. */
USBSIM_API int usbsim_add_device(int bus, unsigned vendor, unsigned product, unsigned release);
/* Unplugs a device: it leaves the bus at the next scan and open handles fail. */
USBSIM_API int usbsim_unplug(int device);
/* Plugs it back in under a new bus address; with needs_firmware it comes
 * back as its blank boot identity and must be given firmware again. */
USBSIM_API int usbsim_replug(int device, int needs_firmware);
/* The device drops off for scans_off_bus scans, then returns under a new
 * bus address (its identity unchanged). */
USBSIM_API int usbsim_renumerate(int device, int scans_off_bus);
USBSIM_API int usbsim_set_identity(int device, unsigned vendor, unsigned product, unsigned release);
/* Cameras plugged when the stand-in is loaded: a program linked with a
 * library that counts the cameras as it loads finds them there. The
 * environment variable USBSIM_PLUG_AT_LOAD lists them, comma-separated, as
 * product[:release] (numbers as C writes them: 20, 0x14; release 0x0040 when
 * left out), each a camera of the maker's vendor on bus 1; an entry that is
 * not a number pair is passed over. */
/* Takes the first camera plugged at load with that product and release that
 * no one has taken yet; answers its identifier, or -1 when none is left. */
USBSIM_API int usbsim_take_plugged_at_load(unsigned product, unsigned release);
/* Unplugs every camera plugged at load that no one has taken; answers how
 * many. */
USBSIM_API int usbsim_unplug_untaken_at_load(void);
/* Bus address of the device, or -1 while it is off the bus. */
USBSIM_API int usbsim_get_devnum(int device);
USBSIM_API int usbsim_get_product(int device);
USBSIM_API int usbsim_set_max_packet_size(int device, unsigned size);
/* The device's status request (the host's check of its pipes) fails until
 * it has been opened `opens` more times. */
USBSIM_API int usbsim_set_pipes_after_opens(int device, int opens);
/* Number of times the bus was scanned (usb_find_devices). */
USBSIM_API unsigned usbsim_scan_count(void);
/* Bulk and interrupt reads now waiting for data or for their time-out: a
 * test that steps library time waits for its reader to be there first. */
USBSIM_API unsigned usbsim_reads_waiting(void);

/* ---- Time ---- */

/* The host's library time, handed to the simulator. The cameras measure
 * and wait for everything timed in it: paced data-ready bytes, time-outs of
 * reads from empty endpoints and the times of trigger board level changes.
 * A process that runs the camera library hands its clock over (the test
 * side's loader, UsbCamSimApi.h, does so as it loads the stand-in), so a
 * test that scales library time or steps it by hand moves the cameras with
 * it. Without a hand-off the cameras keep real time. */
#define USBSIM_TIME_STANDS_STILL UINT64_MAX
typedef struct usbsim_clock {
  /* Library time now, in microseconds; never runs backwards. */
  uint64_t (*now_us)(void);
  /* The real microseconds that library_us of library time take to pass, or
   * USBSIM_TIME_STANDS_STILL while library time moves only when the host
   * moves it (manual time). */
  uint64_t (*real_us)(uint64_t library_us);
  /* Registers the call the host makes, with context, each time library
   * time moves other than by running (advanced by hand, manual time switched,
   * scale changed); answers non-zero on success. The simulator's waits end
   * there and look at the clock again. unlisten removes it and returns only
   * once no call is in flight. */
  int (*listen)(void (*moved)(void* context), void* context);
  void (*unlisten)(void (*moved)(void* context), void* context);
} usbsim_clock;
/* Takes the host's clock (the table is copied; the calls must stay loaded
 * until another clock or null is set); null goes back to real time on the
 * monotonic clock. Answers 0, or -1 for a table that lacks a call or a
 * listener the host refuses, which leaves the simulator on real time. The
 * stand-in removes its listener when it is unloaded. */
USBSIM_API int usbsim_set_clock(const usbsim_clock* clock);

/* ---- Firmware boot ---- */

/* What a firmware boot turns the device into, and for how many scans it is
 * off the bus meanwhile; scans_off_bus < 0 means it never comes back. */
USBSIM_API int usbsim_set_boot(int device, unsigned booted_product, unsigned booted_release, int scans_off_bus);
/* Whether the loader program answers its probe (0xAC) with a non-zero byte. */
USBSIM_API int usbsim_set_loader_answer(int device, unsigned char answer);
USBSIM_API int usbsim_get_boot_count(int device);
/* Copies device memory: space 0 the processor's internal RAM, 1 the external
 * RAM written through the loader, 2 the FX3 image memory. */
USBSIM_API int usbsim_read_memory(int device, int space, unsigned address, unsigned char* out, unsigned length);
/* Entry point of the last FX3 boot. */
USBSIM_API long usbsim_get_fx3_entry(int device);
/* Whether the firmware polling was stopped (request 0xCC). */
USBSIM_API int usbsim_polling_stopped(int device);

/* ---- I2C devices and EEPROMs ---- */

/* bus 0 is the internal I2C bus, 1 the external one. Wide registers of the
 * engine FPGA take length bytes: 0xC7 2 bytes, 0xF2 4, 0xF3 9, 0xF4 4,
 * 0xF5 64, 0xF6 4, 0xF7 64, 0x63 32, the photon-counting thresholds
 * 0x66-0x69 2 each and the DDG Lite 32-bit registers
 * 0xAB-0xAE, 0xB0-0xB3, 0xB5-0xB8 4 each; others take consecutive
 * registers. */
USBSIM_API int usbsim_set_i2c_register(int device, int bus, unsigned address, unsigned reg, const unsigned char* data, unsigned length);
USBSIM_API int usbsim_get_i2c_register(int device, int bus, unsigned address, unsigned reg, unsigned char* out, unsigned length);
/* The next count writes to the address are not acknowledged (-1: all). */
USBSIM_API int usbsim_set_i2c_nak(int device, int bus, unsigned address, int count);
/* With on non-zero, the cell (EEPROM address, or register) of the device at
 * the address stores what is written to it with its bits inverted. */
USBSIM_API int usbsim_set_weak_cell(int device, int bus, unsigned address, unsigned cell, int on);
/* With on non-zero, burst reads from register reg of the address answer
 * their first byte inverted: a read-back that does not match. */
USBSIM_API int usbsim_set_readback_mismatch(int device, int bus, unsigned address, unsigned reg, int on);
/* Readings that single-register reads of reg answer, one each, before the
 * register answers its stored value again. */
USBSIM_API int usbsim_queue_i2c_readings(int device, int bus, unsigned address, unsigned reg, const unsigned char* readings, unsigned count);
/* Number of register writes the address received. */
USBSIM_API int usbsim_i2c_write_count(int device, int bus, unsigned address);
/* The head EEPROM's (or a trigger board's) write guard: with a keyword (16 bytes, shorter texts
 * padded with zeros; null or empty: no guard) the EEPROM is protected until
 * request 0xC1 brings that keyword, 0xC2 protects it again, and writes to it
 * are not acknowledged while it is protected. */
USBSIM_API int usbsim_set_eeprom_keyword(int device, const char* keyword);
USBSIM_API int usbsim_eeprom_protected(int device);
/* Reads of engine register 0x80 an ADC calibration takes before its bit 7
 * rises (-1: never). */
USBSIM_API int usbsim_set_calibration_delay(int device, int reads);
/* The last twelve-bit code the command DAC at address took for command
 * (-1 when none). */
USBSIM_API int usbsim_get_dac_code(int device, unsigned address, unsigned command);
/* With on non-zero, writes of register reg of the address are not
 * acknowledged (the device keeps what it held); 0 takes them again. */
USBSIM_API int usbsim_refuse_i2c_register(int device, int bus, unsigned address, unsigned reg, int on);
/* With on non-zero, single-register reads of register reg of the address
 * stall (a pipe error, as when the device does not answer); 0 answers them
 * again. */
USBSIM_API int usbsim_refuse_i2c_read(int device, int bus, unsigned address, unsigned reg, int on);
/* The TTL line port at address (0x38, 0x3B): the line levels its reads
 * answer, and the output lines its last write latched (-1 on error). */
USBSIM_API int usbsim_set_ttl_inputs(int device, int bus, unsigned address, unsigned char levels);
USBSIM_API int usbsim_get_ttl_outputs(int device, int bus, unsigned address);
/* The USB gated camera's delay generator behind the mailbox: what the next
 * packets meet (busy polls before the outcome, the packet counted from 0
 * rejected at a position or -1 for none, a transfer that stays busy, an
 * alarm of 0, a reply of up to 62 bytes). */
USBSIM_API int usbsim_mailbox_script(int device, int busy_polls, int reject_packet, unsigned reject_position,
                                     int stay_busy, int answer_zero, const unsigned char* reply, unsigned length);
/* The last parameter of a setting (a command name, "XX.polarity" or
 * "TR.termination") into out: its length, or -1 when never set. */
USBSIM_API int usbsim_mailbox_setting(int device, const char* name, char* out, unsigned size);
/* Packet index (from 0) as carried out into out: its length and through
 * count the command count it announced, or -1 when there is none. */
USBSIM_API int usbsim_mailbox_packet(int device, unsigned index, char* out, unsigned size, unsigned* count);
/* The texts ended (control 0x80) so far. */
USBSIM_API int usbsim_mailbox_texts_ended(int device);
/* The alarm byte the next packets end with, after their busy polls, in
 * place of the scripted outcome (done, failed, stay busy, 0); -1 goes back
 * to the script. */
USBSIM_API int usbsim_mailbox_alarm(int device, int alarm);
/* A call of the test's own the stand-in makes each time it has answered a
 * control request of that number and value (a register read: 0xB0 and the
 * register) for the device, outside its lock and before the host sees the
 * answer: time the host spends held up in the transfer, which the call may
 * move. A null call removes it; the calls go with the device. */
USBSIM_API int usbsim_on_control_answered(int device, unsigned request, unsigned value,
                                          void (*answered)(void* context), void* context);
/* Restarts of the engine's test pattern: FifoControl (0x80) bit 3 set, then
 * cleared. */
USBSIM_API int usbsim_test_pattern_restarts(int device);
/* A device of the test's own at an address of a bus (a spectrograph on the
 * camera's bus): transfers to the address go to these calls, under the
 * simulator's lock, instead of to a register file. write takes the bytes of
 * an I2C write ({register, data...}) and answers 0 when the device
 * acknowledges them; read answers register reg into value; burst_read reads
 * length bytes on from the device's own pointer. A null table detaches it.
 * The memory requests (0xB2, 0xB3) reach such a device as a chip with
 * two-byte memory addresses takes them: a write of {address high, address
 * low, data...}, or that address written alone and then a burst read.
 * read_refused may be null; while it answers non-zero the device answers no
 * read (single-register, burst or memory reads stall). */
typedef struct usbsim_i2c_device {
  void* context;
  int (*write)(void* context, const unsigned char* data, unsigned length);
  void (*read)(void* context, unsigned char reg, unsigned char* value);
  void (*burst_read)(void* context, unsigned char* out, unsigned length);
  int (*read_refused)(void* context);
} usbsim_i2c_device;
USBSIM_API int usbsim_attach_i2c_device(int device, int bus, unsigned address, const usbsim_i2c_device* calls);
USBSIM_API int usbsim_set_eeprom(int device, unsigned address, unsigned offset, const unsigned char* data, unsigned length);
/* No EEPROM chip at the address: the EEPROM requests to it (0xB2, 0xB3)
 * stall, as when the head carries none. */
USBSIM_API int usbsim_remove_eeprom(int device, unsigned address);
USBSIM_API int usbsim_get_eeprom(int device, unsigned address, unsigned offset, unsigned char* out, unsigned length);
/* The head data store: its four chips blank (every byte 0xFF) or formatted
 * as an empty store, the bank's protection switch (device 0x2F) on. Writes
 * to the chips are refused while the switch is on. */
USBSIM_API int usbsim_set_head_store(int device, int formatted);
USBSIM_API int usbsim_head_store_protected(int device);

/* ---- Vendor requests, interrupts and bulk data ---- */

/* The bytes the device answers to a device-to-host vendor request. */
USBSIM_API int usbsim_set_vendor_answer(int device, unsigned request, const unsigned char* data, unsigned length);
/* One interrupt byte. Endpoint 0x81 (data ready) answers each byte on two
 * consecutive reads, as the cameras do; 0x86 (status) on one. */
USBSIM_API int usbsim_queue_interrupt(int device, unsigned endpoint, unsigned char value);
/* One bulk-in transfer on endpoint 0x82 (a read takes at most what it asks
 * for; the rest waits for the next read). */
USBSIM_API int usbsim_queue_bulk(int device, const unsigned char* data, unsigned length);
/* Queues the frames of a layout, frames_per_transfer frames a transfer, each
 * transfer padded to a multiple of 512 bytes; a last transfer may be short. */
USBSIM_API int usbsim_queue_frames(int device, const usbsim_frame_layout* layout);
/* From now on, pixel i of frame number `frame` of the frames queued holds
 * value (truncated to the pixel width) in place of the pattern's: a spike
 * such as a cosmic ray leaves. usbsim_frame_pixel keeps the pattern. */
USBSIM_API int usbsim_set_frame_spike(int device, unsigned frame, unsigned i, unsigned long long value);
/* From now on, the metadata packet of frame number `frame` of the frames
 * queued carries an IRIG time code record (record 11) of the length bytes at
 * code, as a head that decodes an IRIG input sends it; 0 bytes remove it. */
USBSIM_API int usbsim_set_frame_irig(int device, unsigned frame, const unsigned char* code, unsigned length);
USBSIM_API int usbsim_pending_bulk(int device);
/* Frame pace: with ms_per_transfer > 0 every transfer that usbsim_queue_frames
 * queues also queues its data-ready byte on 0x81, and each of those bytes
 * becomes readable ms_per_transfer of library time after the one before it
 * (the first after the queueing); 0 (the default) queues no bytes. A read
 * waiting for such a byte ends when library time reaches it. */
USBSIM_API int usbsim_set_frame_pace(int device, double ms_per_transfer);

/* ---- Errors ---- */

/* The next `times` operations of kind op (USBSIM_OP_ANY: every kind) on the
 * device (0: any device) whose request (control) or endpoint (bulk,
 * interrupt) equals filter (-1: any) answer `result`: a negative error, or
 * for reads a short transfer of that many bytes. times < 0: until cleared. */
USBSIM_API int usbsim_inject_error(int device, int op, int filter, int result, int times);
USBSIM_API void usbsim_clear_errors(void);

/* ---- Camera commands (request 0xC6) and engine block transfers ---- */

/* Status bytes that the next acknowledge reads (request 0xB8) answer as
 * their first byte, one per read, before the last acknowledge is answered
 * again: a write can be refused on its first status read and taken on the
 * repeated one, or the other way round. */
USBSIM_API int usbsim_queue_ack_status(int device, const unsigned char* status, unsigned count);

/* What the camera's command request 0xC6 left: camera-side cooling (0xA0,
 * kept and answered back), the two status-reporting bits (0xA1/0xA2 and
 * 0xB1/0xB2), forced packet ends (0xA3) and interrupt error-count resets
 * (0xB3). */
typedef struct usbsim_decode_state {
  int cooling_on;
  int cooling_code;
  int status_bit0;
  int status_bit1;
  int packet_ends;
  int error_count_resets;
} usbsim_decode_state;
USBSIM_API int usbsim_get_decode_state(int device, usbsim_decode_state* out);

/* The engine FPGA's download stream: each block written to device 0x70 right
 * after its register 0x1B was set to 0. Block reads from 0x70 after the same
 * register write are served from the stream; a write to the clock register
 * (0x23) rewinds the reads. Copies up to length bytes; answers the stream's
 * size. */
USBSIM_API int usbsim_get_download_stream(int device, unsigned char* out, unsigned length);

/* ---- Trigger board ---- */

/* The output levels a trigger board was set to (request 0xC5, one byte:
 * 0x00 high, 0xFF low) and the library time of each change in milliseconds;
 * copies up to max entries (either array may be null) and answers how many
 * there are. */
USBSIM_API int usbsim_get_levels(int device, unsigned char* levels, double* times_ms, unsigned max);
/* The board's 32-byte block of vendor request 0xB2 at index 0x51 (zeros at
 * first): a read copies it, a write replaces it. The board's write guard is
 * the one usbsim_set_eeprom_keyword sets: while it is protected a write of
 * the block fails (a pipe error) and leaves it as it was. These two set and
 * copy the block (32 bytes). */
USBSIM_API int usbsim_set_board_block(int device, const unsigned char* block);
USBSIM_API int usbsim_get_board_block(int device, unsigned char* out);

/* ---- Thermal model ---- */

/* The head's cooler and temperature sensors on the internal bus, the
 * first-order model the simulated PCI card's head carries too: the 16-bit
 * sensor (0x14, 0x18) reads degrees = adc_slope x code + adc_offset, the
 * 16-bit set point (0x41) converts with dac_slope and dac_offset, the 8-bit
 * channels of 0x4C with their defaults. The head starts at ambient_c and
 * holds a temperature until usbsim_set_temperature moves it. */
typedef struct usbsim_thermal {
  double adc_slope, adc_offset;
  double dac_slope, dac_offset;
  double ambient_c;
} usbsim_thermal;
USBSIM_API int usbsim_attach_thermal(int device, const usbsim_thermal* config);
USBSIM_API int usbsim_set_temperature(int device, double degrees);
/* The head starts with its cooler running towards degrees, as a camera that
 * an earlier run left cooling; usbsim_cooler_running answers 1 while the
 * cooler runs, 0 when it does not, -1 without a model. */
USBSIM_API int usbsim_start_cooling(int device, double degrees);
USBSIM_API int usbsim_cooler_running(int device);
/* Set-point writes the head took so far (-1 without a model); the last one
 * in degrees through last (NaN: cooler off) when there is one and last is
 * not null. */
USBSIM_API int usbsim_set_point_writes(int device, double* last);
/* The head's cooling of a family whose codes differ from the defaults: the
 * 8-bit channels of 0x4C convert as degrees = slope x code + offset. */
USBSIM_API int usbsim_set_thermal_dac8(int device, double slope, double offset);
/* With tripped non-zero the head reports a temperature trip (bit 7 of engine
 * register 0xB0) and its cooler stops; 0 clears the trip. */
USBSIM_API int usbsim_set_temperature_trip(int device, int tripped);
/* The raw DAC codes of the set-point writes the head took (8-, 12- or 16-bit,
 * as the head's DAC took them), oldest first: copies up to max into out (may
 * be null) and answers how many there are (-1 without a model). */
USBSIM_API int usbsim_get_set_point_codes(int device, long* out, unsigned max);

/* ---- Request log ---- */

USBSIM_API unsigned usbsim_record_count(void);
USBSIM_API int usbsim_get_record(unsigned n, usbsim_record* out);
USBSIM_API void usbsim_clear_records(void);
/* When request n reached the simulator, in microseconds of the simulator's
 * clock (the host's library time once usbsim_set_clock gave it): answers 0,
 * or -1 for a request the log no longer holds. */
USBSIM_API int usbsim_get_record_time(unsigned n, uint64_t* us);
/* Calls that passed a null or already closed handle. */
USBSIM_API unsigned usbsim_bad_handle_count(void);

#ifdef __cplusplus
}
#endif

#endif /* KELVO_SIM_USBCAM_USBCAMSIM_H */
