#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AcqData.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "ConfigDirectory.h"
#include "EEFalcorData.h"
#include "FakeCameraFiles.h"
#include "KelvoClock.h"
#include "PatternGenerator.h"
#include "PatternGeneratorProbe.h"
#include "KelvoTestFiles.h"
#include "SimulatedCameras.h"
#include "SlotControllerForTest.h"
#include "SimPciDriver.h"
#include "UsbCamSimApi.h"

namespace {

// The bytes of every per-slot value and of the process-wide state that a
// reset must restore, as one list of regions.
struct Region {
  const char* name;
  void* at;
  size_t size;
};
#define KELVO_REGION(x) Region{#x, static_cast<void*>(&(x)), sizeof(x)}
std::vector<Region> SlotState() {
  return {KELVO_REGION(PCICardNum), KELVO_REGION(gblnNumberPCICameras), KELVO_REGION(gblnNumberUSBCameras),
          KELVO_REGION(gblnTotalNumberCameras), KELVO_REGION(gblbIsInitialised), KELVO_REGION(mMicroStatus),
          KELVO_REGION(Acquisition), KELVO_REGION(microProcessor), KELVO_REGION(gblpCameraCaps),
          KELVO_REGION(gEEPROMWrapper), KELVO_REGION(gGatrixEEPROMWrapper), KELVO_REGION(gDDGControlInterface),
          KELVO_REGION(gblpCameraPots), KELVO_REGION(gblp_i2c), KELVO_REGION(evt), KELVO_REGION(gblTempThreads),
          KELVO_REGION(mTerminateTemperatureThreadEvent), KELVO_REGION(ArrayToRGB), KELVO_REGION(CodeFile),
          KELVO_REGION(FlexFile), KELVO_REGION(complexAreas), KELVO_REGION(noComplexAreas),
          KELVO_REGION(gNeedsUpload), KELVO_REGION(gblhCameraHandle), KELVO_REGION(TempMode),
          KELVO_REGION(UserSeriesLength), KELVO_REGION(imageSize), KELVO_REGION(mTransferMode),
          KELVO_REGION(mKeepCleanMode), KELVO_REGION(mRegisterMode), KELVO_REGION(gblbUseExternalI2C),
          KELVO_REGION(EventCauseTerminate), KELVO_REGION(USBGatrixTrigger), KELVO_REGION(gKmfComment),
          KELVO_REGION(gPersistKmfComment), KELVO_REGION(gbliAdjustHorizontalPixels),
          KELVO_REGION(gbliUserHorizontalPixels), KELVO_REGION(gbliAdjustEMCCDRegisterSize),
          KELVO_REGION(gbliUserEMCCDRegisterSize), KELVO_REGION(TemperatureState), KELVO_REGION(mTemperature),
          KELVO_REGION(TemperatureCount), KELVO_REGION(bCooled), KELVO_REGION(mTerminateTemperatureThreadFlag),
          KELVO_REGION(gbl_sfOldTemperature), KELVO_REGION(CurrentTemperature), KELVO_REGION(b_owningSemaphore),
          KELVO_REGION(initSemaphore), KELVO_REGION(mFilter), KELVO_REGION(bgArray), KELVO_REGION(refArray),
          KELVO_REGION(bgSize), KELVO_REGION(refSize), KELVO_REGION(M), KELVO_REGION(data_type)};
}
#undef KELVO_REGION

std::vector<std::vector<unsigned char>> Bytes(const std::vector<Region>& regions) {
  std::vector<std::vector<unsigned char>> bytes;
  for (const Region& r : regions) {
    const auto* p = static_cast<const unsigned char*>(r.at);
    bytes.emplace_back(p, p + r.size);
  }
  return bytes;
}

// Taken while the test program starts, before any case has run: the state
// the library has at load.
const std::vector<std::vector<unsigned char>> gStateAtLoad = Bytes(SlotState());

// Runs first, so that when the cases share one process the values are still
// those of the load; CTest runs it in a process of its own.
TEST(CameraSlotsAtLoad, EverySlotStartsUninitialisedWithNothingToAskTheCamera) {
  EXPECT_EQ(PCICardNum, 0);
  EXPECT_FALSE(gblbIsInitialised);
  for (int s = 0; s < kMaxCameraSlots; ++s) {
    PCICardNum = s;
    EXPECT_EQ(mMicroStatus[s], kSlotNotInitialised) << s;
    // An uninitialised slot is not acquiring (the controller is not asked),
    // has no continuous mode, and may be talked to at any time.
    EXPECT_FALSE(IsAcquiring(s)) << s;
    EXPECT_FALSE(getCameraInObixMode(s)) << s;
    EXPECT_TRUE(performFunctionWhileAcquiring(s)) << s;
    // The first preparation uploads the settings; the temperature is not yet
    // known to have been reached, and no earlier temperature was seen.
    EXPECT_EQ(gNeedsUpload[s], 1) << s;
    EXPECT_EQ(TemperatureState[s], 20037) << s;
    EXPECT_FLOAT_EQ(gbl_sfOldTemperature[s], -999.0f) << s;
    // No handle has been issued, so none selects a slot.
    EXPECT_EQ(SelectCameraByHandle(s + 100), 20066u) << s;
  }
  // Every slot still holds 0, so 0 is the first slot's handle.
  EXPECT_EQ(SelectCameraByHandle(0), 20002u);
  EXPECT_EQ(PCICardNum, 0);
}

TEST(CameraSlotsAtLoad, TestResetRestoresTheStateOfTheLoad) {
  // Every byte of the state changed, then the reset must give back exactly
  // what the program started with.
  const std::vector<Region> regions = SlotState();
  for (const Region& r : regions) std::memset(r.at, 0x5A, r.size);
  ResetCameraSlotsForTest();
  const auto after = Bytes(regions);
  for (size_t i = 0; i < regions.size(); ++i) EXPECT_EQ(after[i], gStateAtLoad[i]) << regions[i].name;
}

// The conversion step of UpdateAcqData, put in place of the head EEPROM
// image's own: it injects a conversion whose result differs from the read's,
// which no head EEPROM can give, since the read converts the image into the
// slot's settings as its last step and answers that conversion's result. It
// answers gConvertResult and gives the image the cooling figures of a head.
int gConvertResult = 0;
int ConvertStandIn(EEFalcorData& image, AcqData&) {
  image.COOLERTYPE = 2;
  image.MAX_TEMP = 20;
  image.MIN_TEMP = -80;
  image.TEMPOFFSETS[1] = 3;
  image.HDVERSION[0] = 'A';
  return gConvertResult;
}

// The slot of the fixture, and the request that asks a PCI card for its scan
// state.
constexpr int kSlot = 2;
constexpr unsigned long kScanStateRequest = 0x80086C2E;
constexpr uint32_t kLongWaitMs = 60000000;  // library time: one minute at the tests' scale
// The USB cameras ahead of the fixture's, so that it is the one of its slot.
constexpr int kCamerasAhead = kSlot;
constexpr int kAheadProduct = 5;

// The slot's settings and its real controller, made when a case needs one:
// over a simulated PCI card (the only card, so the slot's node is its
// number) or over a simulated USB camera of a product at the slot's place
// on the device list (the stand-in USB library first on the library path).
class CameraSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(usb.Load()) << "libusb-0.1.so.4 on the library path is not the simulator";
    usb.reset();
    ResetCameraSlotsForTest();
    gConvertResult = 0;
    fakefiles::Clear();
    // A configuration folder holding the files a simulated camera's head
    // EEPROM names.
    configDir = simcam::ConfigFolder(
        std::string("slots_") + ::testing::UnitTest::GetInstance()->current_test_info()->name(), "Debug=0\n");
    iniPath = configDir + "/detector.ini";
    std::strcpy(DetectorINI, iniPath.c_str());
    PCICardNum = kSlot;
    Acquisition[kSlot] = &acq;
    mMicroStatus[kSlot] = kSlotIdle;
  }
  void TearDown() override {
    SetHeadImageConversion(nullptr);
    for (TCameraCapabilities* c : gblpCameraCaps) delete c;
    RemoveControllers();
    cards.reset();
    usb.reset();
    KelvoUtility::SetTimeScale(1.0);
    ResetCameraSlotsForTest();
    std::error_code ignored;
    std::filesystem::remove_all(configDir, ignored);
    DetectorINI[0] = '\0';
  }
  void WriteIni(int debug) {
    std::ofstream(iniPath) << "[System]\nDebug=" << debug << "\n";
  }
  void RemoveControllers() {
    microProcessor[kSlot] = nullptr;
    controllers.clear();
  }
  // A controller of the slot, kept until the case ends; only the one Install
  // names is the slot's.
  Micro& NewController(int slot = kSlot) {
    controllers.push_back(simcam::NewSlotController(slot, iniPath.c_str()));
    return *controllers.back();
  }
  Micro& Install(Micro& micro) {
    microProcessor[kSlot] = &micro;
    return micro;
  }
  // USB cameras of the products in order, every earlier controller gone;
  // the last one's head carries its EEPROM when asked.
  void PlugCameras(const std::vector<int>& products, bool headEeprom = false) {
    RemoveControllers();
    cards.reset();
    usb.reset();
    KelvoUtility::SetTimeScale(0.001);  // the cameras' time too: Load handed them the library clock
    for (std::size_t i = 0; i < products.size(); ++i) {
      const bool image = headEeprom && i + 1 == products.size();
      ASSERT_GT(simcam::PlugUsbCamera(usb, products[i], image ? simcam::HeadEEPROMImage(products[i])
                                                              : std::vector<uint8_t>()),
                0)
          << products[i];
    }
  }
  // The slot's controller over a USB camera of the product, whose head
  // carries its EEPROM when asked.
  Micro& UsbCamera(int product, bool headEeprom = false) {
    std::vector<int> products(kCamerasAhead, kAheadProduct);
    products.push_back(product);
    PlugCameras(products, headEeprom);
    return Install(NewController());
  }
  // The slot's controller over a PCI card, opened when asked, with no USB
  // camera plugged.
  Micro& PciCard(bool open) {
    RemoveControllers();
    usb.reset();
    cards.reset();
    cards = std::make_unique<simcam::TSimulatedPciCards>();
    card = &cards->Add(kSlot);
    Micro& micro = Install(NewController());
    if (open) {
      micro.OpenPCIDriver();
      EXPECT_EQ(micro.VirtualiseInterrupt(false), 20002);
    }
    return micro;
  }
  // The slot owns its capability object, as after Initialize; it is made
  // over the controller given.
  void MakeCaps(Micro& micro) {
    delete gblpCameraCaps[kSlot];
    gblpCameraCaps[kSlot] = new TCameraCapabilities(&micro, &acq);
  }

  std::string configDir, iniPath;
  AcqData acq;
  // Set by the PCI card's notice thread when it has handled a report.
  KelvoUtility::TKelvoEvent cardReported{false, false};
  UsbCamSimApi usb;
  std::unique_ptr<simcam::TSimulatedPciCards> cards;
  pcisim::SimCard* card = nullptr;
  std::vector<simcam::TSlotController> controllers;
};

TEST_F(CameraSlotsTest, CountsAtInit) {
  pcisim::SimPciWorld cards;
  cards.AddCard(0);
  cards.AddCard(1);
  _init();
  EXPECT_TRUE(gblbIsInitialised);
  EXPECT_EQ(gblnNumberPCICameras, 2);
  EXPECT_EQ(gblnTotalNumberCameras, gblnNumberPCICameras + gblnNumberUSBCameras);
  // PCI slots follow the USB cameras; their device number is the node.
  EXPECT_EQ(CameraSystemDeviceNumber('P', gblnNumberUSBCameras + 1), 1);
  EXPECT_EQ(CameraSystemDeviceNumber('P', gblnNumberUSBCameras), 0);
}

// Accessories (products 2, 3 and 10) share the device list with the cameras
// but are no cameras: a camera index names the camera's own device.
TEST_F(CameraSlotsTest, USBDeviceNumbersSkipTheAccessories) {
  constexpr unsigned kVendor = 0x136E;
  UsbCamSimApi sim;
  ASSERT_TRUE(sim.Load()) << "libusb-0.1.so.4 on the library path is not the simulator";
  sim.reset();
  sim.add_device(1, kVendor, 2, 0x0200);
  const int first = sim.add_device(1, kVendor, 5, 0x0200);
  sim.add_device(1, kVendor, 10, 0x0200);
  sim.add_device(1, kVendor, 3, 0x0200);
  const int second = sim.add_device(1, kVendor, 14, 0x0200);
  _init();
  EXPECT_EQ(gblnNumberUSBCameras, 2) << "accessories are not counted";
  const struct {
    int index;
    int devnum;
  } cases[] = {{0, sim.get_devnum(first)}, {1, sim.get_devnum(second)}, {2, -1}, {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(CameraSystemDeviceNumber('U', c.index), c.devnum) << c.index;
  sim.reset();
}

TEST_F(CameraSlotsTest, FastKineticsBuildsOneSubImageWhateverTheReadMode) {
  acq.mode = 4;
  acq.readout_mode = 7;
  acq.FKReadMode = 4;
  acq.FKRows = 10;
  acq.FKVBin = 2;
  acq.FKHBin = 1;
  EXPECT_EQ(UpdateAcqStruct(kSlot), 20002u);
  EXPECT_EQ(acq.no_subimages, 1);
  ASSERT_NE(acq.sub_images, nullptr);
  EXPECT_EQ(acq.sub_images[0], (TSubImage{1, 10, acq.no_horizontal_pixels, 1, 2, 1}));

  // The fast-kinetics builder has no list for multi-track; the count must
  // not describe a record that is not there.
  acq.FKReadMode = 1;
  EXPECT_EQ(UpdateAcqStruct(kSlot), 20002u);
  EXPECT_EQ(acq.sub_images, nullptr);
  EXPECT_EQ(acq.no_subimages, 0);
}

TEST_F(CameraSlotsTest, UnknownReadModeLeavesNoSubImages) {
  acq.mode = 1;
  acq.readout_mode = 4;
  ASSERT_EQ(UpdateAcqStruct(kSlot), 20002u);
  ASSERT_EQ(acq.no_subimages, 1);
  acq.readout_mode = 7;
  EXPECT_EQ(UpdateAcqStruct(kSlot), 20066u);
  EXPECT_EQ(acq.sub_images, nullptr);
  EXPECT_EQ(acq.no_subimages, 0);
}

TEST_F(CameraSlotsTest, MultiTrackRegionOfTheFerrovaleMode) {
  acq.mode = 1;
  acq.readout_mode = 1;
  acq.MultiTrackMode = 255;
  acq.MultiTrackHBin = 1;
  acq.track_offset = 0;
  acq.FerrovaleWidth = 64;
  acq.FerrovaleHeight = 40;
  acq.track_height = 5;
  acq.multitrack_tracks = 3;
  ASSERT_EQ(UpdateAcqStruct(kSlot), 20002u);
  // 40 rows, three tracks of 5: gaps of 8 rows, the first track from row 5.
  ASSERT_EQ(acq.no_subimages, 3);
  EXPECT_EQ(acq.sub_images[0], (TSubImage{1, 9, 64, 5, 5, 1}));
  EXPECT_EQ(acq.sub_images[2], (TSubImage{1, 35, 64, 31, 5, 1}));

  acq.MultiTrackMode = 1;
  acq.MultiTrackHStart = 20;
  acq.MultiTrackHEnd = 40;
  acq.multitrack_tracks = 1;
  acq.track_height = acq.no_vertical_pixels;
  ASSERT_EQ(UpdateAcqStruct(kSlot), 20002u);
  ASSERT_EQ(acq.no_subimages, 1);
  EXPECT_EQ(acq.sub_images[0], (TSubImage{20, acq.no_vertical_pixels, 40, 1, acq.no_vertical_pixels, 1}));
}

TEST_F(CameraSlotsTest, CropWindowForFullVerticalBinningAndImage) {
  acq.mode = 1;
  acq.crop.SetCropModeEnabled(true);
  acq.crop.SetCropXStart(3);
  acq.crop.SetCropXEnd(50);
  acq.crop.SetCropYStart(2);
  acq.crop.SetCropYEnd(30);
  acq.crop.SetCropXBin(2);
  acq.crop.SetCropYBin(4);
  acq.readout_mode = 0;
  ASSERT_EQ(UpdateAcqStruct(kSlot), 20002u);
  ASSERT_NE(acq.sub_images, nullptr);
  EXPECT_EQ(acq.sub_images[0], (TSubImage{3, 30, 50, 2, 30, 2}));
  acq.readout_mode = 4;
  ASSERT_EQ(UpdateAcqStruct(kSlot), 20002u);
  ASSERT_NE(acq.sub_images, nullptr);
  // 29 rows in bins of 4: the top row that fills no whole bin is dropped.
  EXPECT_EQ(acq.sub_images[0], (TSubImage{3, 29, 50, 2, 4, 2}));

  // An image chosen, as SetImage chooses it.
  acq.crop.SetCropModeEnabled(false);
  acq.FullResolution = 0;
  acq.FullImageHStart = 5;
  acq.FullImageHEnd = 100;
  acq.FullImageVStart = 1;
  acq.FullImageVEnd = 30;
  acq.FullImageHBin = 1;
  acq.FullImageVBin = 3;
  ASSERT_EQ(UpdateAcqStruct(kSlot), 20002u);
  ASSERT_NE(acq.sub_images, nullptr);
  EXPECT_EQ(acq.sub_images[0], (TSubImage{5, 30, 100, 1, 3, 1}));
  // None chosen: the whole sensor unbinned, whatever the image fields hold.
  acq.FullResolution = 1;
  ASSERT_EQ(UpdateAcqStruct(kSlot), 20002u);
  ASSERT_NE(acq.sub_images, nullptr);
  EXPECT_EQ(acq.sub_images[0], (TSubImage{1, acq.no_vertical_pixels, acq.no_horizontal_pixels, 1, 1, 1}));
}

TEST_F(CameraSlotsTest, RandomTracksComplexAreasAndScanAreCopied) {
  acq.mode = 1;
  acq.readout_mode = 2;
  acq.RandomTrack.noTracks = 2;
  acq.RandomTrack.Tracks = new TSubImage[2]{{1, 10, 100, 5, 1, 1}, {1, 30, 100, 20, 1, 1}};
  ASSERT_EQ(UpdateAcqStruct(kSlot), 20002u);
  ASSERT_EQ(acq.no_subimages, 2);
  EXPECT_EQ(acq.sub_images[1].top, 30);
  EXPECT_NE(acq.sub_images, acq.RandomTrack.Tracks);

  acq.readout_mode = 5;
  noComplexAreas[2] = 1000;  // more than the table holds
  complexAreas[2][29] = {7, 8, 9, 1, 1, 1};
  ASSERT_EQ(UpdateAcqStruct(kSlot), 20002u);
  ASSERT_EQ(acq.no_subimages, kMaxComplexAreas);
  EXPECT_EQ(acq.sub_images[29].left, 7);

  acq.readout_mode = 6;
  acq.mMultiTrackScan.NumberTracks = 4;
  acq.mMultiTrackScan.TrackHeight = 2;
  acq.mMultiTrackScan.TrackGap = 1;
  acq.mMultiTrackScan.TrackOffset = 0;
  ASSERT_EQ(UpdateAcqStruct(kSlot), 20002u);
  ASSERT_EQ(acq.no_subimages, 4);
  EXPECT_EQ(acq.sub_images[3].bottom, 10);
  EXPECT_EQ(acq.sub_images[3].top, 11);
}

TEST_F(CameraSlotsTest, RecalculateTablesNamesSpeedAndAmplifier) {
  PciCard(false);
  acq.readout_index = 1;
  acq.readout_speed[1] = 3.0f;
  acq.readout_channel[1] = 1;
  std::strcpy(acq.mADChannels[1].mSpeedPrefix, "1A");
  acq.mAmplifier = 1;
  acq.mVSSpeedOffset = 4;
  acq.v_readout_index = 2;
  acq.mode = 3;
  RecalculateTables(kSlot);
  PatternGeneratorProbe g(patternGenerator[2]);
  EXPECT_STREQ(g.HSpeedText(), "1A3");
  EXPECT_STREQ(g.AmplifierText(), "-HR");
  EXPECT_FLOAT_EQ(g.SelectedHSpeed(), 3.0f);
  EXPECT_EQ(g.Speed(), 6);
  EXPECT_EQ(g.AcquisitionMode(), 3);
  // The controller's crop set-up ran: the full sensor is known to the crop
  // settings.
  EXPECT_EQ(acq.crop.GetOriginalCCDXSize(), acq.no_horizontal_pixels);
  EXPECT_EQ(acq.crop.GetOriginalCCDYSize(), acq.no_vertical_pixels);
}

TEST_F(CameraSlotsTest, RecalculateTablesWithOldPatternNamingPassesEmptyTexts) {
  PciCard(false);
  acq.oldVornINI = true;
  acq.readout_speed[0] = 1.0f;
  std::strcpy(acq.mADChannels[0].mSpeedPrefix, "1A");
  acq.mAmplifier = 1;
  RecalculateTables(kSlot);
  PatternGeneratorProbe g(patternGenerator[2]);
  EXPECT_STREQ(g.HSpeedText(), "");
  EXPECT_STREQ(g.AmplifierText(), "");
  EXPECT_FLOAT_EQ(g.SelectedHSpeed(), 1.0f);
}

TEST_F(CameraSlotsTest, SelectingByHandle) {
  gblhCameraHandle[5] = 105;
  gblhCameraHandle[6] = 206;
  mMicroStatus[6] = kSlotAcquiring;
  EXPECT_EQ(SelectCameraByHandle(999), 20066u);
  EXPECT_EQ(PCICardNum, 2);
  // Selecting an initialised slot gives its generator its lists: only then
  // does a pattern file load into it.
  fakefiles::WriteFile("pat.txt", "<VS-all>\n0000\n0000\n0001\n<\\VS-all>\n");
  auto loadsPatterns = [](int slot) {
    patternGenerator[slot].ReadPattern(0, DetectorINI, const_cast<char*>("pat.txt"));
    const bool loaded = patternGenerator[slot].GetNumberVerticalLines() == 3;
    patternGenerator[slot].ClearPattern();
    return loaded;
  };
  EXPECT_EQ(SelectCameraByHandle(105), 20002u);
  EXPECT_EQ(PCICardNum, 5);
  EXPECT_FALSE(loadsPatterns(5)) << "slot 5 is not initialised";
  // The current camera's handle again changes nothing, its generator
  // included.
  mMicroStatus[5] = kSlotIdle;
  EXPECT_EQ(SelectCameraByHandle(105), 20002u);
  EXPECT_FALSE(loadsPatterns(5));
  EXPECT_EQ(SelectCameraByHandle(206), 20002u);
  EXPECT_EQ(PCICardNum, 6);
  EXPECT_TRUE(loadsPatterns(6));
  // A slot that never had a handle holds 0: the first such slot matches it.
  EXPECT_EQ(SelectCameraByHandle(0), 20002u);
  EXPECT_EQ(PCICardNum, 0);
  mMicroStatus[5] = kSlotNotInitialised;
}

TEST_F(CameraSlotsTest, IsAcquiringAsksTheController) {
  Micro& micro = PciCard(true);
  EXPECT_FALSE(IsAcquiring(kSlot));
  EXPECT_EQ(card->Requests(kScanStateRequest), 0);
  // A series of two images runs on the card.
  Micro::TAcquisitionShape shape;
  shape.imageCount = 2;
  shape.imageWidth = 4;
  shape.firstSubImage[2] = 4;
  shape.firstSubImage[3] = 2;
  micro.SetAcquisitionShape(shape);
  micro.SetAcquisitionPointer(nullptr, 8);
  ASSERT_TRUE(micro.SetWaitEvent(&cardReported));
  ASSERT_EQ(micro.StartAcquisition(), 20002u);
  mMicroStatus[2] = kSlotAcquiring;
  EXPECT_TRUE(IsAcquiring(kSlot));
  EXPECT_EQ(mMicroStatus[2], kSlotAcquiring);
  // The series has ended: the card reports its last image.
  card->PostProgress(2, 0);
  ASSERT_TRUE(cardReported.Wait(kLongWaitMs));
  EXPECT_FALSE(IsAcquiring(kSlot));
  EXPECT_EQ(mMicroStatus[2], kSlotIdle);
  EXPECT_EQ(card->Requests(kScanStateRequest), 2);
}

TEST_F(CameraSlotsTest, PerformFunctionWhileAcquiring) {
  // A camera of product 5 answers while it acquires.
  MakeCaps(UsbCamera(5));
  EXPECT_TRUE(performFunctionWhileAcquiring(kSlot)) << "idle";
  mMicroStatus[2] = kSlotAcquiring;
  EXPECT_TRUE(performFunctionWhileAcquiring(kSlot));
  // One of product 1 does not; the capability object is still that of a
  // product 5 camera.
  Micro& quiet = UsbCamera(1);
  MakeCaps(NewController(kCamerasAhead - 1));
  EXPECT_FALSE(performFunctionWhileAcquiring(kSlot));

  // A hardware continuous mode is active.
  acq.mHardwareContinuousMode = 1;
  acq.mode = 5;
  acq.trigger_source = 1;
  acq.readout_mode = 4;
  EXPECT_TRUE(performFunctionWhileAcquiring(kSlot));
  acq.mHardwareContinuousMode = 0;

  MakeCaps(quiet);
  acq.mode = 5;
  EXPECT_FALSE(performFunctionWhileAcquiring(kSlot)) << "Debug is 0";
  WriteIni(1);
  EXPECT_TRUE(performFunctionWhileAcquiring(kSlot));
  acq.mode = 7;
  EXPECT_TRUE(performFunctionWhileAcquiring(kSlot));
  acq.mode = 1;
  EXPECT_FALSE(performFunctionWhileAcquiring(kSlot));
}

TEST_F(CameraSlotsTest, ObixModeNeedsAnInitialisedSlot) {
  acq.mHardwareContinuousMode = 1;
  acq.mode = 5;
  acq.trigger_source = 1;
  acq.readout_mode = 4;
  EXPECT_TRUE(getCameraInObixMode(kSlot));
  acq.mAdvancedTriggerModeState = 0;
  EXPECT_FALSE(getCameraInObixMode(kSlot));
  acq.mAdvancedTriggerModeState = 1;
  mMicroStatus[2] = kSlotNotInitialised;
  EXPECT_FALSE(getCameraInObixMode(kSlot));
}

TEST_F(CameraSlotsTest, UpdateAcqDataWithUnreadableEepromChangesNothing) {
  acq.mbEMRegisterPresent = true;
  acq.mEMGainMode = 1;
  // The capability object was made for a camera of product 5; the slot's
  // camera is of product 22, whose head EEPROM does not answer. The
  // conversion would succeed.
  PlugCameras({kAheadProduct, 5, 22});
  MakeCaps(NewController(kCamerasAhead - 1));
  Install(NewController());
  SetHeadImageConversion(ConvertStandIn);
  acq.MultiTrackHEnd = 7;
  EXPECT_EQ(UpdateAcqData(kSlot), 20002u);
  EXPECT_EQ(gblpCameraCaps[2]->GetCameraType(), 5) << "the capability object stays";
  EXPECT_EQ(acq.MultiTrackHEnd, 7);
  EXPECT_EQ(acq.mEMGainMode, 1) << "the gain mode is left as it was";

  WriteIni(1);  // with Debug the conversion is tried anyway
  EXPECT_EQ(UpdateAcqData(kSlot), 20002u);
  EXPECT_EQ(gblpCameraCaps[2]->GetCameraType(), 22) << "built anew";
  EXPECT_EQ(acq.MultiTrackHEnd, acq.no_horizontal_pixels);
  EXPECT_EQ(acq.mEMGainMode, 0) << "the gain is given as an 8-bit value again";
  // The image's lower limit goes in as the minimum, its upper as the maximum.
  EXPECT_EQ((std::vector<int>{mTemperature[2].lowest, mTemperature[2].highest}), (std::vector<int>{-80, 20}));
}

TEST_F(CameraSlotsTest, UpdateAcqDataOnASlotShutDownMeanwhileTouchesNothing) {
  Micro& micro = UsbCamera(5);
  MakeCaps(micro);
  TCameraCapabilities* caps = gblpCameraCaps[2];
  microProcessor[2] = nullptr;
  EXPECT_EQ(UpdateAcqData(kSlot), 20002u);
  EXPECT_EQ(gblpCameraCaps[2], caps) << "no capability object is built without a controller";
  microProcessor[2] = &micro;
}

TEST_F(CameraSlotsTest, UpdateAcqDataWhileAcquiringMarksTheUpload) {
  gNeedsUpload[2] = 0;
  mMicroStatus[2] = kSlotAcquiring;
  UsbCamera(22, true);
  EXPECT_EQ(UpdateAcqData(kSlot), 20002u);
  EXPECT_EQ(gNeedsUpload[2], 1);
  ASSERT_NE(gblpCameraCaps[2], nullptr);
  EXPECT_EQ(gblpCameraCaps[2]->GetCameraType(), 22);

  gNeedsUpload[2] = 0;
  gConvertResult = 4;
  SetHeadImageConversion(ConvertStandIn);
  acq.MultiTrackHEnd = 9;
  EXPECT_EQ(UpdateAcqData(kSlot), 20002u);
  EXPECT_EQ(gNeedsUpload[2], 0) << "a failed conversion changes no settings";
  EXPECT_EQ(acq.MultiTrackHEnd, 9);
}

TEST_F(CameraSlotsTest, BaselineClampKeptInCropModeOnProduct18) {
  UsbCamera(18);
  EXPECT_TRUE(IsBaselineClampOnInCropMode(kSlot));
  UsbCamera(17);
  EXPECT_FALSE(IsBaselineClampOnInCropMode(kSlot));
}

TEST_F(CameraSlotsTest, CosmicRayFilterDefaults) {
  ResetCosmicRayFilter();
  EXPECT_EQ(mFilter.mode, 0);
  EXPECT_EQ(mFilter.parameter1, 3);
  EXPECT_FLOAT_EQ(mFilter.parameter2, 2.25f);
  EXPECT_EQ(mFilter.parameter3, 5);
  EXPECT_FLOAT_EQ(mFilter.parameter4, 1.5f);
  EXPECT_EQ(mFilter.parameter5, 10);
  EXPECT_EQ(mFilter.parameter6, 200);
}
}  // namespace

namespace {
TEST_F(CameraSlotsTest, ReadINIOfTheCurrentSlotReportsAMissingHeadSection) {
  // The detector INI of the fixture has no head keys; a PCI head of the
  // EMCCD family waits for the card to settle.
  PciCard(false);
  EXPECT_EQ(ReadINI(kSlot), 1);
  EXPECT_EQ(PCICardNum, 2);
}
}  // namespace
