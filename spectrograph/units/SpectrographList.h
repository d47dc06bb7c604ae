// Every spectrograph the library drives, found once when the list is built:
// the maker's units on the camera bus first, in the order the bus reports
// them, then the outside maker's units. Calls address units by position.
#ifndef KELVO_SPECTRO_UNITS_SPECTROGRAPHLIST_H
#define KELVO_SPECTRO_UNITS_SPECTROGRAPHLIST_H

class Corvella;
class TCalibration;
class TCorvellaI2CControl;
class TMCDI2CInterfaceWrapper;
class TSpectrographHardware;

class TSpectrographList {
 public:
  struct TSpectrographListItem {
    // 0 unset, 1 a maker's unit on the camera bus, 2 an outside maker's unit.
    int kind = 0;
    Corvella* driver = nullptr;
    TSpectrographHardware* hardware = nullptr;
    TCalibration* calibration = nullptr;
    TMCDI2CInterfaceWrapper* busWrapper = nullptr;
  };

  // Loads the camera library with the configuration directory and builds
  // every unit. An exception while building propagates after everything
  // already built has been released, the camera library last.
  explicit TSpectrographList(char* directory);
  // A list of units made elsewhere, without a camera library (tests): takes
  // over the array (made with new[]) and everything its entries hold.
  TSpectrographList(TSpectrographListItem* items, int count);
  ~TSpectrographList();
  TSpectrographList(const TSpectrographList&) = delete;
  TSpectrographList& operator=(const TSpectrographList&) = delete;

  int GetNumberDevices() const { return mCount; }
  // Null outside the list.
  TSpectrographHardware* GetDevice(int index);
  TCalibration* GetCalibration(int index);
  // Null outside the list and for the outside maker's units.
  Corvella* GetRawCorvella(int index);
  // 0 outside the list.
  int GetKind(int index) const;

 private:
  void Build(char* directory);
  // Entries in index order (calibration, hardware, driver object, bus
  // wrapper: each refers to the next), then the array, then the controller,
  // which shuts the camera library down and unloads it.
  void Release() noexcept;
  bool Valid(int index) const { return index >= 0 && index < mCount; }

  TCorvellaI2CControl* mController = nullptr;
  TSpectrographListItem* mItems = nullptr;
  int mCount = 0;
  // Entries the array holds, built or not; only used while releasing.
  int mAllocated = 0;
};

#endif
