// The accessory objects of an outside unit: each turns the calls of its
// interface into commands of the unit object, values of its configuration
// record or a move strategy, and throws TCorvellaException with the unit's
// result code when a command fails. Indexes count from 0 here; the unit
// numbers filters and gratings from 1.
#ifndef KELVO_SPECTRO_OUTSIDE_PEXARADAPTERS_H
#define KELVO_SPECTRO_OUTSIDE_PEXARADAPTERS_H

#include "PexarMoveStrategies.h"
#include "SpectrographInterfaces.h"
#include "StandBy.h"

class TPexarTolvane;
class TPexarSpectrographDevice;
class TCorvellaPexarStepTurret;

class TCorvellaPexarFilter : public ISpectrographFilter {
 public:
  explicit TCorvellaPexarFilter(TPexarTolvane* device) : mDevice(device), mAborter(false) {}
  bool IsPresent() override;
  void SetFilter(int filter) override;
  int GetFilter() override;
  void Reset() override;
  void GetFilterInfo(int filter, char* text, int size) override;
  void SetFilterInfo(int filter, const char* text) override;

 private:
  // Not owned: destroying the adapter leaves the unit object alone, so that object has to stay
  // alive for as long as the adapter is called.
  TPexarTolvane* mDevice;
  TSHMAcquisitionAborter mAborter;
};

class TCorvellaPexarSlit : public ISpectrographSlit {
 public:
  // Positions 0 to 3 drive unit slits 1, 4, 3 and 2; another throws 0.
  TCorvellaPexarSlit(TPexarTolvane* device, TSlitPosition position);
  bool IsPresent() override;
  void SetSlit(float width) override;
  float GetSlit() override;
  void SetSlitMode(const char* mode) override;
  const char* GetSlitMode() override;
  void Reset() override;
  void UnsafeReset() override;
  // A fixed number given without asking the unit, so it stays the same when the slit moves and
  // cannot serve as a position.
  int GetSlitStep() override { return -999999; }
  // Gives the unit's own number and not the position the adapter was built with: position 1 gives
  // 4 and position 3 gives 2.
  int UnitSlit() const { return mSlit; }

 private:
  TPexarTolvane* mDevice;
  TSHMAcquisitionAborter mAborter;
  int mSlit;
  // Zeroed at construction, so it reads as an empty text until something is stored. The 36 bytes
  // hold at most 35 characters and the terminator.
  char mMode[36] = {};
};

class TCorvellaPexarFlipper : public ISpectrographFlipper {
 public:
  TCorvellaPexarFlipper(TPexarTolvane* device, TCorvellaPexarStepTurret* turret, TFlipperPosition position)
      : mDevice(device), mAborter(false), mTurret(turret), mPosition(position) {}
  bool IsPresent() override;
  TPortPosition GetPort() override;
  void SetFlipperPort(TPortPosition port) override;
  void Reset() override;
  bool GetCCDLimits(TPortPosition port, float& low, float& high) override;

 private:
  // Only the value 1 counts as the exit side. The constructor does not check the range, so any
  // other value is taken as not the exit side.
  bool ExitSide() const { return mPosition == 1; }
  TPexarTolvane* mDevice;
  TSHMAcquisitionAborter mAborter;
  TCorvellaPexarStepTurret* mTurret;
  int mPosition;
};

class TCorvellaPexarGrating : public ISpectrographGrating {
 public:
  // Sizes mBlazes with a row for each of gratings 0 to 2; an index has to be below it before it
  // may pick a row.
  static constexpr int kBlazes = 3;
  explicit TCorvellaPexarGrating(TPexarSpectrographDevice* spectrograph);
  void SetGrating(int grating) override;
  int GetGrating() override;
  void Reset() override;
  void UnsafeReset() override;
  int GetNumberGratings() override;
  // Gratings 0 to 2; another gives the blaze "" and throws 1.
  void GetGratingInfo(int grating, float& lines, const char*& blaze, float& home, float& offset) override;
  void SetDetectorOffset(int entrancePort, int exitPort, int offset) override;
  int GetDetectorOffset(int entrancePort, int exitPort) override;
  void SetDetectorOffset(int offset) override;
  int GetDetectorOffset() override;
  void SetGratingOffset(int grating, int offset) override;
  int GetGratingOffset(int grating) override;
  void GratingOffsetAutoAdjust() override;
  void GratingOffsetCancelAutoAdjust() override;
  void SetTurret(int turret) override;
  int GetTurret() override;

 private:
  TPCorvellaGratingStrategy& Strategy();
  void Ports(int& entrance, int& exit);

  // Declared before mSpectrograph and so initialised before it: an initialiser for this pointer
  // has to read the constructor's parameter, as that member has no value yet.
  TPexarTolvane* mDevice;
  TSHMAcquisitionAborter mAborter;
  TPexarSpectrographDevice* mSpectrograph;
  TPCorvellaGratingStrategyBuiltIn mBuiltIn;
  // GetGratingInfo gives the blaze out as a pointer, so the text needs storage that outlasts the
  // call. A row takes 31 characters and the terminator.
  char mBlazes[kBlazes][32];
};

class TCorvellaPexarFocusMirror : public ISpectrographFocusMirror {
 public:
  explicit TCorvellaPexarFocusMirror(TPexarTolvane* device) : mDevice(device), mAborter(false) {}
  bool IsPresent() override;
  void SetMirrorFocus(int steps) override;
  int GetMirrorFocus() override;
  int GetFocusMirrorMaxSteps() override;
  void Reset() override;
  int FocusMirrorAutoFocus() override;
  int FocusMirrorCancelAutoFocus() override;

 private:
  TPexarTolvane* mDevice;
  TSHMAcquisitionAborter mAborter;
};

// Lines 0 to 2 are outputs; the port reading holds the outputs from bit 4.
class TCorvellaPexarAccessory : public ISpectrographAccessory {
 public:
  explicit TCorvellaPexarAccessory(TPexarTolvane* device) : mDevice(device), mAborter(false) {}
  bool IsPresent() override;
  void SetAccessory(int line, bool state) override;
  bool GetAccessoryState(int line) override;

 private:
  TPexarTolvane* mDevice;
  TSHMAcquisitionAborter mAborter;
};

class TCorvellaPexarEeprom : public ISpectrographEEPROM {
 public:
  // Separate from the constant of the same name in the grating adapter, which is 3: grating 5 is a
  // valid index here but throws there.
  static constexpr int kBlazes = 16;
  explicit TCorvellaPexarEeprom(TPexarTolvane* device);
  int GetNumberGratings() override;
  // Gratings 0 to 15; another gives the blaze "" and throws 1.
  void GetGratingInfoEx(int grating, float& lines, const char*& blaze, float& home, float& offset) override;
  void GetGratingInfo(int grating, float& lines, const char*& blaze) override;
  void GetOpticalParams(float& focalLength, float& angularDeviation, float& focalTilt) override;

 private:
  TPexarTolvane* mDevice;
  TSHMAcquisitionAborter mAborter;
  // Rows are half as long as the grating adapter's, 15 characters and the terminator, so a text
  // that fits there may be too long here.
  char mBlazes[kBlazes][16];
};

// Watches the grating adapter, so its clients hear of grating moves too.
class TPexarWavelength : public ISpectrographWavelength, public TDeviceClient {
 public:
  TPexarWavelength(TPexarSpectrographDevice* spectrograph, TCorvellaPexarGrating* grating);
  ~TPexarWavelength() override;
  void SetWavelength(float nm) override;
  float GetWavelength() override;
  // Zero order is wavelength 0, so this is an ordinary move and fails in the same way as
  // SetWavelength.
  void GotoZeroOrder() override { SetWavelength(0.0f); }
  // The comparison is exact: a reading of 0.01 is not zero order. An exception from GetWavelength
  // passes through to the caller.
  bool AtZeroOrder() override { return GetWavelength() == 0.0f; }
  void GetDispersion(float& low, float& high) override;
  void GetDispersionFor(float wavelength, float& low, float& high, int pixel) override;
  void GetDispersionAt(float wavelength, float& low, float& high, int pixels, int firstPixel, int lastPixel) override;
  void GetWavelengthLimits(int grating, float& minimum, float& maximum) override;
  int GetCurrentWaveStepPosition() override { return -999999; }
  void ServerChanged(TDeviceServer* server) override;

 private:
  TPCorvellaWaveStrategy& Strategy();

  // Not passed to the constructor, and initialised before mGrating and mSpectrograph, so its
  // initialiser has to go through the parameters and not through those members.
  TPexarTolvane* mDevice;
  TSHMAcquisitionAborter mAborter;
  TCorvellaPexarGrating* mGrating;
  TPexarSpectrographDevice* mSpectrograph;
  TPCorvellaWaveStrategyBuiltIn mBuiltIn;
};

// No outside unit has a shutter the library drives.
class TPexarShutter : public ISpectrographShutter {
 public:
  explicit TPexarShutter(TPexarTolvane* device) : mDevice(device) {}
  // The one call here that returns. The others throw code 1, even the question
  // InternalShutterAvailable, so a caller has to ask this first.
  bool IsPresent() override { return false; }
  void SetExternalShutter(int) override { throw TCorvellaException(1); }
  int GetExternalShutter() override { throw TCorvellaException(1); }
  bool IsExternalModePossible(int) override { throw TCorvellaException(1); }
  void SetInternalShutter(int) override { throw TCorvellaException(1); }
  int GetInternalShutter() override { throw TCorvellaException(1); }
  bool InternalShutterAvailable() override { throw TCorvellaException(1); }
  void LoadShutterValues() override { throw TCorvellaException(1); }
  void ExternalChange() override { throw TCorvellaException(1); }

 private:
  [[maybe_unused]] TPexarTolvane* mDevice;
};

#endif
