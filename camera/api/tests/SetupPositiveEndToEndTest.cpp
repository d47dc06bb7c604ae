// Set-up calls whose accepted paths need more of the camera's configuration
// than the plain bring-up gives it, end to end through libkelvo.so: a
// simulated USB camera brought up with Initialize on a folder whose master
// file offers the readout programs those calls look for, its images acquired
// and compared with an independent numpy model of the geometry; and the EM
// gain set while the camera acquires.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "LoadedGeometryFixture.h"
#include "LoadedLibraryFixture.h"

namespace {

constexpr int kFalcorUltra = 17;
// The Falcor Ultra's EM gain DAC on the camera's I2C bus.
constexpr unsigned kGainDac = 0x0D;
constexpr int kI2CWriteRequest = 0xB1;
// Where page 1 of the head EEPROM holds the head's device text.
constexpr int kDeviceTextOffset = 50;

// The time-scan program of an internal trigger.
constexpr char kTimeScanSection[] =
    "<KIHLIN> Time scan>\n"
    "<LB1>\n"
    "<READROWS>\n"
    "VS-all 1 00000000 1000 0 0\n"
    "<\\READROWS>\n"
    "<\\LB1>\n"
    "<\\KIHLIN>\n";

// A register-packed image program, which offers register packing.
constexpr char kPackingSection[] =
    "<FIHSSN> Register packing>\n"
    "<LB1>\n"
    "<READROWS>\n"
    "VS-all 1 00000000 1000 0 0\n"
    "<\\READROWS>\n"
    "<\\LB1>\n"
    "<\\FIHSSN>\n";

// An exported call of the loaded library, looked up by name under its
// version node.
#define KELVO_LOADED(name) (reinterpret_cast<decltype(&::name)>(dlvsym(kelvo.handle, #name, "KELVO")))

// One image's geometry as the numpy model reads it.
struct TGeometry {
  int mode, tracks, hbin, vbin, hstart, hend, vstart, vend;
  unsigned Width() const { return static_cast<unsigned>((hend - hstart + 1) / hbin); }
  unsigned Height() const {
    if (mode == 4) return static_cast<unsigned>((vend - vstart + 1) / vbin);
    return mode == 1 || mode == 2 ? static_cast<unsigned>(tracks) : 1u;
  }
};

class SetupPositiveEndToEndTest : public LoadedLibraryTest {
 protected:
  // A camera of the product brought up with Initialize on a folder whose
  // master file holds the sections given; the head's device text is device
  // when given, its pattern file then ending with the patterns given; the
  // master file's header has the lines given besides its versions.
  bool BringUp(int product, const std::string& sections, const std::string& device = "",
               const std::string& patterns = "", const std::string& header = "") {
    camera = &PlugUsb(product);
    if (!camera->Ready()) return false;
    std::string dir = folder = simcam::ConfigFolder("setup_positive", "Operation=4\n");
    if (!simcam::WriteMasterFile(dir, header, sections)) return false;
    // The head reads at 1 MHz through either amplifier.
    if (!camera->SetSpeedLimits(11.0f, 3.4f, 11.0f)) return false;
    if (!device.empty()) {
      char field[5] = {};
      std::memcpy(field, device.data(), std::min(device.size(), sizeof field));
      if (!camera->PatchEncoderPage(0, kDeviceTextOffset, field, sizeof field)) return false;
      KelvoTest::WriteFile(dir + "/PAT" + device + "_1A.txt", KelvoTest::ReadFile(dir + "/PAT4_1A.txt") + patterns);
    }
    if (!kelvo.Load()) return false;
    const unsigned int code = kelvo.Initialize(&dir[0]);
    EXPECT_EQ(code, 20002u);
    return code == 20002u;
  }

  // Starts the acquisition prepared, has the camera send frames of the
  // geometry and answers what GetAcquiredData hands out, images of the
  // geometry (empty when the acquisition did not end or the size was
  // refused).
  std::vector<kelvo32> Acquire(const TGeometry& g, unsigned frames = 1, unsigned images = 0) {
    if (images == 0) images = frames;
    auto start = KELVO_LOADED(StartAcquisition);
    auto acquired = KELVO_LOADED(GetAcquiredData);
    auto perDMA = KELVO_LOADED(GetImagesPerDMA);
    if (start == nullptr || acquired == nullptr || perDMA == nullptr) return {};
    EXPECT_EQ(start(), 20002u) << Log();
    kelvou32 perTransfer = 1;
    EXPECT_EQ(perDMA(&perTransfer), 20002u);
    usbsim_frame_layout layout{};
    layout.width = g.Width();
    layout.height = g.Height();
    layout.bytes_per_pixel = 2;
    layout.hbin = static_cast<unsigned>(g.hbin);
    layout.vbin = static_cast<unsigned>(g.vbin);
    layout.left = static_cast<unsigned>(g.hstart);
    layout.bottom = static_cast<unsigned>(g.vstart);
    layout.first_frame = 1;
    layout.frames = frames;
    layout.frames_per_transfer = std::max<kelvou32>(1, perTransfer);
    camera->Sim().queue_frames(camera->Device(), &layout);
    // A data-ready byte for each transfer.
    for (unsigned sent = 0; sent < frames; sent += layout.frames_per_transfer)
      camera->Sim().queue_interrupt(camera->Device(), 0x81, 1);
    EXPECT_EQ(kelvo.WaitForAcquisition(), 20002u) << Log();
    int status = 0;
    for (int polls = 0; kelvo.GetStatus(&status) == 20002u && status == 20072 && polls < 20000; ++polls) usleep(1000);
    EXPECT_EQ(status, 20073);
    const unsigned pixels = g.Width() * g.Height() * images;
    std::vector<kelvo32> image(pixels);
    EXPECT_EQ(acquired(image.data(), pixels - 1), 20067u) << "the library's image is as large as the model's";
    if (acquired(image.data(), pixels) != 20002u) return {};
    return image;
  }

  // The model's record of each frame of an acquisition, unturned.
  static std::string Records(const TGeometry& g, const std::vector<kelvo32>& pixels, unsigned frames = 1) {
    std::string out;
    const std::size_t each = pixels.size() / frames;
    for (unsigned f = 0; f < frames; ++f) {
      for (int value : {g.mode, g.tracks, g.hbin, g.vbin, g.hstart, g.hend, g.vstart, g.vend, 0, 0, 0})
        out += std::to_string(value) + " ";
      out += std::to_string(f + 1) + " :";
      for (std::size_t i = 0; i < each; ++i) out += " " + std::to_string(pixels[f * each + i]);
      out += "\n";
    }
    return out;
  }

  // Runs the numpy model over the records; its output when an image differs.
  static std::string ModelDisagreement(const std::string& records) {
    const std::string input = KelvoTest::UniquePath("positive_geometry_records.txt");
    if (!KelvoTest::WriteFile(input, records)) return "records not written";
    int exitStatus = -1;
    const std::string out =
        KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + GEOMETRY_MODEL + " < " + input + " 2>&1", &exitStatus);
    std::remove(input.c_str());
    return exitStatus == 0 ? std::string() : out;
  }

  // The data bytes of the I2C writes to device the camera received.
  std::vector<std::vector<uint8_t>> WritesTo(unsigned device) {
    std::vector<std::vector<uint8_t>> out;
    for (const usbsim_record& r : camera->Records(USBSIM_OP_CONTROL))
      if (r.request == kI2CWriteRequest && (r.request_type & 0x80) == 0 && static_cast<unsigned>(r.index) == device)
        out.emplace_back(r.data, r.data + std::min<unsigned>(r.length, USBSIM_RECORD_DATA));
    return out;
  }

  void TearDown() override {
    LoadedLibraryTest::TearDown();
    std::error_code error;
    if (!folder.empty()) std::filesystem::remove_all(folder, error);
  }

  simcam::TSimulatedUsbCamera* camera = nullptr;
  std::string folder;
};

// A time-scan series set, prepared and acquired: each of its images is the
// band of rows set across the sensor, handed out as the camera sent it, or
// all of them added up into one. The
// master file's time-scan program is what offers the function.
TEST_F(SetupPositiveEndToEndTest, TimeScanSeriesIsAcquiredAsTheCameraSentIt) {
  ASSERT_TRUE(BringUp(kFalcorUltra, kTimeScanSection)) << Log();
  auto timeScan = KELVO_LOADED(SetFastKineticsTimeScanMode);
  auto setAcquisitionMode = KELVO_LOADED(SetAcquisitionMode);
  auto prepare = KELVO_LOADED(PrepareAcquisition);
  auto detector = KELVO_LOADED(GetDetector);
  ASSERT_TRUE(timeScan && setAcquisitionMode && prepare && detector);
  int columns = 0, rows = 0;
  ASSERT_EQ(detector(&columns, &rows), 20002u);

  EXPECT_EQ(timeScan(0, 0, 0), 20002u) << "switching off needs no geometry";
  EXPECT_EQ(timeScan(10, 0, 1), 20067u);
  EXPECT_EQ(timeScan(0, 3, 1), 20066u);
  EXPECT_EQ(timeScan(10, 3, 3), 20068u);
  constexpr int kRows = 8, kTracks = 3;
  // Mode 2 hands out each track as an image of its own.
  ASSERT_EQ(timeScan(kRows, kTracks, 2), 20002u) << Log();
  ASSERT_EQ(setAcquisitionMode(4), 20002u);
  ASSERT_EQ(prepare(), 20002u) << Log();
  const TGeometry band{4, 1, 1, 1, 1, columns, 1, kRows};
  const std::vector<kelvo32> images = Acquire(band, kTracks);
  ASSERT_FALSE(images.empty()) << Log();
  EXPECT_EQ(ModelDisagreement(Records(band, images, kTracks)), "");

  // Mode 1 adds the tracks up into one image of the band.
  ASSERT_EQ(timeScan(kRows, kTracks, 1), 20002u) << Log();
  ASSERT_EQ(prepare(), 20002u) << Log();
  const std::vector<kelvo32> sum = Acquire(band, kTracks, 1);
  ASSERT_EQ(sum.size(), static_cast<std::size_t>(band.Width() * band.Height())) << Log();
  usbsim_frame_layout sent{};
  sent.width = band.Width();
  sent.height = band.Height();
  sent.bytes_per_pixel = 2;
  sent.hbin = sent.vbin = sent.left = sent.bottom = 1;
  for (unsigned i = 0; i < sum.size(); ++i) {
    unsigned long long expected = 0;
    for (unsigned f = 1; f <= kTracks; ++f) expected += camera->Sim().frame_pixel(&sent, f, i);
    ASSERT_EQ(static_cast<unsigned long long>(sum[i]), expected) << i;
  }
}


// Random tracks on a USB head: each track is one row of the image, of the
// sensor's columns; a refused list leaves the one set before in use.
// Register packing, offered by the master file, is taken; a change marks
// the settings for upload, so the next preparation sends them to the
// camera, and the mode held already marks nothing.
TEST_F(SetupPositiveEndToEndTest, RegisterPackingIsTakenAndSentWithTheNextPreparation) {
  ASSERT_TRUE(BringUp(kFalcorUltra, kPackingSection)) << Log();
  auto packing = KELVO_LOADED(SetReadoutRegisterPacking);
  auto prepare = KELVO_LOADED(PrepareAcquisition);
  ASSERT_TRUE(packing && prepare);
  // The I2C writes a preparation makes.
  const auto preparationWrites = [&] {
    const auto writes = [&] {
      std::size_t n = 0;
      for (const usbsim_record& r : camera->Records(USBSIM_OP_CONTROL))
        n += r.request == kI2CWriteRequest && (r.request_type & 0x80) == 0;
      return n;
    };
    const std::size_t before = writes();
    EXPECT_EQ(prepare(), 20002u) << Log();
    return writes() - before;
  };
  preparationWrites();
  EXPECT_EQ(preparationWrites(), 0u) << "nothing changed";
  EXPECT_EQ(packing(2), 20066u);
  ASSERT_EQ(packing(1), 20002u);
  EXPECT_GT(preparationWrites(), 0u) << "the change is sent";
  ASSERT_EQ(packing(1), 20002u);
  EXPECT_EQ(preparationWrites(), 0u) << "the mode held marks nothing";
}

TEST_F(SetupPositiveEndToEndTest, RandomTracksAreReadOneRowEach) {
  ASSERT_TRUE(BringUp(kFalcorUltra, RandomTrackSection(1))) << Log();
  auto setAcquisitionMode = KELVO_LOADED(SetAcquisitionMode);
  auto setReadMode = KELVO_LOADED(SetReadMode);
  auto setTracks = KELVO_LOADED(SetRandomTracks);
  auto detector = KELVO_LOADED(GetDetector);
  ASSERT_TRUE(setAcquisitionMode && setReadMode && setTracks && detector);
  int columns = 0, rows = 0;
  ASSERT_EQ(detector(&columns, &rows), 20002u);
  ASSERT_EQ(setAcquisitionMode(1), 20002u);
  ASSERT_EQ(setReadMode(2), 20002u);

  std::vector<int> tracks = {1, 4, 10, 12, 20, 25};
  ASSERT_EQ(setTracks(3, tracks.data()), 20002u) << Log();
  struct {
    const char* what;
    std::vector<int> areas;
  } const refused[] = {
      {"overlapping", {1, 10, 5, 20}},
      {"beyond the sensor", {1, 10, 20, rows + 1}},
  };
  for (const auto& r : refused) {
    std::vector<int> areas = r.areas;
    EXPECT_EQ(setTracks(2, areas.data()), 20067u) << r.what;
  }
  const TGeometry read{2, 3, 1, 1, 1, columns, 1, rows};
  const std::vector<kelvo32> image = Acquire(read);
  ASSERT_FALSE(image.empty()) << Log();
  EXPECT_EQ(ModelDisagreement(Records(read, image)), "");
}

// Crop mode shrinks the sensor every other setting sees; the image and full
// vertical binning read the crop area with its binning.
TEST_F(SetupPositiveEndToEndTest, CropAreaIsReadWithItsBinning) {
  // A master file the controller can read, without programs of its own for
  // a frame-transfer crop, lets the head crop.
  ASSERT_TRUE(BringUp(kFalcorUltra, kTimeScanSection)) << Log();
  auto setAcquisitionMode = KELVO_LOADED(SetAcquisitionMode);
  auto setReadMode = KELVO_LOADED(SetReadMode);
  auto crop = KELVO_LOADED(SetIsolatedCropMode);
  auto setImage = KELVO_LOADED(SetImage);
  auto detector = KELVO_LOADED(GetDetector);
  ASSERT_TRUE(setAcquisitionMode && setReadMode && crop && setImage && detector);
  int columns = 0, rows = 0;
  ASSERT_EQ(detector(&columns, &rows), 20002u);
  ASSERT_EQ(setAcquisitionMode(1), 20002u);

  constexpr int kFVB = 0, kImage = 4;
  struct {
    int mode, height, width, vbin, hbin;
  } const cases[] = {{kImage, 20, 32, 2, 2}, {kImage, 12, 48, 1, 3}, {kFVB, 20, 32, 1, 2}};
  std::string records;
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                 " binned " + std::to_string(c.hbin) + "x" + std::to_string(c.vbin));
    ASSERT_EQ(setReadMode(c.mode), 20002u);
    ASSERT_EQ(crop(1, c.height, c.width, c.vbin, c.hbin), 20002u) << Log();
    int width = 0, height = 0;
    ASSERT_EQ(detector(&width, &height), 20002u);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    if (c.mode == kImage) EXPECT_EQ(setImage(1, 1, 1, c.width + 1, 1, c.height), 20069u) << "past the crop";
    const TGeometry read{c.mode, 1, c.hbin, c.mode == kImage ? c.vbin : c.height, 1, c.width, 1, c.height};
    const std::vector<kelvo32> image = Acquire(read);
    ASSERT_FALSE(image.empty()) << Log();
    records += Records(read, image);
  }
  EXPECT_EQ(ModelDisagreement(records), "");
  ASSERT_EQ(crop(0, 1, 1, 1, 1), 20002u);
  int width = 0, height = 0;
  ASSERT_EQ(detector(&width, &height), 20002u);
  EXPECT_EQ(width, columns);
  EXPECT_EQ(height, rows);
}


// The readout pattern of the EM amplifier at 1 MHz: the speed the head's
// pattern file offers that amplifier.
constexpr char kEMSpeedPattern[] =
    "<HS-EXP1A1>\n"
    "0001\n"
    "<\\HS-EXP1A1>\n";

// The camera can be talked to while it acquires: a new EM gain reaches the
// head's DAC at once during a run, and is answered as set.
TEST_F(SetupPositiveEndToEndTest, EMGainIsWrittenWhileAcquiring) {
  ASSERT_TRUE(BringUp(kFalcorUltra, "", "413", kEMSpeedPattern)) << Log();
  auto setGain = KELVO_LOADED(SetEMCCDGain);
  auto getGain = KELVO_LOADED(GetEMCCDGain);
  auto getRange = KELVO_LOADED(GetEMGainRange);
  auto setAcquisitionMode = KELVO_LOADED(SetAcquisitionMode);
  auto start = KELVO_LOADED(StartAcquisition);
  auto abort = KELVO_LOADED(AbortAcquisition);
  ASSERT_TRUE(setGain && getGain && getRange && setAcquisitionMode && start && abort);
  int low = 0, high = 0;
  ASSERT_EQ(getRange(&low, &high), 20002u);
  ASSERT_GT(high, low + 1);
  // What the head receives for one gain: the DAC writes of one call.
  auto written = [&](int value, unsigned int* code) {
    const std::size_t from = WritesTo(kGainDac).size();
    *code = setGain(value);
    const auto all = WritesTo(kGainDac);
    return std::vector<std::vector<uint8_t>>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  };
  unsigned int code = 0;
  const auto atLow = written(low, &code);
  ASSERT_EQ(code, 20002u);
  ASSERT_EQ(setAcquisitionMode(5), 20002u) << "run till abort";
  ASSERT_EQ(start(), 20002u) << Log();
  int status = 0;
  ASSERT_EQ(kelvo.GetStatus(&status), 20002u);
  ASSERT_EQ(status, 20072);

  const auto atHigh = written(high, &code);
  EXPECT_EQ(code, 20002u);
  ASSERT_FALSE(atHigh.empty()) << "the gain reached the head during the run";
  EXPECT_NE(atHigh, atLow) << "with the new DAC value";
  EXPECT_TRUE(written(-1, &code).empty()) << "a refused gain writes nothing";
  EXPECT_EQ(code, 20066u);
  int gain = 0;
  EXPECT_EQ(getGain(&gain), 20002u);
  EXPECT_EQ(gain, high);
  ASSERT_EQ(kelvo.GetStatus(&status), 20002u);
  EXPECT_EQ(status, 20072) << "the run goes on";
  EXPECT_EQ(abort(), 20002u);
}

// The extended crop of a frame-transfer series places the area anywhere on
// the sensor: the image is that area with its binning, and a refused area
// leaves the sensor as it was.
TEST_F(SetupPositiveEndToEndTest, ExtendedCropAreaIsPlacedAndReadWithItsBinning) {
  // A master file that supports accelerated crop mode and a pattern file
  // with the crop's vertical shift pattern offer the function.
  ASSERT_TRUE(BringUp(kFalcorUltra, kTimeScanSection, "4", "<VS-imH>\n0001\n<\\VS-imH>\n",
                      "SupportsAcceleratedCropMode = 1\n"))
      << Log();
  auto setAcquisitionMode = KELVO_LOADED(SetAcquisitionMode);
  auto setReadMode = KELVO_LOADED(SetReadMode);
  auto crop = KELVO_LOADED(SetIsolatedCropModeEx);
  auto detector = KELVO_LOADED(GetDetector);
  ASSERT_TRUE(setAcquisitionMode && setReadMode && crop && detector);
  int columns = 0, rows = 0;
  ASSERT_EQ(detector(&columns, &rows), 20002u);
  ASSERT_EQ(setReadMode(4), 20002u);
  ASSERT_EQ(setAcquisitionMode(1), 20002u);
  EXPECT_EQ(crop(1, 20, 32, 2, 2, 101, 50), 20992u) << "outside a frame-transfer series";
  ASSERT_EQ(setAcquisitionMode(6), 20002u);
  struct {
    int height, width, vbin, hbin, left, bottom;
    unsigned int code;
  } const refused[] = {
      {20, 32, 2, 2, 0, 50, 20077},       {20, 32, 2, 2, 101, 0, 20083}, {20, 32, 2, 2, 101, rows - 10, 20067},
      {20, 32, 2, 2, columns - 10, 50, 20068}, {20, 32, 3, 2, 101, 50, 20069}, {20, 32, 2, 5, 101, 50, 20076},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(crop(1, r.height, r.width, r.vbin, r.hbin, r.left, r.bottom), r.code) << r.left << " " << r.bottom;
    int width = 0, height = 0;
    ASSERT_EQ(detector(&width, &height), 20002u);
    EXPECT_EQ(width, columns) << "crop mode stays off";
    EXPECT_EQ(height, rows);
  }

  ASSERT_EQ(crop(1, 20, 32, 2, 2, 101, 50), 20002u) << Log();
  int width = 0, height = 0;
  ASSERT_EQ(detector(&width, &height), 20002u);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 20);
  const TGeometry read{4, 1, 2, 2, 101, 132, 50, 69};
  const std::vector<kelvo32> image = Acquire(read);
  ASSERT_FALSE(image.empty()) << Log();
  EXPECT_EQ(ModelDisagreement(Records(read, image)), "");
}

// A list of tracks the master file's program cannot read is refused and
// leaves the list set before in use.
TEST_F(SetupPositiveEndToEndTest, TracksTheProgramCannotReadLeaveTheListInUse) {
  ASSERT_TRUE(BringUp(kFalcorUltra, RandomTrackSection(60))) << Log();
  auto setAcquisitionMode = KELVO_LOADED(SetAcquisitionMode);
  auto setReadMode = KELVO_LOADED(SetReadMode);
  auto setTracks = KELVO_LOADED(SetRandomTracks);
  auto detector = KELVO_LOADED(GetDetector);
  ASSERT_TRUE(setAcquisitionMode && setReadMode && setTracks && detector);
  int columns = 0, rows = 0;
  ASSERT_EQ(detector(&columns, &rows), 20002u);
  ASSERT_EQ(setAcquisitionMode(1), 20002u);
  ASSERT_EQ(setReadMode(2), 20002u);
  std::vector<int> two = {1, 4, 10, 12};
  ASSERT_EQ(setTracks(2, two.data()), 20002u) << Log();
  // Three distinct heights after the first track need 180 lines.
  std::vector<int> four = {1, 4, 10, 12, 20, 25, 30, 40};
  EXPECT_EQ(setTracks(4, four.data()), 20094u);
  const TGeometry read{2, 2, 1, 1, 1, columns, 1, rows};
  const std::vector<kelvo32> image = Acquire(read);
  ASSERT_FALSE(image.empty()) << Log();
  EXPECT_EQ(ModelDisagreement(Records(read, image)), "");
}

}  // namespace
