// Bringing a gated camera's gater and delay generator into line with its
// slot's settings before it acquires.
#include "GatrixPreparation.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "AcqData.h"
#include "AcquisitionMode.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "DDGCommands.h"
#include "KelvoProgress.h"
#include "KelvoSystemSettings.h"
#include "Micro.h"
#include "USBGatrixDDGCommInterface.h"
#include "kelvo.h"

namespace {

constexpr int kGateModeDDG = 5;
constexpr int32_t kFramesOfTheDelayGenerator = 8192;
// An externally triggered series with IOC steps the gate between frames
// itself: only the frame count limits it.
constexpr int32_t kFramesExternalIOC = 0x7FFFFFFF;
constexpr uint32_t kCommandBufferBytes = 0x100000;
// The head EEPROM's delay-generator type: 1 is the in-camera generator that
// takes command text.
constexpr unsigned long kDDGTypeProperty = 590;
constexpr uint32_t kCommandTextGenerator = 1;

unsigned int HasGater(const TCameraCapabilities& caps) { return Supported(caps.SetFunctionGateMode()); }

// A slot initialising or failed has nothing to prepare yet: the same answer
// as an empty slot.
unsigned int NotBroughtUp(int slot) {
  return ValidSlot(slot) && mMicroStatus[slot] == kSlotInitialisingOrFailed ? STATUS_NOT_INITIALISED
                                                                            : STATUS_SUCCESS;
}

// A kinetic series whose gate steps per frame must fit the delay generator's
// step tables. The frame count is formed in 64 bits: the 32-bit product
// wraps and would let an oversized series pass.
unsigned int CheckKineticSeries(const AcqData& acq) {
  const TICCDConfiguration& iccd = acq.mICCDConfiguration;
  if (acq.mode != kAcqModeKineticSeries ||
      !(iccd.GetDelayStep().IsEachFrameStepUnique() || iccd.GetWidthStep().IsEachFrameStepUnique()))
    return STATUS_SUCCESS;
  int valid = 0;
  ktsys_ValidateNumberKinetics(acq.number_in_series, &valid);
  if (valid != acq.number_in_series) return STATUS_ACQUISITION_ERROR;
  const int64_t limit =
      acq.trigger_source == 1 && iccd.GetIOC().GetEnabled() ? kFramesExternalIOC : kFramesOfTheDelayGenerator;
  const int64_t frames = static_cast<int64_t>(acq.no_of_accumulations) * acq.number_in_series;
  return frames > limit ? STATUS_ACQUISITION_ERROR : STATUS_SUCCESS;
}

void PrepareGatrixOf(Micro& micro, AcqData& acq) {
  micro.SetGain(acq.Gain);
  micro.SetDDGTrigger(acq);
  const TICCDConfiguration& iccd = acq.mICCDConfiguration;
  if (static_cast<int>(iccd.GetGater().GetMode()) == kGateModeDDG)
    micro.SetDDGTimes(acq.T0, acq.T1, acq.T2, iccd.GetOpticalWidthEnabled() ? 1u : 0u);
}

// Writes the command text and sends it over the mailbox link. A text that
// could not be written is not sent, and its refusal is the answer: a
// generator that never received its programme is not prepared.
unsigned int SendCommandText(Micro& micro, TKelvoProgress* progress, int mode) {
  std::unique_ptr<char[]> buffer(new char[kCommandBufferBytes]);
  const bool diagnostics = KelvoUtility::TKelvoSystemSettings(micro.GetDetectorINIPath()).IsWriteOutputFilesEnabled();
  const unsigned int written = ktsys_WriteDDGCommands(buffer.get(), kCommandBufferBytes, static_cast<uint32_t>(mode));
  if (written != STATUS_SUCCESS) return written;
  buffer[kCommandBufferBytes - 1] = '\0';
  TUSBGatrixDDGCommInterface link(micro, !diagnostics);
  TDDGCommandParser parser(&link);
  parser.SetAbortOnError(false);
  parser.SetFilterControlChars(true);
  if (diagnostics) parser.SetReceiveCallback(ParseReceiveCallback, &link);
  const bool rejected = parser.Process(buffer.get(), progress) != TDDGCommandParser::Success;
  link.CloseCommunication();
  return rejected ? STATUS_DDG_COMMAND_FAILED : STATUS_SUCCESS;
}

}  // namespace

unsigned int ktsys_PrepareGatrix(void* progressCallback, void* progressContext, int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: minimum[%p ]  maximum[%p ] mode [ %d ]\n", progressCallback, progressContext, mode);
  const int slot = call.Slot();
  bool usbGatrix = false;
  call.NotInitialised()
      .Check([&] { return NotBroughtUp(slot); })
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Capability(HasGater, TCallFrame::kUnsupportedWithoutCapabilities)
      .CheckController([&](Micro& micro) {
        usbGatrix = micro.IsUSBGatrixPresent();
        return micro.SetGateMode(kGateModeDDG);
      });
  if (usbGatrix) {
    call.CheckController([&](Micro&) { return CheckKineticSeries(*Acquisition[slot]); });
    if (!call.Decided()) ktsys_CheckIOCTimings();
    call.Act([&] {
      if (progressCallback == nullptr) return PrepareUSBGatrix(nullptr, mode);
      TSDKKelvoProgress progress(reinterpret_cast<TSDKKelvoProgress::Callback>(progressCallback), progressContext);
      return PrepareUSBGatrix(&progress, mode);
    });
  } else {
    call.ActOnController([&](Micro& micro) {
      AcqData& acq = *Acquisition[slot];
      if (acq.Gatrix != 0) {
        PrepareGatrixOf(micro, acq);
        ktsys_CheckIOCTimings();
        micro.ToggleIOC(acq.mICCDConfiguration.GetIOC().GetEnabled(), acq.trigger_source);
      }
      return STATUS_SUCCESS;
    });
  }
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

void PrepareGatrix() {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().ActOnController([&](Micro& micro) {
    PrepareGatrixOf(micro, *Acquisition[call.Slot()]);
    return STATUS_SUCCESS;
  });
}

unsigned int PrepareUSBGatrix(TKelvoProgress* progress, int mode) {
  KELVO_CALL_FRAME(call);
  int fanMode = 0;
  call.NotInitialised().CheckController([&](Micro&) {
    fanMode = Acquisition[call.Slot()]->mFanMode;
    return STATUS_SUCCESS;
  });
  if (call.Decided()) return call.Code();
  uint32_t generator = 0;
  if (ktsys_EEPRD(kDDGTypeProperty, &generator) == STATUS_SUCCESS && generator == kCommandTextGenerator)
    call.ActOnController([&](Micro& micro) { return SendCommandText(micro, progress, mode); });
  SetFanMode(fanMode);
  return call.Code();
}

int ParseReceiveCallback(void* context, const char* sent, const char* reply, TDDGCommandParser::TReturnCode code) {
  (void)reply;
  unsigned int position = 0;
  if (context == nullptr || sent == nullptr) return code;
  static_cast<TUSBGatrixDDGCommInterface*>(context)->GetErrorPosition(position);
  if (position == 0) return code;
  std::string packet(sent);
  std::size_t begin = 0;
  for (unsigned int command = 1;; ++command) {
    const std::size_t end = packet.find(';', begin);
    if (command == position) {
      std::string text = packet.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
      // The packet's line ending is no part of the command.
      text.erase(text.find_last_not_of("\r\n") + 1);
      std::printf("DDG Communication Error: %s\n", text.c_str());
      std::fflush(stdout);
      break;
    }
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return code;
}
