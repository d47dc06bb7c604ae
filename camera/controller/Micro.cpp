// The controller object: its state without a transport, its destruction and
// the class-wide GPIB handler.
#include "Micro.h"

#include <cstring>
#include <mutex>

#include "AFE.h"
#include "Device.h"
#include "DigitalPreAmp.h"
#include "DualPreAmp.h"
#include "FullImageConfig.h"
#include "GpibOSHandler.h"
#include "TemperatureCircuit.h"
#include "I2CInterface.h"
#include "KelvoClock.h"
#include "PatternGenerator.h"
#include "PrivateProfile.h"
#include "SDKLogger.h"
#include "SensorCompensation.h"
#include "SlotState.h"
#include "VRMControl.h"
#include "kelvostatus.h"

namespace {

// Engine-FPGA registers the destructor writes.
constexpr unsigned char kEngineFPGA = 0x70;
constexpr unsigned char kFanSpeed1 = 0x29;
constexpr unsigned char kFanSpeed2 = 0x2A;
constexpr unsigned char kSequencerControl1 = 0x23;
constexpr unsigned char kSequencerControl2 = 0x24;
constexpr uint32_t kFanSettleMs = 300;

// Guards mp_gpibOSHandler and m_gpibUsers, which the controllers of all slots share.
std::mutex gGpibLock;

}  // namespace

TGpibOSHandler* Micro::mp_gpibOSHandler = nullptr;
int Micro::m_gpibUsers = 0;

void Micro::InitializeVRMControl() {
  // A second call keeps the control already made, so pointers handed out by GetVRMControl stay
  // valid.
  if (mp_vrmControl == nullptr) mp_vrmControl = new VRMControl(this);
}

// The slot is tested before it indexes the array. An empty slot needs no test of its own, since
// dynamic_cast of a null pointer gives null.
Micro* SlotController(int slot) { return ValidSlot(slot) ? dynamic_cast<Micro*>(microProcessor[slot]) : nullptr; }

Micro::~Micro() { Destroy(); }

void Micro::Destroy() {
  // The transport's threads use the parts torn down below: they stop first.
  StopTransportThreads();
  delete mp_sensorCompensation;
  mp_sensorCompensation = nullptr;
  // The front ends hold the internal I2C adapter deleted below.
  delete mp_afe;
  delete mp_afeMirela;
  mp_afe = nullptr;
  mp_afeMirela = nullptr;
  DestroyAdditionalDataObjects();
  // Its destruction switches the spectrograph's enables off over the bus.
  delete mp_vrmControl;
  mp_vrmControl = nullptr;
  ReleaseGpibHandler();
  delete mp_digitalPreAmp;
  mp_digitalPreAmp = nullptr;
  // Goes through the setter, which deletes the list held and does nothing when there is none.
  SetDualPreAmp(nullptr);

  // A controller without a transport (a test double) has no head to rest.
  if (m_falcorGeneration != 0 && mp_device != nullptr) BringHeadToRest();
  // Has to follow BringHeadToRest, which may write its last set point through
  // mp_temperatureDevice.
  deleteTemperatureCircuitObjects();

  // The memory set-up tells the transport its ring is gone: before the
  // transport goes.
  DestroyAcquisitionSetup();
  if (mp_device != nullptr) mp_device->FreeKernelStorage();
  DevirtualiseInterrupt();
  // A head that is to stay cold skips this reset as well as the cooler shutdown in
  // BringHeadToRest.
  if (m_maintainCooling == 0 && mp_device != nullptr) Reset();

  // The transport goes only after the steps above that still talk to the camera through it.
  delete mp_device;
  mp_device = nullptr;
  // Cleared without a delete: mp_device is the owning pointer.
  mp_devicePCI = nullptr;

  delete mp_i2c;
  delete mp_externalI2c;
  mp_i2c = mp_externalI2c = nullptr;
  delete mp_i2cLogger;
  delete mp_vendorRequestLogger;
  mp_i2cLogger = nullptr;
  mp_vendorRequestLogger = nullptr;
  delete[] mp_headModelCopy;
  delete[] mp_hardwareVersion;
  for (auto& config : mp_fullImageConfig) {
    delete config;
    config = nullptr;
  }
}

// Needs the transport and the temperature objects alive. m_maintainCooling spares only the cooler:
// the fans, the pattern and the sequencer are dealt with in either case.
void Micro::BringHeadToRest() {
  if (m_maintainCooling == 0) {
    // A head with a temperature circuit gets a set point in degrees, and the DAC branch is then
    // left out entirely.
    if (mp_temperatureDevice != nullptr) {
      mp_temperatureDevice->SetTargetTemperature(m_temperatureMaximum);
    } else {
      if (mp_device != nullptr) mp_device->SetTemperature(m_temperatureSetPoint, -20);
      // The width picks the call and the type of the value: 12 and 16 bits share an unsigned
      // short, while any other answer takes the byte-wide call with code 0.
      const int bits = getTemperatureControlBits();
      if (bits == 12 || bits == 16) {
        unsigned short value =
            IsFalcorUltraPresent() ? 0 : static_cast<unsigned short>(DegreesToTempDAC(static_cast<float>(m_temperatureShutdown)));
        if (bits == 12)
          TemperatureDACControl12bit(0, 1, &value);
        else
          TemperatureDACControl16bit(0, 1, &value);
      } else {
        unsigned char value = 0;
        TemperatureDACControl(0, 1, &value);
      }
    }
  }
  if (!IsUSBGatrixPresent()) {
    // Both fan registers go to 0, stay there for 300 ms, then take the idle value: 1 on a USB
    // camera, while a PCI head is sent 0 a second time. Demo mode skips only the pause.
    I2CWrite(kEngineFPGA, kFanSpeed1, 0);
    I2CWrite(kEngineFPGA, kFanSpeed2, 0);
    if (!mDemoMode) KelvoUtility::SleepMilliseconds(kFanSettleMs);
    const unsigned char idle = m_usbDevicePresent ? 1 : 0;
    I2CWrite(kEngineFPGA, kFanSpeed1, idle);
    I2CWrite(kEngineFPGA, kFanSpeed2, idle);
  }
  // m_slot indexes the array, so a controller with a slot outside the range clears nothing.
  if (ValidSlot(m_slot)) patternGenerator[m_slot].ClearPattern();
  // The first byte of each burst names the register and the second is its value, so these two put
  // 0 into 0x23 and 0x24.
  const unsigned char stop1[2] = {kSequencerControl1, 0};
  const unsigned char stop2[2] = {kSequencerControl2, 0};
  I2CBurstWrite(kEngineFPGA, 2, stop1);
  I2CBurstWrite(kEngineFPGA, 2, stop2);
}

// ---- GPIB handler ----

void Micro::AcquireGpibHandler() {
  std::lock_guard<std::mutex> lock(gGpibLock);
  // A controller counts once however often it asks; otherwise its single release would leave the
  // count above 0 and the handler alive.
  if (m_holdsGpibHandler) return;
  // The old count is tested: the first controller moves it from 0 to 1 and creates the handler, a
  // second moves it from 1 to 2 and shares it.
  if (m_gpibUsers++ == 0) mp_gpibOSHandler = new TGpibOSHandler();
  m_holdsGpibHandler = true;
}

void Micro::ReleaseGpibHandler() {
  // Lets Destroy call this for a controller that never took the handler, without upsetting the
  // count.
  if (!m_holdsGpibHandler) return;
  std::lock_guard<std::mutex> lock(gGpibLock);
  m_holdsGpibHandler = false;
  // The new count is tested: 2 to 1 keeps the handler, 1 to 0 deletes it. The pointer is then
  // cleared so that GetGpibOSHandler answers null.
  if (--m_gpibUsers == 0) {
    delete mp_gpibOSHandler;
    mp_gpibOSHandler = nullptr;
  }
}

// The lock covers reading the pointer, not its later use: the handler lives only while some
// controller still holds it.
TGpibOSHandler* Micro::GetGpibOSHandler() {
  std::lock_guard<std::mutex> lock(gGpibLock);
  return mp_gpibOSHandler;
}

// ---- Listener and accessors ----

void Micro::NewData(unsigned int image, unsigned int repeat) {
  if (mp_listener != nullptr) mp_listener->NewData(image, repeat);
}

void Micro::SetHeadModel(const char* model) {
  if (model == nullptr) {
    m_headModel[0] = '\0';
    return;
  }
  // Keeps at most 269 characters. strncpy adds no terminator when the text fills that length,
  // hence the explicit one below.
  std::strncpy(m_headModel, model, sizeof m_headModel - 1);
  m_headModel[sizeof m_headModel - 1] = '\0';
}

namespace {
char* CopyText(const char* text) {
  // Null stays null, while an empty text becomes a one-byte array holding the terminator. The
  // caller owns the copy and must free it with delete[].
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text);
  char* copy = new char[n + 1];
  std::memcpy(copy, text, n + 1);
  return copy;
}
}  // namespace

void Micro::SetHeadTexts(const char* model, const char* hardwareVersion) {
  delete[] mp_headModelCopy;
  delete[] mp_hardwareVersion;
  mp_headModelCopy = CopyText(model);
  mp_hardwareVersion = CopyText(hardwareVersion);
}

void Micro::SetSystemConfigText(const char* config) {
  // The field has 4 bytes, so "ABCDE" is kept as "ABC"; clearing it first supplies the terminator.
  std::memset(m_systemConfig, 0, sizeof m_systemConfig);
  if (config != nullptr) std::strncpy(m_systemConfig, config, sizeof m_systemConfig - 1);
}

void Micro::SetSystemConfig(char* config) { SetSystemConfigText(config); }

bool Micro::CanTalkWhilstAcquiring() { return m_usbDevicePresent && !IsFennickPresent(); }

int Micro::SlotIndex() const { return m_slot; }
const char* Micro::GetDetectorINIPath() const { return m_detectorIni; }
int Micro::GetFalcor() { return m_falcorGeneration; }
void Micro::SetFalcor(int falcor) { m_falcorGeneration = falcor; }
bool Micro::IsDemoMode() { return mDemoMode; }
int Micro::GetCardFlag() { return mCardFlag; }
void Micro::SetCardFlag(int flag) { mCardFlag = flag; }
void Micro::SetDualPreAmp(TDualPreAmp* dual) {
  // Handing in the list already held must not delete it, or the stored pointer would dangle.
  if (dual == mp_dualPreAmp) return;
  delete mp_dualPreAmp;
  mp_dualPreAmp = dual;
}
void Micro::SetSerial(int serial) { m_serial = serial; }
bool Micro::GetUSBDevicePresent() { return m_usbDevicePresent; }
bool Micro::GetCorsalind() { return m_corsalind; }
void Micro::SetCorsalind(bool on) { m_corsalind = on; }
void Micro::SetCorsalindPCIe(bool on) { m_corsalindPCIe = on; }
bool Micro::IsClassicCard() { return m_classicCard; }
void Micro::SetClassicCard(bool on) { m_classicCard = on; }
TDigitalPreAmp* Micro::GetDigitalPreAmp() { return mp_digitalPreAmp; }
bool Micro::IsCropModeSupported() { return m_cropModeSupported; }
int Micro::GetGatrixFPGAVersion() { return m_gatrixFPGAVersion; }
int Micro::GetStorageMode() { return m_storageMode; }
bool Micro::IsTimeScanMode() { return m_timeScanField >= 0; }
unsigned int Micro::GetTotalFramesInUSBAcquisition() { return static_cast<unsigned int>(m_framesInUSBAcquisition); }

void Micro::StopTransportThreads() {
  if (mp_device != nullptr) mp_device->StopThreads();
}

void Micro::CloseDeviceHandle() {
  if (mp_device != nullptr) mp_device->CloseDeviceHandle();
}

void Micro::OpenPCIDriver() {
  if (mp_device != nullptr) mp_device->OpenPCIDriver();
}

void Micro::GetProductID(int* id) {
  if (id == nullptr) return;
  if (mDemoMode) {
    *id = GetPrivateProfileInt("System", "ProductID", 0, m_detectorIni);
    return;
  }
  *id = 0;
  // Without a transport the 0 stored above remains the answer.
  if (mp_device != nullptr) mp_device->GetProductID(id);
}
