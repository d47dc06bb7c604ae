#include "SlotBringUp.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include "AcqData.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "ConfigDirectory.h"
#include "DDGBackEnds.h"
#include "EEFalcorData.h"
#include "EEPROMPropertyWrapper.h"
#include "KelvoClock.h"
#include "KelvoCriticalSection.h"
#include "KelvoEvent.h"
#include "KelvoTestFiles.h"
#include "NeutralPendingMicro.h"
#include "PatternGenerator.h"
#include "SimPciDriver.h"
#include "SimProductTable.h"
#include "SlotState.h"
#include "TemperatureThread.h"
#include "kelvostatus.h"

namespace bringup {
namespace {

constexpr int kEepromPages = 14;
constexpr unsigned kHeadEepromDevice = 0x51;
constexpr unsigned kFirstImageAddress = 8;
// A release the cameras' controllers run from their own memory: no firmware
// download at bring-up.
constexpr unsigned kPreloadedRelease = 0x0040;
constexpr unsigned kMinimumPacketSize = 512;
constexpr double kTestTimeScale = 0.001;

// The files the head EEPROM of a simulated USB camera names: one AD channel
// of type 'A' whose pattern file is "PAT" + device "4" + "_1A", and the
// master file. The encoder's own names are random words.
constexpr char kDeviceText[] = "4";
constexpr char kPatternName[] = "PAT";
constexpr char kPatternFile[] = "PAT4_1A.txt";
constexpr char kMasterFile[] = "master.txt";
constexpr int kPage1 = 0, kPage2 = 256;
constexpr int kDeviceOffset = 50, kDeviceWidth = 5;
constexpr int kChannelTypeOffset = 77, kPatternOffset = 203, kPatternWidth = 6;
constexpr int kMasterOffset = 227, kMasterWidth = 28;

void PutText(std::vector<uint8_t>& pages, int at, int width, const char* text) {
  for (int i = 0; i < width; ++i) pages[static_cast<std::size_t>(at + i)] = 0;
  for (int i = 0; i < width && text[i] != '\0'; ++i)
    pages[static_cast<std::size_t>(at + i)] = static_cast<uint8_t>(text[i]);
}

void NameKnownFiles(std::vector<uint8_t>& pages) {
  PutText(pages, kPage1 + kDeviceOffset, kDeviceWidth, kDeviceText);
  for (int c = 0; c < 4; ++c) {
    pages[static_cast<std::size_t>(kPage2 + kChannelTypeOffset + c)] = c == 0 ? 'A' : 0;
    PutText(pages, kPage2 + kPatternOffset + kPatternWidth * c, kPatternWidth, c == 0 ? kPatternName : "");
  }
  PutText(pages, kPage2 + kMasterOffset, kMasterWidth, kMasterFile);
}

bool IsIn(int product, std::initializer_list<int> products) {
  for (int p : products)
    if (p == product) return true;
  return false;
}

// The encoder's pages (page 1, page 2, three compensation pages, HR
// compensation, AFE, General10, General16 to General18, gater and gate width
// pages) placed where the camera's reader looks for them on a product's
// EEPROM: the pages in between (verniers, CCD voltages and the like) stay 0.
// The head gets one sensor output, which fixes the layout.
std::vector<uint8_t> LaidOutForProduct(std::vector<uint8_t> encoded, int product, int version) {
  constexpr int kP1 = 0, kP2 = 1, kComp = 2, kHR = 5, kAFE = 6, kGeneral10 = 7, kGeneral16 = 8, kGatrix = 11,
                kGateWidth = 12;
  constexpr std::size_t kPage = 256;
  constexpr int kOutputsOffset = 64;
  encoded[kPage * kP2 + kOutputsOffset] = 1;
  const bool larger = IsIn(product, {5, 7, 8, 9, 12, 13, 14, 15, 17, 18, 21, 22, 26});
  int pages = larger ? 16 : 10;
  if (IsIn(product, {17, 18})) pages = 34;
  else if (IsIn(product, {22, 26})) pages = 32;
  else if (product == 21) pages = 22;
  std::vector<uint8_t> image(kPage * static_cast<std::size_t>(pages), 0);
  int at = 0;
  auto place = [&](int encoderPage) {
    if (encoderPage >= 0 && at < pages)
      std::copy_n(encoded.begin() + static_cast<std::ptrdiff_t>(kPage * encoderPage), kPage,
                  image.begin() + static_cast<std::ptrdiff_t>(kPage * at));
    ++at;
  };
  for (int page : {kP1, kP2, kComp, kComp + 1, kComp + 2, kHR}) place(page);
  if (larger) place(-1);
  if (IsIn(product, {17, 18})) place(-1);
  if (IsIn(product, {9, 15})) place(-1);
  if (IsIn(product, {17, 18})) place(-1);
  if (IsIn(product, {7, 8})) place(-1);
  if (version > 40) place(-1);
  if (IsIn(product, {5, 12, 22, 26, 13, 21, 17, 18, 14, 15})) place(-1);
  for (int page : {kGeneral10, kAFE, kGatrix, kGateWidth}) place(page);
  if (pages > 16 && version > 29)
    for (int page : {kGeneral16, kGeneral16 + 1, kGeneral16 + 2}) place(page);
  return image;
}

// A pattern file whose vertical shift pattern has eight lines (the fourth
// bit marks the last).
std::string PatternText() {
  std::string text = "// pattern\n<VS-all>\n";
  for (int i = 1; i < 8; ++i) text += "0000\n";
  return text + "0001\n<\\VS-all>\n";
}

// The USB camera's steps of a bring-up: identity, serial number and the
// packet size of its port.
unsigned int PrepareUsbCamera(int slot, Micro& micro, AcqData& acq) {
  patternGenerator[slot].ClearPattern();
  patternGenerator[slot].SetCurrentSystem(slot);
  acq.bUSBActive = true;
  acq.readout_mode = 4;
  if (!micro.LoadFirmware()) return STATUS_FIRMWARE_LOAD_FAILED;
  micro.PopulateUSBDevicePresent();
  micro.getActualConnectedUSB(acq);
  if (micro.USBGetMaxPacketSize() < static_cast<int>(kMinimumPacketSize)) return STATUS_USB_ERROR;
  micro.SetUSBDevicePresent(true);
  return STATUS_SUCCESS;
}

// The head EEPROM of an engine-FPGA head into the slot's settings, and the
// cooler limits its cooling values give.
unsigned int ReadHeadEEPROM(int slot, Micro& micro, AcqData& acq) {
  auto* image = new EEFalcorData(&micro, &acq);
  const int read = image->ReadFromEEPROM(true);
  gEEPROMWrapper[slot] = new TEEPROMPropertyWrapper(image, &acq);
  if (read != 0) return read == 9 ? STATUS_FILE_LOAD_ERROR : STATUS_CAMERA_NOT_FOUND;
  micro.InitializeTemperatureControl(image->COOLERTYPE, image->MIN_TEMP, image->MAX_TEMP, image->TEMPOFFSETS[1]);
  acq.MultiTrackHEnd = acq.no_horizontal_pixels;
  return STATUS_SUCCESS;
}

unsigned int BringUp(int slot, const std::string& configDir, const TBringUpOptions& options) {
  PCICardNum = slot;
  if (Acquisition[slot] == nullptr) Acquisition[slot] = new AcqData();
  AcqData& acq = *Acquisition[slot];
  std::string dir = configDir;
  if (dir.empty() || dir.back() != '/') dir += '/';
  if (SetUpINIPath(dir.c_str()) != STATUS_SUCCESS) return STATUS_PARAM1_INVALID;
  acq.SetDetectorINI(DetectorINI);

  if (microProcessor[slot] == nullptr) microProcessor[slot] = new NeutralPendingMicro(DetectorINI, slot, nullptr);
  Micro& micro = *SlotController(slot);
  mMicroStatus[slot] = kSlotInitialisingOrFailed;
  ReadINI();

  unsigned int result = STATUS_SUCCESS;
  if (micro.GetUSBDevicePresent() && micro.isUSBLibraryLoaded()) result = PrepareUsbCamera(slot, micro, acq);
  if (result != STATUS_SUCCESS) return result;
  micro.SetFalcor(acq.bFalcor ? 1 : 0);
  result = static_cast<unsigned int>(micro.VirtualiseInterrupt(false));
  if (result == STATUS_SUCCESS) result = micro.PowerOnCamera();
  micro.RetrieveFPGADetails();
  if (result != STATUS_SUCCESS) return result;

  if (acq.bFalcor) result = ReadHeadEEPROM(slot, micro, acq);
  if (result != STATUS_SUCCESS) return result;
  if (acq.szHead != nullptr) micro.SetHeadModel(acq.szHead);
  micro.SetTemperatureRange(mTemperature[slot].reportedHighest, mTemperature[slot].reportedLowest);

  mMicroStatus[slot] = kSlotIdle;
  if (options.transportThreads) micro.InitializeThreads();
  if (evt[slot] == nullptr) evt[slot] = new KelvoUtility::TKelvoEvent(true, false);
  micro.SetWaitEvent(evt[slot]);
  if (gblpCameraCaps[slot] == nullptr) gblpCameraCaps[slot] = new TCameraCapabilities(&micro, &acq);
  gNeedsUpload[slot] = 1;
  delete gDDGControlInterface[slot];
  gDDGControlInterface[slot] = CreateDDGControlInterface(slot, micro, acq);
  if (options.temperatureThread) StartTemperatureThread(slot);
  return STATUS_SUCCESS;
}

}  // namespace

unsigned int BringUpSlot(int slot, const std::string& configDir, const TBringUpOptions& options) {
  if (!ValidSlot(slot)) return STATUS_PARAM1_INVALID;
  const unsigned int result = BringUp(slot, configDir, options);
  if (result != STATUS_SUCCESS) TearDownSlot(slot);
  return result;
}

void TearDownSlot(int slot) {
  if (!ValidSlot(slot)) return;
  StopTemperatureThread(slot);
  // The transport's threads call into the whole controller; some of their
  // steps take globalMutex.
  if (Micro* micro = SlotController(slot)) micro->StopTransportThreads();
  {
    KelvoUtility::TAutoKelvoCriticalSection lock(globalMutex);
    delete microProcessor[slot];
    microProcessor[slot] = nullptr;
    mMicroStatus[slot] = kSlotNotInitialised;
  }
  delete gblpCameraCaps[slot];
  gblpCameraCaps[slot] = nullptr;
  delete gDDGControlInterface[slot];
  gDDGControlInterface[slot] = nullptr;
  if (gEEPROMWrapper[slot] != nullptr) {
    delete gEEPROMWrapper[slot]->GetEEPROMPointer();
    delete gEEPROMWrapper[slot];
    gEEPROMWrapper[slot] = nullptr;
  }
  delete evt[slot];
  evt[slot] = nullptr;
  delete Acquisition[slot];
  Acquisition[slot] = nullptr;
}

void TearDownAllSlots() {
  for (int slot = 0; slot < kMaxCameraSlots; ++slot) TearDownSlot(slot);
  ResetCameraSlotsForTest();
}

std::string ConfigFolder(const std::string& tag, const std::string& system, const std::string& moreSections) {
  const std::string dir = KelvoTest::UniqueDir(tag);
  KelvoTest::WriteFile(dir + "/detector.ini", "[System]\n" + system + moreSections);
  KelvoTest::WriteFile(dir + "/" + kMasterFile, "// master\n");
  KelvoTest::WriteFile(dir + "/" + kPatternFile, PatternText());
  return dir;
}

std::vector<uint8_t> HeadEEPROMPages(int product, int version) {
  const std::string out = KelvoTest::UniquePath("bringup_head_" + std::to_string(product) + ".bin");
  int status = -1;
  KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + KELVO_HEAD_ENCODER + " " + out + " " +
                            std::to_string(product) + " " + std::to_string(version) + " USB",
                        &status);
  std::ifstream in(out, std::ios::binary);
  std::vector<uint8_t> pages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(out.c_str());
  if (status != 0) pages.clear();
  return pages;
}

TSimulatedUsbCamera::TSimulatedUsbCamera(int product, int version) : mProduct(product), mVersion(version) {
  mReady = mSim.Load();
  if (!mReady) return;
  // Loading handed the cameras the library's clock: they keep its time.
  KelvoUtility::SetTimeScale(kTestTimeScale);
  mDevice = mSim.add_device(1, usbsim::kMakerVendor, static_cast<unsigned>(product), kPreloadedRelease);
  mEncoded = HeadEEPROMPages(product, version);
  const bool encoded = mEncoded.size() == kEepromPages * 256u;
  if (encoded) {
    NameKnownFiles(mEncoded);
    mPages = LaidOutForProduct(mEncoded, product, version);
  }
  mReady = mDevice > 0 && encoded && StorePages();
}

bool TSimulatedUsbCamera::StorePages() {
  return mSim.set_eeprom(mDevice, kHeadEepromDevice, kFirstImageAddress, mPages.data(),
                         static_cast<unsigned>(mPages.size())) >= 0;
}

TSimulatedUsbCamera::~TSimulatedUsbCamera() {
  if (mSim.library == nullptr) return;
  if (mDevice > 0) mSim.unplug(mDevice);
  KelvoUtility::SetTimeScale(1.0);
}

bool TSimulatedUsbCamera::PatchEncoderPage(int page, int offset, const void* data, std::size_t length) {
  const std::size_t at = static_cast<std::size_t>(page) * 256u + static_cast<std::size_t>(offset);
  if (page < 0 || offset < 0 || at + length > mEncoded.size()) return false;
  std::memcpy(mEncoded.data() + at, data, length);
  mPages = LaidOutForProduct(mEncoded, mProduct, mVersion);
  return StorePages();
}

std::vector<usbsim_record> TSimulatedUsbCamera::Records(int op) {
  std::vector<usbsim_record> out;
  for (unsigned i = 0; i < mSim.record_count(); ++i) {
    usbsim_record record;
    mSim.get_record(i, &record);
    if (op == USBSIM_OP_ANY || record.op == op) out.push_back(record);
  }
  return out;
}

TSimulatedPciCards::TSimulatedPciCards() : mWorld(std::make_unique<pcisim::SimPciWorld>()) {
  KelvoUtility::SetTimeScale(kTestTimeScale);
}

TSimulatedPciCards::~TSimulatedPciCards() { KelvoUtility::SetTimeScale(1.0); }

pcisim::SimCard& TSimulatedPciCards::Add(int node, uint16_t headProduct, bool classic) {
  pcisim::SimCard& card = mWorld->AddCard(node);
  card.StartProgram(headProduct);
  // Byte 69 of the card's NVRAM names the card generation; 'A' is a classic
  // card, whose head has no engine FPGA.
  if (classic) card.SetNvram(69, 'A');
  return card;
}

}  // namespace bringup
