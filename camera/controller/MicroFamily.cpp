// Camera families and what their engine FPGA can do, from the product id,
// the FPGA version and the head's texts.
#include <cstring>
#include <initializer_list>

#include "Device.h"
#include "I2cAddress.h"
#include "Micro.h"
#include "kelvostatus.h"

namespace {

// Product ids of the digital pre-amp heads.
constexpr int kPellan = 13;
constexpr int kMirela = 14;
constexpr int kFalcorUltraRel1 = 17;
constexpr int kFalcorUltra = 18;
constexpr int kPellanCCD = 21;
constexpr int kCarrowLR = 26;

constexpr unsigned char kReportsVersion2 = 0xEE;
constexpr unsigned char kFrontEndControlRegister = 0xC6;

bool LetterFrom(char c, char first) { return (c >= first && c <= 'Z') || (c >= first + 32 && c <= 'z'); }

}  // namespace

bool Micro::ProductIn(std::initializer_list<int> ids) {
  int id = 0;
  GetProductID(&id);
  for (int candidate : ids)
    if (candidate == id) return true;
  return false;
}

bool Micro::IsDigitalPreAmpPresentImpl(int amplifier) {
  return ProductIn({kPellan, kFalcorUltraRel1, kFalcorUltra, kPellanCCD, kCarrowLR}) ||
         (amplifier == 0 && ProductIn({kMirela}));
}

int Micro::GetFPGAVersionImpl() {
  if (m_ddgPresent != 0 && !IsUSBICCDPresent()) return m_gatrixFPGAVersion;
  return m_fpgaVersion;
}

int Micro::GetFPGARevisionImpl() {
  if (m_ddgPresent != 0 && !IsUSBICCDPresent()) return 0;
  return m_fpgaRevision;
}

bool Micro::LaterICCDRevision() {
  return IsUSBICCDPresent() && mp_hardwareVersion != nullptr && LetterFrom(mp_hardwareVersion[0], 'D');
}

bool Micro::IsDDGLitePresentImpl() { return LaterICCDRevision(); }

int Micro::GetMCPGainDACSizeImpl() { return IsUSBGatrixPresent() || LaterICCDRevision() ? 12 : 8; }
int Micro::GetMCPVoltageDACSizeImpl() { return GetMCPGainDACSize(); }

bool Micro::IsHVFlagPresentImpl() {
  return IsUSBICCDPresent() && mp_hardwareVersion != nullptr && std::strlen(mp_hardwareVersion) >= 2 &&
         LetterFrom(mp_hardwareVersion[1], 'B');
}

bool Micro::IsVacuumCoolingImpl() { return !(IsToviRPresent() && std::strstr(m_headModel, "MONO") != nullptr); }

bool Micro::IsCCDColourImpl() { return mp_headModelCopy != nullptr && std::strstr(mp_headModelCopy, "246") != nullptr; }

int Micro::getTemperatureControlBitsImpl() {
  if (IsUSBGatrixPresent()) {
    auto isA = [](char c) { return c == 'A' || c == 'a'; };
    return isA(m_systemConfig[0]) && isA(m_systemConfig[1]) ? 12 : 0;
  }
  if (IsFalcorUltraPresent() || IsCarrowLRPresent()) return 16;
  return m_falcorGeneration != 0 ? 8 : 0;
}

bool Micro::Is32BitFrameTotalImpl() {
  if (!m_usbDevicePresent) return true;
  if (IsPellanCCDPresent() || IsCarrowXLPresent() || IsCarrowLRPresent()) return true;
  if (IsFalcorUltraPresent()) {
    const int version = GetFPGAVersion();
    return version >= 7 || (version == 6 && GetFPGARevision() >= 16);
  }
  return false;
}

bool Micro::IsIndividualLoadingAvailableImpl() {
  if (!m_usbDevicePresent) return GetFPGAVersion() > 2;
  return (IsBrevanType() || IsOstrelPresent()) && (GetFPGAVersion() >= 3 || IsToviRPresent());
}

bool Micro::IsMultipleImagePerUSBInterruptAvailableImpl() {
  return (IsBrevanType() && GetFPGAVersion() > 2) || (IsFennickPresent() && GetFPGAVersion() > 4);
}

bool Micro::IsUSBanFX3DeviceImpl() {
  if (mp_device == nullptr) return false;
  unsigned short vendor = 0, product = 0, firmware = 0, serial = 0;
  mp_device->GetDeviceDetails(&vendor, &product, &firmware, &serial);
  return mp_device->IsFX3Device(product);
}

void Micro::RetrieveFPGADetailsImpl() {
  unsigned char value = 0;
  if (I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::MajorVersion, &value) == STATUS_SUCCESS)
    m_fpgaVersion = value == kReportsVersion2 ? 2 : value;
  if (I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::MinorVersion, &value) == STATUS_SUCCESS) m_fpgaRevision = value;
}

bool Micro::RTARequiresRestartImpl() {
  bool restart = true;
  const int version = GetFPGAVersion();
  if (m_corsalindPCIe) {
    if (version > 6) {
      unsigned int first = 0, second = 0;
      if (GetUpSoftware(&first, &second) == STATUS_SUCCESS && second > 436) restart = false;
    }
  } else if (IsFalcorUltraPresent() || IsCarrowLRPresent() || IsMirelaPresent()) {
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

unsigned int Micro::I2CFrontEndControlImpl(unsigned int value) {
  if (!LaterICCDRevision()) return STATUS_UNSUPPORTED;
  if (value > 1) return STATUS_PARAM1_INVALID;
  return I2CWrite(Ti2cAddress::EngineFPGA, kFrontEndControlRegister, static_cast<unsigned char>(value));
}
