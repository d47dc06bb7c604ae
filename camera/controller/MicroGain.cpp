// Gain, CDS and pre-amp tuning: the MCP gain DAC of intensified heads, the
// correlated double sampling of the head's ADCs, the pre-amp gain selects,
// dividers and offsets, the speed filters and the crop mode. The head I2C
// writes made while tuning do not look at their status; a failed one leaves
// the head's previous setting.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "AcqData.h"
#include "AcquisitionMode.h"
#include "CameraFileAccess.h"
#include "Device.h"
#include "DigitalPreAmp.h"
#include "DualPreAmp.h"
#include "I2cAddress.h"
#include "MasterFileParser.h"
#include "Micro.h"
#include "SlotState.h"
#include "kelvostatus.h"

namespace {

// Capacities of the wide tables used when Is16BitCDS() holds. The narrow tables hold 4 samples, 16
// dividers and 16 offsets, so a caller's array must match the width in use.
constexpr int kXNumCDSSamples = 16;
constexpr int kXNumDigitalPAGDividers = 64;
constexpr int kXNumDigitalPAGOffsets = 64;
// This is an I2C device address, compared with m_mcpGainDacDevice. It has nothing to do with the
// engine register 0x2B that the filter methods write.
constexpr unsigned char kMCPDacLegacy = 0x2B;

// Guards each lookup by readout_index in the per-speed arrays of AcqData. The index can be
// negative or too large, and the callers then leave the head alone.
bool ReadoutIndexValid(const AcqData& acq) {
  return acq.readout_index >= 0 && acq.readout_index < AcqData::kMaxReadoutSpeeds;
}

// Does no check of its own, so ReadoutIndexValid must have passed first. The callers compare the
// result with limits such as 1.01 rather than 1.0, because a speed stored as float is rarely exact
// once widened to double.
double CurrentSpeed(const AcqData& acq) { return static_cast<double>(acq.readout_speed[acq.readout_index]); }

// ((control >> 2k) << 6) & 0xFF with the arithmetic shift of the signed byte;
// shifts past the byte keep its sign bits.
unsigned char ControlBits(char control, int k) {
  // Each k picks one two-bit field of the control byte and moves it to bits 6 and 7. With control
  // 0xE4, k = 0, 1, 2, 3 give 0x00, 0x40, 0x80, 0xC0. A negative k counts as 0, and the cap of 31
  // keeps the shift defined for an int.
  const int shift = std::min(2 * std::max(k, 0), 31);
  const unsigned int shifted = static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(control)) >> shift);
  return static_cast<unsigned char>((shifted << 6) & 0xFF);
}

}  // namespace

// Returns -1 for a bad readout index or a channel outside the table, so callers need one test
// before they index mADChannels.
int Micro::ReadoutChannel(const AcqData& acq) {
  if (!ReadoutIndexValid(acq)) return -1;
  const int channel = acq.readout_channel[acq.readout_index];
  return channel >= 0 && channel < AcqData::kMaxChannels ? channel : -1;
}

// Finds the position of the current speed in the channel's own speed list, which is how mFilter is
// indexed. The upper bound of channel is not checked here, so pass a result of ReadoutChannel. The
// answer is 0 for a negative channel, a bad readout index or a speed that is not listed.
int Micro::ReadoutSpeedIndex(AcqData& acq, int channel) {
  if (channel < 0 || !ReadoutIndexValid(acq)) return 0;
  int count = 0, bits = 0;
  float speeds[ADChannel::kMaxSpeeds] = {};
  acq.ChannelSpeeds(acq.mADChannels[channel].mCodeFile, &count, speeds, &bits);
  // The reported count is limited to the size of the local array before the loop reads it.
  count = std::clamp(count, 0, ADChannel::kMaxSpeeds);
  int s = 0;
  for (int k = 0; k < count; ++k)
    if (speeds[k] == acq.readout_speed[acq.readout_index]) s += k;
  return s;
}

// Drops the status of the write. Where a cache depends on the head having taken the value, call
// I2CWrite directly, as AdjustMirelaCDSRegister does for its toggle.
void Micro::EngineWrite(unsigned char reg, unsigned char value) { I2CWrite(Ti2cAddress::EngineFPGA, reg, value); }

// ---- MCP gain ----

unsigned int Micro::SetGain(int value) {
  // A USB camera without gating is refused here; with gating, setUSBGain does the range check. The
  // other path sends the low byte of value to register 0 of the DAC.
  if (GetUSBDevicePresent()) return m_usbGatingPresent ? setUSBGain(value) : static_cast<unsigned int>(STATUS_GATING_UNAVAILABLE);
  return I2CWrite(m_mcpGainDacDevice, 0, static_cast<unsigned char>(value & 0xFF));
}

unsigned int Micro::setUSBGain(int value) {
  if (!isUSBLibraryLoaded()) return STATUS_DEVICE_NOT_OPEN;
  // The DAC size decides both the accepted range and the transfer: 0 to 4095 in a two-byte burst,
  // or 0 to 255 in a single register write.
  if (GetMCPGainDACSize() == 12) {
    if (value < 0 || value > 4095) return STATUS_PARAM1_INVALID;
    // The scale runs backwards on these heads, so the 12 bits are inverted after the range check.
    // A gain of 1000 becomes 3095, or 0x0C17, and goes out as 0x0C, 0x17; a gain of 0 becomes
    // 4095.
    if (IsUSBICCDPresent()) value = ~value & 0xFFF;
    const unsigned char bytes[2] = {static_cast<unsigned char>((value >> 8) & 0x0F),
                                    static_cast<unsigned char>(value & 0xFF)};
    return I2CBurstWrite(m_mcpGainDacDevice, 2, bytes);
  }
  if (value < 0 || value > 255) return STATUS_PARAM1_INVALID;
  // The transport's own write: not logged, and its result is not looked at.
  if (mp_device != nullptr)
    mp_device->I2CWrite(m_mcpGainDacDevice, m_mcpGainDacDevice == kMCPDacLegacy ? 0 : 0x40,
                        static_cast<unsigned char>(value));
  return STATUS_SUCCESS;
}

// ---- CDS sample and PAG divider tables ----

void Micro::GetNumberCDSSamples(int* n) {
  if (n != nullptr) *n = IsFalcorUltraPresent() ? kXNumCDSSamples : 4;
}

void Micro::GetNumberPAGDividers(int* n) {
  if (n != nullptr) *n = IsFalcorUltraPresent() ? kXNumDigitalPAGDividers : 16;
}

// An index at or past the reported count leaves *value as it was, so callers should initialise it.
// An index inside the count but past the narrow table yields 0.
void Micro::GetCDSSamples(unsigned int* value, unsigned int index) {
  int n = 0;
  GetNumberCDSSamples(&n);
  if (value == nullptr || index >= static_cast<unsigned int>(std::max(n, 0))) return;
  if (Is16BitCDS())
    *value = index < kXNumCDSSamples ? m_cdsSamples16[index] : 0;
  else
    *value = index < 4 ? m_cdsSamples[index] : 0;
}

// Follows the same rules as GetCDSSamples: untouched output past the reported count, and 0 where
// the narrow table of 16 ends earlier.
void Micro::GetPAGDividers(unsigned int* value, unsigned int index) {
  int n = 0;
  GetNumberPAGDividers(&n);
  if (value == nullptr || index >= static_cast<unsigned int>(std::max(n, 0))) return;
  if (Is16BitCDS())
    *value = index < kXNumDigitalPAGDividers ? m_pagDividers16[index] : 0;
  else
    *value = index < 16 ? m_pagDividers[index] : 0;
}

// Only stores the values; nothing is sent to the head. Null arrays keep the previous entries. The
// count limits the offsets alone, while samples and samples16 must each hold four entries when
// given.
void Micro::SetBrevanCDSControl(char control, char* offsets, char* samples, int count, unsigned short* samples16) {
  m_cdsControl = control;
  if (offsets != nullptr)
    for (int k = 0; k < std::min(count, 4); ++k) m_brevanReferenceOffsets[k] = static_cast<unsigned char>(offsets[k]);
  if (samples != nullptr)
    for (int k = 0; k < 4; ++k) m_brevanCDSSamples[k] = static_cast<unsigned char>(samples[k]);
  if (samples16 != nullptr) std::copy_n(samples16, 4, m_brevanCDSSamples16);
}

// Loads the tables without writing to the head, and a null pointer keeps the table it would have
// filled. Required lengths depend on the head: samples needs 4 entries, or 16 with 16-bit CDS, and
// dividers needs 16, or 64 with 16-bit CDS.
void Micro::SetCDSControl(char control, unsigned short* samples, unsigned short* dividers,
                              unsigned char* pagOffsets, unsigned char* binPagOffsets, short* digitalOffsets, short* binDigitalOffsets) {
  m_cdsControl = control;
  if (samples != nullptr)
    for (int k = 0; k < 4; ++k) m_cdsSamples[k] = m_pagDividers[k] = samples[k];
  // Must come after the samples loop, which also fills the first four dividers. With a digital
  // pre-amp the caller's dividers then replace those four along with the rest.
  if (dividers != nullptr && IsDigitalPreAmpPresent(0)) std::copy_n(dividers, 16, m_pagDividers);
  if (pagOffsets != nullptr) std::copy_n(pagOffsets, 16, m_pagOffsets);
  if (binPagOffsets != nullptr) std::copy_n(binPagOffsets, 16, m_binPagOffsets);
  if (Is16BitCDS()) {
    if (samples != nullptr) std::copy_n(samples, kXNumCDSSamples, m_cdsSamples16);
    if (dividers != nullptr) std::copy_n(dividers, kXNumDigitalPAGDividers, m_pagDividers16);
    if (digitalOffsets != nullptr) std::copy_n(digitalOffsets, kXNumDigitalPAGOffsets, m_digitalPagOffsets);
    if (binDigitalOffsets != nullptr) std::copy_n(binDigitalOffsets, kXNumDigitalPAGOffsets, m_binDigitalPagOffsets);
  }
}

// ---- CDS register ----

void Micro::AdjustCDSRegister(char control, AcqData* acq) {
  // Stored before the null test, so a call without acquisition data still records the control
  // byte. Below, the first matching head type wins, and a head that answers to several checks is
  // handled by the earliest one.
  m_cdsControl = control;
  if (acq == nullptr) return;
  if (IsPellanPresent())
    AdjustPellanCDSRegister(control, acq);
  else if (Is16BitCDS())
    AdjustFalcorUltraCDSRegister(control, acq);
  else if (IsUSBGatrixPresent())
    AdjustUSBGatrixCDSRegister(control, acq);
  else if (IsMirelaPresent())
    AdjustMirelaCDSRegister(control, acq);
  else if (acq->GetIsV2Brevan())
    AdjustBrevanCDSRegisterV2(control, acq);
  else
    AdjustBrevanCDSRegister(control, acq);
}

void Micro::AdjustPellanCDSRegister(char control, AcqData* acq) {
  if (!ReadoutIndexValid(*acq)) return;
  // The readout index itself selects the two-bit field, so each of the first four speeds has its
  // own bits in the control byte. Larger indices get the sign bit twice, as ControlBits describes.
  EngineWrite(Ti2cAddress::ADC1ControlReg, ControlBits(control, acq->readout_index));
}

void Micro::AdjustFalcorUltraCDSRegister(char control, AcqData* acq) {
  (void)acq;
  // The lowest two bits serve for every speed here, and both ADCs get the same value, so acq is
  // not needed.
  const unsigned char value = ControlBits(control, 0);
  EngineWrite(Ti2cAddress::ADC1ControlReg, value);
  EngineWrite(Ti2cAddress::ADC2ControlReg, value);
}

void Micro::AdjustUSBGatrixCDSRegister(char control, AcqData* acq) { AdjustPellanCDSRegister(control, acq); }

void Micro::AdjustMirelaCDSRegister(char control, AcqData* acq) {
  if (!IsMirelaPresent()) return;
  const int channel = ReadoutChannel(*acq);
  if (channel < 0) return;
  // Channel 0 takes its bits by readout index, while any other channel sets the whole register to
  // 0xFF whatever the control byte holds.
  const unsigned char value = channel == 0 ? ControlBits(control, acq->readout_index) : 0xFF;
  const unsigned char toggle = channel == 0 ? 0 : 3;
  if (channel != m_mirelaADCToggleCache) {
    // Cached only when the head took it, so a failed write is retried.
    if (I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::MirelaADCToggle, toggle) == STATUS_SUCCESS)
      m_mirelaADCToggleCache = channel;
  }
  // Written on each call, even when the toggle was already cached, because the value also depends
  // on the control byte and the speed.
  EngineWrite(Ti2cAddress::ADC1ControlReg, value);
}

void Micro::AdjustBrevanCDSRegisterV2(char control, AcqData* acq) {
  // A running test pattern keeps the register as it is.
  if (acq->mTestPattern.TestPattern != 0 || !ReadoutIndexValid(*acq)) return;
  const double v = CurrentSpeed(*acq);
  // Speeds such as 0.1, 1 and 3 fall into fields 0, 1 and 2, and faster ones into field 3. The
  // field occupies bits 6 and 7, so OR-ing in 0x28 cannot disturb it: control 0xE4 at speed 1
  // gives 0x40 | 0x28 = 0x68.
  const int k = v < 0.101 ? 0 : v < 1.01 ? 1 : v < 3.01 ? 2 : 3;
  EngineWrite(Ti2cAddress::ADC1ControlReg, static_cast<unsigned char>(0x28 | ControlBits(control, k)));
}

void Micro::AdjustBrevanCDSRegister(char control, AcqData* acq) {
  if (acq->mTestPattern.TestPattern != 0 || !ReadoutIndexValid(*acq)) return;
  // Only readout channel 1 has this register adjusted; on other channels the call does nothing.
  if (acq->readout_channel[acq->readout_index] != 1) return;
  const double v = CurrentSpeed(*acq);
  // Unlike the V2 form, only two fields are used: field 1 for a speed of about 1, and field 2 for
  // all others, slower ones included.
  const int k = (v > 0.99 && v < 1.01) ? 1 : 2;
  EngineWrite(Ti2cAddress::ADC1ControlReg, static_cast<unsigned char>(0x28 | ControlBits(control, k)));
}

// Both sample arrays must hold four entries. They are stored before the index check, so the tables
// are refreshed even when the current speed has no entry and nothing is written. EPROM versions up
// to 13 skip the whole call.
void Micro::AdjustBrevanTypeCDSSamples(char* samples, AcqData* acq, unsigned short* samples16) {
  if (acq == nullptr || samples == nullptr || samples16 == nullptr || acq->mEPROMVersion <= 13) return;
  for (int k = 0; k < 4; ++k) m_brevanCDSSamples[k] = static_cast<unsigned char>(samples[k]);
  std::copy_n(samples16, 4, m_brevanCDSSamples16);
  const int i = acq->readout_index;
  if (i < 0 || i >= 4) return;
  if (acq->GetIsV2Brevan()) {
    unsigned char engine = 0, revision = 0;
    GetEngineVersionFromFPGA(engine, revision);
    // The 16-bit sample needs both a recent engine and EPROM version 16. A recent engine with an
    // older EPROM gets the byte sample with a zero high byte, and an older engine takes the byte
    // in its single control register.
    if (engine >= 21 && acq->mEPROMVersion >= 16) {
      EngineWrite(Ti2cAddress::CDSDividersADC2Low, static_cast<unsigned char>(samples16[i] & 0xFF));
      EngineWrite(Ti2cAddress::CDSIntegrationsADC2High, static_cast<unsigned char>(samples16[i] >> 8));
    } else if (engine >= 21) {
      EngineWrite(Ti2cAddress::CDSDividersADC2Low, static_cast<unsigned char>(samples[i]));
      EngineWrite(Ti2cAddress::CDSIntegrationsADC2High, 0);
    } else {
      EngineWrite(Ti2cAddress::ADC2ControlReg, static_cast<unsigned char>(samples[i]));
    }
    return;
  }
  EngineWrite(Ti2cAddress::ADC2ControlReg, static_cast<unsigned char>(samples[i]));
}

void Micro::AdjustBrevanTypeReferenceOffset(char* offsets, AcqData* acq) {
  if (acq == nullptr || offsets == nullptr || !ReadoutIndexValid(*acq)) return;
  // Only as many offsets as there are readout speeds are taken from the caller, at most four. The
  // remaining entries keep their earlier values, and the write below can use one of them.
  const int n = std::clamp(acq->number_readout_speeds, 0, 4);
  for (int k = 0; k < n; ++k) m_brevanReferenceOffsets[k] = static_cast<unsigned char>(offsets[k]);
  const double v = CurrentSpeed(*acq);
  // Entry 2 covers all speeds from 1.01 up, except on V2 heads, where speeds of 3.01 and more use
  // entry 3.
  int entry = 2;
  if (v < 0.101)
    entry = 0;
  else if (v < 1.01)
    entry = 1;
  else if (acq->GetIsV2Brevan())
    entry = v < 3.01 ? 2 : 3;
  EngineWrite(Ti2cAddress::ADC1CDSOffset, m_brevanReferenceOffsets[entry]);
}

// ---- Analogue pre-amp gain selects ----

void Micro::getPAGSetting(AcqData* acq, unsigned char* a, unsigned char* b, int channel) {
  if (acq == nullptr || a == nullptr || b == nullptr) return;
  if (IsDualPreAmpPresent()) {
    TDualPreAmp dual(this, acq);
    const int g = dual.GetAnaloguePreAmpGain(static_cast<int>(acq->mAnaloguePreAmpGainIndex));
    // A gain outside two bits leaves *a and *b untouched, so the caller must have set them
    // beforehand, as AdjustPAGRegisters does with zeros.
    if (g < 0 || g > 3) return;
    // The gain code is split over two select lines, high bit first: code 2 gives a = 1, b = 0.
    // Channels other than 1 and 2 get zeros.
    if (channel == 1 || channel == 2) {
      *a = static_cast<unsigned char>(g >> 1);
      *b = static_cast<unsigned char>(g & 1);
    } else {
      *a = *b = 0;
    }
    return;
  }
  switch (acq->mPreAmpGainIndex) {
    case 1: *a = 2, *b = 1; break;
    case 2: *a = 2, *b = 2; break;
    default: *a = 1, *b = 1; break;
  }
}

void Micro::AdjustPAGRegisters(AcqData* acq) {
  if (acq == nullptr) return;
  unsigned char a = 0, b = 0;
  if (!IsDualPreAmpPresent()) {
    getPAGSetting(acq, &a, &b, 1);
    // With three equal gains the selects would change nothing, so the writes are saved.
    if (acq->mPreAmpGain[0] == acq->mPreAmpGain[1] && acq->mPreAmpGain[1] == acq->mPreAmpGain[2]) return;
    EngineWrite(Ti2cAddress::CH1_PAG1, a);
    EngineWrite(Ti2cAddress::CH1_PAG2, b);
    return;
  }
  getPAGSetting(acq, &a, &b, 1);
  EngineWrite(Ti2cAddress::CH1_PAG1, a);
  EngineWrite(Ti2cAddress::CH1_PAG2, b);
  getPAGSetting(acq, &a, &b, 2);
  EngineWrite(Ti2cAddress::CH2_PAG1, a);
  EngineWrite(Ti2cAddress::CH2_PAG2, b);
}

// ---- Digital CDS and pre-amp settings ----

void Micro::AdjustCDSSamples(unsigned short* samples, AcqData* acq) {
  // Older EPROMs skip the call entirely. The caller's array must hold as many entries as
  // GetNumberCDSSamples reports, since the current speed is looked up in it directly.
  if (acq == nullptr || samples == nullptr || acq->mEPROMVersion <= 14) return;
  int n = 0;
  GetNumberCDSSamples(&n);
  const bool wide = Is16BitCDS();
  std::copy_n(samples, std::clamp(n, 0, wide ? kXNumCDSSamples : 4), wide ? m_cdsSamples16 : m_cdsSamples);
  const int i = acq->readout_index;
  if (i < 0 || i >= n) return;
  const unsigned short x = samples[i];
  // The 16-bit value is split over two registers: 0x1234 sends 0x34, then 0x12. A second
  // configurable ADC gets the same pair.
  EngineWrite(Ti2cAddress::CDSIntegrationsADC1Low, static_cast<unsigned char>(x & 0xFF));
  EngineWrite(Ti2cAddress::CDSIntegrationsADC1High, static_cast<unsigned char>(x >> 8));
  if (IsAdditionalADCConfigurable()) {
    EngineWrite(Ti2cAddress::CDSIntegrationsADC2Low, static_cast<unsigned char>(x & 0xFF));
    EngineWrite(Ti2cAddress::CDSIntegrationsADC2High, static_cast<unsigned char>(x >> 8));
  }
}

void Micro::AdjustPAGDivider(unsigned short* dividers, AcqData* acq) {
  if (acq == nullptr || dividers == nullptr || acq->mEPROMVersion <= 14) return;
  int n = 0;
  GetNumberPAGDividers(&n);
  const bool wide = Is16BitCDS();
  const int capacity = wide ? kXNumDigitalPAGDividers : 16;
  unsigned short* table = wide ? m_pagDividers16 : m_pagDividers;
  std::copy_n(dividers, std::clamp(n, 0, capacity), table);
  const int i = acq->readout_index;
  // By default there is one divider per readout speed; the branches below widen that to an entry
  // for each speed and digital gain or bit depth.
  int j = i;
  TDigitalPreAmp* digital = GetDigitalPreAmp();
  if (IsDigitalPreAmpPresent(0) && digital != nullptr)
    j = digital->ConvertIndex(0, i, static_cast<int>(acq->muiDigitalPreAmpIndex));
  else if (IsCarrowXLPresent() && m_headEPROMVersion >= 41)
    j = 4 * i + (acq->mBitsPerPixel % 16) / 2;
  if (j < 0 || j >= capacity) return;
  // Read from the stored table rather than the caller's array, so an index beyond the entries just
  // copied still finds the earlier value.
  const unsigned short x = table[j];
  EngineWrite(Ti2cAddress::CDSDividersADC1Low, static_cast<unsigned char>(x & 0xFF));
  EngineWrite(Ti2cAddress::CDSDividersADC1High, static_cast<unsigned char>(x >> 8));
  if (IsAdditionalADCConfigurable()) {
    EngineWrite(Ti2cAddress::CDSDividersADC2Low, static_cast<unsigned char>(x & 0xFF));
    EngineWrite(Ti2cAddress::CDSDividersADC2High, static_cast<unsigned char>(x >> 8));
  }
}

// Returns an unchecked index, which can be negative or too large; each caller tests it against its
// own table. The plain layout is four gains per speed, so speed 1 with gain index 2 gives 6.
int Micro::getAnalogPAGOffsetIndex(AcqData* acq) {
  const int i = acq->readout_index;
  TDigitalPreAmp* digital = GetDigitalPreAmp();
  if (IsDigitalPreAmpPresent(0) && digital != nullptr)
    return digital->ConvertIndex(0, i, static_cast<int>(acq->muiDigitalPreAmpIndex));
  // Here the bit depth takes the place of the gain: speed 2 with 18 bits gives 4 * 2 + (18 % 16) /
  // 2 = 9, and with 16 bits gives 8.
  if (IsCarrowXLPresent() && m_headEPROMVersion >= 41) return 4 * i + (acq->mBitsPerPixel % 16) / 2;
  return 4 * i + acq->mPreAmpGainIndex;
}

int Micro::getDigitalPAGOffsetIndex(AcqData* acq) {
  int j = IsDualPreAmpPresent() && !IsCarrowXLPresent()
              ? 4 * acq->readout_index + static_cast<int>(acq->mAnaloguePreAmpGainIndex)
              : getAnalogPAGOffsetIndex(acq);
  // The second half of the 64 entries belongs to amplifier 1, so index 9 becomes 41.
  if (IsCarrowXLPresent() && m_headEPROMVersion > 40 && acq->mAmplifier == 1) j += 32;
  return j;
}

// The table is stored even if the index has no entry. AdjustBinPAGOffset writes the same register
// from its own table, so whichever of the two runs last decides the offset in the head.
void Micro::AdjustPAGOffset(unsigned char* offsets, AcqData* acq) {
  if (acq == nullptr || offsets == nullptr) return;
  std::copy_n(offsets, 16, m_pagOffsets);
  const int j = getAnalogPAGOffsetIndex(acq);
  if (j >= 0 && j < 16) EngineWrite(Ti2cAddress::ADC1CDSOffset, m_pagOffsets[j]);
}

void Micro::AdjustBinPAGOffset(unsigned char* offsets, AcqData* acq) {
  if (acq == nullptr || offsets == nullptr || acq->mEPROMVersion <= 14) return;
  std::copy_n(offsets, 16, m_binPagOffsets);
  const int j = getAnalogPAGOffsetIndex(acq);
  if (j >= 0 && j < 16) EngineWrite(Ti2cAddress::ADC1CDSOffset, m_binPagOffsets[j]);
}

void Micro::writeDigitalPAGOffsetToFPGA(short value) { DigitalPAGOffsetWrite(value); }

// Sends the signed offset in two's complement, low byte first: -2 goes out as 0xFE, 0xFF. The
// second ADC is written even if the first write failed, and the first error is the one returned.
unsigned int Micro::DigitalPAGOffsetWrite(short value) {
  const unsigned char low = static_cast<unsigned char>(value & 0xFF);
  const unsigned char high = static_cast<unsigned char>((value >> 8) & 0xFF);
  const unsigned char first[3] = {Ti2cAddress::ADC1CDSOffset, low, high};
  unsigned int status = I2CBurstWrite(Ti2cAddress::EngineFPGA, 3, first);
  if (IsAdditionalADCConfigurable()) {
    const unsigned char second[3] = {Ti2cAddress::ADC2CDSOffset, low, high};
    const unsigned int other = I2CBurstWrite(Ti2cAddress::EngineFPGA, 3, second);
    if (status == STATUS_SUCCESS) status = other;
  }
  return status;
}

void Micro::AdjustDigitalPAGOffset(short* table, AcqData* acq) {
  if (table == nullptr || acq == nullptr) return;
  const int j = getDigitalPAGOffsetIndex(acq);
  // The cache compares values, not table positions, so moving to another entry with the same
  // offset sends nothing.
  if (j < 0 || j >= kXNumDigitalPAGOffsets || table[j] == m_digitalOffsetCache) return;
  // Cached only when the head took it, so a failed write is retried by the
  // next call with the same value.
  if (DigitalPAGOffsetWrite(table[j]) == STATUS_SUCCESS) m_digitalOffsetCache = table[j];
}

// ---- Speed filters ----

void Micro::SetBrevanTypeFilters(AcqData& acq) {
  if (acq.GetIsV2Brevan()) {
    if (acq.mEPROMVersion <= 1) return;
    const int channel = ReadoutChannel(acq);
    if (channel < 0) return;
    int s = ReadoutSpeedIndex(acq, channel);
    // The filter list holds the speeds of the first amplifier, followed by those of the other.
    // With 4 speeds, index 1 becomes 5 for the second amplifier.
    if (acq.mAmplifier != 0) s += acq.mADChannels[channel].mNumSpeeds;
    if (s < 0 || s >= ADChannel::kMaxSpeeds) return;
    const int f = acq.mADChannels[channel].mFilter[s];
    // Bit 0 of the filter entry goes to 0x2B and bit 1 to 0x2C, so an entry of 2 clears the first
    // and sets the second.
    EngineWrite(0x2B, static_cast<unsigned char>(f & 1));
    EngineWrite(0x2C, static_cast<unsigned char>((f >> 1) & 1));
    return;
  }
  // Both filters are switched off before the index test, so a bad index leaves them off instead of
  // at the last speed's setting.
  EngineWrite(0x2B, 0);
  EngineWrite(0x2C, 0);
  if (!ReadoutIndexValid(acq)) return;
  const double v = CurrentSpeed(acq);
  if (v > 0.99 && v < 1.01) EngineWrite(0x2C, 1);
}

void Micro::SetMirelaTypeFilters(AcqData& acq) {
  const int channel = ReadoutChannel(acq);
  if (channel < 0) return;
  const int s = ReadoutSpeedIndex(acq, channel);
  // Both amplifiers' filters are written together, the first to 0x2B and the second to 0x2C, so
  // mAmplifier plays no part. Checking second against the limit also covers s.
  const int second = s + acq.mADChannels[channel].mNumSpeeds;
  if (s < 0 || second < 0 || second >= ADChannel::kMaxSpeeds) return;
  EngineWrite(0x2B, static_cast<unsigned char>(acq.mADChannels[channel].mFilter[s] & 1));
  EngineWrite(0x2C, static_cast<unsigned char>(acq.mADChannels[channel].mFilter[second] & 1));
}

// ---- Crop mode ----

bool Micro::TestCropModeSupported(char* masterFile) {
  m_cropModeSupported = false;
  if ((IsBrevanPresent() || IsCarrowPresent() || IsPellanPresent() || IsPellanCCDPresent()) && GetFPGAVersion() >= 3)
    m_cropModeSupported = true;
  else if (IsMirelaPresent() || IsUSBGatrixPresent() || IsCarrowLRPresent())
    m_cropModeSupported = true;
  else if (IsFennickPresent() && masterFile != nullptr) {
    // The lower-casing is done in the caller's buffer, which must be writable and stays changed
    // after the call.
    for (char* c = masterFile; *c != '\0'; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    m_cropModeSupported = std::strstr(masterFile, "ingaas") == nullptr;
  }
  // Heads not accepted above get a second chance through the master file. A zero answer for one of
  // the four sections refuses crop mode, and a file that cannot be set up leaves it unsupported.
  if (!m_cropModeSupported && masterFile != nullptr) {
    TMasterFileParser master(masterFile, m_detectorIni, gblDLLhandle, true);
    if (master.GetSetupCode() == 0) {
      bool any = false;
      for (const char* section : {"VIHFIN", "VEHFIN", "SIHFIN", "SEHFIN"})
        any = any || master.GetSectionExist(section) == 0;
      m_cropModeSupported = !any;
    }
  }
  return m_cropModeSupported;
}

// TestCropModeSupported must have run first, because its result decides whether the sizes are
// changed at all.
void Micro::SetupCropMode(AcqData& acq) {
  TCropSave& crop = acq.crop;
  // A zero size means the full sensor has not been recorded yet. It has to be taken before the end
  // of this method overwrites the pixel counts with the cropped size, since later calls restore
  // from it.
  if (crop.GetOriginalCCDXSize() == 0) {
    crop.SetOriginalCCDXSize(acq.no_horizontal_pixels);
    crop.SetCropXEnd(acq.no_horizontal_pixels);
  }
  if (crop.GetOriginalCCDYSize() == 0) {
    crop.SetOriginalCCDYSize(acq.no_vertical_pixels);
    crop.SetCropYEnd(acq.no_vertical_pixels);
  }
  if (!m_cropModeSupported) return;
  if (acq.ChipType == 1) {
    // Chip type 1 keeps its full width outside frame transfer, so a narrower horizontal crop is
    // widened again here.
    if (!IsFrameTransferMode(acq.mode)) crop.SetCropXEnd(crop.GetOriginalCCDXSize());
  } else if (crop.GetCropXSize() == 0) {
    crop.SetCropXEnd(acq.no_horizontal_pixels);
  }
  if (crop.GetCropYSize() == 0) crop.SetCropYEnd(acq.no_vertical_pixels);
  if (crop.IsCropModeEnabled() && (acq.readout_mode <= 4 || IsFrameTransferMode(acq.mode))) {
    acq.no_horizontal_pixels = crop.GetCropXSize();
    acq.no_vertical_pixels = crop.GetCropYSize();
  } else {
    // Restoring the originals lets a switch to a full-frame or unsupported readout mode undo an
    // earlier crop.
    acq.no_horizontal_pixels = crop.GetOriginalCCDXSize();
    acq.no_vertical_pixels = crop.GetOriginalCCDYSize();
  }
}
