// A controller that records what the transports and bus adapters ask of it.
#ifndef KELVO_TRANSPORT_TESTS_FAKEMICRO_H
#define KELVO_TRANSPORT_TESTS_FAKEMICRO_H

#include <mutex>
#include <string>
#include <vector>

#include "NeutralMicro.h"

// Stands in for the controller and keeps a record of the calls made on it, so a test can compare
// what was asked with what it expected. Bus, shutter, gate and firmware calls are packed into a
// MicroCall and appended to one list by Note, which hands back a result the test has chosen.
// Questions about the camera are answered from plain fields that the test fills in first. Vendor
// requests go to a log of their own.
struct MicroCall {
  std::string name;
  // A field left at -1 means the call has no such argument. Bus devices, registers and byte values
  // are unsigned char, 0 to 255, so a real one cannot be mistaken for it.
  int device = -1;
  int reg = -1;
  int value = -1;
  long length = -1;
  // Only the pointer is kept, and operator== compares addresses, not bytes. Equality therefore
  // shows that the caller's own buffer was passed on, and a test must not follow the pointer once
  // that buffer is gone.
  const void* data = nullptr;
  bool operator==(const MicroCall& o) const {
    return name == o.name && device == o.device && reg == o.reg && value == o.value && length == o.length &&
           data == o.data;
  }
};

class FakeMicro : public NeutralMicro {
 public:
  std::vector<MicroCall> calls;
  unsigned int answer = STATUS_SUCCESS;
  int gatrixFPGAVersion = 0;

  // The transport's threads and the test's thread note calls at once.
  std::mutex callsLock;
  // The lock covers the append and the read of answer, but not a test that reads calls directly;
  // do that once the other threads have stopped.
  unsigned int Note(MicroCall call) {
    std::lock_guard<std::mutex> lock(callsLock);
    calls.push_back(call);
    return answer;
  }
  unsigned int I2CWrite(unsigned char d, unsigned char r, unsigned char v) override { return Note({"I2CWrite", d, r, v}); }
  unsigned int I2CRead(unsigned char d, unsigned char r, unsigned char* v) override {
    // The two -1 fill value and length so that the pointer lands in data. Nothing is stored
    // through v, so the caller's byte keeps its old value even when the answer is success.
    return Note({"I2CRead", d, r, -1, -1, v});
  }
  unsigned int I2CBurstWrite(unsigned char d, int n, const unsigned char* p) override {
    return Note({"I2CBurstWrite", d, -1, -1, n, p});
  }
  unsigned int I2CBurstRead(unsigned char d, int n, unsigned char* p) override {
    return Note({"I2CBurstRead", d, -1, -1, n, p});
  }
  unsigned int I2CWriteExternal(unsigned char d, unsigned char r, unsigned char v) override {
    return Note({"I2CWriteExternal", d, r, v});
  }
  unsigned int I2CReadExternal(unsigned char d, unsigned char r, unsigned char* v) override {
    return Note({"I2CReadExternal", d, r, -1, -1, v});
  }
  unsigned int I2CBurstWriteExternal(unsigned char d, int n, const unsigned char* p) override {
    return Note({"I2CBurstWriteExternal", d, -1, -1, n, p});
  }
  unsigned int I2CBurstReadExternal(unsigned char d, int n, unsigned char* p) override {
    return Note({"I2CBurstReadExternal", d, -1, -1, n, p});
  }
  unsigned int I2CEepromProtection(int on) override { return Note({"I2CEepromProtection", -1, -1, on}); }
  int GetGatrixFPGAVersion() override { return gatrixFPGAVersion; }
  // MicroCall has no trigger field, so the trigger travels in length: ToggleIOC(true, 3) is noted
  // as value 1, length 3.
  void ToggleIOC(bool ioc, int trigger) override { Note({"ToggleIOC", -1, -1, ioc ? 1 : 0, trigger}); }
  unsigned int SetCustomModeShutter(bool open) override { return Note({"SetCustomModeShutter", -1, -1, open}); }

  // What the USB transport asks: the family, the frame length, the firmware
  // reload and the vendor-request log.
  struct VendorLogEntry {
    int request, value, index, length, direction;
    unsigned int result;
  };
  std::vector<VendorLogEntry> vendorLog;
  bool pellanType = false, ostrel = false, falcorUltra = false, carrowXL = false, usbGatrix = false;
  bool brevanType = false, timeScan = false, fifoFullEvent = false;
  int fpgaVersion = 0;
  unsigned int dataLength = 0;
  unsigned int obixFireStatus = 0;
  int loadFirmwareCount = 0;
  bool IsPellanType() override { return pellanType; }
  bool IsOstrelPresent() override { return ostrel; }
  bool IsFalcorUltraPresent() override { return falcorUltra; }
  bool IsCarrowXLPresent() override { return carrowXL; }
  bool IsUSBGatrixPresent() override { return usbGatrix; }
  bool IsBrevanType() override { return brevanType; }
  int GetFPGAVersion() override { return fpgaVersion; }
  bool IsTimeScanMode() override { return timeScan; }
  bool IsFIFOFullEventSupported() override { return fifoFullEvent; }
  unsigned int GetDataLength() override { return dataLength; }
  unsigned int GetObixFireStatus(unsigned int* status) override {
    *status = obixFireStatus;
    // The status word is written before this, whatever answer holds, and the call is not noted.
    return answer;
  }
  // Reports success even when answer is set to a failure; the count and the noted call are the
  // trace it leaves.
  bool LoadFirmware() override {
    ++loadFirmwareCount;
    Note({"LoadFirmware"});
    return true;
  }
  unsigned int SetGateMode(int mode) override { return Note({"SetGateMode", -1, -1, mode}); }
  void InitializeBrevanType(AcqData&) override { Note({"InitializeBrevanType"}); }
  // The data path's questions; read by the transport's threads, so set
  // before they start.
  unsigned int totalFrames = 0;
  bool multipleImagesPerInterrupt = false, rtaRequiresRestart = false, extraInterrupt = false;
  int rtaRestarts = 0;
  unsigned int GetTotalFramesInUSBAcquisition() override { return totalFrames; }
  bool IsMultipleImagePerUSBInterruptAvailable() override { return multipleImagesPerInterrupt; }
  bool IsRTARequiresRestart() override { return rtaRequiresRestart; }
  void RestartUSBRTA() override { ++rtaRestarts; }
  bool IsExtraInterruptAvailable() override { return extraInterrupt; }
  void LogVendorRequest(int request, int value, int index, int length, int direction, const char*,
                        unsigned int result) override {
    // Appended without callsLock, unlike the calls that go through Note.
    vendorLog.push_back({request, value, index, length, direction, result});
  }
};

#endif
