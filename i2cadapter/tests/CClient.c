/* A plain C client of the adapter library: the public header must serve C
   programs, which size the transaction record themselves. */
#include <stdlib.h>
#include <string.h>

#include "i2clink.h"

/* Writes `length` bytes to a slave memory through adapter `index`, reads them
   back and compares. Returns 0 when all of it worked. */
int CClientWriteReadBack(uint8_t index, uint8_t slave, uint16_t address, const uint8_t* bytes, uint16_t length) {
  int result = -1;
  UsbI2cTransfer* record = (UsbI2cTransfer*)malloc(sizeof(UsbI2cTransfer) + length);
  int handle = DAPI_OpenDeviceInstance("adapter", index);
  if (record == NULL || handle == -1) goto done;

  memset(record, 0, sizeof(UsbI2cTransfer) + length);
  record->SlaveAddr = slave;
  record->MemoryAddr = address;
  record->Count = length;
  memcpy(record->Data, bytes, length);
  if (DAPI_WriteI2c(handle, record) != length) goto done;

  memset(record->Data, 0, length);
  if (DAPI_ReadI2c(handle, record) != length) goto done;
  if (memcmp(record->Data, bytes, length) == 0) result = 0;

done:
  if (handle != -1 && DAPI_CloseDeviceInstance(handle) != 1) result = -1;
  free(record);
  return result;
}
