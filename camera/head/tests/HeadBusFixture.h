// The head's bus behind the controller a slot's bring-up makes over a
// simulated PCI card: the card's program carries each register transfer to
// the head's simulated I2C bus and keeps a record of it, which the tests read
// as the transfers the head received.
#ifndef KELVO_HEAD_TESTS_HEADBUSFIXTURE_H
#define KELVO_HEAD_TESTS_HEADBUSFIXTURE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KelvoClock.h"
#include "SimHeadFixture.h"

// A register transfer on the head's bus as the card program carried it: 'w'
// register write {reg, value}, 'r' register read {reg}, 'W' burst write (its
// bytes), 'R' burst read (the bytes answered).
struct Transfer {
  char kind;
  uint8_t device;
  std::vector<uint8_t> bytes;
  bool operator==(const Transfer& other) const {
    return kind == other.kind && device == other.device && bytes == other.bytes;
  }
};

class HeadBusTest : public SimHeadTest {
 protected:
  // A new card whose head's bus has seen nothing, and the controller over
  // it; the transfers are counted from here.
  Micro& FreshHead() {
    OpenPci();
    KelvoUtility::SetTimeScale(0.0001);
    ClearTransfers();
    return *micro;
  }
  usbsim::SimI2CBus& Bus() { return card->head; }
  // The register transfers since the last clearing.
  void ClearTransfers() { mFirst = card->Executed().size(); }
  std::vector<Transfer> Transfers() {
    std::vector<Transfer> out;
    const std::vector<pcisim::SimCard::Instruction> executed = card->Executed();
    for (std::size_t i = mFirst; i < executed.size(); ++i) {
      const pcisim::SimCard::Instruction& in = executed[i];
      const uint8_t device = static_cast<uint8_t>(in.p1);
      switch (in.code) {
        case 27: out.push_back({'w', device, {static_cast<uint8_t>(in.p2), static_cast<uint8_t>(in.p3)}}); break;
        case 28: out.push_back({'r', device, {static_cast<uint8_t>(in.p2)}}); break;
        case 29: {
          std::vector<uint8_t> bytes;
          for (uint32_t w : in.data) bytes.push_back(static_cast<uint8_t>(w));
          out.push_back({'W', device, bytes});
          break;
        }
        case 30: out.push_back({'R', device, in.answer}); break;
        default: break;
      }
    }
    return out;
  }
  // Transfers of a kind to a device.
  int Count(char kind, uint8_t device) {
    int n = 0;
    for (const auto& t : Transfers()) n += t.kind == kind && t.device == device;
    return n;
  }
  bool Touched(uint8_t device) {
    for (const auto& t : Transfers())
      if (t.device == device) return true;
    return false;
  }

 private:
  std::size_t mFirst = 0;
};

#endif
