/* Test control calls of the stand-in camera library (libkelvo.so built from
 * sim/kelvolib). Its eight camera calls reach a simulated spectrograph bus
 * (EEPROM pages 0x68-0x6D, write enable at 0x6F, controller at 16 and 17);
 * these calls set it up and report what the camera calls received. Tests
 * reach them with dlsym on the handle the library was loaded by name with
 * (KelvoLibSimApi.h). */
#ifndef KELVO_SIM_KELVOLIB_KELVOLIBSIM_H
#define KELVO_SIM_KELVOLIB_KELVOLIBSIM_H

#ifdef __cplusplus
extern "C" {
#endif

/* A fresh bus (erased EEPROM, controller model at rest, no outside unit),
 * answers, settings and counts back to their defaults, camera not
 * initialised. */
void kelvolibsim_reset(void);
/* Which build answered: "full" or "no-pixel-size". */
const char* kelvolibsim_marker(void);

/* EEPROM contents: an image of the simulator's fixtures ("3.0" ...), or
 * bytes at a page and offset. 0, or -1 for an unknown version or a range
 * outside the pages. */
int kelvolibsim_load_fixture(const char* version);
int kelvolibsim_write_eeprom(int page, int offset, const unsigned char* bytes, int count);
int kelvolibsim_read_eeprom(int page, int offset, unsigned char* bytes, int count);
/* The true position of a motor of the controller model (0 wavelength drive). */
long kelvolibsim_motor_position(int motor);
void kelvolibsim_set_motor_position(int motor, long position);

/* The answer a camera call gives instead of acting, once its own checks of
 * the camera state and of null pointers pass; 0 clears it. Initialize still
 * records its directory and counts the call. Names as exported. */
void kelvolibsim_set_answer(const char* call, unsigned int answer);
/* The n-th bus transfer from now (1 = the next) answers status. */
void kelvolibsim_fail_transfer(unsigned long n, unsigned int status);
/* What GetDetector and GetPixelSize report. */
void kelvolibsim_set_detector(int x, int y);
void kelvolibsim_set_pixel_size(float width, float height);

/* Calls of a camera call since the reset. */
int kelvolibsim_call_count(const char* call);
/* The directory the last Initialize received, cut to size - 1 characters;
 * its length, or -1 when Initialize was not called or got null. */
int kelvolibsim_initialize_directory(char* buffer, int size);
/* The buffer the last I2CBurstWrite was handed (only compared, never read). */
const void* kelvolibsim_last_burst_buffer(void);

/* The outside maker's unit at bus address 0x58: a unit model of the given
 * model ("VR600", "VR400", "VR120i" ...) with its default answers; null
 * takes it off the bus. 0. */
int kelvolibsim_attach_outside_unit(const char* model);
/* What the unit answers to a query: "SYSTEMINFO", "GRATINGS", "PERIPHERAL",
 * "EEPROMINFO" or any other query name ("POSITION", "STEP" ...). 0, or -1
 * without a unit or a name. */
int kelvolibsim_set_outside_answer(const char* name, const char* answer);
/* Misbehaviour of the unit: "wrong-status-byte", "failing-bus", "silent",
 * "endless-lines", "unended-line". 0, or -1 without a unit or for another
 * name. */
int kelvolibsim_set_outside_switch(const char* name, int on);
/* Lines the unit received that start with the name (case-blind; "" counts
 * every line), or -1 without a unit. */
int kelvolibsim_outside_count(const char* name);
/* Burst reads the unit answered, or -1 without a unit. */
int kelvolibsim_outside_reads(void);

#ifdef __cplusplus
}
#endif

#endif
