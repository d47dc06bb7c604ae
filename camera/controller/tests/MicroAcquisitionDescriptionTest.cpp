// The retrieval flips, the acquisition description, the acquisition memory's
// storage configuration and the engine FPGA settings the parameter set-up
// records, against a controller on a simulated USB camera with the real
// acquisition memory behind it. The settings the parameter set-up would have
// taken over are set on the controller directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AcqData.h"
#include "AcqTimings.h"
#include "AcquisitionSetupProxy.h"
#include "CameraCapabilities.h"
#include "ControllerUnderTest.h"
#include "CountConvert.h"
#include "DudColumnCorrector.h"
#include "EngineRequests.h"
#include "KelvoSpoolKeys.h"
#include "KelvoTestFiles.h"
#include "LibraryVersion.h"
#include "NoiseFilter.h"
#include "PhotonCounting.h"
#include "SimulatedI2CWrites.h"
#include "SlotState.h"
#include "UsbTestFixture.h"
#include "kelvostatus.h"

namespace {

constexpr unsigned kImageSizeRegister = 0xF2;
constexpr unsigned kCountConvertModeRegister = 0x6E;
// Unlike the register numbers around it, this is a device number on the head's bus: SensorReads
// compares it with a request's index, not with a register byte.
constexpr unsigned kTemperatureSensor = 0x14;
constexpr unsigned kFilterControlRegister = 0xBB;
// Sensitivity and QE go over as four-byte floats, the EM gain as two bytes with the low byte
// first, so a gain of 1 is written as 1, 0.
constexpr unsigned kSensitivityRegister = 0x71, kEMGainRegister = 0x72, kQERegister = 0x73;
// 30 * 1024 * 1024 bytes, the smallest multi-image file size the tests expect in the storage
// configuration.
constexpr uint64_t kThirtyMiB = 31457280;

// The using declarations make members of Micro public here, so a test can set the state that a
// parameter set-up would have left and call the two description steps on their own.
class DescriptionController : public ControllerUnderTest {
 public:
  using ControllerUnderTest::ControllerUnderTest;
  using Micro::DescribeAcquisition;
  using Micro::SetRetrievalFlips;
  using Micro::m_exposureTime;
  using Micro::m_hFlip;
  using Micro::m_rotate;
  using Micro::m_shape;
  using Micro::m_spool;
  using Micro::m_vFlip;
};

// A count conversion with its QE curve in reach.
template <typename Convert>
class ConvertWithCurve : public Convert {
 public:
  using Convert::Convert;
  using Convert::mf_maxWavelength;
  using Convert::mf_minWavelength;
  using Convert::mf_qe;
  using Convert::mf_wavelengths;
  using Convert::mi_curves;
  using Convert::mi_points;
};

// The QE curve flat at qe over the sensor's range.
template <typename Convert>
void SetFlatQE(ConvertWithCurve<Convert>& convert, float qe) {
  // Both curves get the same three points, so whichever curve is selected, a wavelength from 200
  // to 1100 reads as qe. A test can then expect the exact QE without knowing how the conversion
  // picks or interpolates.
  convert.mi_curves = 2;
  convert.mi_points = 3;
  convert.mf_minWavelength = 200.0f;
  convert.mf_maxWavelength = 1100.0f;
  const float wavelengths[3] = {200.0f, 600.0f, 1100.0f};
  for (int i = 0; i < 3; ++i) {
    convert.mf_wavelengths[i] = wavelengths[i];
    convert.mf_qe[0][i] = convert.mf_qe[1][i] = qe;
  }
}

// Conversions and filters of the engine FPGA (they answer STATUS_SUCCESS when
// the FPGA takes their registers, an I2C failure when it refuses them) and of
// the software (they answer 0: the acquisition memory does the work).
using FPGAConvert = ConvertWithCurve<TFalcorUltraCountConvert>;
using SoftwareConvert = ConvertWithCurve<TGenericCountConvert>;
constexpr const char* kSensor = "model 413";
// An answer of 0 picks the software filter. Any other value picks the engine FPGA's filter, and
// whether that one succeeds or fails is decided later by EngineAnswers, not here.
std::unique_ptr<TNoiseFilter> FilterAnswering(unsigned int answer) {
  if (answer == 0) return std::make_unique<TGenericFilter>(kSensor);
  return std::make_unique<TFalcorUltraFilter>(kSensor, nullptr);
}

// What the acquisition memory had before, so that kept fields show.
TAcquisitionSetupConfiguration Sentinels() {
  // The values are chosen to differ from what the tests set, above all the sensitivity 9.25, the
  // QE 42.5 and the threshold 77.5. A field that still holds its sentinel after Describe was not
  // written; the spool format 6 is expected to become 0.
  TAcquisitionSetupConfiguration c;
  c.mNoiseFilterMode = 3;
  c.mNoiseThreshold = 77.5f;
  c.mCountConvertMode = 2;
  c.mSensitivity = 9.25f;
  c.mQuantumEfficiency = 42.5f;
  c.mSpoolFormat = 6;
  return c;
}

// A test calls Open for the product it needs, changes acq and the controller's members, then runs
// DescribeAcquisition. Results are read from three places: the spool keys, the acquisition
// memory's configuration (through Describe) and the simulated engine FPGA's registers or request
// log. The configuration and the keys live on between calls, so a test that looks for kept or
// cleared fields must seed them first.
class DescriptionTest : public UsbTest {
 protected:
  // No controller is made here, because it reads the product id when it opens the camera and only
  // the test knows the product. The default is a single unbinned sub-image of 64 by 64.
  void SetUp() override {
    UsbTest::SetUp();
    ini = KelvoTest::UniqueDir("acquisition_description") + "/detector.ini";
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n"));
    SetSubImages({{1, 64, 64, 1, 1, 1}});
    acq.szHead = new char[16];
    std::strcpy(acq.szHead, "model 413");
  }
  // The controller goes first, while the simulated camera it has open still exists. The
  // conversions, filters and photon counting objects belong to the test bodies and are destroyed
  // before this runs, so acq's pointers to them are cleared before acq itself is destroyed. The
  // camera capabilities and the defect corrector are global, and what a test left in them would
  // reach the next one.
  void TearDown() override {
    micro.reset();
    delete gblpCameraCaps[0];
    gblpCameraCaps[0] = nullptr;
    dudColumnCorrector.SetFlippedByAmplifier(false);
    acq.SetCountConvertInstance(nullptr);
    acq.SetNoiseFilterInstance(nullptr);
    acq.SetPhotonCountingInstance(nullptr);
    UsbTest::TearDown();
  }

  // A controller on a simulated USB camera of the product.
  void Open(unsigned product) {
    // The device must exist before the controller is constructed, since the constructor looks for
    // the camera and reads its id.
    camera = sim.add_device(1, kVendor, product, 0x0100);
    micro = std::make_unique<DescriptionController>(ini, 0);
    ASSERT_NE(micro->GetAcquisitionSetup(), nullptr);
    // Version 6 is one at which the engine FPGA can deliver converted data as 32-bit pixels; the
    // bytes-per-pixel test sets older ones itself.
    micro->m_fpgaVersion = 6;
    // The length counts pixels, not bytes: 64 * 64 pixels take 8192 bytes at two bytes each, far
    // below the 30 MiB minimum file size.
    micro->SetAcquisitionPointer(nullptr, 64 * 64);
  }

  // Each entry: left, top, right, bottom, vertical bin, horizontal bin.
  void SetSubImages(const std::vector<TSubImage>& images) {
    // acq holds the list through a raw array pointer, so the old array is freed with delete[]
    // before the new one takes its place. sub_images must therefore be null or come from new[]; a
    // test that frees the list itself has to set the pointer to null.
    delete[] acq.sub_images;
    acq.sub_images = new TSubImage[images.size()];
    std::copy(images.begin(), images.end(), acq.sub_images);
    acq.no_subimages = static_cast<int>(images.size());
  }

  // The engine FPGA takes the count conversion's and the filter's registers,
  // or refuses them, as answer asks: the first register each writes.
  void EngineAnswers(unsigned int convertAnswer, unsigned int filterAnswer) {
    // Any answer other than STATUS_SUCCESS turns the refusal on, 0 included. The refusal stays
    // until the next call, so tests call this again with two successes after the description they
    // want to fail.
    sim.refuse_i2c_register(camera, 0, kEngine, kCountConvertModeRegister, convertAnswer != STATUS_SUCCESS);
    sim.refuse_i2c_register(camera, 0, kEngine, kFilterControlRegister, filterAnswer != STATUS_SUCCESS);
  }
  // The bytes of the last write to an engine register, the register byte
  // left out (the camera keeps a write's bytes in consecutive registers, so
  // a later write to the next register covers them).
  std::vector<uint8_t> LastEngineWrite(unsigned reg) {
    // Walks the whole log and overwrites the result at each match, so the last write wins. Writes
    // of a single byte carry a register number without data and are skipped. The result is empty
    // if the register was not written since the records were cleared.
    std::vector<uint8_t> out;
    for (const TI2CWrite& w : I2CWrites(Records()))
      if (w.device == kEngine && w.bytes.size() >= 2 && w.bytes[0] == reg) out.assign(w.bytes.begin() + 1, w.bytes.end());
    return out;
  }
  float LastEngineFloat(unsigned reg) {
    // The four bytes are copied as they stand, which takes the register's byte order to be the
    // host's. Without a four-byte write the result is 0, so expected values should not be 0.
    const std::vector<uint8_t> b = LastEngineWrite(reg);
    float value = 0.0f;
    if (b.size() == 4) std::memcpy(&value, b.data(), 4);
    return value;
  }

  // Reads of the head's 16-bit temperature sensor: two a reading.
  int SensorReads() {
    // Bit 0x80 of the request type marks a transfer from the device to the host, so writes to the
    // sensor are not counted.
    int n = 0;
    for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
      n += (r.request_type & 0x80) != 0 && r.index == kTemperatureSensor ? 1 : 0;
    return n;
  }
  // The head, of the engine FPGA's generation, reads degrees = code / 2 - 100
  // and holds them until moved.
  void AttachThermalModel(double degrees) {
    // The simulated head and the controller get the same slope and offset, so a temperature
    // survives the trip through the sensor code: -70 degrees is code (-70 + 100) / 0.5 = 60, and
    // 60 / 2 - 100 is -70 again.
    micro->m_falcorGeneration = 1;
    const usbsim_thermal model{0.5, -100.0, 0.5, -100.0, 20.0};
    ASSERT_EQ(sim.attach_thermal(camera, &model), 0);
    micro->SetTemperatureControl(0.5f, -100.0f, 0.5f, -100.0f);
    ASSERT_EQ(sim.set_temperature(camera, degrees), 0);
  }

  // Asks the simulation for the register's content directly, without going through the controller,
  // so it shows what the FPGA holds now rather than what was sent. Compare LastEngineWrite, which
  // reads the log.
  std::vector<uint8_t> Register(unsigned reg, unsigned length) {
    std::vector<uint8_t> out(length);
    sim.get_i2c_register(camera, 0, kEngine, reg, out.data(), length);
    return out;
  }

  // The image size register as (width, height).
  std::pair<unsigned, unsigned> ImageSize() {
    // Both numbers are 16 bits with the low byte first: 20 by 60 is held as 14 00 3C 00 in
    // hexadecimal.
    const std::vector<uint8_t> b = Register(kImageSizeRegister, 4);
    return {b[0] | (b[1] << 8u), b[2] | (b[3] << 8u)};
  }

  // Returns a copy of the whole configuration after the call. Fields that DescribeAcquisition
  // leaves alone show what the acquisition memory held before, from SetConfiguration or from an
  // earlier description.
  TAcquisitionSetupConfiguration Describe() {
    micro->DescribeAcquisition(acq);
    return micro->GetAcquisitionSetup()->GetConfiguration();
  }

  std::string ini;
  int camera = 0;
  // Held by value and shared by all descriptions of one test, so settings carry over from one
  // table row to the next unless the row sets them.
  AcqData acq;
  std::unique_ptr<DescriptionController> micro;
};

// ---- Retrieval flips ----

struct FlipCase {
  // Used as the failure message, since the loop runs all rows inside one test.
  const char* name;
  int product;
  int readMode;
  int acquisitionMode;
  int amplifier;
  // Sets both the Brevan-type flag and a head model with EM gain; the extra horizontal toggle
  // needs the two together, as the test after the table shows.
  bool emBrevanType;
  bool flipX, flipY, clockwise, anticlockwise;  // the image-mode flags
  bool fvbFlip, multiTrackFlip, singleTrackFlip;
  // The expected turn is 0 for none, 1 for clockwise and 2 for anticlockwise; both flags together
  // give 0.
  int hFlip, vFlip, rotate;  // expected
};

// Controllers over a simulated USB camera of the product the test names:
// the controller reads the id when it opens the camera.
class RetrievalFlips : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    ini = KelvoTest::UniqueDir("retrieval_flips") + "/detector.ini";
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n"));
    // The product given here is only a start: Controller replaces it before a controller opens the
    // camera.
    camera = sim.add_device(1, kVendor, 5, 0x0100);
  }
  // The identity must change before the construction, because a controller already made keeps the
  // product it read. The caller owns the controller and should let go of the last one before
  // asking for another on the same camera.
  std::unique_ptr<DescriptionController> Controller(unsigned product) {
    sim.set_identity(camera, kVendor, product, 0x0100);
    return std::make_unique<DescriptionController>(ini, 0);
  }

  std::string ini;
  int camera = 0;
};

// Runs SetRetrievalFlips once a row, on a new controller and new settings, so no row depends on
// the one before it.
TEST_F(RetrievalFlips, FollowTheReadModeTheAmplifierAndTheHead) {
  // Horizontal flips work by toggling. Row 4 starts from flipX 1, the EM Brevan-type head makes it
  // 0 and amplifier 1 makes it 1 again; row 5 has amplifier 0, so it stays at 0. With a turn flag
  // set, amplifier 1 toggles the vertical flip instead: row 3 keeps horizontal 1 and goes from
  // vertical 0 to 1. That holds even where both turns cancel, as row 6 shows.
  const FlipCase cases[] = {
      {"image as set", 17, 4, 1, 0, false, true, false, true, false, false, false, false, 1, 0, 1},
      {"image through amplifier 1 mirrors horizontally", 17, 4, 1, 1, false, false, true, false, false, false, false,
       false, 1, 1, 0},
      {"turned image through amplifier 1 mirrors vertically", 17, 4, 1, 1, false, true, false, false, true, false,
       false, false, 1, 1, 2},
      {"EM Brevan-type on amplifier 1 is toggled twice", 5, 4, 1, 1, true, true, true, false, false, false, false,
       false, 1, 1, 0},
      {"EM Brevan-type on its EM amplifier is toggled once", 5, 4, 1, 0, true, true, false, false, false, false, false,
       false, 0, 0, 0},
      {"both turns cancel", 17, 4, 1, 1, false, false, false, true, true, false, false, false, 0, 1, 0},
      {"acquisition mode 10 takes no flips", 17, 4, 10, 1, true, true, true, true, false, true, true, true, 0, 0, 0},
      {"FVB on a Fennick's conventional amplifier keeps its flag", 1, 0, 1, 1, false, true, true, true, false, true,
       false, false, 1, 0, 0},
      {"FVB through amplifier 1 of another head", 17, 0, 1, 1, false, false, false, false, false, true, false, false,
       0, 0, 0},
      {"FVB through amplifier 1 of another head, flag clear", 17, 0, 1, 1, false, false, false, false, false, false,
       false, false, 1, 0, 0},
      {"FVB on an EM Brevan-type EM amplifier", 5, 0, 1, 0, true, false, false, false, false, false, false, false, 1,
       0, 0},
      {"multi-track", 17, 1, 1, 0, false, false, false, false, false, false, true, false, 1, 0, 0},
      {"random track through amplifier 1", 17, 2, 1, 1, false, false, false, false, false, false, true, false, 0, 0,
       0},
      {"single track through amplifier 1", 17, 3, 1, 1, false, true, true, true, false, true, true, false, 1, 0, 0},
      {"single track on an EM Brevan-type through amplifier 1", 5, 3, 1, 1, true, false, false, false, false, false,
       false, true, 1, 0, 0},
      {"another read mode takes no flips", 17, 5, 1, 1, true, true, true, true, false, true, true, true, 0, 0, 0},
  };
  for (const FlipCase& c : cases) {
    auto micro = Controller(static_cast<unsigned>(c.product));
    AcqData acq;
    // The read mode and the acquisition mode are taken from the controller's shape, not from acq,
    // so the test sets them there.
    micro->m_shape.readMode = c.readMode;
    micro->m_shape.acquisitionMode = c.acquisitionMode;
    acq.mAmplifier = c.amplifier;
    acq.mbBrevanType = c.emBrevanType;
    acq.mBrevanCapabilities.SetHeadModel(c.emBrevanType ? "model 413" : "model 476");
    acq.mbImageFlipX = c.flipX;
    acq.mbImageFlipY = c.flipY;
    acq.mbImageClock = c.clockwise;
    acq.mbImageAntiClock = c.anticlockwise;
    // The three track flags are set in every row, also where the read mode uses only one of them.
    // A row such as the single track one, with the other two flags on, shows that the right flag
    // is picked.
    acq.mbFVBFlipX = c.fvbFlip;
    acq.mbMultiTrackFlipX = c.multiTrackFlip;
    acq.mbSingleTrackFlipX = c.singleTrackFlip;
    // 7 is not a valid result of any of the three, so a row that expects 0 passes only if
    // SetRetrievalFlips really wrote the 0.
    micro->m_hFlip = micro->m_vFlip = micro->m_rotate = 7;

    micro->SetRetrievalFlips(acq);

    EXPECT_EQ(micro->m_hFlip, c.hFlip) << c.name;
    EXPECT_EQ(micro->m_vFlip, c.vFlip) << c.name;
    EXPECT_EQ(micro->m_rotate, c.rotate) << c.name;
  }
}

// The head has the Brevan-type flag but a model without EM gain, so the head's own toggle stays
// out. flipX starts clear and amplifier 1 toggles it once, which gives 1; with the second toggle
// it would be 0.
TEST_F(RetrievalFlips, ABrevanTypeHeadWithoutEMGainIsToggledOnlyForTheAmplifier) {
  auto micro = Controller(5);
  AcqData acq;
  micro->m_shape.readMode = 4;
  acq.mbBrevanType = true;
  acq.mBrevanCapabilities.SetHeadModel("model 476");
  acq.mAmplifier = 1;
  micro->SetRetrievalFlips(acq);
  EXPECT_EQ(micro->m_hFlip, 1);
}

// ---- The description ----

TEST_F(DescriptionTest, FillsTheSpoolDescriptionFromTheSettingsAndTheController) {
  Open(0x11);
  // The two sub-images differ in position and binning, and the vertical and horizontal bins differ
  // within each, so swapped bins or a mixed-up index would be seen.
  SetSubImages({{3, 40, 66, 9, 2, 4}, {1, 100, 64, 81, 4, 1}});
  acq.mode = 3;
  acq.no_horizontal_pixels = 1024;
  acq.no_vertical_pixels = 256;
  acq.data_h_shift_speed = 0.25f;
  acq.data_v_shift_speed = 3.5f;
  acq.trigger_source = 6;
  acq.no_of_accumulations = 5;
  acq.SystemOperation = 4;
  acq.mEMGainActive = 1;
  acq.Gain = 250;
  acq.VertClockAmp = 2;
  acq.mAmplifier = 1;
  acq.mAnaloguePreAmpGainIndex = 2;
  acq.mBaselineClamp = 1;
  acq.mPreScan = 3;
  acq.mEMGainMode = 3;
  acq.mBaselineOffset = -40;
  acq.mSDKVersion = (2u << 24) + (102u << 16) + (30034u << 8);
  acq.mAveragingFilterMode = 5;
  acq.mAveragingFactor = 8;
  acq.mAveragingFrameCount = 3;
  micro->m_exposureTime = 0.125f;
  micro->m_shape.readMode = 4;
  micro->m_shape.imageCount = 12;
  micro->mp_acqTimes.reset(new AcqTimes);
  (*micro->mp_acqTimes)[AcqTimes::AccumulateCycle] = 0.5f;
  (*micro->mp_acqTimes)[AcqTimes::KineticCycle] = 2.75f;
  micro->m_hFlip = 1;
  micro->m_vFlip = 0;
  micro->SetSerial(4711);
  micro->SetAppVersion(3, 1, 4, 1);
  std::unique_ptr<TPhotonCounting> counting(TPhotonCounting::CreateInstance(13, nullptr));
  // acq only keeps a pointer to the photon counting object. The test owns it, and TearDown clears
  // the pointer.
  counting->SetEnabled(true);
  counting->SetSupportedPhotonCountingDivisions(3);
  counting->SetNumberPhotonCountingDivisions(3);
  // The divisions become 50, 150 and 250; the first and the last are checked below.
  for (uint32_t i = 0; i < 3; ++i) counting->SetPhotonCountingDivisions(i, 100 * static_cast<int>(i) + 50);
  acq.SetPhotonCountingInstance(counting.get());
  FPGAConvert convert(nullptr, nullptr);
  convert.SetMode(1);
  convert.SetAvailability(true);
  SetFlatQE(convert, 60.0f);
  // 650 lies between the flat curve's ends of 200 and 1100, so the conversion accepts it and the
  // description has to report it.
  ASSERT_EQ(convert.SetDetectionWavelength(650.0f), 0);
  acq.SetCountConvertInstance(&convert);
  TKelvoSpoolKeys& keys = micro->GetSpoolKeys();
  // The user text, threshold and filter mode are filled beforehand because the description has to
  // clear them: no noise filter is set here, so the values of an earlier acquisition must not end
  // up in a new spool file.
  std::strcpy(keys.mUserText, "left over");
  keys.mThreshold = 5.0f;
  keys.mFilterMode = 2;

  // Emptied just before the call, so that SensorReads counts this description alone.
  sim.clear_records();
  micro->DescribeAcquisition(acq);

  // The image rectangle is the full sensor, 1024 by 256, not the area of the sub-images. Rows
  // count upwards from bottom to top, so top is the larger number.
  EXPECT_EQ(keys.mImageRect->left, 1);
  EXPECT_EQ(keys.mImageRect->bottom, 1);
  EXPECT_EQ(keys.mImageRect->right, 1024);
  EXPECT_EQ(keys.mImageRect->top, 256);
  ASSERT_EQ(keys.mNumberSubImages, 2);
  EXPECT_EQ(keys.mSubRects[1].left, 1);
  EXPECT_EQ(keys.mSubRects[1].top, 100);
  EXPECT_EQ(keys.mSubRects[1].right, 64);
  EXPECT_EQ(keys.mSubRects[1].bottom, 81);
  EXPECT_EQ(keys.mNHBin[0], 4);
  EXPECT_EQ(keys.mNVBin[0], 2);
  EXPECT_EQ(keys.mNVBin[1], 4);
  EXPECT_FLOAT_EQ(keys.mExposureTime, 0.125f);
  EXPECT_FLOAT_EQ(keys.mPixelReadoutTime, 0.25f);
  EXPECT_EQ(keys.mDataType, 1u);
  EXPECT_EQ(keys.mAcquisitionMode, 3u);
  EXPECT_EQ(keys.mReadMode, 4u);
  EXPECT_FLOAT_EQ(keys.mXCalibration[0], 0.0f);
  EXPECT_FLOAT_EQ(keys.mXCalibration[1], 1.0f);
  EXPECT_EQ(keys.mXType, 1u);
  EXPECT_EQ(keys.mXUnit, 0u);
  EXPECT_EQ(keys.mTriggerMode, 6u);
  // The time is that of the run, so only a lower bound can be checked.
  EXPECT_GT(keys.mTime, 1600000000);
  EXPECT_STREQ(keys.mUserText, "");
  EXPECT_EQ(keys.mNumberImages, 12u);
  EXPECT_STREQ(keys.mHeadModel, "model 413");
  EXPECT_FLOAT_EQ(keys.mAccumulateCycleTime, 0.5f);
  EXPECT_FLOAT_EQ(keys.mKineticCycleTime, 2.75f);
  EXPECT_EQ(keys.mNumberAccumulations, 5);
  EXPECT_EQ(keys.mOperation, 4);
  EXPECT_EQ(keys.mGain, 250);
  EXPECT_EQ(keys.mVertClockAmp, 2);
  EXPECT_FLOAT_EQ(keys.mVShiftSpeed, 3.5f);
  EXPECT_EQ(keys.mOutputAmp, 1);
  EXPECT_FLOAT_EQ(keys.mPreAmpGain, 2.0f) << "a dual pre-amp head reports its analogue gain index";
  EXPECT_EQ(keys.mSerial, 4711);
  EXPECT_EQ(keys.mBaselineClamp, 1);
  EXPECT_EQ(keys.mPreScan, 3);
  EXPECT_EQ(keys.mFlipX, 1);
  EXPECT_EQ(keys.mFlipY, 0);
  // The EM gain mode is 3 here. Modes 2 and 3 are reported as real gain, modes 0 and 1 are not;
  // the EM gain test below covers the other three.
  EXPECT_EQ(keys.mEMRealGain, 1);
  EXPECT_EQ(keys.mBaselineOffset, -40);
  EXPECT_EQ(keys.mSWVersion, (2u << 24) + (102u << 16) + (30034u << 8));
  EXPECT_EQ(keys.mSWVersionEx[0], 3u);
  EXPECT_EQ(keys.mSWVersionEx[1], 1u);
  EXPECT_EQ(keys.mSWVersionEx[2], 4u);
  EXPECT_EQ(keys.mSWVersionEx[3], 1u);
  EXPECT_FLOAT_EQ(keys.mThreshold, 0.0f);
  EXPECT_EQ(keys.mFilterMode, 0);
  EXPECT_EQ(keys.mPhotonCountingEnabled, 1);
  ASSERT_EQ(keys.mNumberThresholds, 3);
  EXPECT_FLOAT_EQ(keys.mPhotonCountingThresholds[0], 50.0f);
  EXPECT_FLOAT_EQ(keys.mPhotonCountingThresholds[2], 250.0f);
  EXPECT_FLOAT_EQ(keys.mWavelength, 650.0f);
  EXPECT_EQ(keys.mCountConvertMode, 1);
  EXPECT_EQ(keys.mCountConvert, 1);
  EXPECT_EQ(keys.mAveragingFilterMode, 5);
  EXPECT_EQ(keys.mAveragingFactor, 8);
  EXPECT_EQ(keys.mFrameCount, 3);
  EXPECT_EQ(SensorReads(), 0) << "no temperature outside spooling";
  EXPECT_FLOAT_EQ(keys.mTemperature, -999.0f);
}

// In mode 4 the height comes from FKRows and the number of images from FKTracks: 32 rows and 7
// images here, although the controller's shape says one image.
TEST_F(DescriptionTest, FastKineticsDescribesItsSubAreas) {
  Open(0x11);
  acq.mode = 4;
  acq.FKRows = 32;
  acq.FKTracks = 7;
  acq.FKReadMode = 3;
  micro->m_shape.readMode = 4;
  micro->m_shape.imageCount = 1;
  TKelvoSpoolKeys& keys = micro->GetSpoolKeys();

  // A negative field means no time scan; 0 already selects one. Without a time scan the read mode
  // is FKReadMode, with one it is the read mode of the controller's shape.
  micro->m_timeScanField = -1;
  micro->DescribeAcquisition(acq);
  EXPECT_EQ(keys.mImageRect->top, 32);
  EXPECT_EQ(keys.mNumberImages, 7u);
  EXPECT_EQ(keys.mFKHeight, 32u);
  EXPECT_EQ(keys.mReadMode, 3u) << "the fast-kinetics read mode";

  micro->m_timeScanField = 0;
  micro->DescribeAcquisition(acq);
  EXPECT_EQ(keys.mReadMode, 4u) << "time scan reads images";
}

TEST_F(DescriptionTest, EMGainAndLibraryVersionOfTheDescription) {
  Open(0x11);
  TKelvoSpoolKeys& keys = micro->GetSpoolKeys();
  // The gain is described when the EM gain is active or when the system operation is 5. Row 1 has
  // neither and gives 0, row 2 has only the operation and row 3 only the active flag, and both
  // give 300. The real-gain flag follows the mode alone: 0 for modes 0 and 1, 1 for mode 2.
  struct Case {
    int active, operation, gain, mode;
    int described, realGain;
  } cases[] = {{0, 4, 300, 0, 0, 0}, {0, 5, 300, 1, 300, 0}, {1, 4, 300, 2, 300, 1}};
  for (const Case& c : cases) {
    acq.mEMGainActive = c.active;
    acq.SystemOperation = c.operation;
    acq.Gain = c.gain;
    acq.mEMGainMode = c.mode;
    micro->DescribeAcquisition(acq);
    EXPECT_EQ(keys.mGain, c.described) << "active " << c.active << " operation " << c.operation;
    EXPECT_EQ(keys.mEMRealGain, c.realGain) << "mode " << c.mode;
  }
  // An application that gave no version is reported as the library.
  EXPECT_EQ(keys.mSWVersionEx[0], 2u);
  EXPECT_EQ(keys.mSWVersionEx[1], 102u);
  EXPECT_EQ(keys.mSWVersionEx[2], 30034u);
}

TEST_F(DescriptionTest, TemperatureIsTakenOnlyWhileSpoolingAndSplitByStability) {
  Open(0x11);
  TKelvoSpoolKeys& keys = micro->GetSpoolKeys();
  // A reading goes to one of two fields, and the other is set to -999, which stands for no value.
  // STATUS_SUCCESS and STATUS_TEMP_STABLE count as stable; the three other codes put the reading
  // in the unstabilized field.
  struct Case {
    int spooling;
    unsigned int status;
    float stable, unstable;
  } cases[] = {
      {1, STATUS_SUCCESS, -70.0f, -999.0f},       {1, STATUS_TEMP_STABLE, -70.0f, -999.0f},
      {1, STATUS_TEMP_NOT_REACHED, -999.0f, -70.0f}, {1, STATUS_TEMP_OFF, -999.0f, -70.0f},
      {1, STATUS_TEMP_NOT_STABLE, -999.0f, -70.0f},
  };
  AttachThermalModel(-70.0);
  // Cleared after the thermal model is attached, so the count below starts with the first
  // description.
  sim.clear_records();
  for (const Case& c : cases) {
    micro->m_spool.active = c.spooling;
    micro->SetTemperatureStatusCode(static_cast<int>(c.status));
    micro->DescribeAcquisition(acq);
    EXPECT_FLOAT_EQ(keys.mTemperature, c.stable) << c.status;
    EXPECT_FLOAT_EQ(keys.mUnstabilizedTemperature, c.unstable) << c.status;
  }
  EXPECT_EQ(SensorReads(), 2 * 5) << "one reading a spooled description, two sensor reads a reading";
  micro->m_spool.active = 0;
  // The head is moved to 10 degrees so that a new reading could not be mistaken for the old one:
  // the field still says -70 afterwards, which was the last row's reading.
  ASSERT_EQ(sim.set_temperature(camera, 10.0), 0);
  sim.clear_records();
  micro->DescribeAcquisition(acq);
  EXPECT_EQ(SensorReads(), 0);
  EXPECT_FLOAT_EQ(keys.mUnstabilizedTemperature, -70.0f) << "left as the last spool had it";
}

// The camera is described twice on the same controller, first with the insertion delay and then
// without. The record has to be written in both cases; setting it only when the flag is on would
// leave the 1 of the first acquisition standing.
TEST_F(DescriptionTest, GatingRecordOfAUSBGatedCamera) {
  Open(0x0F);
  acq.b_insertionDelay = true;
  micro->DescribeAcquisition(acq);
  const TICCDSave& save = micro->GetSpoolKeys().mICCDSave;
  EXPECT_EQ(save.USBGatrix, 1);
  EXPECT_EQ(save.InsertionDelay, 1);
  acq.b_insertionDelay = false;
  micro->DescribeAcquisition(acq);
  EXPECT_EQ(micro->GetSpoolKeys().mICCDSave.InsertionDelay, 0) << "the flag switched off is not left behind";
}

TEST_F(DescriptionTest, NoSubImagesDescribeAnEmptyImage) {
  Open(0x11);
  // The count says 3 while the list is null. The description must go by the missing list and
  // report no sub-images, as reading the count alone would lead it through a null pointer.
  delete[] acq.sub_images;
  acq.sub_images = nullptr;
  acq.no_subimages = 3;  // no list to go with it
  const TAcquisitionSetupConfiguration c = Describe();
  EXPECT_EQ(micro->GetSpoolKeys().mNumberSubImages, 0);
  EXPECT_EQ(c.mWidth, 0);
  EXPECT_EQ(c.mHeight, 0);
  // The pointer is null by now, which delete[] in SetSubImages accepts. Sizes are divided by the
  // binning, so a binning of 0 has to be caught and gives an empty image.
  SetSubImages({{1, 10, 10, 1, 0, 0}});  // a binning of 0
  const TAcquisitionSetupConfiguration d = Describe();
  EXPECT_EQ(d.mWidth, 0);
  EXPECT_EQ(d.mHeight, 0);
}

// ---- The storage configuration ----

TEST_F(DescriptionTest, MultiImageFileSizeIsAtLeastThirtyMiBAndHoldsOneImage) {
  Open(0x11);
  // A request of 5 bytes is raised to 30 MiB, since one image of 64 * 64 pixels needs only 8192.
  // The raised size is also written back to acq, so the settings and the configuration agree.
  acq.mAcqMemConfig.MultiImageFileSize = 5;
  micro->SetAcquisitionPointer(nullptr, 64 * 64);
  TAcquisitionSetupConfiguration c = Describe();
  EXPECT_EQ(c.mFileSize, kThirtyMiB);
  EXPECT_EQ(acq.mAcqMemConfig.MultiImageFileSize, kThirtyMiB);

  // One image is now 4096 * 4096 * 2 = 33554432 bytes, more than the 31457280 of 30 MiB, so the
  // file size grows to hold it.
  micro->SetAcquisitionPointer(nullptr, 4096u * 4096u);
  c = Describe();
  EXPECT_EQ(c.mFileSize, 4096u * 4096u * 2u);
  EXPECT_EQ(acq.mAcqMemConfig.MultiImageFileSize, 4096u * 4096u * 2u);

  // 18-bit data of an 18-bit channel travels as 32-bit pixels.
  acq.mADChannels[0].mBits = 18;
  // Both the channel's depth and the setting must be above 16 bits for 32-bit pixels; the image
  // then takes 67108864 bytes.
  acq.mBitsPerPixel = 18;
  c = Describe();
  EXPECT_EQ(c.mFileSize, 4096u * 4096u * 4u);
  EXPECT_EQ(Register(0xF1, 1)[0], 1u) << "the engine FPGA is told the pixel depth";
}

TEST_F(DescriptionTest, SpoolLayoutAndGeometryOfTheConfiguration) {
  Open(0x11);
  micro->GetAcquisitionSetup()->SetConfiguration(Sentinels());
  acq.mAcqMemConfig.Compression = 0;
  acq.mAcqMemConfig.MultiImageFiles = 0;
  acq.mAcqMemConfig.MultiImageFilesPerDirectory = 33;
  acq.readout_mode = 2;
  // The width is taken from the first sub-image: (68 - 5 + 1) / 4 = 16, while the others are 64
  // wide. The heights add up: 40 / 2 = 20, then (90 - 51 + 1) / 4 = 10, then (7 - 5 + 1) / 3 = 1,
  // together 31.
  SetSubImages({{5, 40, 68, 1, 2, 4}, {1, 90, 64, 51, 4, 1}, {1, 7, 64, 5, 3, 1}});
  const TAcquisitionSetupConfiguration c = Describe();
  EXPECT_FALSE(c.mCompress);
  EXPECT_FALSE(c.mMultiFile);
  EXPECT_EQ(c.mFilesPerDirectory, 33u);
  // The sentinel had 6 here, so the 0 shows that the spool format is written and not kept.
  EXPECT_EQ(c.mSpoolFormat, 0);
  EXPECT_EQ(c.mWidth, 16);
  EXPECT_EQ(c.mHeight, 20 + 10 + 1);
  EXPECT_EQ(c.mReadMode, 2);
}

TEST_F(DescriptionTest, BaselineEMGainAveragingAndAccumulationsOfTheConfiguration) {
  Open(0x11);
  // Without the clamp the baseline is 1000 with the offset of -30 added, 970. With the clamp it is
  // the clamp level of 600, and the offset is not added. The EM gain is 400 only when it is active
  // on amplifier 0; inactive, or on amplifier 1, it counts as 1.
  struct Case {
    int clamp, amplifier, active;
    int baseline, emGain;
  } cases[] = {{0, 0, 1, 1000 - 30, 400}, {1, 0, 0, 600, 1}, {1, 1, 1, 600, 1}};
  acq.mBaseline = 1000;
  acq.mBaselineOffset = -30;
  acq.mBaselineClampLevel = 600;
  acq.Gain = 400;
  acq.mAveragingFilterMode = 6;
  acq.mAveragingFrameCount = 9;
  acq.mAveragingFactor = 4;
  acq.no_of_accumulations = 11;
  for (const Case& k : cases) {
    acq.mBaselineClamp = k.clamp;
    acq.mAmplifier = k.amplifier;
    acq.mEMGainActive = k.active;
    const TAcquisitionSetupConfiguration c = Describe();
    EXPECT_EQ(c.mBaseline, k.baseline) << "clamp " << k.clamp;
    EXPECT_EQ(c.mEMGain, k.emGain) << "amplifier " << k.amplifier << " active " << k.active;
    EXPECT_EQ(c.mAveragingMode, 6);
    EXPECT_EQ(c.mFrameAverageCount, 9);
    EXPECT_EQ(c.mAveragingFactor, 4);
    EXPECT_EQ(c.mAccumulations, 11);
  }
}

TEST_F(DescriptionTest, TheMemoryConvertsAndFiltersOnlyWhatTheEngineFPGADidNotTake) {
  Open(0x11);
  // Files the sensitivity 4.5 under speed 1, pre-amp gain 2 and amplifier 1. The settings below
  // select the same three indices, so finding 4.5 later proves the lookup used them in the right
  // order.
  auto setUp = [](TCountConvert& convert) {
    convert.SetMode(2);
    EXPECT_EQ(convert.SetDetectionWavelength(600.0f), 0);
    convert.SetSensitivities(4.5f, 1, 2, 1);
  };
  FPGAConvert fpga(nullptr, nullptr);
  // The curve is set before the detection wavelength, so 600 falls within its range and reads as
  // 80.
  SetFlatQE(fpga, 80.0f);
  setUp(fpga);
  SoftwareConvert software(nullptr);
  SetFlatQE(software, 80.0f);
  setUp(software);
  acq.readout_index = 1;
  acq.readout_channel[1] = 0;
  acq.mAnaloguePreAmpGainIndex = 2;  // the pre-amp gain index of a dual pre-amp head
  acq.mAmplifier = 1;
  // Without the clamp the settings' baseline is the one the data carries.
  acq.mBaselineClamp = 0;
  acq.mBaselineOffset = 0;
  acq.mBaseline = 321;

  int baseline = 0;
  // The three passes are the three ways a conversion can go. With STATUS_SUCCESS the FPGA takes
  // the registers, and the memory's configuration stays as it was. With an I2C error the FPGA
  // refuses them and the memory has to do the work. With 0 the software objects are used, and the
  // memory does the work as well.
  for (const unsigned int answer : {unsigned{STATUS_SUCCESS}, unsigned{STATUS_I2C_ERROR}, 0u}) {
    // The cast gives the conditional one common type; the two conversion classes are unrelated
    // pointers without it.
    acq.SetCountConvertInstance(answer == 0 ? static_cast<TCountConvert*>(&software) : &fpga);
    // A new filter each time: one that has written its settings does not
    // write them again.
    std::unique_ptr<TNoiseFilter> filter = FilterAnswering(answer);
    filter->SetChosenFilter(2);
    filter->SetNoiseThreshold(12.0f);
    float threshold = 0.0f;  // as the filter keeps it for its mode
    filter->GetNoiseThreshold(&threshold);
    // The kept threshold is 77.5, so the filter's own must differ or the checks could not tell a
    // kept value from a written one.
    ASSERT_NE(threshold, 77.5f);
    acq.SetNoiseFilterInstance(filter.get());
    EngineAnswers(answer, answer);
    // Set again in each pass, because a pass in which the memory takes over replaces the values.
    // The sentinel's conversion mode is also 2, so it is the sensitivity and the QE that tell kept
    // from written.
    micro->GetAcquisitionSetup()->SetConfiguration(Sentinels());
    const TAcquisitionSetupConfiguration c = Describe();
    EngineAnswers(STATUS_SUCCESS, STATUS_SUCCESS);
    // The filter is destroyed at the end of the pass, so acq must not keep its address.
    acq.SetNoiseFilterInstance(nullptr);
    // After the loop this holds the baseline of the last pass, the software one.
    baseline = c.mBaseline;
    if (answer == STATUS_SUCCESS) {
      EXPECT_EQ(c.mCountConvertMode, 2) << "kept";
      EXPECT_FLOAT_EQ(c.mSensitivity, 9.25f) << "kept";
      EXPECT_FLOAT_EQ(c.mQuantumEfficiency, 42.5f) << "kept";
      EXPECT_EQ(c.mNoiseFilterMode, 3) << "kept";
      EXPECT_FLOAT_EQ(c.mNoiseThreshold, 77.5f) << "kept";
    } else {
      EXPECT_EQ(c.mCountConvertMode, 2) << answer;
      EXPECT_FLOAT_EQ(c.mSensitivity, 4.5f) << answer;
      EXPECT_FLOAT_EQ(c.mQuantumEfficiency, 80.0f) << answer;
      EXPECT_EQ(c.mNoiseFilterMode, 2) << answer;
      EXPECT_FLOAT_EQ(c.mNoiseThreshold, threshold) << answer;
    }
  }
  // What the engine FPGA took.
  EXPECT_FLOAT_EQ(LastEngineFloat(kSensitivityRegister), 4.5f) << "speed 1, pre-amp gain 2, amplifier 1";
  EXPECT_FLOAT_EQ(LastEngineFloat(kQERegister), 80.0f);
  EXPECT_EQ(LastEngineWrite(kEMGainRegister), (std::vector<uint8_t>{1, 0})) << "the conventional amplifier has no EM gain";
  EXPECT_EQ(baseline, 321) << "the memory converts with the settings' baseline";
  EXPECT_FLOAT_EQ(micro->GetSpoolKeys().mSensitivity, 4.5f);
}

TEST_F(DescriptionTest, CountConversionGetsTheEMGainOfTheEMAmplifier) {
  Open(0x11);
  FPGAConvert convert(nullptr, nullptr);
  // The engine FPGA takes the EM gain of a conversion that converts.
  convert.SetMode(1);
  acq.SetCountConvertInstance(&convert);
  acq.mNumAmplifiers = 2;
  acq.Gain = 150;
  // The EM gain belongs to amplifier 0 and counts only while it is active. The first row sends
  // 150, as the bytes 150 and 0; the others send 1, which leaves the signal unscaled.
  struct Case {
    int amplifier, active, emGain;
  } cases[] = {{0, 1, 150}, {0, 0, 1}, {1, 1, 1}};
  for (const Case& c : cases) {
    acq.mAmplifier = c.amplifier;
    acq.mEMGainActive = c.active;
    micro->DescribeAcquisition(acq);
    const std::vector<uint8_t> gain = LastEngineWrite(kEMGainRegister);
    // The shift binds before the or, so the second byte is the high one. A write of any other
    // length becomes -1, which no row expects.
    EXPECT_EQ(gain.size() == 2 ? gain[0] | gain[1] << 8 : -1, c.emGain) << "amplifier " << c.amplifier << " active " << c.active;
  }
}

TEST_F(DescriptionTest, BytesPerPixelFollowTheConversionTheFPGAAndTheChannel) {
  Open(0x11);
  FPGAConvert convert(nullptr, nullptr);
  acq.SetCountConvertInstance(&convert);
  acq.mNumAmplifiers = 2;
  acq.mAmplifier = 0;
  acq.mEMGainActive = 1;
  // At two bytes a pixel the image is already larger than the 30 MiB minimum, so the file size is
  // the pixel count times the bytes per pixel and shows the latter directly.
  micro->SetAcquisitionPointer(nullptr, 4096u * 4096u);  // above 30 MiB either way
  // Electron counts per data count are the sensitivity divided by the EM gain: 30 / 10 = 3
  // enlarges the values and needs 4 bytes, 5 / 10 = 0.5 does not and stays at 2. With gain 0 taken
  // as 1, 0.5 / 1 = 0.5 also stays at 2. The FPGA must be at least version 5 revision 15 and must
  // have accepted the registers. Apart from conversion, 4 bytes need both a channel and a setting
  // above 16 bits.
  struct Case {
    const char* name;
    int version, revision;
    unsigned int answer;
    int mode;
    float sensitivity;
    int gain;
    float qe;
    int channelBits, bitsPerPixel;
    int bytes;
  } cases[] = {
      {"electrons above one count", 6, 0, STATUS_SUCCESS, 1, 30.0f, 10, 50.0f, 16, 16, 4},
      {"electrons below one count", 6, 0, STATUS_SUCCESS, 1, 5.0f, 10, 50.0f, 16, 16, 2},
      {"photons above one count", 6, 0, STATUS_SUCCESS, 2, 30.0f, 10, 2.0f, 16, 16, 4},
      {"photons below one count", 6, 0, STATUS_SUCCESS, 2, 30.0f, 10, 50.0f, 16, 16, 2},
      {"no conversion", 6, 0, STATUS_SUCCESS, 0, 30.0f, 10, 2.0f, 16, 16, 2},
      {"a write that failed", 6, 0, STATUS_I2C_ERROR, 1, 30.0f, 10, 50.0f, 16, 16, 2},
      {"version 5 revision 15", 5, 15, STATUS_SUCCESS, 1, 30.0f, 10, 50.0f, 16, 16, 4},
      {"version 5 revision 14", 5, 14, STATUS_SUCCESS, 1, 30.0f, 10, 50.0f, 16, 16, 2},
      {"version 4", 4, 99, STATUS_SUCCESS, 1, 30.0f, 10, 50.0f, 16, 16, 2},
      {"EM gain 0 counts as 1, as the FPGA takes it", 6, 0, STATUS_SUCCESS, 1, 0.5f, 0, 50.0f, 16, 16, 2},
      {"QE 0 leaves every photon count unbounded", 6, 0, STATUS_SUCCESS, 2, 30.0f, 10, 0.0f, 16, 16, 4},
      {"a deep channel at a deep setting", 4, 0, STATUS_I2C_ERROR, 0, 0.0f, 1, 50.0f, 18, 18, 4},
      {"a deep channel at 16 bits", 4, 0, STATUS_SUCCESS, 0, 0.0f, 1, 50.0f, 18, 16, 2},
      {"a 16-bit channel asked for more", 4, 0, STATUS_SUCCESS, 0, 0.0f, 1, 50.0f, 16, 18, 2},
  };
  for (const Case& c : cases) {
    // Set on the controller directly in each row, replacing the version 6 that Open put there.
    micro->m_fpgaVersion = c.version;
    micro->m_fpgaRevision = c.revision;
    convert.SetMode(c.mode);
    SetFlatQE(convert, c.qe);
    // Index 0 for speed, pre-amp gain and amplifier is what acq selects here, so each row replaces
    // the one entry in use.
    convert.SetSensitivities(c.sensitivity, 0, 0, 0);
    acq.Gain = c.gain;
    acq.mADChannels[0].mBits = c.channelBits;
    acq.mBitsPerPixel = c.bitsPerPixel;
    EngineAnswers(c.answer, STATUS_SUCCESS);
    const TAcquisitionSetupConfiguration config = Describe();
    EngineAnswers(STATUS_SUCCESS, STATUS_SUCCESS);
    EXPECT_EQ(config.mFileSize, 4096ull * 4096ull * static_cast<unsigned>(c.bytes)) << c.name;
  }
}

TEST_F(DescriptionTest, TheCountConversionObjectWritesOverTheController) {
  Open(0x11);
  // Made as the camera slot makes it, without a way to the camera of its own.
  std::unique_ptr<TCountConvert> convert(TCountConvert::CreateInstance(17, nullptr));
  convert->SetMode(1);
  acq.SetCountConvertInstance(convert.get());
  micro->GetAcquisitionSetup()->SetConfiguration(Sentinels());
  const TAcquisitionSetupConfiguration c = Describe();
  EXPECT_EQ(Register(kCountConvertModeRegister, 1)[0], 0x03u) << "mode 1 reached the engine FPGA";
  EXPECT_EQ(c.mCountConvertMode, 2) << "the FPGA took it: the memory keeps its own settings";
  EXPECT_FLOAT_EQ(c.mSensitivity, 9.25f);

  // Here the whole engine FPGA stops acknowledging, not just single registers as with
  // EngineAnswers. The last argument of 0 below makes it answer again.
  sim.set_i2c_nak(camera, 0, kEngine, -1);
  // No sensitivity was ever filed in this conversion, so the memory is handed the table's 0 once
  // it takes over.
  convert->SetMode(2);
  const TAcquisitionSetupConfiguration d = Describe();
  sim.set_i2c_nak(camera, 0, kEngine, 0);
  EXPECT_EQ(d.mCountConvertMode, 2);
  EXPECT_FLOAT_EQ(d.mSensitivity, 0.0f) << "the write failed: the memory converts with the table's value";
  EXPECT_FLOAT_EQ(d.mQuantumEfficiency, 100.0f) << "the QE of a sensor without a curve";
}

// ---- What the engine FPGA is told ----

TEST_F(DescriptionTest, ImageSizeGoesToTheFPGAWithEveryFastKineticsFrame) {
  Open(0x11);
  SetSubImages({{1, 16, 40, 1, 2, 2}, {1, 40, 40, 33, 2, 2}});  // 20 wide, 8 + 4 rows
  acq.FKTracks = 5;
  // Outside fast kinetics the FPGA gets the size of one image, 20 by 12. In mode 4 all five tracks
  // arrive as one frame, so the height is 5 * 12 = 60. A time scan in the same mode goes back to
  // 12.
  struct Case {
    int mode, timeScan;
    unsigned width, height;
  } cases[] = {{1, -1, 20, 12}, {4, -1, 20, 60}, {4, 1, 20, 12}};
  for (const Case& c : cases) {
    acq.mode = static_cast<uint8_t>(c.mode);
    micro->m_timeScanField = c.timeScan;
    micro->DescribeAcquisition(acq);
    EXPECT_EQ(ImageSize(), std::make_pair(c.width, c.height)) << "mode " << c.mode << " time scan " << c.timeScan;
  }
}

TEST_F(DescriptionTest, AHeadThatNeedsNoImageSizeIsNotToldOne) {
  Open(0x0D);
  SetSubImages({{1, 16, 40, 1, 2, 2}});
  micro->DescribeAcquisition(acq);
  // The register was never written, so it still reads as zeros.
  EXPECT_EQ(ImageSize(), std::make_pair(0u, 0u));
}

TEST_F(DescriptionTest, DefectCorrectorKnowsWhetherTheAmplifierMirrorsTheReadout) {
  Open(0x11);
  // The global slot owns the object from here on; TearDown deletes it and clears the slot.
  gblpCameraCaps[0] = new TCameraCapabilities(micro.get(), &acq);
  // Amplifier 0 comes up twice so that the flag has to change in both directions.
  for (int amplifier : {0, 1, 0}) {
    acq.mAmplifier = amplifier;
    // Starts the corrector with the opposite of the right answer, so the check passes only if
    // DescribeAcquisition sets the flag.
    dudColumnCorrector.SetFlippedByAmplifier(!gblpCameraCaps[0]->IsReadoutFlippedByAmplifier(amplifier));
    micro->DescribeAcquisition(acq);
    EXPECT_EQ(dudColumnCorrector.GetFlippedByAmplifier(), gblpCameraCaps[0]->IsReadoutFlippedByAmplifier(amplifier))
        << amplifier;
  }
  // If both amplifiers gave the same answer, the loop would not show that the amplifier matters.
  EXPECT_NE(gblpCameraCaps[0]->IsReadoutFlippedByAmplifier(0), gblpCameraCaps[0]->IsReadoutFlippedByAmplifier(1));
}

// ---- Peer check: the configuration record against a Python builder ----

// One settings case for the builder, and the record the controller wrote.
struct PeerCase {
  // Passed on as one line of text, so it must not contain a line break.
  std::string settings;  // a Python dict literal
  std::vector<uint8_t> record;
};

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  // Two digits and the terminating zero that snprintf adds.
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// Describes four sets of settings, writes each with the bytes of the resulting record to a text
// file, and lets a Python program build the records again from the settings. It catches errors in
// the layout as well as in the values, which checks by field name cannot do.
TEST_F(DescriptionTest, ConfigurationRecordMatchesAnIndependentBuilder) {
  Open(0x11);
  FPGAConvert convert(nullptr, nullptr);
  acq.SetCountConvertInstance(&convert);
  acq.mNumAmplifiers = 2;
  // The order of the members is the order of the values in the rows below, so a new member needs a
  // value at the same place in every row and usually an entry in the dictionary text too.
  struct Settings {
    int compression, multiFiles, perDirectory;
    std::vector<TSubImage> subImages;
    int readMode;
    unsigned int noiseAnswer;
    int noiseMode;
    float threshold;
    int averaging, frames, factor;
    int clamp, offset, baseline, clampLevel;
    int active, amplifier, gain, accumulations;
    unsigned int convertAnswer;
    int convertMode;
    float sensitivity, qe;
    int version, revision, channelBits, bitsPerPixel;
    unsigned int length;
  } cases[] = {
      {1, 1, 10, {{1, 512, 512, 1, 1, 1}}, 4, STATUS_SUCCESS, 1, 10.0f, 0, 1, 1, 0, 0, 1000, 500, 1, 0, 200, 1,
       STATUS_SUCCESS, 1, 3.5f, 90.0f, 6, 0, 16, 16, 512 * 512},
      {0, 1, 25, {{3, 300, 258, 101, 4, 2}, {1, 100, 512, 1, 2, 2}}, 2, STATUS_I2C_ERROR, 3, 33.5f, 5, 7, 3, 1, -20,
       900, 700, 1, 1, 300, 20, STATUS_I2C_ERROR, 2, 12.25f, 55.0f, 5, 15, 18, 18, 9000000},
      {1, 0, 3, {{1, 64, 64, 1, 1, 1}}, 0, 0u, 2, 5.0f, 6, 2, 9, 0, 15, 100, 0, 0, 0, 50, 3, STATUS_SUCCESS, 2, 900.0f,
       2.0f, 5, 16, 16, 16, 20000000},
      {1, 1, 1, {{1, 8, 8, 1, 1, 1}}, 4, STATUS_SUCCESS, 0, 0.0f, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 1, STATUS_SUCCESS, 1,
       0.5f, 1.0f, 6, 0, 16, 16, 10000000},
  };
  std::vector<PeerCase> peers;
  for (const Settings& s : cases) {
    acq.mAcqMemConfig.Compression = static_cast<uint32_t>(s.compression);
    acq.mAcqMemConfig.MultiImageFiles = static_cast<uint32_t>(s.multiFiles);
    acq.mAcqMemConfig.MultiImageFilesPerDirectory = static_cast<uint32_t>(s.perDirectory);
    SetSubImages(s.subImages);
    acq.readout_mode = static_cast<uint8_t>(s.readMode);
    std::unique_ptr<TNoiseFilter> filter = FilterAnswering(s.noiseAnswer);
    ASSERT_TRUE(filter->SetChosenFilter(static_cast<uint32_t>(s.noiseMode)));
    filter->SetNoiseThreshold(s.threshold);
    float threshold = 0.0f;  // as the filter keeps it for its mode
    // The builder gets the threshold the filter kept, not the one asked for, because the filter
    // may adjust it for its mode.
    filter->GetNoiseThreshold(&threshold);
    acq.SetNoiseFilterInstance(filter.get());
    acq.mAveragingFilterMode = static_cast<uint32_t>(s.averaging);
    acq.mAveragingFrameCount = s.frames;
    acq.mAveragingFactor = s.factor;
    acq.mBaselineClamp = s.clamp;
    acq.mBaselineOffset = s.offset;
    acq.mBaseline = s.baseline;
    acq.mBaselineClampLevel = s.clampLevel;
    acq.mEMGainActive = s.active;
    acq.mAmplifier = s.amplifier;
    acq.Gain = s.gain;
    acq.no_of_accumulations = s.accumulations;
    convert.SetMode(s.convertMode);
    SetFlatQE(convert, s.qe);
    // Filed under the row's amplifier, as the description looks it up by the amplifier in acq.
    convert.SetSensitivities(s.sensitivity, 0, 0, s.amplifier);
    micro->m_fpgaVersion = s.version;
    micro->m_fpgaRevision = s.revision;
    acq.mADChannels[0].mBits = s.channelBits;
    acq.mBitsPerPixel = s.bitsPerPixel;
    // The lengths put the file size on both sides of the minimum. 512 * 512 pixels stay below it;
    // 9000000 pixels at 4 bytes give 36000000 and exceed it. In the last row 10000000 pixels at 2
    // bytes stay below 31457280 but would exceed it at 4, so a wrong pixel size changes the
    // result.
    micro->SetAcquisitionPointer(nullptr, s.length);
    // The same values also go to the builder as 'before', because it has to predict the fields
    // that are kept when the FPGA takes the settings.
    const TAcquisitionSetupConfiguration before = Sentinels();
    micro->GetAcquisitionSetup()->SetConfiguration(before);

    EngineAnswers(s.convertAnswer, s.noiseAnswer);
    const TAcquisitionSetupConfiguration written = Describe();
    EngineAnswers(STATUS_SUCCESS, STATUS_SUCCESS);
    acq.SetNoiseFilterInstance(nullptr);

    // The record as it lies in memory, its padding (bytes 2 to 7) cleared.
    std::vector<uint8_t> record(sizeof written);
    std::memcpy(record.data(), &written, sizeof written);
    // Padding bytes have no defined content, so a byte-by-byte comparison would otherwise differ
    // by chance. The range must be adapted if the members at the start of the record change.
    std::fill(record.begin() + 2, record.begin() + 8, 0);
    std::string subImages = "[";
    for (const TSubImage& i : s.subImages) {
      char one[96];
      // Six numbers of up to 11 characters with their punctuation come to 74, so 96 is enough. The
      // comma after the last sub-image is allowed in a Python list.
      std::snprintf(one, sizeof one, "[%d,%d,%d,%d,%d,%d],", i.left, i.top, i.right, i.bottom, i.vertical_bin,
                    i.horizontal_bin);
      subImages += one;
    }
    subImages += "]";
    char text[2048];
    // Nine significant digits are enough to give back the exact float, so the builder works with
    // the same values as the controller. The number of amplifiers is written as 2 in the text and
    // must match the setting above. snprintf cuts text that does not fit, so the buffer has to
    // grow with the dictionary.
    std::snprintf(text, sizeof text,
                  "{'compression':%d,'multi_files':%d,'files_per_directory':%d,'sub_images':%s,'readout_mode':%d,"
                  "'noise_answer':%u,'noise_mode':%d,'noise_threshold':%.9g,'averaging_mode':%d,'frame_count':%d,"
                  "'averaging_factor':%d,'baseline_clamp':%d,'baseline_offset':%d,'baseline':%d,'clamp_level':%d,"
                  "'em_gain_active':%d,'amplifier':%d,'gain':%d,'accumulations':%d,'number_amplifiers':2,"
                  "'em_register':0,'convert_answer':%u,'convert_mode':%d,'sensitivity':%.9g,'qe':%.9g,"
                  "'fpga_version':%d,'fpga_revision':%d,'channel_bits':%d,'bits_per_pixel':%d,'data_length':%u,"
                  "'before':{'spool_format':%d,'noise_mode':%d,'noise_threshold':%.9g,'convert_mode':%d,"
                  "'sensitivity':%.9g,'qe':%.9g}}",
                  s.compression, s.multiFiles, s.perDirectory, subImages.c_str(), s.readMode, s.noiseAnswer,
                  s.noiseMode, threshold, s.averaging, s.frames, s.factor, s.clamp, s.offset, s.baseline,
                  s.clampLevel, s.active, s.amplifier, s.gain, s.accumulations, s.convertAnswer, s.convertMode,
                  s.sensitivity, s.qe, s.version, s.revision, s.channelBits, s.bitsPerPixel, s.length,
                  before.mSpoolFormat, before.mNoiseFilterMode, before.mNoiseThreshold, before.mCountConvertMode,
                  before.mSensitivity, before.mQuantumEfficiency);
    peers.push_back({text, record});
  }

  const std::string dir = KelvoTest::UniqueDir("acquisition_description_peer");
  const std::string casesPath = dir + "/cases.txt";
  {
    // The inner block closes the file, which writes out its buffer before the Python program opens
    // it.
    std::ofstream out(casesPath);
    // Two lines a case: the settings, then the record in hexadecimal.
    for (const PeerCase& p : peers) out << p.settings << "\n" << Hex(p.record) << "\n";
  }
  // Starts at a value that is not success, so a status that is never filled in fails the check
  // below.
  int status = -1;
  const std::string output =
      KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + CONFIGURATION_RECORD_BUILDER + " " + casesPath, &status);
  EXPECT_EQ(status, 0) << output;
  // The number is that of the rows in the table and has to change with them; it also shows that
  // the builder compared every case and did not stop early.
  EXPECT_EQ(output, "4 records match\n");
}

}  // namespace
