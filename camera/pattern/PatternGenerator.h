// The timing-program builder of one camera slot: from the head's master file
// and pattern files it builds the readout timing program for the current
// settings and answers the timing figures the program implies. The library
// holds eight, one per slot, for its whole life.
#ifndef KELVO_PATTERN_PATTERNGENERATOR_H
#define KELVO_PATTERN_PATTERNGENERATOR_H

class AcqData;

class TPatternGenerator {
public:
  TPatternGenerator();
  ~TPatternGenerator();
  TPatternGenerator(const TPatternGenerator&) = delete;
  TPatternGenerator& operator=(const TPatternGenerator&) = delete;

  // Names that pick the patterns: horizontal-speed text, amplifier text
  // ("" or "-HR"), speed index of the vertical-speed patterns.
  void SetHSpeed(char* speed);
  void SetSelectedHSpeed(float speed);
  void SetAmplifier(char* amplifier);
  void SetSpeed(int index);
  // Acquisition mode that picks the trigger section.
  void SetAcquisitionMode(int mode);
  // Picks the trigger section for the settings and replaces the parameter
  // names of the loop blocks by loop counts.
  void SetupParameters(AcqData& acq);
  // Turns the selected loop blocks into loop-block program texts.
  void WriteLoopBlocks();
  // Creates the loop-block, pattern and trigger containers when missing.
  void SetCurrentSystem(int slot);

  // Timing figures of the current program, in seconds. level is the first
  // loop block (clamped to the last); an empty section means all.
  void GetTimings(float* exposure, float* accumulate, float* kinetic, float* fourth, int level, const char* section);
  void GetDualTimings(float* secondExposure, int level, const char* section);
  void GetRandomTrackTimings(float* time);
  void GetObixMinimumRecomendedExposure(float* exposure);
  float GetRegisterClean();
  float GetMinimumExposureTime(float exposure);
  float GetMinimumCycleTime(float exposure, float secondExposure);
  float GetKeepCleanTime(int level, const char* section);

private:
  struct Program;
  Program* mProgram = nullptr;
};

// The generators of the eight camera slots, indexed by slot; built when the
// library loads and destroyed when it unloads.
extern TPatternGenerator patternGenerator[8];

#endif
