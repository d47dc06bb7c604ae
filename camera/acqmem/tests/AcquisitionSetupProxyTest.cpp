// The controller's proxies over the real acquisition memory, with the
// transport of slot 0 (brought up on a simulated PCI card), which lends the
// ring its storage and reports the card's frames into the ring it is given.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AcquisitionSetupProxy.h"
#include "ProcessThreads.h"
#include "TransportRingFixture.h"

namespace {

// Drives the acquisition setup through the controller's proxy, which each fixture test gets
// freshly built over the transport with a budget of 1. A successful set-up yields a ring and a
// store; frames reported into that ring pass to the store, which notifies the listener. The other
// tests look at the way back: after Free, a failed set-up or destruction the transport must no
// longer point at the ring, and after Free or destruction its storage must be lent from the start
// again.
constexpr unsigned int kImages = 3;
constexpr unsigned int kLength = 16;

class AcquisitionSetupProxyTest : public TransportRingTest {
 protected:
  void SetUp() override {
    TransportRingTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // lines below would go on with a transport that may not be up.
    if (HasFatalFailure()) return;
    SetBudget(1);
    listener = Listener();
    proxy = std::make_unique<TAcquisitionSetupProxy>(transport);
  }
  void TearDown() override {
    // The proxy works over the transport, so it has to go before the base fixture's own tear-down.
    proxy.reset();
    TransportRingTest::TearDown();
  }
  // After the module's rings are gone, the transport lends its storage
  // again, from its start.
  void ExpectTheRingWasGivenBack() {
    // Borrows storage for a ring of its own; a loan still held by the old ring would show as a
    // first slot somewhere other than Storage().
    TCircularBufferType<unsigned int> next(nullptr, transport, kLength, 1);
    EXPECT_EQ(static_cast<void*>(next.GetImagePointer(0)), Storage()) << "the ring memory was given back";
  }

  TAcquisitionMemoryStoreListener* listener = nullptr;
  std::unique_ptr<TAcquisitionSetupProxy> proxy;
};

TEST(AcquisitionSetupProxyResult, FlatResultsTranslateBack) {
  // Each pair is a flat result and the class result it stands for: a refused ring, for example,
  // comes back as flat 5 and must read as 3.
  const std::pair<int, int> cases[] = {{0, 0}, {2, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}};
  for (const auto& c : cases) EXPECT_EQ(TAcquisitionSetupProxy::ProxyResult(c.first), c.second) << c.first;
  // Codes outside the table must not read as 0, or an unknown failure would pass for success.
  for (int other : {1, 3, 8, 99, -1}) EXPECT_NE(TAcquisitionSetupProxy::ProxyResult(other), 0) << other;
}

TEST_F(AcquisitionSetupProxyTest, AFixedThirtyTwoBitSetUpGivesProxiesOverTheModulesObjects) {
  ASSERT_EQ(proxy->SetupFixedUnsignedLong(kImages, kLength, 3, listener, nullptr), 0);
  EXPECT_EQ(proxy->GetStoreType(), 1);
  ASSERT_NE(proxy->GetMemoryStoreUnsignedLong(), nullptr);
  // The 16-bit store proxy exists in a 32-bit set-up too, so a non-null proxy does not prove a
  // store of that width; GetStoreType tells them apart.
  ASSERT_NE(proxy->GetMemoryStoreUnsignedShort(), nullptr);
  ASSERT_NE(proxy->GetCircularBuffer(), nullptr);
  ASSERT_NE(proxy->GetCircularBufferUnsignedLong(), nullptr);
  ASSERT_NE(proxy->GetCircularBufferUnsignedShort(), nullptr);
  // Whatever the module's ring holds.
  EXPECT_TRUE(proxy->GetCircularBuffer()->IsMemoryAllocated());
  EXPECT_EQ(proxy->GetCircularBuffer()->GetNumberRepeats(), 1u);
  EXPECT_GT(proxy->GetCircularBuffer()->GetNumberImages(), kImages);

  std::vector<unsigned int> latest(kLength, 9);
  // True means nothing was copied: no frame has been reported yet. Once a frame is in, the same
  // call returns false.
  EXPECT_TRUE(proxy->GetCircularBufferUnsignedLong()->CopyLatestData(latest.data()));
  ReportInto(*proxy->GetCircularBuffer());
  Report(3);  // one image of three repeats
  EXPECT_FALSE(proxy->GetCircularBufferUnsignedLong()->CopyLatestData(latest.data()));
  // Filled with 9 so that the zeros expected below can only come from the copy, which here narrows
  // 32-bit pixels into a 16-bit buffer.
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
  // Image 0 at repeat 2: the three frames came in one report, so the listener hears once, with the
  // last repeat.
  const std::vector<TControllerNotices::TNotice> expected = {{0, 2}};
  EXPECT_EQ(notices.Notices(), expected);
}

TEST_F(AcquisitionSetupProxyTest, FreeDropsTheRingProxiesAndTheTransportsRing) {
  ASSERT_EQ(proxy->SetupCircularBufferPointerUnsignedShort(kLength, 1, listener), 0);
  // Gives the transport a pointer to the module's ring, which Free must clear before it would
  // dangle.
  transport->SetCirBuffer(proxy->GetCircularBuffer());
  EXPECT_EQ(proxy->Free(), 0);
  EXPECT_EQ(TransportsRing(), nullptr);
  EXPECT_EQ(proxy->GetCircularBuffer(), nullptr);
  EXPECT_EQ(proxy->GetCircularBufferUnsignedShort(), nullptr);
  EXPECT_EQ(proxy->GetMemoryStoreUnsignedShort(), nullptr);
  EXPECT_EQ(proxy->GetStoreType(), 0);
  ExpectTheRingWasGivenBack();
}

TEST_F(AcquisitionSetupProxyTest, AFailedSetUpLeavesNoProxyAndNoTransportRing) {
  // A good set-up comes first, so that the failing one has proxies and a transport pointer to
  // drop.
  ASSERT_EQ(proxy->SetupFixedUnsignedShort(kImages, kLength, 1, listener, nullptr), 0);
  transport->SetCirBuffer(proxy->GetCircularBuffer());
  // A budget beyond the transport's storage: the transport refuses the ring.
  SetBudget(kStorageMiB + 1);
  EXPECT_EQ(proxy->SetupFixedUnsignedLong(kImages, kLength, 1, listener, nullptr), 3);
  EXPECT_EQ(TransportsRing(), nullptr);
  EXPECT_EQ(proxy->GetStoreType(), 0);
  EXPECT_EQ(proxy->GetMemoryStoreUnsignedLong(), nullptr);
  EXPECT_EQ(proxy->GetMemoryStoreUnsignedShort(), nullptr);
  EXPECT_EQ(proxy->GetCircularBuffer(), nullptr);
  EXPECT_EQ(proxy->GetCircularBufferUnsignedLong(), nullptr);
  EXPECT_EQ(proxy->GetCircularBufferUnsignedShort(), nullptr);
}

TEST_F(AcquisitionSetupProxyTest, TheConfigurationCrossesAsThirtyTwoBitWords) {
  TAcquisitionSetupProxy::TConfiguration c;
  // This is 2 to the power 32, whose low 32 bits are all zero, so a single 32-bit word brings back
  // 0.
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
  // Counted with the proxy already built by SetUp, so its three threads are included and the count
  // must fall by three once it is destroyed.
  const int running = ThreadsOfThisProcess();
  ASSERT_EQ(proxy->SetupFixedUnsignedShort(kImages, kLength, 1, listener, nullptr), 0);
  transport->SetCirBuffer(proxy->GetCircularBuffer());
  proxy.reset();
  EXPECT_EQ(ThreadsOfThisProcess(), running - 3);
  EXPECT_EQ(TransportsRing(), nullptr);
  ExpectTheRingWasGivenBack();
}

}  // namespace
