// Settings of the DDG Lite pulse generator in the engine FPGA of some USB
// intensified cameras: three channels of pulse trains whose times are held
// as counts of 25 ns, plus one control byte per channel and a global one.
#ifndef KELVO_DDG_LITE_SETTINGS_H
#define KELVO_DDG_LITE_SETTINGS_H

#include <cstdint>
#include <ostream>

class TDDGLiteSettings {
public:
  static const float MIN_INITIAL_DELAY;
  static const float MIN_PULSE_WIDTH;
  static const float MIN_INTERPULSE_DELAY;
  static const float TIME_RESOLUTION;
  static const float MAX_TIME;
  static constexpr uint32_t CHANNELS = 3;

  TDDGLiteSettings();

  // The channel index (0 to 2) is checked by the exported calls.
  uint8_t GetGlobalControlByte() const { return muc_globalControlByte; }
  int SetGlobalControlByte(uint8_t byte) { muc_globalControlByte = byte; return 0; }
  uint8_t GetControlByte(uint32_t index) const { return muc_controlByte[index]; }
  int SetControlByte(uint32_t index, uint8_t byte) { muc_controlByte[index] = byte; return 0; }

  int SetInitialDelay(uint32_t index, float seconds);
  int SetPulseWidth(uint32_t index, float seconds);
  int SetInterPulseDelay(uint32_t index, float seconds);
  int SetPulsesPerExposure(uint32_t index, uint32_t n) { mui32_pulsesPerExposure[index] = n; return 0; }

  float GetInitialDelay(uint32_t index) const { return DDGLiteDACToTime(mui32_initialDelayDAC[index] + 3ULL); }
  float GetPulseWidth(uint32_t index) const { return DDGLiteDACToTime(mui32_pulseWidthDAC[index]); }
  float GetInterPulseDelay(uint32_t index) const { return DDGLiteDACToTime(mui32_interPulseDelayDAC[index] + 2ULL); }

  uint32_t GetInitialDelayDAC(uint32_t index) const { return mui32_initialDelayDAC[index]; }
  uint32_t GetPulseWidthDAC(uint32_t index) const { return mui32_pulseWidthDAC[index]; }
  uint32_t GetInterPulseDelayDAC(uint32_t index) const { return mui32_interPulseDelayDAC[index]; }
  uint32_t GetPulsesPerExposure(uint32_t index) const { return mui32_pulsesPerExposure[index]; }

  // Channel A's pulse period may not be shorter than 800 counts (20 us).
  int ValidateGaterRepRate();

  static int64_t DDGLiteTimeToDAC(float seconds, float minimum, float maximum);
  static float DDGLiteDACToTime(uint64_t count);

  friend std::ostream& operator<<(std::ostream& os, const TDDGLiteSettings& s);

private:
  static uint32_t CountBelow(int64_t count, uint32_t offset);

  uint8_t muc_globalControlByte = 0;
  uint8_t muc_controlByte[CHANNELS] = {0, 0, 0};
  uint32_t mui32_initialDelayDAC[CHANNELS] = {1, 1, 1};
  uint32_t mui32_pulseWidthDAC[CHANNELS] = {1, 1, 1};
  uint32_t mui32_interPulseDelayDAC[CHANNELS] = {1, 1, 1};
  uint32_t mui32_pulsesPerExposure[CHANNELS] = {0, 0, 0};
};

#endif
