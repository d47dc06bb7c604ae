// The USB transport: a unit's serial bridge through the serial kit.
#ifndef KELVO_SPECTRO_OUTSIDE_PEXARCONTROLUSB_H
#define KELVO_SPECTRO_OUTSIDE_PEXARCONTROLUSB_H

#include "PexarControl.h"
#include "SerialKit.h"

class TPexarControlUSB : public TPexarControl {
 public:
  // Registers the units' vendor and product pairs with the kit.
  TPexarControlUSB();
  ~TPexarControlUSB() override;

  bool IsAvailable() override { return mAvailable; }
  unsigned ListDevices(void* target, void* extra, unsigned flags) override;
  unsigned Open(int index) override;
  unsigned Close() override;
  // A read that delivers nothing within the read time-out is an I/O error.
  unsigned Read(void* buffer, unsigned count, unsigned* received) override;
  unsigned Write(void* buffer, unsigned count, unsigned* written) override;
  unsigned SetTimeouts(unsigned readMs, unsigned writeMs) override;
  unsigned Purge(unsigned mask) override;

  unsigned SetFunctionPointers() { return 1; }
  // The list position of the last attached unit of the newest pair; -1 when
  // there is none, -2 when the list cannot be made.
  int GetDeviceIndex();
  static bool IsValidProduct(const FT_DEVICE_LIST_INFO_NODE& node);

 private:
  bool mAvailable = true;
  FT_HANDLE mHandle = nullptr;
};

#endif
