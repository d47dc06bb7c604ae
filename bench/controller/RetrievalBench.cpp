// Image retrieval through the controller from the real acquisition memory,
// 2048 x 2048 images of 32 bits, against memcpy of the bytes each call
// writes (MB/s of the caller's data). The stored images outnumber the
// last-level cache; ours and memcpy take turns over rings of the same size.
//
// retrieve_copy_32to32: GetData without flip or rotation.
// retrieve_copy_32to16: GetWordData (the low 16 bits of each value).
// retrieve_flip_hv_32to32, retrieve_rotate_cw_32to32: GetData with the
// caller's flip or rotation.
// dma_data_32: GetDMAData, one image of the driver buffer.
//
// The controller and its transport are those of slot 0, brought up with
// Initialize over a simulated classic PCI card: the transport lends the ring
// from the card's storage, the card writes each frame into its ring slot and
// the transport's signal thread hands the frame counts to the ring, as in an
// acquisition. The program holds the camera library's archives, the objects
// libkelvo.so is made of, so that the slot's controller can be called
// directly.
#include <semaphore.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AcquisitionSetupProxy.h"
#include "Device.h"
#include "KelvoBench.h"
#include "KelvoEvent.h"
#include "LibraryLifetime.h"
#include "Micro.h"
#include "SimPciDriver.h"
#include "SimThermalHead.h"
#include "SimulatedCameras.h"
#include "SlotState.h"
#include "kelvo.h"

namespace {

constexpr int kSide = 2048;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
constexpr int kRounds = 5;
// The ring's budget the card reports (MiB): two images of the ring.
constexpr unsigned int kRingMiB = 40;
// The value the card writes into each frame, plus the frame's number.
constexpr uint32_t kFrameValue = 1000;
// A minute of real time at the slot's time scale.
constexpr int kReportWaitMs = 60000000;

// The classic card's head and controller as the detector INI names them,
// and the program file the card's bring-up uploads.
constexpr const char* kClassicSystem = "Operation=4\nHead=DV437\nController=CC-010\n";
constexpr const char* kClassicSections =
    "[DV437]\nFalcor=0\nCooling=Classic\nCodeFile=full.out\n"
    "[CC-010]\nReadOutSpeeds=1,2\n[Cooling]\nClassic=20,-80,20,-80\n";

// The controller's driver buffer and the scan settings that describe it,
// reached as a view of the controller: the transport of this card gives the
// controller none, so the benchmark names one for GetDMAData.
struct TControllerView : Micro {
  using Micro::m_scan;
  using Micro::mp_driverBuffer;
};

void SetDriverBuffer(Micro& micro, int* buffer, unsigned int images) {
  micro.*(&TControllerView::mp_driverBuffer) = buffer;
  auto& scan = micro.*(&TControllerView::m_scan);
  scan.imagePixels = static_cast<unsigned int>(kPixels);
  scan.imagesPerDriverBuffer = images;
  scan.acquisitionMode = 3;
}

}  // namespace

int main() {
  // The library's log, system table key and semaphore of this run's own.
  const std::string log = KelvoBench::WorkPath("retrieval_bench.log");
  const std::string key = KelvoBench::WorkPath("retrieval_bench.key");
  const std::string semaphore = "kelvo_retrieval_bench_" + std::to_string(getpid());
  { std::FILE* f = std::fopen(key.c_str(), "w"); KelvoBench::Require(f != nullptr, "key file"); std::fclose(f); }
  setenv("KELVO_LOG_FILE", log.c_str(), 1);
  setenv("KELVO_SHM_KEY_PATH", key.c_str(), 1);
  setenv("KELVO_SEMAPHORE_NAME", semaphore.c_str(), 1);

  // The card is plugged in before the library counts the cameras; its data
  // start at the storage's start, so the transport can lend the ring from
  // the whole storage.
  usbsim::SimThermalHead thermal;
  thermal.tauSeconds = 1e9;
  thermal.classicMaximum = 20;
  thermal.classicMinimum = -80;
  simcam::TSimulatedPciCards cards;
  pcisim::SimCard& card = cards.Add(0, 0x0D, true);
  card.head.thermal = &thermal;
  card.dataOffset = 0;
  card.circularBufferSize = kRingMiB;
  std::string dir = simcam::ConfigFolder("retrieval_bench", kClassicSystem, kClassicSections);
  KelvoBench::Require(simcam::WriteCardFiles(dir, {"pciifpga.rbf", "pciifpga_66.rbf"}), "the card's files");
  InitialiseLibrary();
  // No other process shares this run's semaphore: its name goes at once, so
  // that a run stopped half-way leaves none behind; the library keeps its
  // handle.
  sem_unlink(("/" + semaphore).c_str());
  PCICardNum = 0;
  KelvoBench::Require(Initialize(&dir[0]) == 20002, "Initialize");
  Micro* controller = dynamic_cast<Micro*>(microProcessor[PCICardNum]);
  KelvoBench::Require(controller != nullptr, "the slot's controller");
  Micro& micro = *controller;
  Device* transport = micro.GetTransport();
  KelvoBench::Require(transport != nullptr, "the slot's transport");

  const std::size_t frames = KelvoBench::FramesBeyondCache(kPixels * 4);
  Micro::TAcquisitionShape shape;
  shape.imageCount = static_cast<unsigned int>(frames);
  shape.imageWidth = kSide;
  shape.firstSubImage[2] = shape.firstSubImage[3] = kSide;
  micro.SetAcquisitionShape(shape);
  micro.SetAcquisitionPointer(nullptr, static_cast<unsigned int>(kPixels));
  KelvoBench::Require(micro.PrepareAcquisition() == 20002, "prepare");

  // The card's part: each frame written into its ring slot and reported;
  // the transport's signal thread hands each count to the ring.
  TCircularBufferProxy* ring = micro.GetAcquisitionSetup()->GetCircularBuffer();
  KelvoBench::Require(ring != nullptr && ring->GetNumberImages() > 0, "ring");
  card.frameBytes = kPixels * 4;
  KelvoUtility::TKelvoEvent handled{false, false};
  transport->SetWaitEvent(&handled);
  std::vector<std::vector<uint32_t>> source(frames, std::vector<uint32_t>(kPixels));
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t i = 0; i < kPixels; ++i) source[f][i] = kFrameValue + static_cast<uint32_t>(f);
    handled.Reset();
    card.PostProgress(f + 1, 0, kFrameValue);
    KelvoBench::Require(handled.Wait(kReportWaitMs), "the frame count of image " + std::to_string(f + 1));
  }
  transport->SetWaitEvent(nullptr);

  std::vector<std::vector<int>> destination(frames, std::vector<int>(kPixels));
  std::vector<std::vector<uint16_t>> words(frames, std::vector<uint16_t>(kPixels));
  auto measure = [&](const char* name, std::size_t bytesPerPixel, auto&& ours) {
    const auto times = KelvoBench::Alternate(
        kRounds,
        [&] {
          for (std::size_t f = 0; f < frames; ++f) KelvoBench::Require(ours(f) == 20002, name);
        },
        [&] {
          for (std::size_t f = 0; f < frames; ++f)
            std::memcpy(destination[f].data(), source[f].data(), kPixels * bytesPerPixel);
        });
    const double megabytes = static_cast<double>(kPixels * bytesPerPixel * frames) / 1e6;
    KelvoBench::ReportThroughputOf(name, megabytes, times.first.Best(), times.second.Best(), "MB/s");
  };
  auto getData = [&](std::size_t f) { return micro.GetData(destination[f].data(), static_cast<int>(f + 1), false); };

  measure("retrieve_copy_32to32", 4, getData);
  measure("retrieve_copy_32to16", 2, [&](std::size_t f) {
    return micro.GetWordData(words[f].data(), static_cast<int>(f + 1), false);
  });
  micro.SetDataHFlip(1);
  micro.SetDataVFlip(1);
  measure("retrieve_flip_hv_32to32", 4, getData);
  micro.SetDataHFlip(0);
  micro.SetDataVFlip(0);
  micro.SetDataRotate(1);
  measure("retrieve_rotate_cw_32to32", 4, getData);
  micro.SetDataRotate(0);

  // The driver buffer holding one transfer of every frame.
  std::vector<int> driver(kPixels * frames);
  for (std::size_t f = 0; f < frames; ++f) std::memcpy(driver.data() + f * kPixels, source[f].data(), kPixels * 4);
  SetDriverBuffer(micro, driver.data(), static_cast<unsigned int>(frames));
  measure("dma_data_32", 4, [&](std::size_t f) {
    return micro.GetDMAData(destination[f].data(), static_cast<int>(f + 1));
  });
  SetDriverBuffer(micro, nullptr, 1);

  // The ring goes before the slot does: the transport must not report into
  // it any more.
  transport->SetCirBuffer(nullptr);
  ShutDown();
  FinaliseLibrary();
  std::remove(key.c_str());
  std::remove(log.c_str());
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  return 0;
}
