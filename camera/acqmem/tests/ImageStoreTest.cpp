// The image stores: what each kind keeps, what it tells the listener, what
// it answers for images that were missed or lie outside its range, and the
// spooled store's retrieve buffers.
#include <gtest/gtest.h>

#include <numeric>
#include <utility>
#include <vector>

#include "CircularBufferPointerAcquisitionMemoryStore.h"
#include "CircularBufferType.h"
#include "FixedAcquisitionMemoryStore.h"
#include "RingAllocatorDouble.h"
#include "SpooledAcquisitionMemoryStore.h"
#include "SpoolerDoubles.h"
#include "StoreListenerDouble.h"

namespace {

using TNotices = std::vector<TStoreListenerDouble::TNotice>;

std::vector<unsigned short> Image(unsigned int length, unsigned short first) {
  std::vector<unsigned short> image(length);
  std::iota(image.begin(), image.end(), first);
  return image;
}

// A store allocator whose memory never comes.
template <typename T>
class TRefusingStoreAllocator : public TAcquisitionMemoryStoreAllocator<T> {
 public:
  bool Allocate() override { return false; }
  void Free() override {}
  bool IsAllocated() override { return false; }
  T* GetStore(unsigned int) override { return nullptr; }
  unsigned int GetImageSize() override { return 4; }
  unsigned int GetStoreLength() override { return 10; }
};

class FixedStoreTest : public ::testing::Test {
 protected:
  static constexpr unsigned int kLength = 4;
  TInternalAcquisitionMemoryStoreAllocator<unsigned short> allocator{kLength, 10};
  TStoreListenerDouble listener;
  TFixedAcquisitionMemoryStore<unsigned short> store{&allocator, &listener};
};

TEST_F(FixedStoreTest, KeepsItsImagesAndIgnoresThoseBeyondItsCapacity) {
  ASSERT_TRUE(store.IsMemoryAllocated());
  EXPECT_EQ(store.GetNumberImages(), 10u);
  EXPECT_EQ(store.GetImageLength(), kLength);
  for (unsigned int i = 0; i < 4; ++i) {
    auto image = Image(kLength, static_cast<unsigned short>(10 * i));
    store.NewImage(i, 0, image.data());
  }
  auto beyond = Image(kLength, 500);
  store.NewImage(12, 0, beyond.data());
  store.MissedImage(10, 0);
  unsigned int first = 0, last = 0;
  store.GetAvailableImages(first, last);
  EXPECT_EQ(std::make_pair(first, last), std::make_pair(1u, 4u));
  EXPECT_EQ(listener.Notices(), (TNotices{{0, 0}, {1, 0}, {2, 0}, {3, 0}})) << "images 12 and 10 are not told";
  std::vector<unsigned short> out(kLength);
  ASSERT_TRUE(store.GetData(2, out.data()));
  EXPECT_EQ(out, Image(kLength, 20));
  EXPECT_EQ(store.ObtainImagePtr(3), allocator.GetStore(3));
  EXPECT_FALSE(store.GetData(12, out.data()));
  EXPECT_EQ(store.ObtainImagePtr(12), nullptr);
}

TEST_F(FixedStoreTest, EachReportCopiesTheSlotAgain) {
  auto partial = Image(kLength, 1);
  auto complete = Image(kLength, 100);
  store.NewImage(0, 0, partial.data());
  store.NewImage(0, 1, complete.data());
  std::vector<unsigned short> out(kLength);
  ASSERT_TRUE(store.GetData(0, out.data()));
  EXPECT_EQ(out, complete);
  EXPECT_EQ(listener.Notices(), (TNotices{{0, 0}, {0, 1}}));
}

// A missed image, or one not reported yet, has no copy in the store: reading
// it fails instead of handing out whatever the memory held.
TEST_F(FixedStoreTest, MissedAndUnreportedImagesReadAsNoImage) {
  auto image = Image(kLength, 7);
  store.NewImage(0, 0, image.data());
  store.NewImage(2, 0, image.data());
  store.MissedImage(2, 0);  // its slot was reused after a partial report
  unsigned int first = 0, last = 0;
  store.GetAvailableImages(first, last);
  EXPECT_EQ(last, 3u) << "a missed image advances the range";
  EXPECT_EQ(listener.Notices(), (TNotices{{0, 0}, {2, 0}, {2, 0}}));
  std::vector<unsigned short> out(kLength, 9);
  EXPECT_FALSE(store.GetData(1, out.data())) << "never reported";
  EXPECT_FALSE(store.GetData(2, out.data())) << "missed";
  EXPECT_EQ(out, std::vector<unsigned short>(kLength, 9));
  EXPECT_EQ(store.ObtainImagePtr(2), nullptr);
  EXPECT_TRUE(store.GetData(0, out.data()));

  store.Reset();
  store.GetAvailableImages(first, last);
  EXPECT_EQ(std::make_pair(first, last), std::make_pair(1u, 0u));
  EXPECT_FALSE(store.GetData(0, out.data())) << "the previous acquisition's image is gone";
}

TEST(StoreMemoryTest, StoreWithoutMemoryRefusesEverything) {
  TRefusingStoreAllocator<unsigned int> allocator;
  TStoreListenerDouble listener;
  TFixedAcquisitionMemoryStore<unsigned int> fixed(&allocator, &listener);
  TBufferedAcquisitionMemoryStore<unsigned int> buffered(&allocator, &listener);
  for (TAcquisitionMemoryStore<unsigned int>* store :
       std::vector<TAcquisitionMemoryStore<unsigned int>*>{&fixed, &buffered}) {
    EXPECT_FALSE(store->IsMemoryAllocated());
    unsigned int pixels[4] = {1, 2, 3, 4};
    store->NewImage(0, 0, pixels);
    store->MissedImage(1, 0);
    EXPECT_FALSE(store->GetData(0, pixels));
    EXPECT_EQ(store->ObtainImagePtr(0), nullptr);
    unsigned int first = 0, last = 0;
    store->GetAvailableImages(first, last);
    EXPECT_EQ(last, 0u);
  }
  EXPECT_TRUE(listener.Notices().empty());
}

TEST(StoreMemoryTest, CallerBuffersHoldTheImages) {
  std::vector<unsigned int> a(3), b(3);
  unsigned int* table[] = {a.data(), b.data()};
  TExternalAcquisitionMemoryStoreAllocator<unsigned int> allocator(3, 2, table);
  TFixedAcquisitionMemoryStore<unsigned int> store(&allocator, nullptr);
  unsigned int image[3] = {5, 6, 7};
  store.NewImage(1, 0, image);
  EXPECT_EQ(b, (std::vector<unsigned int>{5, 6, 7}));
  EXPECT_EQ(allocator.GetStore(2), nullptr);
}

TEST(BufferedStoreTest, KeepsTheNewestImagesAndWrapsAround) {
  TInternalAcquisitionMemoryStoreAllocator<unsigned short> allocator(2, 3);
  TStoreListenerDouble listener;
  TBufferedAcquisitionMemoryStore<unsigned short> store(&allocator, &listener);
  for (unsigned short i = 0; i < 5; ++i) {
    unsigned short image[2] = {i, i};
    store.NewImage(i, 0, image);
  }
  store.MissedImage(5, 0);
  unsigned int first = 0, last = 0;
  store.GetAvailableImages(first, last);
  EXPECT_EQ(std::make_pair(first, last), std::make_pair(4u, 6u));
  unsigned short out[2] = {};
  EXPECT_FALSE(store.GetData(2, out)) << "written over by image 5's slot";
  EXPECT_TRUE(store.GetData(3, out));
  EXPECT_EQ(out[0], 3u);
  EXPECT_TRUE(store.GetData(4, out));
  EXPECT_FALSE(store.GetData(5, out)) << "missed";
  EXPECT_FALSE(store.GetData(6, out)) << "not reported yet";
  EXPECT_EQ(listener.Notices().size(), 6u);
}

class CircularBufferPointerStoreTest : public ::testing::Test {
 protected:
  CircularBufferPointerStoreTest() {
    for (unsigned int s = 0; s < 8; ++s) {
      slots[s].assign(2, static_cast<unsigned int>(100 + s));
      pointers[s] = slots[s].data();
    }
  }
  std::vector<unsigned int> slots[8];
  unsigned int* pointers[8];
  TStoreListenerDouble listener;
  TCircularBufferPointerAcquisitionMemoryStore<unsigned int> store{2, &listener};
};

TEST_F(CircularBufferPointerStoreTest, ReadsTheImagesTheRingStillHolds) {
  store.SetBufferPointers(8, pointers);
  for (unsigned int i = 0; i < 20; ++i) store.NewImage(i, 0, nullptr);
  unsigned int first = 0, last = 0;
  store.GetAvailableImages(first, last);
  EXPECT_EQ(std::make_pair(first, last), std::make_pair(13u, 20u));
  unsigned int out[2] = {};
  EXPECT_FALSE(store.GetData(11, out)) << "slot 3 now holds image 19";
  ASSERT_TRUE(store.GetData(12, out));
  EXPECT_EQ(out[0], 104u) << "image 12 lives in slot 4";
  EXPECT_EQ(store.ObtainImagePtr(12), pointers[4]);
  EXPECT_EQ(store.ObtainImagePtr(11), nullptr);
  EXPECT_EQ(listener.Notices().size(), 20u);
}

TEST_F(CircularBufferPointerStoreTest, MissedImagesAndResetClearTheSlots) {
  store.SetBufferPointers(8, pointers);
  unsigned int* other[8] = {};
  store.SetBufferPointers(8, other);  // only the first call counts
  store.NewImage(0, 0, nullptr);
  store.MissedImage(1, 0);
  unsigned int out[2] = {};
  EXPECT_TRUE(store.GetData(0, out));
  EXPECT_FALSE(store.GetData(1, out));
  store.Reset();
  EXPECT_FALSE(store.GetData(0, out));
  unsigned int first = 0, last = 0;
  store.GetAvailableImages(first, last);
  EXPECT_EQ(std::make_pair(first, last), std::make_pair(1u, 0u));
}

TEST_F(CircularBufferPointerStoreTest, WithoutSlotsTakesNoImage) {
  EXPECT_EQ(store.GetNumberImages(), 0u);
  store.NewImage(0, 0, nullptr);
  store.SetBufferPointers(0, pointers);  // a ring of no slots
  store.NewImage(1, 0, nullptr);
  store.MissedImage(2, 0);
  unsigned int out[2] = {};
  EXPECT_FALSE(store.GetData(1, out));
  EXPECT_TRUE(listener.Notices().empty());
  EXPECT_TRUE(store.IsMemoryAllocated());
}

class SpooledStoreTest : public ::testing::Test {
 protected:
  static constexpr unsigned int kLength = 3;
  TMemorySpooler<unsigned short> spooler;
  TStoreListenerDouble listener;
};

TEST_F(SpooledStoreTest, SpoolsOnlyTheLastRepeat) {
  TSpooledAcquisitionMemoryStore<unsigned short> store(10, kLength, &spooler, 2, &listener);
  auto image = Image(kLength, 50);
  store.NewImage(5, 0, image.data());
  EXPECT_TRUE(spooler.mSpooled.empty());
  store.NewImage(5, 1, image.data());
  EXPECT_EQ(spooler.mSpooled, std::vector<unsigned int>{5});
  store.NewImage(10, 1, image.data());  // beyond the series
  EXPECT_EQ(listener.Notices(), (TNotices{{5, 0}, {5, 1}}));
  std::vector<unsigned short> out(kLength);
  ASSERT_TRUE(store.GetData(5, out.data()));
  EXPECT_EQ(out, image);
  EXPECT_FALSE(store.GetData(4, out.data())) << "never spooled";
}

// The whole series through a ring: Finalise comes once, inside the report of
// the last image's last repeat, after it was spooled and before the listener
// hears of it.
TEST_F(SpooledStoreTest, FinalisesOnceOnTheLastRepeatOfTheLastImage) {
  struct TOrder : TStoreListenerDouble {
    TMemorySpooler<unsigned short>* spooler = nullptr;
    std::vector<size_t> finalisesSeen;
    void NewData(unsigned int image, unsigned int repeat) override {
      finalisesSeen.push_back(spooler->mFinaliseAfter.size());
      TStoreListenerDouble::NewData(image, repeat);
    }
  } order;
  order.spooler = &spooler;
  TSpooledAcquisitionMemoryStore<unsigned short> store(100, kLength, &spooler, 2, &order);
  TRingAllocatorDouble allocator(1);
  TCircularBufferType<unsigned short> ring(&store, &allocator, kLength, 2);
  for (unsigned int frames : {1u, 7u, 150u, 199u, 200u, 200u, 230u}) ring.NewImagesAcquired(frames);
  EXPECT_EQ(spooler.mSpooled.size(), 100u);
  EXPECT_EQ(spooler.mFinaliseAfter, std::vector<unsigned int>{100});
  ASSERT_FALSE(order.finalisesSeen.empty());
  const TNotices notices = order.Notices();
  for (size_t n = 0; n < notices.size(); ++n) {
    const bool lastDone = notices[n] == TStoreListenerDouble::TNotice{99, 1};
    EXPECT_EQ(order.finalisesSeen[n], lastDone ? 1u : 0u) << notices[n].first << "/" << notices[n].second;
  }
}

TEST_F(SpooledStoreTest, MissedLastImageFinalisesAfterTheListener) {
  TSpooledAcquisitionMemoryStore<unsigned short> store(3, kLength, &spooler, 1, &listener);
  store.MissedImage(1, 0);
  store.MissedImage(2, 0);
  EXPECT_TRUE(spooler.mSpooled.empty());
  EXPECT_EQ(spooler.mFinaliseAfter, std::vector<unsigned int>{0});
  EXPECT_EQ(listener.Notices(), (TNotices{{1, 0}, {2, 0}}));
}

TEST_F(SpooledStoreTest, ThreeRetrieveBuffersServeTheReaders) {
  TSpooledAcquisitionMemoryStore<unsigned short> store(10, kLength, &spooler, 1, &listener);
  for (unsigned short i = 0; i < 6; ++i) {
    auto image = Image(kLength, static_cast<unsigned short>(10 * i));
    store.NewImage(i, 0, image.data());
  }
  unsigned short* one = store.ObtainImagePtr(1);
  unsigned short* two = store.ObtainImagePtr(2);
  unsigned short* three = store.ObtainImagePtr(3);
  ASSERT_TRUE(one && two && three);
  EXPECT_EQ(one[0], 10u);
  EXPECT_EQ(store.ObtainImagePtr(4), nullptr) << "every buffer has a reader";
  EXPECT_EQ(store.ObtainImagePtr(2), two) << "a held image needs no second read";
  store.ReleaseImagePtr(2);
  EXPECT_EQ(store.ObtainImagePtr(4), nullptr) << "image 2 still has a reader";
  store.ReleaseImagePtr(2);
  const int reads = spooler.mRetrieves;
  EXPECT_EQ(store.ObtainImagePtr(4), two) << "image 4 takes the buffer image 2 left";
  EXPECT_EQ(two[0], 40u);
  EXPECT_EQ(spooler.mRetrieves, reads + 1);
  store.ReleaseImagePtr(4);
  EXPECT_EQ(store.ObtainImagePtr(4), two);
  EXPECT_EQ(spooler.mRetrieves, reads + 1) << "an unread buffer keeps its image";
  store.ReleaseImagePtr(4);

  unsigned int first = 0, last = 0;
  store.GetAvailableImages(first, last);
  EXPECT_EQ(std::make_pair(first, last), std::make_pair(1u, 6u));

  store.Reset();
  EXPECT_EQ(spooler.mResets, 1);
  auto fresh = Image(kLength, 900);
  store.NewImage(4, 0, fresh.data());
  unsigned short* again = store.ObtainImagePtr(4);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[0], 900u) << "after Reset the image is read again from the spooler";
}

TEST_F(SpooledStoreTest, RefusingSpoolerLeavesNoImageToRead) {
  TFailingSpooler<unsigned short> failing;
  TSpooledAcquisitionMemoryStore<unsigned short> store(4, kLength, &failing, 1, &listener);
  auto image = Image(kLength, 1);
  for (unsigned int i = 0; i < 4; ++i) store.NewImage(i, 0, image.data());
  EXPECT_EQ(failing.mFinalised, 1);
  EXPECT_EQ(listener.Notices().size(), 4u) << "the listener still hears of every image";
  std::vector<unsigned short> out(kLength);
  EXPECT_FALSE(store.GetData(0, out.data()));
  EXPECT_EQ(store.ObtainImagePtr(0), nullptr);
  unsigned int first = 0, last = 0;
  store.GetAvailableImages(first, last);
  EXPECT_EQ(std::make_pair(first, last), std::make_pair(1u, 0u));
}

// A read the spooler refuses may have written into the buffer it was given:
// that buffer no longer stands for the image it held before.
TEST_F(SpooledStoreTest, RefusedReadDoesNotPassForTheBuffersOldImage) {
  spooler.mScribbleOnRefusal = true;
  TSpooledAcquisitionMemoryStore<unsigned short> store(10, kLength, &spooler, 1, &listener);
  auto image = Image(kLength, 30);
  store.NewImage(3, 0, image.data());
  unsigned short* held = store.ObtainImagePtr(3);
  ASSERT_NE(held, nullptr);
  store.ReleaseImagePtr(3);
  // Image 8 was never spooled: the read into the free buffers fails.
  EXPECT_EQ(store.ObtainImagePtr(8), nullptr);
  unsigned short* again = store.ObtainImagePtr(3);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::vector<unsigned short>(again, again + kLength), image);
}

}  // namespace
