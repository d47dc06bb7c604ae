// Acquisitions end to end through libkelvo.so as an application loads it: a
// simulated USB camera is plugged in, the library loaded and the camera
// brought up with Initialize on a configuration folder of the test's own; the
// test sets an image-mode series up through the exported calls, queues the
// camera's frames on the stand-in and reads them back. The simulator's frame
// pattern is the oracle for every pixel.
#ifndef KELVO_API_TESTS_LOADEDACQUISITIONFIXTURE_H
#define KELVO_API_TESTS_LOADEDACQUISITIONFIXTURE_H

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "LoadedLibraryFixture.h"
#include "kelvostatus.h"

// The exported calls of an acquisition, its retrieval and its saves, looked
// up under the library's version node.
#define KELVO_ACQUISITION_CALLS(X)                                                                                 \
  X(SetReadMode) X(SetImage) X(SetAcquisitionMode) X(SetNumberKinetics) X(SetNumberAccumulations)                 \
  X(SetExposureTime) X(SetKineticCycleTime) X(SetAccumulationCycleTime) X(GetAcquisitionTimings)                 \
  X(GetReadOutTime) X(SetTriggerMode) X(SetFrameTransferMode) X(SetShutter) X(SetFilterMode)                     \
  X(SetFilterParameters) X(SetDataType) X(SetSpool) X(GetSpoolProgress) X(SetMetaData) X(GetMetaDataInfo)        \
  X(GetRelativeImageTimes) X(PrepareAcquisition) X(StartAcquisition) X(AbortAcquisition) X(GetStatus)            \
  X(GetImagesPerDMA) X(WaitForAcquisition) X(WaitForAcquisitionTimeOut) X(GetAcquisitionProgress)                \
  X(GetTotalNumberImagesAcquired) X(GetAcquiredData) X(GetAcquiredData16) X(GetNewData) X(GetOldestImage)        \
  X(GetOldestImage16) X(GetMostRecentImage) X(GetImages) X(GetImages16) X(GetNumberAvailableImages)              \
  X(GetNumberNewImages) X(SaveAsFITS) X(SaveAsEDF) X(SaveAsTiff) X(SaveAsTiffEx) X(SaveAsKmf) X(SaveAsRaw)       \
  X(SaveAsBmp) X(SetKmfComment) X(GetAcquiredFloatData) X(FreeInternalMemory)   \
  X(SetDMAParameters) X(SetOverlapMode) X(SetAcquisitionType) X(SetNumberPrescans) X(GetMSTimingsEnabled)  \
  X(GetNewData16) X(SaveToClipBoard)

// The intensifier's gate, delay generator and photon counting calls that
// the gated cameras' series use besides.
#define KELVO_GATED_CALLS(X)                                                                                       \
  X(SetGateMode) X(SetDDGGateTime) X(GetDDGGateTime) X(SetDDGGateStep) X(SetDDGIOC) X(SetDDGIOCNumber)            \
  X(SetDDGIOCTrigger) X(SetGain) X(GetMCPGain) X(GetFrontEndStatus) X(GetPhosphorStatus) X(SetDDGIOCFrequency)   \
  X(UpdateDDGTimings) X(SetDDGStepMode) X(SetDDGStepCoefficients) X(SetDDGWidthStepMode)                         \
  X(SetDDGWidthStepCoefficients) X(SetDDGOpticalWidthEnabled) X(GetDDGIOC) X(GetDDGStepCoefficients)             \
  X(GetTECStatus) X(SetPhotonCounting) X(SetPhotonCountingThreshold)

struct TAcquisitionCalls {
  KELVO_ACQUISITION_CALLS(KELVO_CALL_MEMBER)
  KELVO_GATED_CALLS(KELVO_CALL_MEMBER)

  // The names the library does not export are named in missing.
  bool Resolve(void* handle, std::string& missing) {
    missing += KELVO_MISSING_CALLS(KELVO_ACQUISITION_CALLS, handle);
    missing += KELVO_MISSING_CALLS(KELVO_GATED_CALLS, handle);
    return missing.empty();
  }
  bool Resolve(void* handle) {
    std::string missing;
    return handle != nullptr && Resolve(handle, missing);
  }
};

class LoadedAcquisitionTest : public LoadedLibraryTest {
 protected:
  static constexpr int kUsbCamera = 17;
  static constexpr unsigned kColumns = 16, kRows = 4, kPixels = kColumns * kRows;
  // The metadata packet this camera appends to each frame.
  static constexpr unsigned kMetaDataBytes = 72, kTicksPerFrame = 1000;
  static constexpr int kCarrowXL = 22;
  // The metadata packet a Carrow XL appends to each frame.
  static constexpr unsigned kCarrowMetaDataBytes = 96;

  void SetUp() override {
    LoadedLibraryTest::SetUp();
    files = KelvoTest::UniqueDir("acquired_files");
  }
  void TearDown() override {
    if (up) kelvo.ShutDown();
    LoadedLibraryTest::TearDown();
    std::error_code error;
    for (const std::string& dir : {files, config}) std::filesystem::remove_all(dir, error);
  }

  // Plugs the camera in, loads the library and brings the camera up.
  void BringUp(const std::string& system = "Operation=4\n") {
    camera = &PlugUsb(kUsbCamera);
    ASSERT_TRUE(camera->Ready()) << "the stand-in USB library and the head EEPROM encoder";
    LoadAndInitialize("acquired_config", system);
  }
  // Plugs a Carrow XL whose single AD channel digitises 18 bits at 1 and 0.5
  // MHz (its pattern file in the configuration folder made under tag says
  // so) and whose divider table offers every width.
  void PlugCarrowXL(const std::string& tag) {
    // Where the encoder's General17 page holds the 64 dividers of the 16-bit
    // CDS table: four bit-depth columns for each speed-table entry.
    constexpr int kGeneral17 = 9, kDividerOffset = 32;
    camera = &PlugUsb(kCarrowXL);
    ASSERT_TRUE(camera->Ready()) << "the stand-in USB library and the head EEPROM encoder";
    uint16_t dividers[64];
    for (int i = 0; i < 64; ++i) dividers[i] = static_cast<uint16_t>(100 + i);
    ASSERT_TRUE(camera->PatchEncoderPage(kGeneral17, kDividerOffset, dividers, sizeof dividers));
    config = simcam::ConfigFolder(tag, "Operation=4\n");
    std::string pattern = KelvoTest::ReadFile(config + "/PAT4_1A.txt");
    pattern += "Digitization=18\n<HS-exp1A1.0>\n0000\n<\\HS-exp1A1.0>\n<HS-exp1A0.5>\n0000\n<\\HS-exp1A0.5>\n";
    ASSERT_TRUE(KelvoTest::WriteFile(config + "/PAT4_1A.txt", pattern));
  }
  // Loads the library after the cameras were plugged in and brings the
  // first camera up on a configuration folder named for the test, whose
  // pattern file lists the channel speeds given (MHz) when the head's
  // amplifier needs them.
  void LoadAndInitialize(const std::string& tag, const std::string& system = "Operation=4\n",
                         const std::vector<float>& channelSpeeds = {}) {
    config = simcam::ConfigFolder(tag, system);
    if (!channelSpeeds.empty()) {
      ASSERT_TRUE(simcam::AddChannelSpeeds(config, channelSpeeds));
    }
    ASSERT_TRUE(kelvo.Load()) << dlerror();
    std::string missing;
    ASSERT_TRUE(call.Resolve(kelvo.handle, missing)) << missing;
    // A bring-up that fails half way is shut down too.
    up = true;
    ASSERT_EQ(kelvo.Initialize(&config[0]), STATUS_SUCCESS) << Log();
  }
  // An unbinned kColumns x kRows image at the sensor's corner, a series of
  // the length given in the acquisition mode given (3: kinetics).
  void SetSeries(int kinetics, int mode = 3, int accumulations = 1) {
    ASSERT_EQ(call.SetReadMode(4), STATUS_SUCCESS);
    ASSERT_EQ(call.SetImage(1, 1, 1, kColumns, 1, kRows), STATUS_SUCCESS);
    ASSERT_EQ(call.SetAcquisitionMode(mode), STATUS_SUCCESS);
    ASSERT_EQ(call.SetExposureTime(0.01f), STATUS_SUCCESS);
    if (mode == 3) {
      ASSERT_EQ(call.SetNumberKinetics(kinetics), STATUS_SUCCESS);
    }
    if (mode == 2 || mode == 3) {
      ASSERT_EQ(call.SetNumberAccumulations(accumulations), STATUS_SUCCESS);
    }
  }
  // Frames first to first + frames - 1 of an unbinned columns x rows image
  // at the sensor's corner as the camera sends them: perTransfer a transfer,
  // or as many as the library sized its transfers for (asking it prepares
  // the acquisition).
  usbsim_frame_layout ImageLayout(unsigned columns, unsigned rows, unsigned frames, unsigned first,
                                  kelvou32 perTransfer) {
    usbsim_frame_layout l{};
    l.width = columns;
    l.height = rows;
    l.bytes_per_pixel = 2;
    l.hbin = l.vbin = 1;
    l.left = l.bottom = 1;
    l.first_frame = first;
    l.frames = frames;
    if (perTransfer == 0) {
      EXPECT_EQ(call.GetImagesPerDMA(&perTransfer), STATUS_SUCCESS);
    }
    l.frames_per_transfer = std::max<kelvou32>(1, perTransfer);
    return l;
  }
  // The frames of the series SetSeries set up.
  usbsim_frame_layout Layout(unsigned frames, unsigned first = 1) {
    usbsim_frame_layout l = ImageLayout(kColumns, kRows, frames, first, 0);
    // The bring-up switches the camera's metadata on: each frame carries its
    // packet, its tick counting kTicksPerFrame a frame.
    if (metaData) {
      l.metadata_bytes = kMetaDataBytes;
      l.tick_per_frame = kTicksPerFrame;
      // The records of version 3 fill 68 of the packet's bytes; those of
      // later versions would not fit.
      l.metadata_version = 3;
    }
    return l;
  }
  // Queues the frames and a data-ready byte for each transfer.
  static void Send(simcam::TSimulatedUsbCamera& to, const usbsim_frame_layout& l) {
    to.Sim().queue_frames(to.Device(), &l);
    const unsigned transfers = (l.frames + l.frames_per_transfer - 1) / l.frames_per_transfer;
    for (unsigned t = 0; t < transfers; ++t) to.Sim().queue_interrupt(to.Device(), 0x81, 1);
  }
  void Send(const usbsim_frame_layout& l) { Send(*camera, l); }
  // Polls, in real time, until the library counts that many images.
  bool Holds(int count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    kelvo32 total = 0;
    while (call.GetTotalNumberImagesAcquired(&total) == STATUS_SUCCESS && total < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return total >= count;
  }
  // Polls the status, in real time, until the acquisition has ended.
  int StatusAtTheEnd() {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (call.GetStatus(&status) == STATUS_SUCCESS && status == STATUS_ACQUIRING &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return status;
  }
  // Starts a series, sends its frames and waits for its end.
  void Acquire(unsigned frames) {
    ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
    layout = Layout(frames);
    Send(layout);
    ASSERT_TRUE(Holds(static_cast<int>(frames)));
    ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  }
  int32_t Pixel(const usbsim_frame_layout& l, unsigned frame, unsigned i) {
    return static_cast<int32_t>(camera->Sim().frame_pixel(&l, frame, i));
  }
  // Frames first.. of the layout, one after the other.
  std::vector<int32_t> Frames(const usbsim_frame_layout& l, unsigned count, unsigned first = 1) {
    std::vector<int32_t> all;
    for (unsigned f = first; f < first + count; ++f)
      for (unsigned i = 0; i < kPixels; ++i) all.push_back(Pixel(l, f, i));
    return all;
  }
  std::string File(const std::string& name) const { return files + "/" + name; }
  // The files of the scratch folder whose paths start with the stem, as the
  // rest of their paths, sorted.
  std::vector<std::string> SpooledUnder(const std::string& stem) const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(files)) {
      const std::string path = entry.path().string();
      if (entry.is_regular_file() && path.compare(0, stem.size(), stem) == 0) found.push_back(path.substr(stem.size()));
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  // Writes counts as little-endian 32-bit values for the Python readers.
  std::string CountsFile(const std::vector<int32_t>& counts, const std::string& name = "counts.i32") {
    const std::string path = File(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(counts.data()), static_cast<std::streamsize>(counts.size() * 4));
    return path;
  }
  // Runs a Python peer script with its arguments; answers its exit status.
  static int Peer(const char* script, const std::string& arguments) {
    return std::system((std::string(KELVO_PYTHON) + " " + script + " " + arguments).c_str());
  }

  // What a preparation of the Falcor Ultra sent the camera: the settings'
  // upload (a write to the vertical clock amplitude on the camera's I2C bus,
  // made only when settings wait for upload) and a fresh preparation (the
  // small-FIFO flush, sent only when the last preparation was spent).
  struct TPreparation {
    bool uploaded = false, afresh = false;
  };
  TPreparation Prepare() {
    constexpr int kClockAmplitudeDevice = 0x2C, kI2CWriteRequest = 0xB1, kFlushRequest = 0xB4;
    const std::size_t before = camera->Records(USBSIM_OP_CONTROL).size();
    EXPECT_EQ(call.PrepareAcquisition(), STATUS_SUCCESS) << Log();
    const std::vector<usbsim_record> records = camera->Records(USBSIM_OP_CONTROL);
    TPreparation p;
    for (std::size_t i = before; i < records.size(); ++i) {
      const usbsim_record& r = records[i];
      p.uploaded = p.uploaded || (r.request == kI2CWriteRequest && r.index == kClockAmplitudeDevice);
      p.afresh = p.afresh || r.request == kFlushRequest;
    }
    return p;
  }

  TAcquisitionCalls call;
  simcam::TSimulatedUsbCamera* camera = nullptr;
  usbsim_frame_layout layout{};
  std::string files, config;
  bool up = false;
  bool metaData = true;
};

#endif
