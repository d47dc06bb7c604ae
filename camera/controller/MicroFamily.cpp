// Camera families and what their engine FPGA can do, from the product id,
// the FPGA version and the head's texts.
#include <cstring>
#include <initializer_list>

#include "Device.h"
#include "I2cAddress.h"
#include "Micro.h"
#include "ProductId.h"
#include "kelvostatus.h"

namespace {

constexpr unsigned char kReportsVersion2 = 0xEE;
constexpr unsigned char kFrontEndControlRegister = 0xC6;

// Accepts letters from first up to Z in either case; first must be upper case, since 32 is the
// ASCII distance to lower case. With 'D', both 'D' and 'e' pass but 'C' does not.
bool LetterFrom(char c, char first) { return (c >= first && c <= 'Z') || (c >= first + 32 && c <= 'z'); }

}  // namespace

bool Micro::ProductIn(std::initializer_list<int> ids) {
  // Stays 0 if the product id is not delivered. The id is asked for on each call, so the family
  // tests below follow the current product.
  int id = 0;
  GetProductID(&id);
  for (int candidate : ids)
    if (candidate == id) return true;
  return false;
}

bool Micro::IsCarrowPresent() { return ProductIn({kProductCarrow}); }
bool Micro::IsCarrowXLPresent() { return ProductIn({kProductCarrowXL}); }
bool Micro::IsPellanPresent() { return ProductIn({kProductPellan}); }
bool Micro::IsPellanCCDPresent() { return ProductIn({kProductPellanCCD}); }
bool Micro::IsMirelaPresent() { return ProductIn({kProductMirela}); }
bool Micro::IsFalcorUltraPresent() { return ProductIn({kProductFalcorUltraRel1, kProductFalcorUltra}); }
bool Micro::IsOstrelPresent() { return ProductIn({kProductTovi, kProductOstrel}); }
bool Micro::IsUSBGatrixPresent() { return ProductIn({kProductUSBGatrix}); }
bool Micro::IsBrevanType() {
  return ProductIn({kProductBrevan, kProductCarrow, kProductCarrowXL, kProductCarrowLR, kProductPellan,
                    kProductPellanCCD, kProductFalcorUltraRel1, kProductFalcorUltra, kProductMirela, kProductUSBGatrix});
}
// The Brevan family without Brevan and Carrow themselves.
bool Micro::IsPellanType() {
  return ProductIn({kProductPellan, kProductPellanCCD, kProductFalcorUltraRel1, kProductFalcorUltra, kProductMirela,
                    kProductUSBGatrix, kProductCarrowXL, kProductCarrowLR});
}
bool Micro::IsDualPreAmpPresent() {
  return ProductIn({kProductFalcorUltraRel1, kProductFalcorUltra, kProductCarrowXL, kProductCarrowLR});
}
bool Micro::IsExtraInterruptAvailable() {
  return ProductIn({kProductFalcorUltraRel1, kProductFalcorUltra, kProductMirela});
}
bool Micro::IsDefectCorrectionAvailableViaFPGA() {
  return ProductIn({kProductFalcorUltraRel1, kProductFalcorUltra, kProductCarrowLR});
}
bool Micro::IsAdditionalADCConfigurable() { return ProductIn({kProductFalcorUltraRel1, kProductFalcorUltra}); }
bool Micro::Is16BitCDS() {
  return ProductIn({kProductFalcorUltraRel1, kProductFalcorUltra, kProductPellanCCD, kProductCarrowXL,
                    kProductCarrowLR});
}
bool Micro::IsToviRPresent() { return m_toviR; }
// Returns the answer stored by the last RTARequiresRestart call and does not work it out again.
bool Micro::IsRTARequiresRestart() { return m_rtaRequiresRestart; }

// The amplifier matters for Mirela alone, where just amplifier 0 qualifies.
bool Micro::IsDigitalPreAmpPresent(int amplifier) {
  return ProductIn(
             {kProductPellan, kProductFalcorUltraRel1, kProductFalcorUltra, kProductPellanCCD, kProductCarrowLR}) ||
         (amplifier == 0 && ProductIn({kProductMirela}));
}

int Micro::GetFPGAVersion() {
  if (m_ddgPresent != 0 && !IsUSBICCDPresent()) return m_gatrixFPGAVersion;
  return m_fpgaVersion;
}

int Micro::GetFPGARevision() {
  // Goes with the version taken from m_gatrixFPGAVersion in GetFPGAVersion: in that case no
  // revision is reported, so revision comparisons see 0.
  if (m_ddgPresent != 0 && !IsUSBICCDPresent()) return 0;
  return m_fpgaRevision;
}

bool Micro::LaterICCDRevision() {
  // The first character of the hardware version is the letter tested; D or later counts as the
  // later revision. The null test must precede the index.
  return IsUSBICCDPresent() && mp_hardwareVersion != nullptr && LetterFrom(mp_hardwareVersion[0], 'D');
}

bool Micro::IsDDGLitePresent() { return LaterICCDRevision(); }

int Micro::GetMCPGainDACSize() { return IsUSBGatrixPresent() || LaterICCDRevision() ? 12 : 8; }
int Micro::GetMCPVoltageDACSize() { return GetMCPGainDACSize(); }

bool Micro::IsHVFlagPresent() {
  // The second character is tested here, so the length is checked first: "AB" passes, while "CA"
  // and "B" do not.
  return IsUSBICCDPresent() && mp_hardwareVersion != nullptr && std::strlen(mp_hardwareVersion) >= 2 &&
         LetterFrom(mp_hardwareVersion[1], 'B');
}

bool Micro::IsVacuumCooling() { return !(IsToviRPresent() && std::strstr(m_headModel, "MONO") != nullptr); }

bool Micro::IsCCDColour() { return mp_headModelCopy != nullptr && std::strstr(mp_headModelCopy, "246") != nullptr; }

int Micro::getTemperatureControlBits() {
  // USB Gatrix is settled by its configuration text alone: "aA" gives 12 and "AB" gives 0,
  // whatever the Falcor generation says.
  if (IsUSBGatrixPresent()) {
    auto isA = [](char c) { return c == 'A' || c == 'a'; };
    return isA(m_systemConfig[0]) && isA(m_systemConfig[1]) ? 12 : 0;
  }
  if (IsFalcorUltraPresent() || IsCarrowLRPresent()) return 16;
  return m_falcorGeneration != 0 ? 8 : 0;
}

bool Micro::Is32BitFrameTotal() {
  if (!m_usbDevicePresent) return true;
  if (IsPellanCCDPresent() || IsCarrowXLPresent() || IsCarrowLRPresent()) return true;
  if (IsFalcorUltraPresent()) {
    const int version = GetFPGAVersion();
    // Falcor Ultra qualifies from version 6 revision 16 on: 6.15 fails, 6.16 and 7.0 pass.
    return version >= 7 || (version == 6 && GetFPGARevision() >= 16);
  }
  return false;
}

bool Micro::IsIndividualLoadingAvailable() {
  if (!m_usbDevicePresent) return GetFPGAVersion() > 2;
  // Over USB the family must match as well, and a Tovi R head passes whatever its FPGA version.
  return (IsBrevanType() || IsOstrelPresent()) && (GetFPGAVersion() >= 3 || IsToviRPresent());
}

bool Micro::IsMultipleImagePerUSBInterruptAvailable() {
  return (IsBrevanType() && GetFPGAVersion() > 2) || (IsFennickPresent() && GetFPGAVersion() > 4);
}

bool Micro::IsUSBanFX3Device() {
  if (mp_device == nullptr) return false;
  unsigned short vendor = 0, product = 0, firmware = 0, serial = 0;
  mp_device->GetDeviceDetails(&vendor, &product, &firmware, &serial);
  // The product number comes from the device's own details, not from GetProductID, and is still 0
  // if the call fills in nothing.
  return mp_device->IsFX3Device(product);
}

void Micro::RetrieveFPGADetails() {
  unsigned char value = 0;
  // The two reads are independent, and a failed one keeps the earlier value. A reported 0xEE is
  // stored as 2, so the version comparisons elsewhere work on it.
  if (I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::MajorVersion, &value) == STATUS_SUCCESS)
    m_fpgaVersion = value == kReportsVersion2 ? 2 : value;
  if (I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::MinorVersion, &value) == STATUS_SUCCESS) m_fpgaRevision = value;
}

bool Micro::RTARequiresRestart() {
  // A restart is assumed unless a branch rules it out. The first matching branch decides alone.
  bool restart = true;
  const int version = GetFPGAVersion();
  if (m_corsalindPCIe) {
    if (version > 6) {
      unsigned int first = 0, second = 0;
      // Version 7 or later is not enough on this card: the second software number must be at least
      // 437, and a failed query keeps the restart.
      if (GetUpSoftware(&first, &second) == STATUS_SUCCESS && second > 436) restart = false;
    }
  } else if (IsFalcorUltraPresent() || IsCarrowLRPresent() || IsMirelaPresent()) {
    // These must be tested before IsBrevanType, which includes them too and would demand a version
    // above 6.
    restart = false;
  } else if (IsBrevanType()) {
    if (version > 6) restart = false;
  } else if (IsFennickPresent()) {
    if (version >= 8) restart = false;
  } else if (m_classicCard) {
    restart = false;
  }
  m_rtaRequiresRestart = restart;
  return restart;
}

unsigned int Micro::I2CFrontEndControl(unsigned int value) {
  // Hardware support is checked before the value, so earlier revisions answer unsupported even for
  // a bad argument. Elsewhere just 0 and 1 are written.
  if (!LaterICCDRevision()) return STATUS_UNSUPPORTED;
  if (value > 1) return STATUS_PARAM1_INVALID;
  return I2CWrite(Ti2cAddress::EngineFPGA, kFrontEndControlRegister, static_cast<unsigned char>(value));
}
