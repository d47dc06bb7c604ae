// The library's single root object; it owns the current list of units.
// Calls on it must not overlap (the library keeps no lock).
#ifndef KELVO_SPECTRO_UNITS_SPECTROGRAPHSDK_H
#define KELVO_SPECTRO_UNITS_SPECTROGRAPHSDK_H

class TSpectrographList;

class TSpectrographSDK {
 public:
  // Creates the object, with no list, on first use.
  static TSpectrographSDK* Instance();
  // Destroys the object and its list; harmless when there is none.
  static void Kill();

  // Destroys and forgets the current list, then builds a new one. An
  // exception from the building propagates; no list is held then.
  void CreateSpectrographList(char* directory);
  // Null when no list is held.
  TSpectrographList* GetSpectrographList() { return mList; }

  // What CreateSpectrographList builds the list with; tests put units of
  // their own in. Null goes back to the list of the units found.
  using TListMaker = TSpectrographList* (*)(char* directory);
  static void SetListMaker(TListMaker maker);

  TSpectrographSDK(const TSpectrographSDK&) = delete;
  TSpectrographSDK& operator=(const TSpectrographSDK&) = delete;

 private:
  TSpectrographSDK() = default;
  ~TSpectrographSDK();

  TSpectrographList* mList = nullptr;
  static TSpectrographSDK* sInstance;
  static TListMaker sListMaker;
};

#endif
