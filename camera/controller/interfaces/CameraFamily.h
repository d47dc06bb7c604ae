// Which camera family the slot's controller drives and what its head, engine
// FPGA and transport can do. The product identifier decides the family: 0
// and 3 none, 1 Fennick, 5 Brevan, 7 Tovi, 8 Ostrel, 9 USB ICCD, 12 Carrow,
// 13 Pellan, 14 Mirela, 15 USB Gatrix, 17 and 18 Falcor Ultra, 21 Pellan
// CCD, 22 Carrow-XL, 26 Carrow LR.
#ifndef KELVO_CONTROLLER_INTERFACES_CAMERAFAMILY_H
#define KELVO_CONTROLLER_INTERFACES_CAMERAFAMILY_H

class ICameraFamily {
 public:
  virtual ~ICameraFamily() = default;

  // The transport's product id (a PCI card answers -1); in demo mode the
  // [System] key "ProductID" of the detector INI.
  virtual void GetProductID(int* id) = 0;
  // The gated FPGA's version when a delay generator is present and the
  // camera is not a USB ICCD; else the engine FPGA's.
  virtual int GetFPGAVersion() = 0;

  // Families, by product id.
  virtual bool IsBrevanType() = 0;
  virtual bool IsPellanType() = 0;
  virtual bool IsOstrelPresent() = 0;
  virtual bool IsCarrowPresent() = 0;
  virtual bool IsCarrowXLPresent() = 0;
  virtual bool IsPellanPresent() = 0;
  virtual bool IsPellanCCDPresent() = 0;
  virtual bool IsMirelaPresent() = 0;
  virtual bool IsFalcorUltraPresent() = 0;
  virtual bool IsUSBGatrixPresent() = 0;
  // An Ostrel head of the Tovi R kind (its head preparation decides).
  virtual bool IsToviRPresent() = 0;

  // What the head and its engine FPGA offer.
  virtual bool IsCCDColour() = 0;
  virtual bool IsHVFlagPresent() = 0;
  virtual bool IsDDGLitePresent() = 0;
  virtual bool IsDualPreAmpPresent() = 0;
  virtual bool IsDigitalPreAmpPresent(int amplifier) = 0;
  virtual bool Is16BitCDS() = 0;
  virtual bool IsDefectCorrectionAvailableViaFPGA() = 0;
  virtual bool IsAdditionalADCConfigurable() = 0;
  virtual bool IsExtraInterruptAvailable() = 0;
  virtual bool IsMultipleImagePerUSBInterruptAvailable() = 0;
  virtual bool IsFIFOFullEventSupported() = 0;
  virtual bool IsCropModeSupported() = 0;
  // True when a transfer may carry several images: the transport can size
  // its DMA transfers, or the USB camera packs several images per packet.
  virtual bool IsMultipleImagesPerDMAAvailable() = 0;
  // True for a USB camera that is not a Fennick.
  virtual bool CanTalkWhilstAcquiring() = 0;
  // Stores non-zero when the camera's external I2C bus is available.
  virtual void IsExternalI2CBusAvailable(unsigned int* available) = 0;
  // The all-ports readout mode is selected for the slot's sensor; false
  // without the slot's capability object, the port feature or its settings.
  virtual bool SensorAllPortsModeSelected() = 0;
};

#endif
