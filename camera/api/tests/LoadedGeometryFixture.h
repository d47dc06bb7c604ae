// What the tests of the geometry calls through libkelvo.so share: a
// simulated USB camera whose head EEPROM gives it the sensor the test needs
// (images at least 3 binned columns wide), brought up with Initialize on a
// configuration folder of the test's own; the geometry the library derived,
// read back with GetSubImage; and the upload mark, read from what the next
// preparation sends the camera.
#ifndef KELVO_API_TESTS_LOADEDGEOMETRYFIXTURE_H
#define KELVO_API_TESTS_LOADEDGEOMETRYFIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "LoadedAcquisitionFixture.h"

// The exported geometry calls besides those of an acquisition, looked up
// under the library's version node.
#define KELVO_GEOMETRY_CALLS(X)                                                                                    \
  X(SetFullImage) X(GetNumberSubImages) X(GetSubImage) X(SetPixelMode) X(GetMaximumBinning) X(SetSingleTrack)     \
  X(SetMultiTrack) X(SetMultiTrackScan) X(SetMultiTrackHRange) X(SetFVBHBin) X(SetMultiTrackHBin)               \
  X(SetSingleTrackHBin) X(SetCustomTrackHBin) X(SetRandomTracks) X(SetComplexImage) X(SetSensorPortMode)         \
  X(SetFerrovale)

struct TGeometryCalls {
  KELVO_GEOMETRY_CALLS(KELVO_CALL_MEMBER)

  bool Resolve(void* handle, std::string& missing) {
    missing += KELVO_MISSING_CALLS(KELVO_GEOMETRY_CALLS, handle);
    return missing.empty();
  }
};

// The random-track program of a USB camera with an internal trigger: the
// blocks whose offsets and lengths decide how many distinct tracks and gaps
// it can read. Each distinct track height takes readLines lines of its first
// loop block, which holds 128.
inline std::string RandomTrackSection(int readLines) {
  std::string readRows;
  for (int i = 0; i < readLines; ++i) readRows += "VS-all 1 00000000 1000 0 0\n";
  const std::string line = "VS-all 1 00000000 0 0 0\n", timed = "VS-all 1 00000000 1000 0 0\n";
  return "<SIHCIN> Random tracks>\n<LB1>\n<READROWS>\n" + readRows + "<\\READROWS>\n<DUMPROWS>\n" + timed +
         "<\\DUMPROWS>\n<\\LB1>\n<LB2>\n<RTPART1>\n" + line + "<\\RTPART1>\n<RTPART2R>\n" + timed +
         "<\\RTPART2R>\n<\\LB2>\n<LB3>\n<RNDTRKS>\n" + line + "<\\RNDTRKS>\n<\\LB3>\n<LB4>\n<BLOCK2>\n" + line +
         "<\\BLOCK2>\n<\\LB4>\n<\\SIHCIN>\n";
}

class GeometryTest : public LoadedAcquisitionTest {
 protected:
  static constexpr int kFalcorUltra = kUsbCamera, kCarrowXL = 22;
  // Where page 2 of the head EEPROM holds the sensor's columns and rows
  // (32-bit words) and the first AD channel's pipeline length.
  static constexpr int kPage2 = 1, kImageAreaOffset = 8, kPipelineOffset = 81;
  // The set-function bits of the capabilities record.
  static constexpr kelvou32 kMultiTrackHRange = 0x2000;

  // Plugs a camera of the product in with a sensor of columns x rows and
  // loads the library, the camera not yet brought up; the configuration
  // folder is written, so that a test may change its files first.
  void Plug(int product, int columns = 1024, int rows = 1024) {
    camera = &PlugUsb(product);
    ASSERT_TRUE(camera->Ready()) << "the stand-in USB library and the head EEPROM encoder";
    const int32_t area[2] = {columns, rows};
    const uint8_t pipeline = 3;
    ASSERT_TRUE(camera->PatchEncoderPage(kPage2, kImageAreaOffset, area, sizeof area));
    ASSERT_TRUE(camera->PatchEncoderPage(kPage2, kPipelineOffset, &pipeline, 1));
    config = simcam::ConfigFolder("geometry", "Operation=4\n");
    ASSERT_TRUE(kelvo.Load()) << dlerror();
    std::string missing;
    ASSERT_TRUE(call.Resolve(kelvo.handle, missing) && geometry.Resolve(kelvo.handle, missing)) << missing;
  }
  // Brings the plugged camera up with Initialize.
  void Initialise() {
    up = true;
    ASSERT_EQ(kelvo.Initialize(&config[0]), STATUS_SUCCESS) << Log();
  }
  void Up(int product, int columns = 1024, int rows = 1024) {
    ASSERT_NO_FATAL_FAILURE(Plug(product, columns, rows));
    ASSERT_NO_FATAL_FAILURE(Initialise());
  }
  // Shuts the camera down and brings it up again from the folder's files.
  void UpAgain() {
    ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(Initialise());
  }
  kelvou32 SetFunctions() {
    KelvoCapabilities caps{};
    caps.size = sizeof caps;
    EXPECT_EQ(kelvo.GetCapabilities(&caps), STATUS_SUCCESS);
    return caps.setFunctions;
  }

  // The sub-image list the library derives from the settings now (timing
  // the acquisition derives it afresh): the count, then each record's
  // columns, rows and binnings.
  std::vector<int> Derived() {
    float exposure = 0, accumulate = 0, kinetic = 0;
    EXPECT_EQ(call.GetAcquisitionTimings(&exposure, &accumulate, &kinetic), STATUS_SUCCESS) << Log();
    return Listed();
  }
  // The records the read mode derives from the settings now; the image
  // read mode is selected again after.
  std::vector<int> DerivedIn(int mode) {
    EXPECT_EQ(call.SetReadMode(mode), STATUS_SUCCESS) << mode;
    const std::vector<int> list = Derived();
    EXPECT_EQ(call.SetReadMode(4), STATUS_SUCCESS);
    return list;
  }
  // The first record a read mode derives, or nothing.
  std::vector<int> FirstIn(int mode) {
    const std::vector<int> list = DerivedIn(mode);
    return list.size() >= 7 ? std::vector<int>(list.begin() + 1, list.begin() + 7) : std::vector<int>();
  }
  // The list as last derived, without deriving it.
  std::vector<int> Listed() {
    int n = -1;
    EXPECT_EQ(geometry.GetNumberSubImages(&n), STATUS_SUCCESS);
    std::vector<int> list = {n};
    for (int i = 0; i < n; ++i) {
      int x0 = 0, x1 = 0, y0 = 0, y1 = 0, hb = 0, vb = 0;
      EXPECT_EQ(geometry.GetSubImage(i, &x0, &x1, &y0, &y1, &hb, &vb), STATUS_SUCCESS) << i;
      list.insert(list.end(), {x0, x1, y0, y1, hb, vb});
    }
    return list;
  }
  // The first derived record, or nothing.
  std::vector<int> First() {
    const std::vector<int> list = Derived();
    return list.size() >= 7 ? std::vector<int>(list.begin() + 1, list.begin() + 7) : std::vector<int>();
  }

  // The settings uploaded and the acquisition prepared, so that a call's
  // mark shows at the next preparation.
  void ClearMark() { Prepare(); }
  // Marked for upload, the preparation spent.
  bool Marked() {
    const TPreparation p = Prepare();
    return p.uploaded && p.afresh;
  }
  // Marked for upload with the preparation kept.
  bool MarkedKeepingPrepared() {
    const TPreparation p = Prepare();
    return p.uploaded && !p.afresh;
  }
  bool Unmarked() {
    const TPreparation p = Prepare();
    return !p.uploaded && !p.afresh;
  }

  TGeometryCalls geometry;
};

#endif
