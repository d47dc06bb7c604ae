// The command text of the T564 delay generator in the head of the USB gated
// camera, made from the slot's gating settings (the TICCDConfiguration in
// its AcqData and a few AcqData fields). One per USB gated slot, held by
// value in that slot's back end.
//
// The generator remembers the configuration, series length, accumulations
// and acquisition mode of its last complete text; when optimised it writes
// only the commands whose settings changed since.
#ifndef KELVO_DDG_HIGHLANDT564COMMANDGENERATOR_H
#define KELVO_DDG_HIGHLANDT564COMMANDGENERATOR_H

#include <atomic>
#include <cstdint>
#include <ostream>

#include "CommandGenerator.h"
#include "ICCDConfiguration.h"
#include "KelvoCriticalSection.h"

class AcqData;

class THighlandT564CommandGenerator : public ICommandGenerator {
 public:
  enum TTimeUnits : int32_t { Picoseconds = 0, Nanoseconds = 1, Microseconds = 2, Milliseconds = 3, Seconds = 4 };

  // Command names; index 0 to 2 are the external outputs, 3 the gate.
  static const char* const DELAY_CMD[4];
  static const char* const WIDTH_CMD[4];
  static const char* const ENABLE_CMD[4];
  static const char* const POLARITY_CMD[4];
  static const char* const UNIT_NAMES[5];

  // Longest delay or width a stepped command may carry (10 s).
  static constexpr uint64_t kLongestSteppedTime = 10000000000000ULL;
  // Frames the delay generator holds for a stepped series.
  static constexpr int64_t kMaxFrames = 8192;

  explicit THighlandT564CommandGenerator(AcqData& acq);
  ~THighlandT564CommandGenerator();
  THighlandT564CommandGenerator(const THighlandT564CommandGenerator&) = delete;
  THighlandT564CommandGenerator& operator=(const THighlandT564CommandGenerator&) = delete;

  int InitialiseCommands(std::ostream& stream) override;
  int WriteCommands(std::ostream& stream) override;
  int WriteNextDelayCommands(std::ostream& stream, uint32_t frame) override;
  int WriteNextWidthCommands(std::ostream& stream, uint32_t frame) override;
  int UpdateDDGTimings(std::ostream& stream) override;
  void SetDebug(bool debug) override { mb_debug.store(debug); }
  void SetOptimised(bool optimised) override { mb_optimised.store(optimised); }
  void SetAcquiring(bool acquiring) override { mb_acquiring.store(acquiring); }
  KelvoUtility::TKelvoCriticalSection& ConfigurationLock() override { return m_critical; }

  // A time parameter: whole units, or one decimal of the next larger unit
  // ("1.5n"); picoseconds in.
  static void writeTime(std::ostream& stream, uint64_t ps);

  // Tests only: the process's first complete text writes the initialisation
  // commands; this makes the next one do so again.
  static void ResetFirstRunForTest();

 private:
  void writeCommand(std::ostream& s, const char* name, const char* parameter) const;
  void writeTimeCommand(std::ostream& s, const char* name, uint64_t ps) const;
  void writeComment(std::ostream& s, const char* text) const;
  void debugLineFeed(std::ostream& s) const;
  const char* triggerSourceParameter() const;

  bool isMultipleFrames() const;
  bool gateChanged() const;
  bool externalOutputsChanged() const;
  void writeAllSettings(std::ostream& s);
  void writeInitialiseSequence(std::ostream& s);
  void writeCancelSequence(std::ostream& s);
  void writeGate(std::ostream& s);
  void writeExternalOutputs(std::ostream& s);
  void writeIOC(std::ostream& s);
  void writeGateStep(std::ostream& s);
  void writeFrameSequence(std::ostream& s, int64_t& frame, int64_t count);
  void writeFrames(std::ostream& s, int64_t accumulations, int64_t kinetics);
  void StoreDelayCommands(uint32_t n);
  void StoreWidthCommands(uint32_t n);

  AcqData& m_acq;
  TICCDConfiguration* mp_live;
  TICCDConfiguration m_saved;
  int32_t mi32_savedAccumulations;
  int32_t mi32_savedSeriesLength;
  int32_t mi32_savedMode;
  KelvoUtility::TKelvoCriticalSection m_critical;
  std::atomic<bool> mb_debug{false};
  std::atomic<bool> mb_optimised{true};
  std::atomic<bool> mb_acquiring{false};
};

#endif
