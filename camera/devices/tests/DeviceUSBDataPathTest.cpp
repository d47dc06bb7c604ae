// The USB transport's acquisition threads and data path against the
// simulated cameras: frames placed and summed in the transfer ring, the
// progress the message thread reports, the end of a finite series, run-till-
// abort restarts, the data-ready and second interrupts, FIFO-full time-outs,
// the chunked read and a camera that leaves during a series. The transport
// is the one the real controller of slot 0 makes over the slot's camera;
// what the transport asks of the controller comes from the plugged product,
// the engine's registers and the controller's own settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AFE.h"
#include "AcqData.h"
#include "AcquisitionSetup.h"
#include "CircularBufferType.h"
#include "ConfigDirectory.h"
#include "ControllerNotices.h"
#include "ControllerUnderTest.h"
#include "DeviceUSB.h"
#include "FakeCameraFiles.h"
#include "DDGBackEnds.h"
#include "HeadImageOnSlot.h"
#include "I2CInterface.h"
#include "I2cAddress.h"
#include "KelvoClock.h"
#include "KelvoEvent.h"
#include "KelvoPaths.h"
#include "KelvoTestFiles.h"
#include "SlotState.h"
#include "SoftTriggerValidate.h"
#include "SpoolerDispatch.h"
#include "UsbTestFixture.h"
#include "kelvostatus.h"

namespace {

constexpr unsigned kVendor = 0x136E;
// The gater device of a USB intensified head without a newer gater.
constexpr int kGater = 0x2B;
// The request that writes an engine FPGA register directly.
constexpr int kReadWriteFPGA = 0xB0;

// The slot's controller, claiming the camera's FIFO-full event. This
// injects a capability no simulated camera can offer: the camera
// capabilities answer the event unsupported for every product, so no
// product of the simulators' table and no switch reaches the transport's
// handling of a data interrupt that fails while the FIFO is full.
class FIFOFullEventController : public ControllerUnderTest {
 public:
  using ControllerUnderTest::ControllerUnderTest;
  bool IsFIFOFullEventSupported() override { return true; }
};

// The acquisition state of the watched transport when the controller's
// custom shutter paused for its closing time (-1 until then): the pause
// comes just before the shutter closes.
constexpr uint32_t kShutterClosingMs = 37;
std::atomic<DeviceUSB*> gWatched{nullptr};
std::atomic<int> gStateAtShutterClose{-1};
void NoteShutterClose(uint32_t ms) {
  DeviceUSB* watched = gWatched.load();
  if (ms != kShutterClosingMs || watched == nullptr) return;
  unsigned int state = 0;
  watched->GetAcquisitionStatus(&state);
  gStateAtShutterClose = static_cast<int>(state);
}

// The series as the controller hands it to the transport; the ring's images
// are not part of it: the ring sizes itself from the transport's memory and
// the image length, as the acquisition memory does.
struct Scan {
  int accumulations = 1;
  int series = 1;
  int mode = 5;  // continuous: the test ends it
  int perTransfer = 1;
};

// The bound on the wait for a transfer of images that fill the ring's memory,
// which the sanitised builds move at a few MiB a second on a loaded machine.
constexpr int kLargeTransferSeconds = 120;

// An image whose ring has a few hundred slots, quick to prepare, for the
// cases where the image's length does not matter (a ring of small images
// has millions of slots).
constexpr unsigned kQuickRing = 1u << 16;

// Pixels of an image in a 32-bit ring that leaves the transport's 48 MiB
// room for this many ring slots and no more (1 or 2). A 32-bit slot holds
// the camera's 16-bit pixels in half the pixels a 16-bit one would need, so
// the series that go round the ring move half the bytes.
constexpr unsigned RingOf(unsigned images) { return images == 1 ? (6u << 20) + 2 : (4u << 20) + 2; }

class DataPathTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    for (auto& bit : gblThreadDetails[0].statusReportBits) bit = 0;
    gblThreadDetails[0].cameraStatus = 0;
    gblThreadDetails[0].metaDataOn = 0;
    dir = KelvoTest::UniqueDir("device_usb_data");
    ini = dir + "/detector.ini";
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n"));
    KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::DiagnosticLogDir, dir);
  }
  void TearDown() override {
    Close();
    KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::DiagnosticLogDir, "");
    gblThreadDetails[0].waitEvent = nullptr;
    UsbTest::TearDown();
  }

  // A camera of the product on the bus, the transport slot 0's controller
  // makes over it (telling notices of each image its store holds), the
  // image length, the acquisition memory prepared, the scan set and the
  // threads running.
  void Open(unsigned product, const Scan& scan, unsigned pixels, bool wideRing = false, bool threads = true) {
    camera = sim.add_device(1, kVendor, product, 0x0100);
    if (fifoFullEvent) micro = std::make_unique<FIFOFullEventController>(ini, 0, &notices);
    else micro = std::make_unique<ControllerUnderTest>(ini, 0, &notices);
    device = dynamic_cast<DeviceUSB*>(micro->GetTransport());
    ASSERT_NE(device, nullptr) << "the controller took no USB transport";
    micro->SetAcquisitionPointer(nullptr, pixels);
    memory = std::make_unique<TAcquisitionSetup>(device);
    series = scan;
    imagePixels = ringPixels != 0 ? ringPixels : pixels;
    this->wideRing = wideRing;
    Prepare();
    device->SetWaitEvent(&waitEvent);
    if (threads) device->InitializeThreads();
  }

  // What the controller's preparation does before each acquisition: the
  // acquisition memory readies a ring over the transport's memory for images
  // of the length, as many frames to an image as accumulations, with a
  // store reading the ring's slots (set up again, both start counting anew),
  // and the transport is told the series and the ring's images. An image
  // larger than the transport's memory gives no ring: the scan then names
  // no ring image.
  void Prepare() {
    const unsigned repeats = static_cast<unsigned>(std::max(series.accumulations, 0));
    if (!spoolStem.empty()) {
      // The built-in 32-bit spool chain, uncompressed: the setup's writer
      // thread takes each image from its ring slot.
      TAcquisitionSetupConfiguration c = memory->GetConfiguration();
      c.mCompress = false;
      memory->SetConfiguration(c);
      memory->SetupSpooledUnsignedLong(static_cast<unsigned>(series.series), imagePixels, repeats, spoolStem.c_str(),
                                       1, micro.get(), nullptr);
    } else if (wideRing) {
      memory->SetupCircularBufferPointerUnsignedLong(imagePixels, repeats, micro.get());
      TCircularBufferType<unsigned int>* ring = memory->GetCircularBufferUnsignedLong();
      ring32 = ring != nullptr ? ring->GetImagePointer(0) : nullptr;
    } else {
      memory->SetupCircularBufferPointerUnsignedShort(imagePixels, repeats, micro.get());
      TCircularBufferType<unsigned short>* ring = memory->GetCircularBufferUnsignedShort();
      ring16 = ring != nullptr ? ring->GetImagePointer(0) : nullptr;
    }
    TCircularBuffer* ring = memory->GetCircularBuffer();
    ringImages = ring != nullptr ? ring->GetNumberImages() : 0;
    const int words[8] = {series.accumulations, series.series, series.mode, 0, static_cast<int>(ringImages), 0,
                          series.perTransfer, 0};
    device->SetScanParameters(words, sizeof(words));
    device->SetCirBuffer(ring);
  }

  // Start of the ring slot of image i (16-bit ring).
  unsigned short* Slot(unsigned i) {
    return memory->GetCircularBufferUnsignedShort()->GetImagePointer(static_cast<int>(i));
  }
  // Start of the ring slot of image i (32-bit ring).
  unsigned int* WideSlot(unsigned i) {
    return memory->GetCircularBufferUnsignedLong()->GetImagePointer(static_cast<int>(i));
  }

  // Waits (real time, bounded) until the condition holds.
  static bool WaitUntil(const std::function<bool()>& condition, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  usbsim_frame_layout Layout(unsigned pixels, unsigned frames, unsigned perTransfer, unsigned first = 1,
                             unsigned bytes = 2) {
    usbsim_frame_layout l{};
    l.width = pixels;
    l.height = 1;
    l.bytes_per_pixel = bytes;
    l.hbin = l.vbin = 1;
    l.left = l.bottom = 1;
    l.first_frame = first;
    l.frames = frames;
    l.frames_per_transfer = perTransfer;
    l.msb_first = 1;
    return l;
  }

  // Queues the frames of a layout with one data-ready byte per transfer.
  void Send(const usbsim_frame_layout& l) {
    sim.queue_frames(camera, &l);
    for (unsigned t = 0; t < (l.frames + l.frames_per_transfer - 1) / l.frames_per_transfer; ++t)
      sim.queue_interrupt(camera, 0x81, 1);
  }

  unsigned Pixel(const usbsim_frame_layout& l, unsigned frame, unsigned i) {
    return static_cast<unsigned>(sim.frame_pixel(&l, frame, i));
  }

  // The frames the ring has reported to the store up to the latest image
  // the controller was told of (notices from the from-th on; 0 before one):
  // each report ends with the image of its last frame and that frame's
  // accumulation.
  unsigned Reported(size_t from = 0) const {
    const std::vector<TControllerNotices::TNotice> told = notices.Notices();
    if (told.size() <= from) return 0;
    const unsigned repeats = static_cast<unsigned>(std::max(series.accumulations, 1));
    return told.back().first * repeats + told.back().second + 1;
  }
  // The ring reported at least this many frames: what the data thread stored
  // before is visible from here on (as to the acquisition memory).
  bool Announced(unsigned frames) const { return Reported() >= frames; }

  int ImagesDone() const { return gblThreadDetails[0].imagesDone; }
  int AccumulationsDone() const { return gblThreadDetails[0].accumulationsDone; }
  bool Acquiring() {
    unsigned state = 0;
    device->GetAcquisitionStatus(&state);
    return state == 3;
  }

  // Stops the transport's threads and removes the acquisition memory, then
  // the controller with its transport, as the library's shut-down does (the
  // ring's memory is the transport's).
  void Close() {
    if (micro != nullptr) micro->StopTransportThreads();
    if (device != nullptr) device->SetCirBuffer(nullptr);
    memory.reset();
    micro.reset();
    device = nullptr;
    ring16 = nullptr;
    ring32 = nullptr;
  }
  // The engine FPGA's major version as the controller reads it from the
  // camera's identity register.
  void FPGAVersion(unsigned char version) {
    sim.set_i2c_register(camera, 0, Ti2cAddress::EngineFPGA, Ti2cAddress::MajorVersion, &version, 1);
    micro->RetrieveFPGADetails();
  }
  // The control requests of one request code, value and direction the
  // camera received.
  size_t Requests(int request, int value, bool in) {
    size_t n = 0;
    for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
      if (r.request == request && r.value == value && ((r.request_type & 0x80) != 0) == in) ++n;
    return n;
  }

  std::string dir, ini;
  bool fifoFullEvent = false;  // the next Open makes the FIFO-full event controller
  unsigned ringPixels = 0;      // the next Open's ring images, when not the acquisition's image
  std::string spoolStem;        // the next Open's images are spooled under this stem (32-bit ring)
  TControllerNotices notices;
  std::unique_ptr<ControllerUnderTest> micro;
  std::unique_ptr<TAcquisitionSetup> memory;
  Scan series;
  unsigned imagePixels = 0;
  bool wideRing = false;
  unsigned ringImages = 0;
  KelvoUtility::TKelvoEvent waitEvent{false, false};
  DeviceUSB* device = nullptr;
  unsigned short* ring16 = nullptr;
  unsigned int* ring32 = nullptr;
  int camera = 0;
};

TEST_F(DataPathTest, FiniteSeriesEndsAfterItsLastFrame) {
  Scan scan;
  scan.accumulations = 3;
  scan.series = 2;
  scan.mode = 3;
  Open(0x0D, scan, 4);
  // A gated head and a custom shutter mode: the abort's gate mode and
  // shutter close reach the camera.
  micro->SetUSBGatingPresent(true);
  AcqData acq;
  acq.shutter.SetMode(4);
  acq.shutter.SetClosingTime(kShutterClosingMs / 1000.0f);
  micro->SetShutter(acq);
  gWatched = device;
  KelvoUtility::SetSleepObserver(&NoteShutterClose);
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  Send(Layout(4, 4, 1));
  // The frame count moves before the message thread's step for it.
  ASSERT_TRUE(WaitUntil(
      [&] { return device->GetScanNumber() == 4 && ImagesDone() == 1 && AccumulationsDone() == 1; }));
  EXPECT_TRUE(Acquiring());
  // A progress request followed at once by a status code and by code 0: the
  // step still runs (the counts come back) before code 0 wakes the waiter.
  gblThreadDetails[0].imagesDone = 0;
  waitEvent.Reset();
  device->PostMessage(1);
  device->PostMessage(4);
  device->PostMessage(0);
  ASSERT_TRUE(WaitUntil([&] { return waitEvent.Wait(0); }));
  EXPECT_EQ(ImagesDone(), 1);
  Send(Layout(4, 2, 1, 5));
  // The sixth frame completes the series: the message thread aborts, which
  // clears the frame count. The data thread's progress step and the message
  // thread's abort run apart, so wait for both to be seen.
  ASSERT_TRUE(WaitUntil([&] {
    return !Acquiring() && ImagesDone() == 2 && TotalAcquiredImages[0].load() == 2u &&
           device->GetScanNumber() == 0u;
  })) << "images done " << ImagesDone() << " total " << TotalAcquiredImages[0].load() << " scan "
      << device->GetScanNumber() << " acq " << Acquiring() << " notices " << notices.Notices().size() << " reported "
      << Reported();
  EXPECT_EQ(ImagesDone(), 2);
  EXPECT_EQ(AccumulationsDone(), 0);
  EXPECT_EQ(TotalAcquiredImages[0].load(), 2u);
  EXPECT_EQ(device->GetScanNumber(), 0u);
  EXPECT_FALSE(device->AcquisitionEvent()->Wait(0));
  ASSERT_FALSE(notices.Notices().empty());
  EXPECT_EQ(Reported(), 6u);
  // A late progress request (the data thread's message can be read twice)
  // followed by a status code: the request is not swallowed by the code, and
  // a step after the end leaves the finished series' counts alone. Code 0
  // sets the wait event after the step has run.
  waitEvent.Reset();
  device->PostMessage(2);
  device->PostMessage(4);
  device->PostMessage(0);
  ASSERT_TRUE(WaitUntil([&] { return waitEvent.Wait(0); }));
  EXPECT_EQ(ImagesDone(), 2);
  EXPECT_EQ(TotalAcquiredImages[0].load(), 2u);
  gWatched = nullptr;
  KelvoUtility::SetSleepObserver(nullptr);
  Close();  // joins the threads before the camera's requests are read
  // Gate mode 5 reached the gater (0xFF in its register 3 alone).
  bool gateMode5 = false;
  for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
    gateMode5 = gateMode5 || (r.request == 0xB1 && r.index == kGater && r.length == 2 && r.data[0] == 3 &&
                              r.data[1] == 0xFF);
  EXPECT_TRUE(gateMode5);
  // The abort's calls into the controller come before the end is reported:
  // a caller who sees the slot idle may delete the controller at once.
  EXPECT_EQ(gStateAtShutterClose.load(), 3);
}

// Which frames each ring slot holds after a transfer of frames: the first
// frame of each image replaces its slot, the others of the same image add.
// Images that take just over a third or a half of the transport's memory
// leave the ring two slots or one, so the series goes round it. Each case
// moves up to 72 MiB, so each runs on its own.
struct PlacementCase {
  unsigned ringImages;
  int accumulations;
  unsigned frames;
  std::vector<std::vector<unsigned>> slots;  // frames summed into each slot
};
const PlacementCase kPlacements[] = {
    {2, 1, 3, {{3}, {2}}},        // slots 0, 1, 0: the third frame replaces slot 0
    {1, 1, 3, {{3}}},             // one image of one frame: the last frame alone
    {1, 3, 6, {{4, 5, 6}}},       // the second image replaces the first
    {2, 2, 6, {{5, 6}, {3, 4}}},  // images 1, 2, 3 in slots 0, 1, 0
};
class RingPlacement : public DataPathTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(RingPlacement, FramesArePlacedAndSummedByImage) {
  const PlacementCase& c = kPlacements[GetParam()];
  Scan scan;
  scan.accumulations = c.accumulations;
  scan.perTransfer = static_cast<int>(c.frames);
  Open(0x0D, scan, RingOf(c.ringImages), true);
  ASSERT_EQ(ringImages, c.ringImages);
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  const usbsim_frame_layout l = Layout(imagePixels, c.frames, c.frames);
  Send(l);
  ASSERT_TRUE(WaitUntil([&] { return device->GetScanNumber() == c.frames; }, kLargeTransferSeconds));
  ASSERT_TRUE(WaitUntil([&] { return Reported() == c.frames; }));
  // The image's first eight pixels and its last one, summed.
  const std::vector<unsigned> checked = {0, 1, 2, 3, 4, 5, 6, 7, imagePixels - 1};
  for (unsigned s = 0; s < c.slots.size(); ++s) {
    for (unsigned i : checked) {
      unsigned want = 0;
      for (unsigned f : c.slots[s]) want += Pixel(l, f, i);
      EXPECT_EQ(WideSlot(s)[i], want)
          << "ring " << c.ringImages << " acc " << c.accumulations << " slot " << s << " pixel " << i;
    }
  }
  device->AbortAcquisition();
}

INSTANTIATE_TEST_SUITE_P(ByRingAndAccumulations, RingPlacement,
                         ::testing::Range(size_t{0}, sizeof(kPlacements) / sizeof(kPlacements[0])));

// The spool's writer thread, held at image 0 until the transport has begun
// a frame that takes image 0's slot again.
std::atomic<DeviceUSB*> gWriterHeldFor{nullptr};
constexpr unsigned kFrameThatReusesSlot0 = 3;  // image 2 of a two-slot ring
void HoldWriterAtImage0(unsigned image) {
  DeviceUSB* device = gWriterHeldFor.load();
  if (image != 0 || device == nullptr) return;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kLargeTransferSeconds);
  while (device->GetScanNumber() < kFrameThatReusesSlot0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The camera runs at full pace while the spool's writer falls behind by more
// than the ring: image 0 waits for the writer while the camera stores image 2
// in its slot. The writer never writes another frame's pixels under an
// image's number: image 0 is a failed spool (the first failure names it),
// and every image the spool holds is its own frame.
TEST_F(DataPathTest, ASpoolWriterBehindTheRingNeverWritesAnotherFramesPixels) {
  Scan scan;
  scan.series = 4;
  scan.mode = 3;
  spoolStem = dir + "/spool";
  Open(0x0D, scan, RingOf(2), true);
  ASSERT_EQ(ringImages, 2u);
  gWriterHeldFor = device;
  SetSpoolWriterHookForTests(HoldWriterAtImage0);
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  const usbsim_frame_layout l = Layout(imagePixels, 4, 1);
  Send(l);
  const bool stored = WaitUntil([&] { return device->GetScanNumber() == 4; }, kLargeTransferSeconds);
  const bool reported = stored && WaitUntil([&] { return Reported() == 4; });
  memory->CleanupSpooler();
  SetSpoolWriterHookForTests(nullptr);
  gWriterHeldFor = nullptr;
  ASSERT_TRUE(stored);
  ASSERT_TRUE(reported);

  unsigned first = 99;
  ASSERT_TRUE(memory->GetFirstSpoolFailure(first));
  EXPECT_EQ(first, 0u);
  TAcquisitionMemoryStore<unsigned int>* store = memory->GetMemoryStoreUnsignedLong();
  ASSERT_NE(store, nullptr);
  std::vector<unsigned int> out(imagePixels);
  EXPECT_FALSE(store->GetData(0, out.data())) << "image 0 was written with frame " << out[0];
  for (unsigned n = 1; n < 4; ++n) {
    if (!store->GetData(n, out.data())) continue;  // missed or refused
    for (unsigned i : {0u, 1u, imagePixels - 1})
      EXPECT_EQ(out[i], Pixel(l, n + 1, i)) << "image " << n << " pixel " << i;
  }
  // The series ends by itself after its last frame.
  EXPECT_TRUE(WaitUntil([&] { return !Acquiring(); }));
}

TEST_F(DataPathTest, PhotonCountingStoresWhetherEachPixelIsWithinTheThresholds) {
  Scan scan;
  scan.accumulations = 4;
  scan.perTransfer = 4;
  Open(0x0D, scan, 6);
  device->SetPhotonCounting(1, 100, 200);
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  const unsigned values[6] = {150, 210, 100, 200, 99, 201};
  std::vector<unsigned char> transfer;
  for (int f = 0; f < 4; ++f)
    for (unsigned v : values) {
      // The third frame moves pixel 0 out of range.
      const unsigned value = (f == 2 && v == 150) ? 300 : v;
      transfer.push_back(static_cast<unsigned char>(value >> 8));
      transfer.push_back(static_cast<unsigned char>(value));
    }
  transfer.resize(512, 0);
  sim.queue_bulk(camera, transfer.data(), static_cast<unsigned>(transfer.size()));
  sim.queue_interrupt(camera, 0x81, 1);
  ASSERT_TRUE(WaitUntil([&] { return device->GetScanNumber() == 4; }));
  ASSERT_TRUE(WaitUntil([&] { return ImagesDone() == 1; }));
  EXPECT_EQ(std::vector<unsigned short>(ring16, ring16 + 6), (std::vector<unsigned short>{3, 0, 4, 4, 0, 0}));
}

// One camera per process: a ring freed and allocated again at the same
// address would look shared between two cases' threads.
struct NativeOrderCase {
  bool brevan;
  int fpga;
  unsigned expected;
};
class FourBytePixels : public DataPathTest, public ::testing::WithParamInterface<NativeOrderCase> {};

TEST_P(FourBytePixels, FollowTheNativeOrderRule) {
  const NativeOrderCase& c = GetParam();
  // A Brevan camera or a plain one, over a 32-bit ring: a 16-bit ring sized
  // for 16-bit slots has no room for 4-byte pixels, and the start refuses it.
  Open(c.brevan ? 0x05 : 0x04, Scan{}, 2, true);
  FPGAVersion(static_cast<unsigned char>(c.fpga));
  device->SetBytesPerPixel(4);
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  std::vector<unsigned char> transfer = {0, 1, 2, 3, 0, 0, 0, 9};
  transfer.resize(512, 0);
  sim.queue_bulk(camera, transfer.data(), 512);
  sim.queue_interrupt(camera, 0x81, 1);
  ASSERT_TRUE(WaitUntil([&] { return Announced(1); }));
  // A 4-byte pixel is stored as a 32-bit pixel.
  unsigned int stored[2];
  std::memcpy(stored, ring32, sizeof(stored));
  EXPECT_EQ(stored[0], c.expected);
  EXPECT_EQ(stored[1], c.brevan && c.fpga > 2 ? 0x09000000u : 9u);
}

INSTANTIATE_TEST_SUITE_P(ByFamilyAndFPGA, FourBytePixels,
                         ::testing::Values(NativeOrderCase{false, 0, 0x00010203u}, NativeOrderCase{true, 2, 0x00010203u},
                                           NativeOrderCase{true, 3, 0x03020100u}));

TEST_F(DataPathTest, FastKineticsWithoutTimeScanCompletesInOneFrame) {
  Scan scan;
  scan.series = 3;
  scan.mode = 4;
  // The one frame of the series holds its three images side by side, and
  // the transport stores it whole in one ring slot: the memory is prepared
  // for images of that frame's length.
  ringPixels = 2 * 3;
  Open(0x0D, scan, 2);
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(device->DataLength(), 6u);
  Send(Layout(6, 1, 1));
  ASSERT_TRUE(WaitUntil([&] { return !Acquiring(); }));
  EXPECT_EQ(ImagesDone(), 3);
  EXPECT_EQ(Reported(), 3u);
}

TEST_F(DataPathTest, RunTillAbortRestartsEvery61750Frames) {
  Scan scan;
  scan.mode = 0;
  scan.perTransfer = 30875;  // two transfers make 61750 frames
  Open(0x0D, scan, 2);
  // A camera of the generation whose run till abort must be restarted.
  micro->m_rtaRequiresRestart = true;
  micro->m_falcorGeneration = true;
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  // Each restart ends in a software start of the engine.
  auto restarts = [&] { return Requests(kReadWriteFPGA, Ti2cAddress::SoftwareStart, false); };
  const size_t before = restarts();
  const size_t expected[] = {0, 1, 1, 2};
  for (unsigned t = 0; t < 4; ++t) {
    Send(Layout(2, 30875, 30875, 1 + t * 30875));
    ASSERT_TRUE(WaitUntil([&] { return ImagesDone() == static_cast<int>((t + 1) * 30875); })) << t;
    EXPECT_EQ(restarts() - before, expected[t]) << "after " << (t + 1) * 30875 << " frames";
  }
  EXPECT_TRUE(Acquiring());  // continuous: only the controller ends it
}

// A camera that sends several frames per transfer sends a shorter last
// transfer: the read asks only for the frames that remain (lengths: the bulk
// reads of a series of five frames of pixels pixels, three a transfer).
class ShortLastTransferTest : public DataPathTest {
 protected:
  void Acquire(unsigned pixels, const std::vector<int>& lengths) {
    Scan scan;
    scan.series = 5;
    scan.mode = 3;
    scan.perTransfer = 3;
    Open(0x0D, scan, pixels);
    // A Brevan-type camera past FPGA version 2 sends several images per
    // interrupt; the controller keeps the series' frame total.
    FPGAVersion(3);
    ASSERT_TRUE(micro->IsMultipleImagePerUSBInterruptAvailable());
    micro->m_framesInUSBAcquisition = 5;
    ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
    EXPECT_EQ(device->TransferSize(), static_cast<unsigned>(lengths[0]));
    Send(Layout(pixels, 5, 3));
    ASSERT_TRUE(WaitUntil([&] { return !Acquiring(); }));
    std::vector<int> read;
    for (const usbsim_record& r : Records(USBSIM_OP_BULK_READ)) read.push_back(r.length);
    EXPECT_EQ(read, lengths);
    EXPECT_EQ(ImagesDone(), 5);
  }
};

TEST_F(ShortLastTransferTest, LastTransferOfASeriesIsReadShort) {
  Acquire(300, {2048, 1536});  // 3 x 600 bytes, to 512; then 2 x 600, to 512
}

// Behind frames smaller than the 512-byte padding, the padding of the last
// transfer is no frame: room for five frames holds the two that remain.
TEST_F(ShortLastTransferTest, PaddingOfTheLastTransferAddsNoFrames) {
  Acquire(50, {512, 512});  // 3 x 100 bytes, to 512; then 2 x 100, to 512
}

// A data interrupt that times out or fails while the camera's FIFO is full
// wakes the waiters without a frame.
TEST_F(DataPathTest, FailedDataInterruptWithFullFIFOWakesWaiters) {
  struct Case {
    const char* name;
    int injected;  // 0: nothing queued, the read times out
  };
  const Case cases[] = {{"time-out", 0}, {"other time-out code", USBSIM_ETIMEDOUT_116}, {"I/O error", USBSIM_EIO}};
  for (const Case& c : cases) {
    sim.reset();
    fifoFullEvent = true;
    Open(0x0D, Scan{}, kQuickRing, false, false);
    const unsigned char full = 1;
    sim.set_i2c_register(camera, 0, 0x70, 0x11, &full, 1);
    if (c.injected != 0) sim.inject_error(camera, USBSIM_OP_INTERRUPT_READ, 0x81, c.injected, -1);
    ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
    device->InitializeThreads();
    EXPECT_TRUE(WaitUntil([&] { return waitEvent.Wait(0); })) << c.name;
    EXPECT_EQ(device->GetScanNumber(), 0u) << c.name;
    EXPECT_EQ(ImagesDone(), 0) << c.name;
    Close();
  }
}

TEST_F(DataPathTest, DataByteOtherThanOneStartsNoTransfer) {
  Open(0x0D, Scan{}, kQuickRing);
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  sim.queue_frames(camera, [&] {
    static usbsim_frame_layout l = Layout(4, 1, 1);
    return &l;
  }());
  sim.queue_interrupt(camera, 0x81, 2);
  ASSERT_TRUE(WaitUntil([&] {
    for (const usbsim_record& r : Records(USBSIM_OP_INTERRUPT_READ))
      if (r.endpoint == 0x81 && r.result == 1 && r.data[0] == 2) return true;
    return false;
  }));
  EXPECT_EQ(sim.pending_bulk(camera), 1);
  EXPECT_EQ(device->GetScanNumber(), 0u);
}

TEST_F(DataPathTest, WarningByteOfTheGatedCameraUpdatesTheWarnings) {
  Open(0x0F, Scan{}, kQuickRing);  // the USB Gatrix
  const unsigned char flags = 0x01;  // phosphor on, cooler and front end bits clear
  sim.set_vendor_answer(camera, 0xC7, &flags, 1);
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  sim.queue_interrupt(camera, 0x81, 8);
  ASSERT_TRUE(WaitUntil([&] { return device->GetPhosphorWarning(); }));
  EXPECT_TRUE(WaitUntil([&] { return device->GetTECWarning() && device->GetFrontEndWarning(); }));
  const unsigned char clear = 0x06;
  sim.set_vendor_answer(camera, 0xC7, &clear, 1);
  sim.queue_interrupt(camera, 0x81, 8);
  EXPECT_TRUE(WaitUntil([&] {
    return !device->GetPhosphorWarning() && !device->GetTECWarning() && !device->GetFrontEndWarning();
  }));
  EXPECT_EQ(device->GetScanNumber(), 0u);
}

// The controller reports what the transport latched from the gated camera's
// status byte: 0x07 (every bit set) is no warning, 0x00 all three.
TEST_F(DataPathTest, ControllerReportsTheLatchedWarnings) {
  Open(0x0F, Scan{}, kQuickRing);  // the USB Gatrix
  ControllerUnderTest& controller = *micro;
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  for (unsigned char status : {0x00, 0x07}) {
    SCOPED_TRACE(int(status));
    const bool warning = status == 0x00;
    sim.set_vendor_answer(camera, 0xC7, &status, 1);
    sim.queue_interrupt(camera, 0x81, 8);
    ASSERT_TRUE(WaitUntil([&] {
      return device->GetTECWarning() == warning && device->GetFrontEndWarning() == warning &&
             device->GetPhosphorWarning() == !warning;
    }));
    bool phosphor = !warning, cooler = !warning, frontEnd = !warning;
    EXPECT_EQ(controller.GetPhosphorStatus(&phosphor), STATUS_SUCCESS);
    EXPECT_EQ(controller.GetTECStatus(&cooler), STATUS_SUCCESS);
    EXPECT_EQ(controller.GetFrontEndStatus(&frontEnd), STATUS_SUCCESS);
    EXPECT_EQ(phosphor, warning);
    EXPECT_EQ(cooler, warning);
    EXPECT_EQ(frontEnd, warning);
  }
}

TEST_F(DataPathTest, SecondInterruptKeepsTheCameraStatus) {
  gblThreadDetails[0].statusReportBits[0] = 1;
  Open(0x11, Scan{}, kQuickRing);  // a Falcor Ultra: it has the second interrupt
  ASSERT_TRUE(micro->IsExtraInterruptAvailable());
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  sim.queue_interrupt(camera, 0x86, 3);
  ASSERT_TRUE(WaitUntil([&] { return gblThreadDetails[0].cameraStatus == 3u; }));
  unsigned status = 9;
  EXPECT_EQ(device->GetCameraEventStatus(&status), STATUS_SUCCESS);
  EXPECT_EQ(status, 2u);
  EXPECT_EQ(device->GetScanNumber(), 0u);
  EXPECT_TRUE(notices.Notices().empty());
}

// A gated camera's stepped kinetic series: after each completed image (two
// accumulations here) the message thread sends the next image's stored
// delay and width commands to the delay generator's mailbox.
TEST_F(DataPathTest, GatedCameraDelayGeneratorFollowsEachImage) {
  AcqData acq;
  acq.mode = 3;
  acq.number_in_series = 3;
  acq.trigger_source = 1;
  acq.mICCDConfiguration.GetIOC().SetEnabled(true);
  acq.mICCDConfiguration.GetIOC().SetActualTrigger(1);
  acq.mICCDConfiguration.GetDelayStep().SetCoefficients(TDDGStepSetting::Constant, 1000, 0);
  acq.mICCDConfiguration.GetDelayStep().SetMode(TDDGStepSetting::Constant);
  acq.no_of_accumulations = 2;
  // The gated camera's own delay-generator control over the settings; its
  // full text, written as the intensifier's preparation writes it, stores
  // each image's delay and width commands.
  TUSBGatrixDDGControlInterface control(acq, Critical[0]);
  std::ostringstream prepared;
  ASSERT_EQ(control.GetCommandGenerator()->WriteCommands(prepared), 0);
  Scan scan;
  scan.accumulations = 2;
  scan.series = 3;
  scan.mode = 3;
  Open(0x0F, scan, 4);
  Acquisition[0] = &acq;
  microProcessor[0] = micro.get();
  gDDGControlInterface[0] = &control;
  mMicroStatus[0] = kSlotIdle;
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  for (unsigned f = 1; f <= 6; ++f) {
    Send(Layout(4, 1, 1, f));
    ASSERT_TRUE(WaitUntil([&] { return !Acquiring() || device->GetScanNumber() == f; }));
    ASSERT_TRUE(WaitUntil([&] { return !Acquiring() || Reported() == f; }));
  }
  ASSERT_TRUE(WaitUntil([&] { return !Acquiring(); }));
  Close();
  mMicroStatus[0] = kSlotNotInitialised;
  gDDGControlInterface[0] = nullptr;
  microProcessor[0] = nullptr;
  Acquisition[0] = nullptr;
  // The packets the camera's delay generator carried out, and the commands
  // of the images after the first three as the control's own generator
  // stored them (a packet carries its commands without the last
  // separator). The series holds three images: after the third there is no
  // fourth image's command to send.
  std::vector<std::string> packets;
  char text[256];
  unsigned count = 0;
  for (unsigned i = 0;; ++i) {
    const int length = sim.mailbox_packet(camera, i, text, sizeof text, &count);
    if (length < 0) break;
    packets.emplace_back(text, static_cast<size_t>(length));
  }
  std::vector<std::string> expected;
  for (unsigned frame = 2; frame <= 4; ++frame) {
    std::ostringstream commands;
    control.GetCommandGenerator()->WriteNextDelayCommands(commands, frame);
    control.GetCommandGenerator()->WriteNextWidthCommands(commands, frame);
    std::string text = commands.str();
    if (!text.empty() && text.back() == ';') text.pop_back();
    if (!text.empty()) expected.push_back(text);
  }
  EXPECT_EQ(expected.size(), 2u);
  EXPECT_EQ(packets, expected);
}

TEST_F(DataPathTest, StartRefusesAScanWithoutRingImagesOrAccumulations) {
  // A 16-bit image larger than the transport's 48 MiB: the acquisition
  // memory makes no ring of it, and the scan names no ring image.
  constexpr unsigned kNoRing = (24u << 20) + 2;
  struct Case {
    int accumulations;
    unsigned pixels;
    unsigned expected;
  };
  const Case cases[] = {
      {0, kQuickRing, STATUS_ACQUISITION_ERROR}, {1, kNoRing, STATUS_ACQUISITION_ERROR}, {1, kQuickRing, STATUS_SUCCESS}};
  for (const Case& c : cases) {
    sim.reset();
    Scan scan;
    scan.accumulations = c.accumulations;
    Open(0x0D, scan, c.pixels, false, false);
    EXPECT_EQ(ringImages == 0, c.pixels == kNoRing) << c.pixels;
    EXPECT_EQ(device->StartAcquisition(), c.expected) << c.accumulations << " " << c.pixels;
    device->AbortAcquisition();
    Close();
  }
  // An image longer than the ring was made for: the ring's slots cannot
  // hold the ring's images, and the start refuses too.
  sim.reset();
  Open(0x0D, Scan{}, kQuickRing, false, false);
  micro->SetAcquisitionPointer(nullptr, device->RingSize() / 2);
  EXPECT_EQ(device->StartAcquisition(), STATUS_DATA_BUFFER_ERROR);
}

// The transfer's chunks follow the configured largest bulk read; the read
// stops at the first short chunk, so no frame spans a gap.
TEST_F(DataPathTest, ChunkedReadAdvancesByWhatArrivedAndStopsAtAShortChunk) {
  const std::string ini = KelvoTest::UniquePath("detector.ini");
  ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\nMaxUSBBulkReadSize=512\n"));
  std::snprintf(DetectorINI, sizeof(DetectorINI), "%s", ini.c_str());
  Open(0x0D, Scan{}, kQuickRing, false, false);
  DetectorINI[0] = '\0';
  ASSERT_EQ(device->MaxBulkRead(), 512u);
  std::vector<unsigned char> data(2048);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);

  struct Case {
    const char* name;
    int shortAt;  // chunk that arrives short (-1 none)
    unsigned received;
    int reads;
  };
  const Case cases[] = {{"all full", -1, 2048, 4}, {"short first", 0, 100, 1}, {"full then short", 1, 612, 2}};
  for (const Case& c : cases) {
    sim.clear_records();
    for (int chunk = 0; chunk < 4; ++chunk) {
      const unsigned n = chunk == c.shortAt ? 100 : 512;
      sim.queue_bulk(camera, data.data() + chunk * 512, n);
    }
    std::vector<unsigned char> out(2048, 0xEE);
    unsigned received = 0;
    EXPECT_TRUE(device->readInterruptData(5000, out.data(), 2048, &received, 0x81)) << c.name;
    EXPECT_EQ(received, c.received) << c.name;
    EXPECT_EQ(static_cast<int>(Records(USBSIM_OP_BULK_READ).size()), c.reads) << c.name;
    // The bytes that arrived sit back to back from the start.
    std::vector<unsigned char> expected;
    for (int chunk = 0; chunk < 4 && expected.size() < received; ++chunk) {
      const unsigned n = chunk == c.shortAt ? 100 : 512;
      expected.insert(expected.end(), data.begin() + chunk * 512, data.begin() + chunk * 512 + n);
    }
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + received), expected) << c.name;
    while (sim.pending_bulk(camera) > 0) {
      unsigned drained = 0;
      device->readInterruptData(5000, out.data(), 512, &drained, 0x81);
    }
  }
  // A failed chunk fails the read.
  sim.inject_error(camera, USBSIM_OP_BULK_READ, 0x82, USBSIM_EIO, 1);
  std::vector<unsigned char> out(1024);
  unsigned received = 0;
  EXPECT_FALSE(device->readInterruptData(5000, out.data(), 1024, &received, 0x81));
}

// A camera that leaves during a transfer: the transfer is dropped, nothing is
// stored, the waiters wake, and the loss is reported.
TEST_F(DataPathTest, CameraLostDuringATransferStoresNothing) {
  Open(0x0D, Scan{}, kQuickRing, false, false);
  std::fill(ring16, ring16 + 8, 0x5555);
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  sim.unplug(camera);
  device->ProcessIntoCircularBuffer();
  EXPECT_EQ(device->GetScanNumber(), 0u);
  EXPECT_FALSE(device->IsReading());
  EXPECT_TRUE(waitEvent.Wait(0));
  EXPECT_EQ(std::vector<unsigned short>(ring16, ring16 + 4), std::vector<unsigned short>(4, 0x5555));
  unsigned lost = 0;
  device->GetESDEventStatus(&lost);
  EXPECT_EQ(lost, 1u);
}

// Unplugged in the middle of a series with every thread running: the ring
// never receives a zero frame, and after the camera comes back a new
// acquisition stores its frames.
TEST_F(DataPathTest, UnplugDuringASeriesAndReplug) {
  Open(0x0D, Scan{}, 8);
  THeadImageOnSlot head(0, micro.get());
  sim.clear_records();
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  Send(Layout(8, 3, 1));
  ASSERT_TRUE(WaitUntil([&] { return Announced(3); }));
  sim.queue_frames(camera, [&] {
    static usbsim_frame_layout l = Layout(8, 3, 1, 4);
    return &l;
  }());
  sim.unplug(camera);
  ASSERT_TRUE(WaitUntil([&] { return device->HasResetOccurred(); }));
  const unsigned reported = Reported();
  for (unsigned s = 0; s < 8; ++s) {
    const bool written = s < reported;
    if (written) {
      EXPECT_NE(Slot(s)[0], 0) << "slot " << s << " holds a zero frame";
    }
  }
  const unsigned stored = device->GetScanNumber();
  // The data thread that finds the camera back marks the slot for upload
  // while this thread reads the mark, as an exported call would.
  gNeedsUpload[0] = 0;
  sim.replug(camera, 0);
  ASSERT_TRUE(WaitUntil([&] { return gNeedsUpload[0] != 0; }));
  ASSERT_TRUE(WaitUntil([&] { return !device->HasResetOccurred(); }));
  EXPECT_EQ(device->GetScanNumber(), stored);
  device->AbortAcquisition();

  // Frames queued before the camera left may still come first: every slot
  // must hold one whole frame, whichever it is. Only what this acquisition
  // reported is read (the frame count moves before a frame is stored, and
  // the last notice may still be the first acquisition's). The next
  // acquisition is prepared as the controller prepares each one: its ring
  // and store count from the start again.
  Prepare();
  const size_t noticesBefore = notices.Notices().size();
  auto announcedNow = [&] { return Reported(noticesBefore); };
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  const usbsim_frame_layout l = Layout(8, 2, 1, 40);
  Send(l);
  ASSERT_TRUE(WaitUntil([&] { return announcedNow() >= 2; }));
  const unsigned announced = announcedNow();
  for (unsigned s = 0; s < announced; ++s) {
    const unsigned frame = Slot(s)[0];
    EXPECT_GE(frame, 1u) << "slot " << s;
    for (unsigned i = 0; i < 8; ++i)
      EXPECT_EQ(Slot(s)[i], static_cast<unsigned short>(Pixel(l, frame, i))) << "slot " << s << " pixel " << i;
  }
  Close();
  // The controller gave the returning camera its firmware again (this
  // release takes a download, which begins by stopping the polling).
  EXPECT_GE(Requests(0xCC, 0, false), 1u);
  // The recovery read the head EEPROM again through the slot's controller
  // (EEPROM reads, requests 0xB2 and 0xB3).
  size_t eepromReads = 0;
  for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
    eepromReads += (r.request == 0xB2 || r.request == 0xB3) && (r.request_type & 0x80) != 0 ? 1 : 0;
  EXPECT_GE(eepromReads, 1u);
}

// Frames with their metadata packets, the transfers paced by the camera:
// pixels rounded up to even, each packet decoded and recorded per frame.
TEST_F(DataPathTest, PacedFramesWithMetadataAreStoredAndRecorded) {
  Open(0x0D, Scan{}, 5, false, false);
  device->SetSizeOfMetaData(128);
  ASSERT_EQ(device->SetMetaData(1), STATUS_SUCCESS);
  device->SetMetaDataTickInterval(25.0f);
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(device->TransferSize(), 512u);  // 6 pixels x 2 + 128, to 512
  device->InitializeThreads();
  sim.set_frame_pace(camera, 40.0);
  usbsim_frame_layout l = Layout(5, 4, 1);
  l.metadata_bytes = 129;  // sent as 128
  l.tick_per_frame = 1000;
  l.metadata_version = 4;
  sim.queue_frames(camera, &l);
  ASSERT_TRUE(WaitUntil([&] { return Announced(4); }));
  ASSERT_TRUE(WaitUntil([&] { return device->GetMetaDataVersion() == 4; }));
  unsigned first = 9, last = 0;
  EXPECT_EQ(device->GetMetaDataInfoAvailable(&first, &last), 0);
  EXPECT_EQ(last, 4u);
  unsigned long long ns = 0;
  EXPECT_EQ(device->GetRelativeFrameTime(&ns, 3), 0);
  EXPECT_EQ(ns, 3000ull * 25);  // three frames of 1000 ticks of 25 ns after the first
  for (unsigned s = 0; s < 4; ++s)
    for (unsigned i = 0; i < 5; ++i)
      EXPECT_EQ(Slot(s)[i], static_cast<unsigned short>(Pixel(l, s + 1, i))) << "slot " << s;
}

// The FIFO-usage call asks the latest packet's version and FIFO level while
// the series runs: this thread polls them from the first frame on, with
// nothing between it and the data thread that decodes each frame's packet.
TEST_F(DataPathTest, FIFOLevelIsReadWhileTheDataThreadDecodesPackets) {
  Open(0x0D, Scan{}, 5, false, false);
  device->SetSizeOfMetaData(128);
  ASSERT_EQ(device->SetMetaData(1), STATUS_SUCCESS);
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  device->InitializeThreads();
  sim.set_frame_pace(camera, 40.0);
  usbsim_frame_layout l = Layout(5, 4, 1);
  l.metadata_bytes = 128;
  l.metadata_version = 4;
  sim.queue_frames(camera, &l);
  ASSERT_TRUE(WaitUntil([&] { return device->GetMetaDataVersion() == 4 && device->GetFIFOLevel() == 77; }));
  ASSERT_TRUE(WaitUntil([&] { return device->GetFIFOLevel() == 77 && Announced(4); }));
}

// Holds every thread but its maker's at the thread's next pause, until it
// goes. In manual time a pause moves library time on, so a thread that
// pauses in a loop (the reset check) would run the clock by itself.
class PausesHeld {
 public:
  PausesHeld() {
    State& s = TheState();
    {
      std::lock_guard<std::mutex> hold(s.lock);
      s.holding = true;
      s.owner = std::this_thread::get_id();
    }
    KelvoUtility::SetSleepObserver(&Hold);
  }
  ~PausesHeld() {
    State& s = TheState();
    {
      std::lock_guard<std::mutex> hold(s.lock);
      s.holding = false;
    }
    s.released.notify_all();
    KelvoUtility::SetSleepObserver(nullptr);
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable released;
    bool holding = false;
    std::thread::id owner;
  };
  static State& TheState() {
    static State state;
    return state;
  }
  static void Hold(uint32_t) {
    State& s = TheState();
    std::unique_lock<std::mutex> hold(s.lock);
    s.released.wait(hold, [&] { return !s.holding || std::this_thread::get_id() == s.owner; });
  }
};

// The camera's frames are timed in library time, so manual time steps an
// acquisition: ten frames of a second's exposure each arrive one per second
// the test moves time on and none before, however long that takes in real
// time.
TEST_F(DataPathTest, ManualTimeStepsAPacedAcquisitionFrameByFrame) {
  PausesHeld held;
  Open(0x0D, Scan{}, 4);
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  KelvoUtility::TManualTimeScope manual;
  const uint64_t libraryStart = KelvoUtility::LibraryMicroseconds();
  sim.set_frame_pace(camera, 1000.0);
  const usbsim_frame_layout l = Layout(4, 10, 1);
  sim.queue_frames(camera, &l);
  for (unsigned frame = 1; frame <= 10; ++frame) {
    KelvoUtility::AdvanceManualTime(999);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(Announced(frame)) << "frame " << frame << " before its exposure ended";
    KelvoUtility::AdvanceManualTime(1);
    ASSERT_TRUE(WaitUntil([&] { return Announced(frame); })) << "frame " << frame;
  }
  EXPECT_EQ(KelvoUtility::LibraryMicroseconds() - libraryStart, 10000000u);
  for (unsigned s = 0; s < 10; ++s)
    for (unsigned i = 0; i < 4; ++i)
      EXPECT_EQ(Slot(s)[i], static_cast<unsigned short>(Pixel(l, s + 1, i))) << "slot " << s;
  device->AbortAcquisition();
}

// The engine FPGA helpers over the camera's real request path: the soft-
// trigger register test on the wide exposure registers, and the front-end
// words as the camera receives them.
class DeviceBus : public TI2CInterface {
 public:
  explicit DeviceBus(DeviceUSB* device) : mDevice(device) {}
  unsigned int Write(unsigned char d, unsigned char r, unsigned char v) override { return mDevice->I2CWrite(d, r, v); }
  unsigned int Read(unsigned char d, unsigned char r, unsigned char* v) override {
    return mDevice->I2CRead(d, r, v) ? STATUS_SUCCESS : STATUS_I2C_ERROR;
  }
  unsigned int BurstWrite(unsigned char d, long n, const unsigned char* p) override {
    return mDevice->I2CBurstWrite(d, static_cast<int>(n), p);
  }
  unsigned int BurstRead(unsigned char d, long n, unsigned char* p) override {
    return mDevice->I2CBurstRead(d, static_cast<int>(n), p) ? STATUS_SUCCESS : STATUS_I2C_ERROR;
  }

 private:
  DeviceUSB* mDevice;
};

TEST_F(DataPathTest, EngineHelpersOverTheCamerasRequests) {
  Open(0x0E, Scan{}, kQuickRing, false, false);
  DeviceBus bus(device);
  const unsigned char scale[4] = {1, 2, 3, 4};
  sim.set_i2c_register(camera, 0, 0x70, 0xF6, scale, 4);
  fakefiles::Clear();
  fakefiles::MasterFile master;
  master.sections = {"SINCIN", "SEHSRN"};
  fakefiles::SetMasterFile("master.txt", master);
  TSoftTriggerValidate check(&bus, true, 300, true, "master.txt", "", nullptr);
  EXPECT_TRUE(check.GetFPGATavrenCompatible());
  EXPECT_EQ(check.GetHardwareContinuousMode(), 1);
  unsigned char after[4] = {};
  sim.get_i2c_register(camera, 0, 0x70, 0xF6, after, 4);
  EXPECT_EQ(std::vector<unsigned char>(after, after + 4), std::vector<unsigned char>(scale, scale + 4));

  sim.clear_records();
  AFEMirela mirela(&bus);
  EXPECT_EQ(mirela.SDIProtocol(1, 77), STATUS_SUCCESS);
  std::vector<std::vector<unsigned char>> words;
  for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
    if (r.request == 0xB1 && r.request_type == 0x40) words.emplace_back(r.data, r.data + r.length);
  EXPECT_EQ(words, (std::vector<std::vector<unsigned char>>{{0xD2, 0x45, 0x90}}));
}

// numpy reads the frames as the camera sent them (most significant byte
// first), sums the accumulations of each image with 16-bit wrap and compares
// with the ring.
TEST_F(DataPathTest, RingMatchesTheSentFramesAsNumpyReadsThem) {
  Scan scan;
  scan.accumulations = 3;
  scan.perTransfer = 5;
  const unsigned pixels = 301, frames = 12;
  Open(0x0D, scan, pixels);
  ASSERT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  usbsim_frame_layout l = Layout(pixels, frames, 5);
  Send(l);
  ASSERT_TRUE(WaitUntil([&] { return Announced(frames); }));
  const std::string dir = KelvoTest::UniqueDir("usbring");
  std::string sent;
  for (unsigned f = 1; f <= frames; ++f)
    for (unsigned i = 0; i < pixels; ++i) {
      const unsigned v = Pixel(l, f, i);
      sent.push_back(static_cast<char>(v >> 8));
      sent.push_back(static_cast<char>(v & 0xFF));
    }
  ASSERT_TRUE(KelvoTest::WriteFile(dir + "/sent.bin", sent));
  // The ring's first four slots, which hold the series' four images.
  ASSERT_TRUE(KelvoTest::WriteFile(
      dir + "/ring.bin", std::string(reinterpret_cast<const char*>(ring16), 4 * (pixels + 1) * sizeof(unsigned short))));
  int status = -1;
  const std::string out =
      KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + KELVO_NUMPY_CHECK + " " + dir + " " +
                                std::to_string(pixels) + " 3 4 2>&1",
                            &status);
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
