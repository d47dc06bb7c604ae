// The camera controller of one camera slot. Every request that reaches the
// camera passes through it: it owns the slot's transport (DevicePCI for a PCI
// controller card, DeviceUSB for a USB camera), turns requests into mailbox
// instructions of the card or into engine-FPGA register writes and vendor
// requests, and keeps the controller-side state of the slot.
//
// The code below the controller (transports, head configuration,
// parameters, camera slots, pattern files, the attached spectrograph) knows
// it only through the interfaces of CameraController.h and never includes
// this header; the controller implements them with ordinary out-of-line
// overrides.
// A few further operations stay virtual for the controller's own tests. The
// four left pure (SetCustomModeShutter, PrepareFalcor, InitializeAFE,
// PrepareAFE) are given by the slot's controller (TSlotController), which
// hands the first two to SetCustomModeShutterImpl and PrepareFalcorImpl.
#ifndef KELVO_CONTROLLER_MICRO_H
#define KELVO_CONTROLLER_MICRO_H

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "CircularBufferAllocator.h"
#include "CameraController.h"
#include "Instruction.h"
#include "SlotState.h"
#include "kelvostatus.h"

// The spooled acquisition's keys and format spooler controls.
class TKelvoSpoolKeys;
template <typename T>
class TSpoolerControl;

class AcqData;
class Device;
class DevicePCI;
class TDigitalPreAmp;
class TDualPreAmp;
class TI2CInterface;
class TGpibOSHandler;
class TSDKI2CLogger;
class TSDKVendorRequestLogger;
class TSensorCompensation;
class TFullImageConfig;
class VRMControl;
class TKelvoProgress;
class TIRIGDataArray;
struct SYSTEMTIME;
struct AcqTimes;
namespace KelvoUtility {
class TKelvoEvent;
}
class ITemperatureDevice;
class IReader;
class IWriter;
class IConverter;
class TEquationLinear;
class TSoftTriggerValidate;
class TAcquisitionSetupProxy;
class TAFE;
class AFEMirela;
class ADChannel;
struct TSubImage;

// Told by the controller of each image the acquisition memory has stored.
class TMicroAcquisitionListener {
 public:
  virtual ~TMicroAcquisitionListener() = default;
  virtual void NewData(unsigned int image, unsigned int repeat) = 0;
};

class Micro : public TAcquisitionMemoryStoreListener, public ICameraController {
 public:
  // Builds the controller of a slot with its transport: a DeviceUSB when the
  // slot index is below the number of USB cameras and the USB library is
  // bound, else a DevicePCI. Never fails; the transport is never null.
  Micro(const char* detectorIni, int slot, TMicroAcquisitionListener* listener);
  // Leaves the hardware idle: cooler off (unless kept on), fans back to
  // their idle speed, sequencer stopped, interrupt released, card reset.
  // The owner calls StopTransportThreads first: by the time this runs, the
  // parts of a derived controller are gone, and a transport thread calling
  // one of its operations would call into a half-destroyed object.
  ~Micro() override;
  Micro(const Micro&) = delete;
  Micro& operator=(const Micro&) = delete;

  // The acquisition memory reports each stored image.
  void NewData(unsigned int image, unsigned int repeat) override;

  // The command protocol of a PCI controller card and the transport calls
  // behind it.

  // Sends one instruction and reads its reply. payload is null or the
  // instruction's data (for the block read: the buffer that receives the
  // bytes). Answers STATUS_SUCCESS when the card acknowledged the
  // instruction, STATUS_CAMERA_NOT_RESPONDING when its mailboxes did not
  // answer in time (or before the interrupt is set up), STATUS_REPLY_MISMATCH
  // for a reply to another instruction, else the card's own result word.
  // A USB camera and demo mode answer STATUS_SUCCESS without sending.
  virtual int UpLoadInstruction(const TInstruction& instruction, TInstruction& reply, unsigned char* payload);

  unsigned int Inport(int port);
  unsigned int Inportb(int port);
  unsigned int Outport(int port, unsigned short value);
  unsigned int Outportb(int port, unsigned char value);
  int Reset();
  unsigned int ResetMicro();
  int VirtualiseInterrupt(bool scatter);
  unsigned int DevirtualiseInterrupt();
  void InitializeThreads();
  // Stops and joins the transport's threads, which call into this
  // controller and its acquisition memory; at once when none run.
  void StopTransportThreads();
  unsigned int ConfigureDriverMemory(int width, int height);
  int ScatterDMAInitialize(int width, int height);
  // The driver version with 0x0302 in its upper half; the transport's result.
  unsigned int GetVersion(unsigned int* version) override;
  unsigned int GetScanStatus(unsigned int* state) override;
  unsigned int NextMessage();
  unsigned int GetVxDStatus(void* status);
  bool CanGetCurrentBuffer();
  int GetCount() const { return 23; }
  unsigned int ConfigRead(unsigned char* data, unsigned int length);
  unsigned int ConfigWrite(unsigned char* data, unsigned int length);
  unsigned int NVRAMRead(unsigned int address, unsigned char* value);
  unsigned int NVRAMWrite(unsigned int address, unsigned char value);
  // Passes one vendor request and its result to the slot's vendor-request log.
  void LogVendorRequest(int request, int value, int index, int length, int direction, const char* data,
                                unsigned int result) override;
  int* GetBuffer() { return mp_driverBuffer; }
  int Receive() { return 0; }
  unsigned int Receive(int* value, int count) {
    (void)value, (void)count;
    return STATUS_SUCCESS;
  }
  unsigned int QuickReceive(int* value, int count) {
    (void)value, (void)count;
    return STATUS_SUCCESS;
  }

  // Time-outs of the instruction protocol, in library milliseconds.
  static constexpr unsigned int kMailboxTimeoutMs = 500;
  static constexpr int kMailboxCountedPolls = 10000;

  // I2C access through the controller.

  // Internal I2C bus of the camera. A PCI card refuses device 0 and devices
  // from 0x80 (STATUS_PARAM1_INVALID, nothing sent).
  unsigned int I2CWrite(unsigned char device, unsigned char reg, unsigned char value) override;
  // Sets *value to 0 first; STATUS_SUCCESS when the byte was read.
  unsigned int I2CRead(unsigned char device, unsigned char reg, unsigned char* value) override;
  unsigned int I2CBurstWrite(unsigned char device, int length, const unsigned char* data) override;
  unsigned int I2CBurstRead(unsigned char device, int length, unsigned char* data) override;
  // External I2C bus (the accessory connector); the internal bus on PCI cards.
  unsigned int I2CWriteExternal(unsigned char device, unsigned char reg, unsigned char value) override;
  unsigned int I2CReadExternal(unsigned char device, unsigned char reg, unsigned char* value) override;
  unsigned int I2CBurstWriteExternal(unsigned char device, int length, const unsigned char* data) override;
  unsigned int I2CBurstReadExternal(unsigned char device, int length, unsigned char* data) override;
  // Resets the card's I2C bus.
  unsigned int I2CReset();
  unsigned int I2CFastWrite(unsigned int code, unsigned char device, unsigned char reg, unsigned char value);
  // Stepper motors of an attached spectrograph on a PCI card.
  unsigned int I2CStepperMove(unsigned char device, int period, int n, const unsigned char* pattern,
                                      int pulses) override;
  // STATUS_PARAM5_INVALID for an increment of 0 or below, nothing sent.
  unsigned int I2CRampStepperMove(unsigned char device, int steps, int fast, int slow, int increment,
                                          const unsigned char* pattern) override;
  // Text over consecutive registers (wrapping after 0xFF), one byte each,
  // zero-filled after the terminator: 0 when every transfer succeeded, else 1.
  // ReadString's buffer holds length + 1 bytes.
  int WriteString(const char* text, int length, unsigned char device, unsigned char reg) override;
  int ReadString(char* text, int length, unsigned char device, unsigned char reg) override;
  // Four bytes, least significant first, to four consecutive registers.
  int WriteInt(int value, unsigned char device, unsigned char reg);
  int ReadInt(int* value, unsigned char device, unsigned char reg);
  int WriteFloat(float value, unsigned char device, unsigned char reg);
  int ReadFloat(float* value, unsigned char device, unsigned char reg);
  TI2CInterface* GetI2CInterface() { return mp_i2c; }
  TI2CInterface* GetExternalI2CInterface() { return mp_externalI2c; }

  // Camera family and capability predicates.

  // The product identifier decides the family: 0 and 3 none, 1 Fennick,
  // 5 Brevan, 7 Tovi, 8 Ostrel, 9 USB ICCD, 12 Carrow, 13 Pellan, 14 Mirela,
  // 15 USB Gatrix, 17 and 18 Falcor Ultra, 21 Pellan CCD, 22 Carrow-XL,
  // 26 Carrow LR.
  // The transport's product id (a PCI card answers -1); in demo mode the
  // [System] key "ProductID" of the detector INI.
  void GetProductID(int* id) override;
  // The gated FPGA's version when a delay generator is present and the
  // camera is not a USB ICCD; else the engine FPGA's.
  int GetFPGAVersion() override;
  int GetFPGARevision();
  // Reads the engine FPGA's version (0xEE counts as 2) and revision.
  void RetrieveFPGADetails();
  // Creates the controller's attached-spectrograph control over this
  // controller; called once during camera initialisation, right after the
  // FPGA details are read. The controller destroys it first thing in its
  // own destruction, while the transport still reaches the camera.
  void InitializeVRMControl();
  VRMControl* GetVRMControl() { return mp_vrmControl; }
  // Decides, once, whether run-till-abort acquisitions need restarts.
  bool RTARequiresRestart();
  bool IsRTARequiresRestart() override;

  bool IsFennickPresent() { return ProductIn({1}); }
  bool IsBrevanPresent() { return ProductIn({5}); }
  bool IsCarrowPresent() override;
  bool IsCarrowXLPresent() override;
  bool IsCarrowLRPresent() { return ProductIn({26}); }
  bool IsPellanPresent() override;
  bool IsPellanCCDPresent() override;
  bool IsMirelaPresent() override;
  bool IsFalcorUltraPresent() override;
  bool IsFalcorUltraRel1Present() { return ProductIn({17}); }
  bool IsOstrelPresent() override;
  bool IsUSBICCDPresent() { return ProductIn({9}); }
  bool IsUSBGatrixPresent() override;
  bool IsBrevanType() override;
  bool IsPellanType() override;
  bool IsCoolerInhibitorUsed() { return ProductIn({13, 21, 14, 15, 22, 26}); }
  bool IsDualPreAmpPresent() override;
  bool IsDigitalPreAmpPresent(int amplifier) override;
  bool FPGARequiresImageSize() { return ProductIn({21, 17, 18, 22, 26}); }
  bool IsExtraInterruptAvailable() override;
  bool IsESDWarningsAvailableViaFPGA() { return ProductIn({22}); }
  bool IsDamageWarningsAvailableViaFPGA() { return ProductIn({17, 18}); }
  bool IsOutputAmpSelectAvailableViaFPGA() { return ProductIn({17}); }
  bool IsDefectCorrectionAvailableViaFPGA() override;
  bool IsAdditionalADCConfigurable() override;
  bool IsDDGLitePresent() override;
  bool IsCombinedRead1Present() { return IsDDGLitePresent(); }
  virtual int GetMCPGainDACSize();
  int GetMCPVoltageDACSize();
  bool IsHVFlagPresent() override;
  bool IsToviRPresent() override;
  bool IsVacuumCooling();
  bool IsCCDColour() override;
  int getTemperatureControlBits();
  bool Is32BitFrameTotal();
  bool IsIndividualLoadingAvailable();
  bool IsMultipleImagePerUSBInterruptAvailable() override;
  bool IsUSBGatingExpected() { return m_usbGatingPresent; }
  bool IsUSBanFX3Device();
  // Front end of a USB ICCD of a later revision: value 0 or 1 to engine-FPGA
  // register 0xC6.
  unsigned int I2CFrontEndControl(unsigned int value);
  // The head texts the predicates read: model and hardware version (head
  // preparation copies them in), and the system configuration.
  void SetHeadTexts(const char* model, const char* hardwareVersion);
  void SetSystemConfigText(const char* config);

  // Accessors of the card flag, the demo mode and the engine-FPGA generation
  // (mCardFlag, mDemoMode, m_falcorGeneration) for the code under the
  // controller.
  int GetFalcor() override;
  bool IsDemoMode() override;
  int GetCardFlag() override;
  void SetCardFlag(int flag);
  // The combined pre-amplifier gain list the bring-up hands over: the
  // controller owns it from then on; null deletes the one it holds.
  void SetDualPreAmp(TDualPreAmp* dual);
  TDualPreAmp* GetDualPreAmp() const { return mp_dualPreAmp; }

  // Accessors of the slot's identity, card and transport.
  void SetHeadModel(const char* model);
  void GetSerial(int* serial) { *serial = m_serial; }
  void SetSerial(int serial) override;
  // Cooler mode: 1 keeps the cooler running when the camera is shut down or
  // the library unloads ([System] "Debug" bit 1 sets it).
  int GetCoolerMode() const { return m_maintainCooling; }
  void SetCoolerMode(int mode) { m_maintainCooling = mode; }
  bool GetCorsalind() override;
  void SetCorsalind(bool on) override;
  bool GetCorsalindPCIe() { return m_corsalindPCIe; }
  void SetCorsalindPCIe(bool on) override;
  bool IsClassicCard() override;
  void SetClassicCard(bool on) override;
  void SetTriggerMode(unsigned char mode) { m_triggerMode = mode; }
  int GetSlot() const { return m_pciLocation[0]; }
  int GetBus() const { return m_pciLocation[1]; }
  int GetDevice() const { return m_pciLocation[2]; }
  int GetFunction() const { return m_pciLocation[3]; }
  int GetMSTimingsEnabled() const { return m_metaDataEnabled; }
  void SetUSBFirePulseThread(bool on) { m_firePulseThread = on; }
  TDigitalPreAmp* GetDigitalPreAmp() override;
  TSensorCompensation* GetSensorCompensation() { return mp_sensorCompensation; }
  bool GetUSBDevicePresent() override;
  void SetUSBDevicePresent(bool on) { m_usbDevicePresent = on; }
  void SetUSBGatingPresent(bool on) { m_usbGatingPresent = on; }
  // True for a USB camera that is not a Fennick.
  bool CanTalkWhilstAcquiring() override;
  void CloseDeviceHandle();
  bool IsDevicePresent(const char* name) {
    (void)name;
    return false;
  }
  // The time-scan field of the scan parameter block is 0 or above.
  bool IsTimeScanMode() override;
  bool IsCropModeSupported() override;
  unsigned int GetTotalFramesInUSBAcquisition() override;
  Device* GetTransport() { return mp_device; }
  // The camera slot (0 to 7) the controller serves.
  int SlotIndex() const override;
  void OpenPCIDriver() override;
  void SetFalcor(int falcor) override;

  // Uploads, identity, power, orientation, shutter and controller commands.

  // Controller program (big-endian COFF) and FPGA bitstream of a PCI card.
  // Both open only inside the configuration directory: a name with '/' or
  // "..", or a detector INI path without a folder, counts as a missing file.
  struct TCoffSection {
    char name[9] = {};
    uint32_t physicalAddress = 0, virtualAddress = 0, size = 0, fileOffset = 0;
    uint32_t relocationOffset = 0, lineNumberOffset = 0;
    uint16_t relocationCount = 0, lineNumberCount = 0;
    uint32_t flags = 0;
    bool present = false;
  };
  struct TProgramHeader {
    uint16_t magic = 0, sections = 0;
    uint32_t timeStamp = 0, symbolOffset = 0, symbols = 0;
    uint16_t optionalSize = 0, flags = 0;
    uint16_t optionalMagic = 0, versionStamp = 0;
    uint32_t textSize = 0, dataSize = 0, bssSize = 0, entryPoint = 0, textStart = 0, dataStart = 0;
    TCoffSection text, data;
  };
  // STATUS_FILE_LOAD_ERROR when the program cannot be had or a section it
  // names does not lie inside the file (nothing is sent then).
  int UpLoadFile(const char* name);
  // Reads the file and section headers into m_programHeader; false when the
  // headers are cut short or the text or data section lies outside a file of
  // fileSize bytes.
  bool LoadHeader(std::istream& in, uint64_t fileSize);
  // Instructions 1 (text, sent byte-swapped word by word) and 6 (data) with
  // the sizes and addresses of m_programHeader; code holds whole words.
  int UpLoadCode(unsigned char* code);
  int UpLoadData(unsigned char* data);
  // STATUS_FPGA_FILE_ERROR without the file, STATUS_FPGA_ERROR when the card
  // refuses the bitstream.
  int UpFlexFile(const char* name);

  // USB controller firmware: downloaded when the camera does not run a
  // preloaded version (64 to 128) and needs it; true when the camera is
  // ready. The USB transport calls it again when a lost camera comes back.
  bool LoadFirmware() override;
  bool DoesUSBCameraRequireFirmware();
  static bool IsFirmwarePreloaded(unsigned short version) { return version >= 64 && version <= 128; }
  // At most length characters of the firmware file's base name.
  void GetFirmwareFile(unsigned short productId, char* buffer, int length);
  // The folder of the detector INI (empty when the path has none).
  void GetAlternatePath(char* buffer, size_t size);
  // The transport's firmware load; 0 on success.
  int USBLoadFile(const char* name, char* directory);
  // Refreshes the device until its pipes come back: at most 500 more tries,
  // 50 ms apart.
  bool ReconnectToCamera();
  bool USBGetPipes();
  void USBRefresh();
  int USBGetMaxPacketSize();
  unsigned int USBGetDeviceDetails(unsigned short* vendor, unsigned short* product, unsigned short* firmware,
                                   unsigned short* serial);
  int USBLoadRPDFile(char* file, TKelvoProgress* progress);
  int VerifyRPDFile(char* file);
  int USBDownload(char* data);
  int USBReadBack(int length, char* out);
  static constexpr int kReconnectTries = 500;
  static constexpr uint32_t kReconnectPauseMs = 50;
  static constexpr uint32_t kBitstreamSettleMs = 4000;

  // Identity. The model text by product id; answers the transport's
  // deprecated-driver flag (false without asking for an unknown product).
  bool PopulateUSBDevicePresent();
  const char* GetCameraModel() const { return m_cameraModel; }
  unsigned int GetDriverVersion(char* text);
  bool IsDeprecatedUSBDriver();
  unsigned int GetEEPROMID(int* id);
  unsigned int GetFirmwareDetails(int* a, int* b, int* c);
  int SetUSBFirmwareMode(int mode);
  unsigned int GetNumberUSBdevices(int* count);
  bool isUSBLibraryLoaded();
  unsigned int AllUSBdevicesRemoved();
  unsigned int OneUSBdeviceAdded();
  unsigned int KelvoVendorRequest(int request, int value, int index, int length, int direction, char* data) override;
  // Engine-FPGA registers 0x00 and 0xFF; STATUS_I2C_ERROR when either
  // cannot be read.
  unsigned int GetEngineVersionFromFPGA(unsigned char& major, unsigned char& minor) override;
  struct THardware {
    uint16_t words[4];
    uint32_t extra;
  };
  struct TUpSoftware {
    uint16_t first, second;
  };
  unsigned int GetHardware(THardware* record);
  unsigned int GetUpSoftware(TUpSoftware* record);
  // The controller program's version pair (instruction 3), kept in the
  // slot's program version entry.
  unsigned int GetUpSoftware(unsigned int* first, unsigned int* second) override;
  // Instruction 19 with the 24-byte sensor format record.
  unsigned int SetSensorFormat(const void* format);

  // Camera power of a PCIe card: state 2 asks, 1 switches on, 0 off.
  unsigned int PCICameraPower(unsigned int state, unsigned int* answer);
  bool PCICameraPowerSupported() { return m_corsalindPCIe; }
  bool CameraPowerSupported() { return m_corsalindPCIe; }
  unsigned int PowerOnCamera();
  unsigned int PowerOffCamera();
  // The last step of device initialisation: sensor compensation, the sensor
  // size from the head EEPROM and the transport's circular buffer.
  unsigned int InitializeDevice();
  // Fills the slot's entry of the connected serial numbers; always 1.
  int getActualConnectedUSB(AcqData& data);
  // Fennick heads only: re-runs the A/D calibration; answers 1.
  int RecalibrateAtoD(AcqData& data);
  // Of the head's settings and calibration work, which the start-up steps
  // above call: switch the sensor compensation on or off, and rebuild and
  // upload the timing program of the slot.
  unsigned int EnableSensorCompensation(bool on);
  virtual void UploadPatternFiles(AcqData& data);
  void InitialiseMetaData() { setSizeOfMetaData(); }
  void setSizeOfMetaData();
  bool IsFIFOFullEventSupported() override;

  // Orientation of retrieved images: flips 0 or 1, rotation 0 to 2;
  // STATUS_PARAM1_INVALID for anything else, nothing changed.
  unsigned int SetDataHFlip(int on);
  unsigned int SetDataVFlip(int on);
  unsigned int SetDataRotate(int rotate);
  unsigned int GetDataHFlip(int* on);
  unsigned int GetDataVFlip(int* on);
  unsigned int GetDataRotate(int* rotate);
  bool IsFlipSet() const { return m_hFlip != 0 || m_vFlip != 0; }
  bool IsRotateSet() const { return m_rotate != 0; }
  // The orientation as one image copy applies it, each value read once: a
  // change made while images are copied takes effect from the next image.
  struct TOrientation {
    int hFlip, vFlip, rotate;
    bool Flip() const { return hFlip != 0 || vFlip != 0; }
    bool Rotate() const { return rotate != 0; }
  };
  TOrientation Orientation() const { return {m_hFlip.load(), m_vFlip.load(), m_rotate.load()}; }

  // Pass-throughs to the transport.
  unsigned int GetVirtualDMAAddress(void*& first, void*& second);
  // The transport's two DMA buffer addresses as the camera's transfers name
  // them (0 on USB and without a transport); always STATUS_SUCCESS.
  unsigned int GetPhysicalDMAAddress(unsigned int& first, unsigned int& second);
  unsigned int GetIRQ(int& irq);
  int GetMetaDataInfo(SYSTEMTIME* start, float* time, unsigned int image);
  int GetRelativeFrameTime(unsigned long long* time, unsigned int image);
  int GetNumberMissedExternalTriggers(unsigned short* missed, unsigned int image);
  int GetIRIGData(TIRIGDataArray& data, unsigned int image);
  int GetRawMetaDataInfo(unsigned int* a, unsigned long long* b, unsigned int image);
  int GetMetaDataVersion();
  unsigned int SetWindowHandle(int window);
  // Storage mode; the PCI transport reads it when it lends its data buffer.
  // A change clears the prepared flag.
  void SetStorageMode(int mode);
  int GetStorageMode() override;
  unsigned int SetNextAddress(int* address, int a, int b, int c, int d, int e);
  unsigned int SetUserEvent(void* event);
  unsigned int UnMapPhysicalAddress();
  void FlushFIFO();
  bool IsMessagePending();
  unsigned int PostMessagePending();
  unsigned int SetTrigger() { return STATUS_SUCCESS; }
  unsigned int LockMemoryTest() { return STATUS_SUCCESS; }

  // Head EEPROM write protection: mode 1 opens the EEPROM for writing, any
  // other mode protects it. STATUS_CAMERA_NOT_RESPONDING unless a USB camera
  // with its library loaded. The guard keyword the camera's firmware expects
  // is the [System] setting "EepromGuardKeyword" (16 characters; the default
  // below when absent).
  unsigned int I2CEepromProtection(int mode) override;
  static constexpr const char* kDefaultEepromGuardKeyword = "EEPROMWRITEGUARD";
  static constexpr int kEepromGuardLength = 16;

  // Shutter: the PCI card's instruction 22 and, on engine-FPGA heads, the
  // shutter latch register. Answers the instruction's status.
  unsigned int SetShutter(AcqData& data);
  // Three-bit code of one shutter for the latch register.
  static unsigned char getShutterByte(unsigned char mode, unsigned char type, unsigned char readModeFlag);
  // The custom-mode algorithm behind SetCustomModeShutter.
  unsigned int SetCustomModeShutterImpl(bool open);

  // Operation mode, auxiliary ports and other controller commands.
  unsigned int SetOperationMode(int mode);
  unsigned int ReadAUXPort(int port, int* value);
  unsigned int WriteAUXPort(int port, int value) override;
  unsigned int SetPCIMode(int a, int b);
  unsigned int ReadyNextKinetic();
  unsigned int BaselineClamp(int on, int level);
  unsigned int ValidateRandomTracks(AcqData* data, int* tracks, int count);
  unsigned int ValidateMultiTrackScan(AcqData* data, int height, int tracks, int left, int right, int hbin, int vbin,
                                      int gap, int offset, int skip, int subFrames);
  bool IsDumpGateAvailable(AcqData* data) override;
  // Texts of 10 or more characters are not stored (the field keeps 10 bytes
  // with the terminator).
  void SetControllerCardModel(const char* text);
  const char* GetControllerCardModel() const { return m_controllerCardModel; }
  void SetSystemConfig(char* config) override;
  const char* GetSystemConfig() const { return m_systemConfig; }
  int GetFIFOLevel();
  // Stores non-zero when the camera's external I2C bus is available.
  void IsExternalI2CBusAvailable(unsigned int* available) override;
  unsigned int SetCameraStatusEnable(unsigned int mask);
  void EnableSaturationTest(bool on) { m_saturationTest = on; }
  bool TestForSaturation(unsigned int count);
  unsigned int GPIBSend(int board, short address, char* text);
  unsigned int GPIBReceive(int board, short address, char* buffer, int length);
  // The class-wide GPIB handler (null while no controller with a transport
  // lives).
  static TGpibOSHandler* GetGpibOSHandler();
  void SetTemperatureEvent(void* event) { mp_temperatureEvent = event; }
  unsigned int SetDriverEvent(void* event);
  unsigned int SetESDEvent(void* event);
  unsigned int SetAcqStatusEvent(void* event);
  unsigned int SetPhosphorEvent(void* event);
  unsigned int SetFrontEndEvent(void* event);
  unsigned int SetTECEvent(void* event);
  unsigned int SetSaturationEvent(void* event);
  bool SetWaitEvent(KelvoUtility::TKelvoEvent* event);
  unsigned int GetESDEventStatus(unsigned int* status);
  unsigned int GetCameraEventStatus(unsigned int* status);
  unsigned int GetCameraEventCount(unsigned int* first, unsigned int* second);

  // What the controller knows of the head EEPROM's layout.
  // Vernier bytes per readout speed of this camera: count of them, and
  // whether there is a set per pre-amp gain. Nothing but 0 and false unless
  // the head is of the engine-FPGA generation.
  void GetNumberVerniers(char channelType, int eepromVersion, int* count, bool* perPreAmpGain) override;
  // Bytes one vernier entry takes in the head EEPROM and the settings'
  // vernier table: 43, or 63 on Falcor Ultra heads and on Carrow LR heads
  // from structure version 42. A null total is ignored.
  void GetTotalNumberVerniers(int* total) override;
  // The head EEPROM's structure version as the controller knows it (head
  // preparation copies it).
  void SetHeadEPROMVersion(int version) { m_headEPROMVersion = version; }
  int GetHeadEPROMVersion() const { return m_headEPROMVersion; }
  // The detector INI file the controller was built with.
  const char* GetDetectorINIPath() const override;

  // SetCustomModeShutter and PrepareFalcor stay pure here: the custom shutter
  // algorithm (SetCustomModeShutterImpl) asks the exported start-up time
  // call, and the head preparation (PrepareFalcorImpl) calls the EM gain
  // set-up and the readout-speed tables (timing chip, R2 high voltage,
  // pre-horizontal clock, sensor compensation), archives above this one; the
  // slot's controller (TSlotController), which sits above them, joins each
  // operation to its algorithm.

  // Head preparation of the engine-FPGA generation: shutter latch, trigger
  // and exposure registers, the readout timing program, analogue settings,
  // gains, CDS and the newest heads' timing chip and sensor ports, in one
  // fixed order. The slot controller's PrepareFalcor hands on to it; the
  // archives it calls are all in the library.
  void PrepareFalcorImpl(AcqData& acq);
  // Drops the four exposure and delay register backups, so the next
  // exposure write sends every register again; STATUS_SUCCESS.
  unsigned int deleteObixVariables();
  // The current timing program's keep-clean time (seconds).
  float GetKeepCleanTime() const { return m_keepCleanTime; }
  // The head model and headboard revision texts the last preparation kept
  // (null before the first).
  const char* GetHeadModelCopy() const { return mp_headModelCopy; }
  const char* GetHeadboardCopy() const { return mp_hardwareVersion; }

  // The head preparation of every camera family and the parameter set-up of
  // the next acquisition. PrepareFalcor itself stays pure (see above); the
  // parameter set-up and the description live in their own archive, which
  // calls the library's version call.
  void PrepareUSBGatrix(AcqData& acq);
  int PrepareUSBICCD(AcqData& acq);
  // Turns acq into the controller's view of the next acquisition; acq reads
  // as before when it returns. STATUS_SUCCESS or the first failure.
  unsigned int SetAcquisitionParameters(AcqData& acq, bool uploadTimingProgram);

  // Analogue head settings, from the slot's settings. I2C results are not
  // looked at: a write that fails leaves the register as it was.
  // Pre-amplifier and front end of the selected readout.
  void AdjustAnaloguePreAmpGain(AcqData& acq);
  // The EM register's R2 DC level where the head lets the user trim it;
  // always 0.
  unsigned int ChangeEMRegR2DCVoltage(AcqData& acq);
  // Vertical clock amplitude VertClockAmp, by head family.
  void setVSAmplitude(AcqData& acq);
  void setVerniers(AcqData& acq);
  void setFilters(AcqData& acq);
  // Number of vertical clock amplitudes a Brevan or Carrow head offers,
  // from its reference voltage (miNumberVerticalClockVoltages).
  void GetBrevanTypeVerticalClockVoltage(AcqData& acq) override;
  // The reference voltage less VertClockAmp steps, held at 0 below.
  void setBrevanTypeVerticalClockVoltage(AcqData& acq);
  void setFalcorUltraVerticalClockVoltage(AcqData& acq);
  // The Brevan heads' camera voltages of the selected capacity; always
  // STATUS_SUCCESS.
  unsigned int SendCameraVoltages(AcqData& acq);
  // The defective columns of the detector INI's "Dud" list (the head model's
  // section, else [System]): one-based, each stored once, at most
  // kMaxDefectColumns. Always 0.
  unsigned int ReadSensorDefects(AcqData& acq);
  int GetNumberSensorDefects() const { return m_sensorDefectCount; }
  const int* GetSensorDefects() const { return m_defectColumns; }
  // ADC configuration of a USB ICCD: 0, or 0xFFFFFFFF for another camera.
  unsigned int ConfigureMAX133ADC(AcqData& acq);

  // Timing chip, clock configuration and sensor ports of the newest heads.
  bool Is16BitCDS() override;
  bool IsTimingSupported() { return ProductIn({17, 18, 26}); }
  bool IsClockConfigurationSupported() { return ProductIn({22}); }
  // Position of the selected horizontal speed among the current
  // amplifier's speeds (at most 8, increasing); false, index untouched,
  // when the speed is not among them or the selected index lies outside
  // the speed table.
  bool GetSpeedIndex(AcqData& acq, int& index);
  // Each writes nothing without its table (enable word 0) or without a
  // speed index.
  void SetupTimingChip(AcqData& acq);
  void SetupR2HV(AcqData& acq);
  void SetupPreHClock(AcqData& acq);
  // From head structure version 41: the potentiometer settings of the
  // selected amplifier; entries with device 0 are skipped.
  void SetupPotsVoltages(AcqData& acq);
  // The vertical and horizontal clock configurations when the head has
  // them. Called at initialisation and when the settings are re-read.
  void WriteClockConfigsToFPGA(AcqData& acq) override;
  // Carrow LR heads only.
  void SetupLowFreqNoiseSuppression(bool enable);
  // Port masks and direction, on heads with configurable sensor ports.
  void setupSensorPortConfiguration(AcqData& acq);
  // The port masks of each sensor half for the selected port mode, n ports
  // a half (1 to 8; none with 0, 8 above).
  void getSensorPortsAvailable(AcqData& acq, unsigned char& bottom, unsigned char& top);
  // Port mode of the controller's slot; false without its capability object,
  // the port feature or its settings.
  bool SensorAllPortsModeSelected() override;
  bool SensorDualPortsModeSelected();
  // The full-image geometry remembered for the selected port mode.
  void UpdateFullImage(int hbin, int vbin, int hstart, int hend, int vstart, int vend);
  void UpdateFullImage();

  // One-time analogue set-up of Ostrel heads.
  void PrepareOstrel(bool toviR, unsigned char usbControl) override;
  void EnableUSBControl(unsigned char value);
  void DisableAutoGain();
  // The analogue front end objects of Tovi R and Mirela heads.
  virtual void InitializeAFE() = 0;
  virtual void PrepareAFE(unsigned short vga, unsigned short pxga, unsigned short clamp) = 0;

  // Gain, CDS and pre-amp tuning of the head's analogue chain, the EM gain
  // (conversions between DAC code and real gain, range, modes, the DAC
  // writes of each family), the Brevan-type ADC calibration and first DAC
  // set-up, and the EM clock compensation and amplifier restore that follow
  // every EM gain write.

  // EM gain register value to real gain (result as RealToEM's).
  int EMToReal(AcqData& acq, int registerValue, int* realGain) override;
  // CDS sample and PAG divider counts and entries (nothing for a null
  // output or an index past the count).
  void GetNumberPAGDividers(int* n) override;
  void GetNumberCDSSamples(int* n) override;
  void GetPAGDividers(unsigned int* divider, unsigned int index) override;
  void GetCDSSamples(unsigned int* samples, unsigned int index) override;
  // The crop record and the sensor size of the settings for crop mode.
  void SetupCropMode(AcqData& acq) override;
  // First DAC set-up of Brevan, Carrow and USB Gatrix heads.
  void InitializeBrevanType(AcqData& acq) override;

  // MCP gain of intensified heads. STATUS_GATING_UNAVAILABLE on a USB camera
  // without gating; else the write's status.
  virtual unsigned int SetGain(int value);
  // STATUS_DEVICE_NOT_OPEN without the USB library, STATUS_PARAM1_INVALID
  // for a value outside the DAC's range (nothing written).
  unsigned int setUSBGain(int value);

  // The tables the EEPROM conversion hands over.
  void SetBrevanCDSControl(char control, char* referenceOffsets, char* samples, int count,
                           unsigned short* samples16) override;
  void SetCDSControl(char control, unsigned short* samples, unsigned short* dividers, unsigned char* pagOffsets,
                             unsigned char* binPagOffsets, short* digitalOffsets, short* binDigitalOffsets) override;
  // The CDS register of the current readout, by head family. A readout
  // index outside the settings' tables writes nothing.
  void AdjustCDSRegister(char control, AcqData* acq);
  void AdjustPellanCDSRegister(char control, AcqData* acq);
  void AdjustFalcorUltraCDSRegister(char control, AcqData* acq);
  void AdjustUSBGatrixCDSRegister(char control, AcqData* acq);
  void AdjustMirelaCDSRegister(char control, AcqData* acq);
  void AdjustBrevanCDSRegisterV2(char control, AcqData* acq);
  void AdjustBrevanCDSRegister(char control, AcqData* acq);
  void AdjustBrevanTypeCDSSamples(char* samples, AcqData* acq, unsigned short* samples16);
  void AdjustBrevanTypeReferenceOffset(char* offsets, AcqData* acq);
  void AdjustPAGRegisters(AcqData* acq);
  void getPAGSetting(AcqData* acq, unsigned char* select1, unsigned char* select2, int channel);
  void AdjustCDSSamples(unsigned short* samples, AcqData* acq);
  void AdjustPAGDivider(unsigned short* dividers, AcqData* acq);
  void AdjustPAGOffset(unsigned char* offsets, AcqData* acq);
  void AdjustBinPAGOffset(unsigned char* offsets, AcqData* acq);
  int getAnalogPAGOffsetIndex(AcqData* acq);
  int getDigitalPAGOffsetIndex(AcqData* acq);
  void writeDigitalPAGOffsetToFPGA(short value);
  // Written only when the entry differs from the last one the head took.
  void AdjustDigitalPAGOffset(short* table, AcqData* acq);
  // The offset that follows the EM gain; written every time. A range entry
  // of 1 or less keeps the table offset (no step can be formed from it).
  void AdjustDigitalPAGDynamicOffset(short* offsets, short* minimum, short* maximum, short* range,
                                     short* binOffsets, AcqData* acq);
  void SetBrevanTypeFilters(AcqData& acq);
  void SetMirelaTypeFilters(AcqData& acq);
  bool TestCropModeSupported(char* masterFile) override;

  // EM gain. The conversions answer 1 (value above 0), 0, -1 (readout index
  // outside the calibration table), -2 (real gain below 1) or -3 (no usable
  // calibration).
  int RealToEM(AcqData& acq, int realGain, int* registerValue) override;
  unsigned int GetEMGainRange(AcqData& acq, int* low, int* high);
  // STATUS_PARAM1_INVALID when the mode is not possible, nothing changed.
  unsigned int SetEMGainMode(AcqData& acq, int mode) override;
  void RecalculateEMGain(AcqData& acq);
  unsigned int SetEMCCDGain(AcqData& acq);
  unsigned int setEMGainLevel(AcqData& acq, int registerValue);
  unsigned int setBrevanTypeGain(int value, AcqData& acq);
  unsigned int setOstrelGain(int value, int bits);
  unsigned int setFalcorGain(int value, int bits);
  unsigned int SetBrevanGainDAC(int code);
  void GetGainRegister(unsigned char* device);
  void SetSaturationWarning(AcqData& acq);
  bool GetSaturationWarning() const { return m_saturationWarning; }
  void GetEMCCDCorrection(AcqData& acq, int* first, int* second);
  // The ADC calibration of Brevan and Carrow heads; skipped while the test
  // pattern, readout and binning are those of the last one, unless forced.
  // The outcome: 0, 1 (structure version 10 or older), 2 (the head never
  // reported the calibration done).
  void CalibrateBrevanType(AcqData& acq, bool force);
  int GetCalibrationError() const { return m_calibrationError; }
  void SetBrevanTemperatureDAC(int value);
  static constexpr int kCalibrationPolls = 100;
  static constexpr uint32_t kCalibrationPollMs = 100;
  static constexpr uint32_t kCalibrationSettleMs = 200;

  // EM clock compensation and amplifier restore.
  unsigned int setEMClockCompensation(AcqData& acq);
  unsigned int setCCDAmpRestore(AcqData& acq);
  unsigned int setPellanCCDAmpRestore(AcqData& acq);
  unsigned int setFalcorUltraAmpRestore(AcqData& acq);
  void calcAmpRestoreValue(AcqData& acq, int base, int maximum, int minimum, int steps, int& value);
  unsigned int writeAmpRestoreValue(unsigned char channel, int value);
  void getBaselineCompensationRegister(unsigned char* device);

  // Gating of intensified cameras: the PCI gated head's delay generator
  // (times, trigger, recalibration, integrate-on-chip pulse train and
  // toggle), the gate modes of every gated head, the USB gating monitor, the
  // head's warning flags, the MCP voltage read-back, the external gater and
  // the controller's damage-warning threshold instructions.

  // Delay-generator times of the PCI gated head: T0 in nanoseconds (-9999
  // leaves it unprogrammed), gate delay and width in picoseconds; a non-zero
  // optical flag turns the width into its electrical width first. Nothing is
  // written without the delay generator or on a USB gated camera. Answers
  // the status of the command write that starts the sequence.
  unsigned int SetDDGTimes(double t0, double delay, double width, unsigned int optical);
  // The integrate-on-chip pulse train of acq's gate and exposure, at most
  // maxFrequency pulses a second; stores the actual frequency and pulse
  // count in acq's IOC setting and, with writeRegisters, programs them.
  // Nothing happens while the pulse train is not in use.
  // STATUS_PARAM1_INVALID for a maximum frequency that is not a positive
  // number (nothing changed); STATUS_IOC_TIMING_ERROR when the exposure leaves no room for a single
  // pulse (actual count 0, no pulse train written); else STATUS_SUCCESS.
  unsigned int SetupIOC(double maxFrequency, AcqData& acq, bool writeRegisters);
  // The delay generator's FPGA version read at recalibration (1 until then,
  // and when the read failed).
  int GetGatrixFPGAVersion() override;
  // Arms the next integrate-on-chip train of the PCI gated head.
  void ToggleIOC(bool iocEnabled, int trigger) override;
  void SetDDGTrigger(AcqData& acq);
  // Takes the delay generator's presence from acq and, when present, has it
  // recalibrate and reads back its FPGA version.
  void RecalibrateDDG(AcqData& acq);
  // Gate mode 0 to 5 ("Fire AND Gate", "Fire only", "Direct Gate", "CW on",
  // "CW off", "DDG on"). A register takes part in the shadow or cache only
  // when its write succeeded, so a mode set again after a failure is
  // written again. STATUS_PARAM1_INVALID for another mode;
  // STATUS_GATING_UNAVAILABLE on a USB camera without gating;
  // STATUS_DEVICE_NOT_OPEN when the USB library is not loaded; else the
  // first failed write's status or STATUS_SUCCESS.
  unsigned int SetGateMode(int mode) override;
  unsigned int SetPCIGateMode(int mode);
  unsigned int SetUSBGateMode(int mode);
  unsigned int SetUSBICCDRevABGateMode(int mode);
  unsigned int SetUSBICCDRevCGateMode(int mode);
  unsigned int SetUSBGatrixGateMode(int mode);
  // The MCP gating and insertion delay bytes that the next gate-mode write
  // carries: as given on a USB gated camera, else 0 or 0xFF. STATUS_SUCCESS.
  unsigned int SetMCPGating(int value);
  unsigned int SetInsertionDelay(int value);
  // Gain, then gate mode; a refused mode answers STATUS_PARAM2_INVALID.
  unsigned int setUSBGatingValues(int gain, int mode);
  // ORs 0x08, 0x10 and 0x20 into *information for each gating monitor
  // reading inside its window; STATUS_GATING_STATUS_ERROR when any is
  // outside (the others are still read). STATUS_PARAM1_INVALID for a null
  // word.
  unsigned int USBGatingStatus(int* information);
  // Keeps the gate mode "DDG on" and channel A of the DDG Lite pulse
  // generator in step, after a change of one of them. STATUS_SUCCESS.
  unsigned int UpdateDDGLiteGateMode(AcqData& acq, bool gateModeChanged);
  // Controller instructions of the saturation warning.
  virtual unsigned int setDamageWarningThresholdValue(unsigned int threshold);
  unsigned int ThresholdCount(unsigned int* count);
  // The head's warnings; STATUS_PARAM1_INVALID for a null flag.
  unsigned int GetPhosphorStatus(bool* flag);
  unsigned int GetTECStatus(bool* flag);
  unsigned int GetFrontEndStatus(bool* flag);
  // The MCP voltage DAC as the head holds it; *dac untouched on failure.
  unsigned int GetMCPVoltage(uint32_t* dac);
  // Records the slot's external gater (board < 0 or address 0: none) and
  // hands it to the transport. Model texts "DG535", "9650A" and "DDG" give
  // types 0, 1 and 3, any other text (a null one included) type 2.
  unsigned int GaterGPIB(int board, short address, int gaterType);
  unsigned int GaterGPIB(int board, short address, const char* model);
  static int GaterTypeOfModel(const char* model);
  static void* GaterStepCallBack(void* context) {
    (void)context;
    return nullptr;
  }

  // Cooling of the slot's head. On a classic PCI card the controller program
  // owns the cooler (instructions 16, 17 and 33); on engine-FPGA heads the
  // set point goes to a DAC and the sensor comes from an ADC on the head's
  // bus, or both go through the head's temperature circuit.

  // Fills the current slot's cooler limits and the range handed to the
  // controller from the head's cooling type, its EEPROM limits and offset.
  void InitializeTemperatureControl(int coolingType, short minTemp, short maxTemp, char tempOffset) override;
  unsigned int SetTemperatureRange(int maximum, int minimum);
  void SetTemperatureControl(float readSlope, float readOffset, float writeSlope, float writeOffset) override;
  void SetTemperatureDecimalPlaces(unsigned char places) override;
  void SetTemperatureOffset(char offset) override;
  // Rate control: the set point moves at most step degrees a time while the
  // head is below shutdown. A step outside 1 to 100 becomes 10.
  unsigned int SetTemperatureRate(float step, int shutdown, bool enable) override;
  // -999 switches the cooler off. STATUS_TEMP_OUT_OF_RANGE, nothing written,
  // for a temperature outside the controller range.
  virtual unsigned int SetTemperature(int temperature);
  // The sensor in degrees (-999 when it could not be read) and, on engine
  // heads, the status the temperature thread keeps.
  virtual unsigned int GetTemperature(float* degrees);
  unsigned int GetTemperatureStatus(float* sensor, float* target, float* ambient, float* coolerVolts);
  unsigned int IsCoolerOn(int* on);
  float TempDACToDegrees(unsigned int code);
  int DegreesToTempDAC(float degrees);
  // The DAC and ADC channels by width; STATUS_I2C_TRANSFER_FAILED with no
  // traffic for a channel the head does not have or a head of another width.
  unsigned int TemperatureDACControl(int channel, int write, unsigned char* value);
  unsigned int TemperatureDACControl12bit(int channel, int write, unsigned short* value);
  unsigned int TemperatureDACControl16bit(int channel, int write, unsigned short* value);
  static unsigned char GetPellanDACTemp(float degrees);
  static float GetPellanTemp(unsigned char code);
  float getValueLimitedToRequiredDecimalPoints(double value) const;
  unsigned int CoolerInhibiter(bool inhibit);
  unsigned int CoolerInhibiterState(bool& inhibited);
  unsigned int TempTripState(bool& tripped);
  unsigned int SetAutoCooling(bool enable, float degrees);
  unsigned int GetAutoCooling(bool& enable, float& degrees);
  unsigned int TemperatureSupported(unsigned int* supported);
  int GetTemperatureStatusCode() const { return m_temperatureStatus; }
  void SetTemperatureStatusCode(int status) { m_temperatureStatus = status; }
  bool IsTemperatureRateControlOn() const { return m_temperatureRateControl; }

  // The head's temperature circuit: built once from the circuit version the
  // head EEPROM declares (version 1 is the one known). STATUS_UNSUPPORTED for
  // a later version or when the circuit exists already.
  unsigned int ConstructTemperatureCircuitObjects();
  unsigned int BuildTemperatureCircuitObjects(int version);
  void nullifyTemperatureCircuitPointers();
  void deleteTemperatureCircuitObjects();
  ITemperatureDevice* GetTemperatureDevice() { return mp_temperatureDevice; }

  // The head data store: pattern files kept compressed in a bank of EEPROM
  // chips on Falcor Ultra and Pellan CCD heads whose EEPROM enables it. The
  // controller owns every layer; the outermost one (the compress decorator)
  // serves every operation below. Each answers STATUS_UNSUPPORTED when the
  // store is not enabled or not built, STATUS_USB_ERROR when the bank fails.
  void NullifyAdditionalDataPointers();
  // Rebuilds the chain; a layer that cannot be built (a blank bank) leaves
  // the layers below it in place and the rest null.
  void SetupAdditionalDataObjects() override;
  void DestroyAdditionalDataObjects();
  bool IsAdditionalDataAvailable() const { return mp_currentPatternFileStore != nullptr; }
  bool IsAdditionalDataEnabled() const;
  unsigned int GetAdditionalDataVersionInfo(unsigned short& major, unsigned short& minor);
  // Formats the bank (an empty store) and rebuilds the chain.
  unsigned int InitialiseAdditionalDataHardware();
  // Replaces the store's contents with the pattern files of the settings'
  // channels, each verified by reading it back from the chips.
  unsigned int CopyPatternFilesToCamera(AcqData& data);
  // Writes each stored file to directory + "OCP_" + its name (the caller
  // ends directory with a separator). A name that is not a plain base name
  // fails the export; files are created without following links.
  unsigned int ExportOnCameraPatternFiles(const char* directory);
  unsigned int GetAdditionalDataPatternFileCount(unsigned short& count);
  // The index-th stored name, zero-terminated, in a buffer of more than 32
  // bytes.
  unsigned int GetAdditionalDataPatternFileName(unsigned short index, char* buffer, unsigned short size);
  // A head data store entry as a new stream that the caller owns: the entry
  // whose key is the file name and extension of path (at most 31
  // characters). Null when the store is not enabled or present for the slot,
  // the key is 32 characters or longer, or the entry cannot be read.
  std::istream* GetPatternFileStreamFromCamera(char* path) override;

  // The sensor compensation coefficients of the current amplifier, bit
  // depth, pre-amp gain and readout speed, nearest the temperature set
  // point, to the engine FPGA (two bursts, bottom and top half of the
  // ports). Nothing is written without a table or when the readout speed is
  // not in the amplifier's list.
  void writeSensorCompensationCoeffsToFPGA(AcqData& acq);
  // I2C address of the sensor compensation store on Carrow-XL heads.
  static constexpr unsigned char kSensorCompensationAddress = 0x54;

  // Sequencer upload and engine-FPGA registers.

  // Timing program upload: writes the slot's pattern and loop-block texts
  // into the camera's sequencer when they changed since the last upload
  // (nothing when they did not, or when the [System] settings switch pattern
  // loading off). wholeFirstBlock false writes at most four rows of loop
  // block 1 (an exposure change). STATUS_PATTERN_ERROR when a text does not
  // fit its area of the sequencer image: nothing is sent and the upload stays
  // due; else STATUS_SUCCESS (single register failures are not reported).
  int UploadData(bool wholeFirstBlock);
  // The older sequencer's register layout. STATUS_SUCCESS, or the status of
  // the first write when the head refused it (nothing else sent).
  int UploadToVozaPatternGenerator(bool wholeFirstBlock);
  int UploadPattern();
  int UploadFunction(int block, int firstRegister, int strobeRegister);
  // The newer sequencer's 5632-byte image, whole or area by area.
  int UploadToCyclonePatternGenerator();
  // Pattern words to a PCI card's own program (instruction 9).
  int UpLoadPattern(unsigned int* words, int count, int second);

  // Single engine-FPGA settings, each sent only when it differs from the
  // last value the camera took.
  unsigned int writeDamageWarningThresholdToFPGA(unsigned int threshold);
  unsigned int writeAmplifierTypeToFPGA(unsigned int type);
  unsigned int writeImageSizeToFPGA(unsigned int width, unsigned int height);
  // STATUS_PARAM1_INVALID for a selection above 2, nothing sent.
  unsigned int WriteADCMuxSelectToFPGA();
  void GetADCMuxStatus(unsigned int& status) const { status = m_adcMuxStatus; }
  void SetADCMuxStatus(unsigned int status) { m_adcMuxStatus = status; }
  void SetAppVersion(unsigned int first, unsigned int second, unsigned int third, unsigned int fourth);
  // The application's version; the library's own (kept from then on) while
  // none was set.
  void GetAppVersion(unsigned int& first, unsigned int& second, unsigned int& third, unsigned int& fourth);
  int GetEnableAutoHighCapacityGain() const { return m_autoHighCapacityGain; }
  void SetEnableAutoHighCapacityGain(int on) { m_autoHighCapacityGain = on; }
  unsigned int SetPhotonCounting(unsigned int first, unsigned int second, unsigned int third);
  // The whole DDG Lite record of acq, when the head carries DDG Lite; 0.
  int WriteDDGLiteSettings(AcqData& acq);

  // Exposure ring, delays, trigger and mode registers. mode is the
  // continuous-mode code (1, 2 or 3); count exposures (1 to 16, seconds);
  // actualExposures receives them as the registers hold them.
  unsigned int DoExposureTimeRegWrite(int mode, int count, float* exposures, float* actualExposures,
                                      float* minimumExposure, float* maximumExposure, float clockSpeed,
                                      float shiftSpeed, bool overlapped, int hardwareContinuousMode,
                                      bool fastSwitching);
  unsigned int SendSoftTrigger();
  // 0 when the camera is armed for a trigger (enable and arm bits set), else 1.
  unsigned int GetObixTriggerEnableStatus(int* status);
  // Fire status of an Ostrel camera: 3 firing, 4 not; 0 for other heads.
  unsigned int GetObixFireStatus(unsigned int* status) override;
  unsigned int DeleteSoftTriggerClassIfExists() override;
  void SetMinimumExposure(float seconds) { m_minimumExposure = seconds; }
  void SetMinimumExternalExposure(float seconds) { m_minimumExternalExposure = seconds; }

  // DDG Lite pulse generator of later USB ICCD heads: channels 0 to 2 (A to
  // C); times are counts of 25 ns. STATUS_UNSUPPORTED without DDG Lite,
  // STATUS_PARAM1_INVALID for a channel above 2 and STATUS_PARAM2_INVALID
  // for a null output, all without bus traffic; STATUS_USB_ERROR when a
  // transfer failed.
  unsigned int SetDDGLiteGlobalControlByte(unsigned char value);
  unsigned int SetDDGLiteControlByte(unsigned int channel, unsigned char value);
  unsigned int SetDDGLiteInitialDelayDAC(unsigned int channel, uint32_t count);
  unsigned int SetDDGLitePulseWidthDAC(unsigned int channel, uint32_t count);
  unsigned int SetDDGLiteInterPulseDelayDAC(unsigned int channel, uint32_t count);
  unsigned int SetDDGLitePulsesPerExposure(unsigned int channel, uint32_t pulses);
  unsigned int GetDDGLiteGlobalControlByte(unsigned char* value);
  unsigned int GetDDGLiteControlByte(unsigned int channel, unsigned char* value);
  unsigned int GetDDGLiteInitialDelay(unsigned int channel, float* seconds);
  unsigned int GetDDGLitePulseWidth(unsigned int channel, float* seconds);
  unsigned int GetDDGLiteInterPulseDelay(unsigned int channel, float* seconds);
  unsigned int GetDDGLitePulsesPerExposure(unsigned int channel, uint32_t* pulses);
  static int Kelvou32ToLittleEndian(uint32_t value, unsigned char* bytes);
  static uint32_t LittleEndianToKelvou32(const unsigned char* bytes);

  // The way of the slot's processing objects (count conversion, noise filter,
  // photon counting) to the engine FPGA: an adapter over this controller's
  // I2C calls, made on first use and living as long as the controller. The
  // objects are deleted with the controller when the slot shuts down.
  class IEngineI2C& GetEngineI2C();
  // Hands that adapter to those of acq's processing objects that write to
  // the engine FPGA.
  void ConnectProcessingObjects(AcqData& acq);

  // Transfer sizing and acquisition counters.

  // The acquisition as the acquisition parameter set-up records it for the
  // transfer sizing, the memory set-up and the image retrieval (the
  // time-scan field is m_timeScanField). acquisitionMode is the settings'
  // acquisition mode: 2 accumulate, 3 kinetics, 4 fast kinetics, 5 and 7 run
  // till abort. A fast-kinetics series whose split flag is not 1 arrives as
  // one transfer holding all its sub-images.
  struct TScanSettings {
    unsigned int imagePixels = 0;
    int kineticLength = 1;
    int accumulations = 1;
    int acquisitionMode = 1;
    int fastKineticsLength = 1;
    int fastKineticsSplit = 1;
    unsigned int imagesPerDriverBuffer = 1;
  };
  const TScanSettings& GetScanSettings() const { return m_scan; }

  // Images one transfer carries (at least 1), sized so that a transfer lasts
  // about m_secondsPerDMA and fits the DMA buffer, the user limit and the
  // acquisition. On a USB camera that packs several images per packet it
  // also programs the packet size and the frame total into the engine FPGA
  // and keeps the total in m_framesInUSBAcquisition. times is the
  // controller's timing record (null counts as no cycle time).
  unsigned int GetImagesPerDMA(AcqTimes* times, AcqData& data);
  // Copies image index (from 1) of the latest transfer, image-size pixels as
  // 32-bit words, to destination; in run till abort the transfer next in
  // the ring, which moves on after its last image. STATUS_NO_DATA_AVAILABLE,
  // with nothing copied, for index 0, an index beyond the transfer, no
  // driver buffer, or no transfer ready to hand out.
  unsigned int GetDMAData(int* destination, int index);

  // True when a transfer may carry several images: the transport can size
  // its DMA transfers, or the USB camera packs several images per packet. A
  // PCI card whose controller program is older than 149 carries one.
  bool IsMultipleImagesPerDMAAvailable() override;
  // The transport's DMA buffer size (MiB) in bytes, kept in m_dmaSizeBytes;
  // the transport's status, STATUS_DEVICE_NOT_OPEN without a transport.
  unsigned int GetDMASizeBYTES();
  // The buffer size follows the transport; a size given here changes nothing.
  unsigned int SetDMASizeBYTES(unsigned int bytes) {
    (void)bytes;
    return STATUS_SUCCESS;
  }
  // Most images one transfer may carry; 0 lifts the limit. Answers 1.
  int SetImagesPerDMALimit(unsigned int limit) {
    m_imagesPerDMALimit = limit;
    return 1;
  }
  unsigned int GetImagesPerDMALimit() const { return m_imagesPerDMALimit; }
  // Images per transfer as the last parameter set-up computed them.
  unsigned int GetImagesPerDMACount() const { return m_imagesPerDMA; }
  // The time one transfer should last; 0 (nothing stored) for a negative or
  // not-a-number value, else 1.
  int SetSecondsPerDMA(float seconds);
  float GetSecondsPerDMA() const { return m_secondsPerDMA; }
  // The spooling settings the acquisition memory set-up reads; the path is
  // copied (cut to the record's length), empty when null. STATUS_SUCCESS.
  struct TSpoolSettings {
    int active = 0;
    int method = 0;
    char path[240] = {};
    int count = 0;
    int value = 0;
    bool flag = false;
  };
  unsigned int SetSpool(int active, int method, const char* path, int count, int value, bool flag);
  const TSpoolSettings& GetSpoolSettings() const { return m_spool; }
  // Transfers the ring holds (m_circularBufferSize); STATUS_SUCCESS.
  unsigned int GetSizeOfCircularBuffer(int* size);
  // The transport's progress; STATUS_DEVICE_NOT_OPEN without a transport.
  unsigned int GetAcquisitionProgress(int* accumulations, int* series);
  bool IsCircularBufferAvailable();
  // Whether the camera takes I2C traffic while it acquires, by product id.
  bool IsI2CAvailableDuringAcquisition();
  // Busy-waits ms milliseconds of library time (monotonic and scaled, so a
  // step of the time of day neither stretches nor cuts the wait). Nothing
  // for zero, negative, infinite or not-a-number values. In manual time it
  // ends only when another thread moves time on.
  void Delay(float ms);

  // The acquisition as the parameter set-up records it before every prepare:
  // what the memory set-up, the scan parameters and the image retrieval
  // read. imageWidth is the binned width of the first sub-image (also the
  // extra row of a photon-counting CCD); readMode 4 is image.
  // circularBufferPointerMode 0 keeps the images in a fixed store, 1 reads
  // them straight from the transfer ring. fitsDataType 0 to 4 is the FITS
  // spool's pixel type. Fast kinetics lays all its frames into stored image
  // 1 unless the chip is virtual or the time-scan mode is on.
  struct TAcquisitionShape {
    unsigned int imageCount = 1;
    unsigned int accumulations = 1;
    unsigned int prescans = 0;
    int acquisitionMode = 1;
    int readMode = 4;
    unsigned int imageWidth = 0;
    bool photonCountingCCD = false;
    bool sixteenBitStore = false;
    unsigned int circularBufferPointerMode = 0;
    unsigned int fitsDataType = 0;
    bool virtualChip = false;
    bool timeScan = false;
    int fastKineticsTracks = 1;
    int firstSubImage[6] = {1, 1, 1, 1, 1, 1};  // left, top, right, bottom, vertical and horizontal binning
  };
  void SetAcquisitionShape(const TAcquisitionShape& shape) { m_shape = shape; }
  const TAcquisitionShape& GetAcquisitionShape() const { return m_shape; }
  // The head's defective columns (one-based, at most kMaxDefectColumns; the
  // rest are dropped); the process-wide corrector says how many it uses.
  void SetDefectColumns(const int* columns, int count);
  static constexpr int kMaxDefectColumns = 1024;

  // Records the destination image (kept, not read) and the pixels of one
  // image, all sub-images together.
  void SetAcquisitionPointer(void* image, unsigned int length) {
    mp_destinationImage = image;
    m_dataLength = length;
  }
  // Pixels of one stored image: the recorded length, plus one row of
  // imageWidth pixels for a photon-counting CCD in image read mode.
  unsigned int GetDataLength() override;

  // Builds the acquisition memory (and the spooling it asks for), flushes
  // the camera's FIFO, makes the scratch images, sends the scan parameters
  // and hands the transfer ring to the transport. STATUS_NO_ACQUISITION_SIZE
  // for an image count or data length of 0 (nothing changes);
  // STATUS_MEMORY_OR_FILE_ERROR when the memory cannot be built;
  // STATUS_SPOOL_SETUP_ERROR when a format spooler cannot start
  // (STATUS_SPOOL_INIT_REFUSED for a FITS control answering 1), its control
  // then destroyed; else the first failing step's status. The prepared flag
  // tells whether it worked.
  unsigned int PrepareAcquisition();
  // Prepares unless prepared, marks the slot acquiring, resets the
  // run-till-abort counters and starts the transport and the camera; a
  // failed start is aborted. Every start clears the prepared flag.
  unsigned int StartAcquisition();
  // Stops the camera and the transport, finishes the spooler; the
  // transport's abort result.
  unsigned int AbortAcquisition() override;
  // Releases the acquisition memory; STATUS_SUCCESS.
  unsigned int UnprepareAcquisition();
  bool IsAcquisitionPrepared() const override;
  // A setter that changes what is prepared clears the flag, so the next
  // start prepares again.
  void SetAcquisitionPrepared(bool prepared) override;
  unsigned int GetAcquiring() const { return m_acquiring; }
  // Restarts a run-till-abort acquisition before the card's or camera's
  // frame counter runs out (the transport's threads call these).
  void RestartRTA() override;
  void RestartUSBRTA() override;
  // Software start of a USB camera (register 0x1A), after a flush wait in
  // run till abort on the heads that need one.
  void SendSoftwareStart();
  // The memory set-up of the acquisition memory; null without a transport.
  TAcquisitionSetupProxy* GetAcquisitionSetup() { return mp_acquisitionSetup; }

  // The counting questions of the exported data calls over the store.
  // STATUS_NO_DATA_AVAILABLE without a store (outputs untouched) or without
  // an image (0 and 0, less 1 each while the transport reports accumulations).
  unsigned int GetNumberAvailableImages(int* first, int* last);
  // Images after the last one retrieved with recording;
  // STATUS_NO_DATA_AVAILABLE with first == last when there is none.
  unsigned int GetNumberNewImages(int* first, int* last);
  // The last stored image; STATUS_SUCCESS.
  unsigned int GetTotalNumberImagesAcquired(int* total);
  unsigned int GetSpoolProgress(int* total);
  unsigned int GetImagesInAcquisitionDataset();
  unsigned int GetNumberAccumulations() const { return m_shape.accumulations; }

  // Stored image index (from 1) as 32-bit or 16-bit values, defective columns
  // repaired, flipped and rotated as set; record makes it the last image
  // retrieved. STATUS_NO_DATA_AVAILABLE, destination untouched, for index
  // 0, an index outside the store or the fast-kinetics tracks, or no store.
  unsigned int GetData(int* destination, int index, bool record);
  unsigned int GetWordData(unsigned short* destination, int index, bool record);
  unsigned int GetWordData(int const* destination, int index) {
    (void)destination, (void)index;
    return STATUS_SUCCESS;
  }
  // The newest image of the transfer ring; STATUS_NO_DATA_AVAILABLE while it
  // holds none.
  unsigned int GetMostRecentData(int* destination);
  unsigned int GetMostRecentWordData(unsigned short* destination);
  // The engine FPGA's code of a pixel depth: 18 → 1, 20 → 2, else 0.
  static unsigned char GetBitsPerPixelIndex(int bits);
  void SetBytesPerPixel(int bytes, int bits);
  int GetPreAmpGainIndex(AcqData& data, int amplifier);
  void SetCDSTopoutValue(unsigned short value);
  void SetMetaData(int on);

  // The acquisition description the format spoolers copy into their files;
  // the parameter set-up fills it before a prepare.
  TKelvoSpoolKeys& GetSpoolKeys();
  // The format spooler control of the last prepare, of the store's pixel
  // width; null when that prepare built none (or its start failed).
  TSpoolerControl<unsigned short>* GetSpoolerControl16() const { return mp_spoolerControl16; }
  TSpoolerControl<unsigned int>* GetSpoolerControl32() const { return mp_spoolerControl32; }
  // Largest spool file of the multi-channel file and TIFF spools:
  // "MaxFileSizeMB" of the detector INI's "System" section, else the default.
  static constexpr unsigned int kDefaultKmfMaxFileSizeMB = 4096;
  static constexpr unsigned int kDefaultTiffMaxFileSizeMB = 2048;

 protected:
  // A controller with no transport, no logs and no class-wide resources: the
  // base of test doubles.
  Micro() = default;
  void Destroy();
  bool ProductIn(std::initializer_list<int> ids);
  // The configuration directory's file of that name; empty when the name
  // would leave the directory or the detector INI path has no folder.
  std::string ConfigurationFile(const char* name) const;

  // Copy of the slot's shutter settings that SetShutter took.
  struct TShutterCopy {
    unsigned char type = 1, mode = 0, customBgMode = 2, customMode = 0;
    float closingTime = 0.0f, openingTime = 0.0f;
    unsigned char externalMode = 0, externalType = 1;
  };

  // A PCI card whose controller program is older than this sends one image
  // per transfer.
  static constexpr unsigned int kFirstMultiImageProgram = 149;
  // Most images one USB packet carries (14 bits of the packet registers).
  static constexpr unsigned int kMaxImagesPerUSBPacket = 16383;
  void WriteUSBPacketRegisters(unsigned int imagesPerPacket, unsigned int frames, bool packetAligned,
                               bool lastPacketAligned);

  // Which memory the settings ask for: a fixed or ring-reading store in
  // memory, or a store that spools (the built-in chain with 32-bit or 16-bit
  // file values, or a FITS, multi-channel file or TIFF spooler).
  enum class TMemoryKind { Fixed, RamDisk, CircularBufferPointer, BuiltInSpool32, BuiltInSpool16, Fits, Kmf, Tiff, None };
  TMemoryKind ChooseMemory() const;
  unsigned int SetupAcquisitionMemory(unsigned int length);
  unsigned int AllocateOtherMemory();
  unsigned int SetScanParameters();
  void CreateAcquisitionSetup();
  void DestroyAcquisitionSetup();
  // The start and abort instructions of a PCI card.
  unsigned int SendStart(uint32_t first, uint32_t second);
  void SendAbort();
  void PulseSequencerClock();
  // The store's available images (from 1); false without a store.
  bool StoreRange(unsigned int& first, unsigned int& last);
  // A fast-kinetics series that arrives as one transfer of all its frames.
  bool FastKineticsInOneTransfer();
  // The last image of such a series, given the store's range.
  unsigned int FastKineticsFrames(unsigned int first, unsigned int last);
  template <typename D>
  unsigned int CopyStoredImage(D* destination, int index, bool record);
  template <typename D>
  unsigned int CopyNewestImage(D* destination);
  // The scratch image of that pixel width, grown to at least length pixels;
  // null when it cannot grow.
  template <typename D>
  D* Scratch(size_t length);
  template <typename D, typename S>
  unsigned int Orient(D* dst, const S* src, int w, int h, size_t count, const TOrientation& orientation);
  TSubImage FirstSubImage() const;
  int SensorWidth() const;

  // The result of a prepare whose format spooler control answered answer
  // to Initialize (kSpoolControlThrew when it could not be built).
  static unsigned int SpoolControlStatus(TMemoryKind kind, unsigned int answer);
  static constexpr unsigned int kSpoolControlThrew = ~0u;
  // Releases the memory that may spool through a control, then the controls.
  void DestroySpoolerControls();
  template <typename T>
  unsigned int SetupFormatSpool(TMemoryKind kind, unsigned int length);
  template <typename T>
  TSpoolerControl<T>*& SpoolerControlSlot();
  unsigned long long MaxSpoolFileSizeMB(unsigned int defaultMB) const;

  // The AD channel of the selected speed (0 when the index is outside the
  // tables) and its text.
  int SelectedChannel(const AcqData& acq) const;
  // The selected horizontal speed; 0 when the index lies outside the table.
  static float SelectedSpeed(const AcqData& acq);
  bool HasJKChannel(const AcqData& acq);
  // Position of the selected speed in the channel's own speed list, 0 when
  // it is not there; count receives the list's length.
  int ChannelSpeedPosition(AcqData& acq, int channel, int* count);
  // The Brevan-type reference voltage: from the camera-voltage set, or read
  // from the potentiometer.
  int BrevanTypeReferenceVoltage(AcqData& acq);
  void SetBrevanTypeVoltageCount(AcqData& acq, int reference);

  // The current readout's AD channel, or -1 when the readout index or its
  // channel lies outside the settings' tables.
  static int ReadoutChannel(const AcqData& acq);
  // The speed index of the current readout in its channel's speed list.
  static int ReadoutSpeedIndex(AcqData& acq, int channel);
  // The pre-amp index of the EM tables for speed index s.
  int EMTablePreAmpIndex(AcqData& acq, int s);
  // The EM gain register value the gain DAC takes for the current gain.
  int EMRegisterValue(AcqData& acq);
  void EngineWrite(unsigned char reg, unsigned char value);
  // The channel record of the current readout with its speed index s and
  // pre-amp index p (the amplifier restore's own with restore set); null
  // when the readout has no entry in the calibration tables.
  const ADChannel* CalibrationEntry(AcqData& acq, bool restore, int* s, int* p);
  // The amplifier restore of Carrow and Pellan CCD heads, cached once the
  // head took it.
  unsigned int WriteCCDAmpRestore(unsigned char device, unsigned char command, int value);
  // The amplifier restore value; false (value untouched) when the table
  // gives no step to interpolate with.
  bool AmpRestoreValue(AcqData& acq, int base, int maximum, int minimum, int steps, int& value);
  // Both ADCs' digital offset; the first failing write's status.
  unsigned int DigitalPAGOffsetWrite(short value);
  // Three-byte DAC command {command, high, low}; written once more when it
  // fails when repeat is set. The last write's result.
  unsigned int DacWrite(unsigned char device, unsigned char command, unsigned char high, unsigned char low,
                        bool repeat);

  bool GatrixFPGA101() { return GetGatrixFPGAVersion() == 101; }
  // The 0xFF bytes of a gate mode (0 to 5) in gater registers 2 to 7 of
  // values; the other bytes of those registers are set to 0.
  static void GaterRegisterColumn(int mode, unsigned char* values);
  // The MCP gating or insertion delay byte a caller's value stands for.
  unsigned char GatingByte(int value);

  // Writes the set point (or the cooler-off value) to the head's DAC.
  unsigned int WriteTemperatureSetPoint(bool off);

  class TAdditionalDataChips;

  struct TEngineI2CDelete {
    void operator()(class TMicroEngineI2C* adapter) const;
  };
  // The pre-amp gain the description of the acquisition carries.
  float DescribedPreAmpGain(AcqData& acq);

  // The shutter latch byte of acq, handing the shutter times its codes ask
  // for to the slot's pattern generator.
  unsigned char PrepareShutterByte(AcqData& acq);
  // The hardware-trigger facts the first preparation decides.
  void ValidateSoftTrigger(AcqData& acq);

  // Pieces of SetAcquisitionParameters, in the order it runs them.
  // Instruction 19 with the sensor format of acq (vertical figures stretched
  // by the slow-vertical factor, EM register corrections of a
  // photon-counting CCD).
  unsigned int SendSensorFormat(AcqData& acq, bool photonCountingCCD);
  // The spool record of acq handed to SetSpool. The path and the stem are
  // joined with '/'; a text that does not fit the spool record is refused
  // (STATUS_SPOOL_SETUP_ERROR, spooling switched off), never cut.
  unsigned int RecordSpool(AcqData& acq);
  // The transport's gater, step, trigger and averaging settings, then
  // instruction 25; the instruction's status.
  unsigned int SetGatingForAcquisition(AcqData& acq);
  // Output amplifier, defect correction and second ADC of the engine FPGA.
  void WriteAcquisitionFPGAOutputs(AcqData& acq);
  // The readout pattern of acq to the card (instruction 9);
  // STATUS_PATTERN_ERROR when the settings give no pattern words.
  unsigned int UploadReadoutPattern(AcqData& acq, bool photonCountingCCD);
  // Word 88 of the parameter block: the pipeline depth of the horizontal
  // speed in force, 0 when no readout speed matches it.
  static uint32_t PipelineSetting(const AcqData& acq);
  static constexpr int kParameterBlockWords = 30;
  // Steps of SetAcquisitionParameters: the retrieval flips, then the
  // acquisition description, the storage configuration and the image size
  // the engine FPGA needs.
  void SetRetrievalFlips(AcqData& acq);
  void DescribeAcquisition(AcqData& acq);

  struct TAcqTimesDelete {
    void operator()(AcqTimes* times) const;
  };
  struct TSoftTriggerDelete {
    void operator()(TSoftTriggerValidate* check) const;
  };
  // Last image written to one engine register, with the ring length it was
  // made for; empty until the first successful write.
  struct TRegisterBackup {
    std::vector<unsigned char> bytes;
    int count = 0;
  };
  // The mode byte the ring needs (written by setUpModeIfNeedBe, then with
  // the trigger enabled by enableCameraTrigger).
  unsigned char ModeByte(int mode, bool overlapped);
  unsigned int setUpModeIfNeedBe(int mode, bool overlapped, int writesToFollow);
  unsigned int enableCameraTrigger(int mode, bool overlapped);
  bool AcquisitionRuns() const;

 private:
  // The word senders of the instruction protocol. Each waits for outgoing
  // mailbox 1 before every word; false when a wait gave up. sum receives the
  // 32-bit wrapping sum of what was sent.
  bool ByteSend(const unsigned char* data, unsigned int count, uint32_t& sum);
  bool Send(const unsigned char* data, unsigned int count, uint32_t& sum);
  unsigned int Send(uint32_t word);
  // Polls until ready() holds; after m_mailboxTimeout ms counts each further
  // failed poll and gives up at kMailboxCountedPolls.
  template <typename Ready>
  bool MailboxWait(Ready ready);
  bool ReadReply(TInstruction& reply, unsigned int& status);
  bool AddressRefused(unsigned char device) const { return device == 0 || device >= 0x80; }
  bool PCIInstructions() const { return !mDemoMode && !m_usbDevicePresent; }
  // The revision letter of a USB ICCD's hardware version text is D or later.
  bool LaterICCDRevision();
  void BringHeadToRest();
  void AcquireGpibHandler();
  void ReleaseGpibHandler();

 protected:
  TProgramHeader m_programHeader;
  TShutterCopy m_shutter;
  bool m_shutterReadMode = false;
  bool m_externalShutter = false;
  unsigned char m_acquisitionMode = 1;
  // Changed by the orientation calls while another thread may copy images.
  std::atomic<int> m_hFlip{0};
  std::atomic<int> m_vFlip{0};
  std::atomic<int> m_rotate{0};
  int m_storageMode = 0;
  char m_controllerCardModel[10] = {};
  bool m_saturationTest = false;
  bool m_saturated = false;
  void* mp_temperatureEvent = nullptr;
  TSpoolSettings m_spool;
  TScanSettings m_scan;
  TAcquisitionShape m_shape;
  TAcquisitionSetupProxy* mp_acquisitionSetup = nullptr;
  void* mp_destinationImage = nullptr;
  unsigned int m_dataLength = 0;
  unsigned int m_storeLength = 0;  // pixels of one stored image, 0 while none is set up
  unsigned int m_acquiring = 0;
  int m_defectColumns[kMaxDefectColumns] = {};
  std::vector<uint32_t> m_scratch32;
  std::vector<uint16_t> m_scratch16;
  unsigned int m_scratchLength = 0;
  TSpoolerControl<unsigned short>* mp_spoolerControl16 = nullptr;
  TSpoolerControl<unsigned int>* mp_spoolerControl32 = nullptr;
  TKelvoSpoolKeys* mp_spoolKeys = nullptr;
  int m_gatrixPotGainCache = -1;
  int m_gatrixPotSpeedCache = -1;
  int m_sensorDefectCount = 0;
  bool m_dummyDefectData = false;
  char m_cdsControl = 0;
  unsigned char m_brevanReferenceOffsets[4] = {};
  unsigned char m_brevanCDSSamples[4] = {};
  unsigned short m_brevanCDSSamples16[4] = {};
  unsigned short m_cdsSamples[4] = {};
  unsigned short m_pagDividers[16] = {};
  unsigned char m_pagOffsets[16] = {};
  unsigned char m_binPagOffsets[16] = {};
  unsigned short m_cdsSamples16[16] = {};
  unsigned short m_pagDividers16[64] = {};
  short m_digitalPagOffsets[64] = {};
  short m_binDigitalPagOffsets[64] = {};
  // Register caches: they start outside every value a write can carry.
  int m_mirelaADCToggleCache = -1;
  int32_t m_digitalOffsetCache = -1;
  int64_t m_ampRestoreCache = -1;
  int64_t m_ultraAmpRestoreCache[2] = {-1, -1};
  // 1 while the EM gain DAC's select channel is at full scale.
  unsigned char m_gainState = 0;
  bool m_saturationWarning = false;
  // The analogue front ends the slot's controller makes on first need (a Tovi
  // R head's, which the EM gain tunes; a Mirela head's); deleted with the
  // controller.
  TAFE* mp_afe = nullptr;
  AFEMirela* mp_afeMirela = nullptr;
  // Test pattern, its reset request, readout index and horizontal binning of
  // the last calibration.
  int m_brevanCalibrationCache[4] = {-1, -1, -1, -1};
  bool m_temperatureRateControl = false;
  float m_temperatureRateStep = 10.0f;
  unsigned char m_temperatureDecimalPlaces = 2;
  float m_tempReadSlope = 1.0f, m_tempReadOffset = 0.0f;
  float m_tempWriteSlope = 1.0f, m_tempWriteOffset = 0.0f;
  signed char m_temperatureOffset = 0;
  // Set while a temperature trip switches the cooler off, so that switching
  // off does not read the sensor (and see the trip) again.
  bool m_tripShutdown = false;
  ITemperatureDevice* mp_temperatureDevice = nullptr;
  IReader* mp_temperatureSensorReader = nullptr;
  IWriter* mp_temperatureTargetWriter = nullptr;
  IConverter* mp_temperatureReaderConverter = nullptr;
  IConverter* mp_temperatureWriterConverter = nullptr;
  TEquationLinear* mp_temperatureReaderEquation = nullptr;
  TEquationLinear* mp_temperatureWriterEquation = nullptr;
  TAdditionalDataChips* mp_additionalDataChips = nullptr;
  class TAdditionalDataEEPROM* mp_additionalDataDevice = nullptr;
  class TAdditionalData* mp_additionalData = nullptr;
  class TAdditionalDataPatternFile* mp_patternFileStore = nullptr;
  class TAdditionalDataPatternFileDecorator* mp_patternFileDecorator = nullptr;
  class TAdditionalDataPatternFileCache* mp_patternFileCache = nullptr;
  class TAdditionalDataPatternFileCompress* mp_patternFileCompress = nullptr;
  class IAdditionalDataPatternFile* mp_currentPatternFileStore = nullptr;
  std::unique_ptr<TMicroEngineI2C, TEngineI2CDelete> mp_engineI2C;
  // The data type of the settings, recorded with the rest of the acquisition.
  int m_dataType = 1;
  // What the parameter set-up records besides m_shape, m_scan and
  // m_timeScanField (read by the description, the memory set-up and the
  // retrieval).
  int m_systemOperation = 0;
  bool m_accumulateAsSeries = false;
  int m_cosmicRayMode = 0;  // 0 none, 1 accumulations as a series, 2 series of single accumulations
  int m_storeType = 0;
  unsigned int m_imagesInCircularBuffer = 0;
  float m_exposureTime = 0.0f;  // seconds
  float m_minCalculatedExposure = 0.0f;
  int m_fastKineticsRows = 0;
  // The current timing program's keep-clean time, kept by the head preparation.
  float m_keepCleanTime = 0.0f;
  // State the controller's concerns share.
  int m_slot = 0;
  unsigned int m_appVersion[4] = {0, 0, 0, 0};
  unsigned char m_usbGateModeCache = 0xFF;
  unsigned char m_gateRegisterShadow[8] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  int m_temperatureStatus = STATUS_TEMP_OFF;
  int m_maintainCooling = 0;
  int m_calibrationError = 0;
  int m_sixteenBitTransfer = 0;
  char m_detectorIni[270] = {};
  char m_headModel[270] = {};
  bool m_acquisitionPrepared = false;
  unsigned int m_imagesPerDMA = 1;
  unsigned int m_circularBufferSize = 0;
  double m_dmaSizeBytes = 0;
  bool m_usbGatingPresent = false;
  bool m_usbDevicePresent = false;
  char m_cameraModel[260] = {};
  unsigned char m_mcpGainDacDevice = 0x2B;
  unsigned char m_gaterDevice = 0x2B;
  int m_fpgaVersion = 0;
  int m_fpgaRevision = 0;
  unsigned char m_gatrixFPGAVersion = 1;
  bool m_cropModeSupported = false;
  bool m_toviR = false;
  bool m_firePulseThread = false;
  unsigned char m_mcpGating = 0;
  unsigned char m_insertionDelay = 0;
  bool m_firmwareLoaded = false;
  bool m_afeInitialised = false;
  bool m_rtaRequiresRestart = false;
  int m_temperatureMaximum = 20;
  int m_temperatureMinimum = -80;
  int m_temperatureSetPoint = 0;
  int m_temperatureShutdown = 0;
  unsigned short m_usbFirmwareVersion = 999;
  int m_interruptVirtualised = 0;
  int* mp_driverBuffer = nullptr;
  int m_timeScanField = -1;
  Device* mp_device = nullptr;
  DevicePCI* mp_devicePCI = nullptr;
  unsigned int m_mailboxTimeout = kMailboxTimeoutMs;
  TI2CInterface* mp_i2c = nullptr;
  TI2CInterface* mp_externalI2c = nullptr;
  int m_metaDataEnabled = 0;
  unsigned char m_engineVersion = 0;
  unsigned char m_engineRevision = 0;
  char* mp_headModelCopy = nullptr;
  char m_systemConfig[4] = {};
  int m_serial = 0;
  int m_pciLocation[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  bool m_corsalind = false;
  bool m_corsalindPCIe = false;
  bool m_classicCard = false;
  unsigned int m_imagesPerDMALimit = 0x7FFFFFFF;
  float m_secondsPerDMA = 0.03f;
  TMicroAcquisitionListener* mp_listener = nullptr;
  int m_framesInUSBAcquisition = 1;
  TSDKI2CLogger* mp_i2cLogger = nullptr;
  TSDKVendorRequestLogger* mp_vendorRequestLogger = nullptr;
  unsigned char m_triggerMode = 0;
  unsigned int m_ddgPresent = 0;
  TDigitalPreAmp* mp_digitalPreAmp = nullptr;
  TSensorCompensation* mp_sensorCompensation = nullptr;
  TFullImageConfig* mp_fullImageConfig[3] = {nullptr, nullptr, nullptr};
  VRMControl* mp_vrmControl = nullptr;
  int m_vernierChannel = 1;
  // The caches start where no value can be, so the first write is sent.
  int64_t m_damageThresholdCache = -1;
  int64_t m_imageWidthCache = -1;
  int64_t m_imageHeightCache = -1;
  int64_t m_amplifierTypeCache = -1;
  unsigned int m_adcMuxStatus = 0;
  int64_t m_adcMuxCache = -1;
  int m_autoHighCapacityGain = 1;
  float m_minimumExposure = 0.0f;
  float m_minimumExternalExposure = 0.0f;
  std::unique_ptr<AcqTimes, TAcqTimesDelete> mp_acqTimes;
  std::unique_ptr<TSoftTriggerValidate, TSoftTriggerDelete> mp_softTrigger;
  TRegisterBackup m_exposureScaleBackup, m_exposureBackup, m_delayScaleBackup, m_delayBackup;

 public:
  // The head EEPROM's structure version as the controller knows it.
  int m_headEPROMVersion = 0;
  // Card flag: 1 for USB cameras and for PCI hardware of the newer card
  // code, set by the camera bring-up; the capability object reads it.
  int32_t mCardFlag = 0;
  TDualPreAmp* mp_dualPreAmp = nullptr;
  // [System] DemoMode of the detector INI, read when the controller is built:
  // nothing is sent to a PCI card, and the USB transport answers every
  // request without traffic.
  bool mDemoMode = false;
  // Nonzero when the head is of the engine-FPGA generation (the head's
  // Falcor-family flag). The camera bring-up copies it from the slot's
  // settings; the PCI transport sets it when it opens the driver and clears
  // it for a classic card.
  int m_falcorGeneration = 0;
  // The external gater of each slot, for the whole process (-1 and 0: none).
  static int microGaterBoard[kMaxCameraSlots];
  static short microGaterAddress[kMaxCameraSlots];

 private:
  char* mp_hardwareVersion = nullptr;
  bool m_holdsGpibHandler = false;

  // One GPIB handler for all controllers: made by the first, released with
  // the last.
  static TGpibOSHandler* mp_gpibOSHandler;
  static int m_gpibUsers;
};

// The controller of a camera slot (microProcessor holds it as the code below
// the controller sees it); null for a slot outside 0 to 7, an empty slot, or
// a slot that holds something other than a controller.
Micro* SlotController(int slot);

#endif
