/*
 * Brings a camera slot up from a configuration directory and takes it down again, working on the
 * global per-slot arrays. BringUpSlot checks the slot and runs BringUp, which goes from settings
 * and controller through USB preparation, power-on and head EEPROM to the optional threads and
 * processing objects. BringUp returns at the first failed step and leaves what it has built in the
 * arrays, so BringUpSlot calls TearDownSlot to release it. Teardown stops the threads before it
 * deletes the objects.
 */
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
#include "CountConvert.h"
#include "DDGBackEnds.h"
#include "EEFalcorData.h"
#include "EEPROMPropertyWrapper.h"
#include "KelvoClock.h"
#include "KelvoCriticalSection.h"
#include "KelvoEvent.h"
#include "KelvoTestFiles.h"
#include "NeutralPendingMicro.h"
#include "NoiseFilter.h"
#include "PatternGenerator.h"
#include "PhotonCounting.h"
#include "SimPciDriver.h"
#include "SimProductTable.h"
#include "SlotState.h"
#include "TemperatureThread.h"
#include "kelvostatus.h"

namespace bringup {
namespace {

constexpr unsigned kMinimumPacketSize = 512;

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
  // The limit is cast so that the comparison is signed: 64 fails, 512 passes.
  if (micro.USBGetMaxPacketSize() < static_cast<int>(kMinimumPacketSize)) return STATUS_USB_ERROR;
  micro.SetUSBDevicePresent(true);
  return STATUS_SUCCESS;
}

// The head EEPROM of an engine-FPGA head into the slot's settings, and the
// cooler limits its cooling values give.
unsigned int ReadHeadEEPROM(int slot, Micro& micro, AcqData& acq) {
  auto* image = new EEFalcorData(&micro, &acq);
  const int read = image->ReadFromEEPROM(true);
  // The wrapper is stored before the read result is checked, so that TearDownSlot can find and
  // free the image after a failed read too.
  gEEPROMWrapper[slot] = new TEEPROMPropertyWrapper(image, &acq);
  if (read != 0) return read == 9 ? STATUS_FILE_LOAD_ERROR : STATUS_CAMERA_NOT_FOUND;
  micro.InitializeTemperatureControl(image->COOLERTYPE, image->MIN_TEMP, image->MAX_TEMP, image->TEMPOFFSETS[1]);
  acq.MultiTrackHEnd = acq.no_horizontal_pixels;
  return STATUS_SUCCESS;
}

// The photon-counting objects of the slots: the settings record only refers
// to its object.
std::unique_ptr<TPhotonCounting> gPhotonCounting[kMaxCameraSlots];

void CreateProcessingObjects(int slot, Micro& micro, AcqData& acq, const std::string& configDir) {
  int product = 0;
  micro.GetProductID(&product);
  IEngineI2C& engine = micro.GetEngineI2C();
  acq.SetCountConvertInstance(TCountConvert::CreateInstance(product, configDir.c_str(), &engine));
  acq.SetNoiseFilterInstance(TNoiseFilter::CreateInstance(product, acq.szHead, &engine));
  // reset destroys the slot's previous object, so the pointer in acq must be replaced straight
  // afterwards.
  gPhotonCounting[slot].reset(TPhotonCounting::CreateInstance(product, configDir.c_str(), &engine));
  acq.SetPhotonCountingInstance(gPhotonCounting[slot].get());
}

// Objects already in the slot's arrays are mostly reused, not rebuilt. Call it through
// BringUpSlot, since no failure path here cleans up.
unsigned int BringUp(int slot, const std::string& configDir, const TBringUpOptions& options) {
  PCICardNum = slot;
  if (Acquisition[slot] == nullptr) Acquisition[slot] = new AcqData();
  AcqData& acq = *Acquisition[slot];
  std::string dir = configDir;
  // "cfg" becomes "cfg/", while "cfg/" stays as it is.
  if (dir.empty() || dir.back() != '/') dir += '/';
  if (SetUpINIPath(dir.c_str()) != STATUS_SUCCESS) return STATUS_PARAM1_INVALID;
  acq.SetDetectorINI(DetectorINI);

  if (microProcessor[slot] == nullptr) microProcessor[slot] = new NeutralPendingMicro(DetectorINI, slot, nullptr);
  Micro& micro = *SlotController(slot);
  // The slot keeps this status through every step that can still fail; kSlotIdle is set only once
  // they have succeeded.
  mMicroStatus[slot] = kSlotInitialisingOrFailed;
  ReadINI();

  unsigned int result = STATUS_SUCCESS;
  // A slot without a USB device or library skips this step without an error and carries on.
  if (micro.GetUSBDevicePresent() && micro.isUSBLibraryLoaded()) result = PrepareUsbCamera(slot, micro, acq);
  if (result != STATUS_SUCCESS) return result;
  micro.SetFalcor(acq.bFalcor ? 1 : 0);
  result = static_cast<unsigned int>(micro.VirtualiseInterrupt(false));
  if (result == STATUS_SUCCESS) result = micro.PowerOnCamera();
  // Runs even when power-on failed; the result is tested only afterwards.
  micro.RetrieveFPGADetails();
  if (result != STATUS_SUCCESS) return result;

  if (acq.bFalcor) result = ReadHeadEEPROM(slot, micro, acq);
  if (result != STATUS_SUCCESS) return result;
  if (acq.szHead != nullptr) micro.SetHeadModel(acq.szHead);
  // Must follow the EEPROM read, which can set the cooler limits; the highest goes first.
  micro.SetTemperatureRange(mTemperature[slot].reportedHighest, mTemperature[slot].reportedLowest);

  mMicroStatus[slot] = kSlotIdle;
  if (options.transportThreads) micro.InitializeThreads();
  if (evt[slot] == nullptr) evt[slot] = new KelvoUtility::TKelvoEvent(true, false);
  micro.SetWaitEvent(evt[slot]);
  if (options.processingObjects) CreateProcessingObjects(slot, micro, acq, dir);
  if (gblpCameraCaps[slot] == nullptr) gblpCameraCaps[slot] = new TCameraCapabilities(&micro, &acq);
  gNeedsUpload[slot] = 1;
  // Unlike the capabilities above, the interface is rebuilt on every bring-up, so the old one is
  // freed first.
  delete gDDGControlInterface[slot];
  gDDGControlInterface[slot] = CreateDDGControlInterface(slot, micro, acq);
  if (options.temperatureThread) StartTemperatureThread(slot);
  return STATUS_SUCCESS;
}

}  // namespace

// An invalid slot is refused before any array is indexed, so nothing needs tearing down.
unsigned int BringUpSlot(int slot, const std::string& configDir, const TBringUpOptions& options) {
  if (!ValidSlot(slot)) return STATUS_PARAM1_INVALID;
  const unsigned int result = BringUp(slot, configDir, options);
  if (result != STATUS_SUCCESS) TearDownSlot(slot);
  return result;
}

// Works on a slot that is partly built or already empty: deleting null does nothing, and each
// pointer is cleared so that a second call is harmless.
void TearDownSlot(int slot) {
  if (!ValidSlot(slot)) return;
  StopTemperatureThread(slot);
  // The transport's threads call into the whole controller; some of their
  // steps take globalMutex.
  if (Micro* micro = SlotController(slot)) micro->StopTransportThreads();
  {
    // Taken only after the threads have been stopped; stopping them while holding the lock could
    // deadlock with a step waiting for it.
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
    // The image is deleted separately and first, because its pointer is reached through the
    // wrapper.
    delete gEEPROMWrapper[slot]->GetEEPROMPointer();
    delete gEEPROMWrapper[slot];
    gEEPROMWrapper[slot] = nullptr;
  }
  delete evt[slot];
  evt[slot] = nullptr;
  delete Acquisition[slot];
  Acquisition[slot] = nullptr;
  // Released after the settings record that points to it.
  gPhotonCounting[slot].reset();
}

void TearDownAllSlots() {
  for (int slot = 0; slot < kMaxCameraSlots; ++slot) TearDownSlot(slot);
  ResetCameraSlotsForTest();
}

}  // namespace bringup
