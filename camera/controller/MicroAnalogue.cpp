// Analogue side of the camera head: pre-amplifier and front end, the EM
// register's R2 level, vertical clock amplitude, voltages and verniers, speed
// filters, the Brevan heads' camera voltages and the sensor defect list.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "AcqData.h"
#include "CCDVoltageAdjust.h"
#include "DudColumnCorrector.h"
#include "I2cAddress.h"
#include "Micro.h"
#include "PrivateProfile.h"
#include "kelvostatus.h"

namespace {

// Sends the analogue settings of the camera head over I2C and reads the sensor's defect list. The
// head tests and the EPROM version decide which registers and potentiometers take a setting, and
// the values come from tables in AcqData. SelectedChannel and SelectedSpeed turn the readout index
// into a channel and a speed, and ChannelSpeedPosition finds that speed in the channel's own list,
// so the readout index, amplifier and gain must be set before the methods here are called. The
// clock voltage methods also update the number of levels kept in AcqData.
constexpr unsigned char kExtCDSCapRegister = 0xF8;
constexpr unsigned char kCarrowXLLateVerniers = 0xE4;
constexpr int kCarrowXLEarlyVerniers = 21;
constexpr unsigned char kR2DCPot = 0x2E;
constexpr unsigned char kR2DCRegister = 0x02;
constexpr unsigned char kGatrixPreAmpRegister = 3;
constexpr unsigned char kJKAmplitudePot = 0x2C;
constexpr unsigned char kJKAmplitudeOff = 0x10;
constexpr unsigned char kJKAmplitudeFirst = 0xA0;
constexpr float kJKAmplitudePauseMs = 10.0f;
constexpr unsigned char kAmplitudeDAC = 0x0C;
constexpr unsigned char kFalcorUltraReferenceRegister = 0x23;
constexpr unsigned char kFalcorUltraVoltageRegister = 3;
constexpr int kFalcorUltraVoltageStep = 27;
constexpr int kReferenceRow = 11;  // "VI+" of the camera-voltage set
constexpr int kVoltageSetLength = 20;
constexpr int kVoltageSets = sizeof(AcqData::mVerticalClockVoltages) / kVoltageSetLength;
constexpr unsigned char kPotReadRequest = 0xB1;
constexpr unsigned char kPotReadSelect = 0x20;
constexpr unsigned char kMirelaPatternToggle = 2;
constexpr unsigned char kMirelaOtherChannelToggle = 3;
constexpr unsigned char kICCDSlowADC = 0xD9;
constexpr unsigned char kICCDFastADC = 0x81;
constexpr float kICCDSlowSpeed = 0.11f;
constexpr int kDefectListLength = 256;
// The sixteen-bit PCI transfer of older heads takes vernier 24 from entry 38.
constexpr int kSixteenBitVernier = 24;
constexpr int kSixteenBitVernierSource = 38;
constexpr int kSixteenBitLastHeadFPGA = 99;

// The camera voltage potentiometers, row i taking byte i of a voltage set.
struct TCameraVoltage {
  unsigned char device;
  unsigned char reg;
};
// The position in this table is the row in the voltage set, so entries must not be sorted: row 9
// goes to register 3 and row 10 to register 2. Row 11 is the one kReferenceRow names.
constexpr TCameraVoltage kCameraVoltages[] = {
    {0x2C, 0}, {0x2C, 1}, {0x2C, 2},                          // HR_RSR, LS_RSR, KHZ_OFFSET
    {0x2D, 0}, {0x2D, 1}, {0x2D, 2}, {0x2D, 3},               // VRDH, VRDL, VODH, VODL
    {0x2E, 0}, {0x2E, 1}, {0x2E, 3}, {0x2E, 2},               // VSS, VOGH, VOGL, R2DC
    {0x2F, 0}, {0x2F, 1}, {0x2F, 2}, {0x2F, 3}};              // VI+, VI-, VRST, VRT

// Three-byte commands of the vertical clock amplitude DAC by amplitude 1 to 4;
// any other amplitude takes the first.
constexpr unsigned char kAmplitudeCommands[5][3] = {
    {0x02, 0x20, 0x00}, {0x02, 0x24, 0x00}, {0x02, 0x27, 0xF0}, {0x02, 0x2B, 0xF0}, {0x02, 0x2F, 0xF0}};

// Guards each use of the readout index on the speed and channel tables; a negative index counts as
// no selection.
bool SelectedIndexValid(const AcqData& acq) {
  return acq.readout_index >= 0 && acq.readout_index < AcqData::kMaxReadoutSpeeds;
}

// Voltage byte of a row in the set the capacity setting selects.
unsigned char CameraVoltage(const AcqData& acq, int row) {
  // The sets lie one after the other, so row 11 is entry 11 in normal use and entry 31 with high
  // capacity.
  const int set = acq.mHighCapacity != 0 ? 1 : 0;
  return acq.mVerticalClockVoltages[set * kVoltageSetLength + row];
}
// CameraVoltage indexes the second set without a run-time check, so a shorter table has to stop
// the build.
static_assert(kVoltageSets >= 2, "two camera-voltage sets");

// A head without a model name matches no fragment. The comparison is case sensitive.
bool HeadModelHas(const AcqData& acq, const char* fragment) {
  return acq.szHead != nullptr && std::strstr(acq.szHead, fragment) != nullptr;
}

// Adds columns lo..hi of one "Dud" entry the table does not hold yet.
void AddDefects(int lo, int hi, int* table, int& count) {
  // Stops once the table is full and skips columns it already holds, so overlapping entries such
  // as 5-8 and 7-9 fill five places, not seven.
  for (int column = lo; column <= hi && count < DudColumnCorrector::kMaxDefects; ++column)
    if (!DudColumnCorrector::Contains(table, count, column, 1)) table[count++] = column;
}

}  // namespace

// Falls back to channel 0 for an invalid index or channel, so callers can index mADChannels with
// the result unchecked.
int Micro::SelectedChannel(const AcqData& acq) const {
  if (!SelectedIndexValid(acq)) return 0;
  const int channel = acq.readout_channel[acq.readout_index];
  return channel >= 0 && channel < AcqData::kMaxChannels ? channel : 0;
}

float Micro::SelectedSpeed(const AcqData& acq) {
  // The 0.0 of an invalid index is at or below the slow limit, so ConfigureMAX133ADC treats it as
  // a slow speed.
  return SelectedIndexValid(acq) ? acq.readout_speed[acq.readout_index] : 0.0f;
}

bool Micro::HasJKChannel(const AcqData& acq) {
  // The second character of the prefix carries the channel letter; a USB camera never counts as a
  // J or K channel, whatever its letter.
  const char c = acq.mADChannels[SelectedChannel(acq)].mSpeedPrefix[1];
  return (c == 'j' || c == 'J' || c == 'k' || c == 'K') && !GetUSBDevicePresent();
}

int Micro::ChannelSpeedPosition(AcqData& acq, int channel, int* count) {
  float speeds[ADChannel::kMaxSpeeds] = {};
  int n = 0, bits = 0;
  acq.ChannelSpeeds(acq.mADChannels[channel].mCodeFile, &n, speeds, &bits);
  // The count comes from outside and bounds the loop over a fixed array, so it is clamped before
  // use.
  n = std::clamp(n, 0, ADChannel::kMaxSpeeds);
  if (count != nullptr) *count = n;
  // The comparison is exact, so a speed that differs only in rounding is not found. A speed not
  // found gives 0, the same answer as a match in the first place.
  const float speed = SelectedSpeed(acq);
  for (int k = 0; k < n; ++k)
    if (speeds[k] == speed) return k;
  return 0;
}

void Micro::AdjustAnaloguePreAmpGain(AcqData& acq) {
  const int g = acq.mPreAmpGainIndex;
  // A Mirela head takes its gain through the front end and returns early, so the gain registers
  // further down are not touched for it.
  if (IsMirelaPresent()) {
    const int channel = SelectedChannel(acq);
    const int k = ChannelSpeedPosition(acq, channel, nullptr);
    const ADChannel& record = acq.mADChannels[channel];
    // The front-end tables hold two gains of four speeds.
    if (g >= 0 && g < 2 && k < 4) PrepareAFE(record.mVGA[g][k], record.mPxGA[g][k], record.mClamp[g][k]);
    unsigned char toggle = 0;
    // A test pattern outranks the channel: toggle 2 with a pattern, otherwise 3 for a channel
    // other than 0, and 0 for channel 0.
    if (acq.mTestPattern.TestPattern >= 1)
      toggle = kMirelaPatternToggle;
    else if (channel != 0)
      toggle = kMirelaOtherChannelToggle;
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::MirelaADCToggle, toggle);
    return;
  }
  AdjustPAGRegisters(&acq);
  if (!IsUSBGatrixPresent()) return;
  // Skips the write when both the gain and the speed match the last ones written; a change of
  // either selects another table entry.
  if (g == m_gatrixPotGainCache && acq.readout_index == m_gatrixPotSpeedCache) return;
  // The table holds three gains for each speed, so gain 1 at readout index 2 is entry 7.
  const int entry = g + 3 * acq.readout_index;
  const auto& table = acq.mUSBGatrixEEPROMData.PAGAmpRst;
  if (g < 0 || acq.readout_index < 0 || entry >= static_cast<int>(sizeof table)) return;
  I2CWrite(Ti2cAddress::USBGatrixI2CPot, kGatrixPreAmpRegister, table[entry]);
  // Remembered only after a write, so a combination rejected above is not mistaken for one the
  // potentiometer already holds.
  m_gatrixPotGainCache = g;
  m_gatrixPotSpeedCache = acq.readout_index;
}

unsigned int Micro::ChangeEMRegR2DCVoltage(AcqData& acq) {
  TCCDVoltageAdjust* adjust = acq.mCCDVoltageAdjust;
  // Without an adjustment object, EM gain, EPROM version 22 or a non-zero adjustment status,
  // nothing is written, and the answer is 0 all the same.
  if (adjust == nullptr || !acq.mBrevanCapabilities.IsEMGainAvailable() || acq.mEPROMVersion < 22 ||
      adjust->GetVoltageAdjustStatus() == 0)
    return 0;
  const unsigned char bytes[2] = {kR2DCRegister, adjust->GetVoltage(acq.mAmplifier == 0 ? 0 : 1)};
  I2CBurstWrite(kR2DCPot, 2, bytes);
  return 0;
}

void Micro::setVSAmplitude(AcqData& acq) {
  // Starts from the default count; only the Brevan-type path below may lower it, from the head's
  // reference voltage.
  acq.miNumberVerticalClockVoltages = acq.mMinVerticalClockVoltages;
  const int a = acq.VertClockAmp;
  // Tested before the head type, so a J or K channel never reaches the Brevan-type or DAC
  // branches.
  if (HasJKChannel(acq)) {
    if (a == 0) {
      I2CWrite(kJKAmplitudePot, kJKAmplitudeOff, 0);
    } else {
      // Amplitude 1 gives 100 and amplitude 4 gives 250. The same value goes to four consecutive
      // registers from 0xA0 on, with a pause between the writes.
      const unsigned char v = static_cast<unsigned char>(((a + 1) * 50) & 0xFF);
      for (int i = 0; i < 4; ++i) {
        if (i > 0) Delay(kJKAmplitudePauseMs);
        I2CWrite(kJKAmplitudePot, static_cast<unsigned char>(kJKAmplitudeFirst + i), v);
      }
    }
    // The pause follows the last write as well, also when the amplitude was switched off, so the
    // caller continues only after it.
    Delay(kJKAmplitudePauseMs);
    return;
  }
  if (IsBrevanType()) {
    if (IsFalcorUltraPresent() || IsCarrowLRPresent())
      setFalcorUltraVerticalClockVoltage(acq);
    else
      setBrevanTypeVerticalClockVoltage(acq);
    return;
  }
  if (HeadModelHas(acq, "3150") || acq.mbNoVertClockVoltI2C) return;
  I2CBurstWrite(kAmplitudeDAC, 3, kAmplitudeCommands[a >= 1 && a <= 4 ? a : 0]);
}

int Micro::BrevanTypeReferenceVoltage(AcqData& acq) {
  if (acq.mBrevanCapabilities.IsHighCapacityGainAvailable() && acq.mEPROMVersion >= 14)
    return CameraVoltage(acq, kReferenceRow);
  // The vendor request selects the potentiometer's register and the burst read then fetches it, so
  // the two must stay together and in this order.
  char select = static_cast<char>(kPotReadSelect);
  KelvoVendorRequest(kPotReadRequest, 0, Ti2cAddress::VerticalClockAmp, 1, 0, &select);
  unsigned char reference = 0;
  I2CBurstRead(Ti2cAddress::VerticalClockAmp, 1, &reference);
  return reference;
}

void Micro::SetBrevanTypeVoltageCount(AcqData& acq, int reference) {
  const int step = acq.mVerticalClockVoltageStep;
  // A head without a step has no levels to count.
  if (step == 0) return;
  // Counts the levels that keep the voltage at 0 or above: a reference of 200 with a step of 30
  // gives 7, since amplitude 6 still leaves 20. The default count is the upper limit.
  acq.miNumberVerticalClockVoltages = std::min(reference / step + 1, acq.mMinVerticalClockVoltages);
}

void Micro::GetBrevanTypeVerticalClockVoltage(AcqData& acq) {
  // Updates the count alone, without changing the voltage; heads other than Brevan and Carrow keep
  // theirs.
  if (!IsBrevanPresent() && !IsCarrowPresent()) return;
  SetBrevanTypeVoltageCount(acq, BrevanTypeReferenceVoltage(acq));
}

void Micro::setBrevanTypeVerticalClockVoltage(AcqData& acq) {
  const int reference = BrevanTypeReferenceVoltage(acq);
  if (IsBrevanPresent() || IsCarrowPresent()) SetBrevanTypeVoltageCount(acq, reference);
  // Each amplitude level lowers the voltage by one step: reference 200, step 30 and amplitude 2
  // give 140. The sum is signed and 64 bits wide, so the clamp sees a negative result instead of a
  // wrapped one.
  const long long v = static_cast<long long>(reference) -
                      static_cast<long long>(acq.VertClockAmp) * acq.mVerticalClockVoltageStep;
  // Tested after the count is updated, so a head that takes no voltage write still reports the
  // right number of levels.
  if (acq.mbNoVertClockVoltI2C) return;
  const unsigned char bytes[2] = {0x00, static_cast<unsigned char>(std::clamp(v, 0LL, 255LL))};
  I2CBurstWrite(Ti2cAddress::VerticalClockAmp, 2, bytes);
}

void Micro::setFalcorUltraVerticalClockVoltage(AcqData& acq) {
  unsigned char reference = 0;
  I2CRead(Ti2cAddress::FalcorUltraVerticalClockAmp, kFalcorUltraReferenceRegister, &reference);
  // The step is fixed here: a reference of 150 gives 69 at amplitude 3, while amplitude 6 would
  // give -12 and is clamped to 0.
  const long long v = static_cast<long long>(reference) -
                      static_cast<long long>(acq.VertClockAmp) * kFalcorUltraVoltageStep;
  if (acq.mbNoVertClockVoltI2C) return;
  I2CWrite(Ti2cAddress::FalcorUltraVerticalClockAmp, kFalcorUltraVoltageRegister,
           static_cast<unsigned char>(std::clamp(v, 0LL, 255LL)));
}

void Micro::setVerniers(AcqData& acq) {
  const int channel = SelectedChannel(acq);
  int i = acq.readout_index;
  // Uses the plain readout index, one bit for each of eight speeds, and so has to come before the
  // index is moved for the second amplifier.
  if (HasJKChannel(acq) && acq.mEPROMVersion >= 10)
    I2CWrite(Ti2cAddress::EngineFPGA, kExtCDSCapRegister,
             static_cast<unsigned char>(i >= 0 && i < 8 ? (acq.mExtCDSCap >> i) & 1 : 0));
  // The second amplifier's blocks follow those of the first: with 4 speeds, index 1 becomes 5.
  if (acq.mAmplifier == 1) i += acq.number_readout_speeds;
  m_vernierChannel = channel;

  int count = 0, total = 0;
  bool perGain = false;
  GetNumberVerniers(acq.mADChannels[channel].mSpeedPrefix[1], acq.mEPROMVersion, &count, &perGain);
  GetTotalNumberVerniers(&total);
  long long start = static_cast<long long>(total) * i;
  // Gains lie side by side within a speed's block: a total of 72, a count of 24, index 2 and gain
  // 1 give 144 + 24 = 168.
  if (perGain) start += static_cast<long long>(count) * GetPreAmpGainIndex(acq, channel);
  // A block that does not lie inside the table is no vernier block.
  constexpr long long kTable = sizeof acq.mVerniers;
  if (count <= 0 || start < 0 || start + count > kTable) return;
  unsigned char verniers[64] = {};
  // Copies at least 39 entries where the table reaches that far, because vernier 24 may be taken
  // from entry 38 even when the count is smaller. Entries beyond the table's end stay 0, and the
  // copy is held to the size of the buffer.
  const long long copied = std::min<long long>(std::max(count, kSixteenBitVernierSource + 1), kTable - start);
  std::memcpy(verniers, acq.mVerniers + start, static_cast<size_t>(std::min<long long>(copied, sizeof verniers)));
  if (!GetUSBDevicePresent() && m_sixteenBitTransfer != 0 && m_engineVersion <= kSixteenBitLastHeadFPGA)
    verniers[kSixteenBitVernier] = verniers[kSixteenBitVernierSource];

  const int n = std::min(count, static_cast<int>(sizeof verniers));
  if (IsCarrowXLPresent()) {
    for (int j = 0; j < n; ++j) {
      // On this head the registers come in two runs: verniers 0 to 20 from VernierStart on and the
      // rest from 0xE4, so vernier 23 goes to 0xE6.
      const int reg = j < kCarrowXLEarlyVerniers ? Ti2cAddress::VernierStart + j
                                                  : kCarrowXLLateVerniers + (j - kCarrowXLEarlyVerniers);
      I2CWrite(Ti2cAddress::EngineFPGA, static_cast<unsigned char>(reg), verniers[j]);
    }
    return;
  }
  for (int j = 0; j < n; ++j)
    I2CWrite(Ti2cAddress::EngineFPGA, static_cast<unsigned char>(Ti2cAddress::VernierStart + j), verniers[j]);
}

void Micro::setFilters(AcqData& acq) {
  if (IsBrevanPresent() || IsCarrowPresent() || IsCarrowXLPresent() || IsPellanPresent() || IsPellanCCDPresent()) {
    SetBrevanTypeFilters(acq);
    return;
  }
  if (IsMirelaPresent()) {
    SetMirelaTypeFilters(acq);
    return;
  }
  if (IsUSBGatrixPresent()) return;

  const int channel = SelectedChannel(acq);
  unsigned char a0 = 0, a1 = 0;
  // Before EPROM version 2 the two filter bits follow from the channel prefix and the speed. For
  // 2C, speed 3 sets A0 alone and speed 1 sets both; a speed not named clears both, and an unknown
  // prefix writes nothing.
  if (acq.mEPROMVersion < 2) {
    const char* text = acq.mADChannels[channel].mSpeedPrefix;
    const float speed = SelectedSpeed(acq);
    if (strcasecmp(text, "2C") == 0) {
      if (speed == 3.0f) a0 = 1;
      if (speed == 1.0f) a0 = a1 = 1;
    } else if (strcasecmp(text, "2D") == 0 || strcasecmp(text, "2E") == 0) {
      if (speed == 5.0f) a0 = 1;
      if (speed == 3.0f) a1 = 1;
      if (speed == 1.0f) a0 = a1 = 1;
    } else {
      return;
    }
  } else {
    int length = 0;
    int k = ChannelSpeedPosition(acq, channel, &length);
    // The second amplifier's filter words follow the first's: with 3 speeds, position 1 becomes 4.
    // A position past the table writes nothing.
    if (acq.mAmplifier != 0) k += length;
    if (k >= ADChannel::kMaxSpeeds) return;
    const int word = acq.mADChannels[channel].mFilter[k];
    // Bit 0 of the word goes to A0 and bit 1 to A1, so a word of 2 clears A0 and sets A1.
    a0 = static_cast<unsigned char>(word & 1);
    a1 = static_cast<unsigned char>((word >> 1) & 1);
  }
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::A0, a0);
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::A1, a1);
}

unsigned int Micro::SendCameraVoltages(AcqData& acq) {
  int row = 0;
  for (const TCameraVoltage& voltage : kCameraVoltages) {
    // The row advances with the table entry, which keeps each register paired with its byte of the
    // set that the capacity setting selects.
    const unsigned char bytes[2] = {voltage.reg, CameraVoltage(acq, row++)};
    I2CBurstWrite(voltage.device, 2, bytes);
  }
  return STATUS_SUCCESS;
}

unsigned int Micro::ReadSensorDefects(AcqData& acq) {
  // Cleared before the ini file is read, so a head without a list ends with no defects instead of
  // those of the previous head.
  m_sensorDefectCount = 0;
  // The corrector never counts entries of an earlier list.
  dudColumnCorrector.SetNoOfDefectEntries(0);
  m_dummyDefectData = GetPrivateProfileInt("System", "DummyDud", 0, m_detectorIni) != 0;
  dudColumnCorrector.SetDummyDefectData(m_dummyDefectData);

  char list[kDefectListLength] = {};
  if (acq.szHead != nullptr)
    GetPrivateProfileString(acq.szHead, "Dud", "ERROR", list, sizeof list, m_detectorIni);
  // The head's own section comes first and the System section is the fallback. The word ERROR is
  // the default that marks a missing entry, so an empty list counts as found and yields no
  // defects.
  if (acq.szHead == nullptr || std::strcmp(list, "ERROR") == 0)
    GetPrivateProfileString("System", "Dud", "ERROR", list, sizeof list, m_detectorIni);
  if (std::strcmp(list, "ERROR") == 0) return 0;

  // Cuts the list in place by overwriting each comma, so each entry is read as a string of its
  // own. The list 5,12-10 adds column 5 and then 10 to 12, since a range may be written in either
  // order.
  for (char* entry = list; *entry != '\0';) {
    char* end = std::strchr(entry, ',');
    if (end != nullptr) *end = '\0';
    const char* hyphen = std::strchr(entry, '-');
    const int first = std::atoi(entry);
    const int second = hyphen != nullptr ? std::atoi(hyphen + 1) : first;
    const int lo = std::min(first, second), hi = std::max(first, second);
    // Columns count from 1. An entry that reaches outside the sensor is dropped whole, not
    // trimmed, and text that is not a number reads as 0 and is dropped too.
    if (lo > 0 && hi <= acq.no_horizontal_pixels) AddDefects(lo, hi, m_defectColumns, m_sensorDefectCount);
    dudColumnCorrector.SetNoOfDefectEntries(m_sensorDefectCount);
    if (end == nullptr) break;
    entry = end + 1;
  }
  return 0;
}

unsigned int Micro::ConfigureMAX133ADC(AcqData& acq) {
  // Other camera models have no such converter to set; they get the error value and nothing is
  // written.
  if (std::strstr(m_cameraModel, "USB ICCD") == nullptr) return 0xFFFFFFFFu;
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::MAX1133KHzADCReg,
           SelectedSpeed(acq) <= kICCDSlowSpeed ? kICCDSlowADC : kICCDFastADC);
  return 0;
}
