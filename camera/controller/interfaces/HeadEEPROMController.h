// What the head EEPROM image and the step that turns it into the slot's
// settings ask of the slot's controller and hand to it: the serial number,
// the cooler's read-out and rate settings, the vernier layout, the master
// file's crop-mode and dump-gate sections, the head's one-time set-ups and
// the few controller commands the EEPROM access needs.
#ifndef KELVO_CONTROLLER_INTERFACES_HEADEEPROMCONTROLLER_H
#define KELVO_CONTROLLER_INTERFACES_HEADEEPROMCONTROLLER_H

class AcqData;

class IHeadEEPROMController {
 public:
  virtual ~IHeadEEPROMController() = default;

  virtual void SetSerial(int serial) = 0;
  // The cooler: sensor and set-point conversions, decimal places, offset.
  virtual void SetTemperatureControl(float readSlope, float readOffset, float writeSlope, float writeOffset) = 0;
  virtual void SetTemperatureDecimalPlaces(unsigned char places) = 0;
  virtual void SetTemperatureOffset(char offset) = 0;
  // Rate control: the set point moves at most step degrees a time while the
  // head is below shutdown. A step outside 1 to 100 becomes 10.
  virtual unsigned int SetTemperatureRate(float step, int shutdown, bool enable) = 0;

  // Vernier bytes per readout speed of this camera: count of them, and
  // whether there is a set per pre-amp gain. Nothing but 0 and false unless
  // the head is of the engine-FPGA generation.
  virtual void GetNumberVerniers(char channelType, int eepromVersion, int* count, bool* perPreAmpGain) = 0;
  // Bytes one vernier entry takes in the head EEPROM and the settings'
  // vernier table: 43, or 63 on Falcor Ultra heads and on Carrow LR heads
  // from structure version 42. A null total is ignored.
  virtual void GetTotalNumberVerniers(int* total) = 0;

  // Sections of the head's master file.
  virtual bool TestCropModeSupported(char* masterFile) = 0;
  virtual bool IsDumpGateAvailable(AcqData* data) = 0;

  // One-time analogue set-up of Ostrel heads.
  virtual void PrepareOstrel(bool toviR, unsigned char usbControl) = 0;
  // Rebuilds the head data store; a layer that cannot be built (a blank
  // bank) leaves the layers below it in place and the rest null.
  virtual void SetupAdditionalDataObjects() = 0;
  // Number of vertical clock amplitudes a Brevan or Carrow head offers,
  // from its reference voltage.
  virtual void GetBrevanTypeVerticalClockVoltage(AcqData& acq) = 0;
  // Drops the soft-trigger check, so the next head preparation makes it
  // again.
  virtual unsigned int DeleteSoftTriggerClassIfExists() = 0;

  // Controller commands of the EEPROM access.
  virtual unsigned int WriteAUXPort(int port, int value) = 0;
  virtual unsigned int KelvoVendorRequest(int request, int value, int index, int length, int direction,
                                          char* data) = 0;
};

#endif
