// A transport that keeps every default of Device: the operations a transport
// must implement answer 0 here, so only the base's own behaviour is visible.
#ifndef KELVO_SIM_DEVICES_BASEONLYDEVICE_H
#define KELVO_SIM_DEVICES_BASEONLYDEVICE_H

#include "Device.h"

// Stands in for a transport with fixed answers, so that a caller sees what Device itself does when
// nothing underneath responds. The constructor hands the controller to the base and sets two
// inherited fields. After that no override reads or changes object state, so calls may come in any
// order and repeat with the same result. The overrides return 0, false or nothing, and apart from
// the two Allocate overloads they leave their arguments untouched. A caller that passes an output
// pointer must therefore initialise the target itself, because a returned 0 does not mean that a
// value was stored.
class BaseOnlyDevice : public Device {
 public:
  // The controller goes straight to Device and is not dereferenced or kept here. While the base
  // constructor runs, virtual calls do not yet reach the overrides below, so the fixed answers
  // apply only once Device is built.
  BaseOnlyDevice(ICameraController* controller, int camera) : Device(controller) {
    // Assigned in the body because an inherited member cannot appear in this class's initialiser
    // list. The assignment comes after Device's constructor and so replaces whatever that left in
    // the field: passing 2 as camera ends with mCameraIndex at 2.
    mCameraIndex = camera;
    // Set after the base constructor for the same reason, and identical for each instance, so two
    // objects built with different camera numbers still share this card type.
    mCardType = 7;
  }
  // The pointer is taken by reference, so the caller's own variable becomes null whatever size is
  // asked for: a second argument of 1024 gives null just as 0 does. Code using the buffer must
  // check for null first. A pointer already held in that variable is overwritten without being
  // released.
  void Allocate(unsigned int*& buffer, unsigned int) override { buffer = nullptr; }
  void Allocate(unsigned short*& buffer, unsigned int) override { buffer = nullptr; }
  // Does nothing, which matches Allocate handing out only null. Memory the caller got elsewhere
  // stays the caller's to release. The overloads differ only in pointer type, so a bare nullptr
  // argument would be ambiguous; pass a typed pointer.
  void Free(unsigned int*) override {}
  void Free(unsigned short*) override {}
  // The byte buffer is not filled, so its contents after the call are what the caller put there.
  unsigned int ConfigRead(unsigned char*, unsigned int) override { return 0; }
  unsigned int ConfigWrite(unsigned char*, unsigned int) override { return 0; }
  unsigned int NVRAMRead(unsigned int, unsigned char*) override { return 0; }
  unsigned int NVRAMWrite(unsigned int, unsigned char) override { return 0; }
  unsigned int VirtualizeInt(bool) override { return 0; }
  unsigned int ConfigureDriverMemory(int, int) override { return 0; }
  unsigned int GetNextMessage() override { return 0; }
  unsigned int SetCallBack() override { return 0; }
  unsigned int GetData(const int*, int) override { return 0; }
  // The caller's pointer is not set, not even to null. An address given earlier to SetDataPointer
  // is not remembered, so it cannot come back through this call.
  unsigned int GetDataPointer(int**) override { return 0; }
  unsigned int GetLivePointer(int**) override { return 0; }
  unsigned int GetBufferPointer(int**) override { return 0; }
  unsigned int SetStorageMode(int) override { return 0; }
  unsigned int SetNextAddress(int*, int, int, int, int, int) override { return 0; }
  unsigned int UnMapPhysicalAddress() override { return 0; }
  unsigned int SetUserEvent(void*) override { return 0; }
  unsigned int SetDataPointer(int*, int) override { return 0; }
  unsigned int SetLivePointer(const int*, int) override { return 0; }
  unsigned int SetTimePointer(const int*, int) override { return 0; }
  unsigned int SetBufferPointer(const int*, int) override { return 0; }
  // The status goes unreported through the pointer: a variable preset to 5 still holds 5
  // afterwards, while the call itself returns 0.
  unsigned int GetAcquisitionStatus(unsigned int*) override { return 0; }
  unsigned int StartAcquisition() override { return 0; }
  unsigned int DevirtualizeInt() override { return 0; }
  unsigned int GetVxDVersion(unsigned int*) override { return 0; }
  unsigned int GetVxDStatus(void*) override { return 0; }
  unsigned int AbortAcquisition() override { return 0; }
  unsigned int UnlockMemory() override { return 0; }
  unsigned int Reset() override { return 0; }
  unsigned int ResetMicro() override { return 0; }
  unsigned int ResetMailAndFifos() override { return 0; }
  unsigned int Inport(unsigned int, unsigned int*) override { return 0; }
  unsigned int Inportb(unsigned int, unsigned int*) override { return 0; }
  unsigned int Outport(unsigned int, unsigned int) override { return 0; }
  unsigned int Outportb(unsigned int, unsigned int) override { return 0; }
  unsigned int TemperatureSupported(unsigned int*) override { return 0; }
  unsigned int SetWindowHandle(int) override { return 0; }
  unsigned int ResendLastMessage() override { return 0; }
  unsigned int SetScanParameters(const int*, unsigned int) override { return 0; }
  unsigned int SetGaterStep(void*) override { return 0; }
  unsigned int SetOperationMode(unsigned int) override { return 0; }
  unsigned int SetMetaDataTickInterval(float) override { return 0; }
  unsigned int SetMetaData(unsigned int) override { return 0; }
  unsigned int SetAccumulation(unsigned int) override { return 0; }
  unsigned int SetSeriesLength(unsigned int) override { return 0; }
  unsigned int SetDelay(unsigned int) override { return 0; }
  unsigned int SetTemperature(int, int) override { return 0; }
  unsigned int SetBlockCopy(unsigned int) override { return 0; }
  unsigned int SetKineticWait(unsigned int) override { return 0; }
  unsigned int SetTriggerMode(unsigned int) override { return 0; }
  unsigned int SetPhotonCounting(unsigned int, unsigned int, unsigned int) override { return 0; }
  unsigned int SetBytesPerPixel(int) override { return 0; }
  // The answer is the same for any mailbox number and does not change after a send or a read, so a
  // loop polling for a non-zero result would not end.
  unsigned int InMailBoxEmpty(int) override { return 0; }
  unsigned int OutMailBoxEmpty(int) override { return 0; }
  unsigned int SendToMailBox(int, unsigned int) override { return 0; }
  // Nothing sent through SendToMailBox is stored, so there is no value to read back and the output
  // word keeps its old contents.
  unsigned int ReadFromMailBox(int, unsigned int*) override { return 0; }
  unsigned int QuickSendToMailBox(int, unsigned int) override { return 0; }
  unsigned int QuickReadFromMailBox(int, unsigned int*) override { return 0; }
  unsigned int OpenPCIDriver() override { return 0; }
  unsigned int Initialize(bool) override { return 0; }
  unsigned int SetDriverEvent(void*) override { return 0; }
  unsigned int SetESDEvent(void*) override { return 0; }
  unsigned int SetAcqStatusEvent(void*) override { return 0; }
  unsigned int SetPhosphorEvent(void*) override { return 0; }
  unsigned int SetFrontEndEvent(void*) override { return 0; }
  unsigned int SetTECEvent(void*) override { return 0; }
  unsigned int SetSaturationEvent(void*) override { return 0; }
  // Answers false rather than 0 because the return type is bool. The event is neither kept nor
  // signalled, so ownership stays with the caller and a wait on it needs some other source to wake
  // it.
  bool SetWaitEvent(KelvoUtility::TKelvoEvent*) override { return false; }
  unsigned int ScatterDMAInitialize(int, int, int, DMABlock*) override { return 0; }
  unsigned int SetSpool(int, int, int, int*, char*, int, int) override { return 0; }
  unsigned int GetSpoolProgress(int*) override { return 0; }
  // The 0 here is the return value, not an image count. The count would travel through the
  // pointer, which is not written.
  unsigned int GetTotalNumberImagesAcquired(int*) override { return 0; }
  unsigned int GetAcquisitionProgress(int*, int*) override { return 0; }
  unsigned int GetCurrentBuffer(int*) override { return 0; }
  void InitializeThreads() override {}
  void StopThreads() override {}
  void CloseDeviceHandle() override {}
  bool GetPhosphorWarning() override { return false; }
  bool GetTECWarning() override { return false; }
  bool GetFrontEndWarning() override { return false; }
  unsigned int GetDMASize(unsigned int*) override { return 0; }
  bool GetCapability(unsigned int) override { return false; }
  unsigned int SetCirBuffer(TCircularBuffer*) override { return 0; }
  unsigned int DisableDMAandMailInt() override { return 0; }
  unsigned int ReenableDMAandMailInt() override { return 0; }
  unsigned int FreeKernelStorage() override { return 0; }
  // Reserves nothing whatever the four sizes are, so FreeKernelStorage has nothing to undo and the
  // two need not be paired.
  unsigned int AllocateKernelStorage(unsigned int, unsigned int, unsigned int, unsigned int) override { return 0; }
  bool IsCircularBufferAvailable() override { return false; }
  bool SetupCircularBuffer(unsigned int) override { return false; }
  unsigned int IsExternalI2CBusAvailable(unsigned int*) override { return 0; }
  // No file is opened and the character buffer is not written, not even with a terminator, so it
  // must not be read as a string unless the caller has filled it.
  int LoadFile(const char*, char*) override { return 0; }
  bool GetPipes() override { return false; }
  int Download(char*, int) override { return 0; }
  int ReadBack(int, char*) override { return 0; }
  int USBLoadRPDFile(char*, TKelvoProgress*) override { return 0; }
  void FlushFIFO(bool) override {}
  unsigned int I2CWrite(unsigned char, unsigned char, unsigned char) override { return 0; }
  // Reports false and leaves the output byte alone, whereas the matching write returns an unsigned
  // 0. Code testing both results has to allow for the different return types.
  bool I2CRead(unsigned char, unsigned char, unsigned char*) override { return false; }
  unsigned int I2CBurstWrite(unsigned char, int, const unsigned char*) override { return 0; }
  bool I2CBurstRead(unsigned char, int, unsigned char*) override { return false; }
  unsigned int I2CWriteExternal(unsigned char, unsigned char, unsigned char) override { return 0; }
  bool I2CReadExternal(unsigned char, unsigned char, unsigned char*) override { return false; }
  unsigned int I2CBurstWriteExternal(unsigned char, int, const unsigned char*) override { return 0; }
  bool I2CBurstReadExternal(unsigned char, int, unsigned char*) override { return false; }
  bool Interrupt() override { return false; }
  bool ExtraInterrupt() override { return false; }
  unsigned int GetAcquiredData(int*, int) override { return 0; }
  int GetMaxPacketSize() override { return 0; }
  unsigned int GetNumberUSBdevices(int*) override { return 0; }
  unsigned int KelvoVendorRequest(int, int, int, int, int, char*) override { return 0; }
  unsigned int GetProductID(int*) override { return 0; }
  unsigned int GetDriverVersion(char*) override { return 0; }
  bool IsDeprecatedUSBDriver() override { return false; }
  unsigned int GetEEPROMID(int*) override { return 0; }
  int VerifyRPDFile(char*) override { return 0; }
  unsigned int GetFirmwareDetails(int*, int*, int*) override { return 0; }
  unsigned int GetWarningFlags(unsigned char*) override { return 0; }
  int SetUSBFirmwareMode(int) override { return 0; }
  void CloseUSBDevice() override {}
  void OpenUSBDevice() override {}
  bool usbLibraryLoaded() override { return false; }
  void Refresh() override {}
  void StopUSBEngine() override {}
  void StartUSBEngine() override {}
  unsigned int SignalAddOnToReadMailBoxes(int) override { return 0; }
  unsigned int WaitAddOnToReadMailBoxes() override { return 0; }
  unsigned int SignalMailBoxRead() override { return 0; }
  int GetMetaDataInfo(SYSTEMTIME*, float*, unsigned int) override { return 0; }
  int GetMetaDataInfoAvailable(unsigned int*, unsigned int*) override { return 0; }
  int GetRelativeFrameTime(unsigned long long*, unsigned int) override { return 0; }
  int GetNumberMissedExternalTriggers(unsigned short*, unsigned int) override { return 0; }
  int GetIRIGData(TIRIGDataArray&, unsigned int) override { return 0; }
  int GetRawMetaDataInfo(unsigned int*, unsigned long long*, unsigned int) override { return 0; }
  unsigned int GetCameraEventCount(unsigned int*, unsigned int*) override { return 0; }
  unsigned int GetCameraEventStatus(unsigned int*) override { return 0; }
  unsigned int SetCameraStatusEnable(unsigned int) override { return 0; }
  void SetUSBFirePulseThreadRequired(bool) override {}
  // Stays false even after SetUSBFirePulseThreadRequired(true), since the setter discards its
  // argument.
  bool GetUSBFirePulseThreadRequired() override { return false; }
  int GetFIFOLevel() override { return 0; }
  int GetMetaDataVersion() override { return 0; }
  void SetSizeOfMetaData(unsigned int) override {}
  // Independent of SetSizeOfMetaData: setting 64 and then asking still gives 0, so a buffer sized
  // from this answer would be empty.
  int GetSizeOfMetaData() override { return 0; }
  bool IsFX3Device(unsigned short) override { return false; }
  // As with the other overrides, the override keyword makes the build fail if the signature stops
  // matching a virtual function in Device, so a change to an interface method there has to be
  // repeated here.
  unsigned int SetCustomModeShutter(bool) override { return 0; }
};

#endif
