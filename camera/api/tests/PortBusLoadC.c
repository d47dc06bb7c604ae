/* The shutter, trigger, port, line, DAC, register, I2C and GPIB calls as a C
   application that binds at run time sees them: each is looked up under the
   version node KELVO of libkelvo.so and called on a library that has brought
   up no camera. Every call answers "not initialised", except that a GPIB
   call refuses a null text first.

     kelvo_port_bus_load <libkelvo.so>                                      */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "kelvo.h"

static void* library;
static int failures;

static void* Find(const char* name) {
  void* call = dlvsym(library, name, "KELVO");
  if (call == NULL) {
    fprintf(stderr, "%s: missing under KELVO\n", name);
    ++failures;
  }
  return call;
}

static void Expect(const char* what, unsigned int code, unsigned int expected) {
  if (code != expected) {
    fprintf(stderr, "%s before any camera: %u, not %u\n", what, code, expected);
    ++failures;
  }
}

/* Looks name up with the type of its declaration in kelvo.h and, when found,
   checks the answer of the call with the arguments given. */
#define CHECK(expected, name, ...)                                          \
  do {                                                                      \
    __typeof__(&name) call = (__typeof__(&name))Find(#name);                \
    if (call != NULL) Expect(#name "(" #__VA_ARGS__ ")", call(__VA_ARGS__), (expected)); \
  } while (0)

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <libkelvo.so>\n", argv[0]);
    return 2;
  }
  /* The library's log, system table key and semaphore of this run's own. */
  const char* dir = getenv("KELVO_TEST_TMP");
  if (dir == NULL || *dir == '\0') dir = "/tmp";
  char log[512], key[512], semaphore[64], semaphorePath[80];
  snprintf(log, sizeof log, "%s/port_bus_load_%d.log", dir, (int)getpid());
  snprintf(key, sizeof key, "%s/port_bus_load_%d.key", dir, (int)getpid());
  snprintf(semaphore, sizeof semaphore, "kelvo_port_bus_load_%d", (int)getpid());
  snprintf(semaphorePath, sizeof semaphorePath, "/%s", semaphore);
  FILE* keyFile = fopen(key, "w");
  if (keyFile != NULL) fclose(keyFile);
  setenv("KELVO_LOG_FILE", log, 1);
  setenv("KELVO_SHM_KEY_PATH", key, 1);
  setenv("KELVO_SEMAPHORE_NAME", semaphore, 1);
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  const unsigned int none = STATUS_NOT_INITIALISED;
  int a = 0, b = 0;
  float low = 0.0f, high = 0.0f;
  unsigned char byte = 0;
  char text[4] = "abc";
  CHECK(none, SetShutter, 1, 0, 0, 0);
  CHECK(none, SetShutterEx, 1, 0, 0, 0, 0);
  CHECK(none, SetShutters, 1, 0, 0, 0, 1, 0, 0, 0);
  CHECK(none, GetShutterMinTimes, &a, &b);
  CHECK(none, SetTriggerMode, 0);
  CHECK(none, SetDDGTriggerMode, 0);
  CHECK(none, SetFastExtTrigger, 0);
  CHECK(none, SetChargeShifting, 0, 0);
  CHECK(none, SetTriggerInvert, 0);
  CHECK(none, GetTriggerLevelRange, &low, &high);
  CHECK(none, SetTriggerLevel, 1.0f);
  CHECK(none, SetAdvancedTriggerModeState, 0);
  CHECK(none, OutAuxPort, 1, 1);
  CHECK(none, InAuxPort, 1, &a);
  CHECK(none, SetFPDP, 1);
  CHECK(none, GetNumberIO, &a);
  CHECK(none, SetIODirection, 0, 1);
  CHECK(none, SetIOLevel, 0, 1);
  CHECK(none, GetIOLevel, 0, &a);
  CHECK(none, GetIODirection, 0, &a);
  CHECK(none, SetDACOutput, 1, 12, 0);
  CHECK(none, SetDACOutputScale, 1);
  CHECK(none, SetVerticalRowBuffer, 1);
  CHECK(none, GetRegisterDump, &a);
  CHECK(none, SetRegisterDump, 0);
  CHECK(none, I2CWrite, 0x70, 0, 0);
  CHECK(none, I2CRead, 0x70, 0, &byte);
  CHECK(none, I2CBurstWrite, 0x70, 1, &byte);
  CHECK(none, I2CBurstRead, 0x70, 1, &byte);
  CHECK(none, I2CReset);
  CHECK(STATUS_PARAM3_INVALID, GPIBSend, 0, 1, NULL);
  CHECK(STATUS_PARAM3_INVALID, GPIBReceive, 0, 1, NULL, 4);
  CHECK(none, GPIBSend, 0, 1, text);
  CHECK(none, GPIBReceive, 0, 1, text, 4);
  if (text[0] != 'a' || text[3] != '\0') {
    fprintf(stderr, "GPIBReceive before any camera wrote the text\n");
    ++failures;
  }
  dlclose(library);
  sem_unlink(semaphorePath);
  remove(key);
  remove(log);
  return failures == 0 ? 0 : 1;
}
