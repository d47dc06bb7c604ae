// The example's camera: a simulated USB camera plugged into the stand-in
// libusb-0.1 (the one the search path finds first) with the head EEPROM image
// the build wrote into the configuration folder, and libkelvo.so loaded the
// way an application loads it, after the camera is plugged in (the library
// counts the cameras as it is loaded). The simulated camera sends the frames
// of a series at its frame pace once the library has started it.
#ifndef KELVO_EXAMPLES_DEMOCAMERA_H
#define KELVO_EXAMPLES_DEMOCAMERA_H

#include <string>
#include <vector>

#include "UsbCamSimApi.h"
#include "kelvo.h"
#include "kelvostatus.h"

// The calls the example makes, looked up under the library's version node.
#define KELVO_DEMO_CALLS(X)                                                                                     \
  X(Initialize) X(ShutDown) X(GetHeadModel) X(GetCameraSerialNumber) X(GetDetector) X(GetTemperatureF)        \
  X(SetAcquisitionMode) X(SetReadMode) X(SetImage) X(SetExposureTime) X(SetNumberKinetics)                    \
  X(SetKineticCycleTime) X(GetAcquisitionTimings) X(GetImagesPerDMA) X(StartAcquisition)                      \
  X(WaitForAcquisitionTimeOut) X(GetOldestImage) X(GetStatus) X(AbortAcquisition) X(SaveAsKmf) X(SaveAsFITS)  \
  X(SaveAsTiffEx) X(SaveAsEDF) X(SetDMAParameters)

struct TKelvoLibrary {
#define KELVO_DEMO_MEMBER(name) decltype(&::name) name = nullptr;
  KELVO_DEMO_CALLS(KELVO_DEMO_MEMBER)
#undef KELVO_DEMO_MEMBER
  void* handle = nullptr;

  // False with the loader's or the missing call's words in error.
  bool Load(const char* path, std::string& error);
  void Unload();
};

// The first call that did not answer success.
struct TDemoFailure {
  std::string call;
  unsigned int code = STATUS_SUCCESS;
};
// Makes a call; when it does not answer success, records it in failure and
// returns false.
#define KELVO_DEMO_CHECK(failure, made)  \
  do {                                   \
    const unsigned int answer = (made);  \
    if (answer != STATUS_SUCCESS) {      \
      (failure).call = #made;            \
      (failure).code = answer;           \
      return false;                      \
    }                                    \
  } while (0)
// "STATUS_..." for a code of kelvostatus.h, "" for any other.
const char* StatusName(unsigned int code);

// The simulated camera's product, the one whose head EEPROM image the build
// writes.
constexpr int kDemoProduct = 17;
// The head EEPROM image's file in the configuration folder.
constexpr const char* kDemoHeadImage = "head_eeprom.bin";
// The light on the camera's sensor: a bias and the counts a second of
// exposure that every pixel gathers.
constexpr unsigned kDemoBias = 100, kDemoCountsPerSecond = 10000;

class TDemoCamera {
 public:
  // Loads the stand-in's control calls and plugs the camera in with the
  // head EEPROM image of the folder; false with the reason in error.
  bool Plug(const std::string& configFolder, std::string& error);
  ~TDemoCamera();

  // Sends the frames of a started series (frames of width x height 16-bit
  // pixels, perTransfer to a transfer), one transfer each paceMs, each frame
  // exposed to the light for exposure seconds.
  bool SendSeries(int frames, int width, int height, unsigned perTransfer, double paceMs, double exposure);
  // The value the camera sent as pixel i of frame (from 1).
  long long Pixel(int frame, unsigned i) const;

 private:
  UsbCamSimApi mSim;
  int mDevice = -1;
  usbsim_frame_layout mLayout{};
};

// A kinetic series of full images taken, waited for image by image and
// retrieved as each came.
struct TDemoSeries {
  int width = 0, height = 0;
  int acquired = 0;
  // The exposure and kinetic cycle times the library computed for the
  // settings (GetAcquisitionTimings), in seconds.
  float exposure = 0, cycle = 0;
  // Images the camera sent in one transfer, as the library asked.
  unsigned perTransfer = 1;
  // From the series' start (the start call's return, when the camera
  // starts sending) to the last image retrieved, in seconds of the
  // library's time (real time unless KELVO_TIME_SCALE scales it).
  double seconds = 0;
  std::vector<kelvo32> images;
};

// Sets the series up (full image, exposure and kinetic cycle in seconds),
// starts it, lets the camera send it at paceMs a transfer (0: a frame each
// kinetic cycle the library computed) and retrieves each image as the wait
// for it ends.
bool AcquireSeries(TKelvoLibrary& kelvo, TDemoCamera& camera, int count, float exposure, float cycle,
                   double paceMs, TDemoSeries& series, TDemoFailure& failure);

#endif
