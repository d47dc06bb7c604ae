// One instruction of a PCI controller card, or its reply: a code and three
// parameters. A reply carries the instruction's code with bit 31 set when the
// card acknowledges it, its result in p1 and a second return value in p2.
#ifndef KELVO_CONTROLLER_INSTRUCTION_H
#define KELVO_CONTROLLER_INSTRUCTION_H

#include <cstdint>

struct TInstruction {
  uint32_t code = 0;
  uint32_t p1 = 0;
  uint32_t p2 = 0;
  uint32_t p3 = 0;
};

// Instruction codes the controller sends (the card's program defines them).
namespace KelvoInstruction {
constexpr uint32_t kUpLoadCode = 1;
constexpr uint32_t kGetHardware = 2;
constexpr uint32_t kGetUpSoftware = 3;
constexpr uint32_t kUpLoadData = 6;
constexpr uint32_t kSetAcquisitionParameters = 7;
constexpr uint32_t kStart = 8;
constexpr uint32_t kUpLoadPattern = 9;
constexpr uint32_t kReadAUXPort = 11;
constexpr uint32_t kWriteAUXPort = 12;
constexpr uint32_t kSetTemperature = 16;
constexpr uint32_t kGetTemperature = 17;
constexpr uint32_t kSetSensorFormat = 19;
constexpr uint32_t kAbort = 21;
constexpr uint32_t kSetShutter = 22;
constexpr uint32_t kReadyNextKinetic = 23;
constexpr uint32_t kSetOperationMode = 24;
constexpr uint32_t kKineticWait = 25;
constexpr uint32_t kUpFlexFile = 26;
constexpr uint32_t kI2CWrite = 27;
constexpr uint32_t kI2CRead = 28;
constexpr uint32_t kI2CBurstWrite = 29;
constexpr uint32_t kI2CBurstRead = 30;
constexpr uint32_t kI2CReset = 31;
constexpr uint32_t kI2CStepperMove = 32;
constexpr uint32_t kSetTemperatureRate = 33;
constexpr uint32_t kI2CRampStepperMove = 34;
constexpr uint32_t kScatterDMAInitialize = 35;
constexpr uint32_t kBaselineClampEnable = 36;
constexpr uint32_t kSetPCIMode = 37;
constexpr uint32_t kBaselineClampLevel = 38;
constexpr uint32_t kDamageThreshold = 39;
constexpr uint32_t kThresholdCount = 40;
constexpr uint32_t kCameraPower = 46;

// A reply acknowledges its instruction with this bit set in its code.
constexpr uint32_t kAcknowledge = 0x80000000u;
}  // namespace KelvoInstruction

#endif
