// The acquisition set-up calls through libkelvo.so on a classic PCI card's
// camera brought up with Initialize on the simulated card driver, whose
// stand-in library the program links: what a classic head makes of a series
// shows in the acquisition parameters the card takes, the acquisitions its
// reports end and what the retrieval calls deliver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "LoadedPciFixture.h"
#include "kelvo.h"

namespace {

#define SETUP_PCI_CALLS(X) \
  X(SetAcquisitionMode) X(SetNumberKinetics) X(SetReadMode) X(SetExposureTime) X(GetDetector) \
  X(StartAcquisition) X(AbortAcquisition) X(GetAcquiredData) X(GetTotalNumberImagesAcquired)

class AcquisitionSetupPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(SETUP_PCI_CALLS)

  // The words of the acquisition parameters the card takes: the acquisition
  // mode and the series length.
  static constexpr std::size_t kModeWord = 0, kImagesWord = 10;

  // The status once the card's reports have been read (in real time).
  int StatusAfterReports(int expected) {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (kelvo.GetStatus(&status) == 20002u && status != expected && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return status;
  }
};

// Real-time mode is a classic head's own: the camera runs in it.
TEST_F(AcquisitionSetupPciTest, RealTimeModeOnlyOnAClassicHead) {
  pcisim::SimCard& card = UpClassicCard("setup_pci_real_time");
  ASSERT_EQ(up, 20002u);
  EXPECT_EQ(SetAcquisitionMode(0), 20002u);
  ASSERT_EQ(StartAcquisition(), 20002u) << Log();
  EXPECT_EQ(ParameterSent(card, kModeWord), 0) << "the card runs in real time";
  EXPECT_EQ(AbortAcquisition(), 20002u);
}

// Time-delayed integration on a classic head reads one image before the
// series the caller asked for: the acquisition ends with the card's
// eleventh image of a series of 10, and the retrieval delivers the 10.
TEST_F(AcquisitionSetupPciTest, ClassicTimeDelayedIntegrationTakesOneImageMore) {
  pcisim::SimCard& card = UpClassicCard("setup_pci_tdi");
  ASSERT_EQ(up, 20002u);
  ASSERT_EQ(SetReadMode(4), 20002u);
  ASSERT_EQ(SetExposureTime(0.01f), 20002u);
  ASSERT_EQ(SetAcquisitionMode(9), 20002u);
  EXPECT_EQ(SetNumberKinetics(10), 20002u);
  int width = 0, height = 0;
  ASSERT_EQ(GetDetector(&width, &height), 20002u);
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

  ASSERT_EQ(StartAcquisition(), 20002u) << Log();
  EXPECT_EQ(ParameterSent(card, kImagesWord), 11) << "the card is told a series of 11";
  card.PostProgress(10, 0, 7);
  kelvo32 total = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (GetTotalNumberImagesAcquired(&total) == 20002u && total < 10 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(total, 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int status = 0;
  ASSERT_EQ(kelvo.GetStatus(&status), 20002u);
  EXPECT_EQ(status, 20072) << "10 images are not yet the series of 11";
  card.PostProgress(11, 0, 7);
  EXPECT_EQ(StatusAfterReports(20073), 20073) << "idle after the eleventh";

  std::vector<kelvo32> images(11 * pixels, -1);
  EXPECT_EQ(GetAcquiredData(images.data(), static_cast<kelvou32>(11 * pixels)), 20067u)
      << "the caller's series is 10 images";
  EXPECT_EQ(GetAcquiredData(images.data(), static_cast<kelvou32>(10 * pixels)), 20002u) << Log();
}

}  // namespace
