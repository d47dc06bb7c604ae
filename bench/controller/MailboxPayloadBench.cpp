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

namespace {

// The controller over the immediate card, its pending operations neutral.
class BenchController : public Micro {
 public:
  explicit BenchController(Device* device) {
    mp_device = device;
    m_interruptVirtualised = 1;
  }
  ~BenchController() override { mp_device = nullptr; }
  unsigned int GetUpSoftware(unsigned int*, unsigned int*) override { return 20002; }
  unsigned int GetDMASizeBYTES() override { return 20002; }
  void InitializeAFE() override {}
  void PrepareAFE(unsigned short, unsigned short, unsigned short) override {}
  unsigned int I2CEepromProtection(int) override { return 20002; }
  int GetGatrixFPGAVersion() override { return 0; }
  void ToggleIOC(bool, int) override {}
  unsigned int SetCustomModeShutter(bool) override { return 20002; }
  bool IsMultipleImagesPerDMAAvailable() override { return false; }
  void IsExternalI2CBusAvailable(unsigned int* available) override { *available = 0; }
  unsigned int EMToReal(AcqData&, int, int* real) override {
    *real = 0;
    return 20002;
  }
  void GetNumberPAGDividers(int* n) override { *n = 0; }
  void GetNumberCDSSamples(int* n) override { *n = 0; }
  void GetPAGDividers(unsigned int*, unsigned int) override {}
  void GetCDSSamples(unsigned int*, unsigned int) override {}
  void SetupCropMode(AcqData&) override {}
  void InitializeTemperatureControl(int, short, short, char) override {}
  void InitializeBrevanType(AcqData&) override {}
  void WriteClockConfigsToFPGA(AcqData&) override {}
  void SetSystemConfig(char*) override {}
  void PrepareFalcor(AcqData&) override {}
  std::istream* GetPatternFileStreamFromCamera(char*) override { return nullptr; }
  void SetStorageMode(int) override {}
  int GetStorageMode() override { return 0; }
  void RestartRTA() override {}
  unsigned int GetDataLength() override { return 0; }
  unsigned int LoadFirmware() override { return 20002; }
  bool IsFIFOFullEventSupported() override { return false; }
  unsigned int GetObixFireStatus(unsigned int* status) override {
    *status = 4;
    return 20002;
  }
  unsigned int SetGateMode(int) override { return 20002; }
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
