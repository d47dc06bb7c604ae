// The image stores: what each kind keeps, what it tells the listener (the
// controller of slot 0, brought up on a simulated PCI card), what it answers
// for images that were missed or lie outside its range, and the spooled
// store's retrieve buffers over the single-file spooler. A multi-channel file
// spooler shows when the spooled store finalises.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "CircularBufferPointerAcquisitionMemoryStore.h"
#include "CircularBufferType.h"
#include "FixedAcquisitionMemoryStore.h"
#include "KelvoTestFiles.h"
#include "KmfSpooler.h"
#include "SingleSpooler.h"
#include "SpoolRecords.h"
#include "SpooledAcquisitionMemoryStore.h"
#include "SpoolerDecorator.h"
#include "TransportRingFixture.h"

namespace {

using TNotices = std::vector<TControllerNotices::TNotice>;
using SpoolRecords::Finalised;

std::vector<unsigned short> Image(unsigned int length, unsigned short first) {
  std::vector<unsigned short> image(length);
  std::iota(image.begin(), image.end(), first);
  return image;
}

// A store allocator whose memory never comes: the process's allocation
// failing, which no switch can make (a refused allocation of the sanitised
// builds ends the program).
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

class FixedStoreTest : public TransportRingTest {
 protected:
  static constexpr unsigned int kLength = 4;
  void SetUp() override {
    TransportRingTest::SetUp();
    if (HasFatalFailure()) return;
    fixed = std::make_unique<TFixedAcquisitionMemoryStore<unsigned short>>(&allocator, Listener());
  }
  void TearDown() override {
    fixed.reset();
    TransportRingTest::TearDown();
  }
  TInternalAcquisitionMemoryStoreAllocator<unsigned short> allocator{kLength, 10};
  std::unique_ptr<TFixedAcquisitionMemoryStore<unsigned short>> fixed;
};

TEST_F(FixedStoreTest, KeepsItsImagesAndIgnoresThoseBeyondItsCapacity) {
  ASSERT_TRUE(fixed->IsMemoryAllocated());
  EXPECT_EQ(fixed->GetNumberImages(), 10u);
  EXPECT_EQ(fixed->GetImageLength(), kLength);
  for (unsigned int i = 0; i < 4; ++i) {
    auto image = Image(kLength, static_cast<unsigned short>(10 * i));
    fixed->NewImage(i, 0, image.data());
  }
  auto beyond = Image(kLength, 500);
  fixed->NewImage(12, 0, beyond.data());
  fixed->MissedImage(10, 0);
  unsigned int first = 0, last = 0;
  fixed->GetAvailableImages(first, last);
  EXPECT_EQ(std::make_pair(first, last), std::make_pair(1u, 4u));
  EXPECT_EQ(notices.Notices(), (TNotices{{0, 0}, {1, 0}, {2, 0}, {3, 0}})) << "images 12 and 10 are not told";
  std::vector<unsigned short> out(kLength);
  ASSERT_TRUE(fixed->GetData(2, out.data()));
  EXPECT_EQ(out, Image(kLength, 20));
  EXPECT_EQ(fixed->ObtainImagePtr(3), allocator.GetStore(3));
  EXPECT_FALSE(fixed->GetData(12, out.data()));
  EXPECT_EQ(fixed->ObtainImagePtr(12), nullptr);
}

TEST_F(FixedStoreTest, EachReportCopiesTheSlotAgain) {
  auto partial = Image(kLength, 1);
  auto complete = Image(kLength, 100);
  fixed->NewImage(0, 0, partial.data());
  fixed->NewImage(0, 1, complete.data());
  std::vector<unsigned short> out(kLength);
  ASSERT_TRUE(fixed->GetData(0, out.data()));
  EXPECT_EQ(out, complete);
  EXPECT_EQ(notices.Notices(), (TNotices{{0, 0}, {0, 1}}));
}

// A missed image, or one not reported yet, has no copy in the store: reading
// it fails instead of handing out whatever the memory held.
TEST_F(FixedStoreTest, MissedAndUnreportedImagesReadAsNoImage) {
  auto image = Image(kLength, 7);
  fixed->NewImage(0, 0, image.data());
  fixed->NewImage(2, 0, image.data());
  fixed->MissedImage(2, 0);  // its slot was reused after a partial report
  unsigned int first = 0, last = 0;
  fixed->GetAvailableImages(first, last);
  EXPECT_EQ(last, 3u) << "a missed image advances the range";
  EXPECT_EQ(notices.Notices(), (TNotices{{0, 0}, {2, 0}, {2, 0}}));
  std::vector<unsigned short> out(kLength, 9);
  EXPECT_FALSE(fixed->GetData(1, out.data())) << "never reported";
  EXPECT_FALSE(fixed->GetData(2, out.data())) << "missed";
  EXPECT_EQ(out, std::vector<unsigned short>(kLength, 9));
  EXPECT_EQ(fixed->ObtainImagePtr(2), nullptr);
  EXPECT_TRUE(fixed->GetData(0, out.data()));

  fixed->Reset();
  fixed->GetAvailableImages(first, last);
  EXPECT_EQ(std::make_pair(first, last), std::make_pair(1u, 0u));
  EXPECT_FALSE(fixed->GetData(0, out.data())) << "the previous acquisition's image is gone";
}

class StoreMemoryTest : public TransportRingTest {};

TEST_F(StoreMemoryTest, StoreWithoutMemoryRefusesEverything) {
  TRefusingStoreAllocator<unsigned int> allocator;
  TFixedAcquisitionMemoryStore<unsigned int> fixed(&allocator, Listener());
  TBufferedAcquisitionMemoryStore<unsigned int> buffered(&allocator, Listener());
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
  EXPECT_TRUE(notices.Notices().empty());
}

TEST_F(StoreMemoryTest, CallerBuffersHoldTheImages) {
  std::vector<unsigned int> a(3), b(3);
  unsigned int* table[] = {a.data(), b.data()};
  TExternalAcquisitionMemoryStoreAllocator<unsigned int> allocator(3, 2, table);
  TFixedAcquisitionMemoryStore<unsigned int> store(&allocator, nullptr);
  unsigned int image[3] = {5, 6, 7};
  store.NewImage(1, 0, image);
  EXPECT_EQ(b, (std::vector<unsigned int>{5, 6, 7}));
  EXPECT_EQ(allocator.GetStore(2), nullptr);
}

class BufferedStoreTest : public TransportRingTest {};

TEST_F(BufferedStoreTest, KeepsTheNewestImagesAndWrapsAround) {
  TInternalAcquisitionMemoryStoreAllocator<unsigned short> allocator(2, 3);
  TBufferedAcquisitionMemoryStore<unsigned short> store(&allocator, Listener());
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
  EXPECT_EQ(notices.Notices().size(), 6u);
}

class CircularBufferPointerStoreTest : public TransportRingTest {
 protected:
  void SetUp() override {
    TransportRingTest::SetUp();
    if (HasFatalFailure()) return;
    for (unsigned int s = 0; s < 8; ++s) {
      slots[s].assign(2, static_cast<unsigned int>(100 + s));
      pointers[s] = slots[s].data();
    }
    pointerStore = std::make_unique<TCircularBufferPointerAcquisitionMemoryStore<unsigned int>>(2, Listener());
  }
  void TearDown() override {
    pointerStore.reset();
    TransportRingTest::TearDown();
  }
  std::vector<unsigned int> slots[8];
  unsigned int* pointers[8];
  std::unique_ptr<TCircularBufferPointerAcquisitionMemoryStore<unsigned int>> pointerStore;
};

TEST_F(CircularBufferPointerStoreTest, ReadsTheImagesTheRingStillHolds) {
  pointerStore->SetBufferPointers(8, pointers);
  for (unsigned int i = 0; i < 20; ++i) pointerStore->NewImage(i, 0, nullptr);
  unsigned int first = 0, last = 0;
  pointerStore->GetAvailableImages(first, last);
  EXPECT_EQ(std::make_pair(first, last), std::make_pair(13u, 20u));
  unsigned int out[2] = {};
  EXPECT_FALSE(pointerStore->GetData(11, out)) << "slot 3 now holds image 19";
  ASSERT_TRUE(pointerStore->GetData(12, out));
  EXPECT_EQ(out[0], 104u) << "image 12 lives in slot 4";
  EXPECT_EQ(pointerStore->ObtainImagePtr(12), pointers[4]);
  EXPECT_EQ(pointerStore->ObtainImagePtr(11), nullptr);
  EXPECT_EQ(notices.Notices().size(), 20u);
}

TEST_F(CircularBufferPointerStoreTest, MissedImagesAndResetClearTheSlots) {
  pointerStore->SetBufferPointers(8, pointers);
  unsigned int* other[8] = {};
  pointerStore->SetBufferPointers(8, other);  // only the first call counts
  pointerStore->NewImage(0, 0, nullptr);
  pointerStore->MissedImage(1, 0);
  unsigned int out[2] = {};
  EXPECT_TRUE(pointerStore->GetData(0, out));
  EXPECT_FALSE(pointerStore->GetData(1, out));
  pointerStore->Reset();
  EXPECT_FALSE(pointerStore->GetData(0, out));
  unsigned int first = 0, last = 0;
  pointerStore->GetAvailableImages(first, last);
  EXPECT_EQ(std::make_pair(first, last), std::make_pair(1u, 0u));
}

TEST_F(CircularBufferPointerStoreTest, WithoutSlotsTakesNoImage) {
  EXPECT_EQ(pointerStore->GetNumberImages(), 0u);
  pointerStore->NewImage(0, 0, nullptr);
  pointerStore->SetBufferPointers(0, pointers);  // a ring of no slots
  pointerStore->NewImage(1, 0, nullptr);
  pointerStore->MissedImage(2, 0);
  unsigned int out[2] = {};
  EXPECT_FALSE(pointerStore->GetData(1, out));
  EXPECT_TRUE(notices.Notices().empty());
  EXPECT_TRUE(pointerStore->IsMemoryAllocated());
}

class SpooledStoreTest : public TransportRingTest {
 protected:
  static constexpr unsigned int kLength = 3;
  void SetUp() override {
    TransportRingTest::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(dir);
    listener = Listener();
  }
  void TearDown() override {
    TransportRingTest::TearDown();
    std::error_code error;
    std::filesystem::remove_all(dir, error);
  }
  // The images whose files the single-file spooler wrote, of the first
  // count.
  std::vector<unsigned int> Spooled(unsigned int count = 200) {
    std::vector<unsigned int> images;
    for (unsigned int i = 0; i < count; ++i)
      if (std::filesystem::exists(files.FileName(i))) images.push_back(i);
    return images;
  }

  // A multi-channel file spooler of a series of the given images under the
  // test's folder.
  std::unique_ptr<TKmfSpooler<unsigned short>> Format(const std::string& name, unsigned int images) {
    return std::make_unique<TKmfSpooler<unsigned short>>((dir + "/" + name).c_str(),
                                                         SpoolRecords::Series(kLength, images), 64);
  }

  std::string dir = KelvoTest::UniqueDir("image_store_spool");
  TSingleSpooler<unsigned short, unsigned short> files{(dir + "/").c_str()};
  TAcquisitionMemoryStoreListener* listener = nullptr;
};

// A spooler whose refused read leaves part of an image in the buffer it was
// given. No spooler of the library does, and no switch makes one do it; the
// store must not count on that. Everything else is the single-file
// spooler's.
class TScribblingSpooler : public TSpoolerDecorator<unsigned short> {
 public:
  using TSpoolerDecorator::TSpoolerDecorator;
  bool Retrieve(unsigned int image, unsigned short* data, unsigned int length) override {
    if (mSpooler->Retrieve(image, data, length)) return true;
    if (data != nullptr) std::fill(data, data + length, static_cast<unsigned short>(0xA5A5));
    return false;
  }
};

TEST_F(SpooledStoreTest, SpoolsOnlyTheLastRepeat) {
  TSpooledAcquisitionMemoryStore<unsigned short> store(10, kLength, &files, 2, listener);
  auto image = Image(kLength, 50);
  store.NewImage(5, 0, image.data());
  EXPECT_TRUE(Spooled().empty());
  store.NewImage(5, 1, image.data());
  EXPECT_EQ(Spooled(), std::vector<unsigned int>{5});
  store.NewImage(10, 1, image.data());  // beyond the series
  EXPECT_EQ(notices.Notices(), (TNotices{{5, 0}, {5, 1}}));
  std::vector<unsigned short> out(kLength);
  ASSERT_TRUE(store.GetData(5, out.data()));
  EXPECT_EQ(out, image);
  EXPECT_FALSE(store.GetData(4, out.data())) << "never spooled";
}

// The whole series through a ring: Finalise comes once, inside the report of
// the last image's last repeat, after it was spooled and before the listener
// hears of it. A finalised spooler takes no image more, so the images it
// holds are those it had when Finalise came.
TEST_F(SpooledStoreTest, FinalisesOnceOnTheLastRepeatOfTheLastImage) {
  auto spooler = Format("series", 100);
  ASSERT_TRUE(spooler->Initialize());
  // What the controller tells its listener, with whether the spooler was
  // finalised at each notice.
  struct TOrder : TControllerNotices {
    TKmfSpooler<unsigned short>* spooler = nullptr;
    std::vector<size_t> finalisesSeen;
    void NewData(unsigned int image, unsigned int repeat) override {
      finalisesSeen.push_back(Finalised(*spooler) ? 1 : 0);
      TControllerNotices::NewData(image, repeat);
    }
  } order;
  order.spooler = spooler.get();
  controller->*ControllerListener() = &order;
  TSpooledAcquisitionMemoryStore<unsigned short> store(100, kLength, spooler.get(), 2, controller);
  SetBudget(1);
  TCircularBufferType<unsigned short> ring(&store, transport, kLength, 2);
  for (unsigned int frames : {1u, 7u, 150u, 199u, 200u, 200u, 230u}) ring.NewImagesAcquired(frames);
  EXPECT_EQ(spooler->GetNumberAvailable(), 100u);
  EXPECT_TRUE(Finalised(*spooler)) << "with the 100 images";
  ASSERT_FALSE(order.finalisesSeen.empty());
  const TNotices told = order.Notices();
  controller->*ControllerListener() = nullptr;
  for (size_t n = 0; n < told.size(); ++n) {
    const bool lastDone = told[n] == TControllerNotices::TNotice{99, 1};
    EXPECT_EQ(order.finalisesSeen[n], lastDone ? 1u : 0u) << told[n].first << "/" << told[n].second;
  }
}

TEST_F(SpooledStoreTest, MissedLastImageFinalisesAfterTheListener) {
  auto spooler = Format("missed", 3);
  ASSERT_TRUE(spooler->Initialize());
  TSpooledAcquisitionMemoryStore<unsigned short> store(3, kLength, spooler.get(), 1, listener);
  store.MissedImage(1, 0);
  store.MissedImage(2, 0);
  EXPECT_EQ(spooler->GetNumberAvailable(), 0u) << "nothing was spooled";
  EXPECT_TRUE(Finalised(*spooler));
  EXPECT_EQ(notices.Notices(), (TNotices{{1, 0}, {2, 0}}));
}

TEST_F(SpooledStoreTest, ThreeRetrieveBuffersServeTheReaders) {
  TSpooledAcquisitionMemoryStore<unsigned short> store(10, kLength, &files, 1, listener);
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
  EXPECT_EQ(store.ObtainImagePtr(4), two) << "image 4 takes the buffer image 2 left";
  EXPECT_EQ(two[0], 40u) << "read from its file";
  store.ReleaseImagePtr(4);
  // Image 4's file changes: a buffer read again would show it.
  auto rewritten = Image(kLength, 700);
  {
    std::ofstream file(files.FileName(4), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(rewritten.data()), sizeof(unsigned short) * kLength);
    ASSERT_TRUE(file.good());
  }
  EXPECT_EQ(store.ObtainImagePtr(4), two);
  EXPECT_EQ(two[0], 40u) << "an unread buffer keeps its image";
  store.ReleaseImagePtr(4);

  unsigned int first = 0, last = 0;
  store.GetAvailableImages(first, last);
  EXPECT_EQ(std::make_pair(first, last), std::make_pair(1u, 6u));

  store.Reset();
  EXPECT_EQ(files.GetNumberAvailable(), 0u) << "the spooler was reset";
  auto fresh = Image(kLength, 900);
  store.NewImage(4, 0, fresh.data());
  unsigned short* again = store.ObtainImagePtr(4);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[0], 900u) << "after Reset the image is read again from the spooler";
}

// A multi-channel file spooler whose file could not be made refuses every
// image.
TEST_F(SpooledStoreTest, RefusingSpoolerLeavesNoImageToRead) {
  auto failing = Format("missing/run", 4);
  EXPECT_FALSE(failing->Initialize());
  TSpooledAcquisitionMemoryStore<unsigned short> store(4, kLength, failing.get(), 1, listener);
  auto image = Image(kLength, 1);
  for (unsigned int i = 0; i < 4; ++i) store.NewImage(i, 0, image.data());
  EXPECT_TRUE(Finalised(*failing));
  EXPECT_EQ(notices.Notices().size(), 4u) << "the listener still hears of every image";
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
  TScribblingSpooler scribbling(&files);
  TSpooledAcquisitionMemoryStore<unsigned short> store(10, kLength, &scribbling, 1, listener);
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
