/* Public interface of the camera control library libkelvo. */
#ifndef KELVO_H
#define KELVO_H

#include <stddef.h>
#include <stdint.h>

#include "kelvostatus.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t kelvo32;
typedef uint32_t kelvou32;
typedef uint64_t kelvou64;
typedef uint16_t WORD;
/* A window handle of the caller's; the library keeps it and sends nothing. */
typedef int32_t HWND;

#if defined(__GNUC__)
#define KELVO_API __attribute__((visibility("default")))
#else
#define KELVO_API
#endif

#ifdef __cplusplus
#define KELVO_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define KELVO_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* What the current camera can do (GetCapabilities): thirteen 32-bit words.
   The caller sets size to the bytes of the record it has (52 for all of it);
   only the words that fit are written. Each bit word has a bit set exactly
   when the camera offers that facility. */
typedef struct KelvoCapabilities {
  kelvou32 size;
  kelvou32 acquisitionModes;
  kelvou32 readModes;
  kelvou32 triggerModes;
  kelvou32 cameraType;
  kelvou32 pixelModes;
  kelvou32 setFunctions;
  kelvou32 getFunctions;
  kelvou32 features;
  kelvou32 pciCard; /* the controller card's speed value, 0 for USB cameras */
  kelvou32 emGainModes;
  kelvou32 ftReadModes;
  kelvou32 features2;
} KelvoCapabilities;
KELVO_STATIC_ASSERT(sizeof(KelvoCapabilities) == 52, "KelvoCapabilities is 13 words");
KELVO_STATIC_ASSERT(offsetof(KelvoCapabilities, cameraType) == 16, "camera type is word 4");
KELVO_STATIC_ASSERT(offsetof(KelvoCapabilities, pciCard) == 36, "card value is word 9");
KELVO_STATIC_ASSERT(offsetof(KelvoCapabilities, features2) == 48, "second features word is word 12");

/* The head's model-type record (GetDICameraInfo): 40 bytes, little-endian.
   The friendly name holds at most 29 characters and its terminator. */
typedef struct KelvoModelTypeInfo {
  uint8_t byModelTypeMajor;
  uint8_t byModelTypeMinor;
  uint8_t byModelTypeRevision;
  char szCameraFriendlyName[30];
  uint8_t padding[3];
  kelvou32 nSerialNumber;
} KelvoModelTypeInfo;
KELVO_STATIC_ASSERT(sizeof(KelvoModelTypeInfo) == 40, "the model-type record is 40 bytes");
KELVO_STATIC_ASSERT(offsetof(KelvoModelTypeInfo, szCameraFriendlyName) == 3, "the name starts at byte 3");
KELVO_STATIC_ASSERT(offsetof(KelvoModelTypeInfo, nSerialNumber) == 36, "the serial number starts at byte 36");

/* The version texts of GetVersionInfo. */
typedef enum KT_VersionInfoId {
  KT_SDK_VERSION = 0x40000000,    /* the library's version, "2.102.30034.0" */
  KT_DRIVER_VERSION = 0x40000001  /* the camera's driver version */
} KT_VersionInfoId;
KELVO_STATIC_ASSERT(sizeof(KT_VersionInfoId) == 4, "the version text id is 32 bits");

/* Temperature, cooler and fans of the current camera. Temperatures in
   degrees Celsius; fan modes 0 full speed, 1 low speed, 2 off. */
KELVO_API unsigned int SetTemperature(int temperature);
KELVO_API unsigned int GetTemperatureRange(int* mintemp, int* maxtemp);
KELVO_API unsigned int GetTemperaturePrecision(int* precision);
KELVO_API unsigned int CoolerOFF(void);
KELVO_API unsigned int CoolerON(void);
KELVO_API unsigned int IsCoolerOn(int* coolerStatus);
KELVO_API unsigned int GetTemperatureStatus(float* SensorTemp, float* TargetTemp, float* AmbientTemp,
                                            float* CoolerVolts);
KELVO_API unsigned int GetTemperatureF(float* temperature);
KELVO_API unsigned int GetTemperature(int* temperature);
KELVO_API unsigned int SetFanMode(int mode);

/* What the current camera and the library are. GetHeadModel writes at most
   KELVO_HEAD_MODEL_BYTES bytes (239 characters and the terminator);
   GetDICameraInfo fills a KelvoModelTypeInfo. */
#define KELVO_HEAD_MODEL_BYTES 240
KELVO_API unsigned int GetDetector(int* xpixels, int* ypixels);
KELVO_API unsigned int GetPixelSize(float* xSize, float* ySize);
KELVO_API unsigned int GetHeadModel(char* name);
KELVO_API unsigned int GetCameraSerialNumber(int* number);
KELVO_API unsigned int GetDICameraInfo(void* info);
KELVO_API unsigned int GetHardwareVersion(unsigned int* pcb, unsigned int* decode, unsigned int* serpar,
                                          unsigned int* clocks, unsigned int* d1, unsigned int* d2);
KELVO_API unsigned int GetSoftwareVersion(unsigned int* eprom, unsigned int* coffile, unsigned int* vxdrev,
                                          unsigned int* vxdver, unsigned int* dllrev, unsigned int* dllver);
KELVO_API unsigned int GetVersionInfo(KT_VersionInfoId id, char* versionInfo, unsigned int bufferLen);
KELVO_API unsigned int GetCapabilities(KelvoCapabilities* caps);

/* How the current camera runs its next acquisition. Times in seconds; the
   longest exposure is 32768 s (GetMaximumExposure). Acquisition modes: 0
   real time (classic heads), 1 single scan, 2 accumulate, 3 kinetic series,
   4 fast kinetics, 5 run till abort, 6 frame transfer, 7 frame-transfer run
   till abort, 9 time-delayed integration, 10 fast kinetics variant, 11 taken
   as 6. SetOverlapMode is SetFrameTransferMode under a second name. */
KELVO_API unsigned int SetAcquisitionMode(int mode);
KELVO_API unsigned int SetFrameTransferMode(int mode);
KELVO_API unsigned int SetOverlapMode(int mode);
KELVO_API unsigned int SetAcquisitionType(int type);
KELVO_API unsigned int SetExposureTime(float time);
KELVO_API unsigned int GetMaximumExposure(float* MaxExp);
KELVO_API unsigned int SetNumberAccumulations(int number);
KELVO_API unsigned int SetAccumulationCycleTime(float time);
KELVO_API unsigned int SetNumberKinetics(int number);
KELVO_API unsigned int SetKineticCycleTime(float time);
KELVO_API unsigned int SetNumberPrescans(int number);
KELVO_API unsigned int GetMinimumNumberInSeries(int* number);

/* What the camera will do with the current settings, and its keep-clean
   cycles. GetKeepCleanTime and GetStartUpTime answer STATUS_UNAVAILABLE with
   -1.0 when the camera does not tell the time. */
KELVO_API unsigned int GetAcquisitionTimings(float* exposure, float* accumulate, float* kinetic);
KELVO_API unsigned int GetReadOutTime(float* ReadoutTime);
KELVO_API unsigned int GetKeepCleanTime(float* KeepCleanTime);
KELVO_API unsigned int GetStartUpTime(float* time);
KELVO_API unsigned int EnableKeepCleans(int iMode);

/* The ring of up to 16 exposure times of a camera with a hardware continuous
   mode, written to the camera at once. */
KELVO_API unsigned int GetMaximumNumberRingExposureTimes(int* number);
KELVO_API unsigned int SetRingExposureTimes(int numTimes, float* times);
KELVO_API unsigned int GetNumberRingExposureTimes(int* numTimes);
KELVO_API unsigned int GetAdjustedRingExposureTimes(int numTimes, float* times);
KELVO_API unsigned int GetRingExposureRange(float* fpMin, float* fpMax);

/* EM gain of the current camera. Gain modes: 0 an 8-bit register value,
   1 a value of the full register width, 2 and 3 a real gain. SetEMCCDGain
   writes the gain to the head at once; a gain above the range is applied as
   its top and answers STATUS_PARAM1_INVALID. */
KELVO_API unsigned int SetEMCCDGain(int gain);
KELVO_API unsigned int GetEMCCDGain(int* gain);
KELVO_API unsigned int GetEMGainRange(int* low, int* high);
KELVO_API unsigned int SetEMGainMode(int mode);
KELVO_API unsigned int GetEMGainMode(int* mode);
KELVO_API unsigned int SetEMAdvanced(int state);
KELVO_API unsigned int GetEMAdvanced(int* state);
KELVO_API unsigned int SetEMClockCompensation(int EMClockCompensationFlag);

/* Baseline of the current camera: the clamp (0 off, 1 on) and the offset in
   counts, -1000 to 1000, kept in whole steps of 100 toward zero. */
KELVO_API unsigned int GetBaselineClamp(int* state);
KELVO_API unsigned int SetBaselineClamp(int state);
KELVO_API unsigned int SetBaselineOffset(int offset);

/* Sensor ports of the current camera: port modes 0 single port, 1 all
   ports, 2 dual port; single ports 0 bottom left, 1 bottom right, 2 top
   left, 3 top right; port pairs 0 bottom, 1 top. EnableSensorCompensation
   switches the head's compensation (0 off, 1 on) at once. */
KELVO_API unsigned int SetSensorPortMode(int mode);
KELVO_API unsigned int SelectSensorPort(int mode);
KELVO_API unsigned int SelectDualSensorPort(int mode);
KELVO_API unsigned int EnableSensorCompensation(int iMode);

/* Fast kinetics of the current camera (acquisition mode 4): exposed rows,
   series length, exposure time in seconds, read mode (0 full vertical
   binning, 4 image), binning and offset of the band; the time-scan and
   storage-area variants; the fast-kinetics vertical shift speeds in
   microseconds per row. */
KELVO_API unsigned int SetFastKinetics(int exposedRows, int seriesLength, float time, int mode, int hbin, int vbin);
KELVO_API unsigned int SetFastKineticsEx(int exposedRows, int seriesLength, float time, int mode, int hbin, int vbin,
                                         int offset);
KELVO_API unsigned int SetFastKineticsTimeScanMode(int rows, int tracks, int mode);
KELVO_API unsigned int SetFastKineticsStorageMode(int mode);
KELVO_API unsigned int GetNumberFKVShiftSpeeds(int* number);
KELVO_API unsigned int SetFKVShiftSpeed(int index);
KELVO_API unsigned int GetFKVShiftSpeedF(int index, float* speed);
KELVO_API unsigned int GetFKVShiftSpeed(int index, int* speed);
KELVO_API unsigned int GetFKExposureTime(float* time);

/* Dual exposure of the current camera (0 off, 1 on; two exposure times in
   seconds, 0 to 32768) and the Ferrovale region, a multi-track region of
   width columns and height rows. */
KELVO_API unsigned int SetDualExposureMode(int mode);
KELVO_API unsigned int SetDualExposureTimes(float expTime1, float expTime2);
KELVO_API unsigned int GetDualExposureTimes(float* expTime1, float* expTime2);
KELVO_API unsigned int SetFerrovale(int width, int height);

/* Read mode and image area of the current camera. Read modes: 0 full
   vertical binning, 1 multi-track, 2 random track, 3 single track, 4 image,
   5 complex image, 6 multi-track scan. Columns count from 1 at the left,
   rows from 1 at the bottom; bounds are inclusive. GetMaximumBinning takes
   read modes 0 to 4 and the direction 0 (horizontal) or 1 (vertical);
   GetMinimumImageLength answers the shortest image width in binned
   columns. */
KELVO_API unsigned int GetMaximumBinning(int ReadMode, int HorzVert, int* MaxBinning);
KELVO_API unsigned int GetMinimumImageLength(int* MinImageLength);
KELVO_API unsigned int SetReadMode(int mode);
KELVO_API unsigned int SetFullImage(int hbin, int vbin);
KELVO_API unsigned int SetImage(int hbin, int vbin, int hstart, int hend, int vstart, int vend);
/* The sub-image list as the settings were last derived (GetAcquisitionTimings,
   PrepareAcquisition); sub-images count from 0. */
KELVO_API unsigned int GetNumberSubImages(int* numSubImages);
KELVO_API unsigned int GetSubImage(int subImage, int* xStart, int* xEnd, int* yStart, int* yEnd, int* hBin,
                                   int* vBin);
/* Not offered: STATUS_UNSUPPORTED. */
KELVO_API unsigned int SetPixelMode(int bitdepth, int colormode);

/* Track geometries of the track read modes and the horizontal binning of
   the read modes other than image. SetMultiTrack answers the first row of
   the first track and the rows between tracks. */
KELVO_API unsigned int SetSingleTrack(int centre, int height);
KELVO_API unsigned int SetMultiTrack(int number, int height, int offset, int* bottom, int* gap);
KELVO_API unsigned int SetMultiTrackScan(int trackHeight, int numberTracks, int left, int right, int hbin, int vbin,
                                         int gap, int offset, int skip, int numberSubframes);
KELVO_API unsigned int SetMultiTrackHRange(int start, int end);
KELVO_API unsigned int SetSingleTrackHBin(int bin);
KELVO_API unsigned int SetMultiTrackHBin(int bin);
KELVO_API unsigned int SetCustomTrackHBin(int hbin);
KELVO_API unsigned int SetFVBHBin(int bin);
KELVO_API unsigned int SetReadoutRegisterPacking(unsigned int mode);

/* Random tracks (read mode 2): numTracks pairs {first row, last row},
   ascending; on heads of the channel generation also two zeros followed by
   numTracks records {first row, last row, first column, last column,
   horizontal binning, vertical binning} sharing their columns and binning.
   Complex image (read mode 5): numAreas records of six, {first row, last row,
   first column, last column, horizontal binning, vertical binning} on heads
   of the channel generation, {first row, first column, last row, last column,
   horizontal binning, vertical binning} on the others (at most 30). */
KELVO_API unsigned int SetRandomTracks(int numTracks, int* areas);
KELVO_API unsigned int SetComplexImage(int numAreas, int* areas);

/* Crop modes: while on, the sensor behaves as the crop area and every
   setter validates against its size. active 0 or 1; SetCropMode takes full
   vertical binning only and reserved 0; SetIsolatedCropModeEx places the area
   at cropleft and cropbottom. */
KELVO_API unsigned int SetCropMode(int active, int cropheight, int reserved);
KELVO_API unsigned int SetIsolatedCropMode(int active, int cropheight, int cropwidth, int vbin, int hbin);
KELVO_API unsigned int SetIsolatedCropModeEx(int active, int cropheight, int cropwidth, int vbin, int hbin,
                                             int cropleft, int cropbottom);
KELVO_API unsigned int SetIsolatedCropModeType(int type);

/* Orientation of the images that retrievals hand out: flips 0 or 1,
   rotation 0 none, 1 clockwise, 2 anticlockwise. Taken also while the
   camera acquires, from the next image copied. */
KELVO_API unsigned int SetImageFlip(int iHFlip, int iVFlip);
KELVO_API unsigned int SetImageRotate(int iRotate);
KELVO_API unsigned int GetImageFlip(int* iHFlip, int* iVFlip);
KELVO_API unsigned int GetImageRotate(int* iRotate);

/* Running an acquisition on the current camera. GetStatus writes 20072
   (STATUS_ACQUIRING) while it runs and 20073 (STATUS_IDLE) once it has
   ended, or 20026 (STATUS_SPOOL_FAILED) when spooling could not keep up and
   the acquisition was stopped. GetNumberMissedExternalTriggers counts frames
   from 1 and needs size = lastIndex - firstIndex + 1. SetCameraStatusEnable,
   SetStorageMode and SetNextAddress are not supported (20991). */
KELVO_API unsigned int PrepareAcquisition(void);
KELVO_API unsigned int StartAcquisition(void);
KELVO_API unsigned int GetStatus(int* status);
KELVO_API unsigned int AbortAcquisition(void);
KELVO_API unsigned int FreeInternalMemory(void);
KELVO_API unsigned int SetMessageWindow(HWND handle);
KELVO_API unsigned int GetImagesPerDMA(kelvou32* images);
KELVO_API unsigned int SetDMAParameters(int MaxImagesPerDMA, float SecondsPerDMA);
KELVO_API unsigned int GetFIFOUsage(int* usage);
KELVO_API unsigned int GetNumberMissedExternalTriggers(unsigned int firstIndex, unsigned int lastIndex, WORD* array,
                                                       unsigned int size);
KELVO_API unsigned int SetCameraStatusEnable(uint64_t enable);
KELVO_API unsigned int SetStorageMode(int mode);
KELVO_API unsigned int SetNextAddress(kelvo32* data, kelvo32 lowAdd, kelvo32 highAdd, kelvo32 length,
                                      kelvo32 physical);

/* Waiting for images of a running acquisition. A wait returns 20002 once
   images arrived since the last wait, 20024 (STATUS_NO_DATA_AVAILABLE) on a
   time-out or when CancelWait released it. A time-out of -1 waits without
   limit. The by-handle waits wait on the camera of that handle. */
KELVO_API unsigned int WaitForAcquisition(void);
KELVO_API unsigned int WaitForAcquisitionTimeOut(int _iTimeOutMs);
KELVO_API unsigned int WaitForAcquisitionByHandle(kelvo32 cameraHandle);
KELVO_API unsigned int WaitForAcquisitionByHandleTimeOut(long cameraHandle, int _iTimeOutMs);
KELVO_API unsigned int CancelWait(void);
KELVO_API unsigned int GetAcquisitionProgress(kelvo32* acc, kelvo32* series);
KELVO_API unsigned int GetTotalNumberImagesAcquired(kelvo32* index);

/* Copying images into the caller's arrays; sizes count values (pixels of
   one image times the images). The 16-bit calls deliver a value of 0 or
   below as 0 and others as their low 16 bits when count conversion is on.
   GetImages writes the part of first..last that memory holds to validfirst
   and validlast; images it does not hold leave their blocks untouched. */
KELVO_API unsigned int GetAcquiredData(kelvo32* array, kelvou32 size);
KELVO_API unsigned int GetAcquiredData16(WORD* array, kelvou32 size);
KELVO_API unsigned int GetNewData(kelvo32* array, kelvou32 size);
KELVO_API unsigned int GetNewData16(WORD* array, kelvou32 size);
KELVO_API unsigned int GetAllDMAData(kelvo32* array, kelvou32 size);
KELVO_API unsigned int GetMostRecentImage(kelvo32* array, kelvou32 size);
KELVO_API unsigned int GetMostRecentImage16(WORD* array, kelvou32 size);
KELVO_API unsigned int GetOldestImage(kelvo32* array, kelvou32 size);
KELVO_API unsigned int GetOldestImage16(WORD* array, kelvou32 size);
KELVO_API unsigned int GetImages(kelvo32 first, kelvo32 last, kelvo32* array, kelvou32 size, kelvo32* validfirst,
                                 kelvo32* validlast);
KELVO_API unsigned int GetImages16(kelvo32 first, kelvo32 last, WORD* array, kelvou32 size, kelvo32* validfirst,
                                   kelvo32* validlast);
KELVO_API unsigned int GetNumberAvailableImages(kelvo32* first, kelvo32* last);
KELVO_API unsigned int GetNumberNewImages(kelvo32* first, kelvo32* last);
KELVO_API unsigned int GetSizeOfCircularBuffer(kelvo32* index);

/* Spooling: methods 0 to 12; a path (file stem) of fewer than 240
   characters is needed to switch spooling on. */
KELVO_API unsigned int SetSpool(int active, int method, char* path, int framebuffersize);
KELVO_API unsigned int SetSpoolThreadCount(int count);
KELVO_API unsigned int GetSpoolProgress(kelvo32* index);

/* Data type (1 to 18) and background image, shared by every camera. */
KELVO_API unsigned int SetDataType(int type);
KELVO_API unsigned int SetBackground(kelvo32* array, kelvou32 size);
KELVO_API unsigned int GetBackground(kelvo32* array, kelvou32 size);

/* Cosmic-ray filter, shared by every camera: mode 0 off, 1 single-image,
   2 two-image filter. */
KELVO_API unsigned int SetFilterMode(int mode);
KELVO_API unsigned int GetFilterMode(int* mode);
KELVO_API unsigned int SetFilterParameters(int width, float sensitivity, int range, float accept, int smooth,
                                           int noise);

/* AD channels and horizontal readout speeds of the current camera. Speeds
   are in MHz, on a classic head (a first-generation PCI card's head) whole
   microseconds per pixel; GetHorizontalSpeed reports microseconds per pixel.
   Channels, amplifiers and speed positions count from 0; speed position 0
   is the fastest speed an amplifier may use on the channel. Bits per pixel
   (16, 18 or 20) apply to Carrow XL heads. */
KELVO_API unsigned int GetNumberADChannels(int* channels);
KELVO_API unsigned int SetADChannel(int channel);
KELVO_API unsigned int GetBitDepth(int channel, int* depth);
KELVO_API unsigned int GetNumberHSSpeeds(int channel, int amplifier, int* speeds);
KELVO_API unsigned int GetHSSpeed(int channel, int amplifier, int index, float* speed);
KELVO_API unsigned int SetHSSpeed(int type, int index);
KELVO_API unsigned int GetNumberHorizontalSpeeds(int* number);
KELVO_API unsigned int SetHorizontalSpeed(int index);
KELVO_API unsigned int GetHorizontalSpeed(int index, int* speed);
KELVO_API unsigned int SetBitsPerPixel(int value);
KELVO_API unsigned int GetBitsPerPixel(int readout_index, int index, int* value);

/* Vertical shift speeds of the current camera in microseconds per row, and
   the vertical clock amplitudes: 0 "Normal", 1 to 4 "+1" to "+4".
   GetVSAmplitudeString writes at most 7 bytes, its closing zero included. */
KELVO_API unsigned int GetNumberVSSpeeds(int* number);
KELVO_API unsigned int GetVSSpeed(int index, float* speed);
KELVO_API unsigned int GetFastestRecommendedVSSpeed(int* index, float* speed);
KELVO_API unsigned int SetVSSpeed(int index);
KELVO_API unsigned int GetNumberVerticalSpeeds(int* number);
KELVO_API unsigned int GetVerticalSpeed(int index, int* speed);
KELVO_API unsigned int SetVerticalSpeed(int index);
KELVO_API unsigned int GetNumberVSAmplitudes(int* number);
KELVO_API unsigned int SetVSAmplitude(int index);
KELVO_API unsigned int GetVSAmplitudeString(int index, char* text);
KELVO_API unsigned int GetVSAmplitudeFromString(char* text, int* index);
KELVO_API unsigned int GetVSAmplitudeValue(int index, int* value);

/* The Camera Link output mode of the current camera (0 or 1), written to the
   head at once. */
KELVO_API unsigned int SetCameraLinkMode(int mode);

/* Output amplifiers of the current camera (0 and 1) and the high-capacity
   setting (0 off, 1 on). GetAmpDesc writes at most len bytes, its closing
   zero included. */
KELVO_API unsigned int GetNumberAmp(int* amp);
KELVO_API unsigned int GetAmpMaxSpeed(int index, float* speed);
KELVO_API unsigned int GetAmpDesc(int index, char* name, int len);
KELVO_API unsigned int SetOutputAmplifier(int type);
KELVO_API unsigned int IsAmplifierAvailable(int amp);
KELVO_API unsigned int IsReadoutFlippedByAmplifier(int amplifier, int* flipped);
KELVO_API unsigned int SetHighCapacity(int state);

/* Pre-amplifier gains of the current camera, by index. GetPreAmpGainText
   writes at most len bytes, its closing zero included. */
KELVO_API unsigned int GetNumberPreAmpGains(int* noGains);
KELVO_API unsigned int IsPreAmpGainAvailable(int channel, int amplifier, int index, int pa, int* status);
KELVO_API unsigned int GetPreAmpGainText(int index, char* name, int len);
KELVO_API unsigned int GetPreAmpGain(int index, float* gain);
KELVO_API unsigned int GetCurrentPreAmpGain(int* index, char* name, int len);
KELVO_API unsigned int SetPreAmpGain(int index);

/* Photon counting of the current camera: on (any non-zero state) or off, and
   its ladder of thresholds in counts (1 to 65535): noDivs divisions (1, or up
   to 3 on cameras that count in their FPGA, as GetNumberPhotonCountingDivisions
   says) given as noDivs + 1 thresholds that rise strictly, the last one may
   equal the one before it. The settings reach the camera with the next
   preparation that sets up the acquisition parameters. */
KELVO_API unsigned int SetPhotonCounting(int state);
KELVO_API unsigned int SetPhotonCountingThreshold(kelvo32 min, kelvo32 max);
KELVO_API unsigned int SetPhotonCountingDivisions(kelvou32 noDivs, kelvo32* divs);
KELVO_API unsigned int GetNumberPhotonCountingDivisions(kelvou32* noOfDivisions);

/* Count conversion of the current camera: mode 0 off, 1 electrons, 2 photons
   at the detection wavelength (nm), which must lie in the range of the
   sensor's QE curve. IsCountConvertModeAvailable answers 20101 for a mode
   that cannot be used with the present settings. GetSensitivity answers the
   electrons per count of a speed position, amplifier and pre-amp gain (0.0
   outside the camera's table). GetQE reads the QE curve file of a sensor
   ("prefix_name" reads "name.txt" of the working directory) and needs no
   camera. */
KELVO_API unsigned int IsCountConvertModeAvailable(int mode);
KELVO_API unsigned int SetCountConvertMode(int mode);
KELVO_API unsigned int SetCountConvertWavelength(float wavelength);
KELVO_API unsigned int GetCountConvertWavelengthRange(float* minWavelength, float* maxWavelength);
KELVO_API unsigned int GetSensitivity(int channel, int horzShift, int amplifier, int preampIndex, float* sensitivity);
KELVO_API unsigned int GetQE(const char* sensor, float wavelength, unsigned int curve, float* QE);

/* Shutters of the current camera: type 0 (low level opens) or 1 (high level
   opens); modes 0 automatic, 1 permanently open, 2 permanently closed, 3 open
   for FVB series, 4 open for any series, 5 custom; times in whole
   milliseconds. SetShutter and SetShutterEx work out what the camera's
   internal and external shutters take and hand it to SetShutters; the two
   last parameters of SetShutters are not used. GetShutterMinTimes answers
   the shortest closing and opening times the camera takes. */
KELVO_API unsigned int SetShutter(int type, int mode, int closingtime, int openingtime);
KELVO_API unsigned int SetShutterEx(int type, int mode, int closingtime, int openingtime, int extmode);
KELVO_API unsigned int SetShutters(int type, int mode, int closingtime, int openingtime, int exttype, int extmode,
                                   int dummy1, int dummy2);
KELVO_API unsigned int GetShutterMinTimes(int* minclosingtime, int* minopeningtime);

/* Triggers of the current camera. Trigger modes: 0 internal, 1 external, 6
   external start, 7 external exposure, 9 external FVB EM, 10 continuous
   (hardware continuous mode), 11 frame-transfer external exposure, 12
   external charge shifting; under frame transfer 7 is taken as 11 and
   otherwise 11 as 7. SetDDGTriggerMode is SetTriggerMode under a second name;
   SetFastExtTrigger sets the keep-clean mode. The charge-shifting repeat
   count is even and below 65536. The trigger level of the USB gated camera
   is in volts, 0.25 to 3.3. */
KELVO_API unsigned int SetTriggerMode(int mode);
KELVO_API unsigned int SetDDGTriggerMode(int mode);
KELVO_API unsigned int SetFastExtTrigger(int mode);
KELVO_API unsigned int SetChargeShifting(unsigned int NumberRows, unsigned int NumberRepeats);
KELVO_API unsigned int SetTriggerInvert(int mode);
KELVO_API unsigned int GetTriggerLevelRange(float* minimum, float* maximum);
KELVO_API unsigned int SetTriggerLevel(float f_level);
KELVO_API unsigned int SetAdvancedTriggerModeState(int iState);

/* General-purpose hardware of the current camera: the auxiliary TTL ports 1
   to 4 and the FPDP output of a PCI controller card (without effect on a USB
   camera, whose InAuxPort answers state 0); the eight TTL lines (direction
   1 output, 0 input; levels 0 and 1) and the two analogue outputs (option 1
   or 2, resolution an even number of bits from 2 to 16, scale 1 or 2) of
   cameras that have them; the vertical row buffer and the register dump,
   which take effect at the next acquisition. */
KELVO_API unsigned int OutAuxPort(int port, int state);
KELVO_API unsigned int InAuxPort(int port, int* state);
KELVO_API unsigned int SetFPDP(int state);
KELVO_API unsigned int GetNumberIO(int* iNumber);
KELVO_API unsigned int SetIODirection(int index, int iDirection);
KELVO_API unsigned int SetIOLevel(int index, int iLevel);
KELVO_API unsigned int GetIOLevel(int index, int* iLevel);
KELVO_API unsigned int GetIODirection(int index, int* iDirection);
KELVO_API unsigned int SetDACOutput(int iOption, int iResolution, int iValue);
KELVO_API unsigned int SetDACOutputScale(int iScale);
KELVO_API unsigned int SetVerticalRowBuffer(int rows);
KELVO_API unsigned int GetRegisterDump(int* mode);
KELVO_API unsigned int SetRegisterDump(int mode);

/* The current camera's I2C bus (its external bus while the camera is set to
   use it): 7-bit device addresses, byte registers and data. A burst of 0
   bytes succeeds without a transfer. I2CReset resets the internal bus. The
   GPIB calls pass text to and from the instrument at a 16-bit address on a
   board; GPIBReceive fills at most size bytes, its terminator included. */
KELVO_API unsigned int I2CWrite(unsigned char i2cAddress, unsigned char intAddress, unsigned char data);
KELVO_API unsigned int I2CRead(unsigned char i2cAddress, unsigned char intAddress, unsigned char* pdata);
KELVO_API unsigned int I2CBurstWrite(unsigned char i2cAddress, kelvo32 nBytes, unsigned char* data);
KELVO_API unsigned int I2CBurstRead(unsigned char i2cAddress, kelvo32 nBytes, unsigned char* data);
KELVO_API unsigned int I2CReset(void);
KELVO_API unsigned int GPIBSend(int id, short address, char* text);
KELVO_API unsigned int GPIBReceive(int id, short address, char* text, int size);

/* Intensified (gated) cameras. MCP gating is 0 (off) or 255 (on). The
   external delay generator sits on a GPIB board at a 16-bit IEEE 488.2
   address; SetDDGAddress records the five address bytes of a delay
   generator and works without an initialised camera. GetDDGPulse, on the
   PCI gated camera, searches the delay and width of a light pulse with a
   series of single full-vertical-binning scans (times in the units of
   SetDDGTimes); gain, read mode and acquisition mode are restored when it
   ends with 20002 or 20067 (no pulse seen). */
KELVO_API unsigned int SetMCPGating(int gating);
KELVO_API unsigned int SetDelayGenerator(int board, short address, int type);
KELVO_API unsigned int SetDDGAddress(unsigned char t0, unsigned char t1, unsigned char t2, unsigned char tt,
                                     unsigned char address);
KELVO_API unsigned int GetDDGPulse(double width, double resolution, double* Delay, double* Width);

/* Camera selection. Cameras are counted (GetAvailableCameras), each index
   below the count has a handle (GetCameraHandle), and the camera whose
   handle is made current (SetCurrentCamera) is the one every other call acts
   on. A slot without a handle holds 0. The single-device calls are kept for
   older callers: there is one device, number 0. */
KELVO_API unsigned int GetAvailableCameras(kelvo32* totalCameras);
KELVO_API unsigned int GetCameraHandle(kelvo32 SystemIndex, kelvo32* SystemHandle);
KELVO_API unsigned int SetCurrentCamera(kelvo32 Handle);
KELVO_API unsigned int GetCurrentCamera(kelvo32* cameraHandle);
KELVO_API int IdKelvoDll(void);
KELVO_API unsigned int GetNumberDevices(int* numDevs);
KELVO_API unsigned int SelectDevice(int devNum);
KELVO_API unsigned int GetID(int devNum, int* id);
KELVO_API unsigned int GetKTCoreHandle(int* Handle);

/* How the current camera is connected. GetCameraInformation's word: bit 0 a
   USB camera, bit 1 the USB library loaded, bit 2 a high-speed link, bits
   3 to 5 the gating monitor's readings within their bands.
   GetControllerCardModel needs room for 13 bytes ("None Present" and its
   terminator). SetCoolerMode: 0 switches the cooler off when the camera is
   shut down, 1 leaves it running. */
KELVO_API unsigned int GetPhysicalDMAAddress(kelvou32* Address1, kelvou32* Address2);
KELVO_API unsigned int GetVirtualDMAAddress(void** Address1, void** Address2);
KELVO_API unsigned int GetIRQ(int* IRQ);
KELVO_API unsigned int GetSlotBusDeviceFunction(kelvou32* dwSlot, kelvou32* dwBus, kelvou32* dwDevice,
                                                kelvou32* dwFunction);
KELVO_API unsigned int GetUSBDeviceDetails(unsigned short* usVendorID, unsigned short* usProductID,
                                           unsigned short* usFirmwareVersion, unsigned short* usSpecificationNumber);
KELVO_API unsigned int GetCameraInformation(int index, kelvo32* information);
KELVO_API unsigned int GetControllerCardModel(char* _sz_controllerCardModel);
KELVO_API unsigned int SaveEEPROMToFile(char* cFileName);
KELVO_API unsigned int IsInternalMechanicalShutter(int* pi_InternalShutter);
KELVO_API unsigned int SetVirtualChip(int state);
KELVO_API unsigned int SetCoolerMode(int mode);

/* The MCP voltage of an intensified USB camera, in volts (-1 when no
   reading was made). */
KELVO_API unsigned int GetMCPVoltage(int* pi_voltage);

/* Triggering and time codes. SendSoftwareTrigger fires one frame of a
   continuous acquisition waiting for software triggers; GetIRIGData copies
   the 16-byte IRIG record of a frame (zeros when there is none); IRIG
   modulation 0 or 1. */
KELVO_API unsigned int SendSoftwareTrigger(void);
KELVO_API unsigned int IsTriggerModeAvailable(int _itriggerMode);
KELVO_API unsigned int SetIRIGModulation(char iMode);
KELVO_API unsigned int GetIRIGData(unsigned char* _uc_irigData, unsigned int _ui_index);

/* Float data, per-frame metadata and saving of the current acquisition.
   SYSTEMTIME is a local calendar time: year, month 1 to 12, day of the week
   (0 Sunday), day of the month, hour, minute, second, milliseconds.
   GetMSTimingsEnabled answers the metadata switch (1 on, 0 off), not a
   status. Saves write the current acquisition of the current camera:
   SaveAsKmf and SaveAsCalibratedKmf carry the comment of SetKmfComment;
   SaveAsCalibratedKmf's x_cal points to four floats (the cubic's
   coefficients, constant first); SaveAsRaw types 1 16-bit, 2 32-bit, 3
   float; SaveAsBmp maps ymin to ymax onto the palette (both 0: the first
   image's extremes) and writes one file per image. */
#ifndef KELVO_SYSTEMTIME_DEFINED
#define KELVO_SYSTEMTIME_DEFINED
typedef struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;
  uint16_t wDayOfWeek;
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
} SYSTEMTIME;
#endif
KELVO_STATIC_ASSERT(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME is eight 16-bit fields");
KELVO_API unsigned int GetAcquiredFloatData(float* array, kelvou32 size);
KELVO_API unsigned int GetNewFloatData(float* array, kelvou32 size);
KELVO_API unsigned int SetMetaData(int state);
KELVO_API int GetMSTimingsEnabled(void);
KELVO_API unsigned int GetMetaDataInfo(SYSTEMTIME* TimeOfStart, float* timeFromStart, unsigned int index);
KELVO_API unsigned int GetRelativeImageTimes(unsigned int first, unsigned int last, unsigned long long* array,
                                             unsigned int size);
KELVO_API unsigned int SetKmfComment(char* comment);
KELVO_API unsigned int SaveAsCommentedKmf(char* path, char* comment);
KELVO_API unsigned int SaveAsKmf(char* path);
KELVO_API unsigned int SaveAsCalibratedKmf(char* path, int x_data_type, int x_unit, float* x_cal,
                                           float rayleighWavelength);
KELVO_API unsigned int SaveAsRaw(char* szFileTitle, int type);
KELVO_API unsigned int SaveAsBmp(const char* path, const char* palette, kelvo32 ymin, kelvo32 ymax);

/* The intensifier of gated and intensified cameras: the MCP gain (written to
   the camera at once; SetMCPGain and SetDDGGain are other names of SetGain),
   its range and calibration table, the gate mode (0 to 5), the insertion
   delay and Tessaline switches (0 or 1, sent at the next preparation), and
   the head's status flags (1 or 0; -1 when the camera could not be asked).
   GetHVflag is another name of GetPhosphorStatus. */
KELVO_API unsigned int SetGain(int gain);
KELVO_API unsigned int SetMCPGain(int gain);
KELVO_API unsigned int SetDDGGain(int gain);
KELVO_API unsigned int GetMCPGain(int* gain);
KELVO_API unsigned int GetMCPGainRange(int* iLow, int* iHigh);
KELVO_API unsigned int SetDDGInsertionDelay(int state);
KELVO_API unsigned int GetDDGInsertionDelay(int* state);
KELVO_API unsigned int SetDDGTessaline(int state);
KELVO_API unsigned int GetDDGTessaline(int* state);
KELVO_API unsigned int GetMCPGainTable(int num, int* gain, float* photoelectrons);
KELVO_API unsigned int SetGateMode(int gatemode);
KELVO_API unsigned int GetGateMode(int* gatemode);
KELVO_API unsigned int GetPhosphorStatus(int* flag);
KELVO_API unsigned int GetHVflag(int* flag);
KELVO_API unsigned int GetTECStatus(int* flag);
KELVO_API unsigned int GetFrontEndStatus(int* flag);

/* The gate and the external outputs of a gated camera's delay generator
   (times in picoseconds), the external trigger termination (0 terminated,
   1 high impedance) and the optical-width mode; GetDDGTTLGateWidth gives the
   electrical gate width of an optical one. SetGate takes nanoseconds for the
   older intensified cameras; SetDDGTimes takes the external output's delay
   in nanoseconds and the gate delay and width in picoseconds.
   UpdateDDGTimings re-sends the USB gated camera's gate and outputs while an
   externally triggered stepped kinetic series runs. */
KELVO_API unsigned int SetDDGGateTime(kelvou64 delay, kelvou64 width);
KELVO_API unsigned int GetDDGGateTime(kelvou64* delay, kelvou64* width);
KELVO_API unsigned int SetDDGExternalOutputTime(kelvou32 index, kelvou64 delay, kelvou64 width);
KELVO_API unsigned int GetDDGExternalOutputTime(kelvou32 index, kelvou64* delay, kelvou64* width);
KELVO_API unsigned int SetDDGExternalOutputEnabled(kelvou32 index, kelvou32 state);
KELVO_API unsigned int GetDDGExternalOutputEnabled(kelvou32 index, kelvou32* state);
KELVO_API unsigned int SetDDGExternalOutputPolarity(kelvou32 index, kelvou32 polarity);
KELVO_API unsigned int GetDDGExternalOutputPolarity(kelvou32 index, kelvou32* polarity);
KELVO_API unsigned int SetExternalTriggerTermination(kelvou32 termination);
KELVO_API unsigned int GetExternalTriggerTermination(kelvou32* termination);
KELVO_API unsigned int GetNumberDDGExternalOutputs(kelvou32* number);
KELVO_API unsigned int SetDDGOpticalWidthEnabled(kelvou32 enable);
KELVO_API unsigned int GetDDGOpticalWidthEnabled(kelvou32* enable);
KELVO_API unsigned int GetDDGTTLGateWidth(kelvou64 opticalWidth, kelvou64* ttlWidth);
KELVO_API unsigned int SetGate(float delay, float width, float step);
KELVO_API unsigned int SetDDGTimes(double t0, double t1, double t2);
KELVO_API unsigned int UpdateDDGTimings(void);

/* Integrate-on-chip (a train of gate pulses within one exposure; frequency
   in hertz, period in picoseconds, trigger 0 or 1) and the per-frame steps
   of the gate delay and width (modes 0 constant, 1 exponential,
   2 logarithmic, 3 linear, 100 no step, each mode with its own coefficient
   pair), recorded for the next preparation; and whether each external output
   follows the delay step. The pulse counts count 32 bits. */
KELVO_API unsigned int SetDDGIOC(int state);
KELVO_API unsigned int SetDDGIOCNumber(unsigned long pulses);
KELVO_API unsigned int SetDDGIOCFrequency(double frequency);
KELVO_API unsigned int SetDDGIOCPeriod(kelvou64 period);
KELVO_API unsigned int SetDDGIOCTrigger(kelvou32 trigger);
KELVO_API unsigned int GetDDGIOC(int* state);
KELVO_API unsigned int GetDDGIOCNumberRequested(kelvou32* pulses);
KELVO_API unsigned int GetDDGIOCNumber(unsigned long* pulses);
KELVO_API unsigned int GetDDGIOCFrequency(double* frequency);
KELVO_API unsigned int GetDDGIOCPeriod(kelvou64* period);
KELVO_API unsigned int GetDDGIOCTrigger(kelvou32* trigger);
KELVO_API unsigned int GetDDGIOCPulses(int* pulses);
KELVO_API unsigned int SetDDGStepMode(kelvou32 mode);
KELVO_API unsigned int SetDDGStepCoefficients(kelvou32 mode, double p1, double p2);
KELVO_API unsigned int GetDDGStepMode(kelvou32* mode);
KELVO_API unsigned int GetDDGStepCoefficients(kelvou32 mode, double* p1, double* p2);
KELVO_API unsigned int SetDDGWidthStepMode(kelvou32 mode);
KELVO_API unsigned int SetDDGWidthStepCoefficients(kelvou32 mode, double p1, double p2);
KELVO_API unsigned int GetDDGWidthStepMode(kelvou32* mode);
KELVO_API unsigned int GetDDGWidthStepCoefficients(kelvou32 mode, double* p1, double* p2);
KELVO_API unsigned int SetDDGGateStep(double step);
KELVO_API unsigned int SetDDGVariableGateStep(int mode, double p1, double p2);
KELVO_API unsigned int SetDDGExternalOutputStepEnabled(kelvou32 index, kelvou32 enable);
KELVO_API unsigned int GetDDGExternalOutputStepEnabled(kelvou32 index, kelvou32* enable);

/* Preset modes: named sets of camera settings (amplifier, EM gain, readout
   rate, shift speed, clock amplitude, pre-amp gain, frame transfer) in the
   read-only preset file and the caller's user file, a plain file name in the
   working directory. MD_Initialize loads them for the current camera. Names,
   descriptions, values and file names hold 1 to 255 characters. A list of
   mode or parameter names is each name followed by a comma, then a
   terminator; the caller's list buffer holds KELVO_MD_LIST_BYTES bytes
   (64 names of 255 characters with their commas, and the terminator). The
   calls run on one thread at a time. */
#define KELVO_MD_LIST_BYTES 16385
KELVO_API unsigned int MD_Initialize(const char* pcFilename, unsigned int uiFileNameLen);
KELVO_API unsigned int MD_EnableMode(const char* pcModeName);
KELVO_API unsigned int MD_IsPreSetModeAvailable(const char* pcModeName);
KELVO_API unsigned int MD_GetModeAcqParams(const char* pcModeName, char* pcListOfParams);
KELVO_API unsigned int MD_GetUserModeNames(char* pcListOfModes);
KELVO_API unsigned int MD_GetPreSetModeNames(char* pcListOfModes);
KELVO_API unsigned int MD_GetNumberOfUserModes(unsigned int* puiNumberOfModes);
KELVO_API unsigned int MD_GetNumberOfPreSetModes(unsigned int* puiNumberOfModes);
KELVO_API unsigned int MD_GetNumberOfAcqParams(const char* pcModeName, unsigned int* puiNumberOfParams);
KELVO_API unsigned int MD_AddMode(char* pcModeName, unsigned int uiModeNameLen, char* pcModeDescription,
                                  unsigned int uiModeDescriptionLen);
KELVO_API unsigned int MD_WriteToFile(const char* pcFileName, unsigned int uiFileNameLen);
KELVO_API unsigned int MD_DeleteMode(const char* pcModeName, unsigned int uiModeNameLen);
KELVO_API unsigned int MD_SetInt(const char* pcModeName, const char* pcModeParam, int iIntValue);
KELVO_API unsigned int MD_SetFloat(const char* pcModeName, const char* pcModeParam, float fFloatValue);
KELVO_API unsigned int MD_SetString(const char* pcModeName, const char* pcModeParam, char* pcStringValue,
                                    unsigned int uiStringLen);
KELVO_API unsigned int MD_GetInt(const char* pcModeName, const char* pcModeParam, int* piIntValue);
KELVO_API unsigned int MD_GetFloat(const char* pcModeName, const char* pcModeParam, float* pfFloatValue);
/* Writes at most uiStringLen - 1 characters and a terminator, the rest of
   the buffer zeros; a value that did not fit answers STATUS_BUFFER_TOO_SMALL
   with the cut text. */
KELVO_API unsigned int MD_GetString(const char* pcModeName, const char* pcModeParam, char* pcStringValue,
                                    unsigned int uiStringLen);

/* The DDG Lite pulse generator of some USB intensified cameras: three
   channels of pulse trains, times in seconds (counted inside in steps of
   25 ns, so the getters report the quantised values). The control bytes go
   to the camera at once; the times and pulse counts at the next preparation. */
#ifndef KT_DDGLITE_CHANNEL_ID_DEFINED
#define KT_DDGLITE_CHANNEL_ID_DEFINED
typedef enum {
  DDGLite_ChannelA = 0x40000000,
  DDGLite_ChannelB = 0x40000001,
  DDGLite_ChannelC = 0x40000002
} KT_DDGLiteChannelId;
#endif
KELVO_API unsigned int SetDDGLiteGlobalControlByte(unsigned char control);
KELVO_API unsigned int SetDDGLiteControlByte(KT_DDGLiteChannelId channel, unsigned char control);
KELVO_API unsigned int GetDDGLiteGlobalControlByte(unsigned char* control);
KELVO_API unsigned int GetDDGLiteControlByte(KT_DDGLiteChannelId channel, unsigned char* control);
KELVO_API unsigned int SetDDGLiteInitialDelay(KT_DDGLiteChannelId channel, float delay);
KELVO_API unsigned int SetDDGLitePulseWidth(KT_DDGLiteChannelId channel, float width);
KELVO_API unsigned int SetDDGLiteInterPulseDelay(KT_DDGLiteChannelId channel, float delay);
KELVO_API unsigned int SetDDGLitePulsesPerExposure(KT_DDGLiteChannelId channel, kelvou32 pulses);
KELVO_API unsigned int GetDDGLiteInitialDelay(KT_DDGLiteChannelId channel, float* delay);
KELVO_API unsigned int GetDDGLitePulseWidth(KT_DDGLiteChannelId channel, float* width);
KELVO_API unsigned int GetDDGLiteInterPulseDelay(KT_DDGLiteChannelId channel, float* delay);
KELVO_API unsigned int GetDDGLitePulsesPerExposure(KT_DDGLiteChannelId channel, kelvou32* pulses);

/* The current acquisition as FITS (type 0 unsigned 16-bit, 1 unsigned
   32-bit, 2 signed 16-bit, 3 signed 32-bit, 4 float pixels; the path is used
   as given), EDF (mode 0 one file, 1 one file per image) or TIFF (position 0
   every image into one file, else that image from 1; type 0 8-bit grey,
   1 16-bit grey, 2 8-bit colour from the palette file; SaveAsTiffEx's mode 0
   scales between the image's extremes, 1 between 0 and 65535).
   SaveToClipBoard is not supported. */
KELVO_API unsigned int SaveAsFITS(char* szFileTitle, int type);
KELVO_API unsigned int SaveAsEDF(char* _szPath, int _iMode);
KELVO_API unsigned int SaveAsTiff(char* path, char* palette, int position, int type);
KELVO_API unsigned int SaveAsTiffEx(char* path, char* palette, int position, int type, int _mode);
KELVO_API unsigned int SaveToClipBoard(char* palette);

/* Post-processing of the caller's buffers (signed 32-bit images, row after
   row, images one after another; sizes count values), with no camera:
   count conversion (mode 1 electrons, 2 photons), the spurious-noise filter,
   photon counting over groups of _i_NumFrames images (thresholds: two
   floats) and averaging (mode 5 recursive, 6 frame average). */
KELVO_API unsigned int PostProcessCountConvert(kelvo32* _p_inputImage, kelvo32* _p_outputImage,
                                               kelvo32 _i_OutputBufferSize, kelvo32 _i_NumImages, kelvo32 _i_baseline,
                                               kelvo32 _i_mode, kelvo32 _i_EMGain, float _f_QE, float _f_sensitivity,
                                               kelvo32 _i_height, kelvo32 _i_width);
KELVO_API unsigned int PostProcessNoiseFilter(kelvo32* _p_inputImage, kelvo32* _p_outputImage,
                                              kelvo32 _i_OutputBufferSize, kelvo32 _i_baseline, kelvo32 _i_mode,
                                              float _f_threshold, kelvo32 _i_height, kelvo32 _i_width);
KELVO_API unsigned int PostProcessPhotonCounting(kelvo32* _p_inputImage, kelvo32* _p_outputImage,
                                                 kelvo32 _i_OutputBufferSize, kelvo32 _i_NumImages,
                                                 kelvo32 _i_NumFrames, kelvo32 _i_NumberOfThresholds,
                                                 float* _f_threshold, kelvo32 _i_height, kelvo32 _i_width);
KELVO_API unsigned int PostProcessDataAveraging(kelvo32* pInputImage, kelvo32* pOutputImage,
                                                kelvo32 iOutputBufferSize, kelvo32 iNumImages,
                                                kelvo32 iAveragingFilterMode, kelvo32 _i_height, kelvo32 _i_width,
                                                kelvo32 iFrameCount, kelvo32 iAveragingFactor);

/* The current camera's spurious-noise filter (mode 0 to 6 as the camera
   offers them in real time, threshold in the mode's range) and data
   averaging (mode 0 off, 5 recursive with the averaging factor 1 to 10,
   6 frame average over the frame count 0 to 10), used from the next
   acquisition on. */
KELVO_API unsigned int Filter_SetMode(unsigned int _ui_mode);
KELVO_API unsigned int Filter_GetMode(unsigned int* _pui_mode);
KELVO_API unsigned int Filter_SetThreshold(float _f_threshold);
KELVO_API unsigned int Filter_GetThreshold(float* _pf_threshold);
KELVO_API unsigned int Filter_SetDataAveragingMode(int mode);
KELVO_API unsigned int Filter_GetDataAveragingMode(int* mode);
KELVO_API unsigned int Filter_SetAveragingFrameCount(int frames);
KELVO_API unsigned int Filter_GetAveragingFrameCount(int* frames);
KELVO_API unsigned int Filter_SetAveragingFactor(int averagingFactor);
KELVO_API unsigned int Filter_GetAveragingFactor(int* averagingFactor);

/* Spectra of several orders, each with its cubic calibration (four floats a
   spectrum, constant first), merged onto one grid of nPixel wavelengths by
   cubic spline (fit 0) or straight lines; start and step give the grid. */
KELVO_API unsigned int Merge(const kelvo32* array, kelvo32 nOrder, kelvo32 nPoint, kelvo32 nPixel, float* coeff,
                             kelvo32 fit, kelvo32 hbin, kelvo32* output, float* start, float* step);

/* Colour cameras: the newest image as red, green and blue planes (algorithm
   0 the 2 x 2, 1 the 3 x 3 demosaicing), a mosaic frame of the caller's
   demosaiced, the camera's mosaic offsets, and the white balance of three
   planes (operation 0 applies the given factors, 1 computes them, 2 and 3
   compute and apply). */
typedef struct {
  kelvo32 width;
  kelvo32 height;
  kelvo32 algorithm;
  kelvo32 xPhase;
  kelvo32 yPhase;
  kelvo32 background;
} ColorDemosaicInfo;

typedef struct {
  kelvo32 size;
  kelvo32 width;
  kelvo32 height;
  kelvo32 algorithm;
  kelvo32 left;
  kelvo32 right;
  kelvo32 top;
  kelvo32 bottom;
  kelvo32 operation;
} ColorBalanceInfo;

KELVO_API unsigned int GetMostRecentColorImage16(kelvou32 size, int algorithm, WORD* red, WORD* green, WORD* blue);
KELVO_API unsigned int DemosaicImage(WORD* input, WORD* red, WORD* green, WORD* blue, ColorDemosaicInfo* info);
KELVO_API unsigned int GetCYMGShift(int* xShift, int* yShift);
KELVO_API unsigned int WhiteBalance(WORD* red, WORD* green, WORD* blue, float* relR, float* relB,
                                   ColorBalanceInfo* info);

/* Bringing the current camera up and shutting it down. dir is the
   configuration folder holding detector.ini (null or empty: the default
   folder). Initialize claims the camera for this process, brings it up and
   applies the start-up settings; on failure the camera is left shut down.
   InitializeDevice is its first hardware step. ShutDown leaves the camera
   safe and releases it (20075 when it was not initialised). */
KELVO_API unsigned int InitializeDevice(char* dir);
KELVO_API unsigned int Initialize(char* dir);
KELVO_API unsigned int ShutDown(void);

#ifdef __cplusplus
}
#endif

#endif /* KELVO_H */
