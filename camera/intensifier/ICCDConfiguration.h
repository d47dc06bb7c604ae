// Gating settings of an intensified camera: gate, external outputs,
// integrate-on-chip pulse train, per-frame steps and the per-frame command
// texts. Every time is an unsigned 64-bit count of picoseconds.
//
// This model is also compiled into the 32-bit reader library: it uses only
// fixed-width integer types in anything that is stored or streamed.
#ifndef KELVO_ICCD_CONFIGURATION_H
#define KELVO_ICCD_CONFIGURATION_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class TDDGTime {
public:
  TDDGTime() = default;
  explicit TDDGTime(uint64_t ps) : mu64_time(ps) {}
  uint64_t GetU64TimePS() const { return mu64_time; }
  void SetU64TimePS(uint64_t ps) { mu64_time = ps; }
  bool operator==(const TDDGTime& o) const { return mu64_time == o.mu64_time; }
  bool operator!=(const TDDGTime& o) const { return !(*this == o); }

private:
  uint64_t mu64_time = 0;
};

// A width and a delay, in this order.
struct __DDGTimingPair {
  TDDGTime width;
  TDDGTime delay;
  bool operator==(const __DDGTimingPair& o) const { return delay == o.delay && width == o.width; }
  bool operator!=(const __DDGTimingPair& o) const { return !(*this == o); }
};

class TGaterSetting {
public:
  enum TGateMode : int32_t {};

  static const uint64_t mui_minWidth;
  static const uint64_t mui_maxWidth;

  __DDGTimingPair& GetTime() { return m_time; }
  const __DDGTimingPair& GetTime() const { return m_time; }
  TGateMode GetMode() const { return m_mode; }
  void SetMode(TGateMode mode) { m_mode = mode; }
  uint32_t GetGain() const { return mui32_gain; }

  bool operator==(const TGaterSetting& o) const {
    return mui32_gain == o.mui32_gain && m_mode == o.m_mode && m_time == o.m_time;
  }
  bool operator!=(const TGaterSetting& o) const { return !(*this == o); }

private:
  __DDGTimingPair m_time;
  TGateMode m_mode = TGateMode(5);
  uint32_t mui32_gain = 0;
};

class TDDGExtOutSetting {
public:
  enum TTTLPolarity : int32_t { Positive = 0, Negative = 1 };

  static const uint64_t mui_minWidth;
  static const uint64_t mui_maxWidth;

  explicit TDDGExtOutSetting(uint32_t outputs = 0);

  uint32_t GetNumberOfExternalOutputs() const { return mui32_noOfExternalChannels; }
  // The index is the caller's to keep below the output count.
  bool GetEnabled(uint32_t i) const { return mpb_enabled[i] != 0; }
  void SetEnabled(uint32_t i, bool flag) { mpb_enabled[i] = flag ? 1 : 0; }
  __DDGTimingPair& GetTime(uint32_t i) { return m_times[i]; }
  const __DDGTimingPair& GetTime(uint32_t i) const { return m_times[i]; }
  TTTLPolarity GetPolarity(uint32_t i) const { return m_externalOutputPolarity[i]; }
  void SetPolarity(uint32_t i, TTTLPolarity p) { m_externalOutputPolarity[i] = p; }

  bool operator==(const TDDGExtOutSetting& o) const;
  bool operator!=(const TDDGExtOutSetting& o) const { return !(*this == o); }

private:
  uint32_t mui32_noOfExternalChannels;
  std::vector<uint8_t> mpb_enabled;
  std::vector<__DDGTimingPair> m_times;
  std::vector<TTTLPolarity> m_externalOutputPolarity;
};

class TIOCSetting {
public:
  TIOCSetting();

  bool GetEnabled() const { return mb_enabled; }
  void SetEnabled(bool flag) { mb_enabled = flag; }
  uint32_t GetNoOfPulses() const { return mui32_noOfPulses; }
  void SetNoOfPulses(uint32_t n) { mui32_noOfPulses = n; }
  uint32_t GetActualNoOfPulses() const { return mui32_actualNoOfPulses; }
  void SetActualNoOfPulses(uint32_t n) { mui32_actualNoOfPulses = n; }
  uint32_t GetTrigger() const { return mui32_trigger; }
  void SetTrigger(uint32_t t) { mui32_trigger = t; }
  uint32_t GetActualTrigger() const { return mui32_actualTrigger; }
  void SetActualTrigger(uint32_t t) { mui32_actualTrigger = t; }

  // Requested period, held within [minimum period, maximum period].
  const TDDGTime& GetPeriod() const { return m_period; }
  void SetPeriod(uint64_t ps);
  void SetFrequency(double hz);
  double GetFrequency() const;

  // What the last upload used; stored as given.
  const TDDGTime& GetActualPeriod() const { return m_actualPeriod; }
  void SetActualPeriod(uint64_t ps) { m_actualPeriod.SetU64TimePS(ps); }
  void SetActualFrequency(double hz);
  double GetActualFrequency() const;

  uint64_t GetResolution() const { return mui64_resolution; }
  // A resolution of 0 is refused (returns false): the period must stay a
  // multiple of it.
  bool SetResolution(uint64_t ps);
  uint64_t GetMinPeriod() const { return mui64_minPeriod; }
  void SetMinPeriod(uint64_t ps);
  uint64_t GetMaxPeriod() const { return mui64_maxPeriod; }
  void SetMaxPeriod(uint64_t ps);
  double GetMinFrequency() const { return md_minFrequency; }
  double GetMaxFrequency() const { return md_maxFrequency; }

  bool operator==(const TIOCSetting& o) const;
  bool operator!=(const TIOCSetting& o) const { return !(*this == o); }

private:
  bool mb_enabled = false;
  uint32_t mui32_noOfPulses = 1;
  uint32_t mui32_actualNoOfPulses = 1;
  uint32_t mui32_trigger = 1;
  uint32_t mui32_actualTrigger = 0;
  TDDGTime m_actualPeriod;
  TDDGTime m_period;
  uint64_t mui64_resolution = 20;
  uint64_t mui64_minPeriod = 2000000ULL;
  uint64_t mui64_maxPeriod = 100000000000000ULL;
  double md_minFrequency;
  double md_maxFrequency;
};

class TDDGStepSetting {
public:
  enum TStepMode : int32_t { Constant = 0, Exponential = 1, Logarithmic = 2, Linear = 3, NoStep = 100 };
  static const double MAX_COMPARE_RESIDUAL;

  TStepMode GetMode() const { return m_mode; }
  void SetMode(TStepMode mode) { m_mode = mode; }
  void SetCoefficients(TStepMode mode, double c1, double c2);
  void GetCoefficients(TStepMode mode, double& c1, double& c2) const;
  void GetCoefficients(double& c1, double& c2) const { GetCoefficients(m_mode, c1, c2); }

  // Offset in picoseconds added to the gate delay or width of a frame
  // (frames counted from 1).
  int64_t GetIncrement(uint32_t frame) const;

  // The offsets of frames 1, 2, 3, ... in one pass, for callers that walk a
  // whole series: the n-th Next() equals GetIncrement(n) exactly (the same
  // terms added in the same order, the same saturation), at the cost of one
  // term instead of n. It copies the coefficients, so a later change of the
  // step does not reach it.
  class TRunningIncrement {
  public:
    explicit TRunningIncrement(const TDDGStepSetting& step);
    int64_t Next();
    // Takes frames on, as Next() would, while they number at most last and
    // each increment is at most room, and answers how many were within
    // (the frame that was not is taken too): one pass over a long series
    // with no call a frame.
    int64_t CountWithin(int64_t room, int64_t last);

  private:
    TStepMode m_mode;
    double md_c1;
    double md_c2;
    double md_sum = 0.0;
    uint64_t mui64_frame = 0;
    // The sum passed the largest signed 64-bit value at some frame: every
    // later frame answers that value.
    bool mb_saturated = false;
  };
  bool IsEachFrameStepUnique() const;

  bool operator==(const TDDGStepSetting& o) const;
  bool operator!=(const TDDGStepSetting& o) const { return !(*this == o); }

private:
  static bool ValidRow(TStepMode mode) { return mode >= Constant && mode <= Linear; }
  TStepMode m_mode = NoStep;
  double md_coefficients[4][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
};

class TICCDConfiguration {
public:
  enum TTriggerTermination : int32_t { Terminated = 0, HighImpedance = 1 };
  // Longest text of one per-frame command entry.
  static constexpr uint32_t MAX_COMMAND_LENGTH = 100;

  explicit TICCDConfiguration(uint32_t externalOutputs);

  TGaterSetting& GetGater() { return m_gater; }
  const TGaterSetting& GetGater() const { return m_gater; }
  TDDGExtOutSetting& GetExternal() { return m_external; }
  const TDDGExtOutSetting& GetExternal() const { return m_external; }
  uint32_t GetNoOfExternalOutputs() const { return m_external.GetNumberOfExternalOutputs(); }
  TIOCSetting& GetIOC() { return m_ioc; }
  const TIOCSetting& GetIOC() const { return m_ioc; }
  TDDGStepSetting& GetDelayStep() { return m_delayStep; }
  const TDDGStepSetting& GetDelayStep() const { return m_delayStep; }
  TDDGStepSetting& GetWidthStep() { return m_widthStep; }
  const TDDGStepSetting& GetWidthStep() const { return m_widthStep; }
  TTriggerTermination GetTriggerTermination() const { return m_triggerTermination; }
  void SetTriggerTermination(TTriggerTermination t) { m_triggerTermination = t; }
  bool GetExternalOutputStepEnable(uint32_t i) const { return mpb_stepEnable[i] != 0; }
  void SetExternalOutputStepEnable(uint32_t i, bool flag) { mpb_stepEnable[i] = flag ? 1 : 0; }
  bool GetTessalineEnabled() const { return mb_tessaline; }
  void SetTessalineEnabled(bool flag) { mb_tessaline = flag; }
  bool GetOpticalWidthEnabled() const { return mb_opticalWidth; }
  void SetOpticalWidthEnabled(bool flag) { mb_opticalWidth = flag; }

  // Per-frame command lists: after SetNoOfDDG*Commands(n) the list has entries
  // 0 to n, all empty; entry k (1 to n) is the text for frame k.
  uint32_t GetNoOfDDGDelayCommands() const { return m_delayCommands.count; }
  void SetNoOfDDGDelayCommands(uint32_t n) { m_delayCommands.Resize(n); }
  bool SetDDGDelayCommand(uint32_t k, const char* text) { return m_delayCommands.Set(k, text); }
  const char* GetDDGDelayCommand(uint32_t k) const { return m_delayCommands.Get(k); }
  void ClearDDGDelayCommands() { m_delayCommands.Clear(); }
  uint32_t GetNoOfDDGWidthCommands() const { return m_widthCommands.count; }
  void SetNoOfDDGWidthCommands(uint32_t n) { m_widthCommands.Resize(n); }
  bool SetDDGWidthCommand(uint32_t k, const char* text) { return m_widthCommands.Set(k, text); }
  const char* GetDDGWidthCommand(uint32_t k) const { return m_widthCommands.Get(k); }
  void ClearDDGWidthCommands() { m_widthCommands.Clear(); }

  bool operator==(const TICCDConfiguration& o) const;
  bool operator!=(const TICCDConfiguration& o) const { return !(*this == o); }

private:
  struct TCommandList {
    uint32_t count = 0;
    std::vector<std::string> entries;
    void Resize(uint32_t n);
    bool Set(uint32_t k, const char* text);
    const char* Get(uint32_t k) const;
    void Clear() { count = 0; entries.clear(); }
  };

  TGaterSetting m_gater;
  TDDGExtOutSetting m_external;
  TIOCSetting m_ioc;
  TDDGStepSetting m_delayStep;
  TDDGStepSetting m_widthStep;
  TTriggerTermination m_triggerTermination = Terminated;
  std::vector<uint8_t> mpb_stepEnable;
  bool mb_tessaline = false;
  bool mb_opticalWidth = false;
  TCommandList m_delayCommands;
  TCommandList m_widthCommands;
};

// Text forms for the diagnostic dump of the acquisition settings.
std::ostream& operator<<(std::ostream& os, const TGaterSetting& s);
std::ostream& operator<<(std::ostream& os, const TDDGExtOutSetting& s);
std::ostream& operator<<(std::ostream& os, const TIOCSetting& s);
std::ostream& operator<<(std::ostream& os, const TDDGStepSetting& s);
std::ostream& operator<<(std::ostream& os, const TICCDConfiguration& s);

#endif
