// The attached spectrograph's control object: life cycle, configuration,
// ports and the bookkeeping of the motors' positions.
#include "VRMControl.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CameraController.h"
#include "EECorvData.h"
#include "kelvostatus.h"

namespace {

// Used in two ways: GetCurrentAperture needs this many reads in a row to agree, while the Save
// methods allow this many write and read back attempts and stop at the first match.
constexpr int kReadBackTries = 5;
// The EEPROM keeps the aperture in one unsigned byte, so the unknown aperture, -1 everywhere else,
// is stored as 255.
constexpr unsigned char kUnknownAperture = 255;
constexpr float kPatternSettleMs = 1.0f;
constexpr int kRampPeriod = 50;

// Folds any number other than 1 to 2, so PortIndex on the result gives 0 or 1 and the pulse
// methods can index the port image without a range check.
int Motor(int motor) { return motor == 1 ? 1 : 2; }

}  // namespace

// The configuration object is owned here and deleted with this one; the controller is only
// borrowed and has to outlive it, because the destructor may still send.
VRMControl::VRMControl(ICameraController* micro) : mp_config(new EEPROMData(micro)), mp_micro(micro) {}

VRMControl::~VRMControl() {
  // The chain stops at the first failed transfer, so a controller that no longer answers is not
  // asked for the remaining ports.
  if (mp_config->fromEEPROM != 0 && SwitchOff(4, kEnableBit) == 0 && SwitchOff(2, kEnableBit) == 0)
    SwitchOff(1, kEnableBit);
}

int VRMControl::PortIndex(int port) {
  switch (port) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return -1;
  }
}

// Changes only the image. The line reaches the hardware with the next SendData of that port, or
// inside the pattern or arguments of the next Pulse.
int VRMControl::SetOutput(int port, int bit, unsigned char value) {
  const int index = PortIndex(port);
  if (index < 0 || bit < 0 || bit >= kLines) return 2;
  outputs[index][bit] = value;
  return 0;
}

int VRMControl::SwitchOff(int port, int bit) {
  const int set = SetOutput(port, bit, 0);
  return set != 0 ? set : SendData(port);
}

int VRMControl::SendData(int port) {
  const int index = PortIndex(port);
  if (index < 0 || mp_micro == nullptr) return 1;
  int v = 0;
  for (int bit = 0; bit < kLines; ++bit) v += outputs[index][bit] != 0 ? 1 << bit : 0;
  static const int kBase[4] = {64, 128, 0, 192};
  int command = 96;
  if (port == 1) command = outputs[0][kEnableBit] != 0 ? 33 : 32;
  if (port == 2) command = outputs[1][kEnableBit] != 0 ? 1 : 0;
  if (port == 4) command = outputs[2][0] != 0 ? 65 : 64;
  unsigned int answer;
  if (mp_config->GetFPGAVersion() < 2) {
    const unsigned char byte = static_cast<unsigned char>(NewGeneration() ? command : v + kBase[index]);
    const unsigned char device = static_cast<unsigned char>(NewGeneration() ? controlAddress + 1 : controlAddress);
    answer = mp_micro->I2CBurstWrite(device, 1, &byte);
  } else {
    answer = mp_micro->I2CWrite(static_cast<unsigned char>(controlAddress + 1), static_cast<unsigned char>(command), 0);
  }
  return answer == STATUS_SUCCESS ? 0 : 1;
}

// The read itself names no port, so the port is sent first to select it. A side effect is that
// output changes still waiting in the image go out too, which ReadSensorState uses to switch its
// sensor on.
int VRMControl::ReadIPs(int port) {
  const int index = PortIndex(port);
  if (index < 0 || SendData(port) != 0) return 1;
  unsigned char byte = 0;
  const unsigned char device = static_cast<unsigned char>(NewGeneration() ? controlAddress + 1 : controlAddress);
  if (mp_micro->I2CBurstRead(device, 1, &byte) != STATUS_SUCCESS) return 1;
  for (int bit = 0; bit < kLines; ++bit) inputs[index][bit] = (byte >> bit) & 1;
  return 0;
}

// Runs a motor for count pulses with the direction and step mode held in the port image, so
// callers set those lines first. The newer generation hands over to NewPulse, where fast has no
// effect.
int VRMControl::Pulse(int motor, int count, bool fast) {
  if (NewGeneration()) return NewPulse(motor, count, 0);
  if (count < 1) return 0;
  const int port = Motor(motor);
  const int index = PortIndex(port);
  int v = 0;
  for (int bit = 0; bit < kLines; ++bit) v += outputs[index][bit] != 0 ? 1 << bit : 0;
  outputs[index][kStepBit] = 0;
  const int base = port == 1 ? 64 : 128;
  // The two bytes are the step line low and high over otherwise unchanged lines. Port 1 with
  // direction and step mode set has v = 16 + 32 = 48, giving 112 and 113.
  const unsigned char pattern[2] = {static_cast<unsigned char>(v + base), static_cast<unsigned char>(v + base + 1)};
  if (mp_micro->I2CBurstWrite(controlAddress, 1, pattern) != STATUS_SUCCESS) return 1;
  // The lines, direction included, are put out with the step line low and given time to settle
  // before the first pulse.
  mp_config->Delay(kPatternSettleMs);
  unsigned int answer;
  if (fast) {
    // Fast means a constant rate without a ramp. One pulse takes both pattern bytes, hence twice
    // the count: 20 pulses are 40 bytes.
    answer = mp_micro->I2CStepperMove(controlAddress, mp_config->pulseDelay, 2, pattern, 2 * count);
  } else {
    const int minimum = port == 2 ? mp_config->minimumDummies : mp_config->minimumApertureDummies;
    answer = mp_micro->I2CRampStepperMove(controlAddress, count, minimum, kRampPeriod, 1, pattern);
  }
  return answer == STATUS_SUCCESS ? 0 : 1;
}

// Pulses through the newer chip. Step mode and direction are taken from the port image as
// arguments, and stop is the sensor that ends the move early, or 0 to run the full count. Here a
// count below 1 is refused, whereas the older branch of Pulse accepts it as nothing to do.
int VRMControl::NewPulse(int motor, int count, int stop) {
  if (count < 1) return 1;
  const int port = Motor(motor);
  const int index = PortIndex(port);
  // The array holds the grating's three values first, the reverse of the port numbers. The chip's
  // own motor numbers are reversed too: 0 is the grating and 1 the aperture.
  const int* ramp = port == 1 ? &rampParameters[3] : &rampParameters[0];
  int rampCount = 0, rest = 0;
  const unsigned int answer = mp_config->I2CRampStepperMove(
      controlAddress, count, ramp[0], ramp[1], ramp[2], outputs[index][kStepModeBit] != 0,
      outputs[index][kDirectionBit] != 0, port == 1 ? 1 : 0, &rampCount, &rest, stop);
  return answer == STATUS_SUCCESS ? 0 : 1;
}

// Fills the array in the order minimum, start, step, which is why the configuration's entries are
// picked out of sequence. Versions above 3 up to and including 4 take them from the search tables.
// Older ones are left alone, and ReadSpectCfg sets their two minimums. NewSearch also calls this
// to undo its own temporary values.
void VRMControl::LoadRampParameters() {
  const EEPROMData& c = *mp_config;
  if (structureVersion > 4.0f) {
    const int values[6] = {c.waveSet[1], c.waveSet[0], c.waveSet[2], c.apertureSet[1], c.apertureSet[0],
                           c.apertureSet[2]};
    std::memcpy(rampParameters, values, sizeof values);
  } else if (structureVersion > 3.0f) {
    const int values[6] = {c.waveSearch[2], c.waveSearch[1], c.waveSearch[3],
                           c.apertureSearch[2], c.apertureSearch[1], c.apertureSearch[3]};
    std::memcpy(rampParameters, values, sizeof values);
  }
}

int VRMControl::ReadSpectCfg(const char* path) {
  int result;
  if (path == nullptr) {
    result = mp_config->ReadFromEEPROM();
  } else {
    std::string file;
    struct stat info;
    // A path that does not resolve to a regular file returns before the configuration read earlier
    // is touched.
    if (!EECorvData::ResolveConfigPath(path, file) || stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      return 1;
    result = mp_config->ReadFromFile(file.c_str());
  }
  // Both must be copied before the enables are switched off, since SendData picks the device
  // address and the command form from them.
  controlAddress = mp_config->controlAddress;
  structureVersion = mp_config->structureVersion;
  SwitchOff(4, kEnableBit);
  SwitchOff(2, kEnableBit);
  SwitchOff(1, kEnableBit);
  LoadRampParameters();
  if (!(structureVersion > 3.0f) && result == 0) {
    unsigned int first = 0, second = 0;
    // Without a controller both numbers stay 0, which leads to the branch that requires counts of
    // exactly 1.
    if (mp_micro != nullptr) mp_micro->GetUpSoftware(&first, &second);
    const unsigned int s = second & 0xFF;
    EEPROMData& c = *mp_config;
    if (s > 9) {
      // Both counts must exceed 1 here, otherwise both are replaced: 1 and 14 become 2 and 14. The
      // corrected values stay in use although the result reports the correction.
      if (!(c.minimumDummies > 1 && c.minimumApertureDummies > 1)) {
        c.minimumDummies = 2, c.minimumApertureDummies = 14;
        result = STATUS_VRM_CONFIG_ERROR;
      }
    } else if (!(c.minimumDummies == 1 && c.minimumApertureDummies == 1)) {
      c.minimumDummies = 1, c.minimumApertureDummies = 1;
      result = STATUS_VRM_CONFIG_ERROR;
    }
    rampParameters[0] = c.minimumDummies;
    rampParameters[3] = c.minimumApertureDummies;
  }
  return result;
}

int VRMControl::GetNumberGratings(int* count) {
  if (!Configured()) return kNotConfigured;
  if (count == nullptr) return 1;
  *count = mp_config->gratings;
  return 0;
}

int VRMControl::GetGratingInfo(int grating, float* lines, float* blaze) {
  if (!Configured()) return kNotConfigured;
  if (grating < 1 || grating > mp_config->gratings) return 2;
  if (lines == nullptr || blaze == nullptr) return 1;
  *lines = mp_config->lines[grating - 1];
  *blaze = mp_config->blaze[grating - 1];
  return 0;
}

int VRMControl::GetOpticalParams(float* focalLength, float* angularDeviation, float* focalPlaneTilt) {
  // Being unconfigured has its own code here, 99 instead of 5, so callers can't share one test for
  // all getters.
  if (!Configured()) return kOpticalNotConfigured;
  if (focalLength == nullptr || angularDeviation == nullptr || focalPlaneTilt == nullptr) return 1;
  *focalLength = mp_config->focalLength;
  *angularDeviation = mp_config->angularDeviation;
  *focalPlaneTilt = mp_config->focalPlaneTilt;
  return 0;
}

int VRMControl::ReadShutter(int* state) {
  if (!Configured()) return kNotConfigured;
  if (state == nullptr || ReadIPs(4) != 0) return 1;
  *state = inputs[2][0];
  return 0;
}

int VRMControl::GetCurrentAperture(int* aperture) {
  if (mp_config->fromFile != 0) {
    *aperture = std::atoi(mp_config->ReadFileValue("Aperture", "Current Aperture", "-1").c_str());
    return 0;
  }
  unsigned char first = 0;
  // One differing read fails the whole call, so a disturbed transfer is not taken for a position.
  for (int i = 0; i < kReadBackTries; ++i) {
    unsigned char value = 0;
    if (mp_config->GetCurrentAperture(&value) != 0) return 1;
    if (i == 0) first = value;
    if (value != first) return 1;
  }
  *aperture = first == kUnknownAperture ? -1 : first;
  return 0;
}

int VRMControl::SaveCurrentAperture(int aperture) {
  if (mp_config->fromFile != 0)
    return mp_config->WriteFileValue("Aperture", "Current Aperture", std::to_string(aperture).c_str());
  const unsigned char stored = aperture == -1 ? kUnknownAperture : static_cast<unsigned char>(aperture);
  for (int i = 0; i < kReadBackTries; ++i) {
    unsigned char back = 0;
    // A write counts only once the same byte has been read back; otherwise both are repeated.
    if (mp_config->SetCurrentAperture(stored) == 0 && mp_config->GetCurrentAperture(&back) == 0 && back == stored)
      return 0;
  }
  return 1;
}

int VRMControl::GetCurrentWaveSteps(int* steps) {
  if (mp_config->fromFile != 0) {
    *steps = std::atoi(mp_config->ReadFileValue("Wavelength", "Current Position", "-1").c_str());
    return 0;
  }
  return mp_config->GetCurrentWaveSteps(steps);
}

int VRMControl::SaveCurrentWaveSteps(int steps) {
  if (mp_config->fromFile != 0)
    return mp_config->WriteFileValue("Wavelength", "Current Position", std::to_string(steps).c_str());
  for (int i = 0; i < kReadBackTries; ++i) {
    int back = 0;
    if (mp_config->SetCurrentWaveSteps(steps) == 0 && mp_config->GetCurrentWaveSteps(&back) == 0 && back == steps)
      return 0;
  }
  return 1;
}

int VRMControl::GetAperture(int* aperture) {
  if (!Configured()) return kNotConfigured;
  if (aperture == nullptr) return 1;
  int current = -1;
  if (GetCurrentAperture(&current) != 0) return 1;
  *aperture = current < -1 || current > mp_config->apertures ? -1 : current;
  return 0;
}

int VRMControl::GetApertureLabel(int aperture, char* text, int size) {
  if (!Configured()) return kNotConfigured;
  if (text == nullptr) return 1;
  // Cleared before the range checks, so a caller that ignores result 2 still holds an empty
  // string.
  if (size > 0) text[0] = '\0';
  if (size < 5 || aperture < 1 || aperture > mp_config->apertures) return 2;
  std::snprintf(text, static_cast<std::size_t>(size), "%s", mp_config->apertureLabel[aperture - 1]);
  return 0;
}
