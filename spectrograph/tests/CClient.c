/* A C application of the spectrograph library: it links libcorvellacif and
   also loads it by path at run time, and drives the maker's spectrograph on
   the stand-in camera library's bus through the plain names only. The
   stand-in is set up through its control calls, found on the handle of
   "libkelvo.so" (the name the spectrograph library loads). Exits 0 when every
   step answers as expected. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "corvellacif.h"

#define CHECK(condition)                                                \
  do {                                                                  \
    if (!(condition)) {                                                 \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition);   \
      return 1;                                                         \
    }                                                                   \
  } while (0)

typedef void (*ResetCall)(void);
typedef int (*FixtureCall)(const char*);
typedef int (*WriteCall)(int, int, const unsigned char*, int);
typedef void (*FailCall)(unsigned long, unsigned int);
typedef int (*CountCall)(const char*);
typedef unsigned int (*CoefficientsCall)(int, int*, int*, int*, int*);
typedef unsigned int (*DescriptionCall)(int, char*, int);

static char gDirectory[] = "/opt/kelvo/config";

int main(void) {
  void* camera = dlopen("libkelvo.so", RTLD_NOW);
  CHECK(camera != NULL);
  ResetCall reset = (ResetCall)dlsym(camera, "kelvolibsim_reset");
  FixtureCall fixture = (FixtureCall)dlsym(camera, "kelvolibsim_load_fixture");
  FailCall failTransfer = (FailCall)dlsym(camera, "kelvolibsim_fail_transfer");
  CountCall calls = (CountCall)dlsym(camera, "kelvolibsim_call_count");
  WriteCall writeEeprom = (WriteCall)dlsym(camera, "kelvolibsim_write_eeprom");
  CHECK(reset && fixture && failTransfer && calls && writeEeprom);
  reset();
  /* A unit the bus discovery recognises as the maker's. */
  CHECK(fixture("3.0") == 0);
  CHECK(writeEeprom(0, 1, (const unsigned char*)"KELVO", 5) == 0);

  /* Loaded by path: the same library as the one linked, its calls under
     their plain names, nothing of its insides. */
  void* library = dlopen(CORVELLACIF_FILE, RTLD_NOW | RTLD_LOCAL);
  CHECK(library != NULL);
  CoefficientsCall coefficients = (CoefficientsCall)dlsym(library, "CorvellaGetSlitCoefficients");
  DescriptionCall describe = (DescriptionCall)dlsym(library, "CorvellaGetFunctionReturnDescription");
  CHECK(coefficients == &CorvellaGetSlitCoefficients);
  CHECK(describe == &CorvellaGetFunctionReturnDescription);
  CHECK(dlsym(library, "DllEntryPoint") != NULL);
  CHECK(dlsym(library, "_ZN16TSpectrographSDK8InstanceEv") == NULL);
  CHECK(dlsym(library, "CorvellaGetDispersion") == NULL); /* a C++ name */

  char text[64];
  CHECK(describe(20275, text, (int)sizeof text) == CORVELLA_SUCCESS);
  CHECK(strcmp(text, "CORVELLA NOT INITIALIZED") == 0);
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  CHECK(coefficients(0, &x1, &y1, &x2, &y2) == CORVELLA_NOT_INITIALIZED);

  CHECK(CorvellaInitialize(gDirectory) == CORVELLA_SUCCESS);
  int count = 0;
  CHECK(CorvellaGetNumberDevices(&count) == CORVELLA_SUCCESS);
  CHECK(count == 1);
  char serial[CORVELLA_SERIAL_NUMBER_SIZE];
  CHECK(CorvellaGetSerialNumber(0, serial) == CORVELLA_SUCCESS);
  CHECK(strcmp(serial, "VR0042") == 0);

  /* What the unit's EEPROM holds: slit 1's calibration points, the
     labels of the filter wheel and the current grating's table. */
  CHECK(coefficients(0, &x1, &y1, &x2, &y2) == CORVELLA_SUCCESS);
  CHECK(x1 == -100 && y1 == 20 && x2 == 900 && y2 == 2000);
  CHECK(CorvellaSetSlitCoefficients(0, -90, 25, 950, 2100) == CORVELLA_SUCCESS);
  CHECK(coefficients(0, &x1, &y1, &x2, &y2) == CORVELLA_SUCCESS);
  CHECK(x1 == -90 && y1 == 25 && x2 == 950 && y2 == 2100);
  char info[CORVELLA_FILTER_INFO_SIZE];
  CHECK(CorvellaGetFilterInfo(0, 2, info) == CORVELLA_SUCCESS);
  CHECK(strcmp(info, "Green") == 0);
  CHECK(CorvellaGetFilterInfo(0, 7, info) == CORVELLA_PARAM2_INVALID);
  int gratings = 0, home = 0, offset = 0;
  float lines = 0;
  char blaze[CORVELLA_BLAZE_SIZE];
  CHECK(CorvellaGetNumberGratings(0, &gratings) == CORVELLA_SUCCESS);
  CHECK(gratings == 3);
  CHECK(CorvellaGetGratingInfo(0, 2, &lines, blaze, &home, &offset) == CORVELLA_SUCCESS);
  CHECK(lines == 600.0f && strcmp(blaze, "30000") == 0 && home == 100008 && offset == 6);

  /* A failing bus inside the library comes out as a code. */
  failTransfer(1, 20013);
  CHECK(coefficients(0, &x1, &y1, &x2, &y2) == CORVELLA_COMMUNICATION_ERROR);
  CHECK(coefficients(0, &x1, &y1, &x2, &y2) == CORVELLA_SUCCESS);

  CHECK(coefficients(1, &x1, &y1, &x2, &y2) == CORVELLA_PARAM1_INVALID);
  CHECK(CorvellaClose() == CORVELLA_SUCCESS);
  CHECK(calls("ShutDown") == 1);
  CHECK(CorvellaClose() == CORVELLA_SUCCESS);
  CHECK(coefficients(0, &x1, &y1, &x2, &y2) == CORVELLA_NOT_INITIALIZED);

  CHECK(dlclose(library) == 0);
  CHECK(dlclose(camera) == 0);
  return 0;
}
