// Head set-up calls through libkelvo.so on a simulated USB camera brought up
// with Initialize. The head a test needs (its model, EM register, sensor
// rows, storage rows, count conversion) is written into the camera's head
// EEPROM before the bring-up, as the head's maker would have written it; a
// test that needs another head shuts the camera down, changes its EEPROM and
// brings it up again.
#ifndef KELVO_API_TESTS_LOADEDHEADSETUPFIXTURE_H
#define KELVO_API_TESTS_LOADEDHEADSETUPFIXTURE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "LoadedLibraryFixture.h"
#include "SimulatedI2CWrites.h"
#include "kelvostatus.h"

// The exported calls the head set-up tests make besides the fixture's own.
#define KELVO_HEAD_SETUP_CALLS(X)                                                                                  \
  X(SetEMGainMode) X(GetEMGainMode) X(SetEMCCDGain) X(GetEMCCDGain) X(GetEMGainRange) X(SetEMAdvanced)            \
  X(GetEMAdvanced) X(SetEMClockCompensation) X(SetCountConvertMode) X(SetPreAmpGain) X(PrepareAcquisition)        \
  X(SetBaselineOffset) X(SetBaselineClamp) X(GetBaselineClamp) X(SetSensorPortMode) X(SelectSensorPort)           \
  X(SelectDualSensorPort) X(EnableSensorCompensation) X(GetDetector) X(SetFastKinetics) X(SetFastKineticsEx)      \
  X(SetFastKineticsStorageMode) X(SetDualExposureMode) X(SetDualExposureTimes) X(GetDualExposureTimes)            \
  X(SetFerrovale)

struct THeadSetupCalls {
  KELVO_HEAD_SETUP_CALLS(KELVO_CALL_MEMBER)

  bool Resolve(void* handle) { return handle != nullptr && KELVO_MISSING_CALLS(KELVO_HEAD_SETUP_CALLS, handle).empty(); }
};

class LoadedHeadSetupTest : public LoadedLibraryTest {
 protected:
  static constexpr int kFalcor = 4;
  static constexpr int kBrevan = 5;
  static constexpr int kFalcorUltra = 17;
  static constexpr int kCarrowXL = 22;
  // A head model whose sensor has an EM register and a frame-transfer
  // storage area; on the Brevan-type heads the plain head text "4" has
  // neither.
  static constexpr const char* kEMModel = "413";

  void TearDown() override {
    LoadedLibraryTest::TearDown();
    std::error_code error;
    for (const std::string& dir : folders) std::filesystem::remove_all(dir, error);
  }

  // The library loaded and its calls looked up, without a camera up.
  bool Loaded() {
    if (kelvo.handle == nullptr && !kelvo.Load()) return false;
    return calls.Resolve(kelvo.handle);
  }

  // A camera of the product plugged in, its head text device.
  bool Plug(int product, const std::string& device = "4") {
    camera = &PlugUsb(product);
    return camera->Ready() && SetModel(device) && camera->SetSpeedLimits(11.0f, 3.4f, 11.0f);
  }

  // The head's device text, which names its model and its pattern file.
  bool SetModel(const std::string& device) {
    model = device;
    char field[5] = {};
    std::memcpy(field, device.data(), std::min(device.size(), sizeof field));
    return camera->PatchEncoderPage(0, kDeviceTextOffset, field, sizeof field);
  }

  // An EM register of bits bits whose largest real gain is maxGain. A
  // calibrated head converts with one curve at every speed and temperature:
  // real gain exp(exp(2000 / (5000 - register))), so that 300 is register
  // 3851, 1000 register 3965 and register 0 a real gain above 1. An
  // uncalibrated head's curve has no positive first coefficient.
  bool GiveEMRegister(int bits, int maxGain, bool calibrated) {
    const uint16_t top = static_cast<uint16_t>(maxGain);
    const uint8_t width = static_cast<uint8_t>(bits);
    const float curve[4] = {1.0f, -2000.0f, -5000.0f, 0.0f};
    const float none[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    const float* row = calibrated ? curve : none;
    const int8_t fitTemperature = -20;
    bool stored = camera->PatchEncoderPage(1, kMaxGainOffset, &top, sizeof top) &&
                  camera->PatchEncoderPage(1, kGainDacOffset, &width, 1) &&
                  camera->PatchEncoderPage(0, kFitTemperatureOffset, &fitTemperature, 1);
    // Page 1 holds the first four speeds' rows; a head with the General16
    // page holds eight there, which take their place.
    for (int r = 0; r < 4; ++r)
      stored = stored && camera->PatchEncoderPage(0, kEMCoefficientsOffset + 16 * r, row, 16);
    for (int r = 0; r < 8; ++r)
      stored = stored && camera->PatchEncoderPage(kGeneral16Page, kGeneral16CoefficientsOffset + 16 * r, row, 16);
    return stored;
  }

  // The sensor's rows and its storage area's rows.
  bool SetSensorRows(int32_t rows, int32_t storageRows) {
    return camera->PatchEncoderPage(1, kImageAreaOffset + 4, &rows, sizeof rows) &&
           camera->PatchEncoderPage(1, kStorageRowsOffset, &storageRows, sizeof storageRows);
  }

  // The head offers count conversion.
  bool GiveCountConversion() {
    const uint8_t offered = 1;
    return camera->PatchEncoderPage(0, kCountConvertOffset, &offered, 1);
  }

  // The camera brought up with Initialize on a folder of its own with system
  // as its [System] section; the code Initialize answered.
  unsigned int BringUp(const std::string& system = "Operation=4\n") {
    if (!Loaded()) return 0;
    std::string dir = simcam::ConfigFolder("head_setup", system);
    folders.push_back(dir);
    FillFolder(dir);
    return kelvo.Initialize(&dir[0]);
  }
  bool Up(const std::string& system = "Operation=4\n") { return BringUp(system) == STATUS_SUCCESS; }
  // The camera shut down and brought up again over what its EEPROM holds now.
  bool UpAgain(const std::string& system = "Operation=4\n") {
    kelvo.ShutDown();
    return Up(system);
  }

  // The camera's slot failed in its bring-up but kept for inspection: the
  // detector INI's debug flag keeps it when the pattern file is missing.
  bool UpFailed() {
    if (!Loaded()) return false;
    std::string dir = simcam::ConfigFolder("head_setup_failed", "Operation=4\nDebug=8\n");
    folders.push_back(dir);
    FillFolder(dir);
    std::remove((dir + "/PAT" + model + "_1A.txt").c_str());
    return kelvo.Initialize(&dir[0]) == 20006u;
  }

  // The files of a configuration folder the head names: its pattern file
  // under the head's model, with the channel's speeds.
  virtual void FillFolder(const std::string& dir) {
    if (!channelSpeeds.empty()) {
      EXPECT_TRUE(simcam::AddChannelSpeeds(dir, channelSpeeds));
    }
    if (model != "4") KelvoTest::WriteFile(dir + "/PAT" + model + "_1A.txt", KelvoTest::ReadFile(dir + "/PAT4_1A.txt"));
  }

  std::vector<TI2CWrite> Writes() { return I2CWrites(camera->Records()); }
  std::vector<TI2CWrite> WritesSince(std::size_t before) {
    std::vector<TI2CWrite> all = Writes();
    return std::vector<TI2CWrite>(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
  }
  std::size_t WritesTo(unsigned device) {
    std::size_t n = 0;
    for (const TI2CWrite& w : Writes()) n += w.device == device;
    return n;
  }

  // Whether the head's readout program is sent to it at the next
  // preparation: the settings the calls mark for it reach the head then.
  bool UploadsAtPrepare() {
    const std::size_t before = Writes().size();
    EXPECT_EQ(calls.PrepareAcquisition(), STATUS_SUCCESS);
    for (const TI2CWrite& w : WritesSince(before))
      if (w.device == kEngineFPGA && w.bytes.size() >= 1 && w.bytes[0] == kShutterLatch) return true;
    return false;
  }
  // Brings whatever was marked for upload to the head, so that the next
  // call's mark stands alone.
  void Uploaded() { ASSERT_EQ(calls.PrepareAcquisition(), STATUS_SUCCESS); }

  static constexpr unsigned kEngineFPGA = 0x70;
  // The engine register the readout program's upload writes first.
  static constexpr uint8_t kShutterLatch = 0x36;

  simcam::TSimulatedUsbCamera* camera = nullptr;
  std::string model = "4";
  // The channel reads at one speed, through either amplifier; an EM
  // calibration is that of the speed selected.
  std::vector<float> channelSpeeds = {10.0f};
  THeadSetupCalls calls;
  std::vector<std::string> folders;

 private:
  // Where the head EEPROM's pages hold the fields (page 0 is page 1, page 1
  // page 2, page 8 the General16 page).
  static constexpr int kDeviceTextOffset = 50, kCountConvertOffset = 116, kEMCoefficientsOffset = 121,
                       kFitTemperatureOffset = 219;
  static constexpr int kImageAreaOffset = 8, kStorageRowsOffset = 40, kMaxGainOffset = 117, kGainDacOffset = 119;
  static constexpr int kGeneral16Page = 8, kGeneral16CoefficientsOffset = 5;
};

#endif
