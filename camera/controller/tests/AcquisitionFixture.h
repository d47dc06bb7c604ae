// A controller on the simulated PCI card with the real acquisition memory
// behind it: the tests shape an acquisition, prepare it, and play the card's
// part by writing frames into the transfer ring and reporting them.
#ifndef KELVO_CONTROLLER_TESTS_ACQUISITIONFIXTURE_H
#define KELVO_CONTROLLER_TESTS_ACQUISITIONFIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "AcquisitionSetupProxy.h"
#include "ControllerFixture.h"
#include "Device.h"
#include "KelvoMemoryStatistics.h"
#include "SimPciDriver.h"
#include "SlotState.h"

constexpr unsigned long kScanParamsRequest = 0x40086C25;
constexpr unsigned long kScanStartRequest = 0x80086C34;

class AcquisitionTest : public ControllerFolderTest {
 protected:
  AcquisitionTest() : ControllerFolderTest("acquisition") {}
  void SetUp() override {
    ControllerFolderTest::SetUp();
    NewCard();
  }
  // A fresh card and controller: the old ones go before the new world
  // installs itself.
  void NewCard() {
    micro.reset();
    world.reset();
    world = std::make_unique<pcisim::SimPciWorld>();
    card = &StartPciCard(*world);
    micro = OpenPciController(ini);
    mFed = 0;
  }
  void TearDown() override {
    micro.reset();
    world.reset();
    KelvoUtility::TKelvoMemoryStatistics::SetAvailablePhysicalForTests(-1);
    RunTillAbortBuffer[0] = RunTillAbortUser[0] = RunTillAbortLoop[0] = 0;
    TotalAcquiredImages[0] = 0;
    ImagesRetrieved[0] = 0;
    KelvoMessagePending[0] = 0;
    ControllerFolderTest::TearDown();
  }

  // images of width × height pixels, 32-bit unless sixteen.
  Micro::TAcquisitionShape Shape(unsigned int images, unsigned int width, unsigned int height, bool sixteen = false) {
    Micro::TAcquisitionShape shape;
    shape.imageCount = images;
    shape.imageWidth = width;
    shape.sixteenBitStore = sixteen;
    shape.firstSubImage[2] = static_cast<int>(width);
    shape.firstSubImage[3] = static_cast<int>(height);
    micro->SetAcquisitionShape(shape);
    micro->SetAcquisitionPointer(nullptr, width * height);
    return shape;
  }

  // Writes each image into its ring slot (stored length pixels each) and
  // reports the frames as the card's progress would.
  template <typename T>
  void Feed(const std::vector<std::vector<T>>& images) {
    int* base = nullptr;
    ASSERT_EQ(micro->GetTransport()->GetDataPointer(&base), 20002u);
    TCircularBufferProxy* ring = micro->GetAcquisitionSetup()->GetCircularBuffer();
    ASSERT_NE(ring, nullptr);
    const size_t slot = micro->GetDataLength();
    T* pixels = reinterpret_cast<T*>(base);
    for (const std::vector<T>& image : images) {
      ASSERT_EQ(image.size(), slot);
      std::copy(image.begin(), image.end(), pixels + (mFed % ring->GetNumberImages()) * slot);
      ++mFed;
    }
    ring->NewImagesAcquired(static_cast<unsigned int>(mFed));
  }

  // length pixels counting up from first.
  template <typename T = uint32_t>
  static std::vector<T> Ramp(size_t length, uint32_t first) {
    std::vector<T> out(length);
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<T>(first + i);
    return out;
  }

  std::vector<pcisim::SimCard::Instruction> Executed(uint32_t code) {
    std::vector<pcisim::SimCard::Instruction> out;
    for (const auto& in : card->Executed())
      if (in.code == code) out.push_back(in);
    return out;
  }

  std::unique_ptr<pcisim::SimPciWorld> world;
  pcisim::SimCard* card = nullptr;
  std::unique_ptr<ControllerUnderTest> micro;

 private:
  size_t mFed = 0;
};

#endif
