/*
 * Finds, for a wanted camera setting, the nearest one the camera offers. The list searches feed
 * the camera's entries to a TClosestSearch, which keeps the best so far and stops at an exact
 * match; gain, clock amplitude, amplifier and frame transfer are checked against ranges,
 * descriptions or capability bits. The functions share a convention: STATUS_SUCCESS leaves the
 * caller's value alone, STATUS_MD_VALUE_UNSUPPORTED means it was replaced, and other codes report
 * a failed query or a bad pointer.
 */
#include "ModalisUtility.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraController.h"
#include "ReadoutSpeedRoutines.h"
#include "SlotState.h"
#include "kelvo.h"

namespace modalis {
namespace {

// Widens the starting limit for candidates above the target; see the TClosestSearch constructor.
constexpr float kMaxDefaultReference = 1000.0f;
// The most vertical speeds or pre-amp gains a search examines.
constexpr int kMaxNoOfSpeeds = 16;
// GetAmpDesc's buffer while the amplifiers are compared.
constexpr int kAmpDescLength = 255;
constexpr kelvou32 kSetFunctionMCPGain = 0x8;
constexpr kelvou32 kAcqModeFrameTransfer = 0x10;

unsigned int Capabilities(KelvoCapabilities& caps) {
  caps = KelvoCapabilities{};
  caps.size = sizeof(KelvoCapabilities);
  return GetCapabilities(&caps);
}

// Copies text into out, which holds length characters and a terminator.
void CopyText(char* out, unsigned int length, const char* text) {
  const std::size_t n = strnlen(text, length);
  // memmove keeps the copy correct even if text and out overlap.
  std::memmove(out, text, n);
  out[n] = '\0';
}

// The AD channel of the current slot's selected speed; 0 when the slot has
// none selected.
int CurrentChannel() {
  TCallFrame call(__PRETTY_FUNCTION__, __LINE__);
  int channel = 0;
  call.ActOnController([&](ICameraController&) -> unsigned int {
    // A negative channel means none is selected and becomes 0.
    channel = std::max(0, readout::SelectedChannel(*Acquisition[call.Slot()]));
    return STATUS_SUCCESS;
  });
  return channel;
}

// Searches one camera list of count entries read by get(i, &v), at most
// kMaxNoOfSpeeds of them.
template <class Count, class Get>
unsigned int SearchList(float& value, int* index, Count count, Get get) {
  // On a null index or a failed query, neither value nor index is changed.
  if (index == nullptr) return STATUS_PARAM2_INVALID;
  int n = 0;
  const unsigned int counted = count(&n);
  if (counted != STATUS_SUCCESS) return counted;
  TClosestSearch search(value);
  for (int i = 0; i < std::min(n, kMaxNoOfSpeeds); ++i) {
    float candidate = 0.0f;
    const unsigned int read = get(i, &candidate);
    if (read != STATUS_SUCCESS) return read;
    // Offer turns false on an exact match, and the remaining entries need not be read.
    if (!search.Offer(candidate, i)) break;
  }
  *index = search.Index();
  return search.Finish(value);
}

// The gain range of the camera: the MCP gain's or the EM gain's.
unsigned int GainRange(bool mcp, int* low, int* high) { return mcp ? GetMCPGainRange(low, high) : GetEMGainRange(low, high); }

}  // namespace

// Until something is accepted, a candidate below the target must be above 0, and one above it must
// be under twice the target plus 1000. For a target of 5 that admits values up to, but not
// including, 1010.
TClosestSearch::TClosestSearch(float target)
    : mTarget(target), mPosDiff(target), mNegDiff(-target - kMaxDefaultReference) {}

// Returns whether to go on searching. After the first hit both limits hold the same distance, so
// either side must come strictly closer: for target 5, offering 1, 3.3 and 10 keeps 3.3. On a tie
// the earlier candidate stays.
bool TClosestSearch::Offer(float candidate, int position) {
  if (mExact) return false;
  const float d = mTarget - candidate;
  if (d > 0.0f) {
    if (mPosDiff > d) {
      mBest = candidate;
      mPosDiff = d;
      mNegDiff = -d;
      mIndex = position;
    }
  } else if (d < 0.0f) {
    if (d > mNegDiff) {
      mBest = candidate;
      mNegDiff = d;
      mPosDiff = -d;
      mIndex = position;
    }
  } else {
    mExact = true;
    mIndex = position;
  }
  return !mExact;
}

// An exact match leaves value as it was; otherwise the best candidate replaces it and the code
// tells the caller so.
unsigned int TClosestSearch::Finish(float& value) const {
  if (mExact) return STATUS_SUCCESS;
  value = mBest;
  return STATUS_MD_VALUE_UNSUPPORTED;
}

// Every text other than "Electron Multiplying" gives 1, so an unknown description is not reported.
int AmplifierIndex(const char* text) { return strcasecmp(text, "Electron Multiplying") == 0 ? 0 : 1; }

// Works in two passes: the first finds the nearest speed over all amplifiers and channels, the
// second finds where it stands in the list for the given amplifier and the current channel.
unsigned int getSupportedReadoutSpeed(float& value, int* index, int amplifier) {
  if (index == nullptr) return STATUS_PARAM2_INVALID;
  int amplifiers = 0;
  const unsigned int counted = GetNumberAmp(&amplifiers);
  if (counted != STATUS_SUCCESS) return counted;
  int channels = 0;
  if (GetNumberADChannels(&channels) != STATUS_SUCCESS) channels = 0;
  TClosestSearch search(value);
  unsigned int last = STATUS_SUCCESS;
  for (int a = 0; a < amplifiers && !search.Exact(); ++a) {
    for (int c = 0; c < channels && !search.Exact(); ++c) {
      int n = 0;
      last = GetNumberHSSpeeds(c, a, &n);
      // A channel that cannot be counted for this amplifier is skipped. Only the code of the
      // latest query survives the loops, so a later success covers an earlier failure.
      if (last != STATUS_SUCCESS) continue;
      for (int i = 0; i < n; ++i) {
        float speed = 0.0f;
        last = GetHSSpeed(c, a, i, &speed);
        if (last != STATUS_SUCCESS || !search.Offer(speed, i)) break;
      }
    }
  }
  if (last != STATUS_SUCCESS) return last;
  const unsigned int result = search.Finish(value);
  // The chosen speed may come from another amplifier's or channel's list:
  // the index is where the nearest speed stands in the list SetHSSpeed
  // selects from.
  const int channel = CurrentChannel();
  int n = 0;
  *index = 0;
  if (GetNumberHSSpeeds(channel, amplifier, &n) == STATUS_SUCCESS) {
    // If the first pass matched 10 exactly but this list holds 1 and 3, the index becomes 1 for
    // the 3, while value stays 10 and the result stays STATUS_SUCCESS.
    TClosestSearch position(value);
    for (int i = 0; i < n; ++i) {
      float speed = 0.0f;
      if (GetHSSpeed(channel, amplifier, i, &speed) != STATUS_SUCCESS || !position.Offer(speed, i)) break;
    }
    *index = std::max(0, position.Index());
  }
  return result;
}

unsigned int getSupportedVSSpeed(float& value, int* index) {
  return SearchList(value, index, GetNumberVSSpeeds, GetVSSpeed);
}

unsigned int getSupportedPreAmpGain(float& value, int* index) {
  return SearchList(value, index, [](int* n) { return GetNumberPreAmpGains(n); }, GetPreAmpGain);
}

unsigned int getSupportedGain(int& gain) {
  KelvoCapabilities caps;
  const unsigned int asked = Capabilities(caps);
  if (asked != STATUS_SUCCESS) return asked;
  // Cameras that can set an MCP gain are judged by its range, the others by the EM gain's.
  const bool mcp = (caps.setFunctions & kSetFunctionMCPGain) != 0;
  int low = 0, high = 0;
  const unsigned int range = GainRange(mcp, &low, &high);
  if (range != STATUS_SUCCESS) return range;
  // A gain of 0 is accepted even when the range starts higher, but only after the range could be
  // read.
  if (gain == 0) return STATUS_SUCCESS;
  if (gain < low) {
    gain = low;
    return STATUS_MD_VALUE_UNSUPPORTED;
  }
  if (gain > high) return getSupportedAdvancedGain(gain, mcp);
  return STATUS_SUCCESS;
}

unsigned int getSupportedAdvancedGain(int& gain, bool useMCPGainRange) {
  int state = 0;
  unsigned int code = GetEMAdvanced(&state);
  if (code != STATUS_SUCCESS) return code;
  // The range must be asked for after this switch, as the gain has already exceeded the limit
  // reported before it.
  code = SetEMAdvanced(1);
  if (code != STATUS_SUCCESS) return code;
  int low = 0, high = 0;
  code = GainRange(useMCPGainRange, &low, &high);
  if (code != STATUS_SUCCESS) return code;
  if (gain > high) {
    // The extended range stays on: the gain needs it.
    gain = high;
    return STATUS_MD_VALUE_UNSUPPORTED;
  }
  return SetEMAdvanced(state);
}

unsigned int getSupportedVClockAmp(int& amplitude) {
  // Accepts -2 to 4 without asking the camera; anything else, such as 7, becomes 0.
  if (amplitude >= -2 && amplitude <= 4) return STATUS_SUCCESS;
  amplitude = 0;
  return STATUS_MD_VALUE_UNSUPPORTED;
}

unsigned int getSupportedAmplifier(char* text, unsigned int length) {
  if (text == nullptr) return STATUS_PARAM1_INVALID;
  int amplifiers = 0;
  const unsigned int counted = GetNumberAmp(&amplifiers);
  if (counted != STATUS_SUCCESS) return counted;
  char description[kAmpDescLength + 1] = {};
  for (int a = 0; a < amplifiers; ++a) {
    // Cleared each time round, so that one amplifier's text cannot linger into the next. If none
    // matches, the last amplifier's description is the replacement.
    std::memset(description, 0, sizeof description);
    if (GetAmpDesc(a, description, kAmpDescLength) == STATUS_SUCCESS && strcasecmp(description, text) == 0)
      return STATUS_SUCCESS;
  }
  CopyText(text, length, description);
  return STATUS_MD_VALUE_UNSUPPORTED;
}

unsigned int getFrameTransferSupport(char* text, unsigned int length) {
  if (text == nullptr) return STATUS_PARAM1_INVALID;
  KelvoCapabilities caps;
  const unsigned int asked = Capabilities(caps);
  if (asked != STATUS_SUCCESS) return asked;
  // The text itself is not examined: with frame transfer available anything passes, and without it
  // even "OFF" is answered with STATUS_MD_VALUE_UNSUPPORTED.
  if ((caps.acquisitionModes & kAcqModeFrameTransfer) != 0) return STATUS_SUCCESS;
  CopyText(text, length, "OFF");
  return STATUS_MD_VALUE_UNSUPPORTED;
}

}  // namespace modalis
