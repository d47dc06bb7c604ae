// An outside unit as a unit of the list: its spectrograph device (the unit
// object, which it owns, with the step turret and the configuration record
// read at construction), the factory of its accessory adapters, and the
// unit model that holds them.
#ifndef KELVO_SPECTRO_OUTSIDE_PEXARHARDWARE_H
#define KELVO_SPECTRO_OUTSIDE_PEXARHARDWARE_H

#include <cstddef>

#include "DeviceServer.h"
#include "SpectrographHardware.h"

class TPexarTolvane;
class TCorvellaPexarStepTurret;
class TCorvellaPexarGrating;

class TSpectrographDevice : public TDeviceServer {
 public:
  bool IsPresent() override = 0;
  virtual int SetActive(bool active) = 0;
  virtual bool IsActive() = 0;
  virtual void Load(bool reload) = 0;
  virtual void GetModelNumber(const char*& model) = 0;
  virtual void GetSpectrographSerial(const char*& serial) = 0;
};

class TPexarSpectrographDevice : public TSpectrographDevice {
 public:
  // Takes the unit object over and reads its configuration record.
  explicit TPexarSpectrographDevice(TPexarTolvane* device);
  ~TPexarSpectrographDevice() override;
  bool IsPresent() override;
  int SetActive(bool active) override;
  bool IsActive() override { return mActive; }
  void Load(bool reload) override;
  void GetModelNumber(const char*& model) override;
  void GetSpectrographSerial(const char*& serial) override;
  TPexarTolvane* GetPexarTolvane() { return mDevice; }
  TCorvellaPexarStepTurret* GetStepTurret() { return mTurret; }

 private:
  TPexarTolvane* mDevice;
  bool mActive = false;
  TCorvellaPexarStepTurret* mTurret;
  char mSerial[24] = {};
};

class ISpectrographDeviceFactory {
 public:
  virtual ~ISpectrographDeviceFactory() = default;
  virtual ISpectrographFlipper* CreateFlipper(ISpectrographFlipper::TFlipperPosition position) = 0;
  virtual ISpectrographGrating* CreateGrating() = 0;
  virtual ISpectrographWavelength* CreateWavelength() = 0;
  virtual ISpectrographSlit* CreateSlit(ISpectrographSlit::TSlitPosition position) = 0;
  virtual ISpectrographFilter* CreateFilter() = 0;
  virtual ISpectrographFocusMirror* CreateFocusMirror() = 0;
  virtual ISpectrographShutter* CreateShutter() = 0;
  virtual TSpectrographDevice* CreateCorvella() = 0;
  virtual ISpectrographEEPROM* CreateEeprom() = 0;
  virtual ISpectrographAccessory* CreateAccessory() = 0;
};

// Every object it makes belongs to the caller; the spectrograph device and
// the one grating adapter are handed out as often as asked.
class TPexarFactory : public ISpectrographDeviceFactory {
 public:
  explicit TPexarFactory(TPexarTolvane* device);
  ISpectrographFlipper* CreateFlipper(ISpectrographFlipper::TFlipperPosition position) override;
  ISpectrographGrating* CreateGrating() override;
  ISpectrographWavelength* CreateWavelength() override;
  ISpectrographSlit* CreateSlit(ISpectrographSlit::TSlitPosition position) override;
  ISpectrographFilter* CreateFilter() override;
  ISpectrographFocusMirror* CreateFocusMirror() override;
  ISpectrographShutter* CreateShutter() override;
  TSpectrographDevice* CreateCorvella() override { return mSpectrograph; }
  ISpectrographEEPROM* CreateEeprom() override;
  ISpectrographAccessory* CreateAccessory() override;
  TPexarSpectrographDevice* GetSpectrograph() { return mSpectrograph; }

 private:
  TCorvellaPexarGrating* Grating();

  TPexarTolvane* mDevice;
  TPexarSpectrographDevice* mSpectrograph;
  TCorvellaPexarGrating* mGrating = nullptr;
};

class TPexarHardware : public TSpectrographHardware {
 public:
  static constexpr size_t kTextSize = 80;

  // Takes the open unit object over.
  explicit TPexarHardware(TPexarTolvane* device);
  // Closes the unit (writing back a changed record), destroys the adapters
  // and then the spectrograph device they refer to.
  ~TPexarHardware() override;
  void Initialise() override {}

  const char* Maker() const { return mMaker; }
  const char* Model() const { return mModel; }
  const char* Fourth() const { return mFourth; }
  const char* Firmware() const { return mFirmware; }
  TPexarSpectrographDevice* Spectrograph() { return mSpectrograph; }

 private:
  TPexarTolvane* mDevice;
  TPexarSpectrographDevice* mSpectrograph = nullptr;
  char mMaker[kTextSize] = {};
  char mModel[kTextSize] = {};
  char mFourth[kTextSize] = {};
  char mFirmware[kTextSize] = {};
};

#endif
