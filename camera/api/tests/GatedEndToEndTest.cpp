// Gated cameras end to end through libkelvo.so as an application loads it:
// the simulated USB gated camera (its external delay generator behind the
// engine's mailbox) brought up with Initialize, set through the exported
// intensifier calls and run through StartAcquisition with its transport's
// threads, then shut down.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LoadedGatedFixture.h"

namespace {

constexpr int kUsbGated = 15;
constexpr int kGaterPage = 11;
constexpr int kDDGTypeOffset = 49;

class GatedEndToEndTest : public LoadedGatedTest {
 protected:
  // The USB gated camera with its external delay generator, brought up
  // through the loaded library.
  simcam::TSimulatedUsbCamera& UpGatedCamera(uint8_t generator = 1) {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(kUsbGated);
    EXPECT_TRUE(camera.Ready());
    EXPECT_TRUE(camera.PatchEncoderPage(kGaterPage, kDDGTypeOffset, &generator, 1));
    LoadAndInitialize("gated_e2e");
    return camera;
  }
  // Polls, in real time, until the delay generator carried out count
  // packets.
  static bool Carried(simcam::TSimulatedUsbCamera& camera, std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Packets(camera).size() < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // The packets the delay generator carried out, as texts.
  static std::vector<std::string> Packets(simcam::TSimulatedUsbCamera& camera) {
    std::vector<std::string> packets;
    char text[128];
    unsigned count = 0;
    for (unsigned i = 0;; ++i) {
      const int length = camera.Sim().mailbox_packet(camera.Device(), i, text, sizeof text, &count);
      if (length < 0) return packets;
      packets.emplace_back(text, static_cast<std::size_t>(length));
    }
  }
  static std::string Setting(simcam::TSimulatedUsbCamera& camera, const char* name) {
    char text[64] = {};
    const int length = camera.Sim().mailbox_setting(camera.Device(), name, text, sizeof text);
    return length < 0 ? "<unset>" : std::string(text, static_cast<std::size_t>(length));
  }

  // An externally triggered kinetic series of frames frames with
  // integrate-on-chip and a constant delay step over the gate given.
  void SteppedSeries(int frames, kelvou64 delay, kelvou64 width, double step) {
    ASSERT_EQ(call.SetAcquisitionMode(3), 20002u);
    ASSERT_EQ(call.SetNumberKinetics(frames), 20002u);
    ASSERT_EQ(call.SetTriggerMode(1), 20002u);
    ASSERT_EQ(call.SetGateMode(5), 20002u);
    ASSERT_EQ(call.SetDDGGateTime(delay, width), 20002u);
    ASSERT_EQ(call.SetDDGGateStep(step), 20002u);
    ASSERT_EQ(call.SetDDGIOC(1), 20002u);
    ASSERT_EQ(call.SetDDGIOCNumber(1), 20002u);
    ASSERT_EQ(call.SetDDGIOCTrigger(1), 20002u);
  }

};

// An externally triggered kinetic series of five frames with a delay and a
// width step: after each completed frame the delay generator receives the
// next frame's delay and width, in order, as the step rule gives them (the
// Python model recomputes them); the series is retrieved and saved as FITS
// with the gate the calls set.
TEST_F(GatedEndToEndTest, SteppedSeriesSendsEachFramesGateAfterTheFrameBefore) {
  simcam::TSimulatedUsbCamera& camera = UpGatedCamera();
  SmallImage();
  constexpr unsigned kFrames = 5;
  constexpr kelvou64 kDelay = 1000, kWidth = 50000;
  ASSERT_EQ(call.SetAcquisitionMode(3), 20002u);
  ASSERT_EQ(call.SetNumberKinetics(kFrames), 20002u);
  ASSERT_EQ(call.SetTriggerMode(1), 20002u);
  ASSERT_EQ(call.SetGateMode(5), 20002u);
  ASSERT_EQ(call.SetDDGGateTime(kDelay, kWidth), 20002u);
  ASSERT_EQ(call.SetDDGStepCoefficients(3, 1000.5, 250.25), 20002u);
  ASSERT_EQ(call.SetDDGStepMode(3), 20002u);
  ASSERT_EQ(call.SetDDGWidthStepCoefficients(2, 2000.0, 3.0), 20002u);
  ASSERT_EQ(call.SetDDGWidthStepMode(2), 20002u);
  ASSERT_EQ(call.SetDDGIOC(1), 20002u);
  ASSERT_EQ(call.SetDDGIOCNumber(1), 20002u);
  ASSERT_EQ(call.SetDDGIOCTrigger(1), 20002u);
  const usbsim_frame_layout all = Layout(kFrames);
  ASSERT_EQ(all.frames_per_transfer, 1u) << "a frame a transfer, so that frames can be sent one by one";

  ASSERT_EQ(call.StartAcquisition(), 20002u) << Log();
  const std::size_t atStart = Packets(camera).size();
  ASSERT_GT(atStart, 0u) << "the start uploads the command text";
  for (unsigned f = 1; f <= kFrames; ++f) {
    usbsim_frame_layout one = all;
    one.first_frame = f;
    one.frames = 1;
    Send(camera, one);
    ASSERT_TRUE(Holds(static_cast<int>(f))) << f;
    // The next frame's gate is in place before the camera is triggered again.
    if (f < kFrames) {
      ASSERT_TRUE(Carried(camera, atStart + f)) << f << ::testing::PrintToString(Packets(camera));
    }
  }
  ASSERT_EQ(StatusAtTheEnd(), 20073) << "idle";
  const std::vector<std::string> packets = Packets(camera);
  const std::vector<std::string> perFrame(packets.begin() + static_cast<std::ptrdiff_t>(atStart), packets.end());
  ASSERT_EQ(perFrame.size(), kFrames - 1) << ::testing::PrintToString(perFrame);
  EXPECT_EQ(perFrame.front(), "AD 2250p;IN ;AW 52197p;IN ");

  const std::string packetFile = KelvoTest::UniquePath("gated_packets.txt");
  std::string lines;
  for (const std::string& p : perFrame) lines += p + "\n";
  ASSERT_TRUE(KelvoTest::WriteFile(packetFile, lines));
  int status = -1;
  const std::string peer = KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + DDG_PACKET_CHECK + " " +
                                                     packetFile + " 1000 50000 3 1000.5 250.25 2 2000 3 2 2>&1",
                                                 &status);
  EXPECT_EQ(status, 0) << peer;
  std::remove(packetFile.c_str());

  // The series as the camera sent it, saved with the gate the calls set.
  std::vector<kelvo32> images(kFrames * kPixels, -1);
  ASSERT_EQ(call.GetAcquiredData(images.data(), kFrames * kPixels), 20002u);
  for (unsigned f = 0; f < kFrames; ++f)
    ASSERT_EQ(images[f * kPixels + 7], static_cast<kelvo32>(camera.Sim().frame_pixel(&all, f + 1, 7))) << f;
  const std::string counts = KelvoTest::UniquePath("gated_counts.bin");
  ASSERT_TRUE(KelvoTest::WriteFile(counts, std::string(reinterpret_cast<const char*>(images.data()),
                                                       images.size() * sizeof(kelvo32))));
  std::string fits = KelvoTest::UniquePath("gated_series.fits");
  ASSERT_EQ(call.SaveAsFITS(&fits[0], 3), 20002u);
  const std::string shape = std::to_string(kFrames) + "," + std::to_string(kRows) + "," + std::to_string(kColumns);
  const std::string saved = KelvoTest::RunCommand(
      std::string(KELVO_PYTHON) + " " + FORMAT_SAVE_CHECK + " fits " + fits + " " + counts + " " + shape +
          " 3 GATEDLY=1000 GATEWID=50000 STEPMODE=3 STPCOEF1=1000.5 STPCOEF2=250.25 STPMODEW=2 STPP1W=2000 STPP2W=3 "
          "IOC=1 2>&1",
      &status);
  EXPECT_EQ(status, 0) << saved;
  std::remove(counts.c_str());
  std::remove(fits.c_str());
}

// While a series runs, the integrate-on-chip, step and optical-width setters
// are refused with 20072 and change nothing; the gate itself may be changed
// and UpdateDDGTimings sends it, so the delay generator holds it at once.
TEST_F(GatedEndToEndTest, RunningSeriesRefusesStepSettersAndTakesAGateUpdate) {
  simcam::TSimulatedUsbCamera& camera = UpGatedCamera();
  SmallImage();
  SteppedSeries(3, 1000, 50000, 1000.0);
  ASSERT_EQ(call.StartAcquisition(), 20002u) << Log();
  int status = 0;
  ASSERT_EQ(kelvo.GetStatus(&status), 20002u);
  ASSERT_EQ(status, 20072) << "acquiring";

  struct Refused {
    const char* what;
    unsigned int (*set)(const TGatedCalls&);
  } refused[] = {
      {"SetDDGIOC", [](const TGatedCalls& c) { return c.SetDDGIOC(0); }},
      {"SetDDGIOCNumber", [](const TGatedCalls& c) { return c.SetDDGIOCNumber(7); }},
      {"SetDDGGateStep", [](const TGatedCalls& c) { return c.SetDDGGateStep(500.0); }},
      {"SetDDGStepCoefficients", [](const TGatedCalls& c) { return c.SetDDGStepCoefficients(0, 500.0, 0.0); }},
      {"SetDDGStepMode", [](const TGatedCalls& c) { return c.SetDDGStepMode(100); }},
      {"SetDDGOpticalWidthEnabled", [](const TGatedCalls& c) { return c.SetDDGOpticalWidthEnabled(1); }},
  };
  for (const Refused& r : refused) EXPECT_EQ(r.set(call), 20072u) << r.what;
  int ioc = -1;
  double p1 = 0, p2 = -1;
  EXPECT_EQ(call.GetDDGIOC(&ioc), 20002u);
  EXPECT_EQ(ioc, 1);
  EXPECT_EQ(call.GetDDGStepCoefficients(0, &p1, &p2), 20002u);
  EXPECT_EQ(p1, 1000.0);
  EXPECT_EQ(p2, 0.0);

  const std::size_t before = Packets(camera).size();
  ASSERT_EQ(call.SetDDGGateTime(2000, 60000), 20002u);
  ASSERT_EQ(call.UpdateDDGTimings(), 20002u) << Log();
  EXPECT_GT(Packets(camera).size(), before);
  EXPECT_EQ(Setting(camera, "AD"), "2n");
  EXPECT_EQ(Setting(camera, "AW"), "60n");
  kelvou64 delay = 0, width = 0;
  EXPECT_EQ(call.GetDDGGateTime(&delay, &width), 20002u);
  EXPECT_EQ(delay, 2000u);
  EXPECT_EQ(width, 60000u);
  EXPECT_EQ(call.AbortAcquisition(), 20002u);
}

// The gated camera's warning byte (request 0xC7), read when the camera
// signals a change on its data-ready pipe while it acquires: 0x00 raises the cooler and
// front-end warnings with the phosphor fine (every flag 1), 0x07 clears them
// with the phosphor warning up (every flag 0).
TEST_F(GatedEndToEndTest, WarningByteReachesTheStatusCalls) {
  simcam::TSimulatedUsbCamera& camera = UpGatedCamera(0);
  SmallImage();
  ASSERT_EQ(call.SetAcquisitionMode(1), 20002u);
  ASSERT_EQ(call.StartAcquisition(), 20002u) << Log();
  struct Case {
    unsigned char byte;
    int expected;
  } cases[] = {{0x00, 1}, {0x07, 0}, {0x00, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(camera.Sim().set_vendor_answer(camera.Device(), 0xC7, &c.byte, 1), 0);
    ASSERT_EQ(camera.Sim().queue_interrupt(camera.Device(), 0x81, 8), 0);
    int phosphor = -1, cooler = -1, frontEnd = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ASSERT_EQ(call.GetPhosphorStatus(&phosphor), 20002u);
      ASSERT_EQ(call.GetTECStatus(&cooler), 20002u);
      ASSERT_EQ(call.GetFrontEndStatus(&frontEnd), 20002u);
    } while ((phosphor != c.expected || cooler != c.expected || frontEnd != c.expected) &&
             std::chrono::steady_clock::now() < end);
    EXPECT_EQ(phosphor, c.expected) << int(c.byte);
    EXPECT_EQ(cooler, c.expected) << int(c.byte);
    EXPECT_EQ(frontEnd, c.expected) << int(c.byte);
  }
  EXPECT_EQ(call.AbortAcquisition(), 20002u);
}

// PrepareAcquisition prepares the gated head: a stepped series longer than
// the frame limit of its trigger is refused, the 64-bit frame count is
// judged, and the command text reaches the delay generator or, refused
// there, fails the preparation.
TEST_F(GatedEndToEndTest, PreparationJudgesTheSeriesAndSendsTheCommandText) {
  simcam::TSimulatedUsbCamera& camera = UpGatedCamera();
  SmallImage();
  struct Case {
    const char* what;
    int trigger, accumulations, frames;
    unsigned int expected;
  } cases[] = {
      {"internal trigger past 8192 frames", 0, 1, 9000, 20017u},
      {"accumulated frames past 8192", 0, 2, 4097, 20017u},
      {"external trigger with integrate-on-chip", 1, 1, 9000, 20002u},
      {"a frame count beyond 32 bits", 1, 65536, 65536, 20017u},
  };
  for (const Case& c : cases) {
    SteppedSeries(c.frames, 1000, 50000, 10.0);
    ASSERT_EQ(call.SetTriggerMode(c.trigger), 20002u) << c.what;
    ASSERT_EQ(call.SetNumberAccumulations(c.accumulations), 20002u) << c.what;
    const std::size_t before = Packets(camera).size();
    EXPECT_EQ(call.PrepareAcquisition(), c.expected) << c.what << "\n" << Log();
    if (c.expected != 20002u) {
      EXPECT_EQ(Packets(camera).size(), before) << c.what << ": nothing sent";
    }
  }

  // The text of a prepared series goes through the mailbox and is ended.
  SteppedSeries(3, 1000, 50000, 10.0);
  ASSERT_EQ(call.SetNumberAccumulations(1), 20002u);
  ASSERT_EQ(call.SetDDGGateTime(3000, 40000), 20002u);
  const std::size_t before = Packets(camera).size();
  const int ended = camera.Sim().mailbox_texts_ended(camera.Device());
  ASSERT_EQ(call.PrepareAcquisition(), 20002u) << Log();
  EXPECT_GT(Packets(camera).size(), before);
  // The gated head is prepared before and after the parameter upload.
  EXPECT_EQ(camera.Sim().mailbox_texts_ended(camera.Device()), ended + 2);
  EXPECT_EQ(Setting(camera, "AD"), "3n");
  EXPECT_EQ(Setting(camera, "AW"), "40n");

  // The delay generator rejects the next packet: the preparation fails.
  const int next = static_cast<int>(Packets(camera).size());
  ASSERT_EQ(camera.Sim().mailbox_script(camera.Device(), 1, next, 1, 0, 0, nullptr, 0), 0);
  ASSERT_EQ(call.SetDDGGateTime(4000, 40000), 20002u);
  EXPECT_EQ(call.PrepareAcquisition(), 20082u) << Log();
}

// A gated camera whose head has no external delay generator is prepared
// without a packet reaching the mailbox.
TEST_F(GatedEndToEndTest, HeadWithoutDelayGeneratorSendsNoCommandText) {
  simcam::TSimulatedUsbCamera& camera = UpGatedCamera(0);
  SmallImage();
  SteppedSeries(3, 1000, 50000, 10.0);
  const std::size_t before = Packets(camera).size();
  EXPECT_EQ(call.PrepareAcquisition(), 20002u) << Log();
  EXPECT_EQ(Packets(camera).size(), before);
}

}  // namespace
