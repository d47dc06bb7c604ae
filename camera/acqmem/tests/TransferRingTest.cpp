// The transfer ring over the slot's transport: slot sizing over the
// transport's budget, frame counts turned into new and missed images, the
// newest-image copy, and the rings that get no memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CircularBufferType.h"
#include "RingRecorder.h"
#include "TransportRingFixture.h"

namespace {

class TransferRingTest : public TransportRingTest {};

TEST_F(TransferRingTest, SlotsRoundToWholeWordsAndFillTheBudget) {
  struct Case {
    bool sixteenBit;
    unsigned int imageLength, mebibytes;
    unsigned int slots;
    uint64_t allocated;  // pixels asked of the allocator
  };
  const Case cases[] = {
      {true, 1001, 48, 25115, 25115ull * 1002},  // 50,331,648 / 2004
      {true, 1000, 1, 524, 524ull * 1000},
      {false, 1001, 48, 12570, 12570ull * 1001},  // 32-bit slots are not rounded
      {false, 262144, 1, 1, 262144},             // exactly the budget
  };
  for (const Case& c : cases) {
    SetBudget(c.mebibytes);
    const int lendings = Lendings();
    if (c.sixteenBit) {
      TRingRecorder<unsigned short> listener;
      TCircularBufferType<unsigned short> ring(&listener, transport, c.imageLength, 1);
      EXPECT_EQ(ring.GetNumberImages(), c.slots) << c.imageLength;
      EXPECT_EQ(ring.GetImagePointer(1) - ring.GetImagePointer(0), c.imageLength + c.imageLength % 2);
      EXPECT_EQ(static_cast<void*>(ring.GetImagePointer(0)), Storage());
    } else {
      TRingRecorder<unsigned int> listener;
      TCircularBufferType<unsigned int> ring(&listener, transport, c.imageLength, 1);
      EXPECT_EQ(ring.GetNumberImages(), c.slots) << c.imageLength;
      EXPECT_TRUE(ring.IsMemoryAllocated());
      EXPECT_EQ(static_cast<void*>(ring.GetImagePointer(0)), Storage());
    }
    EXPECT_EQ(Lendings(), lendings + 1) << c.imageLength;
    EXPECT_EQ(LentPixels(), c.allocated) << c.imageLength;
    // The memory stays the transport's: once the ring is gone, the next one
    // is lent the same storage.
    TRingRecorder<unsigned int> nextListener;
    TCircularBufferType<unsigned int> next(&nextListener, transport, 1, 1);
    EXPECT_EQ(static_cast<void*>(next.GetImagePointer(0)), Storage()) << "the ring gives its memory back when it goes";
  }
}

TEST_F(TransferRingTest, EveryImageWithANewFrameIsReportedWithItsRepeat) {
  SetBudget(1);
  TRingRecorder<unsigned short> listener;
  TCircularBufferType<unsigned short> ring(&listener, transport, 8, 3);
  ring.NewImagesAcquired(2);
  EXPECT_EQ(listener.Take(), "new 0/1");
  ring.NewImagesAcquired(3);
  EXPECT_EQ(listener.Take(), "new 0/2");
  ring.NewImagesAcquired(7);
  EXPECT_EQ(listener.Take(), "new 1/2 new 2/0");
  ring.NewImagesAcquired(7);
  EXPECT_EQ(listener.Take(), "new 2/0") << "the incomplete image is handed on again";
  ring.NewImagesAcquired(9);
  EXPECT_EQ(listener.Take(), "new 2/2");
  ring.NewImagesAcquired(9);
  EXPECT_EQ(listener.Take(), "") << "a complete image is not handed on twice";
}

TEST_F(TransferRingTest, ImagesWhoseSlotWasReusedAreMissed) {
  SetBudget(1);
  TRingRecorder<unsigned int> listener;
  // 4 slots of 65536 pixels in 1 MiB.
  TCircularBufferType<unsigned int> ring(&listener, transport, 65536, 1);
  ASSERT_EQ(ring.GetNumberImages(), 4u);
  ring.NewImagesAcquired(10);
  EXPECT_EQ(listener.mReports.size(), 10u);
  EXPECT_EQ(listener.mReports[9].data, ring.GetImagePointer(1)) << "image 9 lives in slot 1";
  EXPECT_EQ(listener.Take(),
            "missed 0/0 missed 1/0 missed 2/0 missed 3/0 missed 4/0 missed 5/0 new 6/0 new 7/0 new 8/0 new 9/0");
  ring.NewImagesAcquired(10);
  EXPECT_EQ(listener.Take(), "");
}

TEST_F(TransferRingTest, MissedImagesCarryTheLastRepeat) {
  SetBudget(1);
  TRingRecorder<unsigned int> listener;
  TCircularBufferType<unsigned int> ring(&listener, transport, 65536, 2);
  ring.NewImagesAcquired(1);
  EXPECT_EQ(listener.Take(), "new 0/0");
  ring.NewImagesAcquired(11);  // images 0 to 5, the newest with one frame
  EXPECT_EQ(listener.Take(), "missed 0/1 missed 1/1 new 2/1 new 3/1 new 4/1 new 5/0");
}

TEST_F(TransferRingTest, NewestImageCopyConvertsThePixelWidth) {
  SetBudget(1);
  TRingRecorder<unsigned int> wideListener;
  TCircularBufferType<unsigned int> wide(&wideListener, transport, 3, 2);
  unsigned short narrowOut[3] = {7, 7, 7};
  EXPECT_EQ(wide.CopyLatestData(narrowOut), 1) << "no frame yet";
  EXPECT_EQ(narrowOut[0], 7u);
  unsigned int* slot1 = wide.GetImagePointer(1);
  slot1[0] = 0x12345u;
  slot1[1] = 0xFFFFFFFFu;
  slot1[2] = 5;
  wide.NewImagesAcquired(3);  // newest: image 1, incomplete
  EXPECT_EQ(wide.CopyLatestData(narrowOut), 0);
  EXPECT_EQ(std::vector<unsigned short>(narrowOut, narrowOut + 3), (std::vector<unsigned short>{0x2345, 0xFFFF, 5}));
  unsigned int wideOut[3] = {};
  EXPECT_EQ(wide.CopyLatestData(wideOut), 0);
  EXPECT_EQ(wideOut[0], 0x12345u);
  wide.Reset();
  EXPECT_EQ(wide.CopyLatestData(wideOut), 1) << "Reset starts the count again";

  // The same transport lends the 16-bit ring the memory the wide one is
  // done with.
  TRingRecorder<unsigned short> narrowListener;
  TCircularBufferType<unsigned short> narrow(&narrowListener, transport, 2, 1);
  narrow.GetImagePointer(0)[0] = 0xFFFF;
  narrow.GetImagePointer(0)[1] = 1;
  narrow.NewImagesAcquired(1);
  EXPECT_EQ(narrow.CopyLatestData(wideOut), 0);
  EXPECT_EQ(wideOut[0], 0xFFFFu) << "widened without sign";
  EXPECT_EQ(wideOut[1], 1u);
}

TEST_F(TransferRingTest, ClearZeroesTheImagesAndLeavesTheRoundingPixel) {
  SetBudget(1);
  TRingRecorder<unsigned short> listener;
  TCircularBufferType<unsigned short> ring(&listener, transport, 3, 1);
  unsigned short* slot = ring.GetImagePointer(0);
  for (int p = 0; p < 4; ++p) slot[p] = 9;
  ring.Clear();
  EXPECT_EQ(std::vector<unsigned short>(slot, slot + 4), (std::vector<unsigned short>{0, 0, 0, 9}));
}

// A ring without memory, whether the transport refused it or no image fits
// the budget, reports nothing and offers no slot; the set-up then fails.
TEST_F(TransferRingTest, RingWithoutMemoryIsRefusedAndIgnoresReports) {
  struct Case {
    const char* what;
    unsigned int imageLength, mebibytes;
    bool refuse;  // the budget is larger than the storage
    int allocations;
  };
  const Case cases[] = {
      // A budget beyond the storage: the transport cannot lend the ring.
      {"the transport refuses", 100, kStorageMiB + 1, true, 1},
      {"image larger than the budget", 262145, 1, false, 0},
      {"no budget", 100, 0, false, 0},
      {"empty image", 0, 1, false, 0},
      {"image of 2^32 - 1 pixels", 0xFFFFFFFFu, 48, false, 0},
  };
  for (const Case& c : cases) {
    SetBudget(c.mebibytes);
    const int lendings = Lendings();
    TRingRecorder<unsigned int> listener;
    {
      TCircularBufferType<unsigned int> ring(&listener, transport, c.imageLength, 1);
      EXPECT_FALSE(ring.IsMemoryAllocated()) << c.what;
      EXPECT_EQ(Lendings(), lendings) << c.what;
      EXPECT_EQ(ring.GetImagePointer(0), nullptr) << c.what;
      ring.NewImagesAcquired(5);
      EXPECT_EQ(listener.Take(), "") << c.what;
      unsigned int out = 3;
      EXPECT_EQ(ring.CopyLatestData(&out), 1) << c.what;
      EXPECT_EQ(out, 3u) << c.what;
    }
    // The transport lends whatever its storage holds, so an unchanged count
    // of lendings shows that the ring did not ask where its slots could not
    // fit; where it asked (allocations 1), the refusal was the transport's
    // answer: the same ring within the storage is lent memory.
    if (c.allocations == 1) {
      SetBudget(kStorageMiB);
      TCircularBufferType<unsigned int> within(&listener, transport, c.imageLength, 1);
      EXPECT_TRUE(within.IsMemoryAllocated()) << c.what;
      EXPECT_EQ(static_cast<void*>(within.GetImagePointer(0)), Storage()) << c.what;
    }
  }
}

TEST_F(TransferRingTest, RepeatsOfZeroCountAsOne) {
  SetBudget(1);
  TRingRecorder<unsigned int> listener;
  TCircularBufferType<unsigned int> ring(&listener, transport, 16, 0);
  EXPECT_EQ(ring.GetNumberRepeats(), 1u);
  ring.NewImagesAcquired(2);
  EXPECT_EQ(listener.Take(), "new 0/0 new 1/0");
}

}  // namespace
