// What the current camera can do, as the bit words of KelvoCapabilities:
// each bit is one predicate of the slot's capability object, and the record
// grows by whole words, so a caller built for a shorter record states its
// size and gets only the words that fit.
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "kelvo.h"

namespace {

using Predicate = bool (TCameraCapabilities::*)() const;

// One row of a capability table: the mask to set and the const member function that decides it.
// Word only ORs masks together, so rows may leave gaps between bits, and one predicate may serve
// several tables.
struct TBit {
  kelvou32 bit;
  Predicate predicate;
};

// A word of the record from its bits, built from zero.
template <std::size_t N>
kelvou32 Word(const TCameraCapabilities& caps, const TBit (&bits)[N]) {
  // Starting from zero makes a bit whose predicate answers false read as 0, whatever the caller's
  // record held before. For example, if only EMGain8Bit and EMGainLinear12 answer true,
  // kEMGainModes gives 0x1 | 0x4 = 0x5.
  kelvou32 word = 0;
  // N is deduced from the array, so a new row needs no count changed elsewhere. The call through
  // the member pointer needs its outer parentheses, because a function call binds tighter than the
  // .* operator.
  for (const TBit& b : bits)
    if ((caps.*b.predicate)()) word |= b.bit;
  return word;
}

using C = TCameraCapabilities;

// Callers test these masks in the word they get back, so a published bit must keep its meaning; a
// new mode takes a free bit instead of shifting the others.
const TBit kAcquisitionModes[] = {
    {0x1, &C::AcqModeSingleScan},   {0x2, &C::AcqModeVideo},         {0x4, &C::AcqModeAccumulate},
    {0x8, &C::AcqModeKinetic},      {0x10, &C::AcqModeFrameTransfer}, {0x20, &C::AcqModeFastKinetics},
    {0x40, &C::AcqModeOverlap},     {0x80, &C::AcqModeTimeDelayedIntegration},
};

const TBit kReadModes[] = {
    {0x1, &C::ReadModeFullImage},   {0x2, &C::ReadModeSubImage},    {0x4, &C::ReadModeSingleTrack},
    {0x8, &C::ReadModeFVB},         {0x10, &C::ReadModeMultiTrack}, {0x20, &C::ReadModeRandomTrack},
    {0x40, &C::ReadModeMultiTrackScan},
};

const TBit kTriggerModes[] = {
    {0x1, &C::IsInternalTriggerAvailable},        {0x2, &C::IsExternalTriggerAvailable},
    {0x4, &C::IsExternalFVBEMTriggerAvailable},   {0x8, &C::IsObixTriggerAvailable},
    {0x10, &C::IsExternalStartTriggerAvailable},  {0x20, &C::IsExternalExposureTriggerAvailable},
    {0x40, &C::IsInvertedTriggerAvailable},       {0x80, &C::IsExternalChargeShiftingTriggerAvailable},
};

// Two groups share this word: 0x1 to 0x8 for the bit depths, and 0x10000 upwards for the colour
// modes. Bits 0x10 to 0x8000 stay 0. A camera with 14-bit and RGB modes alone reads 0x10002.
const TBit kPixelModes[] = {
    {0x1, &C::PixelMode8Bit},       {0x2, &C::PixelMode14Bit}, {0x4, &C::PixelMode16Bit},
    {0x8, &C::PixelMode32Bit},      {0x10000, &C::PixelModeRGB}, {0x20000, &C::PixelModeCMY},
};

// All 32 bits are taken, so another function cannot be added here without a further word in the
// record. The top mask, 0x80000000, fits only because the word is unsigned.
const TBit kSetFunctions[] = {
    {0x1, &C::SetFunctionVReadout},
    {0x2, &C::SetFunctionHReadout},
    {0x4, &C::SetFunctionTemperature},
    {0x8, &C::SetFunctionMCPGain},
    {0x10, &C::SetFunctionEMCCDGain},
    {0x20, &C::SetFunctionBaselineClamp},
    {0x40, &C::SetFunctionVSAmplitude},
    {0x80, &C::SetFunctionHighCapacity},
    {0x100, &C::SetFunctionBaselineOffset},
    {0x200, &C::SetFunctionPreAmpGain},
    {0x400, &C::SetFunctionCropMode},
    {0x800, &C::SetFunctionDMAParameters},
    {0x1000, &C::SetFunctionHorizontalBin},
    {0x2000, &C::SetFunctionMultiTrackHRange},
    {0x4000, &C::SetFunctionRandomTrackNoGaps},
    {0x8000, &C::SetFunctionEMAdvanced},
    {0x10000, &C::SetFunctionGateMode},
    {0x20000, &C::SetFunctionDDGTimes},
    {0x40000, &C::SetFunctionIOC},
    {0x80000, &C::SetFunctionTessaline},
    {0x100000, &C::SetFunctionInsertionDelay},
    {0x200000, &C::SetFunctionGateDelayStep},
    {0x400000, &C::SetFunctionTriggerTermination},
    {0x800000, &C::SetFunctionExtendedNIR},
    {0x1000000, &C::SetFunctionSpoolThreadCount},
    {0x2000000, &C::SetFunctionReadoutRegisterPacking},
    {0x4000000, &C::SetFunctionPrescans},
    {0x8000000, &C::SetFunctionGateWidthStep},
    {0x10000000, &C::SetFunctionExtendedCropMode},
    {0x20000000, &C::SetFunctionSuperKinetics},
    {0x40000000, &C::SetFunctionTimeScan},
    {0x80000000, &C::SetFunctionCropModeType},
};

// The positions do not follow kSetFunctions: temperature is 0x1 here but 0x4 there, and gate mode
// is 0x80 here but 0x10000 there. A mask from one word must not be tested against the other.
const TBit kGetFunctions[] = {
    {0x1, &C::GetFunctionTemperature},       {0x2, &C::GetFunctionTargetTemperature},
    {0x4, &C::GetFunctionTemperatureRange},  {0x8, &C::GetFunctionDetectorSize},
    {0x10, &C::GetFunctionMCPGain},          {0x20, &C::GetFunctionEMCCDGain},
    {0x40, &C::GetFunctionHVFlag},           {0x80, &C::GetFunctionGateMode},
    {0x100, &C::GetFunctionDDGTimes},        {0x200, &C::GetFunctionIOC},
    {0x400, &C::GetFunctionTessaline},       {0x800, &C::GetFunctionInsertionDelay},
    {0x1000, &C::GetFunctionGateDelayStep},  {0x2000, &C::GetFunctionPhosphorStatus},
    {0x4000, &C::GetFunctionMCPGainTable},   {0x8000, &C::GetFunctionBaselineClamp},
    {0x10000, &C::GetFunctionGateWidthStep},
};

// This word is full as well; further features go into kFeatures2.
const TBit kFeatures[] = {
    {0x1, &C::FeaturesPolling},
    {0x2, &C::FeaturesEvents},
    {0x4, &C::FeaturesSpooling},
    {0x8, &C::FeaturesShutter},
    {0x10, &C::FeaturesShutterEx},
    {0x20, &C::FeaturesExternalI2C},
    {0x40, &C::FeaturesSaturationEvent},
    {0x80, &C::FeaturesFanControl},
    {0x100, &C::FeaturesMidFanControl},
    {0x200, &C::FeaturesReadTemperatureDuringAcqisition},
    {0x400, &C::FeaturesKeepCleanControl},
    {0x800, &C::FeaturesDDGLite},
    {0x1000, &C::FeaturesFTExternalExposureTrigger},
    {0x2000, &C::FeaturesKineticExternalExposureTrigger},
    {0x4000, &C::FeaturesDACControl},
    {0x8000, &C::FeaturesMetaData},
    {0x10000, &C::FeaturesTTLIOControl},
    {0x20000, &C::FeaturesPhotonCounting},
    {0x40000, &C::FeaturesCountConvert},
    {0x80000, &C::IsDualModeAvailable},
    {0x100000, &C::FeaturesModalis},
    {0x200000, &C::FeaturesRealTimeSpuriousNoiseFilter},
    {0x400000, &C::FeaturesPostProcessSpuriousNoiseFilter},
    {0x800000, &C::FeaturesDualPreAmpGain},
    {0x1000000, &C::FeaturesDefectCorrection},
    {0x2000000, &C::FeaturesSOXControl},
    {0x4000000, &C::FeaturesEOXControl},
    {0x8000000, &C::FeaturesCameraLink},
    {0x10000000, &C::FeaturesFIFOFullEvent},
    {0x20000000, &C::FeaturesSensorPortConfiguration},
    {0x40000000, &C::FeaturesSensorCompensation},
    {0x80000000, &C::FeaturesIRIGSupport},
};

const TBit kEMGainModes[] = {
    {0x1, &C::EMGain8Bit}, {0x2, &C::EMGain12Bit}, {0x4, &C::EMGainLinear12}, {0x8, &C::EMGainReal12},
};

// Positions match kReadModes, which is why 0x8, the FVB bit there, is skipped. Multi-track and
// random track ask predicates of their own for this word.
const TBit kFTReadModes[] = {
    {0x1, &C::ReadModeFullImage},     {0x2, &C::ReadModeSubImage},      {0x4, &C::ReadModeSingleTrack},
    {0x10, &C::ReadModeFTMultiTrack}, {0x20, &C::ReadModeFTRandomTrack},
};

// Carries on from kFeatures in a separate word, so its masks start again at 0x1.
const TBit kFeatures2[] = {
    {0x1, &C::FeaturesEvents},
    {0x2, &C::FeaturesDualPortConfiguration},
};

// The record's words in order; word n is written when the size word is at
// least 4 x (n + 1).
void Fill(const TCameraCapabilities& caps, KelvoCapabilities& out) {
  // The caller must set size before the call, and the record must at least hold that word, since
  // it is read unconditionally. It is not written back.
  const kelvou32 size = out.size;
  // A word is written whole or not at all: one at offset 8 needs a size of 12, and with 11 it is
  // skipped. This keeps writes inside a shorter record.
  auto fits = [size](std::size_t offset) { return size >= offset + sizeof(kelvou32); };
  if (fits(offsetof(KelvoCapabilities, acquisitionModes))) out.acquisitionModes = Word(caps, kAcquisitionModes);
  if (fits(offsetof(KelvoCapabilities, readModes))) out.readModes = Word(caps, kReadModes);
  if (fits(offsetof(KelvoCapabilities, triggerModes))) out.triggerModes = Word(caps, kTriggerModes);
  if (fits(offsetof(KelvoCapabilities, cameraType))) {
    // An internal type without a public one leaves the word as it was.
    const int type = TCameraCapabilities::ToPublicCameraType(caps.GetCameraType());
    // The sign is tested before the cast, since -1 would otherwise become 0xFFFFFFFF. A caller
    // that wants to notice a missing type has to preset the word.
    if (type >= 0) out.cameraType = static_cast<kelvou32>(type);
  }
  if (fits(offsetof(KelvoCapabilities, pixelModes))) out.pixelModes = Word(caps, kPixelModes);
  if (fits(offsetof(KelvoCapabilities, setFunctions))) out.setFunctions = Word(caps, kSetFunctions);
  if (fits(offsetof(KelvoCapabilities, getFunctions))) out.getFunctions = Word(caps, kGetFunctions);
  if (fits(offsetof(KelvoCapabilities, features))) out.features = Word(caps, kFeatures);
  // A number taken straight from the capability object, not a set of bits.
  if (fits(offsetof(KelvoCapabilities, pciCard))) out.pciCard = static_cast<kelvou32>(caps.GetPCICard());
  if (fits(offsetof(KelvoCapabilities, emGainModes))) out.emGainModes = Word(caps, kEMGainModes);
  if (fits(offsetof(KelvoCapabilities, ftReadModes))) out.ftReadModes = Word(caps, kFTReadModes);
  if (fits(offsetof(KelvoCapabilities, features2))) out.features2 = Word(caps, kFeatures2);
}

}  // namespace

extern "C" unsigned int GetCapabilities(KelvoCapabilities* caps) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: caps[%p ]\n", static_cast<void*>(caps));
  const int slot = call.Slot();
  // The order matters: the null test on caps has to come before the step that hands *caps to Fill.
  call.NotInitialised()
      .Param(1, caps != nullptr)
      // A slot still being brought up may not have its capability object
      // yet: it answers as the failed state does.
      .Check([&]() -> unsigned int {
        // Status and object pointer are read under one lock, so both belong to the same moment.
        TControllerLock lock;
        // Both conditions are needed: a slot in this state that already has its capability object
        // goes on to be answered from it.
        return mMicroStatus[slot] == kSlotInitialisingOrFailed && gblpCameraCaps[slot] == nullptr
                   ? STATUS_CAMERA_NOT_RESPONDING
                   : STATUS_SUCCESS;
      })
      .ActOnCapabilities([&](TCameraCapabilities& capabilities) -> unsigned int {
        // Fill reports nothing back, so a size too small for some or all words still ends in
        // success.
        Fill(capabilities, *caps);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}
