// The transfer ring over a real transport: slot 0 brought up with Initialize
// over a simulated classic PCI card. The ring borrows the card's storage
// through the slot's transport, the budget is what the card reports, and
// frame counts reach the ring from the card through the transport's signal
// thread, as in an acquisition.
#ifndef KELVO_ACQMEM_TESTS_TRANSPORTRINGFIXTURE_H
#define KELVO_ACQMEM_TESTS_TRANSPORTRINGFIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "CircularBufferAllocator.h"
#include "CircularBufferType.h"
#include "ControllerNotices.h"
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
    controller = SlotController(0);
    ASSERT_NE(controller, nullptr);
    transport = controller->GetTransport();
    ASSERT_NE(transport, nullptr);
  }

  // The slot's controller as the stores' listener; what it hears it tells
  // notices.
  TAcquisitionMemoryStoreListener* Listener() {
    controller->*ControllerListener() = &notices;
    return controller;
  }
  void TearDown() override {
    if (controller != nullptr) controller->*ControllerListener() = nullptr;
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

  // The transport reports its frames into ring from now on, as many
  // accumulations to an image as the ring has repeats, in a series too long
  // to end; the card fills the ring's slots frame by frame.
  template <typename T>
  void ReportInto(TCircularBufferType<T>& ring) {
    repeats = ring.GetNumberRepeats();
    const int words[7] = {static_cast<int>(repeats), 1 << 30, 1, 0, 0, 0, 1};
    ASSERT_EQ(transport->SetScanParameters(words, sizeof words), STATUS_SUCCESS);
    ASSERT_NE(ring.GetNumberImages(), 0u);
    card->frameBytes = card->dataPointer[2] / ring.GetNumberImages();
    transport->SetWaitEvent(&handled);
    transport->SetCirBuffer(&ring);
  }
  // The transport reports into a ring that is not the module's own (the
  // controller's proxy of it), one frame an image; the card fills the whole
  // storage it was pointed at with each report's value.
  void ReportInto(TCircularBuffer& ring) {
    repeats = 1;
    const int words[7] = {1, 1 << 30, 1, 0, 0, 0, 1};
    ASSERT_EQ(transport->SetScanParameters(words, sizeof words), STATUS_SUCCESS);
    card->frameBytes = 0;
    transport->SetWaitEvent(&handled);
    transport->SetCirBuffer(&ring);
  }
  // The ring the transport reports into.
  TCircularBuffer* TransportsRing() const { return gblCirBuffer[0].buffer; }
  // The card writes each image since its last report into the image's slot
  // (every pixel value plus the image's number) and reports its running
  // frame count; returns once the transport's signal thread has handed the
  // count to the ring.
  void Report(unsigned int frames, uint32_t value = 0) {
    handled.Reset();
    card->PostProgress(frames / repeats, frames % repeats, value);
    ASSERT_TRUE(handled.Wait(kReportWaitMs)) << "frames " << frames;
  }

  // The controller's own listener, reached as a view of the controller.
  struct TControllerView : Micro {
    using Micro::mp_listener;
  };
  static auto ControllerListener() -> TMicroAcquisitionListener* Micro::* { return &TControllerView::mp_listener; }

  static constexpr unsigned int kStorageMiB = 48;  // the transport's storage
  static constexpr int kReportWaitMs = 60000000;  // a minute of real time at the slot's time scale
  pcisim::SimCard* card = nullptr;
  Micro* controller = nullptr;
  Device* transport = nullptr;
  TControllerNotices notices;
  unsigned int repeats = 1;
  KelvoUtility::TKelvoEvent handled{false, false};
};

#endif
