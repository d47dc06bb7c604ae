// The byte link to the delay generator of the USB gated camera: a mailbox
// of registers 0xDC to 0xE3 in the engine FPGA, reached over the camera's
// I2C bus through the slot's controller. Waits run on the library's clock.
#ifndef KELVO_DDG_USBGATRIXDDGCOMMINTERFACE_H
#define KELVO_DDG_USBGATRIXDDGCOMMINTERFACE_H

#include <cstdint>

#include "DDGCommandParser.h"

class IControllerI2C;

class TUSBGatrixDDGCommInterface : public ICommunicationInterface {
 public:
  static constexpr uint32_t kTimeoutMs = 10000;
  static constexpr uint32_t kPollIntervalMs = 2;
  static constexpr unsigned int kMaxSendLength = 256;

  // skipReplies: replies are not read (Receive answers an empty one).
  TUSBGatrixDDGCommInterface(IControllerI2C& controller, bool skipReplies);

  int Send(const unsigned char* data, unsigned int& length, unsigned int& commands) override;
  // Reads the whole capacity; fails when the announced reply is longer.
  int Receive(unsigned char* data, unsigned int& length) override;
  // Ends a text: control 0x80. 0 when the write went through.
  int CloseCommunication();
  // The position of the command the delay generator rejected.
  int GetErrorPosition(unsigned int& position);
  // Bit 1 of the control register.
  bool IsReadyToSend();

 private:
  bool WriteRegister(unsigned char reg, unsigned char value);
  bool WriteRegister16(unsigned char reg, unsigned int value);
  bool ReadRegister16(unsigned char reg, unsigned int& value);

  IControllerI2C& m_controller;
  bool mb_skipReplies;
  uint32_t mui32_timeoutMs = kTimeoutMs;
  uint32_t mui32_pollMs = kPollIntervalMs;
};

#endif
