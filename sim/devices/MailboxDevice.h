// A transport whose card answers at once: every instruction is taken as its
// last word arrives and acknowledged, so the controller's own cost of the
// instruction protocol can be seen (and measured) without a driver.
#ifndef KELVO_SIM_DEVICES_MAILBOXDEVICE_H
#define KELVO_SIM_DEVICES_MAILBOXDEVICE_H

#include <cstdint>

#include "BaseOnlyDevice.h"
#include "SimInstructionTable.h"

class MailboxDevice : public BaseOnlyDevice {
 public:
  static constexpr unsigned int kReady = 20002;
  static constexpr unsigned int kBusy = 101;

  explicit MailboxDevice(ICameraController* controller) : BaseOnlyDevice(controller, 0) {}

  uint64_t wordsTaken = 0;  // words through outgoing mailbox 1, codes included
  uint32_t lastSum = 0;     // sum of the last instruction's data words

  unsigned int OutMailBoxEmpty(int) override { return kReady; }
  unsigned int InMailBoxEmpty(int) override { return mReplies > 0 ? kBusy : kReady; }
  unsigned int QuickSendToMailBox(int box, unsigned int word) override {
    if (box != 1) {
      mHeader[box - 2] = word;
      return kReady;
    }
    ++wordsTaken;
    if (mDue == 0) {
      mCode = word;
      mSum = 0;
      mDue = pcisim::InstructionDataWords(mCode, mHeader[0], mHeader[1]) + (pcisim::InstructionHasData(mCode) ? 1 : 0);
      if (mDue == 0) Answer();
      return kReady;
    }
    if (--mDue == 0) {
      lastSum = mSum;
      Answer();
    } else {
      mSum += word;
    }
    return kReady;
  }
  unsigned int ReadFromMailBox(int box, unsigned int* value) override {
    *value = box == 2 ? (mCode | 0x80000000u) : 0;
    if (box == 4 && mReplies > 0) --mReplies;
    return kReady;
  }
  unsigned int SignalAddOnToReadMailBoxes(int) override { return kReady; }
  unsigned int WaitAddOnToReadMailBoxes() override { return kReady; }
  unsigned int SignalMailBoxRead() override { return kReady; }
  unsigned int ResetMailAndFifos() override {
    mDue = 0;
    mReplies = 0;
    return kReady;
  }

 private:
  void Answer() { mReplies = mCode == 29 || mCode == 32 || mCode == 34 ? 2 : 1; }

  uint32_t mHeader[3] = {};  // p1, p2, p3 (outgoing mailboxes 2 to 4)
  uint32_t mCode = 0;
  uint32_t mSum = 0;
  uint64_t mDue = 0;
  int mReplies = 0;
};

#endif
