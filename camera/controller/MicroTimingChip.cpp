// Readout electronics of the newest heads that need no speed lookup: the
// potentiometer settings, the clock configurations, the low-frequency noise
// suppression, the sensor ports and the full-image geometry of each port mode.
#include <algorithm>

#include "AcqData.h"
#include "CameraCapabilities.h"
#include "FullImageConfig.h"
#include "I2cAddress.h"
#include "Micro.h"
#include "SlotState.h"

namespace {

// Sends the readout settings in AcqData to the head electronics over I2C and passes full-image
// updates to the configuration of the current port mode. The setup routines first test a
// condition, such as an EEPROM version, an enable field or a slot capability, and write nothing
// when it fails. The questions about the port mode read the settings of the controller's own slot,
// and a slot without port configuration counts as single port.
constexpr unsigned char kNoiseSuppressionChip = 0x72;
constexpr unsigned char kNoiseSuppressionEnable = 0x5D;
constexpr unsigned char kNoiseSuppressionApply = 0xFF;
constexpr unsigned char kNoiseSuppressionApplyValue = 0x0F;
constexpr int kFirstPotsVoltagesVersion = 41;
constexpr int kPotsVoltages = 16;
constexpr int kMaxPortsPerHalf = 8;

// The values are indexes into mp_fullImageConfig, so changing a number here selects a different
// configuration object.
enum TFullImageMode { kSinglePortImage = 0, kAllPortsImage = 1, kDualPortImage = 2 };

// Whether the slot's capability object offers sensor port configuration.
// The controller asks for its own slot, which need not be the current one.
bool SlotHasSensorPorts(int slot) {
  // The range test has to come before the slot is used as an array index.
  if (!ValidSlot(slot)) return false;
  const TCameraCapabilities* caps = gblpCameraCaps[slot];
  return caps != nullptr && caps->FeaturesSensorPortConfiguration();
}

// The slot's settings when it offers sensor port configuration.
const AcqData* PortConfigurableSlot(int slot) { return SlotHasSensorPorts(slot) ? Acquisition[slot] : nullptr; }

// Falls back to the single-port image when neither mode is selected, which includes a slot that
// has no port configuration.
int FullImageMode(Micro& micro) {
  if (micro.SensorAllPortsModeSelected()) return kAllPortsImage;
  return micro.SensorDualPortsModeSelected() ? kDualPortImage : kSinglePortImage;
}

}  // namespace

// Any non-zero amplifier number uses row 1 of the table. An entry whose first byte is 0 is
// skipped, so a table may hold fewer than 16 settings.
void Micro::SetupPotsVoltages(AcqData& acq) {
  if (acq.mEPROMVersion < kFirstPotsVoltagesVersion || !acq.mPotsEnabled) return;
  const int amplifier = acq.mAmplifier != 0 ? 1 : 0;
  for (int i = 0; i < kPotsVoltages; ++i) {
    const uint8_t* setting = acq.mPotsVoltages[amplifier][i];
    if (setting[0] != 0) I2CWrite(setting[0], setting[1], setting[2]);
  }
}

void Micro::WriteClockConfigsToFPGA(AcqData& acq) {
  if (acq.mClockConfigsEnabled == 0) return;
  // The register address leads the burst and the settings follow it. The buffer is sized in bytes
  // but filled by element, so this relies on one-byte elements.
  unsigned char vertical[1 + sizeof acq.mClockConfigs.vertical] = {Ti2cAddress::VClockConfiguration};
  std::copy(std::begin(acq.mClockConfigs.vertical), std::end(acq.mClockConfigs.vertical), vertical + 1);
  I2CBurstWrite(Ti2cAddress::EngineFPGA, sizeof vertical, vertical);
  unsigned char horizontal[1 + sizeof acq.mClockConfigs.horizontal] = {Ti2cAddress::HClockConfiguration};
  std::copy(std::begin(acq.mClockConfigs.horizontal), std::end(acq.mClockConfigs.horizontal), horizontal + 1);
  I2CBurstWrite(Ti2cAddress::EngineFPGA, sizeof horizontal, horizontal);
}

// The apply write follows the enable register for switching off as well as on.
void Micro::SetupLowFreqNoiseSuppression(bool enable) {
  if (!IsCarrowLRPresent()) return;
  I2CWrite(kNoiseSuppressionChip, kNoiseSuppressionEnable, enable ? 1 : 0);
  I2CWrite(kNoiseSuppressionChip, kNoiseSuppressionApply, kNoiseSuppressionApplyValue);
}

// Both masks start at 0, so a half that is not selected stays 0.
void Micro::getSensorPortsAvailable(AcqData& acq, unsigned char& bottom, unsigned char& top) {
  bottom = top = 0;
  // A half without ports has no mask; a half has at most eight.
  const int n = std::min<int>(acq.mPortsAvailablePerSensorHalf, kMaxPortsPerHalf);
  if (n <= 0) return;
  // The highest port's bit: 4 ports give 8. With n between 1 and 8 the shift is valid and the
  // result fits a byte.
  const unsigned char m = static_cast<unsigned char>(1u << (n - 1));
  if (acq.mPortMode.IsAllPortsMode()) {
    // Sets the bits of all n ports: for 4 ports 8 | 7 = 15, for 8 ports 0x80 | 0x7F = 0xFF.
    bottom = top = static_cast<unsigned char>(m | (m - 1));
  } else if (acq.mPortMode.IsDualPortMode()) {
    (acq.mDualPortSelected.IsBottom() ? bottom : top) = static_cast<unsigned char>(m + 1);
  } else {
    const TSinglePortSelected& port = acq.mSinglePortSelected;
    // A left port is bit 0 and a right port the highest bit, so with 4 ports the mask is 1 or 8.
    const unsigned char mask = port.IsBottomLeft() || port.IsTopLeft() ? 1 : m;
    if (port.IsBottomLeft() || port.IsBottomRight()) bottom = mask;
    if (port.IsTopLeft() || port.IsTopRight()) top = mask;
  }
}

void Micro::setupSensorPortConfiguration(AcqData& acq) {
  if (!SlotHasSensorPorts(SlotIndex())) return;
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::SensorPortsDirectionBottom, acq.mPortsDirection);
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::SensorPortsDirectionTop, acq.mPortsDirection);
  unsigned char bottom = 0, top = 0;
  getSensorPortsAvailable(acq, bottom, top);
  // Both masks are written even when 0, which clears ports left over from an earlier mode.
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::SensorPortsAvailableBottom, bottom);
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::SensorPortsAvailableTop, top);
}

bool Micro::SensorAllPortsModeSelected() {
  const AcqData* acq = PortConfigurableSlot(SlotIndex());
  return acq != nullptr && acq->mPortMode.IsAllPortsMode();
}

bool Micro::SensorDualPortsModeSelected() {
  const AcqData* acq = PortConfigurableSlot(SlotIndex());
  return acq != nullptr && acq->mPortMode.IsDualPortMode();
}

void Micro::UpdateFullImage(int hbin, int vbin, int hstart, int hend, int vstart, int vend) {
  const int mode = FullImageMode(*this);
  // A mode without a configuration object is ignored.
  if (mp_fullImageConfig[mode] != nullptr) mp_fullImageConfig[mode]->Update(hbin, vbin, hstart, hend, vstart, vend);
}

void Micro::UpdateFullImage() {
  const int mode = FullImageMode(*this);
  if (mp_fullImageConfig[mode] != nullptr) mp_fullImageConfig[mode]->Update();
}
