// The sensor compensation coefficients kept in an EEPROM on the camera head
// (Carrow-XL heads), which the controller loads and switches on at start-up.
#ifndef KELVO_HEAD_SENSORCOMPENSATION_H
#define KELVO_HEAD_SENSORCOMPENSATION_H

class TSensorCompensation {
public:
  // Reads the coefficients from the head into the camera; 0 on success.
  int LoadCoeffs();
};

#endif
