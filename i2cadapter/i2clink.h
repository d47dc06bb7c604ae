/* Public interface of the USB-I2C adapter library libi2clink.

   Each I2C transaction is one USB vendor control transfer to the adapter,
   whose firmware carries out the I2C transfer. Adapters are numbered from 0 in
   the order in which USB listed them when the library was loaded (or when
   Initialize was last called). */
#ifndef I2CLINK_H
#define I2CLINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define I2CLINK_API __attribute__((visibility("default")))
#else
#define I2CLINK_API
#endif

/* One I2C transaction as the adapter expects it (little-endian, no padding:
   Data starts at byte 6). The caller sizes the record so that Count data
   bytes fit. */
typedef struct UsbI2cTransfer {
  uint8_t TransType;   /* transaction type, handed to the adapter unchanged */
  uint8_t SlaveAddr;   /* I2C slave address */
  uint16_t MemoryAddr; /* memory (register) address within the slave */
  uint16_t Count;      /* byte count of the data stage */
  uint8_t Data[];      /* written to the slave, or filled with what was read */
} UsbI2cTransfer;

/* Takes the USB device list (runs when the library is loaded); returns the
   number of USB devices listed, or a negative libusb code when listing failed.
   Calling it again takes a fresh list; handles already open stay valid. */
I2CLINK_API int Initialize(void);

/* Closes every handle still open and releases the device list and the USB
   context (runs when the library is unloaded). Calling it twice is harmless. */
I2CLINK_API void Finalize(void);

/* Opens the adapter with the given index (only the low byte counts) and
   returns its handle, or -1 when there is no such adapter or it cannot be
   opened. The device name is not used. */
I2CLINK_API int DAPI_OpenDeviceInstance(const char* deviceName, uint8_t deviceIndex);

/* Closes a handle: 1, or -1 for a handle that is not open. */
I2CLINK_API int DAPI_CloseDeviceInstance(int handle);

/* One I2C read into transfer->Data, or one I2C write from it. Result: the
   number of bytes transferred, or a negative libusb error code
   (LIBUSB_ERROR_INVALID_PARAM, -2, for a handle that is not open or a null
   record). */
I2CLINK_API int DAPI_ReadI2c(int handle, UsbI2cTransfer* transfer);
I2CLINK_API int DAPI_WriteI2c(int handle, UsbI2cTransfer* transfer);

#ifdef __cplusplus
}
#endif

#endif /* I2CLINK_H */
