/* Loads the camera library at run time after setting a SIGINT handler of its
   own, as an application does, and reports on standard output what the
   library did to the signal actions:
     own-sigint <0|1>    the own handler is still SIGINT's action and ran once
                         when SIGINT was raised;
     term-caught <0|1>   SIGTERM, default before loading, is caught now;
     unloaded-term-default <0|1>  after dlclose SIGTERM has its default action
                         again (the library is then loaded again).
   Then it prints "ready" and waits for a signal.

     kelvo_signal_load <libkelvo.so>                                         */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

static volatile sig_atomic_t ownCalls = 0;

static void OwnHandler(int number) {
  (void)number;
  ++ownCalls;
}

static int Handler(int number, void (*expected)(int)) {
  struct sigaction current;
  if (sigaction(number, NULL, &current) != 0) return 0;
  return current.sa_handler == expected;
}

static int TermCaught(void) { return !Handler(SIGTERM, SIG_DFL); }

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  struct sigaction own = {0};
  own.sa_handler = OwnHandler;
  if (sigaction(SIGINT, &own, NULL) != 0) return 3;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 4;
  }
  dlclose(library);
  const int unloadedDefault = !TermCaught();
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) return 5;
  raise(SIGINT);
  printf("own-sigint %d\nterm-caught %d\nunloaded-term-default %d\nready\n",
         Handler(SIGINT, OwnHandler) && ownCalls == 1, TermCaught(), unloadedDefault);
  fflush(stdout);
  for (;;) pause();
}
