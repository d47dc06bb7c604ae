// End-to-end acquisitions through libkelvo.so as an application loads it:
// a simulated USB camera brought up with Initialize (shut down after each
// test), the further exported calls looked up in the loaded library, a
// small image whose frames the camera sends one a transfer, and polls of
// what the library holds.
#ifndef KELVO_API_TESTS_LOADEDGATEDFIXTURE_H
#define KELVO_API_TESTS_LOADEDGATEDFIXTURE_H

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "LoadedLibraryFixture.h"

// The further exported calls the acquisition tests make, looked up in the
// loaded library under its version node.
#define KELVO_GATED_CALLS(X)                                                                                  \
  X(SetReadMode) X(SetImage) X(SetAcquisitionMode) X(SetNumberKinetics) X(SetExposureTime) X(SetTriggerMode)       \
  X(SetGateMode) X(SetDDGGateTime) X(GetDDGGateTime) X(SetDDGGateStep) X(SetDDGIOC) X(SetDDGIOCNumber)              \
  X(SetDDGIOCTrigger) X(StartAcquisition) X(AbortAcquisition) X(PrepareAcquisition) X(GetImagesPerDMA)             \
  X(GetTotalNumberImagesAcquired) X(GetAcquiredData) X(SetGain) X(GetMCPGain) X(GetFrontEndStatus)                  \
  X(GetPhosphorStatus) X(SetDDGIOCFrequency) X(UpdateDDGTimings) X(SetDDGStepMode) X(SetDDGStepCoefficients)       \
  X(SetDMAParameters) X(SetDDGWidthStepMode) X(SetDDGWidthStepCoefficients) X(SaveAsFITS)                           \
  X(SetDDGOpticalWidthEnabled) X(GetDDGIOC) X(GetDDGStepCoefficients) X(GetTECStatus) X(SetNumberAccumulations)     \
  X(SetPhotonCounting) X(SetPhotonCountingThreshold)

struct TGatedCalls {
#define KELVO_GATED_MEMBER(name) decltype(&::name) name = nullptr;
  KELVO_GATED_CALLS(KELVO_GATED_MEMBER)
#undef KELVO_GATED_MEMBER
  bool Resolve(void* handle) {
    bool all = handle != nullptr;
#define KELVO_GATED_RESOLVE(name)                                                            \
  name = reinterpret_cast<decltype(&::name)>(handle ? dlvsym(handle, #name, "KELVO") : nullptr); \
  all = all && name != nullptr;
    KELVO_GATED_CALLS(KELVO_GATED_RESOLVE)
#undef KELVO_GATED_RESOLVE
    return all;
  }
};

class LoadedGatedTest : public LoadedLibraryTest {
 protected:
  static constexpr unsigned kColumns = 32, kRows = 16, kPixels = kColumns * kRows;

  void TearDown() override {
    if (kelvo.ShutDown != nullptr) kelvo.ShutDown();
    LoadedLibraryTest::TearDown();
  }
  // Loads the library after the cameras were plugged in and brings the
  // first camera up.
  void LoadAndInitialize(const std::string& tag) {
    ASSERT_TRUE(kelvo.Load()) << dlerror();
    ASSERT_TRUE(call.Resolve(kelvo.handle));
    std::string dir = simcam::ConfigFolder(tag, "Operation=4\n");
    ASSERT_EQ(kelvo.Initialize(&dir[0]), 20002u) << Log();
  }
  // A small image, read out whole, its frames sent one a transfer.
  void SmallImage() {
    ASSERT_EQ(call.SetReadMode(4), 20002u);
    ASSERT_EQ(call.SetImage(1, 1, 1, kColumns, 1, kRows), 20002u);
    ASSERT_EQ(call.SetDMAParameters(1, 0.0f), 20002u);
  }
  // The frames as the camera sends them: perTransfer frames a transfer, or
  // as many as the library sized its transfers for (asking it prepares the
  // acquisition).
  usbsim_frame_layout Layout(unsigned frames, unsigned first = 1, kelvou32 perTransfer = 0) {
    usbsim_frame_layout l{};
    l.width = kColumns;
    l.height = kRows;
    l.bytes_per_pixel = 2;
    l.hbin = l.vbin = 1;
    l.left = l.bottom = 1;
    l.first_frame = first;
    l.frames = frames;
    if (perTransfer == 0) EXPECT_EQ(call.GetImagesPerDMA(&perTransfer), 20002u);
    l.frames_per_transfer = std::max<kelvou32>(1, perTransfer);
    return l;
  }
  // The camera sends frames (their data-ready bytes with them).
  static void Send(simcam::TSimulatedUsbCamera& camera, const usbsim_frame_layout& l) {
    camera.Sim().queue_frames(camera.Device(), &l);
    for (unsigned t = 0; t < (l.frames + l.frames_per_transfer - 1) / l.frames_per_transfer; ++t)
      camera.Sim().queue_interrupt(camera.Device(), 0x81, 1);
  }
  // Polls, in real time, until the library holds count images.
  bool Holds(int count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int total = 0;
    while (call.GetTotalNumberImagesAcquired(&total) == 20002u && total < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return total >= count;
  }
  // Polls the status, in real time, until the acquisition has ended.
  int StatusAtTheEnd() {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (kelvo.GetStatus(&status) == 20002u && status == 20072 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return status;
  }

  TGatedCalls call;
};

#endif
