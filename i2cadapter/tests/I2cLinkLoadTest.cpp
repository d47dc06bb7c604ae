// The library takes the device list when it is loaded and lets everything go
// when it is unloaded, without the application calling Initialize or Finalize.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "SimUsb.h"
#include "i2clink.h"

namespace {

TEST(I2cLinkLoadTest, LoadingListsAdaptersAndUnloadingReleasesEverything) {
  SimUsb_Reset();
  SimUsb_AttachDevice(0x0ABF, 0x03ED);
  const int second = SimUsb_AttachDevice(0x0ABF, 0x03ED);
  SimUsb_AddSlave(second, 0x50, 16);

  void* library = dlopen(I2CLINK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_EQ(SimUsb_LiveContexts(), 1);
  EXPECT_EQ(SimUsb_LiveDevices(), 2);

  auto open = reinterpret_cast<decltype(&DAPI_OpenDeviceInstance)>(dlsym(library, "DAPI_OpenDeviceInstance"));
  auto write = reinterpret_cast<decltype(&DAPI_WriteI2c)>(dlsym(library, "DAPI_WriteI2c"));
  ASSERT_NE(open, nullptr);
  ASSERT_NE(write, nullptr);
  EXPECT_EQ(dlsym(library, "FindDevsByVidPid"), nullptr);

  // Left open on purpose: unloading closes it.
  const int handle = open("adapter", 1);
  ASSERT_NE(handle, -1);
  alignas(2) uint8_t storage[sizeof(UsbI2cTransfer) + 2] = {};
  auto* record = reinterpret_cast<UsbI2cTransfer*>(storage);
  record->SlaveAddr = 0x50;
  record->MemoryAddr = 3;
  record->Count = 2;
  record->Data[0] = 0x12;
  record->Data[1] = 0x34;
  EXPECT_EQ(write(handle, record), 2);
  uint8_t stored[2] = {};
  ASSERT_EQ(SimUsb_PeekSlave(second, 0x50, 3, stored, 2), 0);
  EXPECT_EQ(stored[0], 0x12);
  EXPECT_EQ(stored[1], 0x34);

  ASSERT_EQ(dlclose(library), 0);
  EXPECT_EQ(SimUsb_OpenHandles(), 0);
  EXPECT_EQ(SimUsb_ClaimedInterfaces(), 0);
  EXPECT_EQ(SimUsb_LiveDevices(), 0);
  EXPECT_EQ(SimUsb_LiveContexts(), 0);
}

}  // namespace
