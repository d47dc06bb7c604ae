// What reading the detector INI needs of the slot's camera controller; the
// controller implements it, the reader calls it.
#ifndef KELVO_CORE_DETECTORINICONTROLLER_H
#define KELVO_CORE_DETECTORINICONTROLLER_H

class IDetectorINIController {
public:
  virtual ~IDetectorINIController() = default;
  // True when the controller drives a USB camera.
  virtual bool GetUSBDevicePresent() = 0;
  virtual void OpenPCIDriver() = 0;
  // True for a first-generation PCI card.
  virtual bool IsClassicCard() = 0;
  virtual void SetClassicCard(bool classic) = 0;
  virtual bool GetCorsalind() = 0;
  // The controller's copy of the head's bFalcor flag.
  virtual void SetFalcor(int falcor) = 0;
};

#endif
