// Shutter settings: the live settings of a camera slot and the record the
// image header carries.
#ifndef KELVO_IMAGE_TSHUTTER_H
#define KELVO_IMAGE_TSHUTTER_H

class TShutter {
public:
  char GetType() const { return Type; }
  char GetMode() const { return Mode; }
  char GetCustomBgMode() const { return CustomBgMode; }
  char GetCustomMode() const { return CustomMode; }
  char GetExternalMode() const { return ExternalMode; }
  char GetExternalType() const { return ExternalType; }
  float GetClosingTime() const { return ClosingTime; }
  float GetOpeningTime() const { return OpeningTime; }
  float GetFreqLimit() const { return FreqLimit; }
  bool IsFreqLimitEnabled() const { return mFreqLimitEnabled; }
  bool GetDynamicShutterControl() const { return DynamicShutterControl; }

  void SetType(char v) { Type = v; }
  void SetExternalMode(char v) { ExternalMode = v; }
  void SetExternalType(char v) { ExternalType = v; }
  void SetCustomBgMode(char v) { CustomBgMode = v; }
  void SetCustomMode(char v) { CustomMode = v; }
  void SetClosingTime(float v) { ClosingTime = v; }
  void SetOpeningTime(float v) { OpeningTime = v; }
  void SetFreqLimit(float v) { FreqLimit = v; }
  void EnableFreqLimit(bool on) { mFreqLimitEnabled = on; }

  // While dynamic control is off only the plain modes 1 to 3 become active;
  // any other mode is kept for when control comes back on.
  void SetMode(char m) {
    if (!DynamicShutterControl && m != 1 && m != 2 && m != 3)
      mKeptMode = m;
    else
      Mode = m;
  }

  void SetDynamicShutterControl(bool v) {
    if (DynamicShutterControl && !v) {
      mKeptMode = Mode;
      if (Mode != 1 && Mode != 2 && Mode != 3) Mode = 2;
    } else if (!DynamicShutterControl && v) {
      Mode = mKeptMode;
    }
    DynamicShutterControl = v;
  }

private:
  char Type = 1;
  char Mode = 0;
  char CustomBgMode = 2;
  char CustomMode = 0;
  float ClosingTime = 0;
  float OpeningTime = 0;
  float FreqLimit = 0;
  bool mFreqLimitEnabled = false;
  char ExternalMode = 0;
  char ExternalType = 1;
  bool DynamicShutterControl = true;
  char mKeptMode = 0;
};

#endif
