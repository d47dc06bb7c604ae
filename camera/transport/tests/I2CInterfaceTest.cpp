// The camera-bus adapters hand every transfer to the controller unchanged.
#include <gtest/gtest.h>

#include <climits>

#include "DevaSysUSBI2CIO.h"
#include "FakeMicro.h"
#include "MicroI2CAdapters.h"
#include "I2cAddress.h"
#include "kelvostatus.h"

namespace {

TEST(I2CInterfaceTest, EachAdapterForwardsToItsBusOfTheController) {
  FakeMicro micro;
  micro.answer = 20081;
  TMicroI2C internal(&micro);
  TMicroExternalI2C external(&micro);
  unsigned char value = 0;
  unsigned char block[4] = {1, 2, 3, 4};

  struct Case {
    unsigned int result;
    MicroCall call;
  };
  const Case cases[] = {
      {internal.Write(0x70, 0x23, 1), {"I2CWrite", 0x70, 0x23, 1}},
      {internal.Read(0x70, 0x00, &value), {"I2CRead", 0x70, 0x00, -1, -1, &value}},
      {internal.BurstWrite(0x51, 4, block), {"I2CBurstWrite", 0x51, -1, -1, 4, block}},
      {internal.BurstRead(0x51, 4, block), {"I2CBurstRead", 0x51, -1, -1, 4, block}},
      {internal.EepromProtect(1), {"I2CEepromProtection", -1, -1, 1}},
      {external.Write(0x10, 5, 6), {"I2CWriteExternal", 0x10, 5, 6}},
      {external.Read(0x10, 5, &value), {"I2CReadExternal", 0x10, 5, -1, -1, &value}},
      {external.BurstWrite(0x10, 4, block), {"I2CBurstWriteExternal", 0x10, -1, -1, 4, block}},
      {external.BurstRead(0x10, 4, block), {"I2CBurstReadExternal", 0x10, -1, -1, 4, block}},
  };
  ASSERT_EQ(micro.calls.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].result, 20081u) << cases[i].call.name;
    EXPECT_EQ(micro.calls[i], cases[i].call) << cases[i].call.name;
  }
}

TEST(I2CInterfaceTest, ExternalBusSwitchAndExternalProtectionDoNothing) {
  FakeMicro micro;
  micro.answer = 20013;
  TMicroI2C internal(&micro);
  TMicroExternalI2C external(&micro);
  EXPECT_EQ(internal.EnableExternalBus(1), STATUS_SUCCESS);
  EXPECT_EQ(external.EnableExternalBus(0), STATUS_SUCCESS);
  EXPECT_EQ(external.EepromProtect(1), STATUS_SUCCESS);
  EXPECT_TRUE(micro.calls.empty());
}

TEST(I2CInterfaceTest, BurstLengthsBeyondTheControllersRangeAreRefused) {
  FakeMicro micro;
  TMicroI2C internal(&micro);
  unsigned char byte = 0;
  EXPECT_EQ(internal.BurstWrite(0x51, static_cast<long>(INT_MAX) + 1, &byte), STATUS_I2C_TRANSFER_FAILED);
  EXPECT_TRUE(micro.calls.empty());
}

TEST(I2CInterfaceTest, RegisterMapNamesShareValuesAcrossDevices) {
  EXPECT_EQ(Ti2cAddress::EngineFPGA, 0x70);
  EXPECT_EQ(Ti2cAddress::Clock, 0x23);
  EXPECT_EQ(Ti2cAddress::FifoControl, 0x80);
  EXPECT_EQ(Ti2cAddress::MetaData, 0x64);
  EXPECT_EQ(Ti2cAddress::MinorVersion, 0xFF);
  EXPECT_EQ(Ti2cAddress::FIFOFullFlag, 0x01);
  EXPECT_EQ(Ti2cAddress::USBICCDMCPAddress, Ti2cAddress::USBICCDGainDAC);
  EXPECT_EQ(Ti2cAddress::TessalineReset, Ti2cAddress::FPGASlave2);
  EXPECT_EQ(Ti2cAddress::HClockConfiguration, 0xAB);
}

TEST(I2CInterfaceTest, OutsideAdapterFindsNothingAndRefusesTransfers) {
  TDevaSysUSBI2CIO adapter;
  EXPECT_EQ(adapter.DeviceCount(), 0);
  EXPECT_EQ(adapter.OpenDevice(0), -1);
  TDevaSysUsbI2CIODevice device(&adapter, 0);
  unsigned char value = 0;
  EXPECT_EQ(device.Write(0x10, 1, 2), STATUS_I2C_TRANSFER_FAILED);
  EXPECT_EQ(device.Read(0x10, 1, &value), STATUS_I2C_TRANSFER_FAILED);
  unsigned long ports = 0;
  EXPECT_EQ(adapter.ReadIoPorts(0, &ports), STATUS_SUCCESS);
  EXPECT_EQ(adapter.WriteIoPorts(0, 1, 1), STATUS_SUCCESS);
}

}  // namespace
