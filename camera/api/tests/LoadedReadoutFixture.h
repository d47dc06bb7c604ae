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
#include <cstdlib>
#include <string>

#include "LoadedGeometryFixture.h"
#include "ktkmfio.h"

// The exported readout calls, looked up under the library's version node.
#define KELVO_READOUT_CALLS(X)                                                                                     \
  X(GetNumberVSSpeeds) X(GetVSSpeed) X(GetFastestRecommendedVSSpeed) X(SetVSSpeed) X(GetNumberVerticalSpeeds)     \
  X(GetVerticalSpeed) X(SetVerticalSpeed) X(GetNumberVSAmplitudes) X(GetVSAmplitudeString)                       \
  X(GetVSAmplitudeFromString) X(GetVSAmplitudeValue) X(SetVSAmplitude)

struct TReadoutCalls {
  KELVO_READOUT_CALLS(KELVO_CALL_MEMBER)

  // The names the library does not export, or "".
  std::string Resolve(void* handle) { return KELVO_MISSING_CALLS(KELVO_READOUT_CALLS, handle); }
};

class ReadoutTest : public GeometryTest {
 protected:
  static constexpr int kBrevan = 5, kMirela = 14;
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

  TReadoutCalls readout;
};

#endif
