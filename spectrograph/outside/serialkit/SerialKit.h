/* The USB-serial kit: the calls through which the spectrograph library finds,
   opens and talks to the outside units' USB-serial bridges. Our own layer
   (libkelvoserialkit.so.1) implements them on libftdi1. */
#ifndef KELVO_SERIALKIT_H
#define KELVO_SERIALKIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* FT_HANDLE;
typedef uint32_t FT_STATUS;

/* Statuses. */
enum {
  SERIALKIT_OK = 0,
  SERIALKIT_INVALID_HANDLE = 1,
  SERIALKIT_DEVICE_NOT_FOUND = 2,
  SERIALKIT_DEVICE_NOT_OPENED = 3,
  SERIALKIT_IO_ERROR = 4,
  SERIALKIT_INSUFFICIENT_RESOURCES = 5,
  SERIALKIT_INVALID_PARAMETER = 6,
  SERIALKIT_INVALID_BAUD_RATE = 7,
  SERIALKIT_NOT_OPENED_FOR_ERASE = 8,
  SERIALKIT_NOT_OPENED_FOR_WRITE = 9,
  SERIALKIT_FAILED_TO_WRITE_DEVICE = 10,
  SERIALKIT_EEPROM_READ_FAILED = 11,
  SERIALKIT_EEPROM_WRITE_FAILED = 12,
  SERIALKIT_EEPROM_ERASE_FAILED = 13,
  SERIALKIT_EEPROM_NOT_PRESENT = 14,
  SERIALKIT_EEPROM_NOT_PROGRAMMED = 15,
  SERIALKIT_INVALID_ARGS = 16,
  SERIALKIT_NOT_SUPPORTED = 17,
  SERIALKIT_OTHER_ERROR = 18
};

/* FT_ListDevices: with this flag the first argument receives the number of
   listed devices (uint32_t) and the second is not used. */
#define SERIALKIT_LIST_NUMBER_ONLY 0x80000000u

/* FT_Purge masks. */
#define SERIALKIT_PURGE_RECEIVE 4u
#define SERIALKIT_PURGE_TRANSMIT 8u

/* One listed device. The ID holds the vendor in its upper and the product in
   its lower 16 bits. */
typedef struct _ft_device_list_info_node {
  uint32_t flags; /* 1 when the device is open in this process */
  uint32_t type;
  uint32_t id;
  uint32_t location; /* bus number << 8 | device address */
  char serialNumber[16];
  char description[64];
  FT_HANDLE handle;
} FT_DEVICE_LIST_INFO_NODE;

/* Adds a vendor and product pair to the pairs the kit lists. */
FT_STATUS FT_SetVIDPID(uint32_t vendor, uint32_t product);
/* Takes a snapshot of the attached devices of the registered pairs. */
FT_STATUS FT_CreateDeviceInfoList(uint32_t* count);
/* Copies the snapshot into nodes; count gives their number and receives the
   number of nodes filled. */
FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t* count);
FT_STATUS FT_ListDevices(void* first, void* second, uint32_t flags);
/* Opens the device at this position of the current listing. */
FT_STATUS FT_Open(int index, FT_HANDLE* handle);
FT_STATUS FT_Close(FT_HANDLE handle);
/* Reads until count bytes arrived or the read time-out ran out; a time-out
   is not a failure: received tells what came. */
FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* received);
FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* written);
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs);
FT_STATUS FT_Purge(FT_HANDLE handle, uint32_t mask);

#ifdef __cplusplus
}
#endif

#endif
