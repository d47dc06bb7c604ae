// The Device of a camera slot whose camera hangs on a PCI controller card:
// the card's driver node and mapped DMA storage, its mailboxes, registers,
// ports and NVRAM as primitives for the controller, acquisition set-up and
// status, and one signal thread per card that turns the driver's
// notifications into the running image count.
#ifndef KELVO_TRANSPORT_DEVICEPCI_H
#define KELVO_TRANSPORT_DEVICEPCI_H

#include <atomic>

#include "Device.h"
#include "KelvoThread.h"

// A forward declaration is enough here because the header uses only a pointer to this type; code
// that calls through Driver() needs the full definition.
class TPCIDeviceDriver;

// One entry of the scatter-DMA block list.
struct DMABlock {
  // Held in an unsigned int, so where that is 32 bits wide a block cannot describe an address at
  // or above 4 GiB.
  unsigned int address;
  unsigned int length;
};

// Results of the mailbox and driver primitives, tested by the controller.
constexpr unsigned int PCI_REGISTER_FAILED = 100;
// The register, mailbox and set-up failures have distinct values, so they can share one unsigned
// int return and a caller can still tell a full box from an empty one or from a failed access.
constexpr unsigned int PCI_MAILBOX_FULL = 101;
constexpr unsigned int PCI_MAILBOX_EMPTY = 102;
constexpr unsigned int PCI_MAILBOX_BAD_NUMBER = 103;
constexpr unsigned int PCI_MAILBOX_READ_FAILED = 104;
constexpr unsigned int PCI_MAILBOX_WRITE_FAILED = 105;
constexpr unsigned int PCI_SIGNAL_SETUP_FAILED = 302;
constexpr unsigned int PCI_DMA_LOCK_FAILED = 303;

// Overrides with a body in this class are fixed answers: they touch neither the card nor the state
// below, and they leave output arguments exactly as passed in. A caller must therefore preset
// those outputs or not read them. Overrides that end in a semicolon are defined outside the class
// and do the real work on the private state.
class DevicePCI : public Device {
 public:
  DevicePCI(ICameraController* controller, int cameraIndex);
  ~DevicePCI() override;
  // Copying is forbidden because the object holds a thread and raw pointers to mapped storage; a
  // copy would refer to the same mapping and would have no thread of its own.
  DevicePCI(const DevicePCI&) = delete;
  DevicePCI& operator=(const DevicePCI&) = delete;

  // The pointer is taken by reference so that the call can replace the caller's own pointer; its
  // element type selects the overload.
  void Allocate(unsigned int*& buffer, unsigned int count) override;
  void Allocate(unsigned short*& buffer, unsigned int count) override;
  // Free does nothing for either element type: no memory is released and the caller's pointer is
  // not cleared, so it must not be taken as the end of a buffer's life.
  void Free(unsigned int*) override {}
  void Free(unsigned short*) override {}
  unsigned int GetCircularBufferSize(unsigned int* mebibytes) override;

  unsigned int ConfigRead(unsigned char*, unsigned int) override;
  unsigned int ConfigWrite(unsigned char*, unsigned int) override;
  unsigned int NVRAMRead(unsigned int address, unsigned char* value) override;
  unsigned int NVRAMWrite(unsigned int address, unsigned char value) override;
  unsigned int VirtualizeInt(bool skipLock) override;
  unsigned int ConfigureDriverMemory(int a, int b) override;
  unsigned int GetNextMessage() override;
  unsigned int SetCallBack() override;
  unsigned int GetData(const int*, int) override;
  unsigned int GetDataPointer(int** pointer) override;
  unsigned int GetLivePointer(int** pointer) override;
  unsigned int GetBufferPointer(int** pointer) override;
  unsigned int SetStorageMode(int) override;
  unsigned int SetNextAddress(int*, int, int, int, int, int) override;
  unsigned int UnMapPhysicalAddress() override;
  unsigned int SetUserEvent(void*) override;
  unsigned int SetDataPointer(int* pointer, int count) override;
  // The element type of the buffer picks the overload, so a cast at the call site changes which
  // one runs. The class has a single mDataPointer field, of type int*, and no separate field for
  // the unsigned types.
  unsigned int SetDataPointer(unsigned int* pointer, int count);
  unsigned int SetDataPointer(unsigned short* pointer, int count);
  unsigned int SetLivePointer(const int*, int) override;
  unsigned int SetTimePointer(const int*, int) override;
  unsigned int SetBufferPointer(const int*, int) override;
  unsigned int GetAcquisitionStatus(unsigned int* state) override;
  unsigned int StartAcquisition() override;
  unsigned int DevirtualizeInt() override;
  unsigned int GetVxDVersion(unsigned int* version) override;
  unsigned int GetVxDStatus(void* status) override;
  unsigned int AbortAcquisition() override;
  unsigned int UnlockMemory() override;
  unsigned int Reset() override;
  unsigned int ResetMicro() override;
  unsigned int ResetMailAndFifos() override;
  unsigned int Inport(unsigned int port, unsigned int* value) override;
  unsigned int Inportb(unsigned int port, unsigned int* value) override;
  unsigned int Outport(unsigned int port, unsigned int value) override;
  unsigned int Outportb(unsigned int port, unsigned int value) override;
  unsigned int TemperatureSupported(unsigned int* answer) override;
  unsigned int SetWindowHandle(int) override;
  unsigned int ResendLastMessage() override;
  unsigned int SetScanParameters(const int* words, unsigned int bytes) override;
  unsigned int SetGaterStep(void*) override;
  unsigned int SetOperationMode(unsigned int mode) override;
  unsigned int SetMetaDataTickInterval(float) override;
  unsigned int SetMetaData(unsigned int) override;
  unsigned int SetTemperature(int target, int second) override;
  unsigned int SetBlockCopy(unsigned int) override;
  unsigned int SetTriggerMode(unsigned int mode) override;
  unsigned int SetPhotonCounting(unsigned int a, unsigned int b, unsigned int c) override;
  unsigned int SetBytesPerPixel(int) override;
  unsigned int InMailBoxEmpty(int box) override;
  unsigned int OutMailBoxEmpty(int box) override;
  unsigned int SendToMailBox(int box, unsigned int value) override;
  // The word read goes to *value and the outcome to the return value. Keeping them apart matters
  // because a message could itself be 102, which as a result means that the box is empty.
  unsigned int ReadFromMailBox(int box, unsigned int* value) override;
  unsigned int QuickSendToMailBox(int box, unsigned int value) override;
  unsigned int QuickReadFromMailBox(int box, unsigned int* value) override;
  unsigned int OpenPCIDriver() override;
  unsigned int Initialize(bool skipLock) override;
  unsigned int SetDriverEvent(void*) override;
  unsigned int SetESDEvent(void*) override;
  unsigned int SetAcqStatusEvent(void* event) override;
  unsigned int SetPhosphorEvent(void*) override;
  unsigned int SetFrontEndEvent(void*) override;
  unsigned int SetTECEvent(void*) override;
  unsigned int SetSaturationEvent(void* event) override;
  bool SetWaitEvent(KelvoUtility::TKelvoEvent* event) override;
  unsigned int ScatterDMAInitialize(int a, int b, int c, DMABlock* block) override;
  unsigned int SetSpool(int active, int method, int, int*, char* stem, int, int) override;
  unsigned int GetSpoolProgress(int* images) override;
  unsigned int GetTotalNumberImagesAcquired(int* images) override;
  unsigned int GetAcquisitionProgress(int* accumulations, int* images) override;
  unsigned int GetCurrentBuffer(int* index) override;
  // The signal thread is not governed by this pair. Both are empty, so calling StopThreads neither
  // sets mTerminating nor waits for mSignalThread.
  void InitializeThreads() override {}
  void StopThreads() override {}
  void CloseDeviceHandle() override;
  // The three warning queries give false whatever the state of the camera, so polling them cannot
  // detect a change.
  bool GetPhosphorWarning() override { return false; }
  bool GetTECWarning() override { return false; }
  bool GetFrontEndWarning() override { return false; }
  unsigned int GetDMASize(unsigned int* size) override;
  bool GetCapability(unsigned int id) override;
  unsigned int SetCirBuffer(TCircularBuffer* buffer) override;
  unsigned int DisableDMAandMailInt() override;
  unsigned int ReenableDMAandMailInt() override;
  unsigned int FreeKernelStorage() override;
  unsigned int AllocateKernelStorage(unsigned int size, unsigned int, unsigned int, unsigned int) override;
  bool IsCircularBufferAvailable() override;
  // Accepts any size, drops it and returns true without allocating anything.
  bool SetupCircularBuffer(unsigned int) override { return true; }
  unsigned int IsExternalI2CBusAvailable(unsigned int* answer) override;
  int LoadFile(const char*, char*) override { return 0; }
  bool GetPipes() override { return false; }
  int Download(char*, int) override { return 0; }
  int ReadBack(int, char*) override { return 0; }
  int USBLoadRPDFile(char*, TKelvoProgress*) override { return 0; }
  void FlushFIFO(bool) override {}
  unsigned int I2CWrite(unsigned char, unsigned char, unsigned char) override;
  // Gives false and leaves the output byte untouched, as does I2CBurstRead, so code that writes
  // and then reads back has no data to compare.
  bool I2CRead(unsigned char, unsigned char, unsigned char*) override { return false; }
  unsigned int I2CBurstWrite(unsigned char, int, const unsigned char*) override;
  bool I2CBurstRead(unsigned char, int, unsigned char*) override { return false; }
  // For the external bus all four transfers are fixed: writes send nothing and return 0, reads
  // return false and fill nothing.
  unsigned int I2CWriteExternal(unsigned char, unsigned char, unsigned char) override { return 0; }
  bool I2CReadExternal(unsigned char, unsigned char, unsigned char*) override { return false; }
  unsigned int I2CBurstWriteExternal(unsigned char, int, const unsigned char*) override { return 0; }
  bool I2CBurstReadExternal(unsigned char, int, unsigned char*) override { return false; }
  bool Interrupt() override { return false; }
  bool ExtraInterrupt() override { return false; }
  unsigned int GetAcquiredData(int*, int) override;
  int GetMaxPacketSize() override { return 0; }
  unsigned int GetNumberUSBdevices(int* count) override;
  unsigned int KelvoVendorRequest(int, int, int, int, int, char*) override { return 0; }
  unsigned int GetProductID(int* id) override;
  // Returns 0 with the text buffer unwritten, so a caller that prints the buffer must have put a
  // terminated string in it first.
  unsigned int GetDriverVersion(char*) override { return 0; }
  bool IsDeprecatedUSBDriver() override { return false; }
  unsigned int GetEEPROMID(int* id) override;
  int VerifyRPDFile(char*) override { return 0; }
  unsigned int GetFirmwareDetails(int* a, int* b, int* c) override;
  unsigned int GetWarningFlags(unsigned char* flags) override;
  int SetUSBFirmwareMode(int) override { return 0; }
  void CloseUSBDevice() override {}
  void OpenUSBDevice() override {}
  bool usbLibraryLoaded() override { return false; }
  void Refresh() override {}
  void StopUSBEngine() override {}
  void StartUSBEngine() override {}
  unsigned int SignalAddOnToReadMailBoxes(int mask) override;
  unsigned int WaitAddOnToReadMailBoxes() override;
  unsigned int SignalMailBoxRead() override;
  bool IsModeSupported(eMode mode) override;
  // The metadata getters return 1, unlike stubs such as LoadFile that return 0. Callers have to
  // test this before using a time or count, since no output is filled in.
  int GetMetaDataInfo(SYSTEMTIME*, float*, unsigned int) override { return 1; }
  int GetMetaDataInfoAvailable(unsigned int*, unsigned int*) override { return 1; }
  int GetRelativeFrameTime(unsigned long long*, unsigned int) override { return 1; }
  int GetNumberMissedExternalTriggers(unsigned short*, unsigned int) override { return 1; }
  int GetIRIGData(TIRIGDataArray&, unsigned int) override { return 1; }
  int GetRawMetaDataInfo(unsigned int*, unsigned long long*, unsigned int) override { return 1; }
  unsigned int GetCameraEventCount(unsigned int*, unsigned int*) override;
  unsigned int GetCameraEventStatus(unsigned int* status) override;
  unsigned int SetCameraStatusEnable(unsigned int mask) override;
  void SetUSBFirePulseThreadRequired(bool) override {}
  bool GetUSBFirePulseThreadRequired() override { return false; }
  unsigned int GetVirtualDMAAddress(void*& first, void*& second) override;
  // Physical addresses come back as unsigned int, the same width as DMABlock::address, whereas
  // GetVirtualDMAAddress hands out full pointers. The two kinds are not interchangeable where
  // pointers are 64 bits wide.
  void GetPhysicalDMAAddress(unsigned int& first, unsigned int& second) override;
  unsigned int GetIRQ(int& irq) override;
  int GetFIFOLevel() override { return 0; }
  int GetMetaDataVersion() override { return 0; }
  void SetSizeOfMetaData(unsigned int) override {}
  int GetSizeOfMetaData() override { return 0; }
  bool IsFX3Device(unsigned short) override { return false; }
  unsigned int SetCustomModeShutter(bool open) override;

  // These four return plain ints that start at 0, so 0 is also the answer before a location has
  // been stored. They take no lock, so a store must be complete before another thread reads them.
  int GetSlot() const { return mSlot; }
  int GetBus() const { return mBus; }
  int GetDevice() const { return mDevice; }
  int GetFunction() const { return mFunction; }
  // The atomic load lets one thread test the flag while another sets it, with no lock.
  bool IsTerminating() const { return mTerminating.load(); }
  // Blocks until the card has a notification (or the transport closes).
  void WaitForDriverEvent();

 private:
  // Static, because the thread wrapper is instantiated for a single int argument. It receives a
  // camera number and no this pointer, so it can reach the object only by way of that number.
  static void SignalThread(int camera);
  void SignalLoop();
  void HandleProgress();
  // The register content goes to *value and the outcome to the return value, so a content of 100
  // is not mistaken for PCI_REGISTER_FAILED.
  unsigned int CheckedOpregRead(unsigned long reg, unsigned long* value);
  // Polls register 16 until done(value); 100 on a refused read or time-out.
  template <typename Done>
  unsigned int PollHandshake(Done done);
  // Types 1 and 2 count as newer; 0, 3 and any other value count as older. A new card type
  // therefore gets the older treatment until it is added here. mCardType is inherited.
  bool NewerCard() const { return mCardType == 1 || mCardType == 2; }
  // Const, yet the pointer it returns is not to const, so const members can still make driver
  // calls that change the driver's state.
  TPCIDeviceDriver* Driver() const;
  void SendGaterCommands();

  // The one pointer member with no default value, so the constructor has to set it.
  ICameraController* mController;
  unsigned int mLockedFirst = 0;
  unsigned int mLockedSecond = 0;
  unsigned int mLockedSize = 0;
  int mDriverOpen = 0;
  // Starts true, so a new object is in the skipping state until this is changed; VirtualizeInt and
  // Initialize both take a skipLock argument.
  bool mSkipDMALock = true;
  int* mDataPointer = nullptr;
  unsigned int mKernelStorageSize = 0;
  // Address and length describe one mapping and must change together, or a later use would pair
  // the address with the length of another mapping. Null and 0 are the unmapped state.
  void* mMappedStorage = nullptr;
  unsigned int mMappedLength = 0;
  bool mSignalMode = false;
  std::atomic<bool> mTerminating{false};
  // Declared after mTerminating and the storage fields on purpose of lifetime: members are
  // destroyed in reverse order, so the thread object goes first, while the flag and pointers above
  // still exist.
  KelvoUtility::TKelvoFunctionThread<int> mSignalThread;
  int mSlot = 0, mBus = 0, mDevice = 0, mFunction = 0;
};

#endif
