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
   240 bytes (239 characters and the terminator); GetDICameraInfo fills a
   KelvoModelTypeInfo. */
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

#ifdef __cplusplus
}
#endif

#endif /* KELVO_H */
