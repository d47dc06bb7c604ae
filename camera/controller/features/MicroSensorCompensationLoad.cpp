// The sensor compensation coefficients of the current readout, sent to the
// engine FPGA. The set is chosen by the position of the selected speed among
// the amplifier's speeds, so this loader sits with the other loaders that
// ask the amplifier's speed list.
#include <cstdint>
#include <cstring>
#include <vector>

#include "AcqData.h"
#include "I2cAddress.h"
#include "Micro.h"
#include "SensorCompensation.h"

namespace {}  // namespace

void Micro::writeSensorCompensationCoeffsToFPGA(AcqData& acq) {
  if (mp_sensorCompensation == nullptr) return;
  // Without the current speed in the amplifier's list no coefficient set
  // applies: nothing is written.
  int speedIndex = 0;
  if (!GetSpeedIndex(acq, speedIndex)) return;
  if (acq.readout_index < 0 || acq.readout_index >= AcqData::kMaxReadoutSpeeds) return;
  const int pagIndex = GetPreAmpGainIndex(acq, acq.readout_channel[acq.readout_index]);
  std::vector<float> coefficients;
  // Indices outside the table turn into values the store refuses.
  const auto index = [](int value) { return static_cast<unsigned char>(value < 0 || value > 255 ? 255 : value); };
  if (mp_sensorCompensation->GetCoeffs(static_cast<char>(static_cast<signed char>(m_temperatureSetPoint)),
                                       index(acq.mAmplifier), GetBitsPerPixelIndex(acq.mBitsPerPixel),
                                       index(pagIndex), index(speedIndex), coefficients) != 0 ||
      coefficients.empty())
    return;
  const std::size_t half = coefficients.size() / 2;
  const unsigned char registers[2] = {Ti2cAddress::SensorCompensationBottom, Ti2cAddress::SensorCompensationTop};
  for (int part = 0; part < 2; ++part) {
    std::vector<unsigned char> burst(1 + 4 * half);
    burst[0] = registers[part];
    for (std::size_t i = 0; i < half; ++i) {
      uint32_t bits = 0;
      std::memcpy(&bits, &coefficients[part * half + i], 4);
      for (int b = 0; b < 4; ++b) burst[1 + 4 * i + b] = static_cast<unsigned char>((bits >> (8 * b)) & 0xFF);
    }
    I2CBurstWrite(Ti2cAddress::EngineFPGA, static_cast<int>(burst.size()), burst.data());
  }
}
