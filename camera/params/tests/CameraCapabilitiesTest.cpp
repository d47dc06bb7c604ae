/*
 * Checks which type code and features TCameraCapabilities derives from three sources: the
 * controller of slot 0, the acquisition record acq, and the registered master and pattern files.
 * The fixture supplies each of them from simulators, and a test sets up product, registers, record
 * fields and files first and then calls Make to build the object under test. After a change the
 * tests build a new object instead of asking the old one again. The controller stands on the
 * simulated device or card, so it is released before either is reset.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <set>

#include "AcqData.h"
#include "CameraCapabilities.h"
#include "FakeCameraFiles.h"
#include "KelvoClock.h"
#include "SimPciDriver.h"
#include "SimulatedCameras.h"
#include "SlotControllerForTest.h"
#include "UsbCamSimApi.h"

namespace {

// The product a PCI slot's controller answers: none of the USB products.
constexpr int kPci = -1;
constexpr unsigned kVendor = 0x136E;
constexpr unsigned kEngine = 0x70;
constexpr int kAccessoryProduct = 3;

// Answers product 3, which no simulated camera can make a controller answer:
// the library counts no USB device of that product as a camera (the device
// list names it among the accessories), yet the capability rule still names
// it.
class AccessoryProductController final : public Micro {
 public:
  void GetProductID(int* id) override { *id = kAccessoryProduct; }
  void InitializeAFE() override {}
  void PrepareAFE(unsigned short, unsigned short, unsigned short) override {}
  unsigned int SetCustomModeShutter(bool) override { return STATUS_SUCCESS; }
  void PrepareFalcor(AcqData&) override {}
};

// One camera description with its expected result. Make(const TypeCase&) passes product to
// UseProduct and copies the next five fields into acq. The last field holds the internal type code
// in one table and the public type in another.
struct TypeCase {
  const char* what;
  int product;
  int systemOperation;
  bool inGaAs;
  int gatrix;
  bool falcor;
  bool emRegister;
  int type;
};

// The capabilities of the real controller of slot 0: a bare simulated USB
// camera of the product (the capabilities ask only its product and engine
// registers), or a PCI slot, whose card the driver version needs opened.
class CameraCapabilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Load()) << "libusb-0.1.so.4 on the library path is not the simulator";
    sim.reset();
    KelvoUtility::SetTimeScale(0.001);  // the cameras' time too: Load handed them the library clock
    // micro is still null here, so the early return in UseProduct can't apply and each test starts
    // with a fresh controller on a PCI slot.
    UseProduct(kPci);
    fakefiles::Clear();
    acq.mNumChannels = 1;
    // The name is set but no such file is registered after the Clear above, so a test has a
    // missing master file until it registers one.
    SetMaster("master.txt");
  }
  void TearDown() override {
    // The controller goes first because it was built over the cards or the simulated USB device.
    // The time scale is put back afterwards, since it is not part of the fixture and would carry
    // over into later tests.
    micro.reset();
    cards.reset();
    sim.reset();
    KelvoUtility::SetTimeScale(1.0);
    fakefiles::Clear();
  }

  // Slot 0's controller over a camera of the product (the one it has when
  // the product is the same).
  void UseProduct(int product) {
    // On this early return the device keeps its registers, and a card opened by UsePciCard stays
    // open. A test that needs a clean device of the same product has to switch to another product
    // in between.
    if (micro != nullptr && product == current) return;
    micro.reset();
    cards.reset();
    sim.reset();
    current = product;
    if (product == kAccessoryProduct) {
      micro.reset(new AccessoryProductController);
      return;
    }
    // A PCI slot has no USB device, so camera becomes -1 and SetEngine can't be used until a USB
    // product is chosen again.
    camera = product == kPci ? -1 : sim.add_device(1, kVendor, static_cast<unsigned>(product), 0x0100);
    micro = simcam::NewSlotController(0);
  }
  // Slot 0's controller over a PCI card opened on the simulated driver,
  // whose driver reports the version.
  void UsePciCard(uint64_t driverVersion) {
    // There is no early return as in UseProduct: each call builds a new card and controller, which
    // lets one test try several driver versions in turn.
    micro.reset();
    sim.reset();
    cards = std::make_unique<simcam::TSimulatedPciCards>();
    // The version has to be in place before OpenPCIDriver runs below.
    cards->Add(0).version = driverVersion;
    micro = simcam::NewSlotController(0);
    micro->OpenPCIDriver();
    current = kPci;
  }
  // A register of the USB camera's engine FPGA.
  void SetEngine(unsigned char reg, unsigned char value) {
    // A failing ASSERT leaves just this helper; the calling test records the failure and goes on.
    ASSERT_EQ(sim.set_i2c_register(camera, 0, kEngine, reg, &value, 1), 0);
  }
  // Calibration rows of the EM gain: a first row whose conversion gives a
  // real gain (3) or none.
  void SetEMCalibration(bool usable) {
    acq.number_readout_speeds = 1;
    acq.readout_index = 0;
    // The two rows differ in the first coefficient alone: 1, 0, 1, 0, 0 is usable and 0, 0, 1, 0,
    // 0 is not.
    const float row[5] = {usable ? 1.0f : 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    std::copy(row, row + 5, acq.mEMCoefficients[0]);
  }

  // The record's text is a new[] buffer, so the old one is freed before it is replaced. The copy
  // is unchecked: a name may have at most 239 characters plus the terminator.
  void SetMaster(const char* name) {
    delete[] acq.mMasterFile;
    acq.mMasterFile = new char[240]();
    std::strcpy(acq.mMasterFile, name);
  }
  void SetHead(const char* name) {
    delete[] acq.szHead;
    acq.szHead = new char[240]();
    std::strcpy(acq.szHead, name);
  }
  // The object gets plain pointers to the fixture's controller and record, which the fixture goes
  // on owning. Switching the product destroys that controller, so don't question an older object
  // about the hardware after UseProduct or UsePciCard.
  std::unique_ptr<TCameraCapabilities> Make() { return std::make_unique<TCameraCapabilities>(micro.get(), &acq); }
  // The capabilities of the camera a case describes.
  std::unique_ptr<TCameraCapabilities> Make(const TypeCase& c) {
    UseProduct(c.product);
    // These five fields are set for each case, also when false or 0, so that nothing from the
    // previous row decides the type of the next one.
    acq.SystemOperation = c.systemOperation;
    acq.mbNoHSectionUSB = c.inGaAs;
    acq.Gatrix = c.gatrix;
    acq.bFalcor = c.falcor;
    acq.mbEMRegisterPresent = c.emRegister;
    return Make();
  }

  // Members are destroyed in reverse order of declaration, so with sim and cards declared before
  // micro the controller goes before them here too.
  UsbCamSimApi sim;
  std::unique_ptr<simcam::TSimulatedPciCards> cards;
  int camera = -1;
  int current = 0;
  simcam::TSlotController micro;
  AcqData acq;
};

TEST_F(CameraCapabilitiesTest, TypeCodeFollowsTheFirstMatchingRule) {
  // Rows with several inputs set show which rule comes first. System operation 1 gives 0 even for
  // product 5, and the missing H section gives 18 even for product 1. On PCI, Gatrix and system
  // operation 5 win over the falcor flag. The EM register gives 19 only when that flag is clear;
  // with it the type is 2.
  const TypeCase cases[] = {
      {"PDA whatever the product", 5, 1, false, 0, false, false, 0},
      {"InGaAs beats the product rule", 1, 4, true, 0, false, false, 18},
      {"product 0", 0, 4, false, 0, false, false, 16},
      {"Fennick", 1, 4, false, 0, false, false, 1},
      {"Brevan", 5, 4, false, 0, false, false, 5},
      {"Carrow", 12, 4, false, 0, false, false, 12},
      {"Carrow-XL", 22, 4, false, 0, false, false, 22},
      {"Carrow LR", 26, 4, false, 0, false, false, 23},
      {"Tovi", 7, 4, false, 0, false, false, 7},
      {"Ostrel", 8, 4, false, 0, false, false, 8},
      {"USB ICCD", 9, 4, false, 0, false, false, 9},
      {"USB Gatrix", 15, 4, false, 0, false, false, 15},
      {"Pellan", 13, 4, false, 0, false, false, 13},
      {"Pellan CCD", 21, 4, false, 0, false, false, 21},
      {"Mirela", 14, 4, false, 0, false, false, 14},
      {"product 3", 3, 4, false, 0, false, false, 3},
      {"PCI Gatrix", kPci, 4, false, 1, true, false, 11},
      {"ICCD", kPci, 5, false, 0, true, false, 4},
      {"Falcor Ultra 17", 17, 4, false, 0, true, true, 17},
      {"Falcor Ultra 18", 18, 4, false, 0, true, true, 17},
      {"EMCCD family on PCI", kPci, 4, false, 0, true, true, 2},
      {"EM register only", kPci, 4, false, 0, false, true, 19},
      {"anything else", kPci, 4, false, 0, false, false, 6},
  };
  // 18 stands here for the InGaAs type; product 18 gets type 17. Types 3 and 16 are left out on
  // purpose: they come from product numbers 3 and 0, yet isUSBCamera must be false for them.
  const std::set<int> usbTypes = {1, 5, 7, 8, 9, 12, 13, 14, 15, 17, 18, 21, 22, 23};
  for (const TypeCase& c : cases) {
    auto caps = Make(c);
    EXPECT_EQ(caps->GetCameraType(), c.type) << c.what;
    EXPECT_EQ(caps->isUSBCamera(), usbTypes.count(c.type) == 1) << c.what;
    // The Falcor Ultra type 17 doesn't count as Falcor here, although its rows set the falcor
    // flag. The next check follows the EM register flag, whatever the type.
    EXPECT_EQ(caps->isFalcor(), c.type == 2) << c.what;
    EXPECT_EQ(caps->isEMCCD(), c.emRegister) << c.what;
  }
}

TEST_F(CameraCapabilitiesTest, NamedCamerasGetTheirPublicCameraType) {
  // From the camera to the type a caller sees: the type code the capabilities
  // decide, translated.
  // The last field is the public type here.
  const TypeCase cases[] = {
      {"PDA", 5, 1, false, 0, false, false, 0},
      {"Fennick", 1, 4, false, 0, false, false, 7},
      {"EMCCD family on PCI", kPci, 4, false, 0, true, true, 1},
      {"ICCD", kPci, 5, false, 0, false, false, 2},
      {"anything else", kPci, 4, false, 0, false, false, 4},
      {"Falcor Ultra", 17, 4, false, 0, true, true, 21},
      {"InGaAs", 1, 4, true, 0, false, false, 14},
      {"Carrow LR", 26, 4, false, 0, false, false, 31},
  };
  for (const TypeCase& c : cases) {
    // Two translations in a row: product 26 gives type code 23, and that gives public type 31.
    EXPECT_EQ(TCameraCapabilities::ToPublicCameraType(Make(c)->GetCameraType()), c.type) << c.what;
  }
}

TEST_F(CameraCapabilitiesTest, PublicCameraTypeOfCodesNoCameraHasIsMinusOne) {
  // 10 is the one code inside the range that no rule gives.
  for (int code : {-1, 10, 24, 25, 1000, INT_MIN, INT_MAX}) {
    EXPECT_EQ(TCameraCapabilities::ToPublicCameraType(code), -1) << code;
  }
  // Every code a rule gives has a public type of its own.
  std::set<int> seen;
  for (int code = 0; code <= 23; ++code) {
    if (code == 10) continue;
    const int publicType = TCameraCapabilities::ToPublicCameraType(code);
    EXPECT_GE(publicType, 0) << code;
    // insert reports false for a value already in the set, so two codes sharing a public type fail
    // here.
    EXPECT_TRUE(seen.insert(publicType).second) << "code " << code << " shares public type " << publicType;
  }
}

TEST_F(CameraCapabilitiesTest, FalcorLifeByVariantTextWithoutCase) {
  UseProduct(17);
  acq.bFalcor = true;
  std::strcpy(acq.mADChannels[0].mSpeedPrefix, "1l");
  auto life = Make();
  EXPECT_EQ(life->GetCameraType(), 17);
  EXPECT_TRUE(life->isFalcorLife());
  EXPECT_FALSE(life->FeaturesPhotonCounting());
  EXPECT_FALSE(life->FeaturesCameraLink());

  // Same product and same type code 17; the prefix text alone turns photon counting and Camera
  // Link on.
  std::strcpy(acq.mADChannels[0].mSpeedPrefix, "1X");
  auto ultra = Make();
  EXPECT_FALSE(ultra->isFalcorLife());
  EXPECT_TRUE(ultra->FeaturesPhotonCounting());
  EXPECT_TRUE(ultra->FeaturesCameraLink());
}

TEST_F(CameraCapabilitiesTest, BrevanMetadataNeedsEngineVersion20Point25) {
  struct {
    int major, minor;
    bool metadata;
  } cases[] = {{20, 25, true}, {20, 30, true}, {20, 24, false}, {21, 25, false}, {3, 25, false}};
  UseProduct(5);
  for (const auto& c : cases) {
    SetEngine(0x00, static_cast<unsigned char>(c.major));
    SetEngine(0xFF, static_cast<unsigned char>(c.minor));
    EXPECT_EQ(Make()->FeaturesMetaData(), c.metadata) << c.major << "." << c.minor;
  }
  // The registers hold 20.30, which would pass, so a false result below can only come from the
  // refused reads.
  SetEngine(0x00, 20);
  SetEngine(0xFF, 30);
  for (unsigned reg : {0x00u, 0xFFu}) sim.refuse_i2c_read(camera, 0, kEngine, reg, 1);
  EXPECT_FALSE(Make()->FeaturesMetaData()) << "a failed read counts as version 0";
}

TEST_F(CameraCapabilitiesTest, MetadataOfTheOtherFamilies) {
  // For product 14 the value of register 0x00 decides: 3 gives metadata and 100 does not. The four
  // products in the loop have it without any register being set.
  UseProduct(14);
  SetEngine(0x00, 3);
  EXPECT_TRUE(Make()->FeaturesMetaData());
  SetEngine(0x00, 100);
  EXPECT_FALSE(Make()->FeaturesMetaData());
  for (int product : {17, 21, 22, 26}) {
    UseProduct(product);
    EXPECT_TRUE(Make()->FeaturesMetaData()) << product;
  }
  UseProduct(1);
  EXPECT_FALSE(Make()->FeaturesMetaData());
}

TEST_F(CameraCapabilitiesTest, ReadoutFlippedByAmplifier) {
  acq.bFalcor = true;
  UseProduct(kPci);
  // Which amplifier reads out flipped depends on the family: 1 for type 2, but 0 for product 5
  // with an EM register and for type 18.
  EXPECT_TRUE(Make()->IsReadoutFlippedByAmplifier(1));  // type 2
  EXPECT_FALSE(Make()->IsReadoutFlippedByAmplifier(0));
  acq.bFalcor = false;
  for (int product : {1, 14}) {
    UseProduct(product);
    EXPECT_FALSE(Make()->IsReadoutFlippedByAmplifier(1)) << product;
  }
  UseProduct(5);
  acq.mbEMRegisterPresent = true;
  EXPECT_TRUE(Make()->IsReadoutFlippedByAmplifier(0));
  EXPECT_FALSE(Make()->IsReadoutFlippedByAmplifier(1));
  UseProduct(1);
  acq.mbNoHSectionUSB = true;  // InGaAs, type 18
  EXPECT_TRUE(Make()->IsReadoutFlippedByAmplifier(0));
}

TEST_F(CameraCapabilitiesTest, SuperKineticsFromCapitalisedNameKeepsTheStoredName) {
  // The name is compared without regard to case, which must not be done by changing the record's
  // own text; the check of mMasterFile below guards that.
  SetMaster("cfg/HEADMSTR+.TXT");
  fakefiles::SetMasterFile("cfg/HEADMSTR+.TXT", {});
  std::strcpy(acq.mADChannels[0].mCodeFile, "pat.txt");
  fakefiles::SetPatternFile("pat.txt", {"VS-im"});
  acq.bFalcor = true;
  acq.mbEMRegisterPresent = true;
  acq.mGainDAC = 12;
  UseProduct(kPci);
  SetEMCalibration(true);
  auto caps = Make();
  EXPECT_TRUE(caps->isFalcor());
  EXPECT_TRUE(caps->SetFunctionSuperKinetics());
  EXPECT_TRUE(caps->EMGainLinear12());
  EXPECT_TRUE(caps->EMGainReal12());
  EXPECT_STREQ(acq.mMasterFile, "cfg/HEADMSTR+.TXT");

  fakefiles::SetPatternFile("pat.txt", {"VS-allup"});
  EXPECT_FALSE(Make()->SetFunctionSuperKinetics()) << "a pattern file without VS-im";
  SetEMCalibration(false);
  EXPECT_FALSE(Make()->EMGainLinear12());
}

TEST_F(CameraCapabilitiesTest, SuperKineticsOfFrameTransferFalcorUltra) {
  UseProduct(18);
  // For this product the chip type decides alone; the test registers neither a master file nor a
  // pattern file.
  acq.ChipType = 1;
  EXPECT_TRUE(Make()->SetFunctionSuperKinetics());
  acq.ChipType = 0;
  EXPECT_FALSE(Make()->SetFunctionSuperKinetics());
}

TEST_F(CameraCapabilitiesTest, MissingMasterFileLeavesEveryMasterFlagClear) {
  // Both start as true to show that building the capabilities writes to the record and clears them
  // when the master file gives no support.
  acq.mbKeepCleanTimeSupported = true;
  acq.mbStartUpTimeSupported = true;
  acq.bFalcor = true;
  acq.mbEMRegisterPresent = true;
  UseProduct(kPci);
  auto caps = Make();
  EXPECT_FALSE(caps->ReadModeFTMultiTrack());
  EXPECT_FALSE(caps->ReadModeFTRandomTrack());
  EXPECT_FALSE(caps->SetFunctionTimeScan());
  EXPECT_FALSE(caps->ReadModeMultiTrackScan());
  EXPECT_FALSE(caps->IsExternalChargeShiftingTriggerAvailable());
  EXPECT_FALSE(caps->SetFunctionReadoutRegisterPacking());
  EXPECT_FALSE(caps->AcqModeTimeDelayedIntegration());
  EXPECT_FALSE(caps->SetFunctionExtendedCropMode());
  EXPECT_FALSE(caps->IsExternalFVBEMTriggerAvailable());
  EXPECT_FALSE(caps->ReadModeFVB()) << "type 2 needs the five sections";
  EXPECT_FALSE(acq.mbKeepCleanTimeSupported);
  EXPECT_FALSE(acq.mbStartUpTimeSupported);
  EXPECT_TRUE(acq.mbNoHVariantSections);
  EXPECT_TRUE(acq.mbIsBaselineClamp) << "type 2 has the baseline clamp";

  delete[] acq.mMasterFile;
  // A null name has to be accepted as well. Setting it after the delete also keeps a later
  // delete[] harmless.
  acq.mMasterFile = nullptr;
  EXPECT_FALSE(Make()->EMGainReal12());
}

TEST_F(CameraCapabilitiesTest, MasterFileSectionsAndPatternFiles) {
  fakefiles::MasterFile master;
  master.sections = {"VIHSIN", "VIHVIN", "VSHSIN", "VSHVIN", "VEHSIN", "FIHCIN", "SEHPSN", "SEHPVN", "KIHLIN", "CIHCDN"};
  master.keepCleanTime = true;
  master.acceleratedCrop = true;
  fakefiles::SetMasterFile("master.txt", master);
  // Two channels with a pattern file each, so that the checks below can tell rules that need both
  // files from rules content with one.
  acq.mNumChannels = 2;
  std::strcpy(acq.mADChannels[0].mCodeFile, "a.txt");
  std::strcpy(acq.mADChannels[1].mCodeFile, "b.txt");
  fakefiles::SetPatternFile("a.txt", {"VS-allup", "VS-imH"});
  fakefiles::SetPatternFile("b.txt", {"VS-allup", "VS-imH"});
  acq.bFalcor = true;
  acq.mbEMRegisterPresent = true;
  acq.mDualExposureAvailable = 1;
  UseProduct(kPci);

  auto caps = Make();
  EXPECT_TRUE(caps->ReadModeFTMultiTrack()) << "copied from the FT random-track flag";
  EXPECT_TRUE(caps->ReadModeFTRandomTrack());
  EXPECT_TRUE(caps->IsExternalChargeShiftingTriggerAvailable());
  EXPECT_TRUE(caps->IsDualModeAvailable());
  EXPECT_TRUE(caps->SetFunctionTimeScan());
  EXPECT_TRUE(caps->ReadModeMultiTrackScan());
  EXPECT_TRUE(caps->SetFunctionExtendedCropMode());
  EXPECT_TRUE(caps->ReadModeFVB());
  EXPECT_TRUE(caps->IsExternalFVBEMTriggerAvailable());
  EXPECT_TRUE(acq.mbKeepCleanTimeSupported);
  EXPECT_FALSE(acq.mbNoHVariantSections);

  SetHead("DV860-60");
  EXPECT_FALSE(Make()->ReadModeMultiTrackScan()) << "head text with 60";
  acq.mDualExposureAvailable = 0;
  EXPECT_FALSE(Make()->IsDualModeAvailable());
  // Extended crop needs VS-imH for both channels and fails now. Charge shifting still holds
  // through a.txt and fails once that is empty, since VS-allup in b.txt alone is not enough.
  fakefiles::SetPatternFile("b.txt", {"VS-allup"});
  auto oneLacking = Make();
  EXPECT_FALSE(oneLacking->SetFunctionExtendedCropMode());
  EXPECT_FALSE(oneLacking->doesPatternFileSupportExtendedCropMode());
  EXPECT_TRUE(oneLacking->IsExternalChargeShiftingTriggerAvailable());
  fakefiles::SetPatternFile("a.txt", {});
  EXPECT_FALSE(Make()->IsExternalChargeShiftingTriggerAvailable());
}

TEST_F(CameraCapabilitiesTest, ChannelCountBeyondTheRecordIsNotFollowed) {
  // The count is limited, not refused: channel 3 is still looked at and its 14 bits are found.
  acq.mNumChannels = 1000;
  acq.bFalcor = true;
  acq.mADChannels[3].mBits = 14;
  auto caps = Make();
  EXPECT_TRUE(caps->PixelMode14Bit());
  EXPECT_FALSE(caps->PixelMode16Bit());
}

TEST_F(CameraCapabilitiesTest, PCICardCode) {
  acq.bFalcor = true;
  UseProduct(kPci);
  EXPECT_EQ(Make()->GetPCICard(), 10000000);
  micro->SetCardFlag(1);
  EXPECT_EQ(Make()->GetPCICard(), 27000000);
  // Card flag 1 is still set, so this also shows that the Corsalind setting wins over it.
  micro->SetCorsalind(true);
  EXPECT_EQ(Make()->GetPCICard(), 35000000);

  acq.bFalcor = false;
  acq.number_readout_speeds = 3;
  // Without the falcor flag the code is the highest speed times a million: 3.0 gives 3000000. The
  // highest stands in the middle, so taking the first or last entry would fail. The USB product
  // below gives 0 with the same speeds.
  acq.readout_speed[0] = 1.0f;
  acq.readout_speed[1] = 3.0f;
  acq.readout_speed[2] = 0.05f;
  EXPECT_EQ(Make()->GetPCICard(), 3000000);
  UseProduct(5);
  EXPECT_EQ(Make()->GetPCICard(), 0);
}

TEST_F(CameraCapabilitiesTest, PrescansNeedControllerVersionAbove1047) {
  acq.bFalcor = true;
  UseProduct(kPci);
  UsePciCard(0x0418);  // 24 + 4 * 256 = 1048
  EXPECT_TRUE(Make()->SetFunctionPrescans());
  // 23 + 4 * 256 = 1047, exactly the limit, which is not enough.
  UsePciCard(0x0417);
  EXPECT_FALSE(Make()->SetFunctionPrescans());
  UseProduct(5);
  EXPECT_FALSE(Make()->SetFunctionPrescans()) << "only type 2";
}

TEST_F(CameraCapabilitiesTest, HeadTextAndFamilyPredicates) {
  UseProduct(5);
  SetEngine(0x00, 3);
  // The calls are repeated after each register change in this test: version 3 has the baseline
  // clamp, version 2 does not.
  micro->RetrieveFPGADetails();
  // For product 5 the high capacity answer comes from this model text, while the type 2 camera
  // below gets it from the head text 3150 in szHead.
  acq.mBrevanCapabilities.SetHeadModel("DU-758");
  auto brevan = Make();
  EXPECT_TRUE(brevan->SetFunctionHighCapacity());
  EXPECT_TRUE(brevan->SetFunctionBaselineClamp());
  EXPECT_TRUE(brevan->FeaturesKeepCleanControl());
  SetEngine(0x00, 2);
  micro->RetrieveFPGADetails();
  EXPECT_FALSE(Make()->SetFunctionBaselineClamp());

  UseProduct(7);
  SetHead("HN220");
  auto tovi = Make();
  EXPECT_FALSE(tovi->ReadModeFVB());
  EXPECT_TRUE(tovi->ReadModeMultiTrack());
  EXPECT_FALSE(tovi->FeaturesShutter());
  EXPECT_TRUE(tovi->IsExternalExposureTriggerAvailable());

  UseProduct(kPci);
  acq.bFalcor = true;
  SetHead("HX5617");
  EXPECT_TRUE(Make()->FeaturesModalis());
  SetHead("hx888");
  EXPECT_FALSE(Make()->FeaturesModalis());
  EXPECT_TRUE(Make()->FeaturesRealTimeSpuriousNoiseFilter());
  SetHead("3150");
  EXPECT_FALSE(Make()->ReadModeMultiTrack());
  EXPECT_TRUE(Make()->SetFunctionHighCapacity());
  EXPECT_FALSE(Make()->SetFunctionVSAmplitude());
}
}  // namespace
