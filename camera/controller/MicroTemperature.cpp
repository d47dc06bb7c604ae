// Cooling control of one camera slot: the range a head allows, the set
// point, the sensor reading and status, the per-family conversions between
// degrees and DAC or ADC codes, and the cooler inhibit of heads that have one.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AcqData.h"
#include "Device.h"
#include "I2cAddress.h"
#include "Instruction.h"
#include "KelvoClock.h"
#include "KelvoMath.h"
#include "Micro.h"
#include "SlotState.h"
#include "TemperatureCircuit.h"
#include "kelvostatus.h"

namespace {

// A request value, not a temperature: SetTemperature tests for it before it applies the range.
constexpr int kCoolerOff = -999;
// Exactly representable as a float, so callers can compare a reading with it by ==.
constexpr float kFailedReading = -999.0f;
// Lies outside the codes 0 to 255 that stand for temperatures on the classic card.
constexpr unsigned int kClassicOffCode = 999;
constexpr unsigned char kDAC16bitTargetCommand = 0x30;
// Registers of the 8-bit DAC move up by this on heads of product id 13 on.
constexpr unsigned char kNewerDACRegisters = 0x88;
constexpr uint32_t kADCConversionMs = 33;
// This bit and the trip bit share one engine FPGA register: CoolerInhibiterState reads the first,
// TempTripState the second.
constexpr unsigned char kCoolerEnabledBit = 0x01;
constexpr unsigned char kTemperatureTripBit = 0x80;

// A converted value as an int; not-a-number counts as 0 and values beyond the
// int range stop at its ends (the factors behind them come from the head).
int ToInt(double value) { return KelvoUtility::TKelvoMath::Cast2Int(value); }

// The low eight bits of a truncated value, as the 8-bit DAC takes it.
unsigned char LowByte(double value) { return static_cast<unsigned char>(ToInt(value) & 0xFF); }

}  // namespace

// ---- Range and settings ----

void Micro::InitializeTemperatureControl(int coolingType, short minTemp, short maxTemp, char tempOffset) {
  // The record is chosen by PCICardNum, not by m_slot. An invalid slot returns before anything is
  // set, the cooler inhibit included.
  const int slot = PCICardNum;
  if (!ValidSlot(slot)) return;
  TTemperatureSettings& record = mTemperature[slot];
  const AcqData* acq = Acquisition[slot];
  // The fallback keeps the string searches below off a null pointer.
  const char* model = acq != nullptr ? acq->mHeadModel : "";
  switch (coolingType) {
    case 0:
      record.highest = 28;
      record.lowest = -30;
      break;
    case 1:
      record.highest = 20;
      record.lowest = -60;
      break;
    case 4:
      record.highest = 20;
      record.lowest = -120;
      break;
    case 5:
      // The cast keeps a negative offset negative where plain char is unsigned. The sum is
      // truncated: an offset of -3 gives 23.54 and so 23.
      record.highest = static_cast<int>(static_cast<signed char>(tempOffset) + 26.54);
      record.lowest = -50;
      break;
    default:
      record.highest = 20;
      if (IsOstrelPresent()) {
        record.highest = 25;
        record.lowest = -20;
        if (IsToviRPresent() && std::strstr(model, "VAC") != nullptr) {
          record.highest = 20;
          record.lowest = -40;
        }
      } else {
        const bool deepCooled = std::strncmp(model, "HR7", 3) == 0 || std::strncmp(model, "HX7", 3) == 0;
        record.lowest = deepCooled ? -120 : -100;
      }
      break;
  }
  // The reported range starts equal to the working range; the branches below let the two differ
  // for some heads.
  record.reportedHighest = record.highest;
  record.reportedLowest = record.lowest;
  // A target is replaced only while the cooler is off, so a running set point survives a new
  // initialization.
  const bool coolerOff = record.coolerOn == 0;

  if (IsPellanType()) {
    // For these heads the limits passed in replace whatever the cooling type chose above.
    record.highest = maxTemp;
    record.lowest = minTemp;
    if (coolerOff) record.target = maxTemp;
    if (IsUSBGatrixPresent()) {
      record.reportedHighest = record.highest;
      record.reportedLowest = record.lowest;
      // Capped at 20: a highest of 25 gives a target of 20, a highest of -10 stays -10.
      if (coolerOff) record.target = std::min(record.highest, 20);
    } else {
      record.reportedHighest = 20;
      record.reportedLowest = -120;
    }
  } else if (acq != nullptr && acq->GetIsV2Brevan() != 0 && coolingType != 5) {
    // The working range stops well below the reported one: the record reports up to 20, while the
    // highest set point is -10, or -40 for an HT model. Cooling type 5 keeps the range computed
    // from its offset.
    const bool ht = std::strstr(model, "HT") != nullptr;
    record.highest = ht ? -40 : -10;
    record.lowest = -120;
    if (coolerOff) record.target = record.highest;
    record.reportedHighest = 20;
    record.reportedLowest = -120;
  }

  // SetTemperature does not touch the inhibit on these heads, so it is lifted here.
  if (IsFalcorUltraPresent()) CoolerInhibiter(false);
}

// Takes the maximum first. The pair bounds every set point, scales the classic card's codes, and
// its maximum is also the target that stands for a cooler switched off.
unsigned int Micro::SetTemperatureRange(int maximum, int minimum) {
  m_temperatureMaximum = maximum;
  m_temperatureMinimum = minimum;
  return STATUS_SUCCESS;
}

void Micro::SetTemperatureDecimalPlaces(unsigned char places) { m_temperatureDecimalPlaces = places; }

// The same signed cast as at initialization: the byte 0xFB is kept as -5, not 251.
void Micro::SetTemperatureOffset(char offset) { m_temperatureOffset = static_cast<signed char>(offset); }

// Both pairs describe degrees = slope * code + offset. Reading applies it directly, writing solves
// it for the code, so the write slope is a divisor. The equation objects are optional and are kept
// in step with the members.
void Micro::SetTemperatureControl(float readSlope, float readOffset, float writeSlope, float writeOffset) {
  m_tempReadSlope = readSlope;
  m_tempReadOffset = readOffset;
  m_tempWriteSlope = writeSlope;
  m_tempWriteOffset = writeOffset;
  if (mp_temperatureReaderEquation != nullptr) mp_temperatureReaderEquation->SetEquationParameters(readSlope, readOffset);
  if (mp_temperatureWriterEquation != nullptr)
    mp_temperatureWriterEquation->SetEquationParameters(writeSlope, writeOffset);
}

namespace {

// The classic card's 8-bit code of t within [minimum, maximum]. An empty
// range (maximum equal to minimum) has the one code 0.
int ClassicCode(int maximum, int minimum, int t) {
  // The maximum gives 0 and the minimum 255, so colder means a larger code. With a range of 20 to
  // -60, t = -20 gives 40 * 255 / 80 = 127, which GetTemperature turns back into about -19.8.
  // Callers check the range first.
  const int span = maximum - minimum;
  return span == 0 ? 0 : (maximum - t) * 255 / span;
}

}  // namespace

unsigned int Micro::SetTemperatureRate(float step, int shutdown, bool enable) {
  m_temperatureRateControl = enable;
  // Written as a negated test so that not-a-number also falls back to 10. A value out of range is
  // replaced, not clamped: 150 becomes 10, not 100.
  if (!(step <= 100.0f && step >= 1.0f)) step = 10.0f;
  m_temperatureRateStep = step;
  m_temperatureShutdown = shutdown;
  // Affects only the code sent to the card; the member keeps the shutdown temperature as given.
  const int limit = shutdown <= m_temperatureMaximum && shutdown >= m_temperatureMinimum ? shutdown : 0;
  // A step of 10 sends 2000000, a step of 1 sends 20000000 and a step of 100 sends 200000. The
  // limits on the step keep the value within an int.
  TInstruction instruction{KelvoInstruction::kSetTemperatureRate,
                           static_cast<uint32_t>(static_cast<int>(10.0 / step * 2000000.0)),
                           static_cast<uint32_t>(ClassicCode(m_temperatureMaximum, m_temperatureMinimum, limit)), 0};
  TInstruction reply;
  return static_cast<unsigned int>(UpLoadInstruction(instruction, reply, nullptr));
}

// ---- Set point ----

unsigned int Micro::SetTemperature(int t) {
  // The classic card takes a single instruction, with no ramp, inhibit or DAC access on this side.
  if (m_falcorGeneration == 0) {
    m_temperatureSetPoint = t;
    unsigned int code = kClassicOffCode;
    if (t != kCoolerOff) {
      if (t > m_temperatureMaximum || t < m_temperatureMinimum) return STATUS_TEMP_OUT_OF_RANGE;
      code = static_cast<unsigned int>(ClassicCode(m_temperatureMaximum, m_temperatureMinimum, t));
    }
    TInstruction instruction{KelvoInstruction::kSetTemperature, code, 0, 0};
    TInstruction reply;
    return static_cast<unsigned int>(UpLoadInstruction(instruction, reply, nullptr));
  }

  // The request is stored first; the ramp below may replace it with a nearer set point. As a call
  // moves by about one step at most while ramping, the caller has to repeat the request to reach
  // t.
  m_temperatureSetPoint = t;
  bool off = false;
  // The trip flag is set while GetTemperature switches a tripped cooler off. It makes that
  // switch-off immediate and stops the two methods from calling each other without end.
  if (m_temperatureRateControl && !m_tripShutdown) {
    float current = kFailedReading;
    GetTemperature(&current);
    const float step = m_temperatureRateStep;
    const float shutdown = static_cast<float>(m_temperatureShutdown);
    if (current == kFailedReading) {
      // No reading to step from: the request stands as asked.
      off = t == kCoolerOff;
    } else if (t == kCoolerOff) {
      // With a shutdown temperature of 0, a step of 10 and a reading of -40, the set point becomes
      // -30 and the cooler stays on. From a reading of -5 one step would pass 0, so the cooler
      // goes off at once.
      if (shutdown > current + step) {
        // Warm up one more step before the cooler goes off.
        m_temperatureSetPoint = static_cast<int>(current + step);
        // t is replaced as well, so the code below treats this as an ordinary set point and not as
        // a switch-off.
        t = m_temperatureSetPoint;
      } else {
        off = true;
      }
    } else if (std::fabs(static_cast<float>(t) - current) > step) {
      // Cooling: above the shutdown temperature no ramp is needed. From 20 towards -60 with a step
      // of 10 and a shutdown temperature of 0, the set point goes straight to 0; from a reading of
      // 0 the next one is -10.
      if (current > static_cast<float>(t)) {
        const float x = current - step;
        if (x > shutdown && m_temperatureShutdown > t)
          m_temperatureSetPoint = m_temperatureShutdown;
        else
          m_temperatureSetPoint = static_cast<int>(x - 0.5f);
      } else {
        const float x = current + step;
        // Once a step reaches the shutdown temperature, the full request stands. From -5 to 10
        // with a step of 10 and a shutdown temperature of 0, the set point is 10 at once.
        if (shutdown > x) m_temperatureSetPoint = static_cast<int>(x + 0.5f);
      }
    }
  } else if (t == kCoolerOff) {
    off = true;
  }

  // off is still false while the ramp warms the head up, so the cooler remains enabled until the
  // last step.
  if (!IsFalcorUltraPresent()) CoolerInhibiter(off);
  if (t != kCoolerOff && (t > m_temperatureMaximum || t < m_temperatureMinimum)) return STATUS_TEMP_OUT_OF_RANGE;

  if (mp_temperatureDevice != nullptr) {
    // This device has no separate off command here: off is written as the maximum temperature, and
    // IsCoolerOn relies on that.
    const double target = t == kCoolerOff ? m_temperatureMaximum : m_temperatureSetPoint;
    return mp_temperatureDevice->SetTargetTemperature(target) != 0 ? STATUS_I2C_TRANSFER_FAILED : STATUS_SUCCESS;
  }
  return WriteTemperatureSetPoint(t == kCoolerOff);
}

// Turns m_temperatureSetPoint into the code of the head's DAC. The control width decides which
// value is sent: value16 for 12 and 16 bits, value8 otherwise. The order of the family tests
// matters, since the first match wins.
unsigned int Micro::WriteTemperatureSetPoint(bool off) {
  const int width = getTemperatureControlBits();
  const bool falcorUltra = IsFalcorUltraPresent();
  const unsigned int top = width > 0 && width <= 16 ? (1u << width) - 1u : 0u;
  // Off is code 0 on a Falcor Ultra and full scale on other heads with a wide DAC. Full scale at
  // 12 bits is 4095, about 56.8 degrees by the USB Gatrix formula, so the cooler has nothing to
  // do.
  unsigned short value16 = static_cast<unsigned short>(off && falcorUltra ? 0 : top);
  unsigned char value8 = 0;
  if (!off) {
    const int setPoint = m_temperatureSetPoint;
    // The sensor offset is taken out here and added again by most formulas in TempDACToDegrees: a
    // set point of -20 with an offset of 2 is converted as -22.
    const int tp = setPoint - m_temperatureOffset;
    // The inverse of the reading formula 26.54 - 0.649 * code. For -20 it gives 71.7, and the
    // branches that add 3.5 send 75.
    const double below = static_cast<float>((26.54 - tp) / 0.649);
    if (IsUSBGatrixPresent() && width == 12) {
      value16 = static_cast<unsigned short>(DegreesToTempDAC(static_cast<float>(tp)));
    } else if (IsUSBGatrixPresent()) {
      // For -20 this is 47 * 1.53 = 71.9, sent as 71.
      value8 = LowByte((27.0 - tp) * 1.53);
    } else if (falcorUltra || IsCarrowLRPresent()) {
      value16 = static_cast<unsigned short>(DegreesToTempDAC(static_cast<float>(tp)));
    } else if (!IsVacuumCooling()) {
      // Heads without vacuum cooling get this one code whatever the set point is.
      value8 = 0xEF;
    } else if (IsPellanPresent() && m_headEPROMVersion >= 24) {
      value8 = GetPellanDACTemp(static_cast<float>(tp));
    } else if (IsMirelaPresent()) {
      value8 = LowByte(tp * -1.357 + 46.0);
    } else if (IsToviRPresent()) {
      value8 = LowByte(below + 3.5);
    } else if (IsOstrelPresent()) {
      // Uses the set point without the offset, as the matching reading formula adds none. A set
      // point of -20 gives 222, which reads back as -20.
      value8 = LowByte(setPoint * -3.4222 + 153.56);
    } else if (mp_devicePCI != nullptr) {
      int k = 4;
      // Colder set points on this model get a larger correction: -70 gives 5 and -80 gives 7, in
      // place of 4.
      if (std::strstr(m_headModel, "6071") != nullptr && setPoint < -69) k = ToInt(3.1 - (setPoint + 60) * 0.2);
      value8 = static_cast<unsigned char>((ToInt(below + 0.5) + k) & 0xFF);
    } else {
      value8 = LowByte(below + 3.5);
    }
  }
  // The wide DACs return here; only the 8-bit path also passes the set point on to the transport.
  if (width == 12) return TemperatureDACControl12bit(0, 1, &value16);
  if (width == 16) return TemperatureDACControl16bit(0, 1, &value16);
  const unsigned int result = TemperatureDACControl(0, 1, &value8);
  if (mp_device != nullptr) mp_device->SetTemperature(m_temperatureSetPoint, -20);
  return result;
}

// ---- Readings ----

unsigned int Micro::GetTemperature(float* degrees) {
  // On the classic card a refused instruction and a code above 255 both count as no reading: -999
  // and STATUS_TEMP_OFF.
  if (m_falcorGeneration == 0) {
    TInstruction instruction{KelvoInstruction::kGetTemperature, 0, 0, 0};
    TInstruction reply;
    if (UpLoadInstruction(instruction, reply, nullptr) != STATUS_SUCCESS) {
      *degrees = kFailedReading;
      return STATUS_TEMP_OFF;
    }
    const uint32_t code = reply.p1;
    if (code > 255) {
      *degrees = kFailedReading;
      return STATUS_TEMP_OFF;
    }
    *degrees = static_cast<float>(m_temperatureMaximum -
                                  (code / 255.0) * (m_temperatureMaximum - m_temperatureMinimum));
    // The difference is truncated toward zero before the test, so the head counts as stable from
    // just above -3 to just below 4 degrees from the set point.
    const int d = ToInt(static_cast<double>(*degrees) - m_temperatureSetPoint);
    return d >= -2 && d <= 3 ? STATUS_TEMP_STABLE : STATUS_TEMP_NOT_REACHED;
  }

  *degrees = kFailedReading;
  // The output already holds the failed reading, so each early return below leaves -999. The
  // status returned is the stored one and does not tell whether the sensor was read; callers must
  // look at the value.
  bool tripped = false;
  if (TempTripState(tripped) != STATUS_SUCCESS) return static_cast<unsigned int>(m_temperatureStatus);
  if (tripped) {
    // The flag must be set around this call, as SetTemperature would otherwise ramp and read the
    // temperature again, and come back here.
    m_tripShutdown = true;
    SetTemperature(kCoolerOff);
    m_tripShutdown = false;
    return static_cast<unsigned int>(m_temperatureStatus);
  }
  if (mp_temperatureDevice != nullptr) {
    double value = 0.0;
    if (mp_temperatureDevice->GetSensorTemperature(value) == 0) *degrees = getValueLimitedToRequiredDecimalPoints(value);
    return static_cast<unsigned int>(m_temperatureStatus);
  }
  // The width selects both the access method and, inside TempDACToDegrees, some of the formulas.
  const int width = getTemperatureControlBits();
  if (width == 12 || width == 16) {
    unsigned short code = 0;
    const unsigned int read =
        width == 12 ? TemperatureDACControl12bit(0, 0, &code) : TemperatureDACControl16bit(0, 0, &code);
    if (read == STATUS_SUCCESS) *degrees = TempDACToDegrees(code);
  } else {
    unsigned char code = 0;
    if (TemperatureDACControl(0, 0, &code) == STATUS_SUCCESS) *degrees = TempDACToDegrees(code);
  }
  return static_cast<unsigned int>(m_temperatureStatus);
}

// How much is filled in depends on the head: sensor and target with a temperature device, all four
// with an 8-bit DAC, the sensor alone otherwise. The rest stay 0.
unsigned int Micro::GetTemperatureStatus(float* sensor, float* target, float* ambient, float* coolerVolts) {
  *sensor = *target = *ambient = *coolerVolts = 0.0f;
  if (mp_temperatureDevice != nullptr) {
    const unsigned int status = GetTemperature(sensor);
    double value = 0.0;
    if (mp_temperatureDevice->GetTargetTemperature(value) == 0) *target = getValueLimitedToRequiredDecimalPoints(value);
    return status;
  }
  if (getTemperatureControlBits() == 8) {
    // One code per channel: sensor, target, ambient, cooler. An ambient code of 56 converts to
    // about 24.8 degrees and a cooler code of 100 to 3 volts.
    unsigned char codes[4] = {};
    const unsigned int result = TemperatureDACControl(0, 0, &codes[0]);
    if (result != STATUS_SUCCESS) return result;
    for (int channel = 1; channel < 4; ++channel) TemperatureDACControl(channel, 0, &codes[channel]);
    *sensor = TempDACToDegrees(codes[0]);
    *target = TempDACToDegrees(codes[1]);
    *ambient = static_cast<float>((codes[2] * 0.0098 - 0.395) / 0.0062);
    *coolerVolts = static_cast<float>(codes[3] * 0.03);
    return result;
  }
  return GetTemperature(sensor);
}

// Asks the most direct source the head has: the inhibit register, then the device's target, then
// the target channel of the 8-bit DAC.
unsigned int Micro::IsCoolerOn(int* on) {
  if (IsFalcorUltraPresent()) {
    *on = 1;
    return STATUS_SUCCESS;
  }
  if (IsCoolerInhibitorUsed()) {
    bool inhibited = false;
    // After a failed read inhibited is false and the cooler is given as on, so the result has to
    // be checked before the value.
    const unsigned int result = CoolerInhibiterState(inhibited);
    *on = inhibited ? 0 : 1;
    return result;
  }
  if (mp_temperatureDevice != nullptr) {
    double target = 0.0;
    if (mp_temperatureDevice->GetTargetTemperature(target) != 0) return STATUS_I2C_TRANSFER_FAILED;
    *on = static_cast<double>(m_temperatureMaximum) > target ? 1 : 0;
    return STATUS_SUCCESS;
  }
  // Switching off writes code 0 to this DAC, and a target code below 2 is taken as off.
  unsigned char code = 0;
  const unsigned int result = TemperatureDACControl(1, 0, &code);
  *on = code >= 2 ? 1 : 0;
  return result;
}

// ---- Conversions ----

float Micro::TempDACToDegrees(unsigned int code) {
  // The counterpart of the formulas in WriteTemperatureSetPoint and DegreesToTempDAC: a constant
  // changed in one place has to be changed in the other, or set points and readings drift apart.
  const float offset = m_temperatureOffset;
  const int width = getTemperatureControlBits();
  if (!IsVacuumCooling()) {
    // The logarithmic curve reaches about -19.8 at code 89, and the reading is held at -20 from
    // there on. Code 0 has no logarithm and gets the value of code 1.
    if (code >= 89) return -20.0f;
    if (code == 0) return 119.19544f;
    return std::log(static_cast<float>(code)) * -30.97691f + 119.19544f;
  }
  if (IsPellanPresent() && m_headEPROMVersion >= 24) return GetPellanTemp(static_cast<unsigned char>(code & 0xFF)) + offset;
  if (IsMirelaPresent()) return static_cast<float>(offset - (code - 46.0) / 1.357);
  if (IsToviRPresent()) return static_cast<float>(26.54 + code * -0.649 + offset);
  if (IsOstrelPresent()) return static_cast<float>(-(code - 153.56) / 3.4222);
  // Code 3141 gives about -20 degrees.
  if (IsUSBGatrixPresent() && width == 12) return static_cast<float>(code) * 0.8058608f / 10.0f - 273.16f;
  if (IsUSBGatrixPresent()) return static_cast<float>(offset + (27.0 - code / 1.53));
  if (IsFalcorUltraPresent() || IsCarrowLRPresent())
    return getValueLimitedToRequiredDecimalPoints(static_cast<float>(code) * m_tempReadSlope + m_tempReadOffset);
  return static_cast<float>(26.54 + code * -0.649 + offset);
}

// Covers only the heads with a wide DAC; for other families the code stays 0.
int Micro::DegreesToTempDAC(float degrees) {
  const int width = getTemperatureControlBits();
  double code = 0.0;
  if (IsUSBGatrixPresent())
    code = (273.16f + degrees) * 10.0f / 0.8058608f;
  else if (IsFalcorUltraPresent() || IsCarrowLRPresent())
    code = (degrees - m_tempWriteOffset) / m_tempWriteSlope;
  // The limit is 4095 at 12 bits and 65535 at 16, and an unsupported width leaves only 0.
  const int top = width > 0 && width <= 16 ? (1 << width) - 1 : 0;
  // Not-a-number (a zero slope over a zero difference) parks at code 0.
  if (std::isnan(code) || code < 0.0) return 0;
  // An infinite result of a zero write slope also stops here or at 0, before the cast to int.
  if (code > top) return top;
  return static_cast<int>(code);
}

// Models a sensor whose resistance falls as it warms, in a divider with 48000. At 25 degrees r is
// 2200 and the code 11; at -25 degrees r is about 31800 and the code 102. Adding 0.5 rounds before
// the truncation.
unsigned char Micro::GetPellanDACTemp(float degrees) {
  const float r = std::exp((1.0f / (273.0f + degrees) - 0.0033557047f) * 3950.0f) * 2200.0f;
  return LowByte(static_cast<float>(255.0f * r / (48000.0f + r) + 0.5f));
}

// Solves the same divider for the temperature: code 102 gives a resistance of 32000 and about
// -25.1 degrees.
float Micro::GetPellanTemp(unsigned char code) {
  const float r0 = std::exp(-3950.0f / 298.0f) * 2200.0f;
  const float a = code * 120000.0f;
  const float b = (637.5f - code * 2.5f) * r0;
  // Code 0 makes a zero and code 255 makes b zero; both would break the division or the logarithm
  // and return -273 instead.
  if (a > 0.0f && b > 0.0f) return 3950.0f / std::log(a / b) - 273.0f;
  return -273.0f;
}

// Rounds by printing and reading back, so with one decimal place -19.84 becomes -19.8. The buffer
// has room for the 309 integer digits of the largest double.
float Micro::getValueLimitedToRequiredDecimalPoints(double value) const {
  char text[400];
  std::snprintf(text, sizeof text, "%3.*f", static_cast<int>(m_temperatureDecimalPlaces), value);
  return static_cast<float>(std::strtod(text, nullptr));
}

// ---- DAC and ADC access ----

unsigned int Micro::TemperatureDACControl(int channel, int write, unsigned char* value) {
  // Channels 0 to 3 can be read but only channel 0 written; the target written there is read back
  // on channel 1.
  if (getTemperatureControlBits() > 8 || channel < 0 || channel > 3) return STATUS_I2C_TRANSFER_FAILED;
  if (write != 0 && channel != 0) return STATUS_I2C_TRANSFER_FAILED;
  int product = 0;
  GetProductID(&product);
  const unsigned char reg = static_cast<unsigned char>(Ti2cAddress::TemperatureDACSensor + channel +
                                                       (product > 12 ? kNewerDACRegisters : 0));
  // Held over both reads below, so no other access under this lock can come between them. Without
  // a valid slot the section of slot 0 is used.
  KelvoUtility::TAutoKelvoCriticalSection lock(TemperatureDAC_CriticalSection[ValidSlot(m_slot) ? m_slot : 0]);
  if (write != 0) return I2CWrite(Ti2cAddress::TemperatureDAC, reg, *value);
  // The first read returns the previous conversion.
  unsigned char stale = 0;
  I2CRead(Ti2cAddress::TemperatureDAC, reg, &stale);
  return I2CRead(Ti2cAddress::TemperatureDAC, reg, value);
}

unsigned int Micro::TemperatureDACControl12bit(int channel, int write, unsigned short* value) {
  if (!IsUSBGatrixPresent() || channel != 0) return STATUS_I2C_TRANSFER_FAILED;
  KelvoUtility::TAutoKelvoCriticalSection lock(TemperatureDAC_CriticalSection[ValidSlot(m_slot) ? m_slot : 0]);
  if (write != 0) {
    // High byte first, with only its low four bits used: 3141 is 0x0C45 and goes out as 0x0C,
    // 0x45.
    const unsigned char bytes[2] = {static_cast<unsigned char>((*value >> 8) & 0x0F),
                                    static_cast<unsigned char>(*value & 0xFF)};
    return I2CBurstWrite(Ti2cAddress::Temperature12bitTarget, 2, bytes);
  }
  const unsigned char select = 0;
  // The select byte has to precede the read, and the lock keeps the pair together.
  I2CBurstWrite(Ti2cAddress::Temperature12bitSensor, 1, &select);
  unsigned char bytes[2] = {};
  const unsigned int result = I2CBurstRead(Ti2cAddress::Temperature12bitSensor, 2, bytes);
  // The value is stored only after a good read; otherwise the caller's variable is left as it was.
  if (result == STATUS_SUCCESS) *value = static_cast<unsigned short>(((bytes[0] & 0x0F) << 8) | bytes[1]);
  return result;
}

unsigned int Micro::TemperatureDACControl16bit(int channel, int write, unsigned short* value) {
  const bool falcorUltra = IsFalcorUltraPresent();
  if (!(falcorUltra || IsCarrowLRPresent()) || channel != 0) return STATUS_I2C_TRANSFER_FAILED;
  KelvoUtility::TAutoKelvoCriticalSection lock(TemperatureDAC_CriticalSection[ValidSlot(m_slot) ? m_slot : 0]);
  if (write != 0) {
    // A command byte comes first, then the code with its high byte leading.
    const unsigned char bytes[3] = {kDAC16bitTargetCommand, static_cast<unsigned char>(*value >> 8),
                                    static_cast<unsigned char>(*value & 0xFF)};
    return I2CBurstWrite(Ti2cAddress::Temperature16bitWrite, 3, bytes);
  }
  // Both families share the write address but are read at different ones.
  const unsigned char device = falcorUltra ? Ti2cAddress::Temperature16bitRead : Ti2cAddress::Temperature12bitRead;
  unsigned char bytes[2] = {};
  unsigned int result = I2CBurstRead(device, 2, bytes);
  if (result != STATUS_SUCCESS) return result;
  // The first read started a conversion; fetch it once it is done.
  KelvoUtility::SleepMilliseconds(kADCConversionMs);
  result = I2CBurstRead(device, 2, bytes);
  if (result == STATUS_SUCCESS) *value = static_cast<unsigned short>((bytes[0] << 8) | bytes[1]);
  return result;
}

// ---- Cooler inhibit and trip ----

unsigned int Micro::CoolerInhibiter(bool inhibit) {
  // Other heads report success with nothing written, so callers need not test the head first.
  if (!IsPellanType()) return STATUS_SUCCESS;
  // The bit means enabled, so inhibiting writes 0.
  return I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::CoolerInhibiter, inhibit ? 0 : kCoolerEnabledBit);
}

unsigned int Micro::CoolerInhibiterState(bool& inhibited) {
  inhibited = false;
  if (!IsCoolerInhibitorUsed()) return STATUS_SUCCESS;
  unsigned char value = 0;
  const unsigned int result = I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::CoolerInhibiter, &value);
  if (result == STATUS_SUCCESS) inhibited = (value & kCoolerEnabledBit) == 0;
  return result;
}

// Heads without the trip bit report not tripped. A failed read also leaves false, so
// GetTemperature checks the result before the flag.
unsigned int Micro::TempTripState(bool& tripped) {
  tripped = false;
  if (!(IsPellanPresent() || IsPellanCCDPresent() || IsCarrowXLPresent())) return STATUS_SUCCESS;
  unsigned char value = 0;
  const unsigned int result = I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::CoolerInhibiter, &value);
  if (result == STATUS_SUCCESS) tripped = (value & kTemperatureTripBit) != 0;
  return result;
}

// ---- Transport's cooling calls ----

unsigned int Micro::SetAutoCooling(bool enable, float degrees) {
  // Without a transport the call reports that no device is open; the cast gives both arms of the
  // conditional the same type.
  return mp_device != nullptr ? mp_device->SetAutoCooling(enable, degrees) : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

unsigned int Micro::GetAutoCooling(bool& enable, float& degrees) {
  // With no transport open, enable and degrees are left untouched.
  return mp_device != nullptr ? mp_device->GetAutoCooling(enable, degrees) : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

unsigned int Micro::TemperatureSupported(unsigned int* supported) {
  return mp_device != nullptr ? mp_device->TemperatureSupported(supported) : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}
