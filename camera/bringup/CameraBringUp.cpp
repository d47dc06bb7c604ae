// Bringing a camera slot up: the device (InitializeDevice) and the whole
// camera (Initialize), which claims the slot, uploads a PCI card's program
// and FPGA file, reads the head EEPROM into the settings, creates the slot's
// objects and applies the start-up settings. A failure shuts the slot down
// again.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "AcqData.h"
#include "CCDVoltageAdjust.h"
#include "CallFrame.h"
#include "ColourDemosaic.h"
#include "CameraCapabilities.h"
#include "CameraI2c.h"
#include "CameraLifecycle.h"
#include "CameraPotsFacade.h"
#include "CameraSlots.h"
#include "ConfigDirectory.h"
#include "CountConvert.h"
#include "CypressLibUsbDirect.h"
#include "DDGBackEnds.h"
#include "DualPreAmp.h"
#include "EEFalcorData.h"
#include "EEGatrixData.h"
#include "EEPROMPropertyWrapper.h"
#include "GatrixEEPROMPropertyWrapper.h"
#include "GatrixPreparation.h"
#include "HeadServiceRoutines.h"
#include "InternalQueries.h"
#include "KelvoClock.h"
#include "KelvoLog.h"
#include "KelvoMath.h"
#include "KelvoPlatformEmulation.h"
#include "KelvoSystemSettings.h"
#include "KelvoSystemTable.h"
#include "LibraryLifetime.h"
#include "LibraryVersion.h"
#include "Micro.h"
#include "NoiseFilter.h"
#include "PatternGenerator.h"
#include "PhotonCounting.h"
#include "PrivateProfile.h"
#include "ReadoutSpeedRoutines.h"
#include "ServiceRoutines.h"
#include "SlotControllers.h"
#include "SlotSelection.h"
#include "SlotState.h"
#include "TemperatureCalls.h"
#include "TemperatureThread.h"
#include "USBCameraManager.h"
#include "kelvo.h"

namespace {

constexpr int kMinimumHighSpeedPacket = 512;
constexpr int kClassicCardSettleMs = 2000;
constexpr int kIniNameLength = 49;
constexpr int kControllerModelLength = 10;
constexpr unsigned kCardGenerationByte = 69;
constexpr int kDecodeVersion40 = 38;
// Integrate-on-chip minimum period and period of a classic gated camera.
constexpr uint64_t kIOCPeriodPs = 20000000;
// Gated-camera EEPROM properties: MCP type, generation II, filmless.
constexpr int kGatedMCPType = 33, kGatedGenII = 34, kGatedFilmless = 35;

// The head EEPROM read's answers (EEFalcorData::ReadFromEEPROM).
enum THeadRead { kHeadReadDone = 0, kHeadNoEEPROM = 2, kHeadIncomplete3 = 3, kHeadIncomplete4 = 4, kHeadUnknown = 9 };

// The photon-counting objects of the slots: the settings only refer to
// theirs.
std::unique_ptr<TPhotonCounting> gSlotPhotonCounting[kMaxCameraSlots];

// The configuration directory text of each slot: the next bring-up of the
// slot replaces it, ShutDown frees it.
std::string gSlotConfigDirectory[kMaxCameraSlots];

// The directory of a path: everything up to and including its last "/".
std::string DirectoryOf(const char* path) {
  const std::string text(path);
  const std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

// Step 4: the configuration directory, ending in "/"; an empty text means the
// default directory, as a null one does.
unsigned int ConfigurationDirectory(const char* dir, std::string& out) {
  if (dir == nullptr || dir[0] == '\0') {
    char buffer[kConfigPathLength] = {};
    const unsigned int result = GetDefaultConfigDirectory(buffer);
    out = buffer;
    return result;
  }
  out = dir;
  if (out.back() != '/') out += '/';
  return STATUS_SUCCESS;
}

// Steps 12 and 13: the processing objects for the product, and the USB
// camera's preparation (firmware, device list, identity, port speed).
unsigned int PrepareDevice(int slot, Micro& micro, AcqData& acq, int usbCount, int product) {
  const std::string iniDirectory = DirectoryOf(DetectorINI);
  IEngineI2C& engine = micro.GetEngineI2C();
  // The settings record outlives a shut-down: a bring-up after one replaces
  // the object the last one made.
  delete acq.GetCountConvertInstance();
  acq.SetCountConvertInstance(TCountConvert::CreateInstance(product, iniDirectory.c_str(), &engine));
  gSlotPhotonCounting[slot].reset(TPhotonCounting::CreateInstance(product, iniDirectory.c_str(), &engine));
  acq.SetPhotonCountingInstance(gSlotPhotonCounting[slot].get());

  if (micro.IsDemoMode()) {
    if (product > 0) {
      micro.PopulateUSBDevicePresent();
      acq.bUSBActive = true;
    }
    return STATUS_SUCCESS;
  }
  if (slot >= usbCount) return STATUS_SUCCESS;
  patternGenerator[slot].ClearPattern();
  patternGenerator[slot].SetCurrentSystem(slot);
  acq.bUSBActive = true;
  acq.readout_mode = 4;
  if (!micro.LoadFirmware()) return STATUS_FIRMWARE_LOAD_FAILED;
  CypressLibUsbDirect::Instance()->Initialise();
  micro.PopulateUSBDevicePresent();
  delete acq.mCCDVoltageAdjust;
  acq.mCCDVoltageAdjust = TCCDVoltageAdjust::CreateCCDVoltageInstance(product);
  micro.getActualConnectedUSB(acq);
  if (micro.USBGetMaxPacketSize() < kMinimumHighSpeedPacket) return STATUS_USB_ERROR;
  micro.SetUSBDevicePresent(true);
  return STATUS_SUCCESS;
}

// Steps 14 to 18 of the device bring-up: interrupt, power, FPGA details and
// the controller's own device set-up.
unsigned int StartDevice(int slot, Micro& micro, AcqData& acq) {
  // The controller was made over the detector INI: it knows its path.
  micro.SetFalcor(acq.bFalcor ? 1 : 0);
  unsigned int result = static_cast<unsigned int>(micro.VirtualiseInterrupt(gblScatterDMA[slot] != 0));
  if (result == STATUS_SUCCESS) result = micro.PowerOnCamera();
  micro.RetrieveFPGADetails();
  micro.InitializeVRMControl();
  micro.InitialiseMetaData();
  acq.SetRTARequiresRestart(micro.RTARequiresRestart());
  micro.SetDualPreAmp(new TDualPreAmp(&micro, &acq));
  if (result == STATUS_SUCCESS) result = micro.ConstructTemperatureCircuitObjects();
  if (result == STATUS_SUCCESS) result = micro.InitializeDevice();
  return result;
}

// The system-table kind of a slot.
char SlotKind(int slot) { return slot < gblnNumberUSBCameras ? 'U' : 'P'; }

// A path of the INI's directory and a file name, refused (empty) when it does
// not fit a slot's path text: nothing is then sent to the card.
bool JoinSlotPath(const std::string& directory, const char* name, char (&out)[kSlotTextLength]) {
  const std::string path = directory + name;
  if (path.size() >= sizeof out) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

// Step 9: the controller program and FPGA file of a PCI card, and the card's
// model text and speed. The slot keeps each file's path (CodeFile,
// FlexFile); the controller opens the file by its name in the detector
// INI's folder, and refuses a name that would leave it.
unsigned int UploadCardFiles(int slot, Micro& micro, AcqData& acq) {
  const std::string iniDirectory = DirectoryOf(DetectorINI);
  char head[kIniNameLength] = {};
  GetPrivateProfileString("System", "Head", "ERROR", head, sizeof head, DetectorINI);
  const bool classic = micro.IsClassicCard();
  const bool corsalind = micro.GetCorsalind();

  unsigned int result = STATUS_SUCCESS;
  char codeName[kIniNameLength] = {};
  if (classic)
    GetPrivateProfileString(head, "CodeFile", "pcii29k.cof", codeName, sizeof codeName, DetectorINI);
  else
    std::strcpy(codeName, "falcor.cof");
  if (!JoinSlotPath(iniDirectory, codeName, CodeFile[slot]))
    result = STATUS_FILE_LOAD_ERROR;
  else if (!corsalind)
    result = static_cast<unsigned int>(micro.UpLoadFile(codeName));

  Micro::THardware hardware{};
  micro.GetHardware(&hardware);
  const bool decode40 = hardware.words[1] == kDecodeVersion40;
  char flexName[kIniNameLength] = {};
  if (decode40) {
    std::strcpy(flexName, "falcor40.rbf");
    micro.SetCardFlag(1);
  } else if (micro.GetCardFlag() != 0) {
    std::strcpy(flexName, "falcor10.rbf");
  } else if (classic) {
    GetPrivateProfileString(head, "FlexFile", "pciifpga.rbf", flexName, sizeof flexName, DetectorINI);
    unsigned char generation = 0;
    if (strcasecmp(flexName, "pciifpga.rbf") == 0 && micro.NVRAMRead(kCardGenerationByte, &generation) == STATUS_SUCCESS &&
        generation == 'B')
      std::strcpy(flexName, "pciifpga_66.rbf");
  } else {
    std::strcpy(flexName, "falcor.rbf");
  }

  char model[kControllerModelLength] = {};
  if (corsalind && !micro.GetCorsalindPCIe()) {
    std::strcpy(model, "PCX-43");
    acq.miPCICard = 35000000;
  } else if (corsalind) {
    std::strcpy(model, "PCX-44");
    acq.miPCICard = 35000000;
  } else if (decode40) {
    std::strcpy(model, "PCX-42");
    acq.miPCICard = 27000000;
  } else if (classic) {
    GetPrivateProfileString("System", "Controller", "PCX-100", model, sizeof model, DetectorINI);
    acq.miPCICard = 1000000;
  } else {
    std::strcpy(model, "PCX-40");
    acq.miPCICard = 10000000;
  }
  micro.SetControllerCardModel(model);

  const bool flexFits = JoinSlotPath(iniDirectory, flexName, FlexFile[slot]);
  if (result == STATUS_SUCCESS && !corsalind)
    result = flexFits ? static_cast<unsigned int>(micro.UpFlexFile(flexName)) : static_cast<unsigned int>(STATUS_FPGA_FILE_ERROR);
  return result;
}

// Step 10: the program and clock versions decide the full-image set-up and
// the fast binning. Answers the program (cof) version.
unsigned ReadProgramVersions(int slot, Micro& micro, AcqData& acq) {
  Micro::THardware hardware{};
  Micro::TUpSoftware software{};
  micro.GetHardware(&hardware);
  micro.GetUpSoftware(&software);
  const unsigned cof = software.second;
  const unsigned clocks = hardware.words[3];
  const auto known = [](unsigned version) { return version > 3 && version < 65535; };
  enableFullImageSetup[slot] = known(cof) && known(clocks) ? 1 : 0;
  if (cof >= 501 && cof <= 519) {
    acq.mbFastBinning = true;
    acq.mBinHShiftSpeed = 0.000001f;
  }
  return cof;
}

// The pre-amplifier gain of step 12: the highest the current channel, speed
// and amplifier offer.
void SelectHighestPreAmpGain(AcqData& acq) {
  const int amplifier = acq.mAmplifier;
  const int channel = acq.readout_index >= 0 && acq.readout_index < AcqData::kMaxReadoutSpeeds ? acq.readout_channel[acq.readout_index] : 0;
  int channelSpeed = 0;
  if (ktsys_MapToChannelSpeedIndex(channel, amplifier, acq.readout_index, channelSpeed) != STATUS_SUCCESS) return;
  int gains = 0;
  if (GetNumberPreAmpGains(&gains) != STATUS_SUCCESS) return;
  for (int index = gains - 1; index >= 0; --index) {
    int available = 0;
    if (IsPreAmpGainAvailable(channel, amplifier, channelSpeed, index, &available) == STATUS_SUCCESS && available != 0) {
      SetPreAmpGain(index);
      return;
    }
  }
}

// Step 12: the head EEPROM of an engine-FPGA head into the settings, and the
// head set-up. The read's answer in read.
unsigned int ReadHeadEEPROM(int slot, Micro& micro, AcqData& acq, bool debug, int product, int& read) {
  if (gEEPROMWrapper[slot] != nullptr) {
    delete gEEPROMWrapper[slot]->GetEEPROMPointer();
    delete gEEPROMWrapper[slot];
    gEEPROMWrapper[slot] = nullptr;
  }
  auto* image = new EEFalcorData(&micro, &acq);
  read = image->ReadFromEEPROM(true);
  if (read == kHeadReadDone) micro.WriteClockConfigsToFPGA(acq);
  const bool debugDemo = debug && gblnTotalNumberCameras == 1 && gblnNumberUSBCameras == 1 && product == 0;
  unsigned int result = STATUS_SUCCESS;
  if (read == kHeadReadDone || debugDemo) {
    micro.InitializeTemperatureControl(image->GetCoolingType(), image->GetMinTemp(), image->GetMaxTemp(),
                                       image->GetTempOffset());
    int channel = 0, amplifier = 0, index = 0;
    float speed = 0.0f;
    if (ktsys_GetFastestHSSpeed(&channel, &amplifier, &index, &speed) == STATUS_SUCCESS) {
      SetADChannel(channel);
      SetHSSpeed(amplifier, index);
    }
    SelectHighestPreAmpGain(acq);
    acq.MultiTrackHEnd = acq.no_horizontal_pixels;
    micro.SetSystemConfig(image->GetSystemConfig());
    micro.InitializeBrevanType(acq);
    micro.PrepareFalcor(acq);
    if (!debug) {
      const int error = micro.GetCalibrationError();
      if (error == 1)
        result = STATUS_HEAD_VERSION_ERROR;
      else if (error == 2)
        result = STATUS_FPGA_ERROR;
      else if (error > 0)
        result = STATUS_GENERAL_ERROR;
    }
    if (micro.GetUSBDevicePresent()) micro.RecalibrateAtoD(acq);
    int lines = 0;
    if (GetNumberIO(&lines) == STATUS_SUCCESS) SetIODirection(0, acq.mIODirection[0]);
  } else {
    // No EEPROM answered: the camera is not there. A head whose data is
    // incomplete or of an unknown structure was found but cannot be used.
    result = static_cast<unsigned int>(read == kHeadNoEEPROM && !debug ? STATUS_CAMERA_NOT_FOUND : STATUS_FILE_LOAD_ERROR);
  }
  gEEPROMWrapper[slot] = new TEEPROMPropertyWrapper(image, &acq);
  return result;
}

// Steps 14 and 15: the cooler's rate of a head without the engine FPGA,
// driver memory, sensor format, temperature range, operation mode and the
// scatter-DMA page list.
unsigned int ConfigureController(int slot, Micro& micro, AcqData& acq, unsigned cof, unsigned int result) {
  if (result == STATUS_SUCCESS && !acq.bFalcor && cof > 53)
    result = micro.SetTemperatureRate(static_cast<float>(acq.mTempRateControl.TemperatureRate),
                                      acq.mTempRateControl.TemperatureShutdown, true);
  if (result == STATUS_SUCCESS) {
    const int rows = acq.no_vertical_pixels + (acq.PhotonCountingCCD != 0 && !acq.bFalcor ? 1 : 0);
    // A scatter-DMA card has the driver lock no contiguous buffer (its page
    // lists follow below), so the driver's refusal to lock one is no failure.
    if (micro.ConfigureDriverMemory(acq.no_horizontal_pixels, rows) != STATUS_SUCCESS && gblScatterDMA[slot] == 0) {
      micro.SetDMASizeBYTES(static_cast<unsigned int>(acq.no_horizontal_pixels) *
                            static_cast<unsigned int>(acq.no_vertical_pixels) * 4u);
      result = STATUS_MEMORY_OR_FILE_ERROR;
    }
  }
  const int32_t factor = acq.FakeSlowVerticalSpeedFactor;
  const int32_t format[6] = {acq.bottom_dummy_pixels * factor, acq.no_vertical_pixels * factor,
                             acq.top_dummy_pixels * factor,    acq.left_dummy_pixels,
                             acq.no_horizontal_pixels,         acq.right_dummy_pixels};
  if (result == STATUS_SUCCESS) result = micro.SetSensorFormat(format);
  micro.SetTemperatureRange(mTemperature[slot].reportedHighest, mTemperature[slot].reportedLowest);
  if (result == STATUS_SUCCESS) result = micro.SetOperationMode(acq.SystemOperation);
  // A card that cannot take the page list still runs; the acquisition finds
  // out.
  if (result == STATUS_SUCCESS && gblScatterDMA[slot] != 0)
    micro.ScatterDMAInitialize(acq.no_horizontal_pixels, acq.no_vertical_pixels);
  return result;
}

// Step 20, classic gated camera: the gater, its EEPROM and what it says of
// the intensifier.
void PrepareClassicGatedCamera(int slot, Micro& micro, AcqData& acq) {
  micro.GaterGPIB(-1, 0, "DDG");
  micro.RecalibrateDDG(acq);
  if (gGatrixEEPROMWrapper[slot] != nullptr) {
    delete gGatrixEEPROMWrapper[slot]->GetEEPROMPointer();
    delete gGatrixEEPROMWrapper[slot];
    gGatrixEEPROMWrapper[slot] = nullptr;
  }
  auto* image = new EEGatrixData(&micro, &acq);
  if (image->ReadFromEEPROM() != 0) {
    delete image;
  } else {
    gGatrixEEPROMWrapper[slot] = new TGatrixEEPROMPropertyWrapper(image);
    gGatrixEEPROMWrapper[slot]->Read(kGatedMCPType, &acq.MCPType);
    gGatrixEEPROMWrapper[slot]->Read(kGatedGenII, &acq.mbGenII);
    gGatrixEEPROMWrapper[slot]->Read(kGatedFilmless, &acq.mbFilmless);
  }
  if (acq.MCPType == 0) {
    acq.mICCDConfiguration.SetTessalineEnabled(false);
    acq.b_insertionDelay = true;
  }
  acq.mICCDConfiguration.GetIOC().SetMinPeriod(kIOCPeriodPs);
  acq.mICCDConfiguration.GetIOC().SetPeriod(kIOCPeriodPs);
}

// Steps 21 and 22 that only make exported calls: the start-up settings.
void ApplyStartUpSettings() {
  SetFanMode(0);
  SetMetaData(1);
  SetEMCCDGain(0);
  int index = 0;
  float speed = 0.0f;
  if (GetFastestRecommendedVSSpeed(&index, &speed) == STATUS_SUCCESS) SetVSSpeed(index);
}

// One step of the bring-up with the slot's controller, under globalMutex
// (each frame acts once); STATUS_NOT_INITIALISED when the slot has none.
template <class Step>
unsigned int OnController(int slot, Step step) {
  KELVO_SLOT_CALL_FRAME(frame, slot);
  frame.ActOnController(step);
  return frame.Code();
}

// The same with the slot's capability object.
template <class Step>
unsigned int OnCapabilities(int slot, Step step) {
  KELVO_SLOT_CALL_FRAME(frame, slot);
  frame.ActOnCapabilities(step);
  return frame.Code();
}

// The call's result line with code as its answer.
unsigned int Finish(TCallFrame& call, unsigned int code) {
  call.Act([code] { return code; });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // namespace

void ReleaseSlotPhotonCounting(int slot) {
  if (!ValidSlot(slot)) return;
  gSlotPhotonCounting[slot].reset();
  gSlotConfigDirectory[slot].clear();
  gSlotConfigDirectory[slot].shrink_to_fit();
}

int CheckCoolerOnInit() {
  int on = 0;
  if (IsCoolerOn(&on) != STATUS_SUCCESS || on == 0) return 0;
  // Only a plain success carries a target to apply again. The cooler's state
  // codes (20034 to 20037) do not: a head that always reports its cooler on
  // answers them with a target of 0, and applying that would switch a
  // camera found off on, or move one found cooling away from its target.
  float sensor = 0.0f, target = 0.0f, ambient = 0.0f, volts = 0.0f;
  if (GetTemperatureStatus(&sensor, &target, &ambient, &volts) == STATUS_SUCCESS) {
    ApplyTemperature(KelvoUtility::TKelvoMath::Cast2Int(std::round(target)), true);
    CoolerON();
  }
  const unsigned int settable = OnCapabilities(PCICardNum, [](TCameraCapabilities& caps) -> unsigned int {
    return caps.SetFunctionTemperature() ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
  });
  if (settable == STATUS_UNSUPPORTED) SetCoolerMode(1);
  return 0;
}

extern "C" unsigned int InitializeDevice(char* dir) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: dir[ %s ]\n", dir != nullptr ? dir : "");
  const int slot = call.Slot();
  if (!ValidSlot(slot)) return Finish(call, STATUS_PARAM1_INVALID);
  if (mMicroStatus[slot] == kSlotIdle || mMicroStatus[slot] == kSlotAcquiring) return STATUS_SUCCESS;

  // Nothing is created for a directory the detector INI's path cannot hold.
  std::string directory;
  unsigned int result = ConfigurationDirectory(dir, directory);
  if (result != STATUS_SUCCESS) return Finish(call, result);
  if (SetUpINIPath(directory.c_str()) != STATUS_SUCCESS) return Finish(call, STATUS_PARAM1_INVALID);

  InitialiseTickCount();
  {
    // Calls that look the slot's objects up do so under globalMutex.
    TControllerLock lock;
    if (Acquisition[slot] == nullptr) Acquisition[slot] = new AcqData();
  }
  AcqData& acq = *Acquisition[slot];
  gSlotConfigDirectory[slot] = directory;
  acq.SetDetectorINI(DetectorINI);

  const int severity = KelvoUtility::TKelvoSystemSettings(DetectorINI).GetPlogSeverity();
  if (severity > 0) ktsys_SetLogSeverity(severity);

  if (MakeSlotController(slot, DetectorINI) == nullptr) return Finish(call, STATUS_CAMERA_NOT_FOUND);
  mMicroStatus[slot] = kSlotInitialisingOrFailed;

  bool early = false;
  call.ActOnController([&](Micro& micro) -> unsigned int {
    const int usbCount = micro.GetUSBDevicePresent() && micro.isUSBLibraryLoaded()
                             ? static_cast<int>(TUSBCameraManager::Instance()->GetCount())
                             : 0;
    ReadINI(slot);
    int product = 0;
    micro.GetProductID(&product);
    unsigned int status = PrepareDevice(slot, micro, acq, usbCount, product);
    if (status != STATUS_SUCCESS) {
      early = true;
      return status;
    }
    return StartDevice(slot, micro, acq);
  });
  // The firmware and port-speed refusals return at once, without the
  // result line.
  if (early) return call.Code();
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int Initialize(char* dir) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  KELVO_LOG(KelvoLog::info, "Initialize: %d", slot);
  call.Params("Params: dir[ %s ]\n", dir != nullptr ? dir : "");
  if (!gblbIsInitialised) _init();
  if (initSemaphore == nullptr) InitialiseLibrary();

  TakeInitSemaphore();
  ktsys_ReinitUSB();
  bool owner = false;
  const unsigned int claim = SetCurrentSystemIndex(slot, &owner);
  if (claim != STATUS_SUCCESS) {
    ReleaseInitSemaphore();
    return claim;
  }
  if (owner) {
    ReleaseInitSemaphore();
    return STATUS_SUCCESS;
  }
  RemoveSystemFromSharedMemory(SlotKind(slot), slot);

  unsigned int result = InitializeDevice(dir);
  const bool debug = KelvoUtility::TKelvoSystemSettings(DetectorINI).IsDebug();
  int headRead = kHeadReadDone;
  AcqData* acq = Acquisition[slot];
  // From here on the slot's objects are made once the device is up, also
  // when a later step fails: a slot that debugging keeps failed is
  // inspected with them. The steps that need the camera working run only
  // while the result is still a success.
  const bool deviceUp = result == STATUS_SUCCESS && acq != nullptr;
  if (deviceUp) {
    const unsigned int steps = OnController(slot, [&](Micro& micro) -> unsigned int {
      // Steps 7 to 18 under one hold of globalMutex (the step's own).
      if (micro.GetUSBDevicePresent() && micro.isUSBLibraryLoaded()) {
        int count = 0;
        micro.GetNumberUSBdevices(&count);
        gblnNumberUSBCameras = count;
        gblnTotalNumberCameras = gblnNumberPCICameras + gblnNumberUSBCameras;
        micro.SetCardFlag(1);
      }
      if (!micro.IsDemoMode() && slot >= gblnNumberUSBCameras) result = UploadCardFiles(slot, micro, *acq);
      unsigned cof = 0;
      if (result == STATUS_SUCCESS) {
        cof = ReadProgramVersions(slot, micro, *acq);
        if (gbliAdjustHorizontalPixels[slot] != 0) {
          acq->mAdjustHorizontalPixels = gbliAdjustHorizontalPixels[slot];
          acq->mUserHorizontalPixels = gbliUserHorizontalPixels[slot];
        }
        if (gbliAdjustEMCCDRegisterSize[slot] != 0) {
          acq->mAdjustEMCCDRegisterSize = gbliAdjustEMCCDRegisterSize[slot];
          acq->mUserEMCCDRegisterSize = gbliUserEMCCDRegisterSize[slot];
        }
        int product = 0;
        micro.GetProductID(&product);
        if (acq->bFalcor) result = ReadHeadEEPROM(slot, micro, *acq, debug, product, headRead);
        if (acq->szHead != nullptr) micro.SetHeadModel(acq->szHead);
      }
      result = ConfigureController(slot, micro, *acq, cof, result);
      if (result == STATUS_SUCCESS) {
        mMicroStatus[slot] = kSlotIdle;
        micro.InitializeThreads();
      }
      ResetCosmicRayFilter();
      return STATUS_SUCCESS;
    });
    if (steps != STATUS_SUCCESS && result == STATUS_SUCCESS) result = steps;
  }

  if (deviceUp) {
    gNeedsUpload[slot] = 1;
    bool classic = false;
    OnController(slot, [&](Micro& micro) -> unsigned int {
      micro.SetAcquisitionPrepared(false);
      if (evt[slot] == nullptr) evt[slot] = new KelvoUtility::TKelvoEvent(true, false);
      micro.SetWaitEvent(evt[slot]);
      classic = micro.IsClassicCard() && !micro.GetUSBDevicePresent();
      return STATUS_SUCCESS;
    });
    if (classic) {
      // The card settles after its uploads; the pause goes through the
      // library's clock and holds no lock.
      KelvoUtility::SleepMilliseconds(kClassicCardSettleMs);
    }
    OnController(slot, [&](Micro& micro) -> unsigned int {
      if (gblpCameraCaps[slot] == nullptr) gblpCameraCaps[slot] = new TCameraCapabilities(&micro, acq);
      return STATUS_SUCCESS;
    });
    if (SetSensorPortMode(1) == STATUS_SUCCESS) {
      SetFullImage(1, 1);
      SetSensorPortMode(0);
    }

    if (result == STATUS_SUCCESS) {
      // Step 20: the intensifier.
      OnController(slot, [&](Micro& micro) -> unsigned int {
        if (micro.IsUSBGatrixPresent()) {
          acq->MCPType = 1;
          ktsys_PrepareGatrix(nullptr, nullptr, 0);
        } else if (acq->Gatrix != 0) {
          ktsys_PrepareGatrix(nullptr, nullptr, 0);
          PrepareClassicGatedCamera(slot, micro, *acq);
        }
        return STATUS_SUCCESS;
      });

      // Step 21: the start-up settings.
      OnCapabilities(slot, [&](TCameraCapabilities& caps) -> unsigned int {
        if (!caps.SetFunctionBaselineClamp()) acq->mBaselineClamp = 0;
        return STATUS_SUCCESS;
      });
      OnController(slot, [&](Micro& micro) -> unsigned int {
        SetUSBGatrixFanMode(micro, *acq, 0);
        return STATUS_SUCCESS;
      });
      ApplyStartUpSettings();
      OnController(slot, [&](Micro&) -> unsigned int {
        if (TCountConvert* convert = acq->GetCountConvertInstance()) convert->SetSensor(acq->szHead);
        return STATUS_SUCCESS;
      });
      StartTemperatureThread(slot);
    }

    // Step 22.
    OnController(slot, [&](Micro& micro) -> unsigned int {
      int product = 0;
      micro.GetProductID(&product);
      if ((product == 7 || product == 8) && ArrayToRGB[slot] == nullptr) {
        const uint64_t pixels = static_cast<uint64_t>(acq->no_horizontal_pixels) *
                                static_cast<uint64_t>(acq->no_vertical_pixels);
        ArrayToRGB[slot] = new uint16_t[pixels]();
      }
      if (product == 7 || product == 8) {
        KelvoUtility::TAutoKelvoCriticalSection hold(RGBLock);
        SetDemosaicPhase(acq->FullImageHStart, acq->FullImageVStart, acq->mDeltaX, acq->mDeltaY);
      }
      if (gblp_i2c[slot] == nullptr) gblp_i2c[slot] = new TCameraI2c(&micro);
      delete acq->GetNoiseFilterInstance();
      acq->SetNoiseFilterInstance(TNoiseFilter::CreateInstance(product, acq->szHead, &micro.GetEngineI2C()));
      return STATUS_SUCCESS;
    });
    int amplitude = 0;
    char normal[] = "Normal";
    if (GetVSAmplitudeFromString(normal, &amplitude) == STATUS_SUCCESS) acq->VertClockAmp = amplitude;
    OnController(slot, [&](Micro& micro) -> unsigned int {
      if (gblpCameraPots[slot] == nullptr) gblpCameraPots[slot] = new TCameraPotsFacade(gblp_i2c[slot]);
      unsigned int major = 0, minor = 0, build = 0, revision = 0;
      getSDKVersion(major, minor, build, revision);
      acq->mSDKVersion = static_cast<uint32_t>((major << 24) + (minor << 16) + (build << 8) + revision);
      if (gblpCameraCaps[slot] != nullptr) acq->mbRandomTrackAvailable = gblpCameraCaps[slot]->ReadModeRandomTrack();
      (void)micro;
      return STATUS_SUCCESS;
    });
    CheckCoolerOnInit();
    OnController(slot, [&](Micro& micro) -> unsigned int {
      if (micro.IsFalcorUltraPresent()) ktsys_SetCameraLinkSettings(3, 16, acq->no_horizontal_pixels);
      return STATUS_SUCCESS;
    });
  }

  if (deviceUp && result == STATUS_SUCCESS) {
    // Step 23: the delay-generator interface.
    OnController(slot, [&](Micro& micro) -> unsigned int {
      delete gDDGControlInterface[slot];
      gDDGControlInterface[slot] = CreateDDGControlInterface(slot, micro, *acq);
      if (micro.IsUSBGatrixPresent() || micro.IsUSBICCDPresent()) {
        micro.SetUSBGatingPresent(true);
        acq->bUSBGatingExpected = true;
      }
      return STATUS_SUCCESS;
    });
    // Step 24: the slot's line in the system table.
    if (AddSystemToSharedMemory(SlotKind(slot), slot) != 0) result = STATUS_UNAVAILABLE;
    if (result == STATUS_SUCCESS && (headRead == kHeadIncomplete3 || headRead == kHeadIncomplete4))
      result = STATUS_FILE_LOAD_ERROR;
  }

  ReleaseInitSemaphore();
  if (result != STATUS_SUCCESS && !(result == STATUS_FILE_LOAD_ERROR && debug)) {
    mMicroStatus[slot] = kSlotInitialisingOrFailed;
    ShutDown();
  }
  return Finish(call, result);
}
