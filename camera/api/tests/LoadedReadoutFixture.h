// What the tests of the readout calls through libkelvo.so share: a simulated
// USB camera whose head EEPROM gives it the readout the test needs (its
// crystal and vertical shift limits, its AD channels and their pattern files,
// its amplifiers and speed limits, its pre-amp gains), brought up with
// Initialize on a configuration folder of the test's own (as the geometry
// tests' cameras are); and the settings an acquisition is taken with, read
// back from a KMF save of an acquired image by the reader library.
#ifndef KELVO_API_TESTS_LOADEDREADOUTFIXTURE_H
#define KELVO_API_TESTS_LOADEDREADOUTFIXTURE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LoadedGeometryFixture.h"
#include "SimulatedI2CWrites.h"
#include "ktkmfio.h"

// The exported readout calls, looked up under the library's version node.
#define KELVO_READOUT_CALLS(X)                                                                                     \
  X(GetNumberVSSpeeds) X(GetVSSpeed) X(GetFastestRecommendedVSSpeed) X(SetVSSpeed) X(GetNumberVerticalSpeeds)     \
  X(GetVerticalSpeed) X(SetVerticalSpeed) X(GetNumberVSAmplitudes) X(GetVSAmplitudeString)                       \
  X(GetVSAmplitudeFromString) X(GetVSAmplitudeValue) X(SetVSAmplitude) X(GetNumberADChannels) X(SetADChannel)     \
  X(GetBitDepth) X(GetNumberHSSpeeds) X(GetHSSpeed) X(SetHSSpeed) X(GetNumberHorizontalSpeeds)                     \
  X(SetHorizontalSpeed) X(GetHorizontalSpeed) X(SetBitsPerPixel) X(GetBitsPerPixel) X(GetNumberAmp) X(GetAmpDesc)  \
  X(GetAmpMaxSpeed) X(SetOutputAmplifier) X(IsAmplifierAvailable) X(IsReadoutFlippedByAmplifier)                 \
  X(SetHighCapacity) X(GetNumberPreAmpGains) X(IsPreAmpGainAvailable) X(GetPreAmpGainText) X(GetPreAmpGain)      \
  X(GetCurrentPreAmpGain) X(SetPreAmpGain)

struct TReadoutCalls {
  KELVO_READOUT_CALLS(KELVO_CALL_MEMBER)

  // The names the library does not export, or "".
  std::string Resolve(void* handle) { return KELVO_MISSING_CALLS(KELVO_READOUT_CALLS, handle); }
};

class ReadoutTest : public GeometryTest {
 protected:
  static constexpr int kBrevan = 5, kMirela = 14, kUsbGatrix = 15;
  // Where the head EEPROM's first two pages hold the crystal period (ns),
  // the vertical shift limits (the fastest the head allows, its normal
  // speed and the slowest, in microseconds) and the master file's name.
  static constexpr int kPage1 = 0, kCrystalOffset = 109, kVerticalLimitsOffset = 48;
  static constexpr int kMasterOffset = 227, kMasterWidth = 28;

  // Plugs a camera of the product in and loads the library, the camera not
  // yet brought up, with the readout calls looked up.
  void Plug(int product) {
    ASSERT_NO_FATAL_FAILURE(GeometryTest::Plug(product));
    const std::string missing = readout.Resolve(kelvo.handle);
    ASSERT_TRUE(missing.empty()) << missing;
  }
  void Up(int product) {
    ASSERT_NO_FATAL_FAILURE(Plug(product));
    ASSERT_NO_FATAL_FAILURE(Initialise());
  }
  // A camera of the product with the amplifiers and channels given (see
  // GiveAmplifiers and GiveChannels), brought up.
  void UpWith(int product, int outputs, const std::vector<std::vector<float>>& channels, float conventional = 100.0f) {
    ASSERT_NO_FATAL_FAILURE(Plug(product));
    ASSERT_TRUE(GiveAmplifiers(outputs, conventional));
    ASSERT_TRUE(GiveChannels(channels));
    ASSERT_NO_FATAL_FAILURE(Initialise());
  }
  // A camera of the product plugged in place of the one up now, with a
  // configuration folder of its own: the camera shut down and unplugged,
  // the library kept loaded; its head EEPROM of the structure version
  // given. Not yet brought up.
  void Replug(int product, int version = 42) {
    if (up) {
      ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
    }
    up = false;
    usb.clear();
    std::error_code error;
    std::filesystem::remove_all(config, error);
    usb.push_back(std::make_unique<simcam::TSimulatedUsbCamera>(product, version));
    camera = usb.back().get();
    ASSERT_TRUE(camera->Ready());
    const int32_t area[2] = {1024, 1024};
    const uint8_t pipeline = 3;
    ASSERT_TRUE(camera->PatchEncoderPage(kPage2, kImageAreaOffset, area, sizeof area));
    ASSERT_TRUE(camera->PatchEncoderPage(kPage2, kPipelineOffset, &pipeline, 1));
    config = simcam::ConfigFolder("readout_replugged", "Operation=4\n");
    device = "4";
  }

  // The head's vertical shift speeds: the pattern's eight vertical lines
  // shifted at a crystal period of tick ns with each of the repeat codes
  // (1, 2, 3, 5, 9, 17, 33, ... ticks a line), those between fastest and
  // slowest microseconds offered, normal the speed the head recommends.
  bool GiveVerticalSpeeds(float tick, float fastest, float slowest, float normal = 0.0f) {
    const float limits[3] = {fastest, normal, slowest};
    return camera->PatchEncoderPage(kPage1, kCrystalOffset, &tick, sizeof tick) &&
           camera->PatchEncoderPage(kPage2, kVerticalLimitsOffset, limits, sizeof limits);
  }
  // The reference voltage (mV) a Brevan head's clock amplitude
  // potentiometer reads back.
  bool GiveClockReference(uint8_t millivolts) {
    constexpr unsigned kAmplitudePot = 0x2F, kReferenceRegister = 0x20;
    return camera->Sim().set_i2c_register(camera->Device(), 0, kAmplitudePot, kReferenceRegister, &millivolts, 1) == 0;
  }
  // A head whose master file names it an InGaAs head.
  bool MakeInGaAs() {
    const std::string name = "ingaas.txt";
    char field[kMasterWidth] = {};
    name.copy(field, name.size());
    return KelvoTest::WriteFile(config + "/" + name, "// master\n") &&
           camera->PatchEncoderPage(kPage2, kMasterOffset, field, sizeof field);
  }

  // The settings record of a KMF save of an image acquired now with the
  // present settings, as the reader library reads it back: the property's
  // text ("" when missing). Any mark is spent, the next acquisition
  // prepared after.
  std::string Saved(const char* property) {
    std::string value;
    SetSeries(1);
    Acquire(1);
    std::string path = File("settings.kmf");
    EXPECT_EQ(call.SaveAsKmf(&path[0]), STATUS_SUCCESS);
    if (KTKMF_ReadFromFile(path.c_str()) != KTKMF_SUCCESS) return value;
    char text[64] = {};
    if (KTKMF_GetPropertyValue(KTKMF_Signal, property, text, sizeof text) == KTKMF_SUCCESS) value = text;
    KTKMF_CloseFile();
    Prepare();
    return value;
  }
  float SavedFloat(const char* property) { return std::strtof(Saved(property).c_str(), nullptr); }
  int SavedInt(const char* property) { return std::atoi(Saved(property).c_str()); }

  // The head's AD channels, each named on page 2 of its EEPROM with a
  // pattern file of its own whose horizontal speed sections list the speeds
  // given (MHz), in the order given, channel c digitising 14 + 2c bits. A
  // speed written "<MHz>-HR" is the conventional amplifier's alone: only the
  // third and fourth channels' files (of the type that reads both lists)
  // carry such speeds. The other channels' files are read in file order.
  bool GiveChannelSections(const std::vector<std::vector<std::string>>& channels) {
    constexpr int kChannelTypeOffset = 77, kPatternOffset = 203, kPatternWidth = 6, kChannels = 4;
    // The channel types whose speeds a channel's pattern file lists unsorted.
    constexpr char kListed[kChannels] = {'H', 'I', 'I', 'J'}, kListedWithConventional = 'P';
    if (channels.size() > kChannels) return false;
    const std::string base = KelvoTest::ReadFile(config + "/PAT4_1A.txt");
    for (int c = 0; c < kChannels; ++c) {
      const bool given = c < static_cast<int>(channels.size());
      bool conventional = false;
      if (given)
        for (const std::string& s : channels[static_cast<std::size_t>(c)])
          conventional = conventional || s.find("-HR") != std::string::npos;
      if (conventional && c < 2) return false;
      const char type = !given ? '\0' : conventional ? kListedWithConventional : kListed[c];
      char name[kPatternWidth] = {};
      if (given) std::memcpy(name, "PAT", 3);
      if (!camera->PatchEncoderPage(kPage2, kChannelTypeOffset + c, &type, 1) ||
          !camera->PatchEncoderPage(kPage2, kPatternOffset + kPatternWidth * c, name, sizeof name))
        return false;
      if (!given) continue;
      const std::string label = std::to_string(c + 1) + type;
      std::string text = base + "Digitization = " + std::to_string(14 + 2 * c) + "\n";
      for (const std::string& s : channels[static_cast<std::size_t>(c)]) {
        const std::string section = "HS-exp" + label + s;
        text += "<" + section + ">\n0000\n<\\" + section + ">\n";
      }
      if (!KelvoTest::WriteFile(config + "/PAT" + device + "_" + label + ".txt", text)) return false;
    }
    return true;
  }
  bool GiveChannels(const std::vector<std::vector<float>>& channels) {
    std::vector<std::vector<std::string>> sections;
    for (const std::vector<float>& list : channels) {
      sections.emplace_back();
      for (float speed : list) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(speed));
        sections.back().push_back(text);
      }
    }
    return GiveChannelSections(sections);
  }
  // The head's output amplifiers (1 or 2) and the fastest speeds (MHz) its
  // EM and its conventional amplifier read at; every speed of its list
  // switched on.
  bool GiveAmplifiers(int outputs, float conventional = 100.0f, float em = 100.0f) {
    return camera->SetSensorOutputs(outputs) && camera->SetSpeedLimits(em, conventional, 100.0f);
  }
  // A head whose device text is text: the head model a Brevan-type head
  // takes its EM register from, and the name its pattern files carry.
  // The channels' pattern files given so far are copied under the new name.
  bool GiveDevice(const std::string& text) {
    const std::string before = "PAT" + device + "_", after = "PAT" + text + "_";
    for (const auto& entry : std::filesystem::directory_iterator(config)) {
      const std::string name = entry.path().filename().string();
      if (name.compare(0, before.size(), before) != 0) continue;
      const std::string text = KelvoTest::ReadFile(entry.path().string());
      if (!KelvoTest::WriteFile(config + "/" + after + name.substr(before.size()), text)) return false;
    }
    device = text;
    return simcam::SetHeadDevice(*camera, text);
  }

  // Whether the next preparation sends the head its readout program (the
  // engine's shutter latch is written first): what a call marked for
  // upload reaches the head then. Any head but the Falcor Ultra's.
  bool UploadsAtPrepare() {
    const std::size_t before = I2CWrites(camera->Records()).size();
    EXPECT_EQ(call.PrepareAcquisition(), STATUS_SUCCESS) << Log();
    const std::vector<TI2CWrite> writes = I2CWrites(camera->Records());
    for (std::size_t i = before; i < writes.size(); ++i)
      if (writes[i].device == kEngine && !writes[i].bytes.empty() && writes[i].bytes[0] == kShutterLatch) return true;
    return false;
  }
  // The output amplifier the last upload selected on the engine (-1: none
  // since the bring-up).
  int AmplifierSelected() {
    constexpr uint8_t kOutputAmplifierSelect = 0x2E;
    int selected = -1;
    for (const TI2CWrite& w : I2CWrites(camera->Records()))
      if (w.device == kEngine && w.bytes.size() >= 2 && w.bytes[0] == kOutputAmplifierSelect) selected = w.bytes[1];
    return selected;
  }
  // The horizontal shift time (s) an image acquired now is read with.
  float ShiftTime() { return SavedFloat("PixelReadOutTime"); }

  static constexpr unsigned kEngine = 0x70;
  static constexpr uint8_t kShutterLatch = 0x36;
  std::string device = "4";

  TReadoutCalls readout;
};

#endif
