// The exported calls of intensified (gated) cameras outside the intensifier
// settings: MCP gating, the external delay generator's GPIB location, the
// delay-generator address bytes and the light-pulse search.
#include "IntensifierCalls.h"

#include <cmath>
#include <vector>

#include "AcqData.h"
#include "AcquisitionMode.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "ExportedCalls.h"
#include "KelvoClock.h"
#include "Micro.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace ddgaddress {
uint8_t TZERO = 0x12;
uint8_t TONE = 0x10;
uint8_t TTWO = 0x11;
uint8_t TTIME = 0x04;
uint8_t ADDRESS = 0x70;
}  // namespace ddgaddress

namespace {

constexpr int kGatingOff = 0;
constexpr int kGatingOn = 255;
constexpr int kPCIGatrixCameraType = 11;

// The pulse search's figures.
constexpr double kSignalThreshold = 1999.0;
constexpr int kGainStep = 25;
constexpr int kLastGainRaisedFrom = 224;
constexpr uint32_t kGainSettleMs = 100;
constexpr double kScanStep = 1000.0;
constexpr double kDelayOrigin = 64000.0;
constexpr double kSearchT0 = 64.0;
constexpr int kFullVerticalBinning = 0;

// One single scan of the search with the delay generator's times (t0, gate
// delay, gate width), its spectrum of count values read into values; a failed
// start or read answers its code, which ends the search.
unsigned int Scan(double t0, double delay, double width, kelvo32* values, kelvou32 count) {
  SetDDGTimes(t0, delay, width);
  const unsigned int code = StartAcquisition();
  if (code != STATUS_SUCCESS) return code;
  WaitForAcquisition();
  return GetAcquiredData(values, count);
}

unsigned int IsPCIGatrix(const TCameraCapabilities& caps) {
  return Supported(caps.GetCameraType() == kPCIGatrixCameraType);
}

// A search that would never end is refused before anything is sent: a
// resolution that is not a positive finite number halves or scans without
// end, and so does an infinite width.
unsigned int SearchEnds(double width, double resolution) {
  if (!(resolution > 0.0) || std::isinf(resolution)) return STATUS_PARAM2_INVALID;
  if (std::isinf(width) && width > 0.0) return STATUS_PARAM1_INVALID;
  return STATUS_SUCCESS;
}

// The search for the delay and width of a light pulse through the
// library's own acquisition calls: single full-vertical-binning scans with
// the gate moved over the pulse, the MCP gain raised until the pulse shows.
class TPulseSearch {
 public:
  explicit TPulseSearch(TCallFrame& call) : mCall(call) {}

  // Saves gain, read mode and acquisition mode, and starts at gain 0 in a
  // single full-vertical-binning scan.
  unsigned int Begin() {
    mCall.CheckController([&](Micro&) {
      const AcqData& acq = Settings();
      mSavedGain = acq.Gain;
      mSavedMode = acq.mode;
      mSavedReadMode = acq.readout_mode;
      // A binning below 1 reads the whole row.
      const int bin = acq.mFVBHBin < 1 ? 1 : acq.mFVBHBin;
      const int values = acq.no_horizontal_pixels / bin;
      mSpectrum.assign(values > 0 ? static_cast<std::size_t>(values) : 0u, 0);
      return STATUS_SUCCESS;
    });
    if (mCall.Decided()) return mCall.Code();
    SendGain(0);
    SetReadMode(kFullVerticalBinning);
    SetAcquisitionMode(kAcqModeSingleScan);
    return mCall.Code();
  }

  // The largest value of one scan with the gate at (delay, width); 0 when
  // none is positive. STATUS_SUCCESS or the failure that ends the search.
  unsigned int Measure(double delay, double width, double& value) {
    const unsigned int code =
        Scan(kSearchT0, delay, width, mSpectrum.data(), static_cast<kelvou32>(mSpectrum.size()));
    if (code != STATUS_SUCCESS) return code;
    value = 0.0;
    for (kelvo32 v : mSpectrum)
      if (v > value) value = v;
    return STATUS_SUCCESS;
  }

  // The gain the slot holds now.
  int Gain() {
    int gain = 0;
    mCall.CheckController([&](Micro&) {
      gain = Settings().Gain;
      return STATUS_SUCCESS;
    });
    return gain;
  }

  // Records and sends the MCP gain, then lets the tube settle.
  void SendGain(int gain) {
    mCall.CheckController([&](Micro& micro) {
      Settings().Gain = gain;
      micro.SetGain(gain);
      return STATUS_SUCCESS;
    });
    KelvoUtility::SleepMilliseconds(kGainSettleMs);
  }

  void Restore() {
    SetReadMode(mSavedReadMode);
    SetAcquisitionMode(mSavedMode);
    mCall.CheckController([&](Micro& micro) {
      Settings().Gain = mSavedGain;
      micro.SetGain(mSavedGain);
      return STATUS_SUCCESS;
    });
  }

 private:
  AcqData& Settings() { return *Acquisition[mCall.Slot()]; }

  TCallFrame& mCall;
  int mSavedGain = 0;
  int mSavedMode = 0;
  int mSavedReadMode = 0;
  std::vector<kelvo32> mSpectrum;
};

// The search of GetDDGPulse. A failed acquisition ends it at once, the
// search's settings left in effect; noPulse tells the caller that no gain
// showed the pulse (STATUS_PARAM2_INVALID, settings restored).
unsigned int SearchPulse(TCallFrame& call, double width, double resolution, double& delayOut, double& widthOut,
                         bool& noPulse) {
  TPulseSearch search(call);
  unsigned int code = search.Begin();
  if (code != STATUS_SUCCESS) return code;

  // Halving: keep the brighter half of the gate until it is as narrow as the
  // resolution, raising the gain while neither half shows the pulse.
  double w = width;
  double p = 0.0;
  int steps = 0;
  while (w > resolution) {
    const double half = w / 2.0;
    const double start = p;
    double first = 0.0, second = 0.0;
    code = search.Measure(start, half, first);
    if (code == STATUS_SUCCESS) code = search.Measure(start + half, w - half, second);
    if (code != STATUS_SUCCESS) return code;
    if (first <= kSignalThreshold && second <= kSignalThreshold) {
      const int gain = search.Gain();
      if (gain <= kLastGainRaisedFrom) {
        search.SendGain(gain + kGainStep);
        continue;
      }
      if (steps == 0) {
        widthOut = w;
        delayOut = resolution;
        search.Restore();
        noPulse = true;
        return STATUS_PARAM2_INVALID;
      }
      break;
    }
    if (second > first) {
      p = std::trunc(start + half);
      w = w - half;
    } else {
      p = std::trunc(start);
      w = half;
    }
    ++steps;
  }
  if (resolution > w) w = resolution;

  // Scan: the gate of the final width moved over it in steps; the brightest
  // position wins. The scan also ends where a step no longer moves the gate.
  double best = 0.0;
  double bestDelay = p;
  double bestWidth = std::trunc(w);
  for (double d = p; d < p + w && d + kScanStep != d; d += kScanStep) {
    double value = 0.0;
    code = search.Measure(d, w, value);
    if (code != STATUS_SUCCESS) return code;
    if (value > best) {
      best = value;
      bestDelay = std::trunc(d);
      bestWidth = std::trunc(w);
    }
  }
  widthOut = bestWidth;
  delayOut = bestDelay >= kDelayOrigin ? bestDelay - kDelayOrigin : 0.0;
  search.Restore();
  return STATUS_SUCCESS;
}

}  // namespace

extern "C" {

unsigned int SetMCPGating(int gating) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: gating[ %d ]\n", gating);
  call.NotInitialised()
      .Failed()
      .Acquiring(IsAcquiring)
      .Param(1, gating == kGatingOff || gating == kGatingOn)
      .ActOnController([&](Micro& micro) {
        const unsigned int code = micro.SetMCPGating(gating);
        MarkForUpload(call, micro, TPrepared::kKeep);
        return code;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetDelayGenerator(int board, short address, int type) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: board[ %d ]  address[ %d ]  type[ %d ]\n", board, address, type);
  call.NotInitialised().Acquiring(IsAcquiring).Failed().ActOnController([&](Micro& micro) {
    const unsigned int code = micro.GaterGPIB(board, address, type);
    MarkForUpload(call, micro, TPrepared::kKeep);
    return code;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetDDGAddress(unsigned char t0, unsigned char t1, unsigned char t2, unsigned char tt,
                           unsigned char address) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: t0[ %02X ]  t1[ %02X ]  t2[ %02X ]  tt[ %02X ]  address[ %02X ]\n", t0, t1, t2, tt, address);
  call.Act([&] {
    TControllerLock lock;
    ddgaddress::TZERO = t0;
    ddgaddress::TONE = t1;
    ddgaddress::TTWO = t2;
    ddgaddress::TTIME = tt;
    ddgaddress::ADDRESS = address;
    if (ValidSlot(call.Slot())) gNeedsUpload[call.Slot()] = 1;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetDDGPulse(double width, double resolution, double* Delay, double* Width) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: width[ %f ]  resolution[ %f ]  Delay[%p ]  Width[%p ]\n", width, resolution,
              static_cast<void*>(Delay), static_cast<void*>(Width));
  bool noPulse = false;
  call.NotInitialised()
      .Failed()
      .Capability(IsPCIGatrix, TCallFrame::kSkipWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .Param(3, Delay != nullptr)
      .Param(4, Width != nullptr)
      .Check([&] { return SearchEnds(width, resolution); })
      .Act([&] { return SearchPulse(call, width, resolution, *Delay, *Width, noPulse); });
  // No pulse seen: the outputs hold the search's width and the resolution.
  if (noPulse) return call.Code();
  return call.Result("Result: ui ret[ %u ]  delay[ %f ]  width[ %f ]\n", call.Code(), Out(Delay), Out(Width));
}

}  // extern "C"
