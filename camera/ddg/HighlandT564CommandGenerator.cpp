// The T564 command text. Every number is formatted apart from the process
// locale, since the delay generator reads digits and a point.
#include "HighlandT564CommandGenerator.h"

#include <algorithm>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

#include "AcqData.h"
#include "GatrixOpticalCalculation.h"

using KelvoUtility::TAutoKelvoCriticalSection;

namespace {

// The process's first complete text initialises the delay generator.
std::atomic<bool> gFirstRun{true};

// The gate mode in which the delay generator makes the gate. In any other mode InitialiseCommands
// and UpdateDDGTimings write nothing, and writeAllSettings leaves out the gate, output, train and
// step commands.
constexpr int32_t kGateByDelayGenerator = 5;
constexpr uint32_t kOutputs = 3;
// Index of the gate in the four command tables below; 0 to 2 are the external outputs. So
// DELAY_CMD[0] is "BD" for the first output and DELAY_CMD[3] is "AD" for the gate.
constexpr uint32_t kGate = 3;

const char* const ENABLED_PARAM = "ON";
const char* const DISABLED_PARAM = "OF";
const char* const FRAME_ENABLED_PARAM = "GO";
const char* const FRAME_DISABLED_PARAM = "OF";
const char* const POSITIVE_PARAM = "PO";
const char* const NEGATIVE_PARAM = "NE";
const char* const FIRE_PARAM = "SY";
const char* const TRIGGER_HIZ = "HI";
const char* const TRIGGER_TERMINATE = "TE";
const char* const COMMENT_CMD = "CO";
const char* const APPLY_CMD = "IN";
const char* const AUTO_APPLY_CMD = "AU";
const char* const ABORT_CMD = "FE";
const char* const TRIGGER_CMD = "TR";
const char* const TRIGGER_LEVEL_CMD = "TL";
const char* const TRIGGER_IGNORE_CMD = "TD";
const char* const SHOTS_CMD = "SH";
const char* const TRAIN_COUNT_CMD = "TC";
const char* const TRAIN_PERIOD_CMD = "TS";
const char* const FRAME_CMD = "FR";
const char* const FRAME_START_CMD = "FA";
const char* const FRAME_END_CMD = "FB";

int32_t GateMode(const TICCDConfiguration& c) { return static_cast<int32_t>(c.GetGater().GetMode()); }

bool StepsPerFrame(const TICCDConfiguration& c) {
  return c.GetDelayStep().IsEachFrameStepUnique() || c.GetWidthStep().IsEachFrameStepUnique();
}

// Kinetics of the acquisition mode: a series (3, or 6 and 11 as a frame
// transfer series), the tracks of fast kinetics (4), else one.
int64_t KineticsOf(const AcqData& acq) {
  // Modes 6 and 11 count as a series only while FrameTransferAcqMode is 1; otherwise they fall
  // through to a single kinetic.
  if (acq.mode == 3 || ((acq.mode == 6 || acq.mode == 11) && acq.FrameTransferAcqMode == 1))
    return acq.number_in_series;
  if (acq.mode == 4) return acq.FKTracks;
  return 1;
}

// A stepped delay or width: the sum held within 0 to 10 s, so that a
// negative step never wraps round to an absurd time.
uint64_t SteppedTime(uint64_t base, int64_t increment) {
  uint64_t sum;
  if (increment < 0) {
    // Negating the smallest 64-bit value would overflow, so one is added before the sign change
    // and again after it: -5 becomes -4, then 4, then 5. If the step down exceeds the base, the
    // result is 0.
    const uint64_t down = static_cast<uint64_t>(-(increment + 1)) + 1;
    sum = down > base ? 0 : base - down;
  } else {
    const uint64_t up = static_cast<uint64_t>(increment);
    // The room left above the base is tested before adding, since an unsigned sum that wrapped
    // would come out small and slip under the limit below.
    sum = up > UINT64_MAX - base ? UINT64_MAX : base + up;
  }
  return std::min(sum, THighlandT564CommandGenerator::kLongestSteppedTime);
}

std::string Decimal(int64_t value) { return std::to_string(value); }

}  // namespace

const char* const THighlandT564CommandGenerator::DELAY_CMD[4] = {"BD", "CD", "DD", "AD"};
const char* const THighlandT564CommandGenerator::WIDTH_CMD[4] = {"BW", "CW", "DW", "AW"};
const char* const THighlandT564CommandGenerator::ENABLE_CMD[4] = {"BS", "CS", "DS", "AS"};
// The same texts as ENABLE_CMD: on/off and polarity are two parameters of one command, as in "BS
// ON;" followed by "BS PO;".
const char* const THighlandT564CommandGenerator::POLARITY_CMD[4] = {"BS", "CS", "DS", "AS"};
const char* const THighlandT564CommandGenerator::UNIT_NAMES[5] = {"p", "n", "u", "m", "s"};

// mp_live points into the acquisition record, which must therefore outlive the generator and shows
// later changes at once. m_saved is a copy, and the "changed" tests compare the two to decide what
// an optimised text may leave out.
THighlandT564CommandGenerator::THighlandT564CommandGenerator(AcqData& acq)
    : m_acq(acq),
      mp_live(&acq.mICCDConfiguration),
      m_saved(acq.mICCDConfiguration),
      mi32_savedAccumulations(acq.no_of_accumulations),
      mi32_savedSeriesLength(acq.number_in_series),
      mi32_savedMode(acq.mode) {}

THighlandT564CommandGenerator::~THighlandT564CommandGenerator() = default;

// The flag is shared by all generators of the process, so this makes the next WriteCommands of
// whichever one runs first initialise again.
void THighlandT564CommandGenerator::ResetFirstRunForTest() { gFirstRun.store(true); }

// Writes a time exactly, in the largest unit that allows it. 2000000 ps divides twice by 1000 and
// gives "2u"; 1500 ps gives "1.5n"; 1234 ps has more than one decimal and stays "1234p". Zero
// divides all the way up and gives "0s".
void THighlandT564CommandGenerator::writeTime(std::ostream& stream, uint64_t ps) {
  int unit = Picoseconds;
  while (unit < Seconds && ps % 1000 == 0) {
    ps /= 1000;
    ++unit;
  }
  std::string text;
  // One decimal is used when nothing is lost by it. The test on Seconds also keeps unit + 1 inside
  // UNIT_NAMES, so 1500 s stays "1500s".
  if (unit < Seconds && ps % 100 == 0 && ps > 999) {
    text = std::to_string(ps / 1000) + "." + std::to_string((ps % 1000) / 100) + UNIT_NAMES[unit + 1];
  } else {
    text = std::to_string(ps) + UNIT_NAMES[unit];
  }
  // The number goes out as finished text, so a locale set on the stream cannot put grouping marks
  // between its digits.
  stream << text;
}

void THighlandT564CommandGenerator::writeCommand(std::ostream& s, const char* name, const char* parameter) const {
  // The flag is read once, so a change from another thread cannot mix the two layouts in one
  // command. Normal text reads "AD 10n;"; debug text has a tab and a line end. An empty parameter
  // still leaves the separator, as in "IN ;".
  const bool debug = mb_debug.load();
  s << name << (debug ? '\t' : ' ') << parameter << ';';
  if (debug) s << '\n';
}

void THighlandT564CommandGenerator::writeTimeCommand(std::ostream& s, const char* name, uint64_t ps) const {
  std::ostringstream time;
  writeTime(time, ps);
  writeCommand(s, name, time.str().c_str());
}

void THighlandT564CommandGenerator::writeComment(std::ostream& s, const char* text) const {
  if (mb_debug.load()) writeCommand(s, COMMENT_CMD, text);
}

void THighlandT564CommandGenerator::debugLineFeed(std::ostream& s) const {
  if (mb_debug.load()) s << '\n';
}

// The sign of the external trigger counts only during an acquisition and with a trigger source
// other than 0 and 6. In all other cases the source is "SY".
const char* THighlandT564CommandGenerator::triggerSourceParameter() const {
  if (mb_acquiring.load() && m_acq.trigger_source != 0 && m_acq.trigger_source != 6)
    return m_acq.mbTriggerInvert ? NEGATIVE_PARAM : POSITIVE_PARAM;
  return FIRE_PARAM;
}

// writeFrames sends stepped times after the base times, so in a stepped series an unchanged
// configuration does not show that the delay generator still holds the base times. writeGate and
// writeExternalOutputs therefore write them again when this is true.
bool THighlandT564CommandGenerator::isMultipleFrames() const {
  return StepsPerFrame(*mp_live) && KineticsOf(m_acq) > 1;
}

// The optical width switch is compared as well, because it changes the width that writeGate sends
// even when the stored time is the same.
bool THighlandT564CommandGenerator::gateChanged() const {
  const TICCDConfiguration& live = *mp_live;
  return live.GetGater().GetTime() != m_saved.GetGater().GetTime() ||
         live.GetOpticalWidthEnabled() != m_saved.GetOpticalWidthEnabled() || GateMode(live) != GateMode(m_saved) ||
         m_acq.mode != mi32_savedMode;
}

// The external settings are compared as a whole, so a change to one output rewrites all of them.
bool THighlandT564CommandGenerator::externalOutputsChanged() const {
  const TICCDConfiguration& live = *mp_live;
  return live.GetExternal() != m_saved.GetExternal() || GateMode(live) != GateMode(m_saved) ||
         m_acq.mode != mi32_savedMode;
}

void THighlandT564CommandGenerator::writeInitialiseSequence(std::ostream& s) {
  writeCommand(s, ENABLE_CMD[kGate], ENABLED_PARAM);
  writeCommand(s, POLARITY_CMD[kGate], POSITIVE_PARAM);
  writeCommand(s, TRIGGER_IGNORE_CMD, "0");
  writeCommand(s, TRIGGER_CMD, triggerSourceParameter());
}

// The trigger goes off before the abort, so that no new trigger can come in between the two.
// writeAllSettings sets the trigger source again as its last command.
void THighlandT564CommandGenerator::writeCancelSequence(std::ostream& s) {
  writeCommand(s, TRIGGER_CMD, DISABLED_PARAM);
  writeCommand(s, ABORT_CMD, "");
}

int THighlandT564CommandGenerator::InitialiseCommands(std::ostream& stream) {
  // WriteCommands calls this function while it already holds the lock, so m_critical must allow
  // the same thread to enter twice.
  TAutoKelvoCriticalSection lock(m_critical);
  if (GateMode(*mp_live) != kGateByDelayGenerator) return 0;
  writeComment(stream, "Initialisation commands");
  writeInitialiseSequence(stream);
  // With automatic apply off, the settings that follow wait for an explicit "IN", so a group of
  // related changes takes effect together.
  writeCommand(stream, AUTO_APPLY_CMD, "0");
  writeCommand(stream, APPLY_CMD, "");
  writeCommand(stream, SHOTS_CMD, "0");
  writeComment(stream, "** Initialisation End");
  stream << '\n';
  return 0;
}

int THighlandT564CommandGenerator::WriteCommands(std::ostream& stream) {
  TAutoKelvoCriticalSection lock(m_critical);
  const bool optimised = mb_optimised.load();
  // Read and cleared in one step: two cameras' generators may write their
  // first texts at once, and only one of them initialises.
  const bool firstRun = gFirstRun.exchange(false);
  if (firstRun) {
    // The first text is written with optimisation off, so that settings equal to m_saved are not
    // left out. The earlier choice is put back once the text is complete.
    mb_optimised.store(false);
    InitialiseCommands(stream);
  }
  writeAllSettings(stream);
  // The copies are taken after the text is written. Taken before, live and saved would be equal,
  // and an optimised text would drop the very changes it has to send.
  m_saved = *mp_live;
  mi32_savedMode = m_acq.mode;
  mi32_savedSeriesLength = m_acq.number_in_series;
  mi32_savedAccumulations = m_acq.no_of_accumulations;
  if (firstRun) mb_optimised.store(optimised);
  return 0;
}

void THighlandT564CommandGenerator::writeAllSettings(std::ostream& s) {
  const TICCDConfiguration& live = *mp_live;
  writeCancelSequence(s);
  const int32_t gateMode = GateMode(live);
  // The gate output is switched only when the gate mode differs from the last text. This stands
  // outside the block below so that leaving the delay generator's mode also turns the gate output
  // off.
  if (gateMode != GateMode(m_saved))
    writeCommand(s, ENABLE_CMD[kGate], gateMode == kGateByDelayGenerator ? ENABLED_PARAM : DISABLED_PARAM);
  if (gateMode == kGateByDelayGenerator) {
    writeGate(s);
    writeExternalOutputs(s);
    writeIOC(s);
    // The base settings are applied before the step program, whose first kinetic is stored with
    // the times just written.
    writeCommand(s, APPLY_CMD, "");
    writeGateStep(s);
  }
  // One command carries both the termination and, further down, the source. Anything other than
  // Terminated counts as high impedance.
  writeCommand(s, TRIGGER_CMD,
               live.GetTriggerTermination() != TICCDConfiguration::Terminated ? TRIGGER_HIZ : TRIGGER_TERMINATE);
  std::ostringstream level;
  level.imbue(std::locale::classic());
  level << std::fixed << std::setprecision(3) << static_cast<double>(m_acq.mTriggerLevel);
  writeCommand(s, TRIGGER_LEVEL_CMD, level.str().c_str());
  // This comes last, since writeCancelSequence left the trigger off and a trigger should not be
  // accepted before all the settings are in place.
  writeCommand(s, TRIGGER_CMD, triggerSourceParameter());
}

void THighlandT564CommandGenerator::writeGate(std::ostream& s) {
  writeComment(s, "Gater settings");
  if (!mb_optimised.load() || isMultipleFrames() || gateChanged()) {
    const TICCDConfiguration& live = *mp_live;
    const __DDGTimingPair& gate = live.GetGater().GetTime();
    writeTimeCommand(s, DELAY_CMD[kGate], gate.delay.GetU64TimePS());
    // Only the text carries the converted electrical width. The configuration keeps the optical
    // width the user asked for, so the conversion starts from the same value each time.
    uint64_t width = gate.width.GetU64TimePS();
    if (live.GetOpticalWidthEnabled())
      width = TGatrixOpticalCalculation().GetUSBGatrixTTL(width, m_acq.b_insertionDelay ? 1 : 0,
                                                          live.GetTessalineEnabled() ? 1 : 0);
    writeTimeCommand(s, WIDTH_CMD[kGate], width);
  }
  debugLineFeed(s);
}

void THighlandT564CommandGenerator::writeExternalOutputs(std::ostream& s) {
  const TICCDConfiguration& live = *mp_live;
  const TDDGExtOutSetting& external = live.GetExternal();
  // The limit keeps i below 3, so an output can never reach the gate's entry in the command
  // tables.
  const uint32_t outputs = std::min(kOutputs, external.GetNumberOfExternalOutputs());
  for (uint32_t i = 0; i < outputs; ++i) {
    writeComment(s, ("External output " + Decimal(i)).c_str());
    if (!mb_optimised.load() || isMultipleFrames() || externalOutputsChanged()) {
      if (external.GetEnabled(i) && GateMode(live) == kGateByDelayGenerator) {
        writeCommand(s, ENABLE_CMD[i], ENABLED_PARAM);
        writeCommand(s, POLARITY_CMD[i],
                     external.GetPolarity(i) == TDDGExtOutSetting::Positive ? POSITIVE_PARAM : NEGATIVE_PARAM);
        writeTimeCommand(s, DELAY_CMD[i], external.GetTime(i).delay.GetU64TimePS());
        writeTimeCommand(s, WIDTH_CMD[i], external.GetTime(i).width.GetU64TimePS());
      } else {
        // A disabled output gets just the off command; its polarity and times are not sent until
        // it is enabled.
        writeCommand(s, ENABLE_CMD[i], DISABLED_PARAM);
      }
    }
    debugLineFeed(s);
  }
}

// A train of n pulses is sent as n - 1, so 10 pulses give "TC 9;". Fewer than 2 pulses, or a
// disabled setting, gives "TC OFF;", which is written without comparing it with the last text.
void THighlandT564CommandGenerator::writeIOC(std::ostream& s) {
  const TIOCSetting& ioc = mp_live->GetIOC();
  const TIOCSetting& saved = m_saved.GetIOC();
  const bool optimised = mb_optimised.load();
  writeComment(s, "Integrate on Chip");
  if (ioc.GetEnabled() && ioc.GetActualNoOfPulses() >= 2) {
    if (!optimised || !saved.GetEnabled() || saved.GetActualNoOfPulses() != ioc.GetActualNoOfPulses())
      writeCommand(s, TRAIN_COUNT_CMD, Decimal(static_cast<int64_t>(ioc.GetActualNoOfPulses()) - 1).c_str());
  } else {
    writeCommand(s, TRAIN_COUNT_CMD, "OFF");
  }
  // The period is sent in steps of 20000 ps (20 ns), with any remainder dropped: 1 us is 1000000
  // ps and gives "TS 50;".
  if (ioc.GetEnabled() && (!optimised || !saved.GetEnabled() || saved.GetActualPeriod() != ioc.GetActualPeriod()))
    writeCommand(s, TRAIN_PERIOD_CMD, std::to_string(ioc.GetActualPeriod().GetU64TimePS() / 20000).c_str());
  debugLineFeed(s);
}

// Chooses how a stepped series is carried out: as frames stored in the delay generator, as texts
// kept for sending one kinetic at a time, or not at all. Modes 0, 5 and 7 allow no steps, and
// accumulations count only in modes 2, 3, 6 and 11.
void THighlandT564CommandGenerator::writeGateStep(std::ostream& s) {
  writeComment(s, "Step settings");
  int64_t accumulations = 1, kinetics = 1;
  bool stepsPossible = true;
  const int mode = m_acq.mode;
  if (mode == 5 || mode == 7 || mode == 0) {
    stepsPossible = false;
  } else if (mode == 2 || mode == 3 || mode == 6 || mode == 11) {
    accumulations = m_acq.no_of_accumulations;
  }
  kinetics = KineticsOf(m_acq);
  // No frame program for a count below one (and no division by it).
  accumulations = std::max<int64_t>(accumulations, 1);
  kinetics = std::max<int64_t>(kinetics, 1);
  // The accumulations stay whole and the kinetics are cut to fit. If the limit were 100, 30
  // accumulations of 10 kinetics would keep 3 kinetics. Accumulations above the limit leave 0
  // kinetics, and the test below then programs no frames.
  if (accumulations * kinetics > kMaxFrames) kinetics = kMaxFrames / accumulations;
  const bool stepped = StepsPerFrame(*mp_live) && stepsPossible && kinetics >= 2;
  const TIOCSetting& ioc = mp_live->GetIOC();
  // When the actual trigger is 1, the steps are not stored as frames; the branch below prepares
  // texts that WriteNextDelayCommands and WriteNextWidthCommands hand out later.
  if (stepped && ioc.GetActualTrigger() != 1) {
    int64_t frame = 0;
    // Kinetic 1 uses the base times already written, so only its frame numbers are needed here.
    writeFrameSequence(s, frame, accumulations);
    writeComment(s, "- Kinetic 1 programmed");
    writeFrames(s, accumulations, kinetics);
    writeCommand(s, FRAME_START_CMD, "0");
    // Frames count from 0 and the end is inclusive: 2 accumulations of 3 kinetics use frames 0 to
    // 5.
    writeCommand(s, FRAME_END_CMD, Decimal(accumulations * kinetics - 1).c_str());
    s << '\n';
    writeCommand(s, FRAME_CMD, FRAME_ENABLED_PARAM);
    s << '\n';
  } else if (stepped) {
    StoreDelayCommands(static_cast<uint32_t>(kinetics));
    StoreWidthCommands(static_cast<uint32_t>(kinetics));
    writeCommand(s, FRAME_CMD, FRAME_DISABLED_PARAM);
  } else if (!(mb_optimised.load() && m_saved.GetDelayStep().GetMode() == TDDGStepSetting::NoStep &&
               m_saved.GetWidthStep().GetMode() == TDDGStepSetting::NoStep)) {
    // Left out when the last text had neither a delay nor a width step, since it cannot then have
    // turned frames on.
    writeCommand(s, FRAME_CMD, FRAME_DISABLED_PARAM);
  }
  debugLineFeed(s);
}

// The frame number is passed by reference so that it runs on from one kinetic to the next: with 2
// accumulations, kinetic 1 takes frames 0 and 1, and kinetic 2 takes 2 and 3.
void THighlandT564CommandGenerator::writeFrameSequence(std::ostream& s, int64_t& frame, int64_t count) {
  for (int64_t a = 0; a < count; ++a) {
    writeComment(s, ("-- Accum " + Decimal(a + 1) + " | Frame " + Decimal(frame)).c_str());
    writeCommand(s, FRAME_CMD, Decimal(frame).c_str());
    ++frame;
  }
}

void THighlandT564CommandGenerator::writeFrames(std::ostream& s, int64_t accumulations, int64_t kinetics) {
  const TICCDConfiguration& live = *mp_live;
  // The stepped frames may be skipped only if everything that shapes them is unchanged, including
  // the counts, because accumulations and kinetics fix the frame numbers.
  if (mb_optimised.load() && live.GetDelayStep() == m_saved.GetDelayStep() &&
      live.GetWidthStep() == m_saved.GetWidthStep() && live.GetIOC() == m_saved.GetIOC() &&
      live.GetExternal() == m_saved.GetExternal() && live.GetGater().GetTime() == m_saved.GetGater().GetTime() &&
      m_acq.mode == mi32_savedMode && mi32_savedSeriesLength == kinetics && mi32_savedAccumulations == accumulations)
    return;
  const __DDGTimingPair& gate = live.GetGater().GetTime();
  const TDDGExtOutSetting& external = live.GetExternal();
  const uint32_t outputs = std::min(kOutputs, external.GetNumberOfExternalOutputs());
  // Kinetic 1 has used frames 0 to accumulations - 1.
  int64_t frame = accumulations;
  // The steps walked once over the series from the second kinetic on: asked
  // afresh, each frame's increment would sum all the terms before it.
  TDDGStepSetting::TRunningIncrement delays(live.GetDelayStep());
  TDDGStepSetting::TRunningIncrement widths(live.GetWidthStep());
  // The first increment belongs to kinetic 1, which keeps the base times. Dropping it here lines
  // up the loop's first pass with kinetic 2.
  delays.Next();
  widths.Next();
  for (int64_t k = 1; k < kinetics; ++k) {
    const int64_t dd = delays.Next();
    const int64_t dw = widths.Next();
    // Increments are added to the base time, not to the previous frame's time. A base of 100 ns
    // with an increment of 10 ns gives "AD 110n;".
    writeTimeCommand(s, DELAY_CMD[kGate], SteppedTime(gate.delay.GetU64TimePS(), dd));
    writeTimeCommand(s, WIDTH_CMD[kGate], SteppedTime(gate.width.GetU64TimePS(), dw));
    for (uint32_t i = 0; i < outputs; ++i) {
      // An output follows the steps only if it is enabled and its own step switch is on; otherwise
      // it keeps its base times.
      if (!external.GetEnabled(i) || !live.GetExternalOutputStepEnable(i)) continue;
      writeTimeCommand(s, DELAY_CMD[i], SteppedTime(external.GetTime(i).delay.GetU64TimePS(), dd));
      writeTimeCommand(s, WIDTH_CMD[i], SteppedTime(external.GetTime(i).width.GetU64TimePS(), dw));
    }
    // The times are sent once per kinetic, followed by the frames of all its accumulations, so
    // these share the same delay and width.
    writeFrameSequence(s, frame, accumulations);
    writeComment(s, ("- Kinetic " + Decimal(k + 1) + " programmed").c_str());
  }
}

void THighlandT564CommandGenerator::StoreDelayCommands(uint32_t n) {
  TICCDConfiguration& live = *mp_live;
  const TDDGExtOutSetting& external = live.GetExternal();
  const uint32_t outputs = std::min(kOutputs, external.GetNumberOfExternalOutputs());
  // The old texts are cleared and the count set before the new ones are stored under numbers 1 to
  // n.
  live.ClearDDGDelayCommands();
  live.SetNoOfDDGDelayCommands(n);
  TDDGStepSetting::TRunningIncrement delays(live.GetDelayStep());
  for (uint32_t k = 1; k <= n; ++k) {
    // No increment is dropped here, unlike in writeFrames, since these texts cover kinetic 1 as
    // well.
    const int64_t dd = delays.Next();
    std::ostringstream text;
    writeTimeCommand(text, DELAY_CMD[kGate], SteppedTime(live.GetGater().GetTime().delay.GetU64TimePS(), dd));
    for (uint32_t i = 0; i < outputs; ++i)
      if (external.GetEnabled(i) && live.GetExternalOutputStepEnable(i))
        writeTimeCommand(text, DELAY_CMD[i], SteppedTime(external.GetTime(i).delay.GetU64TimePS(), dd));
    // Each text ends with its own apply, for example "AD 110n;IN ;", so it takes effect without a
    // further command.
    writeCommand(text, APPLY_CMD, "");
    live.SetDDGDelayCommand(k, text.str().c_str());
  }
}

void THighlandT564CommandGenerator::StoreWidthCommands(uint32_t n) {
  TICCDConfiguration& live = *mp_live;
  const TDDGExtOutSetting& external = live.GetExternal();
  const uint32_t outputs = std::min(kOutputs, external.GetNumberOfExternalOutputs());
  live.ClearDDGWidthCommands();
  live.SetNoOfDDGWidthCommands(n);
  TDDGStepSetting::TRunningIncrement widths(live.GetWidthStep());
  for (uint32_t k = 1; k <= n; ++k) {
    const int64_t dw = widths.Next();
    std::ostringstream text;
    writeTimeCommand(text, WIDTH_CMD[kGate], SteppedTime(live.GetGater().GetTime().width.GetU64TimePS(), dw));
    for (uint32_t i = 0; i < outputs; ++i)
      if (external.GetEnabled(i) && live.GetExternalOutputStepEnable(i))
        writeTimeCommand(text, WIDTH_CMD[i], SteppedTime(external.GetTime(i).width.GetU64TimePS(), dw));
    // Width texts carry their own apply too, because they are handed out separately from the delay
    // texts.
    writeCommand(text, APPLY_CMD, "");
    live.SetDDGWidthCommand(k, text.str().c_str());
  }
}

int THighlandT564CommandGenerator::WriteNextDelayCommands(std::ostream& stream, uint32_t frame) {
  TAutoKelvoCriticalSection lock(m_critical);
  // Frames are numbered from 1. Zero or a number above the stored count writes nothing and still
  // returns 0. The lock keeps this read apart from a WriteCommands that is rebuilding the list.
  if (frame >= 1 && frame <= mp_live->GetNoOfDDGDelayCommands()) stream << mp_live->GetDDGDelayCommand(frame);
  return 0;
}

int THighlandT564CommandGenerator::WriteNextWidthCommands(std::ostream& stream, uint32_t frame) {
  TAutoKelvoCriticalSection lock(m_critical);
  if (frame >= 1 && frame <= mp_live->GetNoOfDDGWidthCommands()) stream << mp_live->GetDDGWidthCommand(frame);
  return 0;
}

// Sends the gate and output times alone, without cancelling or touching the trigger. m_saved is
// not updated, so the next WriteCommands still sees these changes and writes them again.
int THighlandT564CommandGenerator::UpdateDDGTimings(std::ostream& stream) {
  TAutoKelvoCriticalSection lock(m_critical);
  if (GateMode(*mp_live) != kGateByDelayGenerator) return 0;
  writeGate(stream);
  writeExternalOutputs(stream);
  writeCommand(stream, APPLY_CMD, "");
  return 0;
}
