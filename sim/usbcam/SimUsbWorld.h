// The simulated USB busses: the cameras plugged into them, their bus
// addresses across scans, injected errors and the log of every request.
#ifndef KELVO_SIM_USBCAM_SIMUSBWORLD_H
#define KELVO_SIM_USBCAM_SIMUSBWORLD_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "SimClock.h"
#include "SimUsbCamera.h"
#include "UsbCamSim.h"

namespace usbsim {

struct ScanEntry {
  int id;
  int bus;
  uint8_t devnum;
  uint32_t epoch;
};

class SimUsbWorld {
 public:
  static SimUsbWorld& Instance();
  ~SimUsbWorld();

  // Takes the host's clock (usbsim_set_clock); called without `mutex` held,
  // since the host calls the world's listener with its own lock held.
  bool UseClock(const usbsim_clock* host);

  // Every member below expects `mutex` held.
  std::mutex mutex;
  std::condition_variable changed;  // data queued, devices changed, time moved
  SimClock clock;

  void Reset();
  int Add(int bus, uint16_t vendor, uint16_t product, uint16_t release);
  SimUsbCamera* Find(int id);
  // The camera behind a handle opened at `epoch`, or null once it left the bus.
  SimUsbCamera* Live(int id, uint32_t epoch);
  // One bus scan: boots, departures and returns happen here.
  std::vector<ScanEntry> Scan();
  unsigned scanCount = 0;
  // Reads waiting for data or for their time-out to pass.
  unsigned readsWaiting = 0;

  // The first matching injected error, consumed; false when none applies.
  bool TakeError(int id, int op, int filter, int* result);
  void Inject(int id, int op, int filter, int result, int times);
  void ClearErrors() { mErrors.clear(); }

  void Record(const usbsim_record& record);
  std::deque<usbsim_record> records;
  std::deque<uint64_t> recordTimes;  // clock.NowUs() of each record, beside it
  unsigned badHandles = 0;

  // The cameras plugged when the stand-in was loaded, in the order the
  // environment named them, and whether a test has taken each one.
  struct LoadPlugged {
    int id;
    bool taken;
  };
  std::vector<LoadPlugged> pluggedAtLoad;

 private:
  SimUsbWorld() = default;
  uint8_t NextDevnum(int bus);

  struct Error {
    int id, op, filter, result, times;
  };
  std::vector<std::unique_ptr<SimUsbCamera>> mCameras;
  std::vector<Error> mErrors;
  std::map<int, uint8_t> mNextDevnum;
};

}  // namespace usbsim

#endif
