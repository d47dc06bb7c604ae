// The transfer ring over a real transport: slot 0 brought up with Initialize
// over a simulated classic PCI card. The ring borrows the card's storage
// through the slot's transport, the budget is what the card reports, and
// frame counts reach the ring from the card through the transport's signal
// thread, as in an acquisition.
#ifndef KELVO_ACQMEM_TESTS_TRANSPORTRINGFIXTURE_H
#define KELVO_ACQMEM_TESTS_TRANSPORTRINGFIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>

#include "CircularBufferAllocator.h"
#include "Device.h"
#include "InitialisedSlotFixture.h"
#include "KelvoEvent.h"
#include "Micro.h"
#include "PCIDeviceDriver.h"

class TransportRingTest : public InitialisedSlotTest {
 protected:
  void SetUp() override {
    InitialisedSlotTest::SetUp();
    card = &PlugClassicPciCard();
    // The data start at the storage's start, so the transport can lend a
    // ring the whole 48 MiB of its storage.
    card->dataOffset = 0;
    ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
    transport = SlotController(0)->GetTransport();
    ASSERT_NE(transport, nullptr);
  }
  void TearDown() override {
    // The rings of the test go before the slot does: the transport must not
    // report into one of them any more.
    if (transport != nullptr) {
      transport->SetCirBuffer(nullptr);
      transport->SetWaitEvent(nullptr);
    }
    InitialisedSlotTest::TearDown();
  }

  // The transport's ring budget in MiB, as its card reports it.
  void SetBudget(unsigned int mebibytes) { card->circularBufferSize = mebibytes; }
  // The transport's storage, which every ring it lends memory starts at.
  void* Storage() const { return card->storage; }
  // Rings the transport gave memory: each one points the card at its pixels.
  int Lendings() { return card->Requests(PCIRequest::SetDataPointer); }
  // The pixels the transport lent the last ring it gave memory.
  uint64_t LentPixels() const { return card->dataPointer[1]; }

  // The transport reports its frames into ring from now on, one frame to an
  // accumulation, in a series too long to end.
  void ReportInto(TCircularBuffer& ring) {
    const int words[7] = {1, 1 << 30, 1, 0, 0, 0, 1};
    ASSERT_EQ(transport->SetScanParameters(words, sizeof words), STATUS_SUCCESS);
    transport->SetWaitEvent(&handled);
    transport->SetCirBuffer(&ring);
  }
  // The card writes value into every pixel of the ring it was pointed at
  // and reports its running frame count; returns once the transport's signal
  // thread has handed the count to the ring.
  void Report(unsigned int frames, uint32_t value = 0) {
    handled.Reset();
    card->PostProgress(frames, 0, value);
    ASSERT_TRUE(handled.Wait(kReportWaitMs)) << "frames " << frames;
  }

  static constexpr unsigned int kStorageMiB = 48;  // the transport's storage
  static constexpr int kReportWaitMs = 60000000;  // a minute at the slot's time scale
  pcisim::SimCard* card = nullptr;
  Device* transport = nullptr;
  KelvoUtility::TKelvoEvent handled{false, false};
};

#endif
