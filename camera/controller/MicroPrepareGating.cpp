// The per-family helpers of the head preparation: the engine's test pattern
// and the gating device addresses of the USB gated heads, and the exposure
// register backups the preparation drops before it rewrites the registers.
#include "AcqData.h"
#include "I2cAddress.h"
#include "Micro.h"
#include "PhotonCounting.h"
#include "kelvostatus.h"

namespace {

// Sets up the engine's test registers and picks the I2C addresses that gating and gain control
// will use on a USB gated head. The chosen addresses are kept in m_gaterDevice and
// m_mcpGainDacDevice, so preparation must come before code that relies on them. Whether photon
// counting is on decides which test source is programmed, and a missing counting instance counts
// as off.
bool PhotonCountingOn(const AcqData& acq) {
  const TPhotonCounting* counting = acq.GetPhotonCountingInstance();
  return counting != nullptr && counting->GetEnabled();
}

// The bound first must be a capital; it is shifted to lower case for the second range, so 'D'
// accepts D to Z and d to z.
bool IsLetterFrom(char c, char first) { return (c >= first && c <= 'Z') || (c >= first - 'A' + 'a' && c <= 'z'); }

}  // namespace

void Micro::PrepareUSBGatrix(AcqData& acq) {
  const TTestPattern& pattern = acq.mTestPattern;
  if (PhotonCountingOn(acq)) {
    // The source not in use is set to zero in both branches, so a pattern from an earlier
    // preparation does not linger.
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::USBTestPattern, 0);
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::USBPhotonCountingRamp,
             static_cast<unsigned char>(pattern.PhotonCountingTestPattern & 0xFF));
    const uint32_t low = pattern.PhotonCountingRangeLow, high = pattern.PhotonCountingRangeHigh;
    // A burst carries the register first, then the low and high bytes: 0x0123 goes out as 0x23,
    // 0x01. Bits above the sixteenth are dropped.
    const unsigned char minimum[3] = {Ti2cAddress::USBPhotonCountingRampMinimum, static_cast<unsigned char>(low & 0xFF),
                                      static_cast<unsigned char>((low >> 8) & 0xFF)};
    I2CBurstWrite(Ti2cAddress::EngineFPGA, 3, minimum);
    const unsigned char maximum[3] = {Ti2cAddress::USBPhotonCountingRampMaximum,
                                      static_cast<unsigned char>(high & 0xFF),
                                      static_cast<unsigned char>((high >> 8) & 0xFF)};
    I2CBurstWrite(Ti2cAddress::EngineFPGA, 3, maximum);
  } else {
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::USBTestPattern,
             static_cast<unsigned char>(pattern.TestPattern & 0xFF));
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::USBPhotonCountingRamp, 0);
  }
  m_gaterDevice = Ti2cAddress::USBGatrixGateMode;
  m_mcpGainDacDevice = Ti2cAddress::USBGatrix12BitGainDAC;
}

int Micro::PrepareUSBICCD(AcqData& acq) {
  if (IsUSBICCDPresent() && mp_hardwareVersion != nullptr) {
    const char letter = mp_hardwareVersion[0];
    // Letter C and the letters after it differ only in the gain DAC address. Any other letter
    // leaves both addresses as they were.
    if (letter == 'c' || letter == 'C') {
      m_mcpGainDacDevice = Ti2cAddress::USBICCDGainDAC;
      m_gaterDevice = Ti2cAddress::EngineFPGA;
    } else if (IsLetterFrom(letter, 'D')) {
      m_mcpGainDacDevice = Ti2cAddress::USBICCD12BitGainDAC;
      m_gaterDevice = Ti2cAddress::EngineFPGA;
    }
  }
  // Written even when no address was chosen above.
  WriteDDGLiteSettings(acq);
  return 0;
}

unsigned int Micro::deleteObixVariables() {
  m_exposureScaleBackup = TRegisterBackup{};
  m_exposureBackup = TRegisterBackup{};
  m_delayScaleBackup = TRegisterBackup{};
  m_delayBackup = TRegisterBackup{};
  return STATUS_SUCCESS;
}
