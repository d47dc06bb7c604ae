/* Reader library of the multi-channel image file (KMF): loads one file from a
 * path or from a byte array and answers queries about its data sources,
 * frames, sub-images, header properties, record versions and pixel
 * calibration. One file is loaded at a time; calls must not overlap. Every
 * call returns one of the KTKMF_ result codes below. */
#ifndef KTKMFIO_H
#define KTKMFIO_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KTKMF_API __attribute__((visibility("default")))
#else
#define KTKMF_API
#endif

typedef enum {
  KTKMF_Signal = 0x40000000,
  KTKMF_Reference = 0x40000001,
  KTKMF_Background = 0x40000002,
  KTKMF_Live = 0x40000003,
  KTKMF_Source = 0x40000004
} KTKMF_DataSource;

typedef enum {
  KTKMF_File = 0x40000000,
  KTKMF_NimboImage = 0x40000001,
  KTKMF_CalibImage = 0x40000002,
  KTKMF_KelvoImage = 0x40000003
} KTKMF_StructureElement;

typedef enum { KTKMF_ReadAll = 0x40000000, KTKMF_ReadHeaderOnly = 0x40000001 } KTKMF_ReadMode;

typedef enum { KTKMF_CalibX = 0x40000000, KTKMF_CalibY = 0x40000001, KTKMF_CalibZ = 0x40000002 } KTKMF_CalibrationAxis;

typedef enum {
  KTKMF_TypeU8 = 1,
  KTKMF_TypeInt32 = 0x40000002,
  KTKMF_TypeU32 = 0x40000003,
  KTKMF_TypeU64 = 0x40000005,
  KTKMF_TypeFloat = 0x40000006,
  KTKMF_TypeDouble = 0x40000007,
  KTKMF_TypeText = 0x40000008
} KTKMF_PropertyType;

#define KTKMF_SUCCESS 22002u
#define KTKMF_LOAD_FAILED 22003u
#define KTKMF_NOT_LOADED 22004u
#define KTKMF_STREAM_ERROR 22006u
#define KTKMF_SOURCE_ABSENT 22007u
#define KTKMF_PARAM1_INVALID 22101u
#define KTKMF_PARAM2_INVALID 22102u
#define KTKMF_PARAM3_INVALID 22103u
#define KTKMF_PARAM4_INVALID 22104u
#define KTKMF_PARAM5_INVALID 22105u
#define KTKMF_PARAM6_INVALID 22106u
#define KTKMF_PARAM7_INVALID 22107u
#define KTKMF_PARAM8_INVALID 22108u

KTKMF_API unsigned int KTKMF_ReadFromFile(const char* path);
/* The bytes are read in place: keep them valid until the file is closed or
 * another one is loaded. */
KTKMF_API unsigned int KTKMF_ReadFromByteArray(const unsigned char* bytes, unsigned int length);
KTKMF_API unsigned int KTKMF_SetFileAccessMode(KTKMF_ReadMode mode);
KTKMF_API unsigned int KTKMF_GetStructureVersion(KTKMF_StructureElement element, unsigned int* high,
                                                 unsigned int* low);
KTKMF_API unsigned int KTKMF_IsDataSourcePresent(KTKMF_DataSource source, int* present);
KTKMF_API unsigned int KTKMF_IsLoaded(int* loaded);
KTKMF_API unsigned int KTKMF_GetFrameSize(KTKMF_DataSource source, unsigned int* pixels);
KTKMF_API unsigned int KTKMF_GetNumberFrames(KTKMF_DataSource source, unsigned int* frames);
KTKMF_API unsigned int KTKMF_GetNumberSubImages(KTKMF_DataSource source, unsigned int* count);
KTKMF_API unsigned int KTKMF_GetSubImageInfo(KTKMF_DataSource source, unsigned int index, unsigned int* left,
                                             unsigned int* bottom, unsigned int* right, unsigned int* top,
                                             unsigned int* hBin, unsigned int* vBin);
/* size counts floats. */
KTKMF_API unsigned int KTKMF_GetAllFrames(KTKMF_DataSource source, float* buffer, unsigned int size);
KTKMF_API unsigned int KTKMF_GetFrame(KTKMF_DataSource source, unsigned int index, float* buffer,
                                      unsigned int size);
/* size counts bytes; the text is always terminated within it. */
KTKMF_API unsigned int KTKMF_GetPropertyValue(KTKMF_DataSource source, const char* name, char* buffer,
                                              unsigned int size);
KTKMF_API unsigned int KTKMF_GetPropertyType(KTKMF_DataSource source, const char* name,
                                             KTKMF_PropertyType* type);
KTKMF_API unsigned int KTKMF_CloseFile(void);
KTKMF_API unsigned int KTKMF_GetDataStartBytePosition(KTKMF_DataSource source, long long* position);
KTKMF_API unsigned int KTKMF_GetPixelCalibration(KTKMF_DataSource source, KTKMF_CalibrationAxis axis, int pixel,
                                                 double* value);

#ifdef __cplusplus
}
#endif

#endif
