// EM gain: conversion between the gain DAC's register value and the real
// multiplication factor over the head's calibration curve, the range a
// caller may use, the gain modes, the DAC writes of each family, the
// saturation warning threshold, and the ADC calibration and first DAC set-up
// of Brevan-type heads.
#include <algorithm>
#include <climits>
#include <cmath>

#include "AcqData.h"
#include "AFE.h"
#include "CountConvert.h"
#include "Device.h"
#include "DigitalPreAmp.h"
#include "DualPreAmp.h"
#include "I2cAddress.h"
#include "KelvoClock.h"
#include "KelvoMath.h"
#include "Micro.h"
#include "PatternGenerator.h"
#include "SlotState.h"
#include "kelvostatus.h"

namespace {

constexpr unsigned char kGainDac = 0x0C;
constexpr unsigned char kBrevanDac = 0x0D;
// Natural logarithm of the largest finite float.
constexpr float kLargestExponent = 88.722839f;
constexpr int kCoefficientRows = 16;
constexpr double kUltraSaturationElectrons = 100000.0;
constexpr double kGenericSaturationElectrons = 200000.0;

// (int)(x + 0.5) in double; false when x is not a number or the result
// would not fit an int.
bool NearestInt(double x, int* out) {
  // Adding 0.5 and truncating rounds positive values to the nearest integer, 39.6 to 40. The
  // bounds are tested before the cast because casting a double outside the int range is undefined;
  // NaN and infinity fail the first test.
  const double shifted = x + 0.5;
  if (!std::isfinite(shifted) || shifted >= 2147483648.0 || shifted <= -2147483649.0) return false;
  *out = static_cast<int>(shifted);
  return true;
}

// (int)x truncated; 0 for a value that is not a number, the int's ends for
// values past them.
int Truncated(double x) { return KelvoUtility::TKelvoMath::Cast2Int(x); }

// Shifts of the gain between the 8-bit scale and a DAC of w bits; a DAC
// narrower than 8 bits shifts by nothing.
int DacShift(const AcqData& acq) { return std::clamp(static_cast<int>(acq.mGainDAC) - 8, 0, 23); }
// A gain in the unit of mode 0 as a register code: shifted as an unsigned
// value, since the gain (an intensified head's MCP gain shares the field)
// and a register width from the head EEPROM may push it past the int range;
// only the DAC's low bits are ever written.
int ShiftedCode(int gain, int shift) { return static_cast<int>(static_cast<unsigned>(gain) << shift); }
int DacTop(const AcqData& acq) { return static_cast<int>((1u << std::clamp<int>(acq.mGainDAC, 0, 30)) - 1u); }

struct TCalibration {
  float T, Tfit;
  const float* c;
};

// The temperature and coefficient row both conversions share; 0 when usable.
int Calibration(const AcqData& acq, TCalibration* out) {
  out->T = acq.set_temperature == -999 ? 20.0f : static_cast<float>(acq.set_temperature);
  const int i = acq.readout_index;
  if (i < 0 || i >= kCoefficientRows || i >= acq.number_readout_speeds) return -1;
  // The stored byte is read as signed, so 0xC4 means -60. A fit temperature of 0 or more is
  // refused with -3, the same code the conversions use for an unusable curve.
  out->Tfit = static_cast<float>(static_cast<signed char>(acq.mEMFitTemp));
  if (out->Tfit >= 0.0f) return -3;
  out->c = acq.mEMCoefficients[i];
  return 0;
}

}  // namespace

// ---- Conversions ----

int Micro::EMToReal(AcqData& acq, int g, int* realGain) {
  // The answer is 1 with a gain, 0 when the curve gives none, and negative when the inputs cannot
  // be used: -1 for the readout, -3 for the calibration. The output is 0 in each case but the
  // first, and may be null.
  int real = 0;
  if (realGain != nullptr) *realGain = 0;
  TCalibration cal{};
  const int common = Calibration(acq, &cal);
  if (common != 0) return common;
  const float* c = cal.c;
  if (acq.mEMCalculationMode == 1) {
    if (acq.readout_index > 4) return -1;
    // The register is moved to where it would sit at the fit temperature, by whole steps: at -70
    // against a fit at -60 with a coefficient of 0.5 the shift is -5, so register 300 is looked up
    // as 305.
    const float shifted = static_cast<float>(g) - static_cast<float>(Truncated((cal.T - cal.Tfit) * c[4]));
    // The cubic gives the natural logarithm of the gain. With only c[1] = 0.01 set and no shift,
    // register 300 gives exp(3) = 20.09, so 20.
    const float exponent = c[3] * shifted * shifted * shifted + c[2] * shifted * shifted + c[1] * shifted + c[0];
    if (!NearestInt(std::exp(static_cast<double>(exponent)), &real)) real = 0;
  } else {
    if (c[0] <= 0.0f) return -3;
    const float shifted = static_cast<float>(g) - static_cast<float>(Truncated((cal.T - cal.Tfit) * c[3]));
    const float d = shifted + c[2];
    if (d == 0.0f) return 0;
    const float x = c[1] / d;
    // Written as a negated less-than so that NaN is caught together with values too large for exp
    // in float.
    if (!(x < kLargestExponent)) return 0;
    // This is the gain's logarithm, c[0] x exp(c[1] / d). With c[0] 10, c[1] -500, c[2] 100 and no
    // shift, register 400 gives x = -1, y = 3.679 and a real gain of 40.
    const float y = std::exp(x) * c[0];
    if (!(y < kLargestExponent)) return 0;
    // A curve that climbs past the int range has no real gain to give.
    if (!NearestInt(std::exp(static_cast<double>(y)), &real)) real = 0;
  }
  if (realGain != nullptr) *realGain = real;
  return real > 0 ? 1 : 0;
}

int Micro::RealToEM(AcqData& acq, int G, int* registerValue) {
  // Callers must test for an answer of exactly 1 before using the register: a result rounded to 0
  // or below is still stored, with an answer of 0.
  if (registerValue != nullptr) *registerValue = 0;
  TCalibration cal{};
  const int common = Calibration(acq, &cal);
  if (common != 0) return common;
  if (G < 1) return -2;
  const float* c = cal.c;
  const float lnG = std::log(static_cast<float>(G));
  float v = 0.0f;
  if (acq.mEMCalculationMode == 1) {
    if (acq.readout_index > 4) return -1;
    if (c[3] <= 0.0f) return -3;
    double g = 0.0;
    if (G > 1) {
      // The curve equation is divided by c[3] and lnG moved into a0, giving x^3 + a2 x^2 + a1 x +
      // a0 = 0, the form Cardano's formula needs. The check on c[3] above rules out a division by
      // zero.
      const double a0 = static_cast<float>((c[0] - lnG) / c[3]);
      const double a1 = static_cast<float>(c[1] / c[3]);
      const double a2 = static_cast<float>(c[2] / c[3]);
      const double Q = (3.0 * a1 - a2 * a2) / 9.0;
      const double R = (9.0 * a2 * a1 - 27.0 * a0 - 2.0 * a2 * a2 * a2) / 54.0;
      const double D = Q * Q * Q + R * R;
      // A negative D, where the cubic has three real roots, makes root NaN. That runs through S, U
      // and g until NearestInt rejects it, so the method answers 0.
      const double root = std::sqrt(D);
      const double S = std::pow(R + root, 1.0 / 3.0);
      // pow gives NaN for a negative base with a fractional exponent, so the cube root of a
      // negative R - root is taken from its magnitude and the sign put back.
      const double U = R >= root ? std::pow(R - root, 1.0 / 3.0) : -std::pow(root - R, 1.0 / 3.0);
      g = -a2 / 3.0 + S + U;
    }
    // Real gain 1 is register 0 at any temperature.
    const double value = G > 1 ? g + static_cast<double>((cal.T - cal.Tfit) * c[4]) : 0.0;
    int reg = 0;
    if (!NearestInt(value, &reg)) return 0;
    if (registerValue != nullptr) *registerValue = reg;
    return reg > 0 ? 1 : 0;
  }
  if (c[0] <= 0.0f) return -3;
  // This solves the formula of EMToReal for the register. With coefficients 10, -500 and 100 and
  // no shift, a gain of 40 gives 401, though register 400 gives 40 there: real gains are rounded,
  // so a round trip need not return the same register. A gain of 1 leaves v at 0.
  if (G > 1) v = c[1] / std::log(lnG / c[0]) - c[2] + (cal.T - cal.Tfit) * c[3];
  int reg = 0;
  // A curve that gives no finite register value has no register to give.
  if (!NearestInt(static_cast<double>(v), &reg)) return 0;
  if (registerValue != nullptr) *registerValue = reg;
  return reg > 0 ? 1 : 0;
}

// ---- Range and modes ----

unsigned int Micro::GetEMGainRange(AcqData& acq, int* low, int* high) {
  int hi = DacTop(acq);
  int top = acq.maxGain;
  int lo = 1;
  const int mode = acq.mEMGainMode;
  const bool realMode = mode == 2 || mode == 3;
  if (realMode && acq.mEMAdvanced == 0) top = std::min(top, IsToviRPresent() ? 200 : 300);
  if (mode == 0) hi = 255;
  int r = 0;
  if (RealToEM(acq, top, &r) == 1) {
    if (mode == 0) {
      // The register is brought to the 8-bit scale of mode 0: 4000 on a 12-bit DAC becomes 250.
      // With mbFullEMRange set r stays unshifted, so it limits hi only when it is below 255.
      if (!acq.mbFullEMRange) r >>= DacShift(acq);
      hi = std::min(hi, r);
    } else if (mode == 1) {
      if (!acq.mbFullEMRange) hi = std::min(hi, r);
    } else if (realMode) {
      // When the highest gain needs a register past the DAC's top, the range ends at the real gain
      // the top code reaches.
      if (r > hi) {
        int real = 0;
        EMToReal(acq, hi, &real);
        hi = real;
      } else {
        hi = top;
      }
      // The search ends at the top of the range: a curve that never answers
      // leaves the low end at 1.
      for (int G = 2; G <= std::max(hi, 2); ++G) {
        int reg = 0;
        if (RealToEM(acq, G, &reg) == 1) {
          lo = G;
          break;
        }
      }
    }
  }
  if (low != nullptr) *low = lo;
  if (high != nullptr) *high = hi;
  return STATUS_SUCCESS;
}

unsigned int Micro::SetEMGainMode(AcqData& acq, int mode) {
  // The unit of acq.Gain depends on the mode: the 8-bit scale in 0, the DAC register in 1 and the
  // real factor in 2 and 3. The stored gain is therefore converted along with the mode, and a
  // refused mode returns before either is changed.
  const int old = acq.mEMGainMode;
  const int shift = DacShift(acq);
  int reg = 0;
  switch (mode) {
    case 0:
      if (old == 2 || old == 3)
        acq.Gain = RealToEM(acq, acq.Gain, &reg) == 1 ? reg >> shift : 0;
      else if (old == 1)
        acq.Gain >>= shift;
      break;
    case 1:
      if (acq.mGainDAC <= 8) return STATUS_PARAM1_INVALID;
      if (old == 2 || old == 3)
        acq.Gain = RealToEM(acq, acq.Gain, &reg) == 1 ? reg : 0;
      else if (old == 0)
        acq.Gain = ShiftedCode(acq.Gain, shift);
      break;
    case 2:
    case 3:
      if (acq.mEPROMVersion <= 8 || RealToEM(acq, acq.maxGain, &reg) != 1) return STATUS_PARAM1_INVALID;
      if ((old == 0 || old == 1) && acq.Gain > 0) {
        int real = 0;
        // EMToReal expects a register, so a mode 0 gain is shifted first: 250 on a 12-bit DAC is
        // looked up as 4000. A gain of 0 stays 0.
        EMToReal(acq, old == 0 ? ShiftedCode(acq.Gain, shift) : acq.Gain, &real);
        acq.Gain = real;
      }
      break;
    default:
      return STATUS_PARAM1_INVALID;
  }
  acq.mEMGainMode = mode;
  return STATUS_SUCCESS;
}

int Micro::EMRegisterValue(AcqData& acq) {
  const int g = acq.mEMGainActive != 0 && acq.mAmplifier == 0 ? acq.Gain : 0;
  switch (acq.mEMGainMode) {
    case 0: return ShiftedCode(g, DacShift(acq));
    case 1: return g;
    default: {
      int reg = 0;
      // A register wider than the DAC would lose its high bits in the write and set a different
      // gain, so it is answered as 0.
      return RealToEM(acq, g, &reg) == 1 && reg <= DacTop(acq) ? reg : 0;
    }
  }
}

// ---- DAC writes ----

unsigned int Micro::DacWrite(unsigned char device, unsigned char command, unsigned char high, unsigned char low,
                             bool repeat) {
  const unsigned char bytes[3] = {command, high, low};
  unsigned int status = I2CBurstWrite(device, 3, bytes);
  if (repeat && status != STATUS_SUCCESS) status = I2CBurstWrite(device, 3, bytes);
  return status;
}

namespace {
// {high, low} of a code: 12 bits as they are, narrower DACs in bits 4 to 11.
// Only the low bits reach the DAC, so the code is shifted as an unsigned
// value: a register width from the head EEPROM wider than the DAC must not
// overflow the shift.
void CodeBytes(int code, int bits, unsigned char* high, unsigned char* low) {
  const unsigned value = static_cast<unsigned>(code);
  // At 12 bits 0xABC becomes 2A BC; at 8 bits 0xAB becomes 2A B0.
  if (bits == 12) {
    *high = static_cast<unsigned char>(0x20 | ((value >> 8) & 0x0F));
    *low = static_cast<unsigned char>(value & 0xFF);
  } else {
    *high = static_cast<unsigned char>(0x20 | ((value >> 4) & 0x0F));
    *low = static_cast<unsigned char>((value << 4) & 0xFFu);
  }
}
// The scale runs backwards: at 12 bits a value of 1 gives 4094 and 4095 gives 0, so a larger value
// means a lower DAC code.
int DacCode(int value, int bits) { return static_cast<int>((1u << std::clamp(bits, 0, 30)) - 1u) - value; }
}  // namespace

void Micro::GetGainRegister(unsigned char* device) {
  if (device != nullptr) *device = IsFalcorUltraPresent() ? kBrevanDac : kGainDac;
}

unsigned int Micro::setFalcorGain(int value, int bits) {
  unsigned char device = kGainDac;
  GetGainRegister(&device);
  const unsigned char select = m_falcorGeneration != 0 ? 0x0C : 0x03;
  const unsigned char gain = m_falcorGeneration != 0 ? 0x04 : 0x01;
  // Zero or less switches off by zeroing the select output; the gain output is not touched.
  // m_gainState returns to 0, so the next positive value raises the select output again before it
  // writes a gain.
  if (value <= 0) {
    const unsigned int status = DacWrite(device, select, 0x20, 0x00, true);
    m_gainState = 0;
    return status;
  }
  if (m_gainState != 1) {
    DacWrite(device, select, 0x2F, 0xFF, true);
    m_gainState = 1;
  }
  unsigned char high = 0, low = 0;
  CodeBytes(DacCode(value, bits), bits, &high, &low);
  return DacWrite(device, gain, high, low, true);
}

unsigned int Micro::setOstrelGain(int value, int bits) {
  unsigned int status = STATUS_SUCCESS;
  if (value <= 0) {
    status = DacWrite(kGainDac, 0x0C, 0x20, 0x00, true);
    m_gainState = 0;
  } else {
    bool written = true;
    if (m_gainState != 1) {
      const unsigned char low = bits == 8 ? 0xF0 : 0xFF;
      status = DacWrite(kGainDac, 0x0C, 0x2F, low, false);
      if (status != STATUS_SUCCESS) {
        DacWrite(kGainDac, 0x0C, 0x2F, low, false);
        // After a failed first write the gain is not written in this call, and m_gainState stays
        // as it was, so the next positive value begins with the select write again.
        written = false;
      }
    }
    if (!written) return status;
    m_gainState = 1;
    unsigned char high = 0, low = 0;
    CodeBytes(DacCode(value, bits), bits, &high, &low);
    status = DacWrite(kGainDac, 0x04, high, low, false);
  }
  if (status == STATUS_SUCCESS && mp_afe != nullptr) {
    // The front end follows the EM gain, a value of 0 included, but only after the DAC write
    // succeeded, and PxGA is set only if VGA was.
    status = mp_afe->SetVGAGain(mp_afe->GetAdvisedVGAForEMGain(value));
    if (status == STATUS_SUCCESS) status = mp_afe->SetPxGAGain(mp_afe->GetAdvisedPxGAForEMGain(value));
  }
  return status;
}

int Micro::EMTablePreAmpIndex(AcqData& acq, int s) {
  if (IsDualPreAmpPresent()) return static_cast<int>(acq.mAnaloguePreAmpGainIndex);
  if (IsDigitalPreAmpPresent(0)) {
    TDigitalPreAmp* digital = GetDigitalPreAmp();
    if (acq.mEPROMVersion <= 4 || digital == nullptr) return 0;
    return digital->ConvertIndex(0, s, static_cast<int>(acq.muiDigitalPreAmpIndex)) % 4;
  }
  return acq.mEPROMVersion > 4 ? acq.mPreAmpGainIndex : 0;
}

unsigned int Micro::setBrevanTypeGain(int value, AcqData& acq) {
  const int channel = ReadoutChannel(acq);
  if (channel < 0) return STATUS_UNSUPPORTED;
  const int s = ReadoutSpeedIndex(acq, channel);
  const int p = EMTablePreAmpIndex(acq, s);
  // The readout has no entry in the head's gain tables.
  if (p < 0 || p >= 3 || s < 0 || s >= 8) return STATUS_UNSUPPORTED;
  const int lo = acq.mADChannels[channel].mMin[p][s];
  const int hi = acq.mADChannels[channel].mMax[p][s];
  value = std::clamp(value, 0, 255);
  // Values 1 to 255 spread evenly between the calibrated ends, and 0 is code 0 rather than lo.
  // With lo 1000 and hi 3540, 1 gives 1000, 128 gives 1000 + 0.5 x 2540 = 2270 and 255 gives 3540.
  const int code = value == 0 ? 0 : lo + static_cast<int>((value - 1) / 254.0 * (static_cast<double>(hi) - lo));
  return acq.mbUseEMGainSetting ? SetBrevanGainDAC(code) : static_cast<unsigned int>(STATUS_SUCCESS);
}

unsigned int Micro::SetBrevanGainDAC(int code) {
  const unsigned char bytes[3] = {0x01, static_cast<unsigned char>(0x20 | ((code >> 8) & 0x0F)),
                                  static_cast<unsigned char>(code & 0xFF)};
  const unsigned int status = I2CBurstWrite(kGainDac, 3, bytes);
  if (status != STATUS_SUCCESS) I2CBurstWrite(kGainDac, 3, bytes);
  return status;
}

unsigned int Micro::setEMGainLevel(AcqData& acq, int value) {
  int id = 0;
  GetProductID(&id);
  // The writers read value on different scales: setBrevanTypeGain clamps it to 0 to 255, while the
  // Ostrel and Falcor writers take it as a register code of mGainDAC bits.
  switch (id) {
    case 5: case 12: case 13: case 14: case 21: case 22: case 26: return setBrevanTypeGain(value, acq);
    case 7: case 8: return setOstrelGain(value, acq.mGainDAC);
    case 9: case 15: return SetGain(value);
    default: return setFalcorGain(value, acq.mGainDAC);
  }
}

// ---- Saturation warning ----

void Micro::SetSaturationWarning(AcqData& acq) {
  m_saturationWarning = false;
  const int channel = ReadoutChannel(acq);
  if (acq.mbDamageWarningsAvailable && (acq.mEMGainMode == 2 || acq.mEMGainMode == 3) && acq.mAmplifier == 0 &&
      acq.mEMGainActive != 0 && channel >= 0) {
    float pag = 0.0f, pagMax = 0.0f;
    TDigitalPreAmp* digital = GetDigitalPreAmp();
    if (IsDualPreAmpPresent()) {
      TDualPreAmp dual(this, &acq);
      pag = static_cast<float>(dual.GetAnaloguePreAmpGain(static_cast<int>(acq.mAnaloguePreAmpGainIndex)));
      pagMax = static_cast<float>(dual.GetAnaloguePreAmpGain(2));
    } else if (IsDigitalPreAmpPresent(0) && digital != nullptr) {
      pag = digital->GetPreAmpGain(static_cast<int>(acq.muiDigitalPreAmpIndex));
      pagMax = digital->GetPreAmpGain(digital->GetNumberPreAmpGains() - 1);
    } else {
      const int last = std::clamp(acq.mNumberPreAmpGains, 1, 16) - 1;
      pag = acq.mPreAmpGainIndex >= 0 && acq.mPreAmpGainIndex < 16 ? acq.mPreAmpGain[acq.mPreAmpGainIndex] : 0.0f;
      pagMax = acq.mPreAmpGain[last];
    }
    float sens = acq.mADChannels[channel].mSensitivity;
    TCountConvert* convert = acq.GetCountConvertInstance();
    if (IsFalcorUltraPresent() && convert != nullptr)
      sens = convert->GetSensitivities(acq.readout_index, static_cast<int>(acq.mAnaloguePreAmpGainIndex), channel);
    if (sens > 0.0f && pagMax > 0.0f) {
      m_saturationWarning = true;
      // With sens 10, pag 1 and pagMax 5 the general formula gives 200000 x 1 / 50 = 4000; a
      // Falcor Ultra with sens 2 gives 50000.
      double threshold = IsFalcorUltraPresent()
                             ? kUltraSaturationElectrons / sens
                             : kGenericSaturationElectrons * pag / (static_cast<double>(sens) * pagMax);
      const int bits = acq.mADChannels[channel].mBits;
      double limit = 4294967295.0;
      // The threshold stays 100 counts below the converter's range, 65436 at 16 bits. Seven bits
      // is the smallest depth that leaves a positive limit, 128 - 100 = 28.
      if (bits >= 7 && bits <= 32) limit = std::ldexp(1.0, bits) - 100.0;
      threshold = std::clamp(threshold, 0.0, limit);
      setDamageWarningThresholdValue(static_cast<unsigned int>(threshold));
    }
  }
  // On a Falcor Ultra this comes last on purpose of order: it replaces a computed threshold when
  // the gain is below 300.
  if (IsFalcorUltraPresent() && (!m_saturationWarning || acq.Gain < 300)) setDamageWarningThresholdValue(65535);
}

void Micro::GetEMCCDCorrection(AcqData& acq, int* first, int* second) {
  // Adding 1e-7 before scaling keeps a speed stored slightly below its nominal value from
  // truncating down: 0.000001 gives 1.1 and so 1.
  const int t = static_cast<int>((static_cast<double>(acq.data_h_shift_speed) + 1e-7) * 1e6);
  const int b = acq.FullImageHBin;
  int a = 0, z = 0;
  if (t == 1) {
    a = -4 - b;
    z = b == 1 ? -1 : 0;
  } else if (t == 2) {
    a = -b;
  } else if (t == 16 || t == 32) {
    z = -b;
  }
  if (first != nullptr) *first = a;
  if (second != nullptr) *second = z;
}

// ---- Brevan-type calibration and first set-up ----

void Micro::UploadPatternFiles(AcqData& acq) {
  // m_slot indexes the patternGenerator array, so its bounds are checked before anything is
  // stopped or uploaded.
  if (m_falcorGeneration == 0 || m_slot < 0 || m_slot >= kMaxCameraSlots) return;
  if (mp_device != nullptr) mp_device->StopUSBEngine();
  patternGenerator[m_slot].SetupParameters(acq);
  patternGenerator[m_slot].WriteLoopBlocks();
  UploadData(true);
  if (mp_device != nullptr) mp_device->StartUSBEngine();
}

void Micro::CalibrateBrevanType(AcqData& acq, bool force) {
  m_calibrationError = acq.mEPROMVersion <= 10 ? 1 : 0;
  if (!IsBrevanPresent() && !IsCarrowPresent()) return;
  const bool indexValid = acq.readout_index >= 0 && acq.readout_index < AcqData::kMaxReadoutSpeeds;
  unsigned char engine = 0, revision = 0;
  GetEngineVersionFromFPGA(engine, revision);
  if (acq.GetIsV2Brevan() && engine > 20 && acq.readout_index != m_brevanCalibrationCache[2] && indexValid)
    EngineWrite(Ti2cAddress::ADC2ControlReg, acq.readout_speed[acq.readout_index] > 4.9f ? 1 : 0);

  TTestPattern& pattern = acq.mTestPattern;
  const int current[4] = {static_cast<int>(pattern.TestPattern), static_cast<int>(pattern.ResetTestPattern),
                          acq.readout_index, acq.FullImageHBin};
  if (!force && std::equal(current, current + 4, m_brevanCalibrationCache)) return;

  // The flag must be set before the upload, since SetupParameters is handed acq with it. Clearing
  // it and uploading again after the calibration puts the normal patterns back.
  acq.miCalibrationMode = 1;
  UploadPatternFiles(acq);
  EngineWrite(Ti2cAddress::ADC1ControlReg, 0x08);
  KelvoUtility::SleepMilliseconds(kCalibrationSettleMs);
  const int channel = ReadoutChannel(acq);
  if (pattern.TestPattern == 1) {
    if (pattern.ResetTestPattern == 1) {
      unsigned char f = 0;
      I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::FifoControl, &f);
      // Bit 3 is raised and then dropped while the other bits keep their values: 0x41 becomes 0x49
      // and then 0x41.
      EngineWrite(Ti2cAddress::FifoControl, static_cast<unsigned char>(f | 0x08));
      EngineWrite(Ti2cAddress::FifoControl, static_cast<unsigned char>(f & 0xF7));
      pattern.ResetTestPattern = 0;
    }
    EngineWrite(Ti2cAddress::ADC1ControlReg, 0x18);
  } else if (channel == 1 || (channel == 0 && acq.GetIsV2Brevan())) {
    EngineWrite(Ti2cAddress::ADC1ControlReg, 0x28);
    bool done = false;
    // Bit 7 of the FIFO control register reports that the calibration is done. The number of polls
    // is bounded so that a silent head cannot hold the caller for ever.
    for (int poll = 0; poll < kCalibrationPolls; ++poll) {
      unsigned char value = 0;
      if (I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::FifoControl, &value) != STATUS_SUCCESS) break;
      if ((value & 0x80) != 0) {
        done = true;
        break;
      }
      KelvoUtility::SleepMilliseconds(kCalibrationPollMs);
    }
    // A head that never confirmed the calibration, by its bit or because it
    // could not be read, has not calibrated.
    if (!done) m_calibrationError = 2;
  } else {
    EngineWrite(Ti2cAddress::ADC1ControlReg, 0x00);
    KelvoUtility::SleepMilliseconds(kCalibrationSettleMs);
    // The two values differ only in bit 4, which the second write raises after the settling time.
    EngineWrite(Ti2cAddress::MAX1133KHzADCReg, 0x49);
    KelvoUtility::SleepMilliseconds(kCalibrationSettleMs);
    EngineWrite(Ti2cAddress::MAX1133KHzADCReg, 0x59);
  }
  acq.miCalibrationMode = 0;
  UploadPatternFiles(acq);
  m_brevanCalibrationCache[0] = static_cast<int>(pattern.TestPattern);
  // This is read from pattern again and not from current, because a handled reset has cleared
  // ResetTestPattern. Caching the old 1 would make the next call see a change and calibrate again.
  m_brevanCalibrationCache[1] = static_cast<int>(pattern.ResetTestPattern);
  m_brevanCalibrationCache[2] = acq.readout_index;
  m_brevanCalibrationCache[3] = acq.FullImageHBin;
}

void Micro::InitializeBrevanType(AcqData& acq) {
  if (!IsBrevanPresent() && !IsCarrowPresent() && !IsUSBGatrixPresent()) return;
  const int channel = ReadoutChannel(acq);
  if (channel >= 0) {
    const int s = ReadoutSpeedIndex(acq, channel);
    const int p = acq.mEPROMVersion < 5 ? 0 : acq.mPreAmpGainIndex;
    // Without a calibration entry only the write inside is left out; the settings below are still
    // sent.
    if (p >= 0 && p < 3 && s >= 0 && s < 8) {
      const ADChannel& record = acq.mADChannels[channel];
      const int v = acq.mAmplifier == 0 ? record.mNormal[p][s] : record.mHROffset[p][s];
      DacWrite(kBrevanDac, 0x01, static_cast<unsigned char>(0x20 | ((v >> 8) & 0x0F)),
               static_cast<unsigned char>(v & 0xFF), false);
    }
  }
  DacWrite(kBrevanDac, 0x02, 0x20, 0x00, false);
  DacWrite(kBrevanDac, 0x04, 0x2F, 0xFF, false);
  const int r = acq.mR2HVDrVoltage;
  // Unlike the writes above, no 0x20 is added, so the stored value must already carry the upper
  // four bits.
  DacWrite(kGainDac, 0x04, static_cast<unsigned char>((r >> 8) & 0xFF), static_cast<unsigned char>(r & 0xFF), false);
  SetBrevanTemperatureDAC(acq.mTempCal);
}

void Micro::SetBrevanTemperatureDAC(int value) {
  DacWrite(kBrevanDac, 0x08, static_cast<unsigned char>((value >> 8) & 0xFF), static_cast<unsigned char>(value & 0xFF),
           false);
}
