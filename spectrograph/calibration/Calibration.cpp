/*
 * Gathers a unit's optics, current grating and centre wavelength with the detector's pixel width
 * and count, and has TCalibrationAlgorithm turn them into a cubic from pixel to wavelength.
 * SetupCalibration gathers everything anew on each call; GetCalibration and
 * GetCalibrationConstants run it first and fold its failures into code 3. Two flags decide,
 * separately for width and count, between the detector's answer and the value set here.
 */
#include "Calibration.h"

#include <algorithm>

#include "DetectorInterface.h"
#include "SpectrographHardware.h"
#include "WavelengthConversion.h"

namespace {
constexpr unsigned int kWidthFailed = 1;
constexpr unsigned int kCountFailed = 2;
constexpr unsigned int kSetupFailed = 3;

// The detector's answer while asking it, else the value set here.
template <typename T, typename Ask>
unsigned int DetectorOrKept(bool askDetector, T kept, T& out, unsigned int failure, Ask ask) {
  if (!askDetector) {
    out = kept;
    return 0;
  }
  // Asked into a local, so a failed query leaves the caller's output as it was.
  T value{};
  if (ask(value) != 0) return failure;
  out = value;
  return 0;
}

}  // namespace

// Without a detector both flags start false, so the null pointer is not followed. Until the
// setters run, width and count then read as 0 with success, and the algorithm's range checks
// reject them.
TCalibration::TCalibration(TDetectorInterface* detector, TSpectrographHardware* unit)
    : mDetector(detector),
      mUnit(unit),
      mDetectorPixelWidth(detector != nullptr),
      mDetectorPixelCount(detector != nullptr) {}

void TCalibration::SetPixelWidth(float width) {
  // The negated test also ignores NaN.
  if (!(width > 0.0f)) return;
  mPixelWidth = width;
  mDetectorPixelWidth = false;
}

void TCalibration::SetNumberPixels(int count) {
  if (count <= 0) return;
  mPixelCount = count;
  mDetectorPixelCount = false;
}

unsigned int TCalibration::GetPixelWidth(float& width) {
  return DetectorOrKept(mDetectorPixelWidth, mPixelWidth, width, kWidthFailed,
                        [this](float& v) { return mDetector->GetPixelWidth(v); });
}

unsigned int TCalibration::GetNumberPixels(int& count) {
  return DetectorOrKept(mDetectorPixelCount, mPixelCount, count, kCountFailed,
                        [this](int& v) { return mDetector->GetNumberOfPixels(v); });
}

unsigned int TCalibration::SetupCalibration(TCalibrationAlgorithm::TConstants& constants) {
  float width = 0.0f;
  int count = 0;
  unsigned int code = GetPixelWidth(width);
  if (code != 0) return code;
  code = GetNumberPixels(count);
  if (code != 0) return code;
  const float centre = mUnit->GetWavelengthInterface()->GetWavelength();
  float focalLength = 0.0f, angularDeviation = 0.0f, focalTilt = 0.0f;
  mUnit->GetEepromInterface()->GetOpticalParams(focalLength, angularDeviation, focalTilt);
  ISpectrographGrating* grating = mUnit->GetGratingInterface();
  const int g = grating->GetGrating();
  float lines = 0.0f, home = 0.0f, offset = 0.0f;
  const char* blaze = nullptr;
  grating->GetGratingInfo(g, lines, blaze, home, offset);
  // Tilt goes before deviation here, the reverse of GetOpticalParams; both are floats, so the
  // compiler would not catch a swap. The excitation of 0 plays no part for an absolute wavelength.
  return TCalibrationAlgorithm::GetConstants(constants, centre, TWavelengthConversion::WaveTypeAbsolute,
                                             TWavelengthConversion::WaveUnitNanometre, 0.0f, 0, width, count,
                                             focalLength, focalTilt, angularDeviation, lines, false);
}

unsigned int TCalibration::GetCalibration(float* values, int size) {
  TCalibrationAlgorithm::TConstants constants;
  if (SetupCalibration(constants) != 0) return kSetupFailed;
  int count = 0;
  if (GetNumberPixels(count) != 0) return kSetupFailed;
  // Tested after the set-up, so a call with a null array still tells whether the calibration
  // works.
  if (values == nullptr) return 0;
  // With 1024 pixels and size 512, values[0] to values[511] get pixels 1 to 512; a size of 0 or
  // below writes nothing.
  const int m = std::min(count, size);
  for (int i = 0; i < m; ++i) values[i] = constants.ValueFor(static_cast<float>(i + 1));
  return 0;
}

unsigned int TCalibration::GetCalibrationConstants(float* c0, float* c1, float* c2, float* c3) {
  TCalibrationAlgorithm::TConstants constants;
  if (SetupCalibration(constants) != 0) return kSetupFailed;
  if (c0 != nullptr) *c0 = constants.c0;
  if (c1 != nullptr) *c1 = constants.c1;
  if (c2 != nullptr) *c2 = constants.c2;
  if (c3 != nullptr) *c3 = constants.c3;
  return 0;
}
