/*
 * Passes bytes between the reply reader and the serial kit through one handle, which Open fills
 * and Close releases and clears. Open has to succeed before reads, writes, time-outs or purges can
 * reach a unit; GetDeviceIndex finds a list position.
 */
#include "PexarControlUSB.h"

#include <vector>

TPexarControlUSB::TPexarControlUSB() {
  FT_SetVIDPID(0x0403, 0xD493);
  FT_SetVIDPID(0x0403, 0xD491);
  FT_SetVIDPID(0x136E, 0x0017);
}

TPexarControlUSB::~TPexarControlUSB() { Close(); }

unsigned TPexarControlUSB::ListDevices(void* target, void* extra, unsigned flags) {
  return FT_ListDevices(target, extra, flags);
}

unsigned TPexarControlUSB::Open(int index) {
  unsigned status = FT_Open(index, &mHandle);
  // Without a handle the result is 1, even if the kit reported success.
  return mHandle == nullptr ? 1u : status;
}

unsigned TPexarControlUSB::Close() {
  if (mHandle != nullptr) {
    FT_Close(mHandle);
    mHandle = nullptr;
  }
  return 0;
}

unsigned TPexarControlUSB::Read(void* buffer, unsigned count, unsigned* received) {
  uint32_t got = 0;
  unsigned status = FT_Read(mHandle, buffer, count, &got);
  *received = got;
  // ReadChar looks only at the status, so a silent time-out has to become an error here.
  if (status == 0 && got == 0 && count != 0) return 4;
  return status;
}

unsigned TPexarControlUSB::Write(void* buffer, unsigned count, unsigned* written) {
  uint32_t sent = 0;
  unsigned status = FT_Write(mHandle, buffer, count, &sent);
  *written = sent;
  return status;
}

unsigned TPexarControlUSB::SetTimeouts(unsigned readMs, unsigned writeMs) {
  return FT_SetTimeouts(mHandle, readMs, writeMs);
}

unsigned TPexarControlUSB::Purge(unsigned mask) { return FT_Purge(mHandle, mask); }

// The id holds the vendor in its upper 16 bits and the product in its lower: 0x136E and 0x0017.
bool TPexarControlUSB::IsValidProduct(const FT_DEVICE_LIST_INFO_NODE& node) { return node.id == 0x136E0017u; }

int TPexarControlUSB::GetDeviceIndex() {
  uint32_t count = 0;
  if (FT_CreateDeviceInfoList(&count) != 0) return -2;
  if (count == 0) return -1;
  std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count);
  if (FT_GetDeviceInfoList(nodes.data(), &count) != 0) return -1;
  int index = -1;
  // The second kit call may change count, so the loop also stops at the vector's size.
  for (uint32_t i = 0; i < count && i < nodes.size(); ++i)
    if (IsValidProduct(nodes[i])) index = static_cast<int>(i);
  return index;
}
