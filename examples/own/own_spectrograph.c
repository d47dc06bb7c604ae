/* One's own program of the spectrograph library: lists the spectrographs it
 * finds (none on a machine without them) and closes the library.
 *   own_spectrograph <configuration folder> */
#include <stdio.h>

#include "corvellacif.h"

int main(int argc, char** argv) {
  char folder[] = ".";
  int units = -1;
  unsigned int opened = CorvellaInitialize(argc > 1 ? argv[1] : folder);
  unsigned int counted = CorvellaGetNumberDevices(&units);
  printf("CorvellaInitialize answered %u, %d spectrographs found\n", opened, units);
  return CorvellaClose() == CORVELLA_SUCCESS && counted == CORVELLA_SUCCESS ? 0 : 1;
}
