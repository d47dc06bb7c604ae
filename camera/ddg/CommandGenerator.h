// Writer of a delay generator's command text. The text goes to a stream;
// sending it is the command parser's and the mailbox link's business
// (DDGCommandParser.h). Every writer answers 0.
#ifndef KELVO_DDG_COMMANDGENERATOR_H
#define KELVO_DDG_COMMANDGENERATOR_H

#include <cstdint>
#include <ostream>

#include "KelvoCriticalSection.h"

// The mode bits of the text writers' callers (the intensifier preparation
// and the routine that renders the complete text into a buffer): each bit
// changes one generator flag for the one text and is undone afterwards.
enum TCommandGeneratorMode : uint32_t {
  kGeneratorModeDebug = 0x1,        // SetDebug(true): readable text
  kGeneratorModeUnoptimised = 0x2,  // SetOptimised(false): every command
  kGeneratorModeAcquiring = 0x4,    // SetAcquiring(true): the acquisition runs
};

class ICommandGenerator {
 public:
  virtual int InitialiseCommands(std::ostream& stream) = 0;
  // The complete text of the slot's settings; it becomes what later texts
  // are compared with.
  virtual int WriteCommands(std::ostream& stream) = 0;
  // The stored commands of frame (from 1) of a stepped series; nothing for
  // a frame without stored commands.
  virtual int WriteNextDelayCommands(std::ostream& stream, uint32_t frame) = 0;
  virtual int WriteNextWidthCommands(std::ostream& stream, uint32_t frame) = 0;
  virtual int UpdateDDGTimings(std::ostream& stream) = 0;
  virtual void SetDebug(bool debug) = 0;
  virtual void SetOptimised(bool optimised) = 0;
  virtual void SetAcquiring(bool acquiring) = 0;

  // The lock of the live gating configuration the text is written from:
  // the generator's writers hold it, and so does every writer of that
  // configuration, so no text is made from a half-changed configuration.
  // Recursive. Order: the slot's Critical first, then this lock.
  virtual KelvoUtility::TKelvoCriticalSection& ConfigurationLock() = 0;

 protected:
  // Held by value by its back end and never deleted through this interface.
  ~ICommandGenerator() = default;
};

#endif
