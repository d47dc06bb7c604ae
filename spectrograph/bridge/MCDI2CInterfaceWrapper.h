// A bus of the library's numbering (0 success) as a spectrograph's driver
// object expects it: 20002 for success, 20081 for any failure.
#ifndef KELVO_SPECTRO_BRIDGE_MCDI2CINTERFACEWRAPPER_H
#define KELVO_SPECTRO_BRIDGE_MCDI2CINTERFACEWRAPPER_H

#include "I2CInterface.h"

class TMCDI2CInterfaceWrapper : public TI2CInterface {
 public:
  // The bus is not owned.
  explicit TMCDI2CInterfaceWrapper(TI2CInterface* bus) : mBus(bus) {}
  void SetInterface(TI2CInterface* bus) { mBus = bus; }
  unsigned int Write(unsigned char device, unsigned char reg, unsigned char value) override;
  unsigned int Read(unsigned char device, unsigned char reg, unsigned char* value) override;
  unsigned int BurstWrite(unsigned char device, long count, const unsigned char* data) override;
  unsigned int BurstRead(unsigned char device, long count, unsigned char* data) override;

 private:
  TI2CInterface* mBus;
};

#endif
