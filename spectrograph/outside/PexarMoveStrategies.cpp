/*
 * Forwards wavelength and grating requests to the unit's own commands and hands the unit's result
 * code back as an int. Offsets take another path: they are stored through the unit object, and
 * ResetWavelengthPosition then sends the unit to its reported wavelength again. The auto-adjust
 * calls of the base class go to the object that OffsetAdjustment() returns.
 */
#include "PexarMoveStrategies.h"

#include "PexarTolvane.h"
#include "StandBy.h"

int TPCorvellaGratingStrategy::GratingOffsetAutoAdjust() {
  OffsetAdjustment().DoOffsetAdjustment();
  return 0;
}

int TPCorvellaGratingStrategy::GratingOffsetCancelAutoAdjust() {
  OffsetAdjustment().CancelOffsetAdjustment();
  return 0;
}

int TPCorvellaWaveStrategyBuiltIn::SetWavelength(float nm) { return static_cast<int>(mDevice->MoveTo(nm)); }

int TPCorvellaWaveStrategyBuiltIn::GetWavelength(float& nm) { return static_cast<int>(mDevice->Position(nm)); }

int TPCorvellaGratingStrategyBuiltIn::SetGrating(int grating, eWavelengthOption option) {
  unsigned code = mDevice->Grating(grating);
  // Homing follows only a successful grating change; with eKeepWavelength no further move is sent
  // from here.
  if (code == PEXAR_SUCCESS && option == eZeroOrder) code = mDevice->GratingHome();
  return static_cast<int>(code);
}

int TPCorvellaGratingStrategyBuiltIn::GetGrating(int& grating) { return static_cast<int>(mDevice->GetGrating(grating)); }

int TPCorvellaGratingStrategyBuiltIn::SetGratingOffset(int grating, int offset) {
  // Callers count gratings from 1, the record from 0: grating 2 is index 1.
  mDevice->SetActiveTurretGratingOffset(grating - 1, offset);
  ResetWavelengthPosition();
  return 0;
}

int TPCorvellaGratingStrategyBuiltIn::GetGratingOffset(int grating, int& offset) {
  offset = mDevice->GetActiveTurretGratingOffset(grating - 1);
  return 0;
}

int TPCorvellaGratingStrategyBuiltIn::SetDetectorOffset(int entrance, int exit, int offset) {
  mDevice->SetDetectorOffset(entrance, exit, offset);
  ResetWavelengthPosition();
  return 0;
}

int TPCorvellaGratingStrategyBuiltIn::GetDetectorOffset(int entrance, int exit, int& offset) {
  offset = mDevice->GetDetectorOffset(entrance, exit);
  return 0;
}

int TPCorvellaGratingStrategyBuiltIn::ResetWavelengthPosition() {
  float nm = 0.0f;
  unsigned code = mDevice->Position(nm);
  // A failed position query ends here, before any move is sent.
  if (code == PEXAR_SUCCESS) code = mDevice->MoveTo(nm);
  return static_cast<int>(code);
}
