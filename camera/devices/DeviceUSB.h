// The transport of one USB camera. It opens the camera through the
// process-wide USB device list and talks to it by vendor requests on
// endpoint 0 (the camera's command protocol: I2C access to the engine FPGA
// and EEPROMs, FIFO and engine control, status and events), bulk transfers
// and interrupt reads; it owns the memory of the acquisition memory's
// transfer ring, keeps the per-frame metadata of a series, watches for a lost
// connection and restores the camera when it comes back.
//
// Locks: the request lock guards the shared request record for a whole
// request sequence; the connection-check lock is taken before it, never
// after it. The recovery re-reads the head EEPROM, which takes the
// process-wide globalMutex, inside the connection-check lock: the order is
// connection-check lock, then globalMutex, then the request lock.
#ifndef KELVO_TRANSPORT_DEVICEUSB_H
#define KELVO_TRANSPORT_DEVICEUSB_H

#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "CameraController.h"
#include "CypressLibUsbDirect.h"
#include "Device.h"
#include "KelvoCriticalSection.h"
#include "KelvoThread.h"
#include "MetaData.h"
#include "TIRIGDataHandler.h"
#include "UsbFirmwareLoader.h"

class TSDKMetadataLogger;
namespace KelvoUtility {
class TKelvoEvent;
}

// One record a frame for the last frames of a series, a mebiframe of them,
// all zero before a series writes any. The memory comes zeroed from the
// system, untouched until written, and a new series clears only the entries
// the last one wrote: the camera's bring-up and each fresh start write none
// of the rest (26 MB for the three records).
template <typename T>
class TFrameRecords {
  static_assert(std::is_trivially_copyable<T>::value, "records are cleared and copied as bytes");

 public:
  explicit TFrameRecords(std::size_t size)
      : mData(static_cast<T*>(std::calloc(size, sizeof(T)))), mSize(mData != nullptr ? size : 0) {}
  ~TFrameRecords() { std::free(mData); }
  TFrameRecords(const TFrameRecords&) = delete;
  TFrameRecords& operator=(const TFrameRecords&) = delete;

  // No records where the memory could not be had.
  bool empty() const { return mSize == 0; }
  const T& operator[](std::size_t entry) const { return mData[entry]; }
  void Set(std::size_t entry, const T& value) {
    if (entry >= mSize) return;
    mData[entry] = value;
    if (entry >= mWritten) mWritten = entry + 1;
  }
  // Every entry reads zero again.
  void Clear() {
    if (mWritten > 0) std::memset(static_cast<void*>(mData), 0, mWritten * sizeof(T));
    mWritten = 0;
  }

 private:
  T* mData;
  std::size_t mSize;
  // Entries from here on are all zero.
  std::size_t mWritten = 0;
};

class DeviceUSB : public Device {
 public:
  // Entries of each per-frame record array: a longer series overwrites its
  // oldest frames.
  static constexpr unsigned int mTicksCircularBuffer = 1048576;
  static constexpr unsigned int kRequestDataSize = 131072;
  static constexpr int kTransferWords = 48;  // bytes per block request to the engine FPGA

  // Firmware download results: the firmware loader's, under the transport's name.
  static constexpr int USB_SUCCESS = TUsbFirmwareLoader::USB_SUCCESS;
  static constexpr int USB_HEX_CORRUPTED = TUsbFirmwareLoader::USB_HEX_CORRUPTED;
  static constexpr int USB_CANNOT_RESET_FX2 = TUsbFirmwareLoader::USB_CANNOT_RESET_FX2;
  static constexpr int USB_CANNOT_LOAD_INT_RAM = TUsbFirmwareLoader::USB_CANNOT_LOAD_INT_RAM;
  static constexpr int USB_CANNOT_LOAD_EXT_RAM = TUsbFirmwareLoader::USB_CANNOT_LOAD_EXT_RAM;
  static constexpr int USB_CANNOT_REQUEST_FX2 = TUsbFirmwareLoader::USB_CANNOT_REQUEST_FX2;
  static constexpr int USB_NOT_A_FX2 = TUsbFirmwareLoader::USB_NOT_A_FX2;
  static constexpr int USB_FX2_DIDNOT_BOOT_UP = TUsbFirmwareLoader::USB_FX2_DIDNOT_BOOT_UP;
  static constexpr int USB_CANNOT_OPEN_HEX = TUsbFirmwareLoader::USB_CANNOT_OPEN_HEX;
  static constexpr int USB_IMG_CORRUPTED = TUsbFirmwareLoader::USB_IMG_CORRUPTED;
  static constexpr int USB_FX3_DIDNOT_BOOT_UP = TUsbFirmwareLoader::USB_FX3_DIDNOT_BOOT_UP;
  static constexpr int USB_FX3_SS_RESET_OCCURRED = 250;
  static constexpr int USB_FX3_CLEAR_FIFOS = 251;
  static constexpr int USB_FX3_HARD_RESET = 255;

  DeviceUSB(ICameraController* controller, int slot);
  ~DeviceUSB() override;
  DeviceUSB(const DeviceUSB&) = delete;
  DeviceUSB& operator=(const DeviceUSB&) = delete;

  void Allocate(unsigned int*& buffer, unsigned int count) override;
  void Allocate(unsigned short*& buffer, unsigned int count) override;
  void Free(unsigned int* buffer) override;
  void Free(unsigned short* buffer) override;
  unsigned int GetCircularBufferSize(unsigned int* mebibytes) override;
  const std::atomic<unsigned int>* GetFramesBegun() override { return &mFramesBegun; }
  unsigned int GetDeviceDetails(unsigned short* vendor, unsigned short* product, unsigned short* release,
                                unsigned short* usbVersion) override;
  unsigned int ReConnect() override;
  bool IsModeSupported(eMode mode) override;
  unsigned int GetESDEventStatus(unsigned int* status) override;
  unsigned int SetAutoCooling(bool on, float temperature) override;
  unsigned int GetAutoCooling(bool& on, float& temperature) override;

  unsigned int ConfigRead(unsigned char* data, unsigned int length) override;
  unsigned int ConfigWrite(unsigned char* data, unsigned int length) override;
  unsigned int NVRAMRead(unsigned int address, unsigned char* value) override;
  unsigned int NVRAMWrite(unsigned int address, unsigned char value) override;
  unsigned int VirtualizeInt(bool on) override;
  unsigned int ConfigureDriverMemory(int first, int second) override;
  unsigned int GetNextMessage() override;
  unsigned int SetCallBack() override;
  unsigned int GetData(const int* data, int length) override;
  unsigned int GetDataPointer(int** pointer) override;
  unsigned int GetLivePointer(int** pointer) override;
  unsigned int GetBufferPointer(int** pointer) override;
  unsigned int SetStorageMode(int mode) override;
  unsigned int SetNextAddress(int* address, int a, int b, int c, int d, int e) override;
  unsigned int UnMapPhysicalAddress() override;
  unsigned int SetUserEvent(void* event) override;
  unsigned int SetDataPointer(int* pointer, int length) override;
  unsigned int SetLivePointer(const int* pointer, int length) override;
  unsigned int SetTimePointer(const int* pointer, int length) override;
  unsigned int SetBufferPointer(const int* pointer, int length) override;
  unsigned int GetAcquisitionStatus(unsigned int* status) override;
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
  unsigned int SetWindowHandle(int window) override;
  unsigned int ResendLastMessage() override;
  unsigned int SetScanParameters(const int* words, unsigned int bytes) override;
  unsigned int SetGaterStep(void* table) override;
  unsigned int SetOperationMode(unsigned int mode) override;
  unsigned int SetMetaDataTickInterval(float interval) override;
  unsigned int SetMetaData(unsigned int on) override;
  unsigned int SetTemperature(int target, int second) override;
  unsigned int SetBlockCopy(unsigned int mode) override;
  unsigned int SetTriggerMode(unsigned int mode) override;
  unsigned int SetPhotonCounting(unsigned int a, unsigned int b, unsigned int c) override;
  unsigned int SetBytesPerPixel(int bytes) override;
  unsigned int InMailBoxEmpty(int box) override;
  unsigned int OutMailBoxEmpty(int box) override;
  unsigned int SendToMailBox(int box, unsigned int value) override;
  unsigned int ReadFromMailBox(int box, unsigned int* value) override;
  unsigned int QuickSendToMailBox(int box, unsigned int value) override;
  unsigned int QuickReadFromMailBox(int box, unsigned int* value) override;
  unsigned int OpenPCIDriver() override;
  unsigned int Initialize(bool first) override;
  unsigned int SetDriverEvent(void* event) override;
  unsigned int SetESDEvent(void* event) override;
  unsigned int SetAcqStatusEvent(void* event) override;
  unsigned int SetPhosphorEvent(void* event) override;
  unsigned int SetFrontEndEvent(void* event) override;
  unsigned int SetTECEvent(void* event) override;
  unsigned int SetSaturationEvent(void* event) override;
  bool SetWaitEvent(KelvoUtility::TKelvoEvent* event) override;
  unsigned int ScatterDMAInitialize(int a, int b, int c, DMABlock* blocks) override;
  unsigned int SetSpool(int a, int b, int c, int* d, char* stem, int e, int f) override;
  unsigned int GetSpoolProgress(int* images) override;
  unsigned int GetTotalNumberImagesAcquired(int* images) override;
  unsigned int GetAcquisitionProgress(int* accumulations, int* images) override;
  unsigned int GetCurrentBuffer(int* buffer) override;
  void InitializeThreads() override;
  void StopThreads() override;
  void CloseDeviceHandle() override;
  bool GetPhosphorWarning() override;
  bool GetTECWarning() override;
  bool GetFrontEndWarning() override;
  unsigned int GetDMASize(unsigned int* size) override;
  bool GetCapability(unsigned int capability) override;
  unsigned int SetCirBuffer(TCircularBuffer* buffer) override;
  unsigned int DisableDMAandMailInt() override;
  unsigned int ReenableDMAandMailInt() override;
  unsigned int FreeKernelStorage() override;
  unsigned int AllocateKernelStorage(unsigned int a, unsigned int b, unsigned int c, unsigned int d) override;
  bool IsCircularBufferAvailable() override;
  bool SetupCircularBuffer(unsigned int pixels) override;
  unsigned int IsExternalI2CBusAvailable(unsigned int* answer) override;
  int LoadFile(const char* name, char* alternatePath) override;
  bool GetPipes() override;
  int Download(char* data, int length) override;
  int ReadBack(int length, char* out) override;
  int USBLoadRPDFile(char* file, TKelvoProgress* progress) override;
  void FlushFIFO(bool force) override;
  unsigned int I2CWrite(unsigned char device, unsigned char reg, unsigned char value) override;
  bool I2CRead(unsigned char device, unsigned char reg, unsigned char* value) override;
  unsigned int I2CBurstWrite(unsigned char device, int length, const unsigned char* data) override;
  bool I2CBurstRead(unsigned char device, int length, unsigned char* data) override;
  unsigned int I2CWriteExternal(unsigned char device, unsigned char reg, unsigned char value) override;
  bool I2CReadExternal(unsigned char device, unsigned char reg, unsigned char* value) override;
  unsigned int I2CBurstWriteExternal(unsigned char device, int length, const unsigned char* data) override;
  bool I2CBurstReadExternal(unsigned char device, int length, unsigned char* data) override;
  bool Interrupt() override;
  bool ExtraInterrupt() override;
  unsigned int GetAcquiredData(int* data, int length) override;
  int GetMaxPacketSize() override;
  unsigned int GetNumberUSBdevices(int* count) override;
  unsigned int KelvoVendorRequest(int request, int value, int index, int length, int direction, char* data) override;
  unsigned int GetProductID(int* id) override;
  unsigned int GetDriverVersion(char* text) override;
  bool IsDeprecatedUSBDriver() override;
  unsigned int GetEEPROMID(int* id) override;
  int VerifyRPDFile(char* file) override;
  unsigned int GetFirmwareDetails(int* a, int* b, int* c) override;
  unsigned int GetWarningFlags(unsigned char* flags) override;
  int SetUSBFirmwareMode(int mode) override;
  void CloseUSBDevice() override;
  void OpenUSBDevice() override;
  bool usbLibraryLoaded() override;
  void Refresh() override;
  void StopUSBEngine() override;
  void StartUSBEngine() override;
  unsigned int SignalAddOnToReadMailBoxes(int box) override;
  unsigned int WaitAddOnToReadMailBoxes() override;
  unsigned int SignalMailBoxRead() override;
  int GetMetaDataInfo(SYSTEMTIME* start, float* time, unsigned int image) override;
  int GetMetaDataInfoAvailable(unsigned int* a, unsigned int* b) override;
  int GetRelativeFrameTime(unsigned long long* time, unsigned int image) override;
  int GetNumberMissedExternalTriggers(unsigned short* missed, unsigned int image) override;
  int GetIRIGData(TIRIGDataArray& data, unsigned int image) override;
  int GetRawMetaDataInfo(unsigned int* a, unsigned long long* b, unsigned int image) override;
  unsigned int GetCameraEventCount(unsigned int* first, unsigned int* second) override;
  unsigned int GetCameraEventStatus(unsigned int* status) override;
  unsigned int SetCameraStatusEnable(unsigned int mask) override;
  void SetUSBFirePulseThreadRequired(bool required) override;
  bool GetUSBFirePulseThreadRequired() override;
  int GetFIFOLevel() override;
  int GetMetaDataVersion() override;
  void SetSizeOfMetaData(unsigned int bytes) override;
  int GetSizeOfMetaData() override;
  bool IsFX3Device(unsigned short product) override;
  unsigned int SetCustomModeShutter(bool open) override;

  // Engine FPGA commands.
  void FlushLargeFIFO();
  void ReleaseFIFO();
  void FlushSmallFIFO();
  void ForcePacketEnd();
  void ClearByteCount();
  void ResetInterruptErrorCount();
  void ResetMetaData();
  bool IsFIFOFull();
  unsigned int ResetFX2(unsigned char value);

  // Bulk transfers; the pipe argument is not used (the device list picks the
  // endpoints).
  bool BulkTransferIn(int pipe, char* data, unsigned int length, unsigned int* received, unsigned int endpoint);
  bool BulkTransferOut(int pipe, char* data, unsigned int length);

  // The acquisition threads of the slot (started by InitializeThreads).
  // One transfer of frames read and stored into the transfer ring.
  void ProcessIntoCircularBuffer();
  // The chunked bulk read of a transfer: true when every chunk was read;
  // received counts the bytes that arrived, and the read stops at the first
  // short chunk.
  bool readInterruptData(unsigned int timeout, void* data, unsigned int bytes, unsigned int* received,
                         unsigned int endpoint);
  // One step of the reset-check thread.
  void ESDInterrupt();
  unsigned int GetScanNumber() const { return mFramesReceived; }
  bool IsThread() const { return mThreadsRun; }
  bool IsReading() const { return mReading; }
  bool HasResetOccurred() const { return mCommunicationLost; }
  // Posts a message code to the slot's message thread.
  void PostMessage(int code);
  // The message thread's step for codes 1 and 2.
  void ProgressStep();
  // Whether the message thread has finished (it sets this as its last act).
  bool MessageThreadFinished() const;

  // The connection check: 1 when the camera has just been found missing,
  // else 0 (restoring the camera when it has come back).
  int HasSsResetOccurred();

  // Decodes the metadata packet of one frame and records it; the decoder's
  // result (0 decoded).
  unsigned int RecordFrameMetaData(const unsigned char* frame);

  // FX3 operations offered for tools.
  unsigned int FX3Write(int value, int index, int request);
  unsigned int FX3Read(unsigned char* value);
  unsigned int ClearFX3FIFO();
  unsigned int FX3HardReset();
  int bOpenDriver(void** handle, char* name);

  // State the data path and the tests read.
  KelvoUSBHandle Handle() const { return mHandle; }
  unsigned int RingSize() const { return mRingSize; }
  unsigned int RingPixelWidth() const { return mRingPixelWidth; }
  unsigned int TransferSize() const { return mTransferSize; }
  unsigned int DataLength() const { return mDataLength; }
  bool NativeOrder() const { return mNativeOrder; }
  bool CommunicationLost() const { return mCommunicationLost; }
  unsigned int BulkTimeOut() const { return mDelay + 5000; }
  unsigned int MaxBulkRead() const { return mMaxBulkRead; }
  KelvoUtility::TKelvoEvent* AcquisitionEvent() const { return mAcquisitionEvent.get(); }
  KelvoUtility::TKelvoEvent* StatusEvent() const { return mStatusEvent.get(); }
  MetaData& Parser() { return *mMetaData; }

 private:
  // One request through the shared record (the caller holds the request
  // lock): skipped and reported done in demo mode and while the camera is
  // off the bus.
  bool VendorRequest(unsigned short length, unsigned int* transferred, char* data);
  // Fills the shared record and sends it.
  bool Request(uint8_t request, uint8_t direction, uint16_t value, uint16_t index, unsigned short length,
               char* data);
  bool DemoMode() const { return mController != nullptr && mController->IsDemoMode(); }
  bool I2CWriteLocked(unsigned char device, unsigned char reg, unsigned char value);
  bool Acknowledged(bool retry);
  bool IsEepromDevice(unsigned char device);
  bool IsLargeEepromDevice(unsigned char device);
  bool IsEventCamera() const;
  int ProductID() const;
  void ProcessMetaData();
  // Both with mStampLock held.
  bool InRange(unsigned int image, int* availability);
  int AvailableLocked(unsigned int* first, unsigned int* last);
  // Reads the data-ready endpoint; true when one byte arrived.
  bool ReadInterruptByte(unsigned char* byte);
  void UpdateWarnings();
  // Clears one of the events the data and second-interrupt threads wait on,
  // unless the threads are being stopped: a clear that came after
  // StopThreads set it would put a thread back to sleep, and its join (and
  // with it the shut-down) would wait for good.
  void ClearThreadEvent(KelvoUtility::TKelvoEvent& event);
  // Stores the whole frames of a transfer into the ring, at most limit of
  // them.
  void StoreTransfer(const unsigned char* data, unsigned int received, unsigned int frameBytes, unsigned int limit);
  static void USBThread(DeviceUSB* device);
  static void ExtraInterruptThread(DeviceUSB* device);
  static void USBMessageRoutine(DeviceUSB* device);
  static void ESDInterruptThread(DeviceUSB* device);

  unsigned char mOstrel[kMaxCameraSlots] = {};
  std::unique_ptr<unsigned char[]> mRing;
  unsigned int mRingSize = 0;
  timeval mAcquisitionStart{};
  timeval mFirstFrameTime{};
  unsigned int mLastImageSlot = 0;
  _VENDOR_OR_CLASS_REQUEST_CONTROL mRequest{};
  std::vector<char> mRequestData;
  KelvoUSBHandle mHandle = -1;
  std::unique_ptr<KelvoUtility::TKelvoEvent> mAcquisitionEvent;
  std::unique_ptr<KelvoUtility::TKelvoEvent> mStatusEvent;
  unsigned int mDataLength = 0;
  unsigned int mTransferSize = 0;
  std::vector<unsigned char> mTransferBuffer;
  bool mNativeOrder = false;
  // Per-frame records.
  // The per-frame records are written by the data thread as frames arrive
  // and read by callers' threads: one lock for both.
  mutable std::mutex mStampLock;
  TFrameRecords<uint64_t> mTickStamps{mTicksCircularBuffer};
  TFrameRecords<uint16_t> mMissedTriggers{mTicksCircularBuffer};
  TFrameRecords<TIRIGDataArray> mIRIGCodes{mTicksCircularBuffer};
  uint64_t mFirstTick = 0;
  std::atomic<unsigned int> mLastFrameNumber{0};
  // The latest packet's version, control word and FIFO level: the data
  // thread decodes them from each frame while callers ask for the version
  // and the FIFO level, so each is read and written whole on its own.
  std::atomic<uint16_t> mMetaDataVersion{0};
  std::atomic<uint16_t> mMetaDataWord{0};
  std::atomic<uint32_t> mFIFOLevel{0};
  float mTickInterval = 25.0f;
  std::atomic<bool> mPhosphorWarning{false};
  std::atomic<bool> mTECWarning{false};
  std::atomic<bool> mFrontEndWarning{false};
  unsigned int mRingImages = 0;
  unsigned int mRingPixelWidth = 0;
  std::unique_ptr<MetaData> mMetaData;
  std::unique_ptr<TSDKMetadataLogger> mMetaDataLogger;
  std::atomic<unsigned int> mFramesReceived{0};
  // Frames whose storing into the ring has begun: raised before each frame
  // reaches its slot, so that a reader of a slot can tell it was reused.
  std::atomic<unsigned int> mFramesBegun{0};
  std::atomic<bool> mThreadsRun{false};
  std::atomic<bool> mIdle{true};
  std::atomic<bool> mReading{false};
  std::atomic<bool> mCommunicationLost{false};
  bool mFirePulseThreadRequired = false;
  KelvoUtility::TKelvoFunctionThread<DeviceUSB*> mDataThread, mExtraThread, mMessageThread, mResetThread;
  bool mThreadsStarted = false;
  bool mFreshStart = true;
  KelvoUtility::TKelvoCriticalSection mRequestLock;
  KelvoUtility::TKelvoCriticalSection mConnectionLock;
  unsigned int mPhotonCounting[3] = {};
  unsigned int mBytesPerPixel = 2;
  unsigned int mMaxBulkRead = 0xFFFFFFFFu;
  std::vector<int> mKernelData, mKernelLive, mKernelBuffer;
  ICameraController* mController;
};

#endif
