// The external USB trigger board, which fires series of trigger pulses into
// a camera: the process-wide list of boards (the USB device list over the
// board's identifiers), the board count, and the work-thread routine that
// fires one series.
#ifndef KELVO_TRANSPORT_TRIGGERBOARD_H
#define KELVO_TRANSPORT_TRIGGERBOARD_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "CypressLibUsbDirect.h"
#include "KelvoCriticalSection.h"
#include "KelvoThread.h"

class TTriggerBoard : public CypressLibUsbDirect {
 public:
  static constexpr unsigned int kVendorA = 0x11FF;
  static constexpr unsigned int kVendorB = 0xFF11;
  static constexpr unsigned int kProduct = 0x11FF;

  static TDeviceKind BoardKind();
  // The process's board list (the trigger manager owns it).
  static TTriggerBoard* Instance();

  explicit TTriggerBoard(std::unique_ptr<TLibUsbIF> library) : CypressLibUsbDirect(std::move(library), BoardKind()) {}

  // Identifiers from the USB library's device record (no descriptor request).
  unsigned int GetDeviceDetails(KelvoUSBHandle handle, unsigned short* vendor, unsigned short* product,
                                unsigned short* release);
  // Request 0xB1 with register and value; 0 for a listed board whatever the
  // board answered, else 20003.
  unsigned int I2CWrite(KelvoUSBHandle handle, unsigned char device, unsigned char reg, unsigned char value);
  // Request 0xC5 with the output level (0x00 high, 0xFF low).
  unsigned int doTrigger(KelvoUSBHandle handle, bool level);

  // A board has no data endpoints.
  unsigned int BulkTransferIn(KelvoUSBHandle, char*, int, unsigned int*, unsigned int) = delete;
  unsigned int BulkTransferOut(KelvoUSBHandle, char*, int) = delete;
};

class TTriggerManager {
 public:
  // Created on first use, deleted (with its board list) when the library
  // unloads.
  static TTriggerManager* Instance();
  explicit TTriggerManager(std::unique_ptr<TTriggerBoard> boards) : mBoards(std::move(boards)) {}

  // Boards on the busses (a rescan and one open each); 0 without the USB
  // library.
  unsigned int GetCount();
  // Bus address of the n-th board, -1 when n is not below the count.
  int GetDeviceNum(unsigned int n);
  TTriggerBoard* Boards() const { return mBoards.get(); }

 private:
  std::unique_ptr<TTriggerBoard> mBoards;
};

// Fires a series of pulses on one board from a work thread.
class DeviceTrigger : public KelvoUtility::TKelvoWorkThreadRoutine {
 public:
  static constexpr int kUnlimited = 0x7FFFFFFF;

  // Opens the board at that position of the list; boards defaults to the
  // process's list.
  explicit DeviceTrigger(int index, TTriggerBoard* boards = nullptr);
  ~DeviceTrigger() override;
  DeviceTrigger(const DeviceTrigger&) = delete;
  DeviceTrigger& operator=(const DeviceTrigger&) = delete;

  // Fires count pulses (0: until a finish is requested; negative: nothing)
  // of width milliseconds after a wait of delay tenths of a millisecond,
  // delay x 10 + 1 tenths apart. Ends an earlier series first. Answers 0.
  int forceExternalTrigger(int count, unsigned int delay, unsigned int width);
  // Requests the running series to finish and waits for its thread.
  void StopSeries();
  void Run() override;

  unsigned int KelvoVendorRequest(int request, int value, int index, int length, int direction, char* data);
  unsigned int I2CWrite(unsigned char device, unsigned char reg, unsigned char value);
  unsigned int Refresh();
  unsigned int OpenUSBDevice();
  unsigned int CloseUSBDevice();

  int GetNumTrigs();
  int getNumberOfTriggers() { return GetNumTrigs(); }
  bool getAllTriggersFired() const { return mAllFired; }
  bool getforceFinishTask() const { return mFinishRequested; }
  void setforceFinishTask(bool finish) { mFinishRequested = finish; }
  void setAllTriggerFired(bool fired) { mAllFired = fired; }
  KelvoUSBHandle Handle() const { return mHandle; }

 private:
  // Waits tenths of a millisecond of library time, busy, unless a finish is
  // requested; holds no lock.
  void WaitForMilliSeconds(unsigned int tenths);

  std::unique_ptr<KelvoUtility::TKelvoWorkThread> mThread;
  KelvoUtility::TKelvoCriticalSection mLock;  // guards the fired count
  TTriggerBoard* mBoards;
  KelvoUSBHandle mHandle = -1;
  int mIndex;
  std::atomic<bool> mAllFired{false};
  std::atomic<bool> mFinishRequested{false};
  int mNumberOfTriggers = 0;
  int64_t mDelay = 0;
  int64_t mWidth = 0;
  int mFired = 0;
};

#endif
