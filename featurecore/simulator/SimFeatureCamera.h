// The feature core's simulated camera: a device of features of every type
// that fills queued buffers with image frames; the simulated device libraries
// hand it out.
#ifndef KTCORE_SIMULATOR_SIMFEATURECAMERA_H
#define KTCORE_SIMULATOR_SIMFEATURECAMERA_H

#include "SimDataSource.h"
#include "SimFeatures.h"
#include "SimFrameSource.h"

#include <map>
#include <memory>
#include <string>

namespace KtSim {

// Owns its features, frame source and data source; the pointers it hands out are good at most
// until the camera is destroyed.
class FeatureCamera : public TKTDevice {
 public:
  explicit FeatureCamera(std::wstring serialNumber);
  ~FeatureCamera() override;

  // What Open and Close answer next (0 succeeds).
  void SetOpenResult(int result) { mOpenResult = result; }
  void SetCloseResult(int result) { mCloseResult = result; }
  bool IsOpen() const { return mOpen; }
  int OpenCalls() const { return mOpenCalls; }
  int CloseCalls() const { return mCloseCalls; }
  const std::wstring& SerialNumber() const { return mSerialNumber; }

  int Open() override;
  int Close() override;
  TIntegerFeature* GetIntegerFeature(const wchar_t* name) override;
  TFloatFeature* GetFloatFeature(const wchar_t* name) override;
  TEnumeratedFeature* GetEnumeratedFeature(const wchar_t* name) override;
  TBooleanFeature* GetBooleanFeature(const wchar_t* name) override;
  TCommandFeature* GetCommandFeature(const wchar_t* name) override;
  TStringFeature* GetStringFeature(const wchar_t* name) override;
  TKTFeature* GetFeature(const wchar_t* name) override;
  TDataSource* GetDataSource() override { return &mDataSource; }

  // Starting through this skips the open check that the AcquisitionStart command makes.
  FrameSource& Frames() { return mFrames; }
  DataSource& Buffers() { return mDataSource; }

 private:
  // Answers null for a null or unknown name. The null test comes first because find builds a
  // std::wstring from the name; find, unlike operator[], adds no empty entry for an unknown one.
  template <typename Feature>
  static Feature* Lookup(const std::map<std::wstring, std::unique_ptr<Feature>>& features,
                         const wchar_t* name) {
    if (name == nullptr) return nullptr;
    auto found = features.find(name);
    return found != features.end() ? found->second.get() : nullptr;
  }
  int StartAcquisition();

  std::wstring mSerialNumber;
  // This answer and the one for Close stay in force for each later call until set again.
  int mOpenResult = 0;
  int mCloseResult = 0;
  int mOpenCalls = 0;
  int mCloseCalls = 0;
  bool mOpen = false;
  // Has to be declared before mDataSource, which registers a listener here when built and clears
  // it when destroyed; members are destroyed in reverse order.
  FrameSource mFrames;
  DataSource mDataSource{mFrames};
  // Lookup hands out raw pointers to the features in these maps, so replacing or erasing an entry
  // leaves callers with a dead pointer.
  std::map<std::wstring, std::unique_ptr<Integer>> mIntegers;
  std::map<std::wstring, std::unique_ptr<Float>> mFloats;
  std::map<std::wstring, std::unique_ptr<Boolean>> mBooleans;
  std::map<std::wstring, std::unique_ptr<Enumerated>> mEnumerations;
  std::map<std::wstring, std::unique_ptr<String>> mStrings;
  std::map<std::wstring, std::unique_ptr<Command>> mCommands;
};

}  // namespace KtSim

#endif
