// The controller's proxies over the real acquisition memory, with a
// transport that lends ring memory and records the ring it is given.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AcquisitionSetupProxy.h"
#include "BaseOnlyDevice.h"
#include "ProcessThreads.h"
#include "RingAllocatorDouble.h"
#include "StoreListenerDouble.h"

namespace {

constexpr int kCamera = 0;
constexpr unsigned int kImages = 3;
constexpr unsigned int kLength = 16;

class TRingDevice : public BaseOnlyDevice {
 public:
  TRingDevice() : BaseOnlyDevice(nullptr, kCamera) {}
  void Allocate(unsigned int*& buffer, unsigned int count) override { mMemory.Allocate(buffer, count); }
  void Allocate(unsigned short*& buffer, unsigned int count) override { mMemory.Allocate(buffer, count); }
  void Free(unsigned int* buffer) override { mMemory.Free(buffer); }
  void Free(unsigned short* buffer) override { mMemory.Free(buffer); }
  unsigned int GetCircularBufferSize(unsigned int* mebibytes) override {
    return mMemory.GetCircularBufferSize(mebibytes);
  }
  unsigned int SetCirBuffer(TCircularBuffer* buffer) override {
    mRing = buffer;
    return 0;
  }

  TRingAllocatorDouble mMemory{1};
  TCircularBuffer* mRing = nullptr;
};

class AcquisitionSetupProxyTest : public ::testing::Test {
 protected:
  TRingDevice device;
  TStoreListenerDouble listener;
  std::unique_ptr<TAcquisitionSetupProxy> proxy{new TAcquisitionSetupProxy(&device)};
};

TEST(AcquisitionSetupProxyResult, FlatResultsTranslateBack) {
  const std::pair<int, int> cases[] = {{0, 0}, {2, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}};
  for (const auto& c : cases) EXPECT_EQ(TAcquisitionSetupProxy::ProxyResult(c.first), c.second) << c.first;
  for (int other : {1, 3, 8, 99, -1}) EXPECT_NE(TAcquisitionSetupProxy::ProxyResult(other), 0) << other;
}

TEST_F(AcquisitionSetupProxyTest, AFixedThirtyTwoBitSetUpGivesProxiesOverTheModulesObjects) {
  ASSERT_EQ(proxy->SetupFixedUnsignedLong(kImages, kLength, 3, &listener, nullptr), 0);
  EXPECT_EQ(proxy->GetStoreType(), 1);
  ASSERT_NE(proxy->GetMemoryStoreUnsignedLong(), nullptr);
  ASSERT_NE(proxy->GetMemoryStoreUnsignedShort(), nullptr);
  ASSERT_NE(proxy->GetCircularBuffer(), nullptr);
  ASSERT_NE(proxy->GetCircularBufferUnsignedLong(), nullptr);
  ASSERT_NE(proxy->GetCircularBufferUnsignedShort(), nullptr);
  // Whatever the module's ring holds.
  EXPECT_TRUE(proxy->GetCircularBuffer()->IsMemoryAllocated());
  EXPECT_EQ(proxy->GetCircularBuffer()->GetNumberRepeats(), 1u);
  EXPECT_GT(proxy->GetCircularBuffer()->GetNumberImages(), kImages);

  std::vector<unsigned int> latest(kLength, 9);
  EXPECT_TRUE(proxy->GetCircularBufferUnsignedLong()->CopyLatestData(latest.data()));
  device.SetCirBuffer(proxy->GetCircularBuffer());
  device.mRing->NewImagesAcquired(3);  // one image of three repeats
  EXPECT_FALSE(proxy->GetCircularBufferUnsignedLong()->CopyLatestData(latest.data()));
  std::vector<unsigned short> latest16(kLength, 9);
  EXPECT_FALSE(proxy->GetCircularBufferUnsignedLong()->CopyLatestData(latest16.data()));
  EXPECT_EQ(latest16, std::vector<unsigned short>(kLength, 0));
  // No 16-bit ring in this set-up: nothing to copy.
  EXPECT_TRUE(proxy->GetCircularBufferUnsignedShort()->CopyLatestData(latest16.data()));

  unsigned int first = 0, last = 0;
  proxy->GetMemoryStoreUnsignedLong()->GetAvailableImages(first, last);
  EXPECT_EQ(last, 1u);
  unsigned int* pixels = proxy->GetMemoryStoreUnsignedLong()->ObtainImagePtr(0);
  ASSERT_NE(pixels, nullptr);
  proxy->GetMemoryStoreUnsignedLong()->ReleaseImagePtr(0);
  EXPECT_EQ(proxy->GetMemoryStoreUnsignedShort()->ObtainImagePtr(0), nullptr);
  const std::vector<TStoreListenerDouble::TNotice> notices = {{0, 2}};
  EXPECT_EQ(listener.Notices(), notices);
}

TEST_F(AcquisitionSetupProxyTest, FreeDropsTheRingProxiesAndTheTransportsRing) {
  ASSERT_EQ(proxy->SetupCircularBufferPointerUnsignedShort(kLength, 1, &listener), 0);
  device.SetCirBuffer(proxy->GetCircularBuffer());
  EXPECT_EQ(proxy->Free(), 0);
  EXPECT_EQ(device.mRing, nullptr);
  EXPECT_EQ(proxy->GetCircularBuffer(), nullptr);
  EXPECT_EQ(proxy->GetCircularBufferUnsignedShort(), nullptr);
  EXPECT_EQ(proxy->GetMemoryStoreUnsignedShort(), nullptr);
  EXPECT_EQ(proxy->GetStoreType(), 0);
  EXPECT_EQ(device.mMemory.mFrees, 1);
}

TEST_F(AcquisitionSetupProxyTest, AFailedSetUpLeavesNoProxyAndNoTransportRing) {
  ASSERT_EQ(proxy->SetupFixedUnsignedShort(kImages, kLength, 1, &listener, nullptr), 0);
  device.SetCirBuffer(proxy->GetCircularBuffer());
  device.mMemory.mRefuse = true;
  EXPECT_EQ(proxy->SetupFixedUnsignedLong(kImages, kLength, 1, &listener, nullptr), 3);
  EXPECT_EQ(device.mRing, nullptr);
  EXPECT_EQ(proxy->GetStoreType(), 0);
  EXPECT_EQ(proxy->GetMemoryStoreUnsignedLong(), nullptr);
  EXPECT_EQ(proxy->GetMemoryStoreUnsignedShort(), nullptr);
  EXPECT_EQ(proxy->GetCircularBuffer(), nullptr);
  EXPECT_EQ(proxy->GetCircularBufferUnsignedLong(), nullptr);
  EXPECT_EQ(proxy->GetCircularBufferUnsignedShort(), nullptr);
}

TEST_F(AcquisitionSetupProxyTest, TheConfigurationCrossesAsThirtyTwoBitWords) {
  TAcquisitionSetupProxy::TConfiguration c;
  c.mFileSize = 4294967296ull;
  c.mCompress = false;
  c.mSpoolFormat = 2;
  c.mSensitivity = 2.5f;
  c.mAccumulations = 7;
  proxy->SetConfiguration(c);
  const TAcquisitionSetupProxy::TConfiguration back = proxy->GetConfiguration();
  EXPECT_EQ(back.mFileSize, 0u);
  EXPECT_FALSE(back.mCompress);
  EXPECT_EQ(back.mSpoolFormat, 2);
  EXPECT_EQ(back.mSensitivity, 2.5f);
  EXPECT_EQ(back.mAccumulations, 7);
}

TEST_F(AcquisitionSetupProxyTest, DestroyingTheProxyStopsTheWritersAndGivesTheRingBack) {
  const int running = ThreadsOfThisProcess();
  ASSERT_EQ(proxy->SetupFixedUnsignedShort(kImages, kLength, 1, &listener, nullptr), 0);
  device.SetCirBuffer(proxy->GetCircularBuffer());
  proxy.reset();
  EXPECT_EQ(ThreadsOfThisProcess(), running - 3);
  EXPECT_EQ(device.mRing, nullptr);
  EXPECT_EQ(device.mMemory.mFrees, device.mMemory.mAllocations);
}

}  // namespace
