// Cost of the controller's instruction protocol per data word.
//
// mailbox_payload_rate: words of one large instruction payload (a timing
// program upload) sent by a slot's controller through its PCI transport to
// the simulated card, whose program takes each word, against the same words
// pushed straight through that transport's four per-word operations (mailbox
// free, write, signal, wait) with their sum: the least any sender must do
// over it. Both sides pay the same driver calls, so what remains is the
// controller's overhead per word.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Device.h"
#include "KelvoBench.h"
#include "Micro.h"
#include "SimPciDriver.h"
#include "SlotControllers.h"

int main() {
  constexpr uint32_t kWords = 1u << 20;
  std::vector<uint32_t> payload(kWords);
  for (uint32_t i = 0; i < kWords; ++i) payload[i] = i * 2654435761u;
  uint32_t expected = 0;
  for (uint32_t w : payload) expected += w;

  // No USB camera: slot 0's controller takes the card of node 0.
  pcisim::SimPciWorld world;
  pcisim::SimCard& card = world.AddCard(0);
  card.StartProgram(0x0D);
  std::unique_ptr<Micro> micro(NewSlotController(0, "", nullptr));
  KelvoBench::Require(micro != nullptr, "no controller");
  micro->OpenPCIDriver();
  KelvoBench::Require(micro->VirtualiseInterrupt(false) == 20002, "card not opened");
  Device* transport = micro->GetTransport();
  const TInstruction upload{9, 4 * kWords, 0, 0};

  volatile uint32_t sink = 0;
  auto times = KelvoBench::Alternate(
      9,
      [&] {
        TInstruction reply;
        const int result = micro->UpLoadInstruction(upload, reply, reinterpret_cast<unsigned char*>(payload.data()));
        KelvoBench::Require(result == 20002, "payload instruction failed: " + std::to_string(result));
      },
      [&] {
        Device* device = transport;
        asm volatile("" : "+r"(device));
        uint32_t sum = 0;
        for (uint32_t w : payload) {
          if (device->OutMailBoxEmpty(1) != 20002) KelvoBench::Fail("mailbox busy");
          device->QuickSendToMailBox(3, w);  // a header mailbox: the card's program waits for the code
          device->SignalAddOnToReadMailBoxes(0xF0000);
          device->WaitAddOnToReadMailBoxes();
          sum += w;
        }
        sink = sum;
        // The card empties a header mailbox only when a code follows: one
        // instruction without data (the program version) ends the round and
        // its reply is read as any sender reads one, so the next round finds
        // every mailbox empty.
        device->QuickSendToMailBox(1, 3);
        device->SignalAddOnToReadMailBoxes(0xF0000);
        device->WaitAddOnToReadMailBoxes();
        while (device->InMailBoxEmpty(2) == 20002) {
        }
        unsigned int word = 0;
        for (int box = 2; box <= 4; ++box) device->ReadFromMailBox(box, &word);
        device->SignalMailBoxRead();
      });
  (void)sink;
  // The card took every word of each upload as sent.
  int uploads = 0;
  for (const pcisim::SimCard::Instruction& in : card.Executed()) {
    if (in.code != 9) continue;
    ++uploads;
    uint32_t received = 0;
    for (uint32_t w : in.data) received += w;
    KelvoBench::Require(in.checksumGood && in.data.size() == kWords && received == expected,
                        "payload changed on the way");
  }
  KelvoBench::Require(uploads > 0, "the card did not take the upload");
  KelvoBench::ReportThroughputOf("mailbox_payload_rate", kWords / 1e6, times.first.Best(), times.second.Best(),
                                 "Mwords/s");
  return 0;
}
