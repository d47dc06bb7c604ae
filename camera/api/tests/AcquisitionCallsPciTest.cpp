// The DMA figures through libkelvo.so on a classic PCI card's camera brought
// up with Initialize on the simulated card driver, whose stand-in library
// the program links: a card whose driver sizes its transfers and whose
// program carries several images a transfer packs as many images of a
// series as the seconds a transfer should last hold, up to the caller's
// limit, which the images per transfer a preparation computes show.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "LoadedPciFixture.h"
#include "kelvo.h"
#include "kelvostatus.h"

namespace {

#define ACQUISITION_PCI_CALLS(X) X(SetAcquisitionMode) X(SetNumberKinetics) X(GetImagesPerDMA) X(SetDMAParameters)

class AcquisitionCallsPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(ACQUISITION_PCI_CALLS)

  // The classic card with a driver that sizes its transfers (capability 3)
  // and a 64 MiB transfer buffer, under a program of version 160, which
  // carries several images a transfer; the camera brought up.
  void SizingCardUp(const std::string& tag) {
    pcisim::SimCard& plugged = PlugCard();
    plugged.capabilities.insert(3);
    plugged.dmaSize = 64;
    up = LoadAndBringUp(ClassicFolder(tag));
    ASSERT_EQ(up, STATUS_SUCCESS) << Log();
  }
  kelvou32 ImagesPerTransfer() {
    kelvou32 images = 0;
    EXPECT_EQ(GetImagesPerDMA(&images), STATUS_SUCCESS);
    return images;
  }
};

// A refusal of the seconds keeps the limit given with them, and a refusal of
// a seconds value that is not a number keeps the seconds: a series of 100
// images, each a cycle of some 4.3 s on the classic head, packs as many as
// 100 s of transfer hold up to the limit, and one a transfer once the
// seconds are shorter than a cycle.
TEST_F(AcquisitionCallsPciTest, DMAParametersAreKeptByTheController) {
  ASSERT_NO_FATAL_FAILURE(SizingCardUp("acquisition_dma_pci"));
  ASSERT_EQ(SetAcquisitionMode(3), STATUS_SUCCESS);
  ASSERT_EQ(SetNumberKinetics(100), STATUS_SUCCESS);
  ASSERT_EQ(SetDMAParameters(0, 100.0f), STATUS_SUCCESS);
  const kelvou32 unlimited = ImagesPerTransfer();
  EXPECT_GT(unlimited, 7u) << "100 s hold more images than any limit below";

  EXPECT_EQ(SetDMAParameters(-1, 0.1f), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetDMAParameters(5, -1.0f), STATUS_PARAM2_INVALID);
  EXPECT_EQ(ImagesPerTransfer(), 5u) << "the limit is kept";
  EXPECT_EQ(SetDMAParameters(6, std::nanf("")), STATUS_PARAM2_INVALID);
  EXPECT_EQ(ImagesPerTransfer(), 6u) << "the seconds are kept";
  EXPECT_EQ(SetDMAParameters(7, 0.5f), STATUS_SUCCESS);
  EXPECT_EQ(ImagesPerTransfer(), 1u) << "0.5 s is shorter than a cycle";
}

}  // namespace
