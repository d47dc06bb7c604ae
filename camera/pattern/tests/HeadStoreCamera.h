// The real controller of a slot over a simulated camera whose head data
// store holds the files a test names, for the tests that read files from
// the camera. USB cameras take the first slots: bare cameras fill the slots
// before it. The files are stored as the library stores a head's pattern
// files, from copies written in the working folder and removed again.
#ifndef KELVO_PATTERN_TESTS_HEADSTORECAMERA_H
#define KELVO_PATTERN_TESTS_HEADSTORECAMERA_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "AcqData.h"
#include "FakeCameraFiles.h"
#include "KelvoClock.h"
#include "SlotControllerForTest.h"
#include "UsbCamSimApi.h"
#include "kelvostatus.h"

class THeadStoreCamera {
 public:
  // A product whose head carries the data store.
  static constexpr unsigned kProduct = 0x11;
  static constexpr unsigned kVendor = 0x136E;

  ~THeadStoreCamera() {
    micro.reset();
    if (sim.library == nullptr) return;
    sim.reset();
    KelvoUtility::SetTimeScale(1.0);
  }

  // Brings the slot's controller up with the slot's settings record (the
  // test's; this switches the store on) and stores the files (at most four,
  // names of up to 31 characters); false when any step fails.
  bool Start(int slot, const std::map<std::string, std::string>& files) {
    AcqData* acq = Acquisition[slot];
    if (acq == nullptr) return false;
    if (!sim.Load()) return false;
    sim.reset();
    KelvoUtility::SetTimeScale(0.001);  // the cameras' time too: Load handed them the library clock
    int device = -1;
    for (int s = 0; s <= slot; ++s) device = sim.add_device(1, kVendor, s == slot ? kProduct : 0x05, 0x0100);
    // A blank bank, which the library formats.
    if (sim.set_head_store(device, 0) != 0) return false;
    acq->mAdditionalDataEnabled = 1;
    micro = simcam::NewSlotController(slot);
    if (micro->InitialiseAdditionalDataHardware() != STATUS_SUCCESS) return false;
    // The channels name the files to store.
    AcqData store;
    store.mNumChannels = 0;
    for (const auto& [name, text] : files) {
      const std::string path = fakefiles::Dir() + "/" + name;
      fakefiles::WriteFile(path, text);
      std::snprintf(store.mADChannels[store.mNumChannels].mCodeFile, ADChannel::kCodeFileLength, "%s", path.c_str());
      ++store.mNumChannels;
    }
    // The copies are read from the computer whatever source the test chose.
    const AcqData::CameraFileSource source = acq->mCameraFileSource;
    acq->SetCameraFileSource(AcqData::ComputerSource);
    const unsigned int stored = micro->CopyPatternFilesToCamera(store);
    acq->SetCameraFileSource(source);
    for (const auto& entry : files) std::remove((fakefiles::Dir() + "/" + entry.first).c_str());
    return stored == STATUS_SUCCESS;
  }

  UsbCamSimApi sim;
  simcam::TSlotController micro;
};

#endif
