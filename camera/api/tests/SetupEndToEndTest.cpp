// The set-up calls end to end through libkelvo.so as an application loads
// it: a simulated USB camera brought up with Initialize on a configuration
// folder, its settings changed through the exported calls and what reaches
// the camera read from the simulator's record.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LoadedLibraryFixture.h"

namespace {

constexpr int kFalcorUltra = 17;
// A head that decodes an IRIG time code input.
constexpr int kCarrowXL = 22;
// The Falcor Ultra's EM gain DAC on the camera's I2C bus.
constexpr unsigned kGainDac = 0x0D;
constexpr int kI2CWriteRequest = 0xB1;
// Where page 1 of the head EEPROM holds the head's device text.
constexpr int kDeviceTextOffset = 50;

// An exported call of the loaded library, looked up by name under its
// version node.
#define KELVO_LOADED(name) (reinterpret_cast<decltype(&::name)>(dlvsym(kelvo.handle, #name, "KELVO")))

class SetupEndToEndTest : public LoadedLibraryTest {
 protected:
  // A camera of the product brought up with Initialize; false when it could
  // not be. The head's device text, which names its pattern file and ends
  // its model name, is device when given.
  bool BringUp(int product, const std::string& device = "") {
    camera = &PlugUsb(product);
    if (!camera->Ready()) return false;
    std::string dir = folder = simcam::ConfigFolder("setup_e2e", "Operation=4\n");
    if (!device.empty()) {
      char field[5] = {};
      std::memcpy(field, device.data(), std::min(device.size(), sizeof field));
      if (!camera->PatchEncoderPage(0, kDeviceTextOffset, field, sizeof field)) return false;
      KelvoTest::WriteFile(dir + "/PAT" + device + "_1A.txt", KelvoTest::ReadFile(dir + "/PAT4_1A.txt"));
    }
    if (!kelvo.Load()) return false;
    const unsigned int code = kelvo.Initialize(&dir[0]);
    EXPECT_EQ(code, 20002u);
    return code == 20002u;
  }
  // A Falcor Ultra whose head model is one with an EM register.
  bool BringUpEMHead() { return BringUp(kFalcorUltra, "413"); }
  // The data bytes of the I2C writes to device the camera received.
  std::vector<std::vector<uint8_t>> WritesTo(unsigned device) {
    std::vector<std::vector<uint8_t>> out;
    for (const usbsim_record& r : camera->Records(USBSIM_OP_CONTROL))
      if (r.request == kI2CWriteRequest && (r.request_type & 0x80) == 0 && static_cast<unsigned>(r.index) == device)
        out.emplace_back(r.data, r.data + std::min<unsigned>(r.length, USBSIM_RECORD_DATA));
    return out;
  }
  std::size_t ControlTransfers() { return camera->Records(USBSIM_OP_CONTROL).size(); }
  std::size_t I2CWriteCount() {
    std::size_t n = 0;
    for (const usbsim_record& r : camera->Records(USBSIM_OP_CONTROL))
      n += r.request == kI2CWriteRequest && (r.request_type & 0x80) == 0;
    return n;
  }

  void TearDown() override {
    LoadedLibraryTest::TearDown();
    std::error_code error;
    if (!folder.empty()) std::filesystem::remove_all(folder, error);
  }

  simcam::TSimulatedUsbCamera* camera = nullptr;
  std::string folder;
};

TEST_F(SetupEndToEndTest, EMGainIsWrittenToTheHeadAndReadBack) {
  ASSERT_TRUE(BringUpEMHead()) << Log();
  auto getRange = KELVO_LOADED(GetEMGainRange);
  auto setGain = KELVO_LOADED(SetEMCCDGain);
  auto getGain = KELVO_LOADED(GetEMCCDGain);
  ASSERT_TRUE(getRange && setGain && getGain);

  int low = -1, high = -1;
  ASSERT_EQ(getRange(&low, &high), 20002u);
  ASSERT_GT(high, low);
  ASSERT_GE(low, 1);

  struct {
    int gain;
    unsigned int code;
    int readBack;
    bool written;
  } const cases[] = {
      {low, 20002, low, true},        {high, 20002, high, true}, {high + 1, 20066, high, true},
      {-1, 20066, high, false},       {0, 20002, 0, true},
  };
  for (const auto& c : cases) {
    const std::size_t before = WritesTo(kGainDac).size();
    EXPECT_EQ(setGain(c.gain), c.code) << c.gain;
    int gain = -7;
    EXPECT_EQ(getGain(&gain), 20002u) << c.gain;
    EXPECT_EQ(gain, c.readBack) << c.gain;
    EXPECT_EQ(WritesTo(kGainDac).size() > before, c.written) << c.gain;
  }
  EXPECT_EQ(getGain(nullptr), 20066u);
}

TEST_F(SetupEndToEndTest, BaselineClampIsSetAndReadBackWhereTheOffsetIsUnavailable) {
  ASSERT_TRUE(BringUp(kFalcorUltra)) << Log();
  auto setClamp = KELVO_LOADED(SetBaselineClamp);
  auto getClamp = KELVO_LOADED(GetBaselineClamp);
  auto setOffset = KELVO_LOADED(SetBaselineOffset);
  ASSERT_TRUE(setClamp && getClamp && setOffset);
  EXPECT_EQ(setOffset(100), 20992u);
  for (int state : {0, 1, 0}) {
    ASSERT_EQ(setClamp(state), 20002u) << state;
    int read = -1;
    EXPECT_EQ(getClamp(&read), 20002u);
    EXPECT_EQ(read, state);
  }
  EXPECT_EQ(setClamp(2), 20066u);
  int read = -1;
  EXPECT_EQ(getClamp(&read), 20002u);
  EXPECT_EQ(read, 0) << "a refused state leaves the clamp as it was";
  EXPECT_EQ(getClamp(nullptr), 20066u);
}

// While an acquisition runs, the set-up calls refuse with 20072 and write
// nothing to the camera; I2CRead still reaches it. After the abort the same
// calls are no longer refused for it.
TEST_F(SetupEndToEndTest, SetUpCallsAreRefusedWhileAcquiring) {
  ASSERT_TRUE(BringUp(kFalcorUltra)) << Log();
  auto start = KELVO_LOADED(StartAcquisition);
  auto abort = KELVO_LOADED(AbortAcquisition);
  auto setAcquisitionMode = KELVO_LOADED(SetAcquisitionMode);
  auto setReadMode = KELVO_LOADED(SetReadMode);
  auto setExposure = KELVO_LOADED(SetExposureTime);
  auto setKinetics = KELVO_LOADED(SetNumberKinetics);
  auto setCycle = KELVO_LOADED(SetKineticCycleTime);
  auto setImage = KELVO_LOADED(SetImage);
  auto setHSSpeed = KELVO_LOADED(SetHSSpeed);
  auto setVSSpeed = KELVO_LOADED(SetVSSpeed);
  auto setPreAmp = KELVO_LOADED(SetPreAmpGain);
  auto setTrigger = KELVO_LOADED(SetTriggerMode);
  auto setCoolerMode = KELVO_LOADED(SetCoolerMode);
  auto setFrameTransfer = KELVO_LOADED(SetFrameTransferMode);
  auto prepare = KELVO_LOADED(PrepareAcquisition);
  auto i2cWrite = KELVO_LOADED(I2CWrite);
  auto i2cRead = KELVO_LOADED(I2CRead);
  auto setIODirection = KELVO_LOADED(SetIODirection);
  auto setIOLevel = KELVO_LOADED(SetIOLevel);
  ASSERT_TRUE(start && abort && setAcquisitionMode && setReadMode && setExposure && setKinetics && setCycle &&
              setImage && setHSSpeed && setVSSpeed && setPreAmp && setTrigger && setCoolerMode &&
              setFrameTransfer && prepare && i2cWrite && i2cRead && setIODirection && setIOLevel);

  struct TSetter {
    const char* what;
    std::function<unsigned int()> call;
  };
  const std::vector<TSetter> setters = {
      {"SetAcquisitionMode", [&] { return setAcquisitionMode(1); }},
      {"SetReadMode", [&] { return setReadMode(4); }},
      {"SetExposureTime", [&] { return setExposure(0.01f); }},
      {"SetNumberKinetics", [&] { return setKinetics(2); }},
      {"SetKineticCycleTime", [&] { return setCycle(0.1f); }},
      {"SetImage", [&] { return setImage(1, 1, 1, 16, 1, 4); }},
      {"SetHSSpeed", [&] { return setHSSpeed(0, 0); }},
      {"SetVSSpeed", [&] { return setVSSpeed(0); }},
      {"SetPreAmpGain", [&] { return setPreAmp(0); }},
      {"SetTriggerMode", [&] { return setTrigger(0); }},
      {"SetCoolerMode", [&] { return setCoolerMode(0); }},
      {"SetFrameTransferMode", [&] { return setFrameTransfer(0); }},
      {"PrepareAcquisition", [&] { return prepare(); }},
      {"StartAcquisition", [&] { return start(); }},
      {"I2CWrite", [&] { return i2cWrite(0x70, 0x7F, 0); }},
      {"SetIODirection", [&] { return setIODirection(0, 1); }},
      {"SetIOLevel", [&] { return setIOLevel(0, 1); }},
  };
  ASSERT_EQ(setAcquisitionMode(5), 20002u) << "run till abort";
  ASSERT_EQ(start(), 20002u) << Log();
  int status = 0;
  ASSERT_EQ(kelvo.GetStatus(&status), 20002u);
  ASSERT_EQ(status, 20072);

  for (const TSetter& s : setters) {
    const std::size_t before = I2CWriteCount();
    EXPECT_EQ(s.call(), 20072u) << s.what;
    EXPECT_EQ(I2CWriteCount(), before) << s.what << " wrote to the camera";
  }
  std::size_t before = ControlTransfers();
  unsigned char data = 0;
  EXPECT_EQ(i2cRead(0x70, 0, &data), 20002u);
  EXPECT_GT(ControlTransfers(), before) << "I2CRead reaches the camera";

  // The times of the running acquisition are answered: a head of the
  // newer families recalculates them without preparing anything.
  auto timings = KELVO_LOADED(GetAcquisitionTimings);
  ASSERT_NE(timings, nullptr);
  float exposure = -1, accumulate = -1, kinetic = -1;
  EXPECT_EQ(timings(&exposure, &accumulate, &kinetic), 20002u);
  EXPECT_GE(exposure, 0.0f);
  EXPECT_GE(kinetic, exposure);

  ASSERT_EQ(abort(), 20002u);
  ASSERT_EQ(kelvo.GetStatus(&status), 20002u);
  EXPECT_EQ(status, 20073);
  for (const TSetter& s : setters)
    if (std::string(s.what) != "StartAcquisition") {
      EXPECT_NE(s.call(), 20072u) << s.what;
    }
}

// Trigger modes the camera cannot use with the present settings are told
// apart.
TEST_F(SetupEndToEndTest, TriggerModeAvailabilityFollowsTheSettings) {
  ASSERT_TRUE(BringUp(kFalcorUltra)) << Log();
  auto available = KELVO_LOADED(IsTriggerModeAvailable);
  auto setAcquisitionMode = KELVO_LOADED(SetAcquisitionMode);
  auto setReadMode = KELVO_LOADED(SetReadMode);
  ASSERT_TRUE(available && setAcquisitionMode && setReadMode);
  struct {
    int acquisitionMode, readMode, trigger;
    unsigned int code;
  } const cases[] = {
      {1, 4, 0, 20002}, {1, 4, 8, 20078}, {1, 4, 13, 20078}, {1, 4, -1, 20078}, {1, 4, 6, 20078},
      {1, 0, 7, 20078}, {1, 0, 11, 20078}, {5, 4, 8, 20078},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(setAcquisitionMode(c.acquisitionMode), 20002u);
    ASSERT_EQ(setReadMode(c.readMode), 20002u);
    EXPECT_EQ(available(c.trigger), c.code) << c.acquisitionMode << " " << c.readMode << " " << c.trigger;
  }
}

// The preparation refuses a horizontal binning that does not divide the
// columns it bins (20099) in each read mode that bins them; the same
// settings with the binning put right prepare.
TEST_F(SetupEndToEndTest, PreparationRefusesBinningsThatDoNotDivideTheColumns) {
  ASSERT_TRUE(BringUp(kFalcorUltra)) << Log();
  auto setAcquisitionMode = KELVO_LOADED(SetAcquisitionMode);
  auto setReadMode = KELVO_LOADED(SetReadMode);
  auto setFVBHBin = KELVO_LOADED(SetFVBHBin);
  auto setSingleTrackHBin = KELVO_LOADED(SetSingleTrackHBin);
  auto setMultiTrackHBin = KELVO_LOADED(SetMultiTrackHBin);
  auto setMultiTrackHRange = KELVO_LOADED(SetMultiTrackHRange);
  auto prepare = KELVO_LOADED(PrepareAcquisition);
  auto detector = KELVO_LOADED(GetDetector);
  ASSERT_TRUE(setAcquisitionMode && setReadMode && setFVBHBin && setSingleTrackHBin &&
              setMultiTrackHBin && setMultiTrackHRange && prepare && detector);
  int width = 0, height = 0;
  ASSERT_EQ(detector(&width, &height), 20002u);
  int bin = 2;
  while (width % bin == 0) ++bin;
  struct TCase {
    const char* what;
    int readMode;
    std::function<unsigned int(int)> binning;
  };
  const TCase cases[] = {
      {"full vertical binning", 0, [&](int b) { return setFVBHBin(b); }},
      {"single track", 3, [&](int b) { return setSingleTrackHBin(b); }},
      {"multi-track", 1,
       [&](int b) { return setMultiTrackHRange(1, width) == 20002u ? setMultiTrackHBin(b) : 20066u; }},
  };
  ASSERT_EQ(setAcquisitionMode(1), 20002u);
  for (const TCase& c : cases) {
    ASSERT_EQ(setReadMode(c.readMode), 20002u) << c.what;
    ASSERT_EQ(c.binning(bin), 20002u) << c.what;
    EXPECT_EQ(prepare(), 20099u) << c.what << "\n" << Log();
    ASSERT_EQ(c.binning(1), 20002u) << c.what;
    EXPECT_EQ(prepare(), 20002u) << c.what << " put right\n" << Log();
  }
}

// The IRIG record of a frame beyond the newest the camera sent is refused
// and all zero.
TEST_F(SetupEndToEndTest, IRIGRecordBeyondTheNewestFrameIsZero) {
  ASSERT_TRUE(BringUp(kCarrowXL)) << Log();
  auto irig = KELVO_LOADED(GetIRIGData);
  auto modulation = KELVO_LOADED(SetIRIGModulation);
  ASSERT_TRUE(irig && modulation);
  for (unsigned int frame : {0u, 1u, 1000000u}) {
    unsigned char record[17];
    std::memset(record, 0xA5, sizeof record);
    EXPECT_EQ(irig(record, frame), 20156u) << frame;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(record[i], 0) << frame << " " << i;
    EXPECT_EQ(record[16], 0xA5) << "16 bytes";
  }
  EXPECT_EQ(irig(nullptr, 0), 20066u);
  EXPECT_EQ(modulation(2), 20066u);
  EXPECT_EQ(modulation(1), 20002u);
  std::size_t sent = 0;
  for (const usbsim_record& r : camera->Records(USBSIM_OP_CONTROL))
    if (r.request == 0xD2 && (r.request_type & 0x80) == 0 && r.length == 1 && r.data[0] == 1) ++sent;
  EXPECT_EQ(sent, 1u);
}

// A fast-kinetics band set, prepared, timed and acquired: the series is
// prepared for the band, its exposure comes back from the timing model and
// the band is handed out as the camera sent it.
TEST_F(SetupEndToEndTest, FastKineticsBandIsPreparedTimedAndAcquired) {
  ASSERT_TRUE(BringUp(kFalcorUltra)) << Log();
  auto setAcquisitionMode = KELVO_LOADED(SetAcquisitionMode);
  auto setFK = KELVO_LOADED(SetFastKineticsEx);
  auto getFKExposure = KELVO_LOADED(GetFKExposureTime);
  auto prepare = KELVO_LOADED(PrepareAcquisition);
  ASSERT_TRUE(setAcquisitionMode && setFK && getFKExposure && prepare);
  float time = -1;
  ASSERT_EQ(setAcquisitionMode(1), 20002u);
  EXPECT_EQ(getFKExposure(&time), 20078u) << "single scan";

  ASSERT_EQ(setAcquisitionMode(4), 20002u);
  ASSERT_EQ(setFK(16, 1, 0.05f, 4, 1, 1, 0), 20002u) << Log();
  for (const auto& refused : {std::make_pair(0, 20066u), std::make_pair(-1, 20066u)})
    EXPECT_EQ(setFK(refused.first, 1, 0.05f, 4, 1, 1, 0), refused.second) << refused.first;
  EXPECT_EQ(setFK(16, 1, 0.0f, 4, 1, 1, 0), 20068u);
  EXPECT_EQ(setFK(16, 1, 0.05f, 3, 1, 1, 0), 20069u);
  ASSERT_EQ(prepare(), 20002u) << Log();
  time = -1;
  ASSERT_EQ(getFKExposure(&time), 20002u);
  EXPECT_GE(time, 0.0f) << "the timing model's figure is written";

  // The series' one band is acquired as an image of the band's rows across
  // the sensor, as the camera sent it.
  auto detector = KELVO_LOADED(GetDetector);
  auto start = KELVO_LOADED(StartAcquisition);
  auto acquired = KELVO_LOADED(GetAcquiredData);
  ASSERT_TRUE(detector && start && acquired);
  int width = 0, height = 0;
  ASSERT_EQ(detector(&width, &height), 20002u);
  ASSERT_GT(width, 0);
  ASSERT_EQ(start(), 20002u) << Log();
  usbsim_frame_layout layout{};
  layout.width = static_cast<unsigned>(width);
  layout.height = 16;
  layout.bytes_per_pixel = 2;
  layout.hbin = layout.vbin = 1;
  layout.left = layout.bottom = 1;
  layout.first_frame = 1;
  layout.frames = 1;
  layout.frames_per_transfer = 1;
  camera->Sim().queue_frames(camera->Device(), &layout);
  camera->Sim().queue_interrupt(camera->Device(), 0x81, 1);
  ASSERT_EQ(kelvo.WaitForAcquisition(), 20002u) << Log();
  int status = 0;
  for (int polls = 0; kelvo.GetStatus(&status) == 20002u && status == 20072 && polls < 20000; ++polls) usleep(1000);
  ASSERT_EQ(status, 20073);
  const unsigned pixels = layout.width * layout.height;
  std::vector<kelvo32> image(pixels);
  EXPECT_EQ(acquired(image.data(), pixels - 1), 20067u) << "the band's size";
  ASSERT_EQ(acquired(image.data(), pixels), 20002u);
  for (unsigned i = 0; i < pixels; ++i)
    ASSERT_EQ(image[i], static_cast<kelvo32>(camera->Sim().frame_pixel(&layout, 1, i))) << i;
}

// The image handed out for a read mode, area, binning and orientation,
// against an independent numpy model of the simulated camera's frame and of
// the geometry and orientation rules (image_geometry_model.py): one frame
// acquired per case.
TEST_F(SetupEndToEndTest, ImageGeometryAgreesWithTheNumpyModel) {
  ASSERT_TRUE(BringUp(kFalcorUltra)) << Log();
  auto setAcquisitionMode = KELVO_LOADED(SetAcquisitionMode);
  auto setReadMode = KELVO_LOADED(SetReadMode);
  auto setImage = KELVO_LOADED(SetImage);
  auto setSingleTrack = KELVO_LOADED(SetSingleTrack);
  auto setSingleTrackHBin = KELVO_LOADED(SetSingleTrackHBin);
  auto setFVBHBin = KELVO_LOADED(SetFVBHBin);
  auto setMultiTrack = KELVO_LOADED(SetMultiTrack);
  auto setMultiTrackHBin = KELVO_LOADED(SetMultiTrackHBin);
  auto detector = KELVO_LOADED(GetDetector);
  auto setFlip = KELVO_LOADED(SetImageFlip);
  auto setRotate = KELVO_LOADED(SetImageRotate);
  auto start = KELVO_LOADED(StartAcquisition);
  auto acquired = KELVO_LOADED(GetAcquiredData);
  ASSERT_TRUE(setAcquisitionMode && setReadMode && setImage && setSingleTrack && setSingleTrackHBin && setFVBHBin &&
              setMultiTrack && setMultiTrackHBin && detector && setFlip && setRotate && start && acquired);
  ASSERT_EQ(setAcquisitionMode(1), 20002u);
  int columns = 0, rows = 0;
  ASSERT_EQ(detector(&columns, &rows), 20002u);

  constexpr int kFVB = 0, kMultiTrack = 1, kSingleTrack = 3, kImage = 4;
  // Outside the image mode the area is the sensor's columns and the rows of
  // the tracks (tracks of vbin rows; the whole sensor for full vertical
  // binning).
  struct {
    int mode, tracks, hbin, vbin, hstart, hend, vstart, vend, hflip, vflip, rotate;
  } const cases[] = {
      {kImage, 0, 1, 1, 1, 16, 1, 4, 0, 0, 0},          {kImage, 0, 1, 1, 5, 20, 3, 8, 1, 0, 0},
      {kImage, 0, 1, 1, 5, 20, 3, 8, 0, 1, 0},          {kImage, 0, 2, 1, 1, 16, 1, 4, 1, 1, 0},
      {kImage, 0, 1, 2, 1, 12, 1, 8, 0, 0, 1},          {kImage, 0, 2, 2, 3, 18, 5, 12, 0, 0, 2},
      {kImage, 0, 1, 1, 1, 12, 1, 5, 1, 0, 1},          {kImage, 0, 1, 1, 1, 12, 1, 5, 0, 1, 2},
      {kImage, 0, 2, 2, 1, 16, 2, 7, 1, 1, 1},          {kFVB, 1, 1, rows, 1, columns, 1, rows, 0, 0, 0},
      {kFVB, 1, 2, rows, 1, columns, 1, rows, 0, 0, 0},  {kSingleTrack, 1, 1, 3, 1, columns, 4, 6, 0, 0, 0},
      {kSingleTrack, 1, 2, 5, 1, columns, 8, 12, 0, 0, 0}, {kMultiTrack, 3, 1, 2, 1, columns, 1, rows, 0, 0, 0},
      {kMultiTrack, 2, 2, 4, 1, columns, 1, rows, 0, 0, 0},
  };
  std::string records;
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " tracks " + std::to_string(c.tracks) + " " +
                 std::to_string(c.hbin) + "x" + std::to_string(c.vbin) + " " + std::to_string(c.hstart) + "-" +
                 std::to_string(c.hend) + " " + std::to_string(c.vstart) + "-" + std::to_string(c.vend) + " flip " +
                 std::to_string(c.hflip) + std::to_string(c.vflip) + " rotate " + std::to_string(c.rotate));
    ASSERT_EQ(setReadMode(c.mode), 20002u);
    if (c.mode == kImage) ASSERT_EQ(setImage(c.hbin, c.vbin, c.hstart, c.hend, c.vstart, c.vend), 20002u);
    if (c.mode == kFVB) ASSERT_EQ(setFVBHBin(c.hbin), 20002u);
    if (c.mode == kSingleTrack) {
      ASSERT_EQ(setSingleTrack((c.vstart + c.vend) / 2, c.vend - c.vstart + 1), 20002u);
      ASSERT_EQ(setSingleTrackHBin(c.hbin), 20002u);
    }
    if (c.mode == kMultiTrack) {
      int bottom = 0, gap = 0;
      ASSERT_EQ(setMultiTrack(c.tracks, c.vbin, 0, &bottom, &gap), 20002u);
      ASSERT_EQ(setMultiTrackHBin(c.hbin), 20002u);
    }
    ASSERT_EQ(setFlip(c.hflip, c.vflip), 20002u);
    ASSERT_EQ(setRotate(c.rotate), 20002u);
    const unsigned width = static_cast<unsigned>((c.hend - c.hstart + 1) / c.hbin);
    unsigned height = 1;
    if (c.mode == kImage) height = static_cast<unsigned>((c.vend - c.vstart + 1) / c.vbin);
    if (c.mode == kMultiTrack) height = static_cast<unsigned>(c.tracks);
    ASSERT_EQ(start(), 20002u) << Log();
    usbsim_frame_layout layout{};
    layout.width = width;
    layout.height = height;
    layout.bytes_per_pixel = 2;
    layout.hbin = static_cast<unsigned>(c.hbin);
    layout.vbin = static_cast<unsigned>(c.vbin);
    layout.left = static_cast<unsigned>(c.hstart);
    layout.bottom = static_cast<unsigned>(c.vstart);
    layout.first_frame = 1;
    layout.frames = 1;
    layout.frames_per_transfer = 1;
    camera->Sim().queue_frames(camera->Device(), &layout);
    camera->Sim().queue_interrupt(camera->Device(), 0x81, 1);
    ASSERT_EQ(kelvo.WaitForAcquisition(), 20002u) << Log();
    int status = 0;
    for (int polls = 0; kelvo.GetStatus(&status) == 20002u && status == 20072 && polls < 20000; ++polls)
      usleep(1000);
    ASSERT_EQ(status, 20073);

    const unsigned pixels = width * height;
    std::vector<kelvo32> image(pixels + 1, -1);
    EXPECT_EQ(acquired(image.data(), pixels - 1), 20067u) << "the library's image is as large as the model's";
    ASSERT_EQ(acquired(image.data(), pixels), 20002u);
    for (int value : {c.mode, c.tracks, c.hbin, c.vbin, c.hstart, c.hend, c.vstart, c.vend, c.hflip, c.vflip, c.rotate})
      records += std::to_string(value) + " ";
    records += "1 :";
    for (unsigned i = 0; i < pixels; ++i) records += " " + std::to_string(image[i]);
    records += "\n";
  }
  const std::string input = KelvoTest::UniquePath("geometry_records.txt");
  ASSERT_TRUE(KelvoTest::WriteFile(input, records));
  int exitStatus = -1;
  const std::string out = KelvoTest::RunCommand(
      std::string(KELVO_PYTHON) + " " + GEOMETRY_MODEL + " < " + input + " 2>&1", &exitStatus);
  std::remove(input.c_str());
  EXPECT_EQ(exitStatus, 0) << out;
}

// I2CRead follows the camera's own answer on whether it has an external I2C
// bus: without one the read goes to the internal bus, with one to the
// external bus.
TEST_F(SetupEndToEndTest, I2CReadFollowsTheCamerasExternalBusAnswer) {
  ASSERT_TRUE(BringUp(kFalcorUltra)) << Log();
  auto i2cRead = KELVO_LOADED(I2CRead);
  ASSERT_NE(i2cRead, nullptr);
  constexpr unsigned kDevice = 0x20, kRegister = 5;
  constexpr int kInternalRead = 0xB0, kExternalRead = 0xD0, kBusQuestion = 0xB7;
  const unsigned char internalValue = 0x11, externalValue = 0x22;
  ASSERT_EQ(camera->Sim().set_i2c_register(camera->Device(), 0, kDevice, kRegister, &internalValue, 1), 0);
  ASSERT_EQ(camera->Sim().set_i2c_register(camera->Device(), 1, kDevice, kRegister, &externalValue, 1), 0);
  auto reads = [&](int request) {
    std::size_t n = 0;
    for (const usbsim_record& r : camera->Records(USBSIM_OP_CONTROL))
      n += r.request == request && r.index == static_cast<int>(kDevice);
    return n;
  };
  struct {
    unsigned char external;
    unsigned char value;
    int request;
  } const cases[] = {{0, internalValue, kInternalRead}, {1, externalValue, kExternalRead}};
  for (const auto& c : cases) {
    const unsigned char answer[6] = {1, 2, 3, 0, c.external, 0};
    ASSERT_EQ(camera->Sim().set_vendor_answer(camera->Device(), kBusQuestion, answer, sizeof answer), 0);
    const std::size_t before = reads(c.request);
    unsigned char value = 0;
    EXPECT_EQ(i2cRead(kDevice, kRegister, &value), 20002u) << int{c.external};
    EXPECT_EQ(value, c.value) << int{c.external};
    EXPECT_EQ(reads(c.request), before + 1) << int{c.external};
  }
}

}  // namespace
