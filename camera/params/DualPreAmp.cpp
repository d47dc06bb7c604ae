/*
 * Pairs the head's analogue codes with gains of the digital list. IsPreAmpGainAvailable selects
 * the amplifier and has createPAGList fill one candidate per slot, which storeUniquePAGValues
 * reduces to distinct entries; SetIndex runs the same check before writing to the settings. The
 * entries and the amplifier persist between calls, so GetEntry shows the list built last.
 */
#include "DualPreAmp.h"

#include <cfloat>
#include <cmath>

#include "AcqData.h"
#include "CameraController.h"
#include "DigitalPreAmp.h"

namespace {
constexpr int kCodeTableSize = static_cast<int>(sizeof(AcqData::mDualPreAmpGainCodes));

// The table is read as one flat run: amplifier 1, group 2, slot 1 is 24 + 6 + 1 = 31. Callers
// check the range first.
unsigned char CodeAt(const AcqData& acq, int position) {
  return (&acq.mDualPreAmpGainCodes[0][0][0])[position];
}
}  // namespace

// Slot and digital index are left out, so candidates differing only in those count as repeats.
bool DualPAGDetails::operator==(const DualPAGDetails& other) const {
  return analogueCode == other.analogueCode &&
         std::fabs(static_cast<double>(gain) - static_cast<double>(other.gain)) < DBL_EPSILON;
}

TDualPreAmp::TDualPreAmp(ICameraController* controller, AcqData* data)
    : mMicro(controller), mAcq(data), mAmplifier(data->mAmplifier) {}

int TDualPreAmp::getSpeedIndexForAmplifier(int speed) const {
  if (speed < 0 || speed >= AcqData::kMaxReadoutSpeeds) return 0;
  int type = 0;
  mAcq->getTypeAmplifier(mAmplifier, &type);
  const float* reference = (type == 0 || mAcq->mAmplifier == 0) ? mAcq->mPatternSpeeds : mAcq->mPatternHRSpeeds;
  const double current = mAcq->readout_speed[speed];
  // Group 0 also serves a speed that matches no reference; among several matches the last wins.
  int group = 0;
  for (int g = 0; g < kSpeedGroups; ++g)
    if (std::fabs(static_cast<double>(reference[g]) - current) < DBL_EPSILON) group = g;
  return group;
}

void TDualPreAmp::createPAGList(int speed) {
  const int group = getSpeedIndexForAmplifier(speed);
  const int base = mAmplifier * kCodesPerAmplifier;
  TDigitalPreAmp* digital = mMicro->GetDigitalPreAmp();
  if (digital == nullptr) return;

  const bool hasDigital = mMicro->IsDigitalPreAmpPresent(0);
  const int n = hasDigital ? digital->GetNumberPreAmpGains() : kSlots;
  DualPAGDetails candidates[kSlots];
  int j = 0;
  int last = 0;
  // Each slot takes the next digital gain the speed offers, and the last one found is repeated
  // when they run out: with 0 and 2 offered out of three, the slots get 0, 2, 2.
  for (int k = 0; k < kSlots; ++k) {
    while (j < n && hasDigital && !digital->IsPreAmpGainAvailable(0, speed, j)) ++j;
    const int chosen = j < n ? j : last;
    if (j < n) last = j;
    candidates[k].gain = digital->GetPreAmpGain(chosen);
    candidates[k].digitalIndex = chosen;
    const int position = base + group * kSlots + k;
    candidates[k].analogueCode = position >= 0 && position < kCodeTableSize ? CodeAt(*mAcq, position) : 0;
    candidates[k].slot = k;
    j = last + 1;
  }
  storeUniquePAGValues(candidates);
}

void TDualPreAmp::storeUniquePAGValues(const DualPAGDetails* candidates) {
  mCount = 0;
  for (int k = 0; k < kSlots; ++k) {
    bool seen = false;
    for (int i = 0; i < mCount; ++i) seen = seen || mEntries[i] == candidates[k];
    if (!seen) mEntries[mCount++] = candidates[k];
  }
}

bool TDualPreAmp::IsPreAmpGainAvailable(int speed, int index, int amplifier) {
  mAmplifier = amplifier;
  createPAGList(speed);
  return index >= 0 && index < mCount;
}

int TDualPreAmp::SetIndex(int speed, int index) {
  if (IsPreAmpGainAvailable(speed, index, mAmplifier)) {
    // Dropped repeats shift later entries down, so the slot can differ from index: if slots 0 and
    // 1 match, entry 1 is slot 2.
    mAcq->mAnaloguePreAmpGainIndex = static_cast<uint32_t>(mEntries[index].slot);
    mAcq->muiDigitalPreAmpIndex = static_cast<uint32_t>(mEntries[index].digitalIndex);
  } else {
    mAcq->mAnaloguePreAmpGainIndex = 0;
    mAcq->muiDigitalPreAmpIndex = 0;
  }
  return 0;
}

int TDualPreAmp::GetAnaloguePreAmpGain(int index) {
  // Replaces the amplifier left by IsPreAmpGainAvailable, and a following SetIndex uses this one.
  mAmplifier = mAcq->mAmplifier;
  const int position = mAmplifier * kCodesPerAmplifier + getSpeedIndexForAmplifier(mAcq->readout_index) * kSlots + index;
  if (position < 0 || position >= kCodeTableSize) return 0;
  return CodeAt(*mAcq, position) & 0x3;
}
