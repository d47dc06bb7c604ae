// The bridge to the camera library, driven through the stand-in libkelvo.so
// found by name on LD_LIBRARY_PATH, as the real library will be.
#include <gtest/gtest.h>

#include <link.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Calibration.h"
#include "Corvella.h"
#include "Corvella240iHardware.h"
#include "CorvellaDetection.h"
#include "CorvellaI2CControl.h"
#include "KelvoClock.h"
#include "KelvoLibSimApi.h"
#include "KelvoTestFiles.h"
#include "MCDI2CInterfaceWrapper.h"
#include "SDKControl.h"

namespace {

char kDirectory[] = "/opt/kelvo/config";

class BridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against an unloaded
    // library or the wrong build.
    ASSERT_TRUE(api.Load()) << "the stand-in libkelvo.so must come first on LD_LIBRARY_PATH";
    ASSERT_STREQ(api.marker(), "full");
    api.reset();
  }
  // The maker's name where the identity test reads it.
  void PutIdentity(const char* text) {
    // Five bytes without the terminator, at offsets 1 to 5, the registers the detection reads. A
    // failed assertion ends only this helper: the calling test is marked failed but runs on.
    ASSERT_EQ(api.write_eeprom(0, 1, reinterpret_cast<const unsigned char*>(text), 5), 0);
  }
  // While this handle is open the library stays in the process even after a controller lets go of
  // it. That keeps the counts readable after a controller is destroyed, and it is why the tests
  // about unloading and searching close it first.
  KelvoLibSimApi api;
};

// ---------------------------------------------------------------------------
// Loading

TEST_F(BridgeTest, LoadsTheLibraryByNameAndOpensTheCameraWithTheDirectory) {
  {
    // The inner block ends the controller's life before the last two checks, because ShutDown is
    // expected from its destruction and not earlier.
    TSDKControl control(kDirectory, "libkelvo.so");
    EXPECT_EQ(control.GetNumberDevices(), 1);
    EXPECT_NE(control.GetI2CInterface(0), nullptr);
    EXPECT_NE(control.GetDetectorInterface(0), nullptr);
    EXPECT_EQ(control.GetI2CInterface(1), nullptr);
    EXPECT_EQ(control.GetI2CInterface(-1), nullptr);
    EXPECT_EQ(control.GetDetectorInterface(1), nullptr);
    char directory[64];
    // The returned length leaves out the terminator: 17 for this directory.
    EXPECT_EQ(api.initialize_directory(directory, sizeof directory), static_cast<int>(std::strlen(kDirectory)));
    EXPECT_STREQ(directory, kDirectory);
    EXPECT_EQ(api.call_count("ShutDown"), 0);
  }
  EXPECT_EQ(api.call_count("Initialize"), 1);
  EXPECT_EQ(api.call_count("ShutDown"), 1);
}

TEST_F(BridgeTest, FailedInitializeLeavesNoBusButShutDownIsStillCalled) {
  for (unsigned int answer : {20075u, 20013u, 1u}) {
    SCOPED_TRACE(answer);
    // Clears the counts and the scripted answer of the previous pass, so each pass can expect
    // exactly one Initialize and one ShutDown.
    api.reset();
    api.set_answer("Initialize", answer);
    {
      TGlobalControl global(kDirectory);
      EXPECT_EQ(global.GetNumberDevices(), 0);
      EXPECT_EQ(global.GetI2CInterface(0), nullptr);
      EXPECT_EQ(global.GetDetectorInterface(0), nullptr);
      EXPECT_EQ(global.GetSDKI2CInterface(), nullptr);
      EXPECT_FALSE(global.IsUSBAvailable());
    }
    EXPECT_EQ(api.call_count("Initialize"), 1);
    EXPECT_EQ(api.call_count("ShutDown"), 1);
  }
}

TEST_F(BridgeTest, MissingLibraryOrMissingCallLeavesNoBus) {
  {
    TSDKControl absent(kDirectory, "libkelvo-absent.so");
    EXPECT_EQ(absent.GetNumberDevices(), 0);
    EXPECT_EQ(absent.GetI2CInterface(0), nullptr);
  }
  // The build without GetPixelSize: bound as far as it goes, never
  // initialised, but shut down and unloaded.
  KelvoLibSimApi partial;
  // Opened before the controller and kept open past it, so this build's counts survive the
  // controller's own unloading and can be read below.
  ASSERT_TRUE(partial.Load(KELVOLIB_NOPIXELSIZE_PATH));
  ASSERT_STREQ(partial.marker(), "no-pixel-size");
  {
    TSDKControl control(kDirectory, KELVOLIB_NOPIXELSIZE_PATH);
    EXPECT_EQ(control.GetNumberDevices(), 0);
    EXPECT_EQ(control.GetDetectorInterface(0), nullptr);
  }
  EXPECT_EQ(partial.call_count("Initialize"), 0);
  EXPECT_EQ(partial.call_count("ShutDown"), 1);
  EXPECT_EQ(api.call_count("Initialize"), 0) << "the other build was not touched";
}

TEST_F(BridgeTest, LibraryIsUnloadedWhenTheControllerIsDestroyed) {
  // Drops the fixture's reference; with it still held, the library would stay resident and the
  // final check could not pass.
  api.Close();
  // RTLD_NOLOAD never loads anything: it gives a handle only if the library is already resident,
  // so null here means the test starts from an unloaded state.
  ASSERT_EQ(dlopen("libkelvo.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
  {
    TSDKControl control(kDirectory, "libkelvo.so");
    EXPECT_EQ(control.GetNumberDevices(), 1);
    void* loaded = dlopen("libkelvo.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(loaded, nullptr);
    // A successful probe also adds a reference. Without this dlclose the library would outlive the
    // controller and the check after the block would fail.
    if (loaded != nullptr) dlclose(loaded);
  }
  EXPECT_EQ(dlopen("libkelvo.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// Callback for dl_iterate_phdr, which calls it once per loaded object and passes on the vector as
// out. Returning 0 keeps the walk going; another value would end it early and leave objects
// unchecked.
int CollectPath(struct dl_phdr_info* info, size_t, void* out) {
  if (info->dlpi_name != nullptr) static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
  return 0;
}

// A libkelvo.so planted in the working directory must never become code in
// the process: the name goes to the system's search only.
TEST_F(BridgeTest, LibraryInTheWorkingDirectoryIsNotLoaded) {
  // The library must not be resident already, or dlopen could answer the name with the loaded copy
  // and no search would take place.
  api.Close();
  const std::string planted = KelvoTest::UniqueDir("planted");
  // The planted file is the build without GetPixelSize, so loading it by mistake shows up as 0
  // devices and as the marker "no-pixel-size".
  std::filesystem::copy_file(KELVOLIB_NOPIXELSIZE_PATH, planted + "/libkelvo.so");
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(planted);
  {
    TSDKControl control(kDirectory, "libkelvo.so");
    // The working directory matters only while the constructor looks up the library. Going back at
    // once means a failed assertion further down cannot leave later tests in the planted
    // directory.
    std::filesystem::current_path(home);
    EXPECT_EQ(control.GetNumberDevices(), 1) << "the planted copy lacks a call and would leave no bus";
    std::vector<std::string> loaded;
    dl_iterate_phdr(CollectPath, &loaded);
    for (const std::string& path : loaded) EXPECT_EQ(path.find(planted), std::string::npos) << path;
    // The fixture's handle was closed above, so a new one is needed to ask the resident copy for
    // its marker and counts.
    KelvoLibSimApi answered;
    ASSERT_TRUE(answered.Load());
    EXPECT_STREQ(answered.marker(), "full");
    EXPECT_EQ(answered.call_count("Initialize"), 1) << "the copy on LD_LIBRARY_PATH was opened";
  }
  std::filesystem::current_path(home);
}

// ---------------------------------------------------------------------------
// Bus and detector

TEST_F(BridgeTest, CameraAnswersMapToBusStatusAndTheWrapperReportsOnlySuccessAsSuccess) {
  TSDKControl control(kDirectory, "libkelvo.so");
  TI2CInterface* bus = control.GetI2CInterface(0);
  ASSERT_NE(bus, nullptr);
  TMCDI2CInterfaceWrapper wrapper(bus);
  // Each row pairs the code the camera library answers with the status the bus must give for it.
  // For example 20066 becomes 3 and 20080 becomes 1; only 20002 becomes 0.
  const struct {
    unsigned int answer;
    unsigned int bus;
  } cases[] = {{20002, 0}, {20080, 1}, {20066, 3}, {20067, 3}, {20068, 3}, {20072, 1},
               {20075, 1}, {20013, 1}, {20081, 1}, {20001, 1}, {0, 0xFFFF}};
  const char* calls[] = {"I2CWrite", "I2CRead", "I2CBurstWrite", "I2CBurstRead"};
  for (const auto& c : cases) {
    if (c.answer == 0) continue;
    for (const char* call : calls) {
      SCOPED_TRACE(testing::Message() << call << " answering " << c.answer);
      api.set_answer(call, c.answer);
      unsigned char value = 0, block[4] = {1, 2, 3, 4};
      unsigned int status = 0, wrapped = 0;
      const std::string name = call;
      if (name == "I2CWrite") {
        // Each transfer is made twice under the same scripted answer, once on the bare bus and
        // once through the wrapper, so the two translations are checked side by side.
        status = bus->Write(17, 1, 2);
        wrapped = wrapper.Write(17, 1, 2);
      } else if (name == "I2CRead") {
        status = bus->Read(17, 1, &value);
        wrapped = wrapper.Read(17, 1, &value);
      } else if (name == "I2CBurstWrite") {
        status = bus->BurstWrite(17, 4, block);
        wrapped = wrapper.BurstWrite(17, 4, block);
      } else {
        status = bus->BurstRead(17, 4, block);
        wrapped = wrapper.BurstRead(17, 4, block);
      }
      EXPECT_EQ(status, c.bus);
      // The wrapper folds the bus statuses into two codes: 0 gives 20002, while 1 and 3 both give
      // 20081. Even 20001, one below the success code, must come out as a failure.
      EXPECT_EQ(wrapped, c.bus == 0 ? 20002u : 20081u);
      // Takes the scripted code off this call before the next one is tried, so one call at a time
      // is under test.
      api.set_answer(call, 0);
    }
  }
}

TEST_F(BridgeTest, BurstWriteHandsTheLibraryACopy) {
  TSDKControl control(kDirectory, "libkelvo.so");
  api.set_answer("I2CBurstWrite", 20002);
  const unsigned char bytes[3] = {7, 8, 9};
  EXPECT_EQ(control.GetI2CInterface(0)->BurstWrite(17, 3, bytes), 0u);
  EXPECT_NE(api.last_burst_buffer(), nullptr);
  // Only the addresses are compared. The recorded pointer is not read through, since the copy need
  // not exist any longer once BurstWrite has returned.
  EXPECT_NE(api.last_burst_buffer(), static_cast<const void*>(bytes));
  EXPECT_EQ(control.GetI2CInterface(0)->BurstWrite(17, -1, bytes), 3u) << "no copy of a negative count";
  EXPECT_EQ(control.GetI2CInterface(0)->BurstWrite(17, 2, nullptr), 3u);
}

// The camera library's burst calls take a 32-bit count: a longer one is
// refused, not cut short to what its low 32 bits say.
TEST_F(BridgeTest, BurstCountsBeyondTheLibrarys32BitsAreRefused) {
  TSDKControl control(kDirectory, "libkelvo.so");
  // With success scripted for both calls, a status of 3 can only come from the bridge's own check
  // of the count.
  api.set_answer("I2CBurstWrite", 20002);
  api.set_answer("I2CBurstRead", 20002);
  unsigned char bytes[2] = {7, 8};
  // The low 32 bits of this value are 2, exactly the size of the buffer, so a shortened count
  // would look like a valid transfer. The shift needs a 64-bit long.
  const long beyond = (1L << 32) + 2;
  EXPECT_EQ(control.GetI2CInterface(0)->BurstRead(17, beyond, bytes), 3u);
  EXPECT_EQ(control.GetI2CInterface(0)->BurstWrite(17, beyond, bytes), 3u);
  EXPECT_EQ(api.call_count("I2CBurstRead"), 0) << "nothing reached the library";
  EXPECT_EQ(api.call_count("I2CBurstWrite"), 0);
}

TEST_F(BridgeTest, TransfersReachTheSimulatedSpectrograph) {
  TSDKControl control(kDirectory, "libkelvo.so");
  ASSERT_EQ(api.load_fixture("3.0"), 0);
  TMCDI2CInterfaceWrapper wrapper(control.GetI2CInterface(0));
  unsigned char value = 0;
  EXPECT_EQ(wrapper.Read(0x68, 31, &value), 20002u);
  EXPECT_EQ(value, 'V');
  EXPECT_EQ(wrapper.Read(0x40, 0, &value), 20081u) << "nothing answers there";
}

TEST_F(BridgeTest, DetectorAnswersFromTheCameraAndLeavesOutputsOnFailure) {
  api.set_detector(2048, 512);
  // Width and height differ, as do the two pixel counts, so a mix-up of the axes would show. 26.0
  // and 13.5 are exact in binary, which allows the plain equality checks below.
  api.set_pixel_size(26.0f, 13.5f);
  TSDKControl control(kDirectory, "libkelvo.so");
  TDetectorInterface* detector = control.GetDetectorInterface(0);
  ASSERT_NE(detector, nullptr);
  float width = 0, height = 0;
  int pixels = 0;
  EXPECT_EQ(detector->GetPixelWidth(width), 0u);
  EXPECT_EQ(width, 26.0f);
  EXPECT_EQ(detector->GetPixelHeight(height), 0u);
  EXPECT_EQ(height, 13.5f);
  EXPECT_EQ(detector->GetNumberOfPixels(pixels), 0u);
  EXPECT_EQ(pixels, 2048) << "the pixels along x";

  api.set_answer("GetPixelSize", 20075);
  api.set_answer("GetDetector", 20075);
  // Marker values that no good answer here would give: if they are still there after the failed
  // calls, the outputs were not written.
  width = height = -7.0f;
  pixels = -7;
  EXPECT_EQ(detector->GetPixelWidth(width), 2u);
  EXPECT_EQ(detector->GetPixelHeight(height), 2u);
  EXPECT_EQ(detector->GetNumberOfPixels(pixels), 2u);
  EXPECT_EQ(width, -7.0f);
  EXPECT_EQ(height, -7.0f);
  EXPECT_EQ(pixels, -7);

  // The base class answers 1, distinct from the 2 of a camera failure, and likewise leaves its
  // outputs alone.
  TDetectorInterface none;
  EXPECT_EQ(none.GetPixelWidth(width), 1u);
  EXPECT_EQ(none.GetNumberOfPixels(pixels), 1u);
  EXPECT_EQ(pixels, -7);
  // Owners destroy detectors through the base.
  std::unique_ptr<TDetectorInterface> owned = std::make_unique<TSDKDetectorInterface>(nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Identity and numbering

TEST_F(BridgeTest, IdentityAtDevice0x68DecidesWhichBusesAreKept) {
  const struct {
    const char* text;
    // Number of the transfer that is made to fail, 0 for none. Detection uses five reads,
    // registers 1 to 5, so 3 hits the middle of the name and loses the bus, while 6 falls after
    // the name is complete and the bus is kept.
    unsigned long failTransfer;
    int found;
  } cases[] = {{"KELVO", 0, 1}, {"kelvo", 0, 1}, {"KeLvO", 0, 1}, {"KELVA", 0, 0}, {"XELVO", 0, 0},
               {"KELVO", 3, 0},  // the read of register 3 fails
               {"KELVO", 6, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " " << c.failTransfer);
    api.reset();
    // Has to follow the reset, which starts the pass afresh, and precede the controller, which
    // looks for the identity while it is being built.
    PutIdentity(c.text);
    if (c.failTransfer != 0) api.fail_transfer(c.failTransfer, 20080);
    TCorvellaI2CControl control(kDirectory);
    EXPECT_EQ(control.GetNumberDevices(), c.found);
    EXPECT_EQ(control.GetI2CInterface(0) != nullptr, c.found == 1);
    EXPECT_EQ(control.GetDetectorInterface(0) != nullptr, c.found == 1);
    EXPECT_EQ(control.IsDeviceUSB(0), c.found == 1) << "the camera library's buses count as USB-attached";
    EXPECT_FALSE(control.IsDeviceSDK(0));
    EXPECT_EQ(control.GetI2CInterface(1), nullptr);
    EXPECT_NE(control.GetSDKI2CInterface(), nullptr) << "offered whether or not a spectrograph answers";
  }
}

// In-memory bus for testing detection without a library. It serves the text as registers 1 to 5,
// records each read, and can fail at one chosen register.
class ScriptedBus : public TI2CInterface {
 public:
  unsigned int Write(unsigned char, unsigned char, unsigned char) override { return 0; }
  unsigned int Read(unsigned char device, unsigned char reg, unsigned char* value) override {
    // Recorded before the failure check, so the failing read counts too: with register 3 failing,
    // the list holds 3 entries.
    reads.push_back({device, reg});
    if (reg == failRegister) return 1;
    *value = static_cast<unsigned char>(reg >= 1 && reg <= 5 ? text[reg - 1] : 0);
    return 0;
  }
  unsigned int BurstWrite(unsigned char, long, const unsigned char*) override { return 0; }
  unsigned int BurstRead(unsigned char, long, unsigned char*) override { return 0; }
  // Register n returns character n - 1, so the text needs at least five characters.
  std::string text = "KELVO";
  // Registers are unsigned, so -1 matches none of them and no read fails.
  int failRegister = -1;
  std::vector<std::pair<int, int>> reads;
};

TEST(DetectionTest, ReadsRegistersOneToFiveOfDevice0x68) {
  ScriptedBus bus;
  EXPECT_TRUE(TCorvellaDetection::Detect(&bus));
  // Compares the whole list, so order matters as well as content, and a repeated or extra read
  // would fail the test.
  EXPECT_EQ(bus.reads, (std::vector<std::pair<int, int>>{{0x68, 1}, {0x68, 2}, {0x68, 3}, {0x68, 4}, {0x68, 5}}));
  bus.text = "KELVP";
  EXPECT_FALSE(TCorvellaDetection::Detect(&bus));
  bus.text = "KELVO";
  bus.failRegister = 3;
  bus.reads.clear();
  EXPECT_FALSE(TCorvellaDetection::Detect(&bus));
  EXPECT_EQ(bus.reads.size(), 3u) << "stops at the failed read";
  EXPECT_FALSE(TCorvellaDetection::Detect(nullptr));
}

TEST_F(BridgeTest, GlobalNumberingWithOneBus) {
  TGlobalControl global(kDirectory);
  EXPECT_EQ(global.GetNumberDevices(), 1);
  const struct {
    int index, controller, local;
  } cases[] = {{0, 0, 0}, {1, -1, -1}, {127, -1, -1}};
  for (const auto& c : cases) {
    // Starts at 9, which no row expects, so an index beyond the one device must really be answered
    // with -1 for both numbers and not just left alone.
    int controller = 9, local = 9;
    global.GetDeviceAddress(c.index, controller, local);
    EXPECT_EQ(controller, c.controller) << c.index;
    EXPECT_EQ(local, c.local) << c.index;
  }
  EXPECT_NE(global.GetI2CInterface(0), nullptr);
  EXPECT_EQ(global.GetI2CInterface(1), nullptr);
  EXPECT_EQ(global.GetDetectorInterface(1), nullptr);
  EXPECT_EQ(global.GetI2CInterface(-1), nullptr);
  EXPECT_TRUE(global.IsDeviceUSB(0));
  EXPECT_FALSE(global.IsDeviceSDK(0));
  EXPECT_FALSE(global.IsDeviceUSB(1));
  // The same bus object is handed out both ways, although device 0 itself counts as USB and not as
  // SDK.
  EXPECT_EQ(global.GetSDKI2CInterface(), global.GetI2CInterface(0));
  EXPECT_TRUE(global.IsUSBAvailable());
  EXPECT_FALSE(global.IsSDKAvailable());
}

// ---------------------------------------------------------------------------
// A unit behind the camera library, end to end

TEST_F(BridgeTest, UnitBehindTheCameraLibraryIsCalibratedAndFailuresStayFailures) {
  KelvoUtility::TManualTimeScope manualTime;
  ASSERT_EQ(api.load_fixture("3.0"), 0);
  // Written after the fixture is loaded, so the name replaces whatever the fixture put at those
  // five bytes.
  PutIdentity("KELVO");
  api.set_detector(1024, 256);
  api.set_pixel_size(26.0f, 26.0f);

  // Each object below is built on a plain pointer to an earlier one: wrapper on the control's bus,
  // driver on wrapper, unit on driver, calibration on detector and unit. Holding them by
  // unique_ptr lets the test end their lives one at a time.
  auto control = std::make_unique<TCorvellaI2CControl>(kDirectory);
  ASSERT_EQ(control->GetNumberDevices(), 1);
  auto wrapper = std::make_unique<TMCDI2CInterfaceWrapper>(control->GetI2CInterface(0));
  auto driver = std::make_unique<Corvella>(wrapper.get(), control->IsDeviceUSB(0));
  auto unit = std::make_unique<TCorvella240iHardware>(driver.get());
  char serial[20];
  unit->GetSerialNumber(serial, sizeof serial);
  EXPECT_STREQ(serial, "VR0042");
  ASSERT_EQ(driver->ReadSpectCfg(nullptr), 0);
  auto calibration = std::make_unique<TCalibration>(control->GetDetectorInterface(0), unit.get());

  float width = 0;
  int pixels = 0;
  EXPECT_EQ(calibration->GetPixelWidth(width), 0u);
  EXPECT_EQ(width, 26.0f);
  EXPECT_EQ(calibration->GetNumberPixels(pixels), 0u);
  EXPECT_EQ(pixels, 1024);
  float c[4] = {0, 0, 0, 0};
  EXPECT_EQ(calibration->GetCalibrationConstants(&c[0], &c[1], &c[2], &c[3]), 0u);
  EXPECT_NE(c[1], 0.0f);
  float values[3] = {};
  EXPECT_EQ(calibration->GetCalibration(values, 3), 0u);
  // A cubic at x = 1 is just the sum of its coefficients, so the first entry belongs to pixel 1,
  // not pixel 0.
  EXPECT_FLOAT_EQ(values[0], c[0] + c[1] + c[2] + c[3]);

  // The camera library busy with an acquisition: the unit fails, it does
  // not answer stale values as good ones.
  api.set_answer("I2CRead", 20072);
  try {
    unit->GetFilterInterface()->GetFilter();
    ADD_FAILURE() << "a failed read was answered as success";
  } catch (const TCorvellaException& e) {
    // The scripted 20072 is status 1 on the bus and 20081 from the wrapper, and arrives here as an
    // exception with code 1.
    EXPECT_EQ(e.code, 1);
  }
  // The failing I2CRead answer is still in force, so from here on both the unit and the detector
  // fail.
  api.set_answer("GetPixelSize", 20072);
  // Distinct negative values, so an output overwritten on the failure path would be noticed.
  float kept[4] = {-1, -2, -3, -4};
  EXPECT_EQ(calibration->GetCalibrationConstants(&kept[0], &kept[1], &kept[2], &kept[3]), 3u);
  EXPECT_EQ(kept[0], -1.0f);
  EXPECT_EQ(kept[3], -4.0f);

  // The order the list entries are destroyed in.
  calibration.reset();
  unit.reset();
  driver.reset();
  wrapper.reset();
  // Goes last because it owns the bus and the detector the others point to, and its destruction
  // shuts the camera library down.
  control.reset();
  EXPECT_EQ(api.call_count("ShutDown"), 1);
}

}  // namespace
