#include "DDGCommands.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <sstream>
#include <string>

#include "AcqData.h"
#include "AcquisitionMode.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CommandGenerator.h"
#include "CameraController.h"
#include "ControllerI2C.h"
#include "DDGCommandParser.h"
#include "DDGControlInterface.h"
#include "ICCDConfiguration.h"
#include "KelvoCriticalSection.h"
#include "KelvoLog.h"
#include "SlotState.h"
#include "TriggerMode.h"
#include "USBGatrixDDGCommInterface.h"
#include "kelvostatus.h"

namespace {

constexpr int kUSBGatedCamera = 15;
constexpr int kGateModeDelayGenerator = 5;
// The delay generator's own frame memory; external trigger with
// integrate-on-chip steps the frames from the library instead, so only the
// signed range bounds the series then.
constexpr int64_t kFrameMemory = 8192;
constexpr int64_t kFrameLimitPerFrameUpdate = 0x7FFFFFFF;

// What the series limit needs of the slot, copied under the frame's lock
// so the walk over the frames holds no lock.
struct TSteppedSeries {
  bool applies = false;
  uint64_t longestWidth = 0;
  int64_t frameLimit = kFrameMemory;
  TDDGStepSetting delayStep;
};

TSteppedSeries SteppedSeries(const AcqData& acq, const TCameraCapabilities& caps) {
  TSteppedSeries series;
  const TICCDConfiguration& config = acq.mICCDConfiguration;
  const TGaterSetting& gater = config.GetGater();
  if (acq.mode != kAcqModeKineticSeries || caps.GetCameraType() != kUSBGatedCamera ||
      gater.GetMode() != kGateModeDelayGenerator) {
    return series;
  }
  if (!config.GetDelayStep().IsEachFrameStepUnique() && !config.GetWidthStep().IsEachFrameStepUnique()) {
    return series;
  }
  series.applies = true;
  series.longestWidth = gater.GetTime().width.GetU64TimePS();
  const TDDGExtOutSetting& outputs = config.GetExternal();
  for (uint32_t i = 0; i < config.GetNoOfExternalOutputs(); ++i) {
    if (outputs.GetEnabled(i) && config.GetExternalOutputStepEnable(i)) {
      series.longestWidth = std::max(series.longestWidth, outputs.GetTime(i).width.GetU64TimePS());
    }
  }
  if (acq.trigger_source == kTriggerExternal && config.GetIOC().GetEnabled()) {
    series.frameLimit = kFrameLimitPerFrameUpdate;
  }
  series.delayStep = config.GetDelayStep();
  return series;
}

// Frame n fits while the longest width plus the delay increment of frame n
// stays within the longest gate, that is while the increment stays within
// this room. Formed once, exactly: a room below the signed range is none.
bool IncrementRoom(uint64_t longestWidth, int64_t& room) {
  const __int128 exact = static_cast<__int128>(TGaterSetting::mui_maxWidth) - static_cast<__int128>(longestWidth);
  if (exact < std::numeric_limits<int64_t>::min()) return false;
  room = static_cast<int64_t>(exact);
  return true;
}

// The generator's flags that the mode bits change, each put back to its
// fixed default when the text is done, also when writing it throws.
class TGeneratorModeBits {
 public:
  TGeneratorModeBits(ICommandGenerator& generator, uint32_t mode) : mGenerator(generator), mMode(mode) {
    if (mMode & kGeneratorModeDebug) mGenerator.SetDebug(true);
    if (mMode & kGeneratorModeUnoptimised) mGenerator.SetOptimised(false);
    if (mMode & kGeneratorModeAcquiring) mGenerator.SetAcquiring(true);
  }
  ~TGeneratorModeBits() {
    if (mMode & kGeneratorModeDebug) mGenerator.SetDebug(false);
    if (mMode & kGeneratorModeUnoptimised) mGenerator.SetOptimised(true);
    if (mMode & kGeneratorModeAcquiring) mGenerator.SetAcquiring(false);
  }
  TGeneratorModeBits(const TGeneratorModeBits&) = delete;
  TGeneratorModeBits& operator=(const TGeneratorModeBits&) = delete;

 private:
  ICommandGenerator& mGenerator;
  uint32_t mMode;
};

// Copies text into buffer (len >= 1), always terminated; a text that does
// not fit is cut and answered STATUS_BUFFER_TOO_SMALL, so a caller never
// sends a cut command stream believing it whole.
unsigned int CopyTerminated(const std::string& text, char* buffer, uint32_t len) {
  const std::size_t room = static_cast<std::size_t>(len) - 1;
  const std::size_t copied = std::min(text.size(), room);
  std::memcpy(buffer, text.data(), copied);
  buffer[copied] = '\0';
  return text.size() > room ? STATUS_BUFFER_TOO_SMALL : STATUS_SUCCESS;
}

// The slot's command generator, or null.
ICommandGenerator* SlotGenerator(int slot) {
  IDDGControlInterface* control = gDDGControlInterface[slot];
  return control != nullptr ? control->GetCommandGenerator() : nullptr;
}

}  // namespace

unsigned int ktsys_ValidateNumberKinetics(int requested, int* allowed) {
  if (allowed == nullptr) return STATUS_PARAM2_INVALID;
  *allowed = requested;
  TSteppedSeries series;
  KELVO_CALL_FRAME(call);
  call.ActOnCapabilities([&](TCameraCapabilities& caps) -> unsigned int {
    const AcqData* acq = Acquisition[call.Slot()];
    if (acq != nullptr) series = SteppedSeries(*acq, caps);
    return STATUS_SUCCESS;
  });
  if (!series.applies) return STATUS_SUCCESS;
  // Counted in 64 bits with the increments summed once: the frame limit
  // reaches the top of the int range, and the series length the answer.
  const int64_t last = std::min<int64_t>(requested, series.frameLimit);
  TDDGStepSetting::TRunningIncrement increment(series.delayStep);
  int64_t room = 0;
  int64_t frame = 1;
  if (IncrementRoom(series.longestWidth, room)) frame += increment.CountWithin(room, last);
  *allowed = static_cast<int>(frame - 1);
  return STATUS_SUCCESS;
}

bool ktsys_IsDDGUpdateRequired(int slot) {
  if (!ValidSlot(slot)) return false;
  const AcqData* acq = Acquisition[slot];
  if (acq == nullptr || gDDGControlInterface[slot] == nullptr) return false;
  const TICCDConfiguration& config = acq->mICCDConfiguration;
  const TIOCSetting& ioc = config.GetIOC();
  return acq->trigger_source == kTriggerExternal && acq->DumpMode == 0 && ioc.GetEnabled() &&
         ioc.GetActualTrigger() == 1 && acq->mode == kAcqModeKineticSeries && acq->number_in_series > 1 &&
         (config.GetDelayStep().IsEachFrameStepUnique() || config.GetWidthStep().IsEachFrameStepUnique());
}

unsigned int ktsys_UpdateDDGCommands(int slot, unsigned int frame) {
  if (!ValidSlot(slot)) return STATUS_NOT_INITIALISED;
  // The link needs the slot's controller. It is looked up through the
  // frame, whose lock is released again before the transfer: the caller is
  // the controller's own message thread, which the controller outlives, and
  // the application's calls must not wait for the packets.
  IControllerI2C* controller = nullptr;
  KELVO_SLOT_CALL_FRAME(call, slot);
  call.CheckController([&](IControllerI2C& i2c) -> unsigned int {
    controller = &i2c;
    return STATUS_SUCCESS;
  });
  if (controller == nullptr) return STATUS_NOT_INITIALISED;
  try {
    KelvoUtility::TAutoKelvoCriticalSection hold(Critical[slot]);
    if (Acquisition[slot] == nullptr || gDDGControlInterface[slot] == nullptr) return STATUS_NOT_INITIALISED;
    ICommandGenerator* generator = SlotGenerator(slot);
    if (generator == nullptr) return STATUS_UNSUPPORTED;
    std::ostringstream text;
    const int result = generator->WriteNextDelayCommands(text, frame);
    generator->WriteNextWidthCommands(text, frame);
    if (result != 0) return static_cast<unsigned int>(result);
    // Each packet's reply is read, as at the preparation, so that the
    // mailbox holds no stale reply for the next packet; the reads cost far
    // less than the frame the packets have to be out in.
    TUSBGatrixDDGCommInterface link(*controller, false);
    TDDGCommandParser parser(&link);
    parser.SetAbortOnError(false);
    parser.SetFilterControlChars(true);
    const std::string commands = text.str();
    parser.Process(commands.c_str(), nullptr);
    link.CloseCommunication();
    return 0;
  } catch (const std::exception& error) {
    KELVO_LOG(KelvoLog::error, "delay-generator update of frame %u failed: %s", frame, error.what());
  } catch (...) {
    KELVO_LOG(KelvoLog::error, "delay-generator update of frame %u failed", frame);
  }
  return STATUS_GENERAL_ERROR;
}

unsigned int ktsys_WriteDDGCommands(char* buffer, uint32_t len, uint32_t mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: buffer[ %p ]  len[ %lu ]  mode[ %lu ]\n", static_cast<void*>(buffer),
              static_cast<unsigned long>(len), static_cast<unsigned long>(mode));
  call.NotInitialised()
      .Failed()
      .Param(1, buffer != nullptr)
      .Param(2, len != 0)
      .ActOnController([&](ICameraController&) -> unsigned int {
        // Under the frame's lock: a shut-down cannot take the generator away.
        ICommandGenerator* generator = SlotGenerator(call.Slot());
        if (generator == nullptr) return STATUS_UNSUPPORTED;
        std::stringstream text;
        {
          TGeneratorModeBits bits(*generator, mode);
          generator->WriteCommands(text);
        }
        return CopyTerminated(text.str(), buffer, len);
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}
