/* Loads the camera library the way an application that binds at run time
   does: every name of the export list must resolve under the version node
   KELVO to the same address as the plain lookup, and a call made through
   such a pointer on a library that has brought up no camera must answer
   "not initialised" rather than touch a camera. The library is unloaded
   and loaded again, so its state starts over on the second load.

   Loading opens the library's start-up semaphore under the name the
   environment gives (KELVO_SEMAPHORE_NAME); the check removes it at the end,
   as a test leaves no semaphore behind.

     kelvo_load_check <libkelvo.so> <export list>                           */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <semaphore.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kelvostatus.h"

typedef unsigned int (*IntQuery)(int*);

static int CheckNames(void* library, const char* list) {
  FILE* file = fopen(list, "r");
  if (file == NULL) {
    fprintf(stderr, "cannot read %s\n", list);
    return 1;
  }
  char line[256];
  int failures = 0;
  int names = 0;
  while (fgets(line, sizeof line, file) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    /* Comments, blank lines, optional C++ type information: not C calls. */
    if (line[0] == '\0' || line[0] == '#' || line[0] == '?' || strncmp(line, "_Z", 2) == 0) continue;
    ++names;
    void* versioned = dlvsym(library, line, "KELVO");
    void* plain = dlsym(library, line);
    if (versioned == NULL || versioned != plain) {
      fprintf(stderr, "%s: %s under KELVO\n", line, versioned == NULL ? "missing" : "not the default");
      ++failures;
    }
  }
  fclose(file);
  if (names == 0) {
    fprintf(stderr, "no names in %s\n", list);
    return 1;
  }
  return failures;
}

typedef unsigned int (*IntSetter)(int);
typedef unsigned int (*Action)(void);

/* Calls of several archives that must each see that no camera is up. */
static int CheckUninitialised(void* library) {
  static const char* const queries[] = {"GetStatus", "GetEMCCDGain", "GetTemperature"};
  static const char* const setters[] = {"SetReadMode", "SetEMGainMode", "SetAcquisitionMode", "SetTriggerMode",
                                        "SetPhotonCounting", "SetFilterMode", "SetGateMode", "SetMCPGating"};
  static const char* const actions[] = {"PrepareAcquisition", "StartAcquisition"};
  int failures = 0;
  for (size_t i = 0; i < sizeof queries / sizeof queries[0]; ++i) {
    IntQuery query = (IntQuery)dlvsym(library, queries[i], "KELVO");
    int value = -1;
    unsigned int code = query == NULL ? 0u : query(&value);
    if (code != STATUS_NOT_INITIALISED) {
      fprintf(stderr, "%s before any camera: %u, not %u\n", queries[i], code, (unsigned int)STATUS_NOT_INITIALISED);
      ++failures;
    }
  }
  for (size_t i = 0; i < sizeof setters / sizeof setters[0]; ++i) {
    IntSetter setter = (IntSetter)dlvsym(library, setters[i], "KELVO");
    unsigned int code = setter == NULL ? 0u : setter(0);
    if (code != STATUS_NOT_INITIALISED) {
      fprintf(stderr, "%s before any camera: %u, not %u\n", setters[i], code, (unsigned int)STATUS_NOT_INITIALISED);
      ++failures;
    }
  }
  for (size_t i = 0; i < sizeof actions / sizeof actions[0]; ++i) {
    Action action = (Action)dlvsym(library, actions[i], "KELVO");
    unsigned int code = action == NULL ? 0u : action();
    if (code != STATUS_NOT_INITIALISED) {
      fprintf(stderr, "%s before any camera: %u, not %u\n", actions[i], code, (unsigned int)STATUS_NOT_INITIALISED);
      ++failures;
    }
  }
  /* The delay generator's address bytes are process-wide: no camera needed. */
  typedef unsigned int (*AddressSetter)(unsigned char, unsigned char, unsigned char, unsigned char, unsigned char);
  AddressSetter address = (AddressSetter)dlvsym(library, "SetDDGAddress", "KELVO");
  unsigned int code = address == NULL ? 0u : address(1, 2, 3, 4, 5);
  if (code != STATUS_SUCCESS) {
    fprintf(stderr, "SetDDGAddress before any camera: %u, not %u\n", code, (unsigned int)STATUS_SUCCESS);
    ++failures;
  }
  return failures;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <libkelvo.so> <export list>\n", argv[0]);
    return 2;
  }
  int failures = 0;
  for (int load = 0; load < 2; ++load) {
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
      fprintf(stderr, "dlopen: %s\n", dlerror());
      return 1;
    }
    failures += CheckNames(library, argv[2]);
    failures += CheckUninitialised(library);
    if (dlclose(library) != 0) {
      fprintf(stderr, "dlclose: %s\n", dlerror());
      ++failures;
    }
  }
  const char* semaphore = getenv("KELVO_SEMAPHORE_NAME");
  if (semaphore != NULL && *semaphore != '\0') {
    char name[256];
    snprintf(name, sizeof name, "/%s", semaphore);
    sem_unlink(name);
  }
  /* The library is unloaded, so its log is closed: a passed check leaves it
     behind only when KELVO_TEST_KEEP asks to keep test files. */
  const char* log = getenv("KELVO_LOG_FILE");
  const char* keep = getenv("KELVO_TEST_KEEP");
  if (failures == 0 && log != NULL && *log != '\0' && (keep == NULL || *keep == '\0' || strcmp(keep, "0") == 0))
    remove(log);
  return failures == 0 ? 0 : 1;
}
