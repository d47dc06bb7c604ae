// The preset-mode store against the connected camera: initialisation for
// the current camera's type, the closest supported value of a parameter, whether a mode can run, and applying a mode through
// the exported set-up calls in a fixed order.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "KelvoMath.h"
#include "ModalisUtility.h"
#include "ModalisXML.h"

using KelvoUtility::TKelvoMath;

namespace {

// Without this bit in the camera's features, SetCameraDetails, IsPreSetModeAvailable and
// EnableMode all answer STATUS_MD_CAMERA_UNSUPPORTED.
constexpr kelvou32 kPresetModeFeature = 0x100000;
// Where the camera has this bit, IsPreSetModeAvailable does not look at a mode's description.
constexpr kelvou32 kPhotonCountingFeature = 0x20000;

// Parameter names match in either case, so "Shift_Speed" finds shift_speed.
bool Named(const char* param, const char* name) { return strcasecmp(param, name) == 0; }

// The first code of the set-up calls that is not STATUS_SUCCESS.
struct TFirstRefusal {
  unsigned int code = STATUS_SUCCESS;
  // Once code holds a refusal, later results no longer change it, so every setter's answer can be
  // passed in without a test.
  void Note(unsigned int result) {
    if (code == STATUS_SUCCESS) code = result;
  }
};

}  // namespace

// Clearing comes first, so when the camera's details are refused no file is loaded and what was
// cleared is not brought back.
unsigned int MDXML::PopulatePrivateData(const char* userFile, unsigned int length) {
  ClearPrivateData();
  const unsigned int details = SetCameraDetails();
  if (details != STATUS_SUCCESS) return details;
  return LoadFiles(userFile, length);
}

// Fills mCaps, which the availability check and EnableMode read later, and builds the camera type
// from family and head model. mCameraType is assigned only in the last step, so a refusal on the
// way does not change it here.
unsigned int MDXML::SetCameraDetails() {
  mCaps = KelvoCapabilities{};
  mCaps.size = sizeof(KelvoCapabilities);
  const unsigned int caps = GetCapabilities(&mCaps);
  if (caps != STATUS_SUCCESS) return caps;
  if ((mCaps.features & kPresetModeFeature) == 0) return STATUS_MD_CAMERA_UNSUPPORTED;
  const char* family = nullptr;
  if (mCaps.cameraType == 1) family = "Falcor";
  if (mCaps.cameraType == 21) family = "FalcorUltra";
  if (family == nullptr) return STATUS_MD_CAMERA_TYPE_ERROR;
  // GetHeadModel writes up to the size kelvo.h states; only the first
  // characters of the model count.
  char model[KELVO_HEAD_MODEL_BYTES] = {};
  if (GetHeadModel(model) != STATUS_SUCCESS) return STATUS_MD_CAMERA_TYPE_ERROR;
  // Cuts the model to kMaxCameraDetail - 1 characters before it is taken apart.
  model[kMaxCameraDetail - 1] = '\0';
  const char* first = model;
  while (*first == '_') ++first;
  // Leading underscores are skipped and the text up to the next one is kept: with camera type 1, a
  // head model "_X12_B" gives "FalcorX12".
  mCameraType = std::string(family) + std::string(first, std::strcspn(first, "_"));
  return STATUS_SUCCESS;
}

// The text form knows three parameters. A mode description is free text and passes as it stands;
// other names get STATUS_PARAM1_INVALID, which the exported calls turn into a fault of their own
// second parameter.
unsigned int MDXML::GetClosestSupportedValue(const char* param, char* value, unsigned int length) {
  if (param == nullptr) return STATUS_PARAM1_INVALID;
  if (Named(param, "output_amplifier")) return modalis::getSupportedAmplifier(value, length);
  if (Named(param, "frame_transfer")) return modalis::getFrameTransferSupport(value, length);
  if (Named(param, "mode_description")) return STATUS_SUCCESS;
  return STATUS_PARAM1_INVALID;
}

// On STATUS_MD_VALUE_UNSUPPORTED value has been replaced by the closest supported one. The
// searches insist on an index pointer, but the index is of no use here and is dropped.
unsigned int MDXML::GetClosestSupportedValue(const char* param, float& value) {
  if (param == nullptr) return STATUS_PARAM1_INVALID;
  int index = 0;
  if (Named(param, "preamplifier_gain")) return modalis::getSupportedPreAmpGain(value, &index);
  if (Named(param, "shift_speed")) return modalis::getSupportedVSSpeed(value, &index);
  if (Named(param, "readout_rate")) return modalis::getSupportedReadoutSpeed(value, &index);
  const bool gain = Named(param, "electron_multiplying_gain");
  if (gain || Named(param, "vertical_clock_amplitude")) {
    // Gain and clock amplitude are checked as whole numbers. The whole number is written back
    // whatever the result, so a fraction in value is lost even when the check succeeds.
    int whole = TKelvoMath::Cast2Int(value);
    const unsigned int result = gain ? modalis::getSupportedGain(whole) : modalis::getSupportedVClockAmp(whole);
    value = static_cast<float>(whole);
    return result;
  }
  return STATUS_PARAM1_INVALID;
}

// The missing feature is reported ahead of an unknown mode, although the mode is read first.
unsigned int MDXML::IsPreSetModeAvailable(const char* modeName) {
  char amplifier[kMaxAcqParamLength] = {};
  const unsigned int read = GetValue(modeName, "output_amplifier", amplifier, sizeof amplifier);
  if ((mCaps.features & kPresetModeFeature) == 0) return STATUS_MD_CAMERA_UNSUPPORTED;
  if (read == STATUS_MD_MODE_NOT_FOUND) return STATUS_MD_MODE_NOT_FOUND;
  int amplifiers = 0;
  if (GetNumberAmp(&amplifiers) != STATUS_SUCCESS) amplifiers = 0;
  // Index 0 needs at least one amplifier and index 1 needs two. A failed count was set to 0 above,
  // which makes the mode unavailable.
  if (modalis::AmplifierIndex(amplifier) >= amplifiers) return STATUS_MD_MODE_UNAVAILABLE;
  // The answer is then the code from reading output_amplifier, so a mode without that parameter
  // does not report success.
  if ((mCaps.features & kPhotonCountingFeature) != 0) return read;
  char description[kMaxText + 1] = {};
  const unsigned int described = GetValue(modeName, "mode_description", description, sizeof description);
  if (std::strstr(description, "photon counting") != nullptr) return STATUS_MD_MODE_UNAVAILABLE;
  return described;
}

// Reads each parameter of the mode and passes it to the matching setter. A parameter other than
// the amplifier and frame transfer that cannot be read is skipped, and the camera keeps its
// setting for it.
unsigned int MDXML::EnableMode(const char* modeName) {
  char amplifierText[kMaxAcqParamLength] = {};
  const unsigned int read = GetValue(modeName, "output_amplifier", amplifierText, sizeof amplifierText);
  if ((mCaps.features & kPresetModeFeature) == 0) return STATUS_MD_CAMERA_UNSUPPORTED;
  if (read == STATUS_MD_MODE_NOT_FOUND) return STATUS_MD_MODE_NOT_FOUND;

  // Every step runs whatever an earlier setter answered; the first refusal
  // (an acquisition running, a value out of range) is what the caller hears.
  TFirstRefusal refusal;
  const int amplifier = modalis::AmplifierIndex(amplifierText);
  // The amplifier goes first because the readout speed further down is an index into this
  // amplifier's speed list.
  refusal.Note(SetOutputAmplifier(amplifier));

  unsigned int gain = 0;
  if (GetValue(modeName, "electron_multiplying_gain", &gain) == STATUS_SUCCESS)
    refusal.Note(SetEMCCDGain(TKelvoMath::Cast2Int(gain)));

  float rate = 0.0f;
  if (GetValue(modeName, "readout_rate", &rate) == STATUS_SUCCESS) {
    int index = 0;
    // The search's own answer is not needed: the setter takes the index of the nearest speed,
    // which starts at 0.
    modalis::getSupportedReadoutSpeed(rate, &index, amplifier);
    refusal.Note(SetHSSpeed(amplifier, index));
  }

  float shift = 0.0f;
  if (GetValue(modeName, "shift_speed", &shift) == STATUS_SUCCESS) {
    int index = 0;
    modalis::getSupportedVSSpeed(shift, &index);
    refusal.Note(SetVSSpeed(index));
  }

  char amplitudeText[kMaxAcqParamLength] = {};
  if (GetValue(modeName, "vertical_clock_amplitude", amplitudeText, sizeof amplitudeText) == STATUS_SUCCESS) {
    int amplitude = 0;
    if (strcasecmp(amplitudeText, "Normal") != 0) FromText(amplitudeText, &amplitude);
    int count = 0;
    // An amplitude the camera does not list is passed over without a refusal. One that is listed
    // but above 4 becomes 0 in getSupportedVClockAmp: with a count of 6, a stored 5 sets 0.
    if (GetNumberVSAmplitudes(&count) == STATUS_SUCCESS && amplitude >= 0 && amplitude < count) {
      modalis::getSupportedVClockAmp(amplitude);
      refusal.Note(SetVSAmplitude(amplitude));
    }
  }

  float preAmp = 0.0f;
  if (GetValue(modeName, "preamplifier_gain", &preAmp) == STATUS_SUCCESS) {
    int index = 0;
    modalis::getSupportedPreAmpGain(preAmp, &index);
    refusal.Note(SetPreAmpGain(index));
  }

  char frameTransfer[kMaxAcqParamLength] = {};
  const unsigned int last = GetValue(modeName, "frame_transfer", frameTransfer, sizeof frameTransfer);
  // The settings made above stay in place when this returns.
  if (last != STATUS_SUCCESS) return last;
  // The camera's frame transfer decides, not the mode's text: stored files
  // rely on frame transfer being on wherever the camera has it.
  const bool offered = modalis::getFrameTransferSupport(frameTransfer, sizeof frameTransfer - 1) == STATUS_SUCCESS;
  refusal.Note(SetFrameTransferMode(offered ? 1 : 0));
  return refusal.code != STATUS_SUCCESS ? refusal.code : last;
}
