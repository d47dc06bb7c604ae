/* Control side of the libusb-1.0 stand-in: tests attach simulated USB-I2C
   adapters, give them I2C slave memories, inject failures and read back what
   the library under test sent. The libusb-1.0 calls themselves are served by
   the same shared object under the real soname. */
#ifndef SIM_USB_H
#define SIM_USB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The set-up packet and time-out of the latest control transfer. */
typedef struct SimUsbSetup {
  uint8_t bmRequestType;
  uint8_t bRequest;
  uint16_t wValue;
  uint16_t wIndex;
  uint16_t wLength;
  unsigned int timeout;
  int device; /* number of the attached device that received it */
} SimUsbSetup;

/* Detaches every device and clears injected failures and the transfer record.
   Objects the library still holds stay valid until it releases them. */
void SimUsb_Reset(void);

/* Attaches a device; devices are listed in the order they were attached.
   Returns its number (0, 1, ...). */
int SimUsb_AttachDevice(uint16_t vendorId, uint16_t productId);

/* Gives an attached device an I2C slave memory of `size` bytes (zero-filled).
   Returns 0, or -1 for an unknown device. */
int SimUsb_AddSlave(int device, uint8_t address, uint32_t size);

/* Direct access to a slave memory, bypassing USB. Return 0, or -1 when the
   device, slave or range does not exist. */
int SimUsb_PeekSlave(int device, uint8_t address, uint32_t offset, uint8_t* out, uint32_t length);
int SimUsb_PokeSlave(int device, uint8_t address, uint32_t offset, const uint8_t* in, uint32_t length);

/* The far side of a simulated USB-serial chip: what the host writes to the
   chip's bulk-out endpoint is handed to `received`; `send` fills at most
   `max` bytes of what the far side has to say and returns how many. */
typedef struct SimUsbSerialPeer {
  void* context;
  void (*received)(void* context, const uint8_t* data, uint32_t length);
  uint32_t (*send)(void* context, uint8_t* out, uint32_t max);
} SimUsbSerialPeer;

/* Attaches a USB-serial chip (a single-port chip of 64-byte packets whose
   bulk-in packets start with two modem status bytes). Its vendor requests
   (reset, baud rate, latency, purges, ...) are accepted and logged. A null
   peer makes a chip with nothing behind it: writes vanish, reads stay
   empty. The peer must outlive the attachment (SimUsb_Reset ends it).
   Returns the device number. */
int SimUsb_AttachSerialChip(uint16_t vendorId, uint16_t productId, const SimUsbSerialPeer* peer);

/* The vendor requests a serial chip received, oldest first: copies at most
   `max` into `out` and returns how many there were in all. */
int SimUsb_SerialControlLog(int device, SimUsbSetup* out, int max);

/* The time-outs of the latest bulk-in and bulk-out transfers a serial chip
   received (0 before the first). Returns 0, or -1 for an unknown device. */
int SimUsb_SerialBulkTimeouts(int device, unsigned int* in, unsigned int* out);

/* Failure injection with libusb error codes; 0 switches it off. A transfer
   error fails control and bulk transfers alike. */
void SimUsb_SetListError(int error);
void SimUsb_SetOpenError(int device, int error);
void SimUsb_SetTransferError(int device, int error);

/* The latest control transfer: 0 and `*out` filled, or -1 when none came. */
int SimUsb_LastSetup(SimUsbSetup* out);
int SimUsb_TransferCount(void);

/* Live libusb objects: contexts not exited, device objects still referenced,
   handles not closed, interfaces claimed and not released. */
int SimUsb_LiveContexts(void);
int SimUsb_LiveDevices(void);
int SimUsb_OpenHandles(void);
int SimUsb_ClaimedInterfaces(void);

#ifdef __cplusplus
}
#endif

#endif /* SIM_USB_H */
