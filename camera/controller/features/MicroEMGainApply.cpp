// Applying the EM gain to the head: the digital offset that follows the
// gain, the compensation or amplifier restore of the head's family, then
// the gain DAC. The offset reads the horizontal binning of the first
// sub-image, whose table the camera slots' routines build, through the
// camera hooks, when it is missing.
#include <algorithm>
#include <cmath>

#include "AcqData.h"
#include "CameraHooks.h"
#include "KelvoGeometry.h"
#include "Micro.h"
#include "kelvostatus.h"

void Micro::AdjustDigitalPAGDynamicOffset(short* offsets, short* minimum, short* maximum, short* range,
                                          short* binOffsets, AcqData* acq) {
  if (acq == nullptr || offsets == nullptr || minimum == nullptr || maximum == nullptr || range == nullptr ||
      binOffsets == nullptr)
    return;
  const int j = getDigitalPAGOffsetIndex(acq);
  if (j < 0 || j >= 64) return;
  int type = 0;
  acq->getTypeAmplifier(acq->mAmplifier, &type);
  short v = offsets[j];
  if (type == 0 && acq->mEMGainActive != 0 && acq->Gain >= 1) {
    // No step can be formed from a range of 1 or less: the table's
    // offset stays in the head.
    if (range[j] <= 1) return;
    int g = acq->Gain;
    if (acq->mEMGainMode == 2 || acq->mEMGainMode == 3) {
      int reg = 0;
      const int top = static_cast<int>((1u << std::clamp<int>(acq->mGainDAC, 0, 30)) - 1u);
      if (RealToEM(*acq, acq->Gain, &reg) == 1 && reg <= top) g = reg;
    }
    const float step = static_cast<float>(maximum[j] - minimum[j]) / static_cast<float>(range[j] - 1);
    const double value = static_cast<double>(static_cast<float>(g) * step + (static_cast<float>(minimum[j]) - step));
    v = static_cast<short>(static_cast<int>(std::clamp(value, -2147483648.0, 2147483647.0)));
  }
  if (acq->sub_images == nullptr && gCameraHooks.updateSubImages != nullptr) gCameraHooks.updateSubImages(m_slot);
  if (acq->sub_images != nullptr && acq->sub_images[0].horizontal_bin >= 2)
    v = static_cast<short>(v + binOffsets[j]);
  writeDigitalPAGOffsetToFPGA(v);
}

void Micro::RecalculateEMGain(AcqData& acq) {
  if (m_falcorGeneration == 0 || !acq.IsEMGainAvailable()) return;
  int low = 0, high = 0;
  GetEMGainRange(acq, &low, &high);
  if (acq.Gain > high) acq.Gain = high;
  SetEMCCDGain(acq);
}

unsigned int Micro::SetEMCCDGain(AcqData& acq) {
  SetSaturationWarning(acq);
  const int reg = EMRegisterValue(acq);
  if (acq.mDynamicCDSOffsetEnabled != 0)
    AdjustDigitalPAGDynamicOffset(m_digitalPagOffsets, acq.mDynamicCDSOffsetTables[0], acq.mDynamicCDSOffsetTables[1],
                                  acq.mDynamicCDSOffsetTables[2], m_binDigitalPagOffsets, &acq);
  if (IsFalcorUltraPresent())
    setFalcorUltraAmpRestore(acq);
  else if (IsPellanCCDPresent())
    setPellanCCDAmpRestore(acq);
  else if (IsCarrowXLPresent() || IsCarrowLRPresent())
    setCCDAmpRestore(acq);
  else if (!m_usbGatingPresent && !IsBrevanType() && !IsOstrelPresent() && !IsUSBICCDPresent())
    setEMClockCompensation(acq);
  return setEMGainLevel(acq, reg);
}
