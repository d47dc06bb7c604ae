/* Flat calls of libktcore, usable from C. ktcore.h includes this header and
   adds the classes that device libraries build on. */
#ifndef KTCOREAPI_H
#define KTCOREAPI_H

#include <stdint.h>
#include <wchar.h>

#if !defined(KTCORE_C_API)
#define KTCORE_C_API __attribute__((visibility("default")))
#endif

/* The system device needs no opening. */
#define KT_SYSTEM_HANDLE 1
#define KT_NO_HANDLE (-1)

/* Result codes of every KT_ call. */
#define KT_SUCCESS 0
#define KT_ERR_NOT_OPEN 1
#define KT_ERR_NOT_IMPLEMENTED 2
#define KT_ERR_READ_ONLY 3
#define KT_ERR_NOT_READABLE 4
#define KT_ERR_NOT_WRITABLE 5
#define KT_ERR_OUT_OF_RANGE 6
#define KT_ERR_INDEX_NOT_AVAILABLE 7
#define KT_ERR_INDEX_NOT_IMPLEMENTED 8
#define KT_ERR_EXCEEDED_MAX_STRING_LENGTH 9
#define KT_ERR_CONNECTION 10
#define KT_ERR_NO_DATA 11
#define KT_ERR_INVALID_HANDLE 12
#define KT_ERR_TIMED_OUT 13
#define KT_ERR_BUFFER_FULL 14
#define KT_ERR_INVALID_SIZE 15
#define KT_ERR_INVALID_ALIGNMENT 16
#define KT_ERR_COMM 17
#define KT_ERR_STRING_NOT_AVAILABLE 18
#define KT_ERR_STRING_NOT_IMPLEMENTED 19
#define KT_ERR_NULL_FEATURE 20
#define KT_ERR_NULL_HANDLE 21
#define KT_ERR_NULL_IMPLEMENTED_VAR 22
#define KT_ERR_NULL_READABLE_VAR 23
#define KT_ERR_NULL_READONLY_VAR 24
#define KT_ERR_NULL_WRITABLE_VAR 25
#define KT_ERR_NULL_MINVALUE 26
#define KT_ERR_NULL_MAXVALUE 27
#define KT_ERR_NULL_VALUE 28
#define KT_ERR_NULL_STRING 29
#define KT_ERR_NULL_COUNT_VAR 30
#define KT_ERR_NULL_ISAVAILABLE_VAR 31
#define KT_ERR_NULL_MAXSTRINGLENGTH 32
#define KT_ERR_NULL_EVCALLBACK 33
#define KT_ERR_NULL_QUEUE_PTR 34
#define KT_ERR_NULL_WAIT_PTR 35
#define KT_ERR_NULL_PTRSIZE 36
#define KT_ERR_NOMEMORY 37
#define KT_ERR_DEVICEINUSE 38
#define KT_ERR_DEVICENOTFOUND 39
/* KT_FinaliseLibrary: a device is still open; nothing was torn down. */
#define KT_ERR_DEVICES_STILL_OPEN 40
#define KT_ERR_HARDWARE_OVERFLOW 100

#ifdef __cplusplus
extern "C" {
#endif

/* Called on the thread that notifies the feature; the name is valid during
   the call only. The result is ignored. */
typedef int (*FeatureCallback)(int handle, const wchar_t* feature, void* context);

KTCORE_C_API int KT_InitialiseLibrary(void);
KTCORE_C_API int KT_FinaliseLibrary(void);
KTCORE_C_API int KT_Open(int deviceIndex, int* handle);
/* device: comma-separated key:value items, keys "index" and "library". */
KTCORE_C_API int KT_OpenDevice(const wchar_t* device, int* handle);
KTCORE_C_API int KT_Close(int handle);
KTCORE_C_API int KT_RegisterFeatureCallback(int handle, const wchar_t* feature,
                                            FeatureCallback callback, void* context);
KTCORE_C_API int KT_UnregisterFeatureCallback(int handle, const wchar_t* feature,
                                              FeatureCallback callback, void* context);

/* Typed feature calls. Strings are null-terminated; lengths count wide
   characters including the terminating null, and a length below 1 is
   refused with KT_ERR_INVALID_SIZE. */
KTCORE_C_API int KT_SetInt(int handle, const wchar_t* feature, int64_t value);
KTCORE_C_API int KT_GetInt(int handle, const wchar_t* feature, int64_t* value);
KTCORE_C_API int KT_GetIntMax(int handle, const wchar_t* feature, int64_t* maximum);
KTCORE_C_API int KT_GetIntMin(int handle, const wchar_t* feature, int64_t* minimum);
KTCORE_C_API int KT_SetFloat(int handle, const wchar_t* feature, double value);
KTCORE_C_API int KT_GetFloat(int handle, const wchar_t* feature, double* value);
KTCORE_C_API int KT_GetFloatMax(int handle, const wchar_t* feature, double* maximum);
KTCORE_C_API int KT_GetFloatMin(int handle, const wchar_t* feature, double* minimum);
KTCORE_C_API int KT_SetBool(int handle, const wchar_t* feature, int value);
KTCORE_C_API int KT_GetBool(int handle, const wchar_t* feature, int* value);
KTCORE_C_API int KT_SetEnumIndex(int handle, const wchar_t* feature, int index);
KTCORE_C_API int KT_SetEnumString(int handle, const wchar_t* feature, const wchar_t* string);
KTCORE_C_API int KT_GetEnumIndex(int handle, const wchar_t* feature, int* index);
KTCORE_C_API int KT_GetEnumCount(int handle, const wchar_t* feature, int* count);
KTCORE_C_API int KT_IsEnumIndexAvailable(int handle, const wchar_t* feature, int index,
                                         int* available);
KTCORE_C_API int KT_IsEnumIndexImplemented(int handle, const wchar_t* feature, int index,
                                           int* implemented);
KTCORE_C_API int KT_GetEnumStringByIndex(int handle, const wchar_t* feature, int index,
                                         wchar_t* string, int length);
KTCORE_C_API int KT_SetString(int handle, const wchar_t* feature, const wchar_t* string);
KTCORE_C_API int KT_GetString(int handle, const wchar_t* feature, wchar_t* string, int length);
KTCORE_C_API int KT_GetStringMaxLength(int handle, const wchar_t* feature, int* maxLength);
KTCORE_C_API int KT_Command(int handle, const wchar_t* feature);
KTCORE_C_API int KT_IsImplemented(int handle, const wchar_t* feature, int* implemented);
KTCORE_C_API int KT_IsReadable(int handle, const wchar_t* feature, int* readable);
KTCORE_C_API int KT_IsWritable(int handle, const wchar_t* feature, int* writable);
KTCORE_C_API int KT_IsReadOnly(int handle, const wchar_t* feature, int* readOnly);

/* Older names of the enumerated calls. */
KTCORE_C_API int KT_SetEnumerated(int handle, const wchar_t* feature, int index);
KTCORE_C_API int KT_SetEnumeratedString(int handle, const wchar_t* feature, const wchar_t* string);
KTCORE_C_API int KT_GetEnumerated(int handle, const wchar_t* feature, int* index);
KTCORE_C_API int KT_GetEnumeratedCount(int handle, const wchar_t* feature, int* count);
KTCORE_C_API int KT_IsEnumeratedIndexAvailable(int handle, const wchar_t* feature, int index,
                                               int* available);
KTCORE_C_API int KT_IsEnumeratedIndexImplemented(int handle, const wchar_t* feature, int index,
                                                 int* implemented);
KTCORE_C_API int KT_GetEnumeratedString(int handle, const wchar_t* feature, int index,
                                        wchar_t* string, int length);

/* Buffers: the application owns them; the device fills them in the order
   queued. A time-out of 0xFFFFFFFF waits without limit. */
#define KT_INFINITE 0xFFFFFFFFu
KTCORE_C_API int KT_QueueBuffer(int handle, unsigned char* buffer, int size);
KTCORE_C_API int KT_WaitBuffer(int handle, unsigned char** buffer, int* size,
                               unsigned int timeoutMs);
KTCORE_C_API int KT_Flush(int handle);
/* mode 1 switches the fill-buffer mode on, any other value off. */
KTCORE_C_API int KT_FillBufferMode(int handle, int mode);

#ifdef __cplusplus
}
#endif

#endif
