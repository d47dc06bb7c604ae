// Which slot, configuration, card and programs the controller has: what the
// code below it reads to tell one camera generation from another.
#ifndef KELVO_CONTROLLER_INTERFACES_CONTROLLERIDENTITY_H
#define KELVO_CONTROLLER_INTERFACES_CONTROLLERIDENTITY_H

class IControllerIdentity {
 public:
  virtual ~IControllerIdentity() = default;

  // The camera slot (0 to 7) the controller serves.
  virtual int SlotIndex() const = 0;
  // The detector INI file the controller was built with.
  virtual const char* GetDetectorINIPath() const = 0;
  // Nonzero when the head is of the engine-FPGA generation.
  virtual int GetFalcor() = 0;
  // [System] DemoMode of the detector INI: nothing is sent to a PCI card and
  // the USB transport answers every request without traffic.
  virtual bool IsDemoMode() = 0;
  // 1 for USB cameras and for PCI hardware of the newer card code.
  virtual int GetCardFlag() = 0;
  // The driver version with 0x0302 in its upper half; the transport's result.
  virtual unsigned int GetVersion(unsigned int* version) = 0;
  // The controller program's version pair (instruction 3), kept in the
  // slot's program version entry.
  virtual unsigned int GetUpSoftware(unsigned int* first, unsigned int* second) = 0;
  // Engine-FPGA registers 0x00 and 0xFF; STATUS_I2C_ERROR when either
  // cannot be read.
  virtual unsigned int GetEngineVersionFromFPGA(unsigned char& major, unsigned char& minor) = 0;
};

#endif
