// How an outside unit sets wavelength and grating: by its own commands (the
// built-in strategies here), or by the library's step turret, which moves
// the grating drive to a step position computed from the configuration
// record. Grating numbers count from 1; ports are 0 or 1.
#ifndef KELVO_SPECTRO_OUTSIDE_PEXARMOVESTRATEGIES_H
#define KELVO_SPECTRO_OUTSIDE_PEXARMOVESTRATEGIES_H

class TPexarTolvane;

class TPCorvellaWaveStrategy {
 public:
  virtual int SetWavelength(float nm) = 0;
  virtual int GetWavelength(float& nm) = 0;

 protected:
  ~TPCorvellaWaveStrategy() = default;
};

class TPCorvellaGratingStrategy {
 public:
  // After a grating change: go to zero order, or keep the wavelength.
  enum eWavelengthOption { eZeroOrder = 0, eKeepWavelength = 1 };

  virtual ~TPCorvellaGratingStrategy() = default;
  virtual int SetGrating(int grating, eWavelengthOption option) = 0;
  virtual int GetGrating(int& grating) = 0;
  virtual int SetGratingOffset(int grating, int offset) = 0;
  virtual int GetGratingOffset(int grating, int& offset) = 0;
  virtual int GratingOffsetAutoAdjust();
  virtual int GratingOffsetCancelAutoAdjust();
  virtual int SetDetectorOffset(int entrance, int exit, int offset) = 0;
  virtual int GetDetectorOffset(int entrance, int exit, int& offset) = 0;
};

class TPCorvellaWaveStrategyBuiltIn : public TPCorvellaWaveStrategy {
 public:
  explicit TPCorvellaWaveStrategyBuiltIn(TPexarTolvane* device) : mDevice(device) {}
  virtual ~TPCorvellaWaveStrategyBuiltIn() = default;
  int SetWavelength(float nm) override;
  int GetWavelength(float& nm) override;

 private:
  TPexarTolvane* mDevice;
};

class TPCorvellaGratingStrategyBuiltIn : public TPCorvellaGratingStrategy {
 public:
  explicit TPCorvellaGratingStrategyBuiltIn(TPexarTolvane* device) : mDevice(device) {}
  int SetGrating(int grating, eWavelengthOption option) override;
  int GetGrating(int& grating) override;
  int SetGratingOffset(int grating, int offset) override;
  int GetGratingOffset(int grating, int& offset) override;
  int SetDetectorOffset(int entrance, int exit, int offset) override;
  int GetDetectorOffset(int entrance, int exit, int& offset) override;
  // Moves to the wavelength the unit reports, so a changed offset applies.
  int ResetWavelengthPosition();

 private:
  TPexarTolvane* mDevice;
};

#endif
