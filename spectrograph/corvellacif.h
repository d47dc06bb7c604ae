/* Public interface of the spectrograph control library libcorvellacif.

   CorvellaInitialize finds every spectrograph once: the maker's units on the
   camera's I2C bus (reached through the camera library, loaded at run time)
   first, then the outside maker's units. A unit is addressed by its index in
   that list, 0 to CorvellaGetNumberDevices() - 1. Gratings, filters, turrets,
   flippers, slits and accessory lines are numbered from 1.

   Every call answers one of the result codes below and lets no exception out.
   Outputs are written only when a call answers CORVELLA_SUCCESS, unless its
   description says otherwise. Output pointers are checked only where a call
   says so.

   The library keeps no lock: its state is process-wide and calls must not
   overlap. An application that calls it from several threads serialises the
   calls itself. */
#ifndef CORVELLACIF_H
#define CORVELLACIF_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define CORVELLACIF_API __attribute__((visibility("default")))
#else
#define CORVELLACIF_API
#endif

/* Result codes. */
#define CORVELLA_COMMUNICATION_ERROR 20201u /* the unit's operation failed */
#define CORVELLA_SUCCESS 20202u
#define CORVELLA_PARAM1_INVALID 20266u /* device index outside the list */
#define CORVELLA_PARAM2_INVALID 20267u
#define CORVELLA_PARAM3_INVALID 20268u /* also a description buffer too small */
#define CORVELLA_PARAM4_INVALID 20269u
#define CORVELLA_PARAM5_INVALID 20270u
#define CORVELLA_NOT_INITIALIZED 20275u /* not initialised, or building the list failed */
#define CORVELLA_NOT_SUPPORTED 20292u   /* no driver of the maker's own family */

/* Sizes of the caller's buffers that calls fill without being told a size. */
#define CORVELLA_SERIAL_NUMBER_SIZE 20 /* CorvellaGetSerialNumber: 20 bytes, the last always 0 */
#define CORVELLA_BLAZE_SIZE 32         /* CorvellaGetGratingInfo: at most 31 characters and 0 */
#define CORVELLA_FILTER_INFO_SIZE 240  /* CorvellaGetFilterInfo: at most 239 characters and 0 */
/* CorvellaSetFilterInfo hands the unit at most this many characters. */
#define CORVELLA_FILTER_INFO_MAX_SET 255

/* ---- General ---- */

/* Builds the list of units for the configuration directory (handed to the
   camera library) and initialises every unit in list order. A list of an
   earlier call is destroyed first. CORVELLA_NOT_INITIALIZED when the list
   could not be built (no units then); CORVELLA_COMMUNICATION_ERROR when a
   unit's initialisation failed: the library is initialised then, and the
   units after it are not initialised. */
CORVELLACIF_API unsigned int CorvellaInitialize(char* directory);
/* Destroys the list and unloads the camera library; always CORVELLA_SUCCESS. */
CORVELLACIF_API unsigned int CorvellaClose(void);
CORVELLACIF_API unsigned int CorvellaGetNumberDevices(int* number);
/* Writes CORVELLA_SERIAL_NUMBER_SIZE bytes; a longer serial is cut to 19
   characters. */
CORVELLACIF_API unsigned int CorvellaGetSerialNumber(int device, char* serial);
/* Writes the description of a result code into text, within size bytes
   (at most 64 are used). Needs no initialisation. When the text does not fit,
   it is cut, terminated, and CORVELLA_PARAM3_INVALID is answered; size below
   1 writes nothing and answers CORVELLA_PARAM3_INVALID. */
CORVELLACIF_API unsigned int CorvellaGetFunctionReturnDescription(int code, char* text, int size);
CORVELLACIF_API unsigned int CorvellaEepromGetOpticalParams(int device, float* focalLength, float* angularDeviation,
                                                            float* focalTilt);

/* ---- Wavelength (nm) ---- */

/* The wavelength must lie within the current grating's limits, both ends
   included. */
CORVELLACIF_API unsigned int CorvellaSetWavelength(int device, float wavelength);
/* Writes 0 when the unit fails to answer. */
CORVELLACIF_API unsigned int CorvellaGetWavelength(int device, float* wavelength);
CORVELLACIF_API unsigned int CorvellaGotoZeroOrder(int device);
/* Writes 0 before anything else is checked. */
CORVELLACIF_API unsigned int CorvellaAtZeroOrder(int device, int* atZeroOrder);
CORVELLACIF_API unsigned int CorvellaGetWavelengthLimits(int device, int grating, float* minimum, float* maximum);
/* Writes 0 before anything else is checked. */
CORVELLACIF_API unsigned int CorvellaWavelengthIsPresent(int device, int* present);

/* ---- Gratings and turret ---- */

CORVELLACIF_API unsigned int CorvellaSetGrating(int device, int grating);
CORVELLACIF_API unsigned int CorvellaGetGrating(int device, int* grating);
CORVELLACIF_API unsigned int CorvellaWavelengthReset(int device);
CORVELLACIF_API unsigned int CorvellaWavelengthUnsafeReset(int device);
CORVELLACIF_API unsigned int CorvellaGetNumberGratings(int device, int* number);
/* blaze: CORVELLA_BLAZE_SIZE bytes. home and offset are truncated toward 0. */
CORVELLACIF_API unsigned int CorvellaGetGratingInfo(int device, int grating, float* lines, char* blaze, int* home,
                                                    int* offset);
/* Offsets in steps, -240000 to 240000. */
CORVELLACIF_API unsigned int CorvellaSetDetectorOffset(int device, int offset);
CORVELLACIF_API unsigned int CorvellaGetDetectorOffset(int device, int* offset);
CORVELLACIF_API unsigned int CorvellaSetDetectorOffsetPort2(int device, int offset);
CORVELLACIF_API unsigned int CorvellaGetDetectorOffsetPort2(int device, int* offset);
CORVELLACIF_API unsigned int CorvellaSetDetectorOffsetEx(int device, int entrancePort, int exitPort, int offset);
CORVELLACIF_API unsigned int CorvellaGetDetectorOffsetEx(int device, int entrancePort, int exitPort, int* offset);
/* Offsets in steps, -20000 to 20000. */
CORVELLACIF_API unsigned int CorvellaSetGratingOffset(int device, int grating, int offset);
CORVELLACIF_API unsigned int CorvellaGetGratingOffset(int device, int grating, int* offset);
CORVELLACIF_API unsigned int CorvellaGratingIsPresent(int device, int* present);
/* Turrets 1 to 3. */
CORVELLACIF_API unsigned int CorvellaSetTurret(int device, int turret);
CORVELLACIF_API unsigned int CorvellaGetTurret(int device, int* turret);

/* ---- Filter wheel (filters 1 to 6) ---- */

CORVELLACIF_API unsigned int CorvellaSetFilter(int device, int filter);
CORVELLACIF_API unsigned int CorvellaGetFilter(int device, int* filter);
/* info: CORVELLA_FILTER_INFO_SIZE bytes. */
CORVELLACIF_API unsigned int CorvellaGetFilterInfo(int device, int filter, char* info);
/* A longer text is cut to CORVELLA_FILTER_INFO_MAX_SET characters. */
CORVELLACIF_API unsigned int CorvellaSetFilterInfo(int device, int filter, const char* info);
CORVELLACIF_API unsigned int CorvellaFilterReset(int device);
CORVELLACIF_API unsigned int CorvellaFilterIsPresent(int device, int* present);

/* ---- Flipper mirrors (1 entrance side, 2 exit side) and ports (0, 1) ---- */

CORVELLACIF_API unsigned int CorvellaSetFlipperMirror(int device, int flipper, int port);
CORVELLACIF_API unsigned int CorvellaGetFlipperMirror(int device, int flipper, int* port);
CORVELLACIF_API unsigned int CorvellaFlipperMirrorReset(int device, int flipper);
CORVELLACIF_API unsigned int CorvellaFlipperMirrorIsPresent(int device, int flipper, int* present);
/* The detector limits of a port of the exit-side flipper. */
CORVELLACIF_API unsigned int CorvellaGetCCDLimits(int device, int port, float* low, float* high);
/* The exit-side flipper. */
CORVELLACIF_API unsigned int CorvellaSetPort(int device, int port);
CORVELLACIF_API unsigned int CorvellaGetPort(int device, int* port);
CORVELLACIF_API unsigned int CorvellaFlipperReset(int device);
CORVELLACIF_API unsigned int CorvellaFlipperIsPresent(int device, int* present);

/* ---- Slits (1 input, 2 second input, 3 output, 4 second output) ---- */

/* Widths in micrometres, 10 to 2500, or to 24000 on slits of mode
   "SLIT-I24". */
CORVELLACIF_API unsigned int CorvellaSetAutoSlitWidth(int device, int slit, float width);
CORVELLACIF_API unsigned int CorvellaGetAutoSlitWidth(int device, int slit, float* width);
CORVELLACIF_API unsigned int CorvellaAutoSlitReset(int device, int slit);
/* A slit the unit does not have writes 0 and answers CORVELLA_SUCCESS. */
CORVELLACIF_API unsigned int CorvellaAutoSlitIsPresent(int device, int slit, int* present);
/* The two calibration points of slit 1 in the unit's EEPROM (the maker's own
   units only; others answer CORVELLA_NOT_SUPPORTED). */
CORVELLACIF_API unsigned int CorvellaSetAutoSlitCoefficients(int device, int slit, int x1, int y1, int x2, int y2);
CORVELLACIF_API unsigned int CorvellaGetAutoSlitCoefficients(int device, int slit, int* x1, int* y1, int* x2,
                                                             int* y2);
/* Slit 1. */
CORVELLACIF_API unsigned int CorvellaSetSlit(int device, float width);
CORVELLACIF_API unsigned int CorvellaGetSlit(int device, float* width);
CORVELLACIF_API unsigned int CorvellaSlitReset(int device);
CORVELLACIF_API unsigned int CorvellaSlitIsPresent(int device, int* present);
CORVELLACIF_API unsigned int CorvellaSetSlitCoefficients(int device, int x1, int y1, int x2, int y2);
CORVELLACIF_API unsigned int CorvellaGetSlitCoefficients(int device, int* x1, int* y1, int* x2, int* y2);
/* Slit 3. */
CORVELLACIF_API unsigned int CorvellaSetOutputSlit(int device, float width);
CORVELLACIF_API unsigned int CorvellaGetOutputSlit(int device, float* width);
CORVELLACIF_API unsigned int CorvellaOutputSlitReset(int device);
CORVELLACIF_API unsigned int CorvellaOutputSlitIsPresent(int device, int* present);

/* ---- Shutter (modes 0 and 1) ---- */

CORVELLACIF_API unsigned int CorvellaSetShutter(int device, int mode);
CORVELLACIF_API unsigned int CorvellaGetShutter(int device, int* mode);
CORVELLACIF_API unsigned int CorvellaIsModePossible(int device, int mode, int* possible);
CORVELLACIF_API unsigned int CorvellaShutterIsPresent(int device, int* present);

/* ---- Accessory port (lines 1 and 2) ---- */

CORVELLACIF_API unsigned int CorvellaSetAccessory(int device, int line, int state);
CORVELLACIF_API unsigned int CorvellaGetAccessoryState(int device, int line, int* state);
CORVELLACIF_API unsigned int CorvellaAccessoryIsPresent(int device, int* present);

/* ---- Focus mirror ---- */

/* A move by steps relative to the current position, which must stay within
   0 to the maximum. */
CORVELLACIF_API unsigned int CorvellaSetFocusMirror(int device, int steps);
CORVELLACIF_API unsigned int CorvellaGetFocusMirror(int device, int* position);
CORVELLACIF_API unsigned int CorvellaGetFocusMirrorMaxSteps(int device, int* steps);
CORVELLACIF_API unsigned int CorvellaFocusMirrorReset(int device);
CORVELLACIF_API unsigned int CorvellaFocusMirrorIsPresent(int device, int* present);

/* ---- Pixel calibration ---- */

/* Micrometres, at least 1. */
CORVELLACIF_API unsigned int CorvellaSetPixelWidth(int device, float width);
CORVELLACIF_API unsigned int CorvellaSetNumberPixels(int device, int number);
/* -1 and 0 when the width or count is not known. */
CORVELLACIF_API unsigned int CorvellaGetPixelWidth(int device, float* width);
CORVELLACIF_API unsigned int CorvellaGetNumberPixels(int device, int* number);
/* The wavelengths of pixels 1 to min(pixel count, number). The calibration
   failing answers CORVELLA_COMMUNICATION_ERROR with the array untouched. */
CORVELLACIF_API unsigned int CorvellaGetCalibration(int device, float* values, int number);
/* The polynomial's coefficients, constant term first; the same on failure. */
CORVELLACIF_API unsigned int CorvellaGetPixelCalibrationCoefficients(int device, float* c0, float* c1, float* c2,
                                                                     float* c3);

/* Exported for compatibility; answers 1 and does nothing else. */
CORVELLACIF_API int DllEntryPoint(void* instance, unsigned long reason, void* reserved);

#ifdef __cplusplus
}

/* These four are exported under their C++ names. */
CORVELLACIF_API unsigned int CorvellaGetDispersion(int device, float* low, float* high);
/* pixel counts from 1. */
CORVELLACIF_API unsigned int CorvellaGetDispersionFor(int device, float wavelength, float* low, float* high,
                                                      int pixel);
CORVELLACIF_API unsigned int CorvellaLoadShutterValues(int device);
CORVELLACIF_API unsigned int CorvellaExternalChange(int device);
#endif

#endif
