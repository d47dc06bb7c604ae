/*
 * Builds a simulated camera from named features, one map per type, and runs its image acquisition
 * through them. The start command reads size, cycle mode, frame count and rate at that moment, so
 * a later feature write reaches the frames only with the next start. The camera must be open to
 * start; closing or destroying it ends the producer thread.
 */
#include "SimFeatureCamera.h"

namespace KtSim {

FeatureCamera::FeatureCamera(std::wstring serialNumber) : mSerialNumber(std::move(serialNumber)) {
  mIntegers[L"AOIWidth"].reset(new Integer(1, 2048, 64));
  mIntegers[L"AOIHeight"].reset(new Integer(1, 2048, 48));
  mIntegers[L"FrameCount"].reset(new Integer(1, 1000000, 10));
  Integer* width = mIntegers[L"AOIWidth"].get();
  Integer* height = mIntegers[L"AOIHeight"].get();
  // Computed on each read, so it cannot lag behind a write: the defaults give 64 * 48 * 2 = 6144
  // bytes.
  mIntegers[L"ImageSizeBytes"].reset(
      new Integer([width, height]() { return width->Value() * height->Value() * 2; }, READ_ONLY));
  mIntegers[L"ImageSizeBytes"]->DependsOn(width);
  mIntegers[L"ImageSizeBytes"]->DependsOn(height);

  mFloats[L"ExposureTime"].reset(new Float(0.00001, 30.0, 0.01));
  mFloats[L"FrameRate"].reset(new Float(0.1, 1000.0, 100.0));

  mBooleans[L"MetadataEnable"].reset(new Boolean(false));
  mBooleans[L"SensorCooling"].reset(new Boolean(false));

  mEnumerations[L"PixelEncoding"].reset(new Enumerated(
      {{L"Mono16"}, {L"Mono32"}, {L"Mono12Packed", true, false}, {L"Mono8", false, false}}, 0));
  mEnumerations[L"CycleMode"].reset(new Enumerated({{L"Fixed"}, {L"Continuous"}}, 0));

  mStrings[L"SerialNumber"].reset(new String(mSerialNumber, 64, READ_ONLY));
  mStrings[L"UserText"].reset(new String(L"", 16));

  mCommands[L"AcquisitionStart"].reset(new Command([this]() { return StartAcquisition(); }));
  mCommands[L"AcquisitionStop"].reset(new Command([this]() {
    mFrames.Stop();
    return 0;
  }));
}

FeatureCamera::~FeatureCamera() {
  // The producer runs on this camera's frame source; it ends first.
  mFrames.Stop();
  // Dependent nodes go before the nodes they observe.
  Integer* imageSize = mIntegers[L"ImageSizeBytes"].get();
  // Without this the two size features would keep a pointer to a deleted observer.
  mIntegers[L"AOIWidth"]->Detach(imageSize);
  mIntegers[L"AOIHeight"]->Detach(imageSize);
  mIntegers.erase(L"ImageSizeBytes");
}

int FeatureCamera::StartAcquisition() {
  // 3 is the command code for a device failure, which CheckAndExecute passes on unchanged.
  if (!mOpen) return 3;
  const bool continuous = mEnumerations[L"CycleMode"]->Selected() == L"Continuous";
  mFrames.Start(mIntegers[L"AOIWidth"]->Value(), mIntegers[L"AOIHeight"]->Value(),
                continuous ? 0 : mIntegers[L"FrameCount"]->Value(),
                mFloats[L"FrameRate"]->Value());
  return 0;
}

int FeatureCamera::Open() {
  ++mOpenCalls;
  // A failing result leaves the open state as it was, though the call is counted.
  if (mOpenResult == 0) mOpen = true;
  return mOpenResult;
}

int FeatureCamera::Close() {
  ++mCloseCalls;
  // The frames end and the camera counts as closed even if the answer set for Close is a failure.
  mFrames.Stop();
  mOpen = false;
  return mCloseResult;
}

TIntegerFeature* FeatureCamera::GetIntegerFeature(const wchar_t* name) { return Lookup(mIntegers, name); }
TFloatFeature* FeatureCamera::GetFloatFeature(const wchar_t* name) { return Lookup(mFloats, name); }
TEnumeratedFeature* FeatureCamera::GetEnumeratedFeature(const wchar_t* name) {
  return Lookup(mEnumerations, name);
}
TBooleanFeature* FeatureCamera::GetBooleanFeature(const wchar_t* name) { return Lookup(mBooleans, name); }
TCommandFeature* FeatureCamera::GetCommandFeature(const wchar_t* name) { return Lookup(mCommands, name); }
TStringFeature* FeatureCamera::GetStringFeature(const wchar_t* name) { return Lookup(mStrings, name); }

// A null or unknown name falls through every lookup and ends as null.
TKTFeature* FeatureCamera::GetFeature(const wchar_t* name) {
  if (TKTFeature* feature = GetIntegerFeature(name)) return feature;
  if (TKTFeature* feature = GetFloatFeature(name)) return feature;
  if (TKTFeature* feature = GetBooleanFeature(name)) return feature;
  if (TKTFeature* feature = GetEnumeratedFeature(name)) return feature;
  if (TKTFeature* feature = GetCommandFeature(name)) return feature;
  return GetStringFeature(name);
}

}  // namespace KtSim
