// Single settings of the engine FPGA that the controller keeps a copy of,
// so an unchanged setting is not sent again, and the controller settings
// that go with them.
#include "AcqData.h"
#include "Device.h"
#include "I2cAddress.h"
#include "Micro.h"
#include "MicroTrace.h"
#include "kelvostatus.h"

namespace {

// Valid selections are 0, 1 and 2; WriteADCMuxSelectToFPGA refuses larger ones before it looks at
// its cache.
constexpr unsigned int kADCMuxSelections = 3;

// Low and High split the lower 16 bits for the byte-wise registers: 0x1234 gives 0x34 and 0x12.
unsigned char Low(unsigned int value) { return static_cast<unsigned char>(value & 0xFF); }
unsigned char High(unsigned int value) { return static_cast<unsigned char>((value >> 8) & 0xFF); }

}  // namespace

unsigned int Micro::writeDamageWarningThresholdToFPGA(unsigned int threshold) {
  // Compared as a signed 64-bit number, so a negative cache value matches no threshold and forces
  // a write.
  if (m_damageThresholdCache == static_cast<int64_t>(threshold)) return STATUS_SUCCESS;
  const unsigned char image[3] = {Ti2cAddress::USBAntiAgeingThreshold, Low(threshold), High(threshold)};
  unsigned int status = I2CBurstWrite(Ti2cAddress::EngineFPGA, 3, image);
  if (status != STATUS_SUCCESS) return status;
  // The read-back needs the register selected first, which the one-byte write does; the two-byte
  // read then returns the threshold, low byte first.
  unsigned char reg = Ti2cAddress::USBAntiAgeingThreshold;
  unsigned char back[2] = {0, 0};
  status = I2CBurstWrite(Ti2cAddress::EngineFPGA, 1, &reg);
  if (status == STATUS_SUCCESS) status = I2CBurstRead(Ti2cAddress::EngineFPGA, 2, back);
  // A read that failed or came back different leaves the cache, so the next
  // call writes the threshold again.
  if (status != STATUS_SUCCESS || back[0] != image[1] || back[1] != image[2]) return STATUS_I2C_ERROR;
  m_damageThresholdCache = threshold;
  return STATUS_SUCCESS;
}

// Caches on the write status alone, with no read-back. A failed write leaves the cache, so the
// same type is sent again next time. An unchanged type reports success without touching the bus.
unsigned int Micro::writeAmplifierTypeToFPGA(unsigned int type) {
  unsigned int status = STATUS_SUCCESS;
  if (m_amplifierTypeCache != static_cast<int64_t>(type)) {
    const unsigned char image[2] = {Ti2cAddress::OutputAmplifierSelect, static_cast<unsigned char>(type)};
    status = I2CBurstWrite(Ti2cAddress::EngineFPGA, 2, image);
    if (status == STATUS_SUCCESS) m_amplifierTypeCache = type;
  }
  KELVO_TRACE("Output Amplifier Selection I2C Write ReturnCode[ %d ]\n", static_cast<int>(status));
  return status;
}

unsigned int Micro::writeImageSizeToFPGA(unsigned int width, unsigned int height) {
  unsigned int status = STATUS_SUCCESS;
  // Either dimension changing sends both, as they share one register image. A size of 1024 by 256
  // goes out as 0x00, 0x04, 0x00, 0x01 after the register number.
  if (m_imageWidthCache != static_cast<int64_t>(width) || m_imageHeightCache != static_cast<int64_t>(height)) {
    const unsigned char image[5] = {Ti2cAddress::ImageSize, Low(width), High(width), Low(height), High(height)};
    status = I2CBurstWrite(Ti2cAddress::EngineFPGA, 5, image);
    if (status == STATUS_SUCCESS) {
      // The register answers its four bytes from the address just written.
      unsigned char back[4] = {0, 0, 0, 0};
      status = I2CBurstRead(Ti2cAddress::EngineFPGA, 4, back);
      if (status == STATUS_SUCCESS) {
        for (int i = 0; i < 4; ++i)
          if (back[i] != image[1 + i]) status = STATUS_I2C_ERROR;
      }
      // The pair is cached only after all four bytes came back as sent. A failed write, failed
      // read or mismatch keeps the old pair, and the next call with this size tries again.
      if (status == STATUS_SUCCESS) {
        m_imageWidthCache = width;
        m_imageHeightCache = height;
      }
    }
  }
  KELVO_TRACE("Image Size I2C Write ReturnCode[ %d ]\n", static_cast<int>(status));
  return status;
}

// Takes no argument: the wanted selection is m_adcMuxStatus, which must be set before the call. An
// invalid selection sends nothing and leaves the cache alone.
unsigned int Micro::WriteADCMuxSelectToFPGA() {
  unsigned int status = STATUS_SUCCESS;
  if (m_adcMuxStatus >= kADCMuxSelections) {
    status = STATUS_PARAM1_INVALID;
  } else if (m_adcMuxCache != static_cast<int64_t>(m_adcMuxStatus)) {
    const unsigned char image[2] = {Ti2cAddress::ADCMuxSelect, static_cast<unsigned char>(m_adcMuxStatus)};
    status = I2CBurstWrite(Ti2cAddress::EngineFPGA, 2, image);
    if (status == STATUS_SUCCESS) m_adcMuxCache = m_adcMuxStatus;
  }
  KELVO_TRACE("ADC Mux Select I2C Write ReturnCode[ %d ]\n", static_cast<int>(status));
  return status;
}

void Micro::SetAppVersion(unsigned int first, unsigned int second, unsigned int third, unsigned int fourth) {
  m_appVersion[0] = first;
  m_appVersion[1] = second;
  m_appVersion[2] = third;
  m_appVersion[3] = fourth;
}

unsigned int Micro::SetPhotonCounting(unsigned int first, unsigned int second, unsigned int third) {
  // Without a device there is nothing to forward to; otherwise the device's own status is
  // returned.
  if (mp_device == nullptr) return STATUS_DEVICE_NOT_OPEN;
  return mp_device->SetPhotonCounting(first, second, third);
}

int Micro::WriteDDGLiteSettings(AcqData& acq) {
  if (!IsDDGLitePresent()) return 0;
  const TDDGLiteSettings& settings = acq.mDDGLiteSettings;
  // The order matters. The global control byte and every channel's control byte are zeroed before
  // any delay or width is changed, so new values are not loaded under an old control setting.
  SetDDGLiteGlobalControlByte(0);
  for (unsigned int channel = 0; channel < TDDGLiteSettings::CHANNELS; ++channel) SetDDGLiteControlByte(channel, 0);
  for (unsigned int channel = 0; channel < TDDGLiteSettings::CHANNELS; ++channel) {
    SetDDGLiteInitialDelayDAC(channel, settings.GetInitialDelayDAC(channel));
    SetDDGLitePulseWidthDAC(channel, settings.GetPulseWidthDAC(channel));
    SetDDGLiteInterPulseDelayDAC(channel, settings.GetInterPulseDelayDAC(channel));
    SetDDGLitePulsesPerExposure(channel, settings.GetPulsesPerExposure(channel));
    // Each channel's control byte follows its own delays, widths and pulse count, and the global
    // byte comes last, once all channels are loaded.
    SetDDGLiteControlByte(channel, settings.GetControlByte(channel));
  }
  SetDDGLiteGlobalControlByte(settings.GetGlobalControlByte());
  return 0;
}
