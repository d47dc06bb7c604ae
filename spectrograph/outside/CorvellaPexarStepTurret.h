// The library's own wavelength and grating moves of an outside unit: the
// step position of the grating drive is computed from the configuration
// record and the drive moved there ("Step_abs").
//
// Two step coordinates meet here. The unit counts its drive from 0 to T - 1
// around one turn; the record places the zero order of grating g on a linear
// coordinate at base(g) = start + offset + detector offset of the ports in
// use. Configuration values are read afresh for every move.
#ifndef KELVO_SPECTRO_OUTSIDE_CORVELLAPEXARSTEPTURRET_H
#define KELVO_SPECTRO_OUTSIDE_CORVELLAPEXARSTEPTURRET_H

#include <cstdint>

#include "PexarMoveStrategies.h"

class TCorvellaPexarStepTurret : public TPCorvellaWaveStrategy, public TPCorvellaGratingStrategy {
 public:
  static constexpr int kGratings = 3;

  explicit TCorvellaPexarStepTurret(TPexarTolvane* device) : mDevice(device) {}

  int SetWavelength(float nm) override;
  // The wavelength kept in the record.
  int GetWavelength(float& nm) override;
  // Gratings 1 to 3; another number answers 6 and nothing moves.
  int SetGrating(int grating, eWavelengthOption option) override;
  int GetGrating(int& grating) override;
  int SetGratingOffset(int grating, int offset) override;
  int GetGratingOffset(int grating, int& offset) override;
  int SetDetectorOffset(int entrance, int exit, int offset) override;
  int GetDetectorOffset(int entrance, int exit, int& offset) override;

  // 0 or 1; another port answers 6 and is not stored.
  int SetCurrentExitPort(int port);
  int SetCurrentEntrancePort(int port);
  int CurrentExitPort() const { return mExitPort; }
  int CurrentEntrancePort() const { return mEntrancePort; }

  // Linear steps to unit steps: one turn is added or removed at most.
  int kelvoStepsToPexarSteps(int steps);
  // Unit steps to the linear coordinate, which runs one turn from
  // grating 1's zero order.
  int pexarStepsToKelvoSteps(int steps);
  // The zero order of grating g (from 1) of the active turret.
  int Base(int grating);

 private:
  uint64_t TotalSteps();
  void RefreshPorts();
  // Moves the drive to the wavelength on the grating, and keeps the
  // wavelength in the record when the move succeeded.
  int MoveTo(int grating, float nm, const float lines[kGratings]);
  // Moves the drive by d steps around the turn.
  int StepShift(int d);

  TPexarTolvane* mDevice;
  int mExitPort = 0;
  int mEntrancePort = 0;
};

#endif
