// The head set-up steps the camera slots' routines run on the controller
// when a camera comes up or its settings are re-read (the USB transport runs
// the Brevan-type one again after a reconnection).
#ifndef KELVO_CONTROLLER_INTERFACES_HEADSETUP_H
#define KELVO_CONTROLLER_INTERFACES_HEADSETUP_H

class AcqData;

class IHeadSetup {
 public:
  virtual ~IHeadSetup() = default;

  // Fills the current slot's cooler limits and the range handed to the
  // controller from the head's cooling type, its EEPROM limits and offset.
  virtual void InitializeTemperatureControl(int coolingType, short minTemp, short maxTemp, char tempOffset) = 0;
  // First DAC set-up of Brevan, Carrow and USB Gatrix heads.
  virtual void InitializeBrevanType(AcqData& acq) = 0;
  // The crop record and the sensor size of the settings for crop mode.
  virtual void SetupCropMode(AcqData& acq) = 0;
  // The vertical and horizontal clock configurations when the head has them.
  virtual void WriteClockConfigsToFPGA(AcqData& acq) = 0;
  // The head's three-character system configuration code.
  virtual void SetSystemConfig(char* config) = 0;
  // Brings a head of the engine-FPGA generation into the state acq
  // describes.
  virtual void PrepareFalcor(AcqData& acq) = 0;
};

#endif
