// What a transport asks of its controller and tells it: the vendor-request
// log, the custom shutter around each exposure, the integrate-on-chip toggle
// and the run-till-abort restarts of its threads, the camera's fire status,
// the gate mode on abort, the firmware reload after a reconnection, the
// acquisition as the controller recorded it, and the card generation the PCI
// transport finds. None of these holds the library's global lock.
#ifndef KELVO_CONTROLLER_INTERFACES_TRANSPORTCONTROLLER_H
#define KELVO_CONTROLLER_INTERFACES_TRANSPORTCONTROLLER_H

class ITransportController {
 public:
  virtual ~ITransportController() = default;

  // Passes one vendor request and its result to the slot's vendor-request log.
  virtual void LogVendorRequest(int request, int value, int index, int length, int direction, const char* data,
                                unsigned int result) = 0;
  // Opens or closes the shutter around an exposure in the custom shutter
  // modes.
  virtual unsigned int SetCustomModeShutter(bool open) = 0;
  // The delay generator's FPGA version read at recalibration (1 until then,
  // and when the read failed); version 101 has no integrate-on-chip toggle.
  virtual int GetGatrixFPGAVersion() = 0;
  // Arms the next integrate-on-chip train of the PCI gated head.
  virtual void ToggleIOC(bool iocEnabled, int trigger) = 0;
  // Whether run-till-abort acquisitions need restarts, and the restarts,
  // made before the card's or camera's frame counter runs out.
  virtual bool IsRTARequiresRestart() = 0;
  virtual void RestartRTA() = 0;
  virtual void RestartUSBRTA() = 0;
  // Fire status of an Ostrel camera: 3 firing, 4 not; 0 for other heads.
  virtual unsigned int GetObixFireStatus(unsigned int* status) = 0;
  // Gate mode 0 to 5 of a gated head (the USB transport's abort sets 5).
  virtual unsigned int SetGateMode(int mode) = 0;
  // USB controller firmware: downloaded when the camera does not run a
  // preloaded version and needs it; true when the camera is ready.
  virtual bool LoadFirmware() = 0;

  // The acquisition as the controller recorded it. Pixels of one stored
  // image (plus one row for a photon-counting CCD in image read mode).
  virtual unsigned int GetDataLength() = 0;
  // The time-scan field of the scan parameter block is 0 or above.
  virtual bool IsTimeScanMode() = 0;
  // Frames of the whole USB acquisition, as the transfer sizing set them.
  virtual unsigned int GetTotalFramesInUSBAcquisition() = 0;
  // The storage mode; the PCI transport reads it when it lends its data
  // buffer.
  virtual int GetStorageMode() = 0;
  // The driver's scan state into state: 0 to 2 no acquisition runs, 3 one
  // runs, 4 the spool fell behind and the acquisition must stop. Answers the
  // transport's failure to read it, state then unknown.
  virtual unsigned int GetScanStatus(unsigned int* state) = 0;
  // Stops the running acquisition; the transport's result.
  virtual unsigned int AbortAcquisition() = 0;

  // The card generation the PCI transport finds when it opens the card.
  virtual void SetCorsalind(bool on) = 0;
  virtual void SetCorsalindPCIe(bool on) = 0;
};

#endif
