// The intensifier, integrate-on-chip, gate-step and delay-generator calls
// end to end through libkelvo.so as an application loads it: the simulated
// USB gated camera (its external delay generator behind the engine's
// mailbox) or USB intensified camera plugged in, the library loaded and the
// camera brought up with Initialize. What a call changed is read back
// through the exported getters, the camera's I2C registers and records, the
// delay generator's settings, or the next preparation's upload.
#ifndef KELVO_API_TESTS_LOADEDINTENSIFIERFIXTURE_H
#define KELVO_API_TESTS_LOADEDINTENSIFIERFIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "LoadedGatedFixture.h"
#include "SimulatedI2CWrites.h"

// The calls of the intensifier and its delay generators besides those the
// gated series use (KELVO_GATED_CALLS).
#define KELVO_INTENSIFIER_CALLS(X)                                                                                 \
  X(SetMCPGain) X(SetDDGGain) X(GetMCPGainRange) X(SetDDGInsertionDelay) X(GetDDGInsertionDelay)                 \
  X(SetDDGTessaline) X(GetDDGTessaline) X(GetMCPGainTable) X(GetGateMode) X(GetHVflag) X(SetDDGIOCPeriod)         \
  X(GetDDGIOCNumberRequested) X(GetDDGIOCNumber) X(GetDDGIOCFrequency) X(GetDDGIOCPeriod) X(GetDDGIOCPulses)      \
  X(GetDDGStepMode) X(SetDDGVariableGateStep) X(GetDDGWidthStepCoefficients) X(GetDDGWidthStepMode)             \
  X(SetDDGExternalOutputStepEnabled) X(GetDDGExternalOutputStepEnabled) X(SetDDGExternalOutputTime)             \
  X(GetDDGExternalOutputTime) X(SetDDGExternalOutputEnabled) X(GetDDGExternalOutputEnabled)                     \
  X(SetDDGExternalOutputPolarity) X(GetDDGExternalOutputPolarity) X(SetExternalTriggerTermination)              \
  X(GetExternalTriggerTermination) X(GetNumberDDGExternalOutputs) X(GetDDGOpticalWidthEnabled)                 \
  X(GetDDGTTLGateWidth) X(SetGate) X(SetDDGTimes) X(SetDDGLitePulsesPerExposure) X(GetDDGLitePulsesPerExposure) \
  X(GetDDGLiteInitialDelay) X(GetDDGLitePulseWidth) X(GetDDGIOCTrigger)

struct TIntensifierCalls {
  KELVO_INTENSIFIER_CALLS(KELVO_CALL_MEMBER)

  // The names the library does not export are named in missing.
  bool Resolve(void* handle, std::string& missing) {
    missing += KELVO_MISSING_CALLS(KELVO_INTENSIFIER_CALLS, handle);
    return missing.empty();
  }
};

class LoadedIntensifierTest : public LoadedGatedTest {
 protected:
  static constexpr int kUsbGated = 15, kUsbIntensified = 9, kBrevan = 5;
  static constexpr uint8_t kEngine = 0x70;
  // Head EEPROM layouts below 24 carry the head board's revision text at
  // byte 92 of page 1: the letter D or later marks the 12-bit MCP gain
  // converter and the DDG Lite.
  static constexpr int kLayoutWithHeadBoardText = 23;
  static constexpr int kFirstPage = 0, kHeadBoardOffset = 92;

  // A camera of the product plugged in, its head EEPROM of the layout given.
  // The USB gated camera's delay generator reports each packet done at the
  // first look: the mailbox's time-out runs on the tests' fast library
  // clock, and a loaded machine can hold the sending thread past it between
  // the transfer's start and a first look that finds the packet still busy.
  simcam::TSimulatedUsbCamera& Plug(int product, int layout = 42) {
    usb.push_back(std::make_unique<simcam::TSimulatedUsbCamera>(product, layout));
    camera = usb.back().get();
    EXPECT_TRUE(camera->Ready()) << "the stand-in USB library and the head EEPROM encoder";
    if (product == kUsbGated) {
      EXPECT_EQ(camera->Sim().mailbox_script(camera->Device(), 0, -1, 0, 0, 0, nullptr, 0), 0);
    }
    return *camera;
  }
  // The USB intensified camera whose head board carries the revision text
  // given ("D1": a later board, "C1": an earlier one).
  simcam::TSimulatedUsbCamera& PlugIntensified(const char* board) {
    simcam::TSimulatedUsbCamera& plugged = Plug(kUsbIntensified, kLayoutWithHeadBoardText);
    EXPECT_TRUE(SetHeadBoard(plugged, board));
    return plugged;
  }
  static bool SetHeadBoard(simcam::TSimulatedUsbCamera& on, const char* board) {
    char text[5] = {};
    std::snprintf(text, sizeof text, "%s", board);
    return on.PatchEncoderPage(kFirstPage, kHeadBoardOffset, text, sizeof text);
  }

  // Loads the library with the cameras plugged in and resolves the calls;
  // no camera is brought up.
  void Load() {
    ASSERT_TRUE(kelvo.Load()) << dlerror();
    std::string missing;
    ASSERT_TRUE(call.Resolve(kelvo.handle, missing)) << missing;
    ASSERT_TRUE(gate.Resolve(kelvo.handle, missing)) << missing;
  }
  // Brings the first camera up on a configuration folder of the test's own
  // (the one made for the first bring-up serves the later ones).
  void Up(const std::string& system = "Operation=4\n", const std::string& moreSections = "") {
    if (config.empty()) config = simcam::ConfigFolder("intensifier", system, moreSections);
    up = true;
    ASSERT_EQ(kelvo.Initialize(&config[0]), STATUS_SUCCESS) << Log();
  }
  // Loads the library and brings the plugged camera up.
  void LoadAndUp(const std::string& system = "Operation=4\n", const std::string& moreSections = "") {
    ASSERT_NO_FATAL_FAILURE(Load());
    ASSERT_NO_FATAL_FAILURE(Up(system, moreSections));
  }
  // Shuts the camera down and brings it up again, as after its head changed.
  void BringUpAgain() {
    ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
    up = false;
    ASSERT_NO_FATAL_FAILURE(Up());
  }

  // Whether a preparation uploaded the settings: an upload latches the
  // engine's shutter byte, which a preparation without one leaves alone.
  // The preparation takes the upload mark away.
  bool Uploads() {
    constexpr uint8_t kShutLatch = 0x36;
    const std::size_t before = I2CWrites(camera->Records()).size();
    EXPECT_EQ(call.PrepareAcquisition(), STATUS_SUCCESS) << Log();
    for (const TI2CWrite& w : WritesSince(before))
      if (w.device == kEngine && !w.bytes.empty() && w.bytes[0] == kShutLatch) return true;
    return false;
  }
  std::vector<TI2CWrite> WritesSince(std::size_t before) {
    std::vector<TI2CWrite> all = I2CWrites(camera->Records());
    return std::vector<TI2CWrite>(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
  }
  std::size_t Writes() { return I2CWrites(camera->Records()).size(); }
  // One byte register of the engine FPGA as the camera holds it.
  uint8_t EngineRegister(uint8_t reg) {
    uint8_t value = 0xEE;
    camera->Sim().get_i2c_register(camera->Device(), 0, kEngine, reg, &value, 1);
    return value;
  }
  // The last parameter the delay generator took for a setting.
  std::string Setting(const char* name) {
    char text[64] = {};
    const int length = camera->Sim().mailbox_setting(camera->Device(), name, text, sizeof text);
    return length < 0 ? "<unset>" : std::string(text, static_cast<std::size_t>(length));
  }

  TIntensifierCalls gate;
};

#endif
