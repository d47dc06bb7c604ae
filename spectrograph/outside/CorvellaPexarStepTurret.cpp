/*
 * Turns a wavelength and a grating into an absolute step of the drive, and a drive step back into
 * a grating. A wavelength move finds the grating from the drive's position, computes a linear step
 * with TStepperWaveToSteps and folds it into the unit's range before StepAbs. The two port members
 * are shared state: Base reads them, so the moves refresh them before a step is computed.
 */
#include "CorvellaPexarStepTurret.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "CorvellaPexarGratingInfo.h"
#include "PexarTolvane.h"
#include "StepperWaveToSteps.h"

// 0 stands for a failed query; the folds below then add or subtract nothing and pass positions
// through unchanged.
uint64_t TCorvellaPexarStepTurret::TotalSteps() {
  unsigned long steps = 0;
  if (mDevice->GetTotalSteps(steps) != PEXAR_SUCCESS) return 0;
  return steps;
}

void TCorvellaPexarStepTurret::RefreshPorts() {
  int port = 0;
  // A port that cannot be read keeps its last known value.
  if (mDevice->GetExitPort(port) == PEXAR_SUCCESS) mExitPort = port;
  if (mDevice->GetEntrancePort(port) == PEXAR_SUCCESS) mEntrancePort = port;
}

int TCorvellaPexarStepTurret::Base(int grating) {
  // The three come from the unit's record; summed in 64 bits and held to
  // the range of int, so that a damaged record cannot overflow the sum.
  const long long base = static_cast<long long>(mDevice->GetActiveTurretGratingStart(grating - 1)) +
                         mDevice->GetActiveTurretGratingOffset(grating - 1) +
                         mDevice->GetDetectorOffset(mEntrancePort, mExitPort);
  return static_cast<int>(std::min<long long>(std::max<long long>(base, INT_MIN), INT_MAX));
}

// With 1000 steps a turn, -50 becomes 950 and 1020 becomes 20. The input must lie within one turn
// of the unit's range.
int TCorvellaPexarStepTurret::kelvoStepsToPexarSteps(int steps) {
  const long long total = static_cast<long long>(TotalSteps());
  long long s = steps;
  if (s < 0)
    s += total;
  else if (s >= total)
    s -= total;
  return static_cast<int>(s);
}

int TCorvellaPexarStepTurret::pexarStepsToKelvoSteps(int steps) {
  const long long total = static_cast<long long>(TotalSteps());
  const int first = Base(1);
  const int folded = kelvoStepsToPexarSteps(first);
  long long z = steps;
  // The zero order of grating 1 starts the linear turn. With 1000 steps and a base of 100, unit
  // step 50 lies before it and becomes 1050; with a base of -100, folded to 900, unit step 950
  // becomes -50.
  if (first >= 0) {
    if (z < folded) z += total;
  } else if (z >= folded) {
    z -= total;
  }
  return static_cast<int>(z);
}

int TCorvellaPexarStepTurret::MoveTo(int grating, float nm, const float lines[kGratings]) {
  float coefficients[5];
  for (int k = 0; k < 5; ++k) coefficients[k] = mDevice->GetWaveToStepsCoeff(k);
  const uint64_t total = TotalSteps();
  const float amplitude = mDevice->GetSinAmplitude();
  const float phase = mDevice->GetSinPhase();
  const float frequency = mDevice->GetSinFrequency();
  const int offset = Base(grating);
  const int major = std::atoi(mDevice->GetStructureVersion());
  // The wavelength is scaled to a 1200-line grating: 500 nm on 600 lines gives 250.
  const float x = (nm / 1200.0f) * lines[grating - 1];
  const int steps = TStepperWaveToSteps(coefficients, amplitude, phase, frequency, total).ToSteps(x, offset, major);
  const unsigned code = mDevice->StepAbs(kelvoStepsToPexarSteps(steps));
  if (code != PEXAR_SUCCESS) return static_cast<int>(code);
  mDevice->SetCurrentWavelength(nm);
  return 0;
}

int TCorvellaPexarStepTurret::SetWavelength(float nm) {
  int grating = 0;
  const int code = GetGrating(grating);
  if (code != 0) return code;
  RefreshPorts();
  TCorvellaPexarGratingInfo info(mDevice);
  float lines[kGratings];
  for (int g = 0; g < kGratings; ++g) lines[g] = info.GetLines(g);
  return MoveTo(grating, nm, lines);
}

int TCorvellaPexarStepTurret::GetWavelength(float& nm) {
  nm = mDevice->GetCurrentWavelength();
  return 0;
}

int TCorvellaPexarStepTurret::SetGrating(int grating, eWavelengthOption option) {
  if (grating < 1 || grating > kGratings) return PEXAR_INVALID_PARAMETER;
  RefreshPorts();
  TCorvellaPexarGratingInfo info(mDevice);
  float lines[kGratings];
  for (int g = 0; g < kGratings; ++g) lines[g] = info.GetLines(g);
  float nm = 0.0f;
  // Without eKeepWavelength the move goes to 0 nm on the new grating.
  if (option == eKeepWavelength) GetWavelength(nm);
  return MoveTo(grating, nm, lines);
}

int TCorvellaPexarStepTurret::GetGrating(int& grating) {
  int position = 0;
  const unsigned code = mDevice->GetStep(position);
  if (code != PEXAR_SUCCESS) return static_cast<int>(code);
  const int linear = pexarStepsToKelvoSteps(position);
  RefreshPorts();
  // Tried from the highest grating down, so the first base at or below the position wins; this
  // relies on bases that rise with the grating number. With bases 100, 400 and 700, step 450 is
  // grating 2.
  for (int g = kGratings; g >= 1; --g)
    if (linear >= Base(g)) {
      grating = g;
      return 0;
    }
  // Before grating 1's zero order is the end of the turn.
  grating = kGratings;
  return 0;
}

int TCorvellaPexarStepTurret::StepShift(int d) {
  const long long total = static_cast<long long>(TotalSteps());
  int position = 0;
  const unsigned code = mDevice->GetStep(position);
  if (code != PEXAR_SUCCESS) return static_cast<int>(code);
  // The sum is folded back once: from 990 in a turn of 1000, d = 20 gives 1010 and so step 10.
  long long target = static_cast<long long>(position) + d;
  if (target >= total)
    target -= total;
  else if (target < 0)
    target += total;
  return static_cast<int>(mDevice->StepAbs(static_cast<int>(target)));
}

int TCorvellaPexarStepTurret::SetGratingOffset(int grating, int offset) {
  int current = 0;
  // The grating in use is found before the new offset is set, because the offset moves Base and
  // could change the answer.
  const int code = GetGrating(current);
  if (code != 0) return code;
  const int old = mDevice->GetActiveTurretGratingOffset(grating - 1);
  mDevice->SetActiveTurretGratingOffset(grating - 1, offset);
  if (grating == current) {
    const int shifted = StepShift(offset - old);
    if (shifted != 0) return shifted;
  }
  return 0;
}

int TCorvellaPexarStepTurret::GetGratingOffset(int grating, int& offset) {
  offset = mDevice->GetActiveTurretGratingOffset(grating - 1);
  return 0;
}

int TCorvellaPexarStepTurret::SetDetectorOffset(int entrance, int exit, int offset) {
  const int old = mDevice->GetDetectorOffset(entrance, exit);
  mDevice->SetDetectorOffset(entrance, exit, offset);
  // Only the offset of the ports in use enters Base, so for another pair the drive stays where it
  // is.
  if (entrance == mEntrancePort && exit == mExitPort) {
    const int shifted = StepShift(offset - old);
    if (shifted != 0) return shifted;
  }
  return 0;
}

int TCorvellaPexarStepTurret::GetDetectorOffset(int entrance, int exit, int& offset) {
  offset = mDevice->GetDetectorOffset(entrance, exit);
  return 0;
}

int TCorvellaPexarStepTurret::SetCurrentExitPort(int port) {
  if (port < 0 || port > 1) return PEXAR_INVALID_PARAMETER;
  // Holds until RefreshPorts next reads the port from the unit.
  mExitPort = port;
  return 0;
}

int TCorvellaPexarStepTurret::SetCurrentEntrancePort(int port) {
  if (port < 0 || port > 1) return PEXAR_INVALID_PARAMETER;
  mEntrancePort = port;
  return 0;
}
