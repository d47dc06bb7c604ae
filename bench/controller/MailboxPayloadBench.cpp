// Cost of the controller's instruction protocol per data word.
//
// mailbox_payload_rate: words of one large instruction payload (a timing
// program upload) sent through the controller's word sender to a card that
// answers at once, against the same words pushed straight through the
// transport's four per-word operations (mailbox free, write, signal, wait)
// with their sum: the least any sender must do. The card's own latency is
// left out, so what remains is the controller's overhead per word.
#include <cstdint>
#include <vector>

#include "KelvoBench.h"
#include "MailboxDevice.h"
#include "Micro.h"
#include "NeutralPendingMicro.h"

namespace {

// The controller over the immediate card, its pending operations neutral.
class BenchController : public NeutralPendingMicro {
 public:
  explicit BenchController(Device* device) {
    mp_device = device;
    m_interruptVirtualised = 1;
  }
  ~BenchController() override { mp_device = nullptr; }
};

}  // namespace

int main() {
  constexpr uint32_t kWords = 1u << 20;
  std::vector<uint32_t> payload(kWords);
  for (uint32_t i = 0; i < kWords; ++i) payload[i] = i * 2654435761u;
  MailboxDevice device(nullptr);
  BenchController micro(&device);
  const TInstruction upload{9, 4 * kWords, 0, 0};
  uint32_t expected = 0;
  for (uint32_t w : payload) expected += w;

  volatile uint32_t sink = 0;
  auto times = KelvoBench::Alternate(
      9,
      [&] {
        TInstruction reply;
        const int result = micro.UpLoadInstruction(upload, reply, reinterpret_cast<unsigned char*>(payload.data()));
        KelvoBench::Require(result == 20002 && device.lastSum == expected, "payload instruction failed");
      },
      [&] {
        // Through the transport interface, as the controller reaches it.
        Device* transport = &device;
        asm volatile("" : "+r"(transport));
        uint32_t sum = 0;
        for (uint32_t w : payload) {
          if (transport->OutMailBoxEmpty(1) != MailboxDevice::kReady) KelvoBench::Fail("mailbox busy");
          transport->QuickSendToMailBox(3, w);  // a header mailbox: the card's state stays as it is
          transport->SignalAddOnToReadMailBoxes(0xF0000);
          transport->WaitAddOnToReadMailBoxes();
          sum += w;
        }
        sink = sum;
      });
  (void)sink;
  KelvoBench::ReportThroughputOf("mailbox_payload_rate", kWords / 1e6, times.first.Best(), times.second.Best(),
                                 "Mwords/s");
  return 0;
}
