// The abstract camera transport. Each camera slot's controller owns one
// Device (USB or PCI) and reaches its hardware only through these
// operations; the acquisition memory borrows the transfer-ring memory
// through the allocator base. Both transports implement every operation, the
// one that has no use for it answering with a fixed value, so that the
// controller gets the same answers from either.
#ifndef KELVO_TRANSPORT_DEVICE_H
#define KELVO_TRANSPORT_DEVICE_H

#include <pthread.h>

#include <atomic>
#include <mutex>

#include "CircularBufferAllocator.h"
#include "SlotState.h"

class ICameraController;
class ITransportController;
class Device;
class TKelvoProgress;
struct SYSTEMTIME;
struct DMABlock;
class TIRIGDataArray;
namespace KelvoUtility {
class TKelvoEvent;
}

// Per-camera state that the transports' background threads read.
//
// What guards each field. The controller's setters write on the caller's
// thread, under the process-wide mutex but with no lock that the transports'
// threads (the PCI signal thread, the USB message and interrupt threads) take,
// and those threads read while an acquisition runs; so every field either
// thread side reads is atomic, each read on its own. A reader therefore sees
// each value as one setter left it, never a torn one; values that belong
// together (scan words, gate times) may come from two successive setter
// calls when a setter runs during an acquisition, which the controller does
// not do for the scan values.
//   imagesDone, accumulationsDone   written by the transports' threads; read
//                                   by the progress queries and the spooling
//   scan values (accumulations, seriesLength, acquisitionMode,
//   imagesPerTransfer), operationMode, kineticWait, trigger, gaterType,
//   iocEnabled, averagingFilterMode, variableStep*
//                                   written by the setters; read by the
//                                   threads (the gate fix-up reads gaterType,
//                                   seriesLength, trigger, iocEnabled)
//   controller, device, waitEvent, productID
//                                   set by the transport's constructor and
//                                   SetWaitEvent; read by the threads
//   gater board and address, the gate times and their flags
//                                   written by the setters; read on the
//                                   caller's thread when an acquisition starts.
//                                   SetGater stores the times before the flag
//                                   that selects them.
// Transport state added here later follows the same rule: atomic when a
// thread reads what the caller's side writes, or a std::mutex of the
// transport when several values must be read as one.
struct THREADINFO {
  std::atomic<int> imagesDone;
  std::atomic<int> accumulationsDone;
  std::atomic<int> gaterBoard;
  std::atomic<int> productID;
  std::atomic<short> gaterAddress;
  std::atomic<double> gateDelayPs;
  std::atomic<double> gateWidthPs;
  std::atomic<int> gateDelayNs;
  std::atomic<int> gateSecondNs;
  std::atomic<int> gateWidthNs;
  std::atomic<int> gaterType;
  std::atomic<int> kineticWait;
  std::atomic<int> accumulations;
  std::atomic<int> seriesLength;
  std::atomic<int> acquisitionMode;
  std::atomic<int> imagesPerTransfer;
  std::atomic<int> operationMode;  // 5: gated acquisition
  std::atomic<int> variableStepMode;
  std::atomic<double> variableStepCoefficients[2];
  std::atomic<ITransportController*> controller;
  std::atomic<Device*> device;
  std::atomic<int> trigger;
  std::atomic<int> averagingFilterMode;
  std::atomic<unsigned char> iocEnabled;
  std::atomic<unsigned char> gateTimesInPs;  // which of the two gate-time copies is current
  std::atomic<unsigned char> opticalWidthEnabled;
  std::atomic<KelvoUtility::TKelvoEvent*> waitEvent;
  // USB transport: frames carry a metadata packet; camera status reporting
  // bits 0 and 1; the last camera-status byte; run-till-abort restarts.
  std::atomic<unsigned int> metaDataOn;
  std::atomic<unsigned int> statusReportBits[2];
  std::atomic<unsigned int> cameraStatus;
  std::atomic<unsigned int> runTillAbortCounter;
  std::atomic<void*> driverEvent;  // recorded for the controller; nothing waits on it
  std::atomic<void*> esdEvent;

  // Gate delay in picoseconds as the consumers take it.
  double CurrentGateDelayPs() const { return gateTimesInPs ? gateDelayPs.load() : gateDelayNs * 1000.0; }
  double CurrentGateWidthPs() const { return gateTimesInPs ? gateWidthPs.load() : gateWidthNs * 1000.0; }
  // Hook for an external delay generator at the start of an acquisition;
  // no generator is driven from here.
  void SetDelayGenerator(double delay, double width, int mode);
};

// Transfer-ring bookkeeping of one camera.
struct CIRBUFFERINFO {
  TCircularBuffer* buffer;
  KelvoUtility::TKelvoEvent* messageEvent;  // never registered by either transport
  unsigned int* data;                       // ring memory, images back to back
  unsigned int ringImages;
  unsigned int pixelsPerImage;
  KelvoUtility::TKelvoEvent* imageEvent;  // the PCI transport's, set when images arrive
  // The USB message thread's: 1 at its start; finished set, and the
  // finished event (manual reset) set, as its last act.
  unsigned char first;
  unsigned char finished;
  KelvoUtility::TKelvoEvent* finishedEvent;
};

constexpr unsigned int kSpoolStemLength = 1024;

// The transport's own raw spooling of one camera.
struct SPOOLINFO {
  char stem[kSpoolStemLength];
  unsigned int imagesSaved;
  int overflow;
  unsigned int pixelType;  // 1 or 2: 32-bit pixels; otherwise 16-bit
  int enabled;
  int method;
};

extern THREADINFO gblThreadDetails[kMaxCameraSlots];
extern CIRBUFFERINFO gblCirBuffer[kMaxCameraSlots];
extern SPOOLINFO gblSpool[kMaxCameraSlots];
// Images completed in the current acquisition of each camera, shared by the
// controller and both transports; written by the transports' threads.
extern std::atomic<unsigned int> TotalAcquiredImages[kMaxCameraSlots];

class Device : public TCircularBufferAllocator {
 public:
  // A data-transfer mode; 0 and 1 are used.
  enum eMode : int { eModeStandard = 0, eModeAlternate = 1 };

  explicit Device(ICameraController* controller);
  ~Device() override;

  unsigned int GetCircularBufferSize(unsigned int* mebibytes) override;

  virtual unsigned int WaitProcessMessage();
  virtual unsigned int ConfigRead(unsigned char* data, unsigned int length) = 0;
  virtual unsigned int ConfigWrite(unsigned char* data, unsigned int length) = 0;
  virtual unsigned int NVRAMRead(unsigned int address, unsigned char* value) = 0;
  virtual unsigned int NVRAMWrite(unsigned int address, unsigned char value) = 0;
  virtual unsigned int VirtualizeInt(bool on) = 0;
  virtual unsigned int ConfigureDriverMemory(int first, int second) = 0;
  virtual unsigned int GetNextMessage() = 0;
  virtual unsigned int SetCallBack() = 0;
  virtual unsigned int GetData(const int* data, int length) = 0;
  virtual unsigned int GetDataPointer(int** pointer) = 0;
  virtual unsigned int GetLivePointer(int** pointer) = 0;
  virtual unsigned int GetBufferPointer(int** pointer) = 0;
  virtual unsigned int SetStorageMode(int mode) = 0;
  virtual unsigned int SetNextAddress(int* address, int a, int b, int c, int d, int e) = 0;
  virtual unsigned int UnMapPhysicalAddress() = 0;
  virtual unsigned int SetUserEvent(void* event) = 0;
  virtual unsigned int SetDataPointer(int* pointer, int length) = 0;
  virtual unsigned int SetLivePointer(const int* pointer, int length) = 0;
  virtual unsigned int SetTimePointer(const int* pointer, int length) = 0;
  virtual unsigned int SetBufferPointer(const int* pointer, int length) = 0;
  virtual unsigned int GetAcquisitionStatus(unsigned int* status) = 0;
  virtual unsigned int StartAcquisition() = 0;
  virtual unsigned int DevirtualizeInt() = 0;
  virtual unsigned int GetVxDVersion(unsigned int* version) = 0;
  virtual unsigned int GetVxDStatus(void* status) = 0;
  virtual unsigned int AbortAcquisition() = 0;
  virtual unsigned int UnlockMemory() = 0;
  // USB identity; outputs untouched where a transport has none.
  virtual unsigned int GetDeviceDetails(unsigned short* vendor, unsigned short* product,
                                        unsigned short* firmwareVersion, unsigned short* serial);
  virtual unsigned int Reset() = 0;
  virtual unsigned int ReConnect();
  virtual unsigned int ResetMicro() = 0;
  virtual unsigned int ResetMailAndFifos() = 0;
  virtual unsigned int Inport(unsigned int port, unsigned int* value) = 0;
  virtual unsigned int Inportb(unsigned int port, unsigned int* value) = 0;
  virtual unsigned int Outport(unsigned int port, unsigned int value) = 0;
  virtual unsigned int Outportb(unsigned int port, unsigned int value) = 0;
  virtual unsigned int TemperatureSupported(unsigned int* answer) = 0;
  virtual unsigned int SetWindowHandle(int window) = 0;
  virtual unsigned int ResendLastMessage() = 0;
  virtual unsigned int SetScanParameters(const int* words, unsigned int bytes) = 0;
  virtual unsigned int SetGaterStep(void* table) = 0;
  virtual unsigned int SetOperationMode(unsigned int mode) = 0;
  virtual unsigned int SetMetaDataTickInterval(float interval) = 0;
  virtual unsigned int SetMetaData(unsigned int on) = 0;
  // The series counts and waits the controller hands down, kept on the
  // transport (the kinetic wait in the slot's thread record as well); both
  // transports keep them the same way.
  virtual unsigned int SetAccumulation(unsigned int count);
  virtual unsigned int SetSeriesLength(unsigned int length);
  virtual unsigned int SetDelay(unsigned int delay);
  virtual unsigned int SetGaterGpib(int board, short address, int gaterType);
  virtual unsigned int SetGater(int delayNs, int secondNs, int widthNs);
  virtual unsigned int SetGater(double delayPs, double widthPs, bool iocEnabled, bool opticalWidthEnabled);
  virtual unsigned int SetTrigger(int trigger);
  virtual unsigned int SetAveragingFilterMode(int mode);
  virtual unsigned int SetTemperature(int target, int second) = 0;
  virtual unsigned int SetVariableStep(int mode, double first, double second);
  virtual unsigned int SetBlockCopy(unsigned int mode) = 0;
  virtual unsigned int SetKineticWait(unsigned int wait);
  virtual unsigned int SetTriggerMode(unsigned int mode) = 0;
  virtual unsigned int SetPhotonCounting(unsigned int a, unsigned int b, unsigned int c) = 0;
  virtual unsigned int SetBytesPerPixel(int bytes) = 0;
  virtual unsigned int InMailBoxEmpty(int box) = 0;
  virtual unsigned int OutMailBoxEmpty(int box) = 0;
  virtual unsigned int SendToMailBox(int box, unsigned int value) = 0;
  virtual unsigned int ReadFromMailBox(int box, unsigned int* value) = 0;
  virtual unsigned int QuickSendToMailBox(int box, unsigned int value) = 0;
  virtual unsigned int QuickReadFromMailBox(int box, unsigned int* value) = 0;
  virtual unsigned int OpenPCIDriver() = 0;
  virtual unsigned int Initialize(bool first) = 0;
  virtual unsigned int SetDriverEvent(void* event) = 0;
  virtual unsigned int SetESDEvent(void* event) = 0;
  virtual unsigned int SetAcqStatusEvent(void* event) = 0;
  virtual unsigned int SetPhosphorEvent(void* event) = 0;
  virtual unsigned int SetFrontEndEvent(void* event) = 0;
  virtual unsigned int SetTECEvent(void* event) = 0;
  virtual unsigned int SetSaturationEvent(void* event) = 0;
  virtual bool SetWaitEvent(KelvoUtility::TKelvoEvent* event) = 0;
  virtual unsigned int ScatterDMAInitialize(int a, int b, int c, DMABlock* blocks) = 0;
  virtual unsigned int SetSpool(int a, int b, int c, int* d, char* stem, int e, int f) = 0;
  virtual unsigned int GetSpoolProgress(int* images) = 0;
  virtual unsigned int GetTotalNumberImagesAcquired(int* images) = 0;
  virtual unsigned int GetAcquisitionProgress(int* accumulations, int* images) = 0;
  virtual unsigned int GetCurrentBuffer(int* buffer) = 0;
  virtual void InitializeThreads() = 0;
  // Stops and joins the threads InitializeThreads started; at once when none
  // run. They call into the controller: the controller stops them before
  // any part of it is torn down.
  virtual void StopThreads() = 0;
  virtual void CloseDeviceHandle() = 0;
  virtual bool GetPhosphorWarning() = 0;
  virtual bool GetTECWarning() = 0;
  virtual bool GetFrontEndWarning() = 0;
  virtual unsigned int GetDMASize(unsigned int* size) = 0;
  virtual bool GetCapability(unsigned int capability) = 0;
  virtual unsigned int SetCirBuffer(TCircularBuffer* buffer) = 0;
  virtual unsigned int DisableDMAandMailInt() = 0;
  virtual unsigned int ReenableDMAandMailInt() = 0;
  virtual unsigned int FreeKernelStorage() = 0;
  virtual unsigned int AllocateKernelStorage(unsigned int a, unsigned int b, unsigned int c, unsigned int d) = 0;
  virtual bool IsCircularBufferAvailable() = 0;
  virtual bool SetupCircularBuffer(unsigned int pixels) = 0;
  virtual unsigned int IsExternalI2CBusAvailable(unsigned int* answer) = 0;
  virtual int LoadFile(const char* name, char* alternatePath) = 0;
  virtual bool GetPipes() = 0;
  virtual int Download(char* data, int length) = 0;
  virtual int ReadBack(int length, char* out) = 0;
  virtual int USBLoadRPDFile(char* file, TKelvoProgress* progress) = 0;
  virtual void FlushFIFO(bool force) = 0;
  virtual unsigned int I2CWrite(unsigned char device, unsigned char reg, unsigned char value) = 0;
  virtual bool I2CRead(unsigned char device, unsigned char reg, unsigned char* value) = 0;
  virtual unsigned int I2CBurstWrite(unsigned char device, int length, const unsigned char* data) = 0;
  virtual bool I2CBurstRead(unsigned char device, int length, unsigned char* data) = 0;
  virtual unsigned int I2CWriteExternal(unsigned char device, unsigned char reg, unsigned char value) = 0;
  virtual bool I2CReadExternal(unsigned char device, unsigned char reg, unsigned char* value) = 0;
  virtual unsigned int I2CBurstWriteExternal(unsigned char device, int length, const unsigned char* data) = 0;
  virtual bool I2CBurstReadExternal(unsigned char device, int length, unsigned char* data) = 0;
  virtual bool Interrupt() = 0;
  virtual bool ExtraInterrupt() = 0;
  virtual unsigned int GetAcquiredData(int* data, int length) = 0;
  virtual int GetMaxPacketSize() = 0;
  virtual unsigned int GetNumberUSBdevices(int* count) = 0;
  virtual unsigned int KelvoVendorRequest(int request, int value, int index, int length, int direction,
                                          char* data) = 0;
  virtual unsigned int GetProductID(int* id) = 0;
  virtual unsigned int GetDriverVersion(char* text) = 0;
  virtual bool IsDeprecatedUSBDriver() = 0;
  virtual unsigned int GetEEPROMID(int* id) = 0;
  virtual int VerifyRPDFile(char* file) = 0;
  virtual unsigned int GetFirmwareDetails(int* a, int* b, int* c) = 0;
  virtual unsigned int GetWarningFlags(unsigned char* flags) = 0;
  virtual int SetUSBFirmwareMode(int mode) = 0;
  virtual void CloseUSBDevice() = 0;
  virtual void OpenUSBDevice() = 0;
  virtual bool usbLibraryLoaded() = 0;
  virtual void Refresh() = 0;
  virtual void StopUSBEngine() = 0;
  virtual void StartUSBEngine() = 0;
  virtual unsigned int SignalAddOnToReadMailBoxes(int box) = 0;
  virtual unsigned int WaitAddOnToReadMailBoxes() = 0;
  virtual unsigned int SignalMailBoxRead() = 0;
  virtual bool IsModeSupported(eMode mode);
  virtual pthread_t GetDriverMessageThreadHandle();
  virtual int GetCardType();
  virtual int GetMSTimingsData(SYSTEMTIME* start, float* times, int count);
  virtual int GetMetaDataInfo(SYSTEMTIME* start, float* time, unsigned int image) = 0;
  virtual int GetMetaDataInfoAvailable(unsigned int* a, unsigned int* b) = 0;
  virtual int GetRelativeFrameTime(unsigned long long* time, unsigned int image) = 0;
  virtual int GetNumberMissedExternalTriggers(unsigned short* missed, unsigned int image) = 0;
  virtual int GetIRIGData(TIRIGDataArray& data, unsigned int image) = 0;
  virtual int GetRawMetaDataInfo(unsigned int* a, unsigned long long* b, unsigned int image) = 0;
  virtual unsigned int GetESDEventStatus(unsigned int* status);
  virtual unsigned int GetCameraEventCount(unsigned int* first, unsigned int* second) = 0;
  virtual unsigned int GetCameraEventStatus(unsigned int* status) = 0;
  virtual unsigned int SetCameraStatusEnable(unsigned int mask) = 0;
  virtual void SetUSBFirePulseThreadRequired(bool required) = 0;
  virtual bool GetUSBFirePulseThreadRequired() = 0;
  virtual unsigned int GetVirtualDMAAddress(void*& first, void*& second);
  // The physical addresses of the two DMA buffers the driver locked for the
  // camera (both 0 where the transport has none, as on USB).
  virtual void GetPhysicalDMAAddress(unsigned int& first, unsigned int& second);
  virtual unsigned int GetIRQ(int& irq);
  virtual unsigned int SetAutoCooling(bool on, float temperature);
  virtual unsigned int GetAutoCooling(bool& on, float& temperature);
  virtual int GetFIFOLevel() = 0;
  virtual int GetMetaDataVersion() = 0;
  virtual void SetSizeOfMetaData(unsigned int bytes) = 0;
  virtual int GetSizeOfMetaData() = 0;
  virtual bool IsFX3Device(unsigned short product) = 0;
  virtual unsigned int SetCustomModeShutter(bool open) = 0;

  // Called by the USB transport at the start of every acquisition.
  void SetDelayGenerator();

 protected:
  // The slot's thread record, or null when the camera index is not a slot.
  THREADINFO* ThreadRecord();

  // The thread that reports progress hands the images to the acquisition
  // memory; an abort may come from the caller's thread meanwhile, and once
  // it has returned the next preparation may replace the memory behind the
  // ring. A progress step takes RingRun() before it reads its count and
  // hands the images over with HandImagesToRing, which refuses (false) when
  // an abort came between. An abort calls EndRingHandOvers once its counts
  // are cleared: it waits for a hand-over under way.
  unsigned int RingRun() const { return mRingRun.load(); }
  bool HandImagesToRing(unsigned int run, unsigned int frames);
  void EndRingHandOvers();

  int mGaterBoard = -1;
  short mGaterAddress = 0;
  double mGateDelayPs = 0;
  double mGateWidthPs = 0;
  int mGateDelayNs = 0;
  int mGateSecondNs = 0;
  int mGateWidthNs = 0;
  int mGaterType = 0;  // 0 "DG535", 1 "9650A", 3 "DDG", 2 any other
  unsigned int mAccumulation = 0;
  unsigned int mSeriesLength = 0;
  unsigned int mDelay = 0;
  unsigned int mKineticWait = 0;
  int mCardType = 0;
  int mCameraIndex = 0;

 private:
  std::mutex mRingHandOver;
  std::atomic<unsigned int> mRingRun{0};
};

// Gate fix-up of classic gated PCI cameras, run for each driver signal.
void timeCriticalGatrixFunction(int camera, unsigned int count);

// The transport's own raw spooling; nothing in the library starts the ring
// routine that calls it.
unsigned int SpoolToDisk(int camera);
unsigned int RunAndSaveMultiMapFile(const char* stem, unsigned int number, unsigned int pixels,
                                    unsigned int* data, unsigned int mode, unsigned int pixelType);

#endif
