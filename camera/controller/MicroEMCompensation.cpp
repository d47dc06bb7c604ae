// EM clock compensation and amplifier restore: before every EM gain write
// the head's compensating DAC is set from the calibration its EEPROM holds
// per readout speed and pre-amp gain. A missing or unprogrammed calibration
// leaves the DAC as it is.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "AcqData.h"
#include "Micro.h"
#include "kelvostatus.h"

namespace {

constexpr unsigned char kCarrowRestoreDac = 0x40;
constexpr unsigned char kPellanCCDRestoreDac = 0x41;
constexpr int kRestoreTop = 4095;

bool Unprogrammed(int value) { return value == 0 || value == -1; }

// (x - base) x M as the 32-bit integer the DAC arithmetic forms.
float Scaled(int x, int base, int M) {
  // The subtraction and the product wrap modulo 2^32 through unsigned arithmetic, which avoids
  // signed overflow on odd calibration data. Ordinary values come out exact, such as (990 - 1000)
  // x 4095 = -40950.
  return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(
      static_cast<int64_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(base)) * M)));
}

int Register(const AcqData& acq) { return static_cast<int>((1u << std::clamp<int>(acq.mGainDAC, 0, 30)) - 1u); }

}  // namespace

void Micro::getBaselineCompensationRegister(unsigned char* device) {
  // This mirrors GetGainRegister, which picks 0x0D on a Falcor Ultra and 0x0C elsewhere, so the
  // two methods do not answer the same address on one head.
  if (device != nullptr) *device = IsFalcorUltraPresent() ? 0x0C : 0x0D;
}

unsigned int Micro::setEMClockCompensation(AcqData& acq) {
  int r = EMRegisterValue(acq);
  unsigned char device = 0x0D;
  getBaselineCompensationRegister(&device);
  // Heads up to version 5 get this byte even when compensation is switched off, since the write
  // comes before the enable check. An adjustment of 0xA5 goes out as 2A 5F.
  if (acq.mEPROMVersion <= 5) {
    const unsigned char b = static_cast<unsigned char>(acq.mOffsetRangeAdjust & 0xFF);
    DacWrite(device, 0x02, static_cast<unsigned char>(0x20 | (b >> 4)), static_cast<unsigned char>(((b << 4) | 0x0F) & 0xFF),
             false);
  }
  if (acq.mEPROMVersion <= 2 || !acq.bEMClockCompensation) return STATUS_SUCCESS;
  if (!acq.oldVornINI && acq.mAmplifier != 0) r = 0;
  int s = 0, p = 0;
  const ADChannel* entry = CalibrationEntry(acq, false, &s, &p);
  if (entry == nullptr) return STATUS_SUCCESS;
  const ADChannel& record = *entry;
  const bool em = acq.mAmplifier == 0;
  const int point = em ? record.mNormal[p][s] : record.mHROffset[p][s];
  const float scale = static_cast<float>(em ? record.mRange[p][s] : record.mHRRange[p][s]);
  const int lo = record.mMin[p][s], hi = record.mMax[p][s];

  int base = acq.mBaseline + acq.mBaselineOffset;
  if (acq.mEPROMVersion > 13 && acq.mfBaselineTempCalibration < 0.0f && acq.readout_index >= 0 &&
      acq.readout_index < 4) {
    // The last index picks separate slopes for register 0 (1) and for any other register (0). With
    // a set point of -70, a calibration at -60 and 0.5 per degree the baseline moves by -5 counts.
    const float perDegree = acq.mBaselineTempCalibration[acq.readout_index][p][r == 0 ? 1 : 0];
    const float shift = (static_cast<float>(m_temperatureSetPoint) - acq.mfBaselineTempCalibration) * perDegree;
    if (std::isfinite(shift)) base += static_cast<int>(std::clamp(shift, -1.0e9f, 1.0e9f));
  }
  // Both line ends must be programmed even when the register is 0 and only point is used. The
  // scale is a divisor below, so 0 has to be ruled out here.
  if (Unprogrammed(point) || Unprogrammed(lo) || Unprogrammed(hi) || scale == 0.0f || scale == -1.0f)
    return STATUS_SUCCESS;

  const bool twelveBit = acq.mEPROMVersion > 5;
  const int M = twelveBit ? 4095 : 255;
  const float Mf = static_cast<float>(M);
  const int Rmax = Register(acq);
  double v = 0.0;
  if (r == 0) {
    // With point 1100, base 1000, scale 2000 and M 4095 the offset is 100 x 4095 / 2000 = 204.75,
    // so v is 3890.25 and the code sent is 3890, bytes 2F 32.
    v = Mf - Scaled(point, base, M) / scale;
  } else {
    // The line through register 1 (vLo) and the top register (vHi).
    if (Rmax <= 1) return STATUS_SUCCESS;
    const float vLo = Mf - Scaled(lo, base, M) / scale;
    const float vHi = Mf - Scaled(hi, base, M) / scale;
    const float step = (vHi - vLo) / static_cast<float>(Rmax - 1);
    // Subtracting one step makes r = 1 land on vLo and r = Rmax on vHi. With vLo 100, vHi 227 and
    // Rmax 255 the step is 0.5, and r = 101 gives 50.5 + 99.5 = 150.
    v = static_cast<float>(r) * step + (vLo - step);
  }
  if (!std::isfinite(v)) return STATUS_SUCCESS;
  const double magnitude = v >= 0.0 ? v + 0.5 : 0.5 - v;
  const int code = static_cast<int>(std::min(magnitude, static_cast<double>(M)));
  if (twelveBit) {
    const bool positive = v >= 0.0;
    // The sign of v selects the DAC output that carries the magnitude. The opposite output is
    // zeroed first, so that a value left from an earlier call with the other sign does not stay
    // beside the new one.
    DacWrite(device, positive ? 0x02 : 0x01, 0x20, 0x00, false);
    return DacWrite(device, positive ? 0x01 : 0x02, static_cast<unsigned char>(0x20 | ((code >> 8) & 0x0F)),
                    static_cast<unsigned char>(code & 0xFF), false);
  }
  return DacWrite(device, 0x01, static_cast<unsigned char>(0x20 | ((code >> 4) & 0x0F)),
                  static_cast<unsigned char>((code << 4) & 0xFF), false);
}

const ADChannel* Micro::CalibrationEntry(AcqData& acq, bool restore, int* s, int* p) {
  const int channel = ReadoutChannel(acq);
  if (channel < 0) return nullptr;
  *s = ReadoutSpeedIndex(acq, channel);
  *p = restore ? GetPreAmpGainIndex(acq, channel) : EMTablePreAmpIndex(acq, *s);
  // A readout without an entry in the calibration tables has nothing to set.
  if (*p < 0 || *p >= 3 || *s < 0 || *s >= 8) return nullptr;
  // From here on p is 0 to 2 and s is 0 to 7, and callers index the tables without further checks.
  // When nullptr is returned the two outputs may be unset or out of range.
  return &acq.mADChannels[channel];
}

unsigned int Micro::WriteCCDAmpRestore(unsigned char device, unsigned char command, int value) {
  // A repeated value costs no bus transfer. Since the cache changes only after a successful write,
  // a failed one is tried again on the next call.
  if (value == m_ampRestoreCache) return STATUS_SUCCESS;
  const unsigned int status = DacWrite(device, command, static_cast<unsigned char>((value >> 8) & 0xFF),
                                       static_cast<unsigned char>(value & 0xFF), false);
  if (status == STATUS_SUCCESS) m_ampRestoreCache = value;
  return status;
}

unsigned int Micro::setCCDAmpRestore(AcqData& acq) {
  if (!acq.bEMClockCompensation) return STATUS_SUCCESS;
  int s = 0, p = 0;
  const ADChannel* entry = CalibrationEntry(acq, true, &s, &p);
  if (entry == nullptr) return STATUS_SUCCESS;
  const ADChannel& record = *entry;
  const bool second = acq.mAmplifier == 1;
  // The calibration fields serve as plain storage here: on an XL head the pixel depth and the
  // amplifier choose one of six tables, and any other depth keeps this default.
  int value = record.mHROffset[p][s];
  if (IsCarrowXLPresent()) {
    switch (acq.mBitsPerPixel) {
      case 16: value = second ? record.mMin[p][s] : record.mNormal[p][s]; break;
      case 18: value = second ? record.mRange[p][s] : record.mMax[p][s]; break;
      case 20: value = second ? record.mHRRange[p][s] : record.mHROffset[p][s]; break;
      default: break;
    }
  } else if (IsCarrowLRPresent() && acq.mEPROMVersion > 41 && acq.mHighCapacity == 1) {
    value = record.mHRRange[p][s];
  }
  return WriteCCDAmpRestore(kCarrowRestoreDac, 0x30, value);
}

unsigned int Micro::setPellanCCDAmpRestore(AcqData& acq) {
  if (!acq.bEMClockCompensation) return STATUS_SUCCESS;
  int s = 0, p = 0;
  const ADChannel* entry = CalibrationEntry(acq, true, &s, &p);
  if (entry == nullptr) return STATUS_SUCCESS;
  return WriteCCDAmpRestore(kPellanCCDRestoreDac, 0x31, entry->mHROffset[p][s]);
}

bool Micro::AmpRestoreValue(AcqData& acq, int base, int maximum, int minimum, int steps, int& value) {
  int type = 0;
  acq.getTypeAmplifier(acq.mAmplifier, &type);
  int g = type == 0 ? acq.Gain : 0;
  if (acq.mEMGainMode == 2 || acq.mEMGainMode == 3) {
    int reg = 0;
    if (RealToEM(acq, g, &reg) == 1 && reg <= Register(acq)) g = reg;
  }
  int result = 0;
  if (g == 0) {
    result = base;
  } else if (g == 1) {
    result = minimum;
  } else {
    // No step can be formed from fewer than two register steps.
    if (steps <= 1) return false;
    const float stepSize = static_cast<float>(maximum - minimum) / static_cast<float>(steps - 1);
    // The line gives minimum at g = 1 and maximum at g = steps. With minimum 1000, maximum 1510
    // and steps 256 the step is 2, so g = 101 gives 202 + 998 = 1200.
    const double v = static_cast<double>(static_cast<float>(g) * stepSize + (static_cast<float>(minimum) - stepSize));
    if (!std::isfinite(v)) return false;
    result = static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
  }
  value = std::min(result, kRestoreTop);
  return true;
}

void Micro::calcAmpRestoreValue(AcqData& acq, int base, int maximum, int minimum, int steps, int& value) {
  AmpRestoreValue(acq, base, maximum, minimum, steps, value);
}

unsigned int Micro::writeAmpRestoreValue(unsigned char channel, int value) {
  // A value of 0 sends nothing and leaves the DAC as it was. Any other value is preceded by a zero
  // write to the same output.
  if (value == 0) return STATUS_SUCCESS;
  unsigned char device = 0x0C;
  getBaselineCompensationRegister(&device);
  DacWrite(device, channel, 0x20, 0x00, false);
  return DacWrite(device, channel, static_cast<unsigned char>(0x20 | ((value >> 8) & 0x0F)),
                  static_cast<unsigned char>(value & 0xFF), false);
}

unsigned int Micro::setFalcorUltraAmpRestore(AcqData& acq) {
  if (!acq.bEMClockCompensation) return STATUS_SUCCESS;
  const int channel = ReadoutChannel(acq);
  const int k = acq.readout_index;
  const int p = static_cast<int>(acq.mAnaloguePreAmpGainIndex);
  if (channel < 0 || k < 0 || k >= 8 || p < 0 || p >= 3) return STATUS_SUCCESS;
  const ADChannel& record = acq.mADChannels[channel];
  int type = 0;
  acq.getTypeAmplifier(acq.mAmplifier, &type);
  struct TSet {
    int base, maximum, minimum, steps;
  };
  TSet sets[2];
  if (type == 0) {
    sets[0] = {record.mNormal[p][k], record.mMax[p][k], record.mMin[p][k], record.mRange[p][k]};
    sets[1] = {record.mNormalADC2[p][k], record.mMaxADC2[p][k], record.mMinADC2[p][k], record.mReservedADC2[p][k]};
  } else {
    // For these amplifier types AmpRestoreValue works with g = 0, for which RealToEM gives no
    // register either, so it answers base and the zero steps are not used.
    sets[0] = {record.mHROffset[p][k], 0, 0, 0};
    sets[1] = {record.mHROffsetADC2[p][k], 0, 0, 0};
  }
  const unsigned char channels[2] = {0x04, 0x08};
  unsigned int status = STATUS_SUCCESS;
  for (int n = 0; n < 2; ++n) {
    int value = 0;
    if (!AmpRestoreValue(acq, sets[n].base, sets[n].maximum, sets[n].minimum, sets[n].steps, value)) continue;
    // Each of the two outputs has its own cache entry, and a failed write leaves the entry alone
    // so the next call tries again.
    if (value == m_ultraAmpRestoreCache[n]) continue;
    status = writeAmpRestoreValue(channels[n], value);
    if (status == STATUS_SUCCESS) m_ultraAmpRestoreCache[n] = value;
  }
  return status;
}
