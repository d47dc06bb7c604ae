// Building a controller with its transport. Kept apart from the rest of the
// controller so that a test double built on the transport-less constructor
// does not pull in the transports.
#include <cstring>

#include "CypressLibUsbDirect.h"
#include "DevicePCI.h"
#include "DeviceUSB.h"
#include "DigitalPreAmp.h"
#include "FullImageConfig.h"
#include "GpibOSHandler.h"
#include "MicroI2CAdapters.h"
#include "KelvoSystemSettings.h"
#include "Micro.h"
#include "SDKLogger.h"
#include "SensorCompensation.h"
#include "SlotState.h"
#include "USBCameraManager.h"

Micro::Micro(const char* detectorIni, int slot, TMicroAcquisitionListener* listener) {
  m_slot = slot;
  const bool validSlot = slot >= 0 && slot < kMaxCameraSlots;
  mp_i2c = new TMicroI2C(this);
  mp_externalI2c = new TMicroI2C(this, TMicroI2C::kExternalBus);
  nullifyTemperatureCircuitPointers();

  const char* ini = detectorIni != nullptr ? detectorIni : "";
  m_maintainCooling = KelvoUtility::TKelvoSystemSettings(ini).IsMaintainCoolingEnabled() ? 1 : 0;
  mDemoMode = KelvoUtility::TKelvoSystemSettings(ini).IsDemoMode();
  m_metaDataEnabled = KelvoUtility::TKelvoSystemSettings(ini).IsMetaData() ? 1 : 0;
  m_calibrationError = 0;

  mp_i2cLogger = new TSDKI2CLogger(ini, slot);
  mp_vendorRequestLogger = new TSDKVendorRequestLogger(ini, slot);

  m_mailboxTimeout = kMailboxTimeoutMs;
  std::strncpy(m_detectorIni, ini, sizeof m_detectorIni - 1);
  m_detectorIni[sizeof m_detectorIni - 1] = '\0';
  m_temperatureMaximum = 20;
  m_temperatureMinimum = -80;
  m_temperatureStatus = STATUS_TEMP_OFF;
  if (validSlot) KelvoMessagePending[slot] = 0;

  // USB cameras take the first slots, PCI cards the following ones.
  m_usbDevicePresent = TUSBCameraManager::Instance()->GetCount() > 0;
  if (m_usbDevicePresent) {
    int count = 0;
    CypressLibUsbDirect::Instance()->GetNumberUSBdevices(&count);
    if (slot < count) {
      mp_device = new DeviceUSB(this, slot);
      if (!mp_device->usbLibraryLoaded()) {
        m_usbDevicePresent = false;
        delete mp_device;
        mp_device = nullptr;
      }
    } else {
      m_usbDevicePresent = false;
    }
  }
  if (!m_usbDevicePresent) {
    mp_devicePCI = new DevicePCI(this, slot);
    mp_device = mp_devicePCI;
  }

  if (validSlot)
    Images_acquired[slot] = Accumulated[slot] = Bg_images_analysed[slot] = Bg_accumulation_analysed[slot] = 0;

  mp_listener = listener;
  CreateAcquisitionSetup();
  mp_digitalPreAmp = new TDigitalPreAmp(this);

  AcquireGpibHandler();

  NullifyAdditionalDataPointers();
  SetupAdditionalDataObjects();
  mp_sensorCompensation = nullptr;
  if (IsCarrowXLPresent()) mp_sensorCompensation = new TSensorCompensation(mp_i2c, kSensorCompensationAddress);

  // The full-image geometries start from the current slot's settings, which
  // the camera bring-up creates before the controller.
  const int current = PCICardNum;
  if (current >= 0 && current < kMaxCameraSlots && Acquisition[current] != nullptr)
    for (auto& config : mp_fullImageConfig) config = new TFullImageConfig(*Acquisition[current]);
}
