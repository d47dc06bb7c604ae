// The library's routines of the sensor compensation table of the current
// camera (Carrow XL heads): read and replace the coefficients of one set,
// move the whole table between the head and memory, and between memory and
// a text file. Not exported.
//
// A set is (temperature, amplifier 0 or 1, bit depth index 0 to 2, pre-amp
// gain index 0 to 2, speed index 0 to 3); the stored temperature nearest to
// the one given (the first on a tie) is used. Its coefficients are 8 for
// each sensor port, ports in order: coefficient arrays hold 8 x 16 floats
// (the table's most ports), of which 8 x the table's port count are read or
// written.
//
// Codes: STATUS_NOT_INITIALISED; STATUS_UNSUPPORTED without the feature;
// STATUS_PARAM2_INVALID to STATUS_PARAM5_INVALID for an amplifier, bit
// depth, pre-amp gain or speed outside the table, STATUS_PARAM6_INVALID for
// a null array, STATUS_PARAM1_INVALID for a null path (nothing touched);
// STATUS_REQUEST_FAILED when no table is held; STATUS_FILE_LOAD_ERROR for a
// stored table that does not read back (ReadFromFile: a missing file);
// STATUS_I2C_ERROR when the head's store cannot be reached;
// STATUS_FILE_SAVE_ERROR for a file that could not be written.
#ifndef KELVO_API_SENSORCOMPENSATIONROUTINES_H
#define KELVO_API_SENSORCOMPENSATIONROUTINES_H

#include "kelvo.h"

constexpr int kSensorCompensationArrayFloats = 8 * 16;

unsigned int SensorCompensation_GetCoefficients(kelvo32 temperature, kelvou32 amplifier, kelvou32 bits,
                                                kelvou32 pag, kelvou32 speed, float* coefficients);
unsigned int SensorCompensation_SetCoefficients(kelvo32 temperature, kelvou32 amplifier, kelvou32 bits,
                                                kelvou32 pag, kelvou32 speed, float* coefficients);
unsigned int SensorCompensation_WriteToEEPROM();
unsigned int SensorCompensation_ReadFromEEPROM();
unsigned int SensorCompensation_ReadFromFile(const char* path);
unsigned int SensorCompensation_SaveToFile(const char* path);

#endif
