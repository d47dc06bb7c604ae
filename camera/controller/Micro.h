// The camera controller of one camera slot, as the transports, the I2C bus
// adapters, the capability object, the pre-amp gain lists and the camera slots
// use it. Every operation is virtual so that those users can be exercised
// against test doubles; every one is pure until the controller proper
// implements it, so a controller that misses an operation does not build.
#ifndef KELVO_CONTROLLER_MICRO_H
#define KELVO_CONTROLLER_MICRO_H

#include <cstdint>
#include <istream>

#include "DetectorINIController.h"

class AcqData;
class TDigitalPreAmp;

class Micro : public IDetectorINIController {
 public:
  ~Micro() override = default;

  // Internal I2C bus of the camera (device 0 or above 127 is refused).
  virtual unsigned int I2CWrite(unsigned char device, unsigned char reg, unsigned char value) = 0;
  // Sets *value to 0 first; STATUS_SUCCESS when the byte was read.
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

  // Identity and versions. The product identifier decides the family:
  // 0 and 3 none, 1 Fennick, 5 Brevan, 7 Tovi, 8 Ostrel, 9 USB ICCD,
  // 12 Carrow, 13 Pellan, 14 Mirela, 15 USB Gatrix, 17 and 18 Falcor Ultra,
  // 21 Pellan CCD, 22 Carrow-XL, 26 Carrow LR.
  virtual void GetProductID(int* id) = 0;
  // The camera's FPGA version byte as read at initialisation.
  virtual int GetFPGAVersion() = 0;
  // The controller version bytes: low byte first, then high byte.
  virtual void GetVersion(unsigned int* version) = 0;

  // Family predicates of the product identifier.
  virtual bool IsMirelaPresent() = 0;
  virtual bool IsPellanPresent() = 0;
  virtual bool IsPellanCCDPresent() = 0;
  virtual bool IsOstrelPresent() = 0;
  virtual bool IsBrevanType() = 0;
  virtual bool IsPellanType() = 0;
  virtual bool IsFalcorUltraPresent() = 0;
  virtual bool IsCarrowXLPresent() = 0;
  virtual bool IsUSBGatrixPresent() = 0;
  virtual bool IsExtraInterruptAvailable() = 0;

  // Features of the head and controller that the capability object passes on.
  virtual bool IsToviRPresent() = 0;
  virtual bool IsCCDColour() = 0;
  virtual bool IsCropModeSupported() = 0;
  virtual bool IsMultipleImagesPerDMAAvailable() = 0;
  virtual bool IsHVFlagPresent() = 0;
  virtual bool IsDDGLitePresent() = 0;
  virtual bool IsDualPreAmpPresent() = 0;
  virtual bool IsDefectCorrectionAvailableViaFPGA() = 0;
  // True when commands may be sent while the camera acquires.
  virtual bool CanTalkWhilstAcquiring() = 0;
  // Stores non-zero when the camera's external I2C bus is available.
  virtual void IsExternalI2CBusAvailable(unsigned int* available) = 0;
  // Converts an EM gain register value to the real gain with the head's EM
  // calibration.
  virtual unsigned int EMToReal(AcqData& data, int gain, int* real) = 0;

  // Digital pre-amplifier divider and CDS tables. The Get forms leave the
  // output unchanged for an index outside the table.
  virtual void GetNumberPAGDividers(int* n) = 0;
  virtual void GetNumberCDSSamples(int* n) = 0;
  virtual void GetPAGDividers(unsigned int* divider, unsigned int index) = 0;
  virtual void GetCDSSamples(unsigned int* samples, unsigned int index) = 0;
  virtual bool IsDigitalPreAmpPresent(int amplifier) = 0;
  // The controller's digital pre-amp list, created with the controller.
  virtual TDigitalPreAmp* GetDigitalPreAmp() = 0;

  // Head set-up steps of the camera slots.
  virtual void SetupCropMode(AcqData& acq) = 0;
  virtual void InitializeTemperatureControl(int coolingType, short high, short low, char offset) = 0;
  virtual void InitializeBrevanType(AcqData& acq) = 0;
  virtual void WriteClockConfigsToFPGA(AcqData& acq) = 0;
  virtual void SetSystemConfig(char* config) = 0;
  virtual void PrepareFalcor(AcqData& acq) = 0;

  // A head data store entry as a new stream that the caller owns: the entry
  // whose key is the file name and extension of path (at most 31
  // characters). Null when the store is not enabled or present for the slot,
  // the key is 32 characters or longer, or the entry cannot be read.
  virtual std::istream* GetPatternFileStreamFromCamera(char* path) = 0;
  // Generation of a PCI controller card (the newer card, its PCIe variant);
  // the PCI transport tells the controller once, when it opens the driver.
  virtual void SetCorsalind(bool on) = 0;
  virtual void SetCorsalindPCIe(bool on) = 0;
  // Storage mode; the PCI transport reads it when it lends its data buffer.
  virtual void SetStorageMode(int mode) = 0;
  virtual int GetStorageMode() = 0;
  // Restarts a run-till-abort acquisition of a PCI card before the card's
  // frame counter runs out.
  virtual void RestartRTA() = 0;
  // Services the USB transport calls.
  // Pixels of one frame as the camera sends it (no metadata words).
  virtual unsigned int GetDataLength() = 0;
  virtual bool IsTimeScanMode() = 0;
  // The USB data path: frames the whole acquisition sends; whether the
  // camera sends several frames per bulk transfer; whether a run-till-abort
  // acquisition must be restarted before the camera's frame counter runs
  // out, and the restart itself.
  virtual unsigned int GetTotalFramesInUSBAcquisition() = 0;
  virtual bool IsMultipleImagePerUSBInterruptAvailable() = 0;
  virtual bool IsRTARequiresRestart() = 0;
  virtual void RestartUSBRTA() = 0;
  // Downloads the USB controller firmware again (after the camera came back).
  virtual unsigned int LoadFirmware() = 0;
  virtual bool IsFIFOFullEventSupported() = 0;
  // Fire status of an Ostrel camera; 4 means not firing.
  virtual unsigned int GetObixFireStatus(unsigned int* status) = 0;
  virtual unsigned int SetGateMode(int mode) = 0;
  // Passes one vendor request and its result to the slot's vendor-request log.
  virtual void LogVendorRequest(int request, int value, int index, int length, int direction, const char* data,
                                unsigned int result) = 0;

  // Card flag: 1 for USB cameras and for PCI hardware of the newer card
  // code, set by the camera bring-up; the capability object reads it.
  int32_t mCardFlag = 0;
  // [System] DemoMode of the detector INI, read when the controller is built:
  // the USB transport then answers every request without traffic.
  bool mDemoMode = false;
  // The head's Falcor-family flag (bFalcor): the PCI transport sets it when it
  // opens the driver, clears it for a classic card, and reads it in its reset
  // and signal thread; run-till-abort acquisitions restart at each multiple
  // of the camera's frame counter range.
  bool m_falcorGeneration = false;
};

#endif
