// The pixel calibration of one unit: the unit's optics, grating and centre
// wavelength with the detector's pixel width and count. Nothing is cached;
// a width or count set here replaces the detector's for good.
//
// Codes (0 success): 1 the detector's width query failed, 2 its count query
// failed, 3 the set-up failed (GetCalibration, GetCalibrationConstants); the
// set-up answers the codes of TCalibrationAlgorithm.
#ifndef KELVO_SPECTRO_CALIBRATION_CALIBRATION_H
#define KELVO_SPECTRO_CALIBRATION_CALIBRATION_H

#include "CalibrationAlgorithm.h"

class TDetectorInterface;
class TSpectrographHardware;

class TCalibration {
 public:
  // Neither is owned; the detector is null for units without a camera.
  TCalibration(TDetectorInterface* detector, TSpectrographHardware* unit);

  // Values of 0 or below are ignored.
  void SetPixelWidth(float width);
  void SetNumberPixels(int count);
  // Outputs untouched on failure.
  unsigned int GetPixelWidth(float& width);
  unsigned int GetNumberPixels(int& count);
  // Exceptions of the unit's interfaces propagate.
  unsigned int SetupCalibration(TCalibrationAlgorithm::TConstants& constants);
  // The wavelengths of pixels 1 to min(pixel count, size).
  unsigned int GetCalibration(float* values, int size);
  unsigned int GetCalibrationConstants(float* c0, float* c1, float* c2, float* c3);

 private:
  TDetectorInterface* mDetector;
  TSpectrographHardware* mUnit;
  bool mDetectorPixelWidth;
  bool mDetectorPixelCount;
  float mPixelWidth = 0.0f;
  int mPixelCount = 0;
};

#endif
