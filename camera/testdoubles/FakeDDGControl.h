// A delay-generator control whose command generator the test scripts: the
// per-frame texts it answers, a failing code, and the flags it saw while
// writing its complete text. With generator false it has none, as the
// classic and DDG Lite back ends.
#ifndef KELVO_TESTDOUBLES_FAKEDDGCONTROL_H
#define KELVO_TESTDOUBLES_FAKEDDGCONTROL_H

#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

#include "CommandGenerator.h"
#include "DDGControlInterface.h"
#include "kelvostatus.h"

// Plays back texts that a test has prepared, in place of a real command generator. The test fills
// the public fields, the code under test reaches the generator through FakeDDGControl, sets the
// flags and asks for the complete text or for that of one frame. Afterwards the saw flags show
// which settings were in force when the complete text was written.
class FakeCommandGenerator : public ICommandGenerator {
 public:
  int InitialiseCommands(std::ostream&) override { return 0; }
  int WriteCommands(std::ostream& stream) override {
    // The flags are copied before the possible throw, so they can be checked after a failed write
    // too.
    sawDebug = debug;
    sawOptimised = optimised;
    sawAcquiring = acquiring;
    if (throwOnWrite) throw std::runtime_error("generator failed");
    stream << text;
    return 0;
  }
  int WriteNextDelayCommands(std::ostream& stream, uint32_t frame) override {
    // A scripted failure returns its code before anything reaches the stream. It applies to delays
    // only; the width call ignores failWith.
    if (failWith != 0) return failWith;
    auto it = delays.find(frame);
    // A frame without an entry is a success with no text: with only frame 3 scripted, frame 2 adds
    // nothing and returns 0.
    if (it != delays.end()) stream << it->second;
    return 0;
  }
  int WriteNextWidthCommands(std::ostream& stream, uint32_t frame) override {
    auto it = widths.find(frame);
    if (it != widths.end()) stream << it->second;
    return 0;
  }
  int UpdateDDGTimings(std::ostream&) override { return 0; }
  void SetDebug(bool on) override { debug = on; }
  void SetOptimised(bool on) override { optimised = on; }
  void SetAcquiring(bool on) override { acquiring = on; }
  // The lock lives in this object, so the reference is valid only as long as the generator.
  KelvoUtility::TKelvoCriticalSection& ConfigurationLock() override { return lock; }

  std::string text;
  std::map<uint32_t, std::string> delays, widths;
  int failWith = 0;
  bool throwOnWrite = false;
  // Optimised starts as true but sawOptimised as false, so the latter turns true only once
  // WriteCommands has run with it set.
  bool debug = false, optimised = true, acquiring = false;
  bool sawDebug = false, sawOptimised = false, sawAcquiring = false;
  KelvoUtility::TKelvoCriticalSection lock;
};

// Offers the generator and one external output; the other settings answer that they are
// unsupported and leave their output arguments untouched.
class FakeDDGControl : public IDDGControlInterface {
 public:
  explicit FakeDDGControl(bool withGenerator = true) : mWithGenerator(withGenerator) {}
  unsigned int SetDDGGateTime(uint64_t, uint64_t) override { return STATUS_UNSUPPORTED; }
  unsigned int SetDDGExternalOutputTime(uint32_t, uint64_t, uint64_t) override { return STATUS_UNSUPPORTED; }
  unsigned int GetDDGGateTime(uint64_t&, uint64_t&) override { return STATUS_UNSUPPORTED; }
  unsigned int GetDDGExternalOutputTime(uint32_t, uint64_t&, uint64_t&) override { return STATUS_UNSUPPORTED; }
  unsigned int SetDDGExternalOutputEnabled(uint32_t, bool) override { return STATUS_UNSUPPORTED; }
  unsigned int GetDDGExternalOutputEnabled(uint32_t, bool&) override { return STATUS_UNSUPPORTED; }
  unsigned int SetDDGExternalOutputPolarity(uint32_t, TDDGExtOutSetting::TTTLPolarity) override {
    return STATUS_UNSUPPORTED;
  }
  unsigned int GetDDGExternalOutputPolarity(uint32_t, TDDGExtOutSetting::TTTLPolarity&) override {
    return STATUS_UNSUPPORTED;
  }
  unsigned int SetExternalTriggerTermination(TICCDConfiguration::TTriggerTermination) override {
    return STATUS_UNSUPPORTED;
  }
  unsigned int GetExternalTriggerTermination(TICCDConfiguration::TTriggerTermination&) override {
    return STATUS_UNSUPPORTED;
  }
  unsigned int GetNumberDDGExternalOutputs(uint32_t& outputs) override {
    outputs = 1;
    return STATUS_SUCCESS;
  }
  unsigned int SetDDGExternalOutputStepEnable(uint32_t, bool) override { return STATUS_UNSUPPORTED; }
  unsigned int GetDDGExternalOutputStepEnable(uint32_t, bool&) override { return STATUS_UNSUPPORTED; }
  unsigned int SetDDGOpticalWidthEnabled(bool) override { return STATUS_UNSUPPORTED; }
  unsigned int GetDDGOpticalWidthEnabled(bool&) override { return STATUS_UNSUPPORTED; }
  // Points to a member, so callers must not delete it or keep it beyond this object. Callers have
  // to handle null, which is the answer when built with false.
  ICommandGenerator* GetCommandGenerator() override { return mWithGenerator ? &generator : nullptr; }

  // Public so that the test can script it directly; it exists even when GetCommandGenerator hides
  // it.
  FakeCommandGenerator generator;

 private:
  bool mWithGenerator;
};

#endif
