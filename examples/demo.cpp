// Example application of the public libraries on the simulators:
//  - the utility library: an INI document and a memory-mapped image file
//    written and read back in the output folder;
//  - the camera library on a simulated USB camera: brought up from the
//    configuration folder the build wrote, its head, serial number, detector
//    and temperature shown, a kinetic series of full images taken, waited
//    for and retrieved image by image, saved as KMF, FITS, TIFF and EDF
//    files and read back, and the camera shut down;
//  - the feature core: the simulated camera opened, frames acquired into
//    queued buffers;
//  - the reader library: the KMF file that the build wrote with the camera
//    library's writer, read back.
//
//   kelvo_demo <output folder> [<configuration folder>]
//
// The build tells the example where the camera library, the configuration
// folder, the simulated camera's device library and the KMF file are
// (KELVO_DEMO_*); another configuration folder may be named (the camera is
// still plugged in with the build's head EEPROM image). The stand-in
// libusb-0.1 must be the one the library search finds (scripts/demo sees to
// it). A failed camera call is printed with its code and name; the camera is
// shut down and the example ends with a non-zero status.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DemoCamera.h"
#include "DemoFiles.h"
#include "KelvoFileMap.h"
#include "KelvoFileMapView.h"
#include "KelvoIniParser.h"
#include "ktcoreapi.h"
#include "ktkmfio.h"

using namespace KelvoUtility;

namespace {

bool ShowIniDocument(const std::string& folder) {
  std::string path = folder + "/demo.ini";
  TKelvoIniParser ini;
  ini.WriteString("Acquisition", "Name", "demo");
  ini.WriteLong("Acquisition", "Frames", 10);
  ini.WriteDouble("Acquisition", "Exposure", 0.25);
  if (ini.SaveIni(path.c_str()) != 0) return false;

  TKelvoIniParser readBack;
  char name[32];
  long frames = 0;
  double exposure = 0;
  if (readBack.LoadIni(path.c_str()) != 0 || readBack.ReadString("Acquisition", "Name", name, sizeof name) != 0 ||
      readBack.ReadLong("Acquisition", "Frames", frames) != 0 ||
      readBack.ReadDouble("Acquisition", "Exposure", exposure) != 0)
    return false;
  std::printf("INI document %s: Name=%s Frames=%ld Exposure=%g\n", path.c_str(), name, frames, exposure);
  return true;
}

bool ShowFileMap(const std::string& folder) {
  std::string path = folder + "/demo.raw";
  const long long width = 64, height = 32, images = 2;
  TKelvoFileMap map(path.c_str(), TKelvoFileMap::eReadWrite, width * height * images * 2);
  if (!map.Open()) return false;
  for (long long i = 0; i < images; ++i) {
    TKelvoFileMapView<unsigned short> view(&map, i * width * height, width * height,
                                           TKelvoFileMapView<unsigned short>::eReadWrite, false);
    if (!view.Open()) return false;
    unsigned short* pixels = view.GetWritePointer();
    for (long long p = 0; p < width * height; ++p) pixels[p] = static_cast<unsigned short>(100 * (i + 1) + p % width);
    if (!view.Flush()) return false;
  }
  TKelvoFileMapView<unsigned short> second(&map, width * height, width * height,
                                           TKelvoFileMapView<unsigned short>::eReadOnly, false);
  if (!second.Open()) return false;
  const unsigned short* pixels = second.GetReadPointer();
  std::printf("file map %s: %lld bytes, image 2 starts %u %u %u\n", path.c_str(), map.GetFileSize(), pixels[0],
              pixels[1], pixels[2]);
  return true;
}

constexpr int kSeriesImages = 10;
// What the series asks for; the example prints what the library computed
// from its timing program for them.
constexpr float kExposureSeconds = 0.02f, kCycleSeconds = 0.5f;

// Brings the camera up, shows what it is, takes the series and saves it.
bool RunCamera(TKelvoLibrary& kelvo, TDemoCamera& camera, std::string config, const std::string& output,
               TDemoFailure& failure) {
  KELVO_DEMO_CHECK(failure, kelvo.Initialize(&config[0]));
  char model[260] = "";
  int serial = 0, width = 0, height = 0;
  KELVO_DEMO_CHECK(failure, kelvo.GetHeadModel(model));
  KELVO_DEMO_CHECK(failure, kelvo.GetCameraSerialNumber(&serial));
  KELVO_DEMO_CHECK(failure, kelvo.GetDetector(&width, &height));
  float temperature = 0;
  const unsigned int cooling = kelvo.GetTemperatureF(&temperature);
  if (cooling < STATUS_TEMP_OFF || cooling > STATUS_TEMP_DRIFTED) {
    failure.call = "kelvo.GetTemperatureF(&temperature)";
    failure.code = cooling;
    return false;
  }
  std::printf("camera: head %s, serial number %d, detector %d x %d pixels, temperature %.1f C (%s)\n", model,
              serial, width, height, static_cast<double>(temperature), StatusName(cooling));

  TDemoSeries series;
  if (!AcquireSeries(kelvo, camera, kSeriesImages, kExposureSeconds, kCycleSeconds, 0, series, failure)) return false;
  std::printf("kinetic series: %d images of %d x %d pixels acquired, exposure %g s, kinetic cycle %g s "
              "(GetAcquisitionTimings), the last %.3f s after the start\n",
              series.acquired, series.width, series.height, static_cast<double>(series.exposure),
              static_cast<double>(series.cycle), series.seconds);

  std::string kmf = output + "/series.kmf", fits = output + "/series.fits", tiff = output + "/series.tif",
              edf = output + "/series.edf";
  char noPalette[] = "";
  // Every image into one TIFF file, its counts kept as they are (not
  // stretched between the series' extremes).
  constexpr int kFitsUnsigned16 = 0, kTiffEveryImage = 0, kTiffUnsigned16 = 1, kTiffCountsKept = 1, kEdfOneFile = 0;
  KELVO_DEMO_CHECK(failure, kelvo.SaveAsKmf(&kmf[0]));
  KELVO_DEMO_CHECK(failure, kelvo.SaveAsFITS(&fits[0], kFitsUnsigned16));
  KELVO_DEMO_CHECK(failure, kelvo.SaveAsTiffEx(&tiff[0], noPalette, kTiffEveryImage, kTiffUnsigned16, kTiffCountsKept));
  KELVO_DEMO_CHECK(failure, kelvo.SaveAsEDF(&edf[0], kEdfOneFile));
  return true;
}

// The camera part of the example: the camera is shut down whatever happened
// before; the summary is printed when everything succeeded.
bool ShowCamera(const std::string& config, const std::string& output) {
  TDemoCamera camera;
  std::string error;
  if (!camera.Plug(KELVO_DEMO_CONFIG_DIR, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  TKelvoLibrary kelvo;
  if (!kelvo.Load(KELVO_DEMO_CAMERA_LIBRARY, error)) {
    std::fprintf(stderr, "cannot load %s: %s\n", KELVO_DEMO_CAMERA_LIBRARY, error.c_str());
    kelvo.Unload();
    return false;
  }
  std::printf("loaded %s\n", KELVO_DEMO_CAMERA_LIBRARY);
  TDemoFailure failure;
  const bool ran = RunCamera(kelvo, camera, config, output, failure);
  // The shut-down ends the USB reads the series left under way rather than
  // waiting out their time-outs: a user sees how long it took.
  const auto shutDownStart = std::chrono::steady_clock::now();
  const unsigned int down = kelvo.ShutDown();
  std::printf("ShutDown took %.2f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - shutDownStart).count());
  if (ran && down != STATUS_SUCCESS) {
    failure.call = "ShutDown()";
    failure.code = down;
  }
  kelvo.Unload();
  if (!ran || down != STATUS_SUCCESS) {
    std::fprintf(stderr, "%s answered %u %s\n", failure.call.c_str(), failure.code, StatusName(failure.code));
    return false;
  }
  std::printf("camera shut down; unloaded the camera library\n");
  bool read = true;
  for (const char* name : {"series.kmf", "series.fits", "series.tif", "series.edf"}) {
    const std::string path = output + "/" + name;
    const TSavedFile file = ReadBackSaved(path);
    if (file.images < 0) {
      std::fprintf(stderr, "cannot read %s back\n", path.c_str());
      read = false;
      continue;
    }
    std::printf("saved %s: %lld bytes, %d images read back\n", path.c_str(), file.bytes, file.images);
  }
  return read;
}

#define KT_CHECK(call)                                             \
  do {                                                             \
    const int result = (call);                                     \
    if (result != KT_SUCCESS) {                                    \
      std::fprintf(stderr, "%s answered %d\n", #call, result);     \
      return false;                                                \
    }                                                              \
  } while (0)

// The feature core looks for a device library by its name through the
// system's library search. Loading the simulated camera's library from its
// folder first makes it the one that search finds: the dynamic loader answers
// a name with an already loaded library of that name. The user sets no
// library path.
void* LoadDeviceLibrary(const std::string& folder, const char* name) {
  const std::string path = folder + "/libktdev" + name + ".so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
  return library;
}

bool AcquireFrames(int camera) {
  const int width = 64, height = 4, frames = 5;
  KT_CHECK(KT_SetInt(camera, L"AOIWidth", width));
  KT_CHECK(KT_SetInt(camera, L"AOIHeight", height));
  KT_CHECK(KT_SetInt(camera, L"FrameCount", frames));
  KT_CHECK(KT_SetEnumString(camera, L"CycleMode", L"Fixed"));
  int64_t imageSize = 0;
  KT_CHECK(KT_GetInt(camera, L"ImageSizeBytes", &imageSize));
  wchar_t serial[64];
  KT_CHECK(KT_GetString(camera, L"SerialNumber", serial, 64));

  // One buffer per frame, all queued before the start: the camera fills them
  // in the order they were queued.
  std::vector<std::vector<unsigned char>> buffers(frames, std::vector<unsigned char>(imageSize));
  for (auto& buffer : buffers) KT_CHECK(KT_QueueBuffer(camera, buffer.data(), static_cast<int>(buffer.size())));
  KT_CHECK(KT_Command(camera, L"AcquisitionStart"));
  std::string firstPixels;
  for (int f = 0; f < frames; ++f) {
    unsigned char* filled = nullptr;
    int size = 0;
    KT_CHECK(KT_WaitBuffer(camera, &filled, &size, 5000));
    if (filled != buffers[f].data() || size != imageSize) {
      std::fprintf(stderr, "frame %d came in an unexpected buffer\n", f + 1);
      return false;
    }
    unsigned short first = 0;
    std::memcpy(&first, filled, sizeof first);
    firstPixels += " " + std::to_string(first);
  }
  KT_CHECK(KT_Command(camera, L"AcquisitionStop"));
  KT_CHECK(KT_Flush(camera));
  std::printf("feature core: camera %ls, %d frames of %d x %d pixels (%lld bytes) in queued buffers, "
              "first pixels%s\n",
              serial, frames, width, height, static_cast<long long>(imageSize), firstPixels.c_str());
  return true;
}

bool ShowFeatureCore(const std::string& deviceFolder) {
  void* device = LoadDeviceLibrary(deviceFolder, "halvik");
  if (device == nullptr) return false;
  bool shown = false;
  if (KT_InitialiseLibrary() == KT_SUCCESS) {
    int camera = KT_NO_HANDLE;
    const int opened = KT_OpenDevice(L"library:halvik,index:0", &camera);
    if (opened == KT_SUCCESS) {
      shown = AcquireFrames(camera);
      KT_Close(camera);
    } else {
      std::fprintf(stderr, "KT_OpenDevice answered %d\n", opened);
    }
    if (KT_FinaliseLibrary() != KT_SUCCESS) shown = false;
  }
  dlclose(device);
  return shown;
}

bool ShowKmfFile(const char* path) {
  if (KTKMF_ReadFromFile(path) != KTKMF_SUCCESS) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return false;
  }
  unsigned int frames = 0, pixels = 0;
  char text[64] = "";
  std::vector<float> last;
  bool read = KTKMF_GetNumberFrames(KTKMF_Signal, &frames) == KTKMF_SUCCESS &&
              KTKMF_GetFrameSize(KTKMF_Signal, &pixels) == KTKMF_SUCCESS && frames > 0 && pixels >= 3 &&
              KTKMF_GetPropertyValue(KTKMF_Signal, "UserText", text, sizeof text) == KTKMF_SUCCESS;
  if (read) {
    last.resize(pixels);
    read = KTKMF_GetFrame(KTKMF_Signal, frames - 1, last.data(), pixels) == KTKMF_SUCCESS;
  }
  KTKMF_CloseFile();
  if (!read) {
    std::fprintf(stderr, "cannot read the frames of %s\n", path);
    return false;
  }
  std::printf("KMF file %s: %u frames of %u pixels, last frame starts %g %g %g, user text \"%s\"\n", path, frames,
              pixels, last[0], last[1], last[2], text);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s <output folder> [<configuration folder>]\n", argv[0]);
    return 2;
  }
  std::string output = argv[1];
  if (!ShowIniDocument(output) || !ShowFileMap(output)) {
    std::fprintf(stderr, "cannot write the utility examples in %s\n", output.c_str());
    return 1;
  }
  if (!ShowCamera(argc == 3 ? argv[2] : KELVO_DEMO_CONFIG_DIR, output)) return 1;
  if (!ShowFeatureCore(KELVO_DEMO_DEVICE_FOLDER)) return 1;
  if (!ShowKmfFile(KELVO_DEMO_KMF_FILE)) return 1;
  return 0;
}
