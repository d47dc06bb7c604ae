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

#ifdef __cplusplus
}
#endif

#endif /* KELVO_H */
