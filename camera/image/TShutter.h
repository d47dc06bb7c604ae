// Shutter settings: the live settings of a camera slot and the shutter record
// of an image header. While dynamic shutter control is off, a mode other than
// open (1), closed (2) or permanently closed (3) is only remembered and comes
// back when control is switched on again.
#ifndef KELVO_IMAGE_TSHUTTER_H
#define KELVO_IMAGE_TSHUTTER_H

#include <istream>
#include <ostream>

class TShutter {
public:
  TShutter() = default;
  TShutter(const TShutter&) = default;
  TShutter& operator=(const TShutter&) = default;

  char GetType() const { return mType; }
  char GetMode() const { return mMode; }
  char GetCustomBgMode() const { return mCustomBgMode; }
  char GetCustomMode() const { return mCustomMode; }
  char GetExternalMode() const { return mExternalMode; }
  char GetExternalType() const { return mExternalType; }
  float GetClosingTime() const { return mClosingTime; }
  float GetOpeningTime() const { return mOpeningTime; }
  float GetFreqLimit() const { return mFreqLimit; }
  bool IsFreqLimitEnabled() const { return mFreqLimitEnabled; }
  bool GetDynamicShutterControl() const { return mDynamicShutterControl; }

  void SetType(char type) { mType = type; }
  void SetExternalMode(char mode) { mExternalMode = mode; }
  void SetExternalType(char type) { mExternalType = type; }
  void SetCustomBgMode(char mode) { mCustomBgMode = mode; }
  void SetCustomMode(char mode) { mCustomMode = mode; }
  void SetClosingTime(float time) { mClosingTime = time; }
  void SetOpeningTime(float time) { mOpeningTime = time; }
  void SetFreqLimit(float limit) { mFreqLimit = limit; }
  void EnableFreqLimit(bool on) { mFreqLimitEnabled = on; }

  void SetMode(char mode);
  void SetDynamicShutterControl(bool on);

  friend std::ostream& operator<<(std::ostream& os, const TShutter& shutter);
  friend std::istream& operator>>(std::istream& is, TShutter& shutter);

private:
  static bool IsFixedMode(char mode) { return mode == 1 || mode == 2 || mode == 3; }

  char mType = 1;
  char mMode = 0;
  char mCustomBgMode = 2;
  char mCustomMode = 0;
  float mClosingTime = 0.0f;
  float mOpeningTime = 0.0f;
  float mFreqLimit = 0.0f;
  bool mFreqLimitEnabled = false;
  char mExternalMode = 0;
  char mExternalType = 1;
  bool mDynamicShutterControl = true;
  char mKeptMode = 0;
};

#endif
