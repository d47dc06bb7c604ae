// IRIG time codes: 16 bytes per frame as the camera delivers them, kept per
// frame of a complete image and carried in the file's XML footer as hex text
// (each byte in lower-case hex without leading zeros and a ",", then "0,"
// and "|" per frame).
#ifndef KELVO_IMAGE_TIRIGDATAHANDLER_H
#define KELVO_IMAGE_TIRIGDATAHANDLER_H

#include <cstdint>
#include <string>
#include <vector>

class TIRIGDataArray {
 public:
  static constexpr int cmLength = 16;
  TIRIGDataArray() { ResetAllData(); }
  void ResetAllData() {
    for (unsigned char& b : data) b = 0;
  }
  unsigned char data[cmLength];
};

class TIRIGDataHandler {
public:
  TIRIGDataHandler() = default;
  TIRIGDataHandler(const TIRIGDataHandler&) = default;
  TIRIGDataHandler& operator=(const TIRIGDataHandler& other);

  bool GetIRIGAvailablity() const { return mAvailable; }
  void SetIRIGAvailablity(bool available) { mAvailable = available; }
  int GetSeriesLength() const { return mSeriesLength; }
  // A new length drops every code (all zero again); the same length keeps them.
  void SetSeriesLength(int length);
  bool isInRange(int frame) const { return frame >= 0 && frame < mSeriesLength; }

  // Frames count from 0; out-of-range frames are ignored and read all zero.
  void SetIRIGData(int frame, const unsigned char* code);
  TIRIGDataArray GetIRIGData(int frame) const;

  const char* GetAllIRIGDataAsHex();
  const char* GetFrameIRIGDataAsHex(int frame);
  // Keeps and parses the text when the handler holds frames.
  void SetAllIRIGDataAsHex(const char* text);
  void ParseIRIGData();
  static void GetIRIGFrameFromHex(const char* frameText, unsigned char* code);
  static unsigned char HexToByte(const char* text);

  // The time of year a frame's code carries, in the 24-character form of
  // asctime with milliseconds after the seconds; empty when every field is 0
  // or the frame is out of range. The destination takes at least 32 bytes.
  void GetTranslatedIRIGData(char* destination, int frame) const;
  // Day of year (1-based) in *day becomes day of month, *month the month
  // (1-based), for the year given.
  static void DaysToMonths(int* day, int* month, int year);

private:
  static void AppendFrameHex(std::string& text, const TIRIGDataArray& code);

  bool mAvailable = false;
  int mSeriesLength = 0;
  std::vector<TIRIGDataArray> mCodes;
  std::string mAllHex;
  std::string mFrameHex;
};

#endif
