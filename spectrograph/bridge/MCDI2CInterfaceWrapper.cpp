/*
 * Forwards each transfer unchanged to the wrapped bus and translates only the returned status.
 * Detail is lost on the way: bus answers 1 and 3 both come back as the same failure code.
 */
#include "MCDI2CInterfaceWrapper.h"

#include "kelvostatus.h"

namespace {
constexpr unsigned int kSuccess = STATUS_SUCCESS;
constexpr unsigned int kFailed = STATUS_I2C_TRANSFER_FAILED;
// Only 0 counts as success, so the wrapped bus must use the library's numbering; one already
// answering in camera codes would have its successes turned into failures.
unsigned int CameraStatus(unsigned int busStatus) { return busStatus == 0 ? kSuccess : kFailed; }
}  // namespace

// Without a bus every transfer fails.
unsigned int TMCDI2CInterfaceWrapper::Write(unsigned char device, unsigned char reg, unsigned char value) {
  return mBus != nullptr ? CameraStatus(mBus->Write(device, reg, value)) : kFailed;
}

unsigned int TMCDI2CInterfaceWrapper::Read(unsigned char device, unsigned char reg, unsigned char* value) {
  return mBus != nullptr ? CameraStatus(mBus->Read(device, reg, value)) : kFailed;
}

unsigned int TMCDI2CInterfaceWrapper::BurstWrite(unsigned char device, long count, const unsigned char* data) {
  return mBus != nullptr ? CameraStatus(mBus->BurstWrite(device, count, data)) : kFailed;
}

unsigned int TMCDI2CInterfaceWrapper::BurstRead(unsigned char device, long count, unsigned char* data) {
  return mBus != nullptr ? CameraStatus(mBus->BurstRead(device, count, data)) : kFailed;
}
