// Saves end to end through libkelvo.so: a simulated USB camera brought up
// with Initialize sends frames whose every pixel holds the count a test
// chooses (the simulator's spikes), the library acquires them, and the save
// calls write them; readers that are not the library's read the files back.
// The wide camera, a Carrow XL at 18 bits, sends 32-bit pixels, so that
// counts past 16 bits and below zero reach the saves as the acquisition
// memory holds them, and takes images from two columns wide; the Falcor
// Ultra's (the fixture's 16-bit camera) are at least five columns wide, and
// its head carries the thermal model and the 40 ns metadata ticks.
#ifndef KELVO_API_TESTS_LOADEDSAVEFIXTURE_H
#define KELVO_API_TESTS_LOADEDSAVEFIXTURE_H

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "LoadedAcquisitionFixture.h"

// The calls the save programs make beyond the acquisition's.
#define KELVO_SAVE_PROGRAM_CALLS(X)                                                                       \
  X(SaveAsCommentedKmf) X(SaveAsCalibratedKmf) X(SetAcquisitionType) X(SetImageFlip) X(GetDetector)    \
  X(SetBitsPerPixel) X(CoolerOFF) X(GetCameraHandle) X(SetCurrentCamera)

class LoadedSaveTest : public LoadedAcquisitionTest {
 protected:
  // The 16-bit camera up, the program's calls looked up.
  void BringUpCamera(const std::string& system = "Operation=4\n") {
    ASSERT_NO_FATAL_FAILURE(BringUp(system));
    ASSERT_EQ(ResolveSaveCalls(), "");
  }
  // A Carrow XL (PlugCarrowXL) up at 18 bits: each pixel travels in 32 bits.
  void BringUpWideCamera() {
    ASSERT_NO_FATAL_FAILURE(PlugCarrowXL("wide_save_config"));
    ASSERT_TRUE(kelvo.Load()) << dlerror();
    std::string missing;
    ASSERT_TRUE(call.Resolve(kelvo.handle, missing)) << missing;
    ASSERT_EQ(ResolveSaveCalls(), "");
    up = true;
    ASSERT_EQ(kelvo.Initialize(&config[0]), STATUS_SUCCESS) << Log();
    ASSERT_EQ(save.SetBitsPerPixel(18), STATUS_SUCCESS);
    wide = true;
  }

  // Sets up an image of width x height pixels at the sensor's corner in read
  // mode 4, images of a kinetic series (1: a single scan), accumulations
  // each.
  void SetCounts(unsigned width, unsigned height, unsigned images, int accumulations = 1) {
    ASSERT_EQ(call.SetReadMode(4), STATUS_SUCCESS);
    ASSERT_EQ(call.SetImage(1, 1, 1, static_cast<int>(width), 1, static_cast<int>(height)), STATUS_SUCCESS);
    ASSERT_EQ(call.SetAcquisitionMode(images > 1 || accumulations > 1 ? 3 : 1), STATUS_SUCCESS);
    ASSERT_EQ(call.SetExposureTime(0.01f), STATUS_SUCCESS);
    if (images > 1 || accumulations > 1) {
      ASSERT_EQ(call.SetNumberKinetics(static_cast<int>(images)), STATUS_SUCCESS);
      ASSERT_EQ(call.SetNumberAccumulations(accumulations), STATUS_SUCCESS);
    }
  }
  // Starts the acquisition SetCounts set up and has the camera send frames
  // of width x height pixels in which pixel p of frame f (from 0) holds
  // value(f, p); sent of them (all when 0) before the test waits for the
  // library to hold as many images, or held images when held is not 0 (a
  // series of accumulated images). counts holds the values sent, frame by
  // frame.
  template <class Value>
  void SendCounts(unsigned width, unsigned height, unsigned frames, Value value, unsigned sent = 0,
                  unsigned held = 0) {
    counts.clear();
    const unsigned pixels = width * height;
    for (unsigned f = 0; f < frames; ++f)
      for (unsigned p = 0; p < pixels; ++p) {
        const int32_t v = static_cast<int32_t>(value(static_cast<int>(f), static_cast<int>(p)));
        counts.push_back(v);
        camera->Sim().set_frame_spike(camera->Device(), f + 1, p, static_cast<uint32_t>(v));
      }
    ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
    layout = Layout(sent == 0 ? frames : sent);
    layout.width = width;
    layout.height = height;
    if (wide) {
      layout.bytes_per_pixel = 4;
      layout.metadata_bytes = kCarrowMetaDataBytes;
    }
    Send(layout);
    ASSERT_TRUE(Holds(static_cast<int>(held != 0 ? held : sent != 0 ? sent : frames)));
  }
  // A whole acquisition of SetCounts and SendCounts, its end awaited and the
  // counts the library holds checked to be those sent.
  template <class Value>
  void AcquireCounts(unsigned width, unsigned height, unsigned images, Value value) {
    ASSERT_NO_FATAL_FAILURE(SetCounts(width, height, images));
    ASSERT_NO_FATAL_FAILURE(SendCounts(width, height, images, value));
    ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);
    std::vector<int32_t> held(counts.size(), -1);
    ASSERT_EQ(call.GetAcquiredData(held.data(), static_cast<kelvou32>(held.size())), STATUS_SUCCESS);
    ASSERT_EQ(held, counts) << "the counts the camera sent";
  }

  // The answers of the saves made while the process's files may not grow
  // past limit bytes: a write past it fails with its error instead of
  // SIGXFSZ. The limit is the process's own soft one, given back before the
  // answers are handed back.
  static std::vector<unsigned int> UnderFileSizeLimit(rlim_t limit,
                                                      const std::vector<std::function<unsigned int()>>& saves) {
    struct rlimit saved {};
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) return {};
    void (*previous)(int) = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = limit;
    std::vector<unsigned int> answers;
    if (::setrlimit(RLIMIT_FSIZE, &small) == 0)
      for (const auto& save : saves) answers.push_back(save());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    return answers;
  }

  std::string Path(const std::string& name) const { return File(name); }
  // The counts as a file for the Python readers.
  std::string CountsFile() { return LoadedAcquisitionTest::CountsFile(counts); }
  // The exposure time the acquisition's header states, as the readers print it.
  std::string ExposureText() {
    float exposure = 0, accumulate = 0, kinetic = 0;
    EXPECT_EQ(call.GetAcquisitionTimings(&exposure, &accumulate, &kinetic), STATUS_SUCCESS);
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(exposure));
    return text;
  }

  struct TSaveCalls {
    KELVO_SAVE_PROGRAM_CALLS(KELVO_CALL_MEMBER)
  } save;
  std::vector<int32_t> counts;
  bool wide = false;

  // Looks the program's calls up; answers the names the library lacks.
  std::string ResolveSaveCalls() {
    std::string missing;
#define KELVO_SAVE_CALL_RESOLVE(name)                          \
  save.name = KELVO_LOOK_UP_CALL(kelvo.handle, name);          \
  if (save.name == nullptr) missing += #name " ";
    KELVO_SAVE_PROGRAM_CALLS(KELVO_SAVE_CALL_RESOLVE)
#undef KELVO_SAVE_CALL_RESOLVE
    return missing;
  }
};

#endif
