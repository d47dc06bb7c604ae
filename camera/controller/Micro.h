// The camera controller of one camera slot, as the transports, the I2C bus
// adapters, the capability object, the pre-amp gain lists and the camera slots
// use it. The controller proper extends this class; every operation is virtual
// so that those users can be exercised against a stand-in controller. The
// operations that are not pure answer as a controller that has no camera
// behind it (no family, no feature, nothing read).
#ifndef KELVO_CONTROLLER_MICRO_H
#define KELVO_CONTROLLER_MICRO_H

#include <cstdint>

#include "DetectorINIReader.h"

class AcqData;
class TDigitalPreAmp;

class Micro : public IDetectorINIController {
 public:
  ~Micro() override = default;

  // Internal I2C bus of the camera (device 0 or above 127 is refused).
  virtual unsigned int I2CWrite(unsigned char device, unsigned char reg, unsigned char value) = 0;
  // Sets *value to 0 first; 20002 when the byte was read.
  virtual unsigned int I2CRead(unsigned char device, unsigned char reg, unsigned char* value) = 0;
  virtual unsigned int I2CBurstWrite(unsigned char device, int length, const unsigned char* data) = 0;
  virtual unsigned int I2CBurstRead(unsigned char device, int length, unsigned char* data) = 0;

  // External I2C bus (the accessory connector); the internal bus on PCI cards.
  virtual unsigned int I2CWriteExternal(unsigned char device, unsigned char reg, unsigned char value) = 0;
  virtual unsigned int I2CReadExternal(unsigned char device, unsigned char reg, unsigned char* value) = 0;
  virtual unsigned int I2CBurstWriteExternal(unsigned char device, int length, const unsigned char* data) = 0;
  virtual unsigned int I2CBurstReadExternal(unsigned char device, int length, unsigned char* data) = 0;

  // Head EEPROM write protection: on 1 protects, any other value unprotects.
  virtual unsigned int I2CEepromProtection(int on) = 0;

  // Gated cameras: FPGA version byte and the integrate-on-chip toggle.
  virtual int GetGatrixFPGAVersion() = 0;
  virtual void ToggleIOC(bool iocEnabled, int trigger) = 0;

  // Custom-mode shutter control, to which both transports forward.
  virtual unsigned int SetCustomModeShutter(bool open) = 0;

  // What the detector INI reader tells the controller and asks of it.
  bool GetUSBDevicePresent() override { return false; }
  void OpenPCIDriver() override {}
  bool IsClassicCard() override { return false; }
  void SetClassicCard(bool) override {}
  bool GetCorsalind() override { return false; }
  void SetFalcor(int) override {}

  // Identity and versions. The product identifier decides the family:
  // 0 and 3 none, 1 Fennick, 5 Brevan, 7 Tovi, 8 Ostrel, 9 USB ICCD,
  // 12 Carrow, 13 Pellan, 14 Mirela, 15 USB Gatrix, 17 and 18 Falcor Ultra,
  // 21 Pellan CCD, 22 Carrow-XL, 26 Carrow LR.
  virtual void GetProductID(int* id) { *id = 0; }
  // The camera's FPGA version byte as read at initialisation.
  virtual int GetFPGAVersion() { return 0; }
  // The controller version bytes: low byte first, then high byte.
  virtual void GetVersion(unsigned int* version) { *version = 0; }

  // Family predicates of the product identifier.
  virtual bool IsMirelaPresent() { return false; }
  virtual bool IsPellanPresent() { return false; }
  virtual bool IsPellanCCDPresent() { return false; }
  virtual bool IsOstrelPresent() { return false; }
  virtual bool IsBrevanType() { return false; }
  virtual bool IsPellanType() { return false; }
  virtual bool IsFalcorUltraPresent() { return false; }
  virtual bool IsCarrowXLPresent() { return false; }
  virtual bool IsUSBGatrixPresent() { return false; }
  virtual bool IsExtraInterruptAvailable() { return false; }

  // Features of the head and controller that the capability object passes on.
  virtual bool IsToviRPresent() { return false; }
  virtual bool IsCCDColour() { return false; }
  virtual bool IsCropModeSupported() { return false; }
  virtual bool IsMultipleImagesPerDMAAvailable() { return false; }
  virtual bool IsHVFlagPresent() { return false; }
  virtual bool IsDDGLitePresent() { return false; }
  virtual bool IsDualPreAmpPresent() { return false; }
  virtual bool IsDefectCorrectionAvailableViaFPGA() { return false; }
  // True when commands may be sent while the camera acquires.
  virtual bool CanTalkWhilstAcquiring() { return false; }
  // Stores non-zero when the camera's external I2C bus is available.
  virtual void IsExternalI2CBusAvailable(unsigned int* available) { *available = 0; }
  // Converts an EM gain register value to the real gain with the head's EM
  // calibration.
  virtual unsigned int EMToReal(AcqData& data, int gain, int* real) {
    (void)data;
    (void)gain;
    *real = 0;
    return 20002;
  }

  // Digital pre-amplifier divider and CDS tables. The Get forms leave the
  // output unchanged for an index outside the table.
  virtual void GetNumberPAGDividers(int* n) { *n = 16; }
  virtual void GetNumberCDSSamples(int* n) { *n = 4; }
  virtual void GetPAGDividers(unsigned int* divider, unsigned int index) { (void)divider, (void)index; }
  virtual void GetCDSSamples(unsigned int* samples, unsigned int index) { (void)samples, (void)index; }
  virtual bool IsDigitalPreAmpPresent(int amplifier) { (void)amplifier; return false; }
  // The controller's digital pre-amp list, created with the controller.
  virtual TDigitalPreAmp* GetDigitalPreAmp() { return nullptr; }

  // Head set-up steps of the camera slots.
  virtual void SetupCropMode(AcqData& acq) { (void)acq; }
  virtual void InitializeTemperatureControl(int coolingType, short high, short low, char offset) {
    (void)coolingType, (void)high, (void)low, (void)offset;
  }
  virtual void InitializeBrevanType(AcqData& acq) { (void)acq; }
  virtual void WriteClockConfigsToFPGA(AcqData& acq) { (void)acq; }
  virtual void SetSystemConfig(char* config) { (void)config; }
  virtual void PrepareFalcor(AcqData& acq) { (void)acq; }

  // Card flag: 1 for USB cameras and for PCI hardware of the newer card
  // code, set by the camera bring-up; the capability object reads it.
  int32_t mCardFlag = 0;
};

#endif
