// libcorvellacif through its public header only, against the stand-in
// libkelvo.so (found by name on LD_LIBRARY_PATH) with one of the maker's
// spectrographs on its bus, and an outside unit on the stand-in serial kit or
// at 0x58 behind the camera library. The library's pauses run on its own
// clock, sped up through KELVO_TIME_SCALE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "EECorvData.h"
#include "KelvoLibSimApi.h"
#include "SimSpectroBus.h"
#include "SimSpectroI2C.h"
#include "SimUsb.h"
#include "TolvaneUnitModel.h"
#include "corvellacif.h"

namespace {

char kDirectory[] = "/opt/kelvo/config";
constexpr int kBusUnit = 0;
constexpr int kOutsideUnit = 1;
// Where the driver keeps its positions in the unit's EEPROM (page 0).
constexpr int kWaveStepsOffset = 91, kFilterOffset = 83, kSlitStepsOffset = 95;

int32_t EepromInt(KelvoLibSimApi& api, int page, int offset) {
  unsigned char bytes[4] = {};
  if (api.read_eeprom(page, offset, bytes, 4) != 0) return INT32_MIN;
  return static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

class CifLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimUsb_Reset();
    ASSERT_TRUE(api.Load()) << "the stand-in libkelvo.so must come first on LD_LIBRARY_PATH";
    api.reset();
  }
  void TearDown() override {
    CorvellaClose();
    SimUsb_Reset();
  }

  // The maker's unit at rest, with the configuration its driver writes by
  // default (gratings of 300 lines per mm): the drive at step 0 as stored,
  // slit 1 and the filter wheel at home (filter 1), the flipper at port 1.
  void PutBusSpectrograph() {
    ASSERT_EQ(WriteDefaultImage(), 0);
    StoreInt(0, kWaveStepsOffset, 0);
    StoreInt(0, kSlitStepsOffset, 0);
    StoreInt(0, kFilterOffset, 1);
    api.set_motor_position(0, 0);
  }
  int WriteDefaultImage() {
    spectrosim::SimSpectroBus bus;
    spectrosim::SimSpectroI2C i2c(bus);
    EECorvData data(&i2c, false);
    std::snprintf(data.IVERNO, sizeof data.IVERNO, "%s", "VR0042");
    data.POLY[3] = 0.0024f;
    data.CURRSLIT[0] = data.CURRSLIT[1] = 25.0f;
    if (data.WriteToEEPROM() != 0) return -1;
    written = {data.FOCLEN, data.ANGDEV, data.FOCTLT, data.DETOFFSET[0]};
    const spectrosim::EepromImage image = bus.Eeprom();
    for (int page = 0; page < kCorvellaEepromPages; ++page)
      if (api.write_eeprom(page, 0, image.pages[static_cast<size_t>(page)].data(), kCorvellaEepromPageSize) != 0)
        return -1;
    return 0;
  }
  void StoreInt(int page, int offset, int32_t value) {
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * i));
    ASSERT_EQ(api.write_eeprom(page, offset, bytes, 4), 0);
  }
  void PutUsbUnit() {
    // A blank record of version 1.0 (three gratings of 100 lines per mm), a
    // filter wheel, focus mirror, three
    // slits and both flippers.
    usbUnit.systemInfo = "KELVO,VR600,USB7,x,V2.7";
    usbUnit.peripherals = "FILTER,FOCUS,SI1,SI2,SO1,EPD,EPS";
    usbUnit.values["EXITPORT"] = "0";
    usbUnit.values["ENTRANCEPORT"] = "0";
    std::fill(usbUnit.eeprom.begin(), usbUnit.eeprom.end(), 0);
    const std::string version = "1.0";
    std::copy(version.begin(), version.end(), usbUnit.eeprom.begin() + 21);
    SimUsbSerialPeer peer = usbUnit.Peer();
    ASSERT_GE(SimUsb_AttachSerialChip(0x0403, 0xD493, &peer), 0);
  }
  // The bus unit and the USB unit, initialised.
  void Initialise() {
    PutBusSpectrograph();
    PutUsbUnit();
    ASSERT_EQ(CorvellaInitialize(kDirectory), CORVELLA_SUCCESS);
    int count = 0;
    ASSERT_EQ(CorvellaGetNumberDevices(&count), CORVELLA_SUCCESS);
    ASSERT_EQ(count, 2);
  }
  std::string UsbValue(const std::string& name) { return usbUnit.values[name]; }

  KelvoLibSimApi api;
  TTolvaneUnitModel usbUnit;
  // What the bus unit's configuration holds.
  struct {
    float FOCLEN, ANGDEV, FOCTLT;
    int DETOFFSET0;
  } written{};
};

TEST_F(CifLibraryTest, BusUnitFirstThenTheOutsideUnitInitialisedOnce) {
  PutBusSpectrograph();
  PutUsbUnit();
  // The drive was turned since the unit stored its position: only the home
  // search of the initialisation brings it back to where the unit stood.
  api.set_motor_position(0, 479000);
  ASSERT_EQ(CorvellaInitialize(kDirectory), CORVELLA_SUCCESS);
  EXPECT_EQ(api.call_count("Initialize"), 1);
  char directory[64] = {};
  ASSERT_GT(api.initialize_directory(directory, sizeof directory), 0);
  EXPECT_STREQ(directory, kDirectory);
  // Back at the stored wavelength (0 nm) on grating 1: its zero order.
  EXPECT_EQ(api.motor_position(0) % 480000, 193);
  float wavelength = -1;
  ASSERT_EQ(CorvellaGetWavelength(kBusUnit, &wavelength), CORVELLA_SUCCESS);
  EXPECT_NEAR(wavelength, 0.0f, 0.05f);

  int count = 0;
  ASSERT_EQ(CorvellaGetNumberDevices(&count), CORVELLA_SUCCESS);
  ASSERT_EQ(count, 2);
  char serial[CORVELLA_SERIAL_NUMBER_SIZE];
  ASSERT_EQ(CorvellaGetSerialNumber(kBusUnit, serial), CORVELLA_SUCCESS);
  EXPECT_STREQ(serial, "VR0042");
  ASSERT_EQ(CorvellaGetSerialNumber(kOutsideUnit, serial), CORVELLA_SUCCESS);
  EXPECT_STREQ(serial, "USB7");

  // Slit coefficients: page 2 of the bus unit's EEPROM; not on the outside
  // unit, which has no driver of the maker's family.
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ASSERT_EQ(CorvellaSetAutoSlitCoefficients(kBusUnit, 1, -7, 11, 1300, 2400), CORVELLA_SUCCESS);
  EXPECT_EQ(EepromInt(api, 2, 20), -7);
  EXPECT_EQ(EepromInt(api, 2, 24), 11);
  EXPECT_EQ(EepromInt(api, 2, 28), 1300);
  EXPECT_EQ(EepromInt(api, 2, 32), 2400);
  StoreInt(2, 32, 2500);
  ASSERT_EQ(CorvellaGetSlitCoefficients(kBusUnit, &x1, &y1, &x2, &y2), CORVELLA_SUCCESS);
  EXPECT_EQ(x1, -7);
  EXPECT_EQ(y1, 11);
  EXPECT_EQ(x2, 1300);
  EXPECT_EQ(y2, 2500) << "read from the EEPROM";
  EXPECT_EQ(CorvellaSetSlitCoefficients(kOutsideUnit, 1, 2, 3, 4), CORVELLA_NOT_SUPPORTED);
  EXPECT_EQ(CorvellaGetAutoSlitCoefficients(kOutsideUnit, 1, &x1, &y1, &x2, &y2), CORVELLA_NOT_SUPPORTED);
  EXPECT_EQ(CorvellaSetAutoSlitCoefficients(kBusUnit, 2, 1, 2, 3, 4), CORVELLA_PARAM2_INVALID);
  EXPECT_EQ(x1, -7) << "outputs untouched by a refused call";
  api.fail_transfer(1, 20013);
  EXPECT_EQ(CorvellaGetSlitCoefficients(kBusUnit, &x1, &y1, &x2, &y2), CORVELLA_COMMUNICATION_ERROR);

  ASSERT_EQ(CorvellaClose(), CORVELLA_SUCCESS);
  EXPECT_EQ(api.call_count("ShutDown"), 1);
}

TEST_F(CifLibraryTest, WavelengthAndGratingsOnBothUnits) {
  Initialise();
  for (int device : {kBusUnit, kOutsideUnit}) {
    SCOPED_TRACE(device);
    int gratings = 0, grating = 0;
    ASSERT_EQ(CorvellaGetNumberGratings(device, &gratings), CORVELLA_SUCCESS);
    ASSERT_GE(gratings, 2);
    ASSERT_EQ(CorvellaGetGrating(device, &grating), CORVELLA_SUCCESS);
    EXPECT_EQ(grating, 1);

    // The current grating's range, both ends included.
    float low = 0, high = 0, now = 0;
    ASSERT_EQ(CorvellaGetWavelengthLimits(device, 1, &low, &high), CORVELLA_SUCCESS);
    ASSERT_LT(low, high);
    EXPECT_EQ(CorvellaGetWavelengthLimits(device, 0, &low, &high), CORVELLA_PARAM2_INVALID);
    EXPECT_EQ(CorvellaGetWavelengthLimits(device, gratings + 1, &low, &high), CORVELLA_PARAM2_INVALID);
    EXPECT_EQ(CorvellaSetWavelength(device, high + 1.0f), CORVELLA_PARAM2_INVALID);
    EXPECT_EQ(CorvellaSetWavelength(device, low - 1.0f), CORVELLA_PARAM2_INVALID);
    EXPECT_EQ(CorvellaSetWavelength(device, std::nanf("")), CORVELLA_PARAM2_INVALID);
    const float target = low + (high - low) / 4;
    ASSERT_EQ(CorvellaSetWavelength(device, target), CORVELLA_SUCCESS);
    ASSERT_EQ(CorvellaGetWavelength(device, &now), CORVELLA_SUCCESS);
    EXPECT_NEAR(now, target, 0.1f);

    // Grating 2 through the 1-based number, at the same wavelength.
    ASSERT_EQ(CorvellaSetGrating(device, 2), CORVELLA_SUCCESS);
    ASSERT_EQ(CorvellaGetGrating(device, &grating), CORVELLA_SUCCESS);
    EXPECT_EQ(grating, 2);
    EXPECT_EQ(CorvellaSetGrating(device, 0), CORVELLA_PARAM2_INVALID);
    EXPECT_EQ(CorvellaSetGrating(device, gratings + 1), CORVELLA_PARAM2_INVALID);
    int atZero = 7;
    ASSERT_EQ(CorvellaAtZeroOrder(device, &atZero), CORVELLA_SUCCESS);
    EXPECT_EQ(atZero, 0);

    float lines = 0;
    char blaze[CORVELLA_BLAZE_SIZE];
    int home = 0, offset = 0;
    ASSERT_EQ(CorvellaGetGratingInfo(device, 1, &lines, blaze, &home, &offset), CORVELLA_SUCCESS);
    EXPECT_GT(lines, 0.0f);
    EXPECT_LT(std::strlen(blaze), sizeof blaze);

    ASSERT_EQ(CorvellaSetGratingOffset(device, 1, 20000), CORVELLA_SUCCESS);
    EXPECT_EQ(CorvellaGetGratingOffset(device, 1, &offset), CORVELLA_SUCCESS);
    EXPECT_EQ(offset, 20000);
    int present = 0;
    ASSERT_EQ(CorvellaWavelengthIsPresent(device, &present), CORVELLA_SUCCESS);
    EXPECT_EQ(present, 1);
    ASSERT_EQ(CorvellaGratingIsPresent(device, &present), CORVELLA_SUCCESS);
    EXPECT_EQ(present, 1);
  }
  // What the units hold: the bus unit's drive stands at the step position
  // its driver keeps, the outside unit was told its grating and wavelength.
  EXPECT_EQ(UsbValue("GRATING"), "2");
  float now = 0;
  ASSERT_EQ(CorvellaGetWavelength(kOutsideUnit, &now), CORVELLA_SUCCESS);
  EXPECT_NEAR(std::strtof(UsbValue("POSITION").c_str(), nullptr), now, 0.01f);
}

TEST_F(CifLibraryTest, AccessoriesOfTheBusUnitReachTheSimulatedController) {
  Initialise();
  // Filter 1-6 becomes the interface's 0-5 and the driver's 1-6; the wheel
  // stands at a multiple of its turn for filter 1.
  ASSERT_EQ(CorvellaSetFilter(kBusUnit, 1), CORVELLA_SUCCESS);
  int filter = 0;
  ASSERT_EQ(CorvellaGetFilter(kBusUnit, &filter), CORVELLA_SUCCESS);
  EXPECT_EQ(filter, 1);
  EXPECT_EQ(api.motor_position(2) % 4800, 0);
  ASSERT_EQ(CorvellaSetFilter(kBusUnit, 3), CORVELLA_SUCCESS);
  ASSERT_EQ(CorvellaGetFilter(kBusUnit, &filter), CORVELLA_SUCCESS);
  EXPECT_EQ(filter, 3);
  EXPECT_NE(api.motor_position(2) % 4800, 0) << "the wheel turned to filter 3";
  // Labels: filter 3 is the EEPROM's third label (page 3).
  ASSERT_EQ(CorvellaSetFilterInfo(kBusUnit, 3, "Blue"), CORVELLA_SUCCESS);
  char stored[5] = {};
  ASSERT_EQ(api.read_eeprom(3, 41, reinterpret_cast<unsigned char*>(stored), 4), 0);
  EXPECT_STREQ(stored, "Blue");
  char info[CORVELLA_FILTER_INFO_SIZE];
  ASSERT_EQ(CorvellaGetFilterInfo(kBusUnit, 3, info), CORVELLA_SUCCESS);
  EXPECT_STREQ(info, "Blue");

  // The exit-side flipper: port 0 moves the mirror across.
  int port = -1;
  ASSERT_EQ(CorvellaSetPort(kBusUnit, 0), CORVELLA_SUCCESS);
  ASSERT_EQ(CorvellaGetPort(kBusUnit, &port), CORVELLA_SUCCESS);
  EXPECT_EQ(port, 0);
  EXPECT_GE(api.motor_position(3), 40);
  ASSERT_EQ(CorvellaSetFlipperMirror(kBusUnit, 2, 1), CORVELLA_SUCCESS);
  ASSERT_EQ(CorvellaGetFlipperMirror(kBusUnit, 2, &port), CORVELLA_SUCCESS);
  EXPECT_EQ(port, 1);
  EXPECT_LT(api.motor_position(3), 40);
  int present = -1;
  ASSERT_EQ(CorvellaFlipperMirrorIsPresent(kBusUnit, 1, &present), CORVELLA_SUCCESS);
  EXPECT_EQ(present, 0) << "the maker's units have no entrance-side flipper";
  EXPECT_EQ(CorvellaSetFlipperMirror(kBusUnit, 1, 0), CORVELLA_COMMUNICATION_ERROR);

  // Slit 1 moves and stores its steps; the second slits are absent.
  ASSERT_EQ(CorvellaSetSlit(kBusUnit, 300.0f), CORVELLA_SUCCESS);
  float width = 0;
  ASSERT_EQ(CorvellaGetSlit(kBusUnit, &width), CORVELLA_SUCCESS);
  EXPECT_NEAR(width, 300.0f, 5.0f);
  EXPECT_NE(EepromInt(api, 0, kSlitStepsOffset), 0);
  EXPECT_NE(api.motor_position(1), 0);
  EXPECT_EQ(CorvellaSetSlit(kBusUnit, 3000.0f), CORVELLA_PARAM3_INVALID) << "the maker's slits have no wide mode";
  ASSERT_EQ(CorvellaAutoSlitIsPresent(kBusUnit, 2, &present), CORVELLA_SUCCESS);
  EXPECT_EQ(present, 0);

  ASSERT_EQ(CorvellaSetShutter(kBusUnit, 1), CORVELLA_SUCCESS);
  int mode = -1;
  ASSERT_EQ(CorvellaGetShutter(kBusUnit, &mode), CORVELLA_SUCCESS);
  EXPECT_EQ(mode, 1);
  int possible = -1;
  ASSERT_EQ(CorvellaIsModePossible(kBusUnit, 0, &possible), CORVELLA_SUCCESS);
  EXPECT_EQ(possible, 1);

  float focal = 0, deviation = 0, tilt = 0;
  ASSERT_EQ(CorvellaEepromGetOpticalParams(kBusUnit, &focal, &deviation, &tilt), CORVELLA_SUCCESS);
  EXPECT_FLOAT_EQ(focal, written.FOCLEN);
  EXPECT_FLOAT_EQ(deviation, written.ANGDEV);
  EXPECT_FLOAT_EQ(tilt, written.FOCTLT);

  int offset = 0;
  ASSERT_EQ(CorvellaGetDetectorOffset(kBusUnit, &offset), CORVELLA_SUCCESS);
  EXPECT_EQ(offset, written.DETOFFSET0);
}

TEST_F(CifLibraryTest, AccessoriesOfTheOutsideUnitReachTheUnitModel) {
  Initialise();
  ASSERT_EQ(CorvellaSetFilter(kOutsideUnit, 6), CORVELLA_SUCCESS);
  int filter = 0;
  ASSERT_EQ(CorvellaGetFilter(kOutsideUnit, &filter), CORVELLA_SUCCESS);
  EXPECT_EQ(filter, 6);
  ASSERT_EQ(CorvellaSetTurret(kOutsideUnit, 1), CORVELLA_SUCCESS);
  int turret = 0;
  ASSERT_EQ(CorvellaGetTurret(kOutsideUnit, &turret), CORVELLA_SUCCESS);
  EXPECT_EQ(turret, 1);
  EXPECT_EQ(UsbValue("TURRET"), "1");

  // Focus mirror: moves are relative, the target within [0, maximum].
  int maximum = 0, position = 0;
  ASSERT_EQ(CorvellaGetFocusMirrorMaxSteps(kOutsideUnit, &maximum), CORVELLA_SUCCESS);
  EXPECT_EQ(maximum, 4000);
  ASSERT_EQ(CorvellaSetFocusMirror(kOutsideUnit, 1500), CORVELLA_SUCCESS);
  ASSERT_EQ(CorvellaGetFocusMirror(kOutsideUnit, &position), CORVELLA_SUCCESS);
  EXPECT_EQ(position, 1500);
  EXPECT_EQ(UsbValue("FOCUS"), "1500");
  EXPECT_EQ(CorvellaSetFocusMirror(kOutsideUnit, -1501), CORVELLA_PARAM2_INVALID);
  EXPECT_EQ(CorvellaSetFocusMirror(kOutsideUnit, 2501), CORVELLA_PARAM2_INVALID);
  ASSERT_EQ(CorvellaSetFocusMirror(kOutsideUnit, 2500), CORVELLA_SUCCESS);
  ASSERT_EQ(CorvellaSetFocusMirror(kOutsideUnit, -4000), CORVELLA_SUCCESS);
  EXPECT_EQ(UsbValue("FOCUS"), "0");

  // Input slit in its wide mode (any case) opens beyond 2500.
  usbUnit.values["SLIT_MODE 1"] = "slit-i24";
  ASSERT_EQ(CorvellaSetAutoSlitWidth(kOutsideUnit, 1, 3000.0f), CORVELLA_SUCCESS);
  EXPECT_EQ(std::atoi(UsbValue("SLIT_WIDTH 1").c_str()), 3000);
  usbUnit.values["SLIT_MODE 1"] = "MANUAL";
  EXPECT_EQ(CorvellaSetAutoSlitWidth(kOutsideUnit, 1, 3000.0f), CORVELLA_PARAM3_INVALID);

  // The exit-side flipper through the port aliases; no entrance-side one.
  ASSERT_EQ(CorvellaSetPort(kOutsideUnit, 1), CORVELLA_SUCCESS);
  EXPECT_EQ(usbUnit.Count("EXITPORT 1"), 1);
  int port = -1, present = -1;
  ASSERT_EQ(CorvellaGetPort(kOutsideUnit, &port), CORVELLA_SUCCESS);
  EXPECT_EQ(port, 1);
  ASSERT_EQ(CorvellaFlipperIsPresent(kOutsideUnit, &present), CORVELLA_SUCCESS);
  EXPECT_EQ(present, 1);
  ASSERT_EQ(CorvellaFlipperMirrorIsPresent(kOutsideUnit, 1, &present), CORVELLA_SUCCESS);
  EXPECT_EQ(present, 0);
  EXPECT_EQ(CorvellaSetFlipperMirror(kOutsideUnit, 1, 0), CORVELLA_COMMUNICATION_ERROR);
  float low = 0, high = 0;
  ASSERT_EQ(CorvellaGetCCDLimits(kOutsideUnit, 0, &low, &high), CORVELLA_SUCCESS);
  EXPECT_EQ(low, 180.0f);
  EXPECT_EQ(high, 1000.0f);

  // Accessory line 2 is output bit 2 of the port register; its state is
  // read from the register's upper bits.
  usbUnit.values["PORT_INPUT"] = "0";
  ASSERT_EQ(CorvellaSetAccessory(kOutsideUnit, 2, 1), CORVELLA_SUCCESS);
  EXPECT_EQ(usbUnit.Count("PORT_OUTPUT 4"), 1);
  usbUnit.values["PORT_INPUT"] = "64";
  int state = -1;
  ASSERT_EQ(CorvellaGetAccessoryState(kOutsideUnit, 2, &state), CORVELLA_SUCCESS);
  EXPECT_EQ(state, 1);
  ASSERT_EQ(CorvellaGetAccessoryState(kOutsideUnit, 1, &state), CORVELLA_SUCCESS);
  EXPECT_EQ(state, 0);

  // The output slit alias.
  ASSERT_EQ(CorvellaSetOutputSlit(kOutsideUnit, 500.0f), CORVELLA_SUCCESS);
  float slit = 0;
  ASSERT_EQ(CorvellaGetOutputSlit(kOutsideUnit, &slit), CORVELLA_SUCCESS);
  EXPECT_EQ(slit, 500.0f);
  ASSERT_EQ(CorvellaOutputSlitIsPresent(kOutsideUnit, &present), CORVELLA_SUCCESS);
  EXPECT_EQ(present, 1);

  // Calibration without a detector: only what was set through the library.
  float width = -5;
  int pixels = -1;
  ASSERT_EQ(CorvellaGetPixelWidth(kOutsideUnit, &width), CORVELLA_SUCCESS);
  EXPECT_EQ(width, 0.0f);
  ASSERT_EQ(CorvellaGetNumberPixels(kOutsideUnit, &pixels), CORVELLA_SUCCESS);
  EXPECT_EQ(pixels, 0);
  float values[4] = {1, 2, 3, 4};
  float c[4] = {9, 9, 9, 9};
  EXPECT_EQ(CorvellaGetCalibration(kOutsideUnit, values, 4), CORVELLA_COMMUNICATION_ERROR);
  EXPECT_EQ(values[0], 1.0f) << "a failed calibration leaves the array alone";
  EXPECT_EQ(CorvellaGetPixelCalibrationCoefficients(kOutsideUnit, &c[0], &c[1], &c[2], &c[3]),
            CORVELLA_COMMUNICATION_ERROR);
  EXPECT_EQ(c[0], 9.0f);
  ASSERT_EQ(CorvellaSetPixelWidth(kOutsideUnit, 26.0f), CORVELLA_SUCCESS);
  ASSERT_EQ(CorvellaSetNumberPixels(kOutsideUnit, 4), CORVELLA_SUCCESS);
  ASSERT_EQ(CorvellaGetPixelWidth(kOutsideUnit, &width), CORVELLA_SUCCESS);
  EXPECT_EQ(width, 26.0f);
  ASSERT_EQ(CorvellaGetNumberPixels(kOutsideUnit, &pixels), CORVELLA_SUCCESS);
  EXPECT_EQ(pixels, 4);
  // The blank record has no optics (focal length 0): still no calibration.
  EXPECT_EQ(CorvellaGetCalibration(kOutsideUnit, values, 4), CORVELLA_COMMUNICATION_ERROR);
  EXPECT_EQ(values[3], 4.0f);
}

// The bus unit's calibration sees the camera's detector.
TEST_F(CifLibraryTest, BusUnitCalibrationUsesTheCamerasDetector) {
  api.set_detector(1024, 256);
  api.set_pixel_size(26.0f, 26.0f);
  Initialise();
  int pixels = 0;
  float width = 0;
  ASSERT_EQ(CorvellaGetNumberPixels(kBusUnit, &pixels), CORVELLA_SUCCESS);
  EXPECT_EQ(pixels, 1024);
  ASSERT_EQ(CorvellaGetPixelWidth(kBusUnit, &width), CORVELLA_SUCCESS);
  EXPECT_FLOAT_EQ(width, 26.0f);
  float values[1024];
  ASSERT_EQ(CorvellaGetCalibration(kBusUnit, values, 1024), CORVELLA_SUCCESS);
  EXPECT_LT(values[0], values[1023]);
}

TEST_F(CifLibraryTest, NotInitialisedAndNoUnits) {
  int out = 5;
  float value = 0;
  EXPECT_EQ(CorvellaGetNumberDevices(&out), CORVELLA_NOT_INITIALIZED);
  EXPECT_EQ(CorvellaGetWavelength(0, &value), CORVELLA_NOT_INITIALIZED);
  EXPECT_EQ(CorvellaSetFilter(0, 1), CORVELLA_NOT_INITIALIZED);
  EXPECT_EQ(CorvellaGetSlitCoefficients(0, &out, &out, &out, &out), CORVELLA_NOT_INITIALIZED);
  out = 5;
  EXPECT_EQ(CorvellaAtZeroOrder(0, &out), CORVELLA_NOT_INITIALIZED);
  EXPECT_EQ(out, 0);
  out = 5;
  EXPECT_EQ(CorvellaWavelengthIsPresent(0, &out), CORVELLA_NOT_INITIALIZED);
  EXPECT_EQ(out, 0);

  // Nothing on the bus and no USB unit: a list without units.
  ASSERT_EQ(CorvellaInitialize(kDirectory), CORVELLA_SUCCESS);
  ASSERT_EQ(CorvellaGetNumberDevices(&out), CORVELLA_SUCCESS);
  EXPECT_EQ(out, 0);
  for (int device : {-1, 0, 1}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(CorvellaGetWavelength(device, &value), CORVELLA_PARAM1_INVALID);
    EXPECT_EQ(CorvellaSetShutter(device, 0), CORVELLA_PARAM1_INVALID);
    EXPECT_EQ(CorvellaGetPixelWidth(device, &value), CORVELLA_PARAM1_INVALID);
  }
  EXPECT_EQ(CorvellaClose(), CORVELLA_SUCCESS);
  EXPECT_EQ(CorvellaClose(), CORVELLA_SUCCESS);
  EXPECT_EQ(CorvellaGetNumberDevices(&out), CORVELLA_NOT_INITIALIZED);
}

TEST_F(CifLibraryTest, CameraLibraryThatFailsLeavesTheOutsideUnits) {
  PutBusSpectrograph();
  PutUsbUnit();
  api.set_answer("Initialize", 20075);
  ASSERT_EQ(CorvellaInitialize(kDirectory), CORVELLA_SUCCESS);
  int count = 0;
  ASSERT_EQ(CorvellaGetNumberDevices(&count), CORVELLA_SUCCESS);
  EXPECT_EQ(count, 1);
  char serial[CORVELLA_SERIAL_NUMBER_SIZE];
  ASSERT_EQ(CorvellaGetSerialNumber(0, serial), CORVELLA_SUCCESS);
  EXPECT_STREQ(serial, "USB7");
}

TEST_F(CifLibraryTest, SecondInitialiseReplacesTheListAndReloadsTheCameraLibrary) {
  PutBusSpectrograph();
  ASSERT_EQ(CorvellaInitialize(kDirectory), CORVELLA_SUCCESS);
  ASSERT_EQ(CorvellaInitialize(kDirectory), CORVELLA_SUCCESS);
  EXPECT_EQ(api.call_count("Initialize"), 2);
  EXPECT_EQ(api.call_count("ShutDown"), 1);
  int count = 0;
  ASSERT_EQ(CorvellaGetNumberDevices(&count), CORVELLA_SUCCESS);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(CorvellaClose(), CORVELLA_SUCCESS);
  EXPECT_EQ(api.call_count("ShutDown"), 2);
}

// A failing bus turns into 20201 and the library carries on.
TEST_F(CifLibraryTest, BusFailureIsACommunicationError) {
  Initialise();
  int x = 0, filter = 0;
  float wavelength = 5;
  api.fail_transfer(1, 20013);
  EXPECT_EQ(CorvellaGetSlitCoefficients(kBusUnit, &x, &x, &x, &x), CORVELLA_COMMUNICATION_ERROR);
  EXPECT_EQ(CorvellaGetWavelength(kBusUnit, &wavelength), CORVELLA_SUCCESS);
  EXPECT_EQ(CorvellaGetFilter(kOutsideUnit, &filter), CORVELLA_SUCCESS);
  ASSERT_EQ(CorvellaSetFilter(kBusUnit, 2), CORVELLA_SUCCESS);
  ASSERT_EQ(CorvellaGetFilter(kBusUnit, &filter), CORVELLA_SUCCESS);
  EXPECT_EQ(filter, 2);
}

// The outside unit at 0x58 behind the camera library.
TEST_F(CifLibraryTest, OutsideUnitBehindTheCameraLibrary) {
  PutBusSpectrograph();
  ASSERT_EQ(api.attach_outside_unit("VR600"), 0);
  ASSERT_EQ(api.set_outside_answer("SYSTEMINFO", "KELVO,VR600,BUS58,x,V2.7"), 0);
  ASSERT_EQ(api.set_outside_answer("PERIPHERAL", "FILTER,SI1"), 0);
  ASSERT_EQ(CorvellaInitialize(kDirectory), CORVELLA_SUCCESS);
  int count = 0;
  ASSERT_EQ(CorvellaGetNumberDevices(&count), CORVELLA_SUCCESS);
  ASSERT_EQ(count, 2);
  char serial[CORVELLA_SERIAL_NUMBER_SIZE];
  ASSERT_EQ(CorvellaGetSerialNumber(1, serial), CORVELLA_SUCCESS);
  EXPECT_STREQ(serial, "BUS58");
  const int before = api.outside_count("FILTER");
  ASSERT_EQ(CorvellaSetFilter(1, 4), CORVELLA_SUCCESS);
  int filter = 0;
  ASSERT_EQ(CorvellaGetFilter(1, &filter), CORVELLA_SUCCESS);
  EXPECT_EQ(filter, 4);
  EXPECT_GT(api.outside_count("FILTER"), before);
  EXPECT_EQ(CorvellaGetSlitCoefficients(1, &count, &count, &count, &count), CORVELLA_NOT_SUPPORTED);
}

}  // namespace
