/*
 * Answers line density, blaze and longest wavelength of a grating by asking the unit object afresh
 * on each call; nothing is kept here but the device pointer.
 */
#include "CorvellaPexarGratingInfo.h"

#include <cmath>

#include "KelvoMath.h"
#include "PexarTolvane.h"

float TCorvellaPexarGratingInfo::GetLines(int grating) { return mDevice->GetActiveTurretGratingLines(grating); }

const char* TCorvellaPexarGratingInfo::GetBlaze(int grating) { return mDevice->GetActiveTurretGratingBlaze(grating); }

float TCorvellaPexarGratingInfo::GetMaxWave(int grating) {
  const float lines = mDevice->GetActiveTurretGratingLines(grating);
  if (KelvoUtility::TKelvoMath::IsZero(lines)) return 0.0f;
  // Degrees to radians, as std::cos needs.
  const float angle = static_cast<float>(mDevice->GetAngularDev() * 0.017453292519943278);
  return static_cast<float>(std::cos(static_cast<double>(angle)) * 1732050.75 / lines);
}
