// The head's gain tables as the controller keeps them: the CDS and PAG
// tables the head EEPROM hands over and the parameter objects read, the
// controller's digital pre-amp gain list, and the EM gain conversions and
// mode.
#ifndef KELVO_CONTROLLER_INTERFACES_GAINTABLES_H
#define KELVO_CONTROLLER_INTERFACES_GAINTABLES_H

class AcqData;
class TDigitalPreAmp;

class IGainTables {
 public:
  virtual ~IGainTables() = default;

  // The tables the EEPROM conversion hands over.
  virtual void SetBrevanCDSControl(char control, char* referenceOffsets, char* samples, int count,
                                   unsigned short* samples16) = 0;
  virtual void SetCDSControl(char control, unsigned short* samples, unsigned short* dividers,
                             unsigned char* pagOffsets, unsigned char* binPagOffsets, short* digitalOffsets,
                             short* binDigitalOffsets) = 0;
  // CDS sample and PAG divider counts and entries (nothing for a null
  // output or an index past the count).
  virtual void GetNumberPAGDividers(int* n) = 0;
  virtual void GetNumberCDSSamples(int* n) = 0;
  virtual void GetPAGDividers(unsigned int* divider, unsigned int index) = 0;
  virtual void GetCDSSamples(unsigned int* samples, unsigned int index) = 0;
  virtual TDigitalPreAmp* GetDigitalPreAmp() = 0;

  // EM gain register value and real gain. The conversions answer 1 (value
  // above 0), 0, -1 (readout index outside the calibration table), -2 (real
  // gain below 1) or -3 (no usable calibration).
  virtual int RealToEM(AcqData& acq, int realGain, int* registerValue) = 0;
  virtual int EMToReal(AcqData& acq, int registerValue, int* realGain) = 0;
  // The EM gain mode of acq (0 to 3), its gain converted to the new mode's
  // form; STATUS_PARAM1_INVALID when the mode is not possible, nothing
  // changed.
  virtual unsigned int SetEMGainMode(AcqData& acq, int mode) = 0;
};

#endif
