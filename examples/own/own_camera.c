/* One's own program on the simulated USB camera: brought up through
 * libkelvo.so, a kinetic series of 10 images taken and saved as FITS.
 *   USBSIM_PLUG_AT_LOAD=17 LD_LIBRARY_PATH=<build>/sim/usbcam/lib own_camera <configuration folder> <FITS file> */
#include <stdio.h>

#include "UsbCamSim.h"
#include "kelvo.h"

#define CHECK(call) do { unsigned int code = (call); if (code != STATUS_SUCCESS) { \
    fprintf(stderr, "%s answered %u\n", #call, code); ShutDown(); return 1; } } while (0)

int main(int argc, char** argv) {
  static unsigned char head[65536];
  char path[4096];
  int width = 0, height = 0, status = STATUS_ACQUIRING, waits = 0;
  float exposure = 0, accumulate = 0, kinetic = 0;
  unsigned int perTransfer = 1;
  if (argc != 3) return 2;
  /* The camera the stand-in plugged in as it loaded, given the folder's head EEPROM image. */
  snprintf(path, sizeof path, "%s/head_eeprom.bin", argv[1]);
  FILE* file = fopen(path, "rb");
  size_t length = file != NULL ? fread(head, 1, sizeof head, file) : 0;
  if (file != NULL) fclose(file);
  int camera = usbsim_take_plugged_at_load(17, 0x0040);
  if (camera <= 0 || length == 0 || usbsim_set_eeprom(camera, 0x51, 8, head, (unsigned)length) < 0) return 1;
  CHECK(Initialize(argv[1]));
  printf("MD_Initialize answered %u\n", MD_Initialize("own_user_modes.xml", 18));
  CHECK(GetDetector(&width, &height));
  CHECK(SetAcquisitionMode(3)); /* kinetic series */
  CHECK(SetReadMode(4));        /* image */
  CHECK(SetImage(1, 1, 1, width, 1, height));
  CHECK(SetExposureTime(0.02f));
  CHECK(SetNumberKinetics(10));
  CHECK(SetKineticCycleTime(0.5f));
  CHECK(GetAcquisitionTimings(&exposure, &accumulate, &kinetic));
  printf("exposure %g s, kinetic cycle %g s\n", exposure, kinetic);
  CHECK(StartAcquisition());
  /* The camera sends the frames, a transfer each kinetic cycle, lit for the exposure. */
  CHECK(GetImagesPerDMA(&perTransfer));
  usbsim_frame_layout frames = {(unsigned)width, (unsigned)height, 2, 1, 1, 1, 1, 1, 10, perTransfer, 0,
                                72, 1000, 4, exposure, 100, 10000};
  usbsim_set_frame_pace(camera, kinetic * 1000.0 * perTransfer);
  usbsim_queue_frames(camera, &frames);
  while (status == STATUS_ACQUIRING && waits++ < 100) {
    WaitForAcquisitionTimeOut(1000);
    CHECK(GetStatus(&status));
  }
  if (status != STATUS_IDLE) fprintf(stderr, "the series did not end\n");
  CHECK(SaveAsFITS(argv[2], 0));
  CHECK(ShutDown());
  printf("saved 10 images of %d x %d pixels as %s\n", width, height, argv[2]);
  return status == STATUS_IDLE ? 0 : 1;
}
