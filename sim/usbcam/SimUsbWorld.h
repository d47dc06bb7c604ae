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

#include "SimCamera.h"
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

  // Every member below expects `mutex` held.
  std::mutex mutex;
  std::condition_variable changed;  // data queued, devices changed

  void Reset();
  int Add(int bus, uint16_t vendor, uint16_t product, uint16_t release);
  SimCamera* Find(int id);
  // The camera behind a handle opened at `epoch`, or null once it left the bus.
  SimCamera* Live(int id, uint32_t epoch);
  // One bus scan: boots, departures and returns happen here.
  std::vector<ScanEntry> Scan();
  unsigned scanCount = 0;

  // The first matching injected error, consumed; false when none applies.
  bool TakeError(int id, int op, int filter, int* result);
  void Inject(int id, int op, int filter, int result, int times);
  void ClearErrors() { mErrors.clear(); }

  void Record(const usbsim_record& record);
  std::deque<usbsim_record> records;
  unsigned badHandles = 0;

  // Real milliseconds a simulated wait of ms takes.
  double timeScale = 1.0;

 private:
  SimUsbWorld();
  uint8_t NextDevnum(int bus);

  struct Error {
    int id, op, filter, result, times;
  };
  std::vector<std::unique_ptr<SimCamera>> mCameras;
  std::vector<Error> mErrors;
  std::map<int, uint8_t> mNextDevnum;
};

}  // namespace usbsim

#endif
