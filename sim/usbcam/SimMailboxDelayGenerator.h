// The external delay generator of the USB gated camera (product 15) behind
// the engine FPGA's I2C mailbox, registers 0xDC to 0xE3: a packet of
// command text in 0xDC (its length less one in 0xDE, its command count in
// 0xE1), carried out by control 3 in 0xE0; the alarm 0xDF answers busy
// (bit 2) for a number of polls and then done (bit 1) or failed (bit 0,
// with the rejected position in 0xE2); a reply of up to 62 bytes waits in
// 0xDD with its length in 0xE3. Control 0x80 ends a text.
//
// It reads the text as the delay generator's command table defines it: a
// two-letter name, a blank, a parameter; commands separated by ";". It
// keeps the last parameter of each setting.
#ifndef KELVO_SIM_USBCAM_SIMMAILBOXDELAYGENERATOR_H
#define KELVO_SIM_USBCAM_SIMMAILBOXDELAYGENERATOR_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace usbsim {

class SimI2CDevice;

class SimMailboxDelayGenerator {
 public:
  static constexpr std::size_t kReplyCapacity = 62;

  bool enabled = false;  // off: the mailbox registers are plain registers
  // What the next packets meet: polls answering busy before the outcome;
  // the packet (counted from 0 over the camera's life) rejected at a
  // position; a transfer that stays busy; an alarm of 0; a reply.
  int busyPolls = 1;
  int rejectPacket = -1;
  uint16_t rejectPosition = 0;
  bool stayBusy = false;
  bool answerZero = false;
  // The alarm byte transfers end with in place of the outcome above (-1:
  // none), e.g. a done or failed bit read together with busy.
  int alarm = -1;
  std::vector<uint8_t> reply;

  std::vector<std::string> packets;   // each packet's text as carried out
  std::vector<unsigned> packetCounts;  // the command count each packet announced
  std::vector<std::string> commands;  // every command read, in order
  std::vector<unsigned> frames;       // "FR n" frame numbers, in order
  // The last parameter of each setting: the command name, with ".polarity"
  // for PO/NE and ".termination" for HI/TE of the trigger.
  std::map<std::string, std::string> settings;
  int textsEnded = 0;

  // Told of every write to the engine FPGA from register reg on.
  void Written(SimI2CDevice& engine, uint8_t reg);

 private:
  void Carry(SimI2CDevice& engine);
  void Read(const std::string& command);
};

}  // namespace usbsim

#endif
