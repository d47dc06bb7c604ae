// The engine FPGA's exposure registers of a USB camera that cycles through a
// ring of exposures, one per frame: a scale register (clock periods per
// count) and a value register per exposure, and the same pair for the delays
// between exposures. The object picks the smallest scale that expresses the
// longest time, clamps and rounds every exposure to what the registers hold,
// and hands back the adjusted times and the register byte strings
// (register number first, values little-endian).
#ifndef KELVO_TRANSPORT_FPGAEXPOSUREREGISTER_H
#define KELVO_TRANSPORT_FPGAEXPOSUREREGISTER_H

#include <cstdint>
#include <vector>

class TFPGAExposureRegister {
 public:
  // requested and adjusted hold count times in seconds (the caller's arrays);
  // adjusted receives the exposures as the registers will hold them. The
  // variable-scale layout has 2-byte scales and 4-byte exposures; the fixed
  // layout 4-byte scales, 2-byte exposures and three fixed scales. In mode 2
  // the scale and ring-exposure strings carry zeros.
  TFPGAExposureRegister(int mode, int count, float* requested, float* adjusted, float clockPeriodNs, float unused,
                        float readoutTime, bool delaysFromNextExposure, bool variableScaleLayout,
                        float minimumExposure, float defaultDelay);

  int GetBytesPerScale() const { return mBytesPerScale; }
  int GetBytesPerExposure() const { return mBytesPerExposure; }
  // The exposure range of the chosen exposure scale, seconds.
  void GetMinMaxExpForScale(float* minimum, float* maximum) const;
  // Buffers: bytes per scale + 2, and count x bytes per exposure + 2.
  void GetExposureScaleValuesForReg(unsigned char* bytes) const;
  int GetExposureValuesForReg(unsigned char* bytes) const;
  void GetExposureDelayScaleValuesForReg(unsigned char* bytes) const;
  int GetExposureDelayValuesForReg(unsigned char* bytes) const;
  // The minimum external exposure in clock ticks: three bytes; answers 3.
  int GetByteForMinExternalExposure(unsigned int microseconds, unsigned char* bytes) const;

  uint32_t ExposureScale() const { return mExposureScale; }
  uint32_t DelayScale() const { return mDelayScale; }
  const std::vector<float>& Delays() const { return mDelays; }

 private:
  static uint64_t Highest(int bytes) { return bytes >= 4 ? 0xFFFFFFFFull : (1ull << (8 * bytes)) - 1; }
  void Range(uint32_t scale, float* minimum, float* maximum) const;
  uint32_t SmallestScale(float longest) const;
  uint32_t Round(float time, float step, int bytes) const;
  static void PutLittleEndian(unsigned char* out, uint64_t value, int bytes);

  int mMode;
  int mCount;
  float* mRequested;
  float* mAdjusted;
  float mClockPeriod;
  uint32_t mExposureScale = 1;
  uint32_t mDelayScale = 1;
  float mReadoutTime;
  std::vector<float> mDelays;
  float mTick;
  float mExposureStep = 0;
  float mDelayStep = 0;
  float mMinimumExposure;
  int mBytesPerScale;
  int mBytesPerExposure;
  bool mFixedLayout;
  std::vector<uint32_t> mExposureCounts;
  std::vector<uint32_t> mDelayCounts;
};

#endif
