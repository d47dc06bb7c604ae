// Vernier counts of the head: how many vertical clock trim bytes each readout
// speed has, and how many bytes an entry takes in the head EEPROM.
#include "Micro.h"

void Micro::GetNumberVerniers(char channelType, int eepromVersion, int* count, bool* perPreAmpGain) {
  int n = 0;
  bool perGain = false;
  if (m_falcorGeneration != 0) {
    const bool j = (channelType == 'j' || channelType == 'J' || channelType == 'k' || channelType == 'K') &&
                   !GetUSBDevicePresent();
    if (j)
      n = 14;
    else if (IsOstrelPresent())
      n = 14;
    else if (IsBrevanPresent() || IsCarrowPresent() || IsPellanPresent())
      n = 12;
    else if (IsUSBGatrixPresent())
      n = 16;
    else if (IsMirelaPresent())
      n = 18;
    else if (IsFalcorUltraPresent() || IsPellanCCDPresent())
      n = 21;
    else if (IsCarrowXLPresent())
      n = 27;
    else if (IsCarrowLRPresent()) {
      n = 27;
      if (eepromVersion > 41) {
        n = 21;
        perGain = true;
      }
    } else
      n = 43;
    if ((j && eepromVersion > 9) || IsBrevanPresent() || IsCarrowPresent() || IsOstrelPresent() ||
        IsFalcorUltraPresent())
      perGain = true;
  }
  if (count != nullptr) *count = n;
  if (perPreAmpGain != nullptr) *perPreAmpGain = perGain;
}

void Micro::GetTotalNumberVerniers(int* total) {
  if (total == nullptr) return;
  *total = IsFalcorUltraPresent() || (IsCarrowLRPresent() && m_headEPROMVersion >= 42) ? 63 : 43;
}
