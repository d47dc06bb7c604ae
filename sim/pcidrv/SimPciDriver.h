// A simulated PCI controller card driver: device nodes that answer the
// driver's requests by ioctl code, kernel storage that maps into the process,
// notification by SIGIO or through the blocking wait request. It replaces the
// system calls on the nodes (PCINodeCalls), so the driver wrapper and
// everything above it run unchanged.
#ifndef KELVO_SIM_PCIDRV_SIMPCIDRIVER_H
#define KELVO_SIM_PCIDRV_SIMPCIDRIVER_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace pcisim {

// One card behind node <prefix><n>. Tests set the public configuration before
// the library opens the node and read the observations afterwards; the card
// serialises requests itself.
class SimCard {
 public:
  // Configuration.
  uint64_t cardType = 0;         // request 0x4B: 1 and 2 the newer cards
  std::set<uint64_t> capabilities = {1};  // ids answered non-zero by 0x49
  uint64_t dataOffset = 4096;    // 0x3E
  uint64_t dmaMode = 0;          // 0x42
  uint64_t dmaSize = 0;          // 0x45
  uint64_t currentBuffer = 0;    // 0x46
  uint64_t circularBufferSize = 16;  // 0x47
  uint64_t circularBufferFlag = 0;   // 0x44
  uint64_t version = 0x03020001; // 0x1F
  uint64_t status[2] = {7, 0};   // 0x1E
  uint64_t irq = 0;              // 0x53
  uint64_t kernelAddress[2] = {0x1000, 0x2000};  // 0x52
  uint64_t portStatus = 20002;   // status word of 0x2A/0x2B
  uint64_t scanState = 0;        // second word of 0x2E
  bool handshakeStuck = false;   // the card never sets bit 0 of register 16
  std::set<unsigned long> refused;  // request codes the driver refuses
  bool failMapping = false;

  // Card-side access.
  void SetInbound(int box, uint32_t value);  // box 1..4: card writes, status nibble set
  uint64_t Outbound(int box);                // box 1..4: what the library wrote
  void SetNvram(unsigned address, uint64_t word);
  // Notifications. Progress first writes pixels into the buffer the library
  // named with 0x30 (count words of value), then reports.
  void PostMessage(uint64_t message);
  void PostCameraEvent(uint64_t bits);
  void PostProgress(uint64_t images, uint64_t accumulations, uint32_t pixelValue = 0);

  // Observations.
  int Requests(unsigned long code);
  uint64_t Opreg(unsigned reg);
  uint64_t scanParams[7] = {};
  uint64_t dataPointer[3] = {};
  uint64_t sixteenBit = 2;       // as last set by 0x4D (2: never)
  uint64_t storageSize = 0;
  uint64_t unlocked[3] = {};
  uint64_t operationMode = 0, triggerMode = 0, statusMask = 0;
  uint64_t photon[2] = {};
  uint64_t lastPort[2] = {};     // port, value of the last write
  unsigned char* storage = nullptr;

  // Driver side (the node calls).
  int Ioctl(unsigned long code, void* argument);
  void Cancel();
  bool AsyncOwner(int pid, int flags);
  ~SimCard();

 private:
  struct Pending {
    uint64_t type;
    uint64_t words[3];
  };
  void Push(const Pending& p);
  int Handle(unsigned long code, uint64_t* w);

  std::mutex mLock;
  std::condition_variable mWake;
  std::deque<Pending> mQueue;
  Pending mCurrent{};
  uint64_t mMailbox[8] = {};
  uint64_t mOpreg[32] = {};
  uint64_t mNvram[256] = {};
  std::map<unsigned long, int> mCounts;
  uint64_t mLocks = 0;
  int mWaiting = 0;
  bool mCancel = false;
  int mOwner = 0;
  int mFlags = 0;
  size_t mMapped = 0;
  friend class World;
};

// Makes node numbers exist under a private prefix and installs the
// simulated node calls; the destructor removes both.
class SimPciWorld {
 public:
  SimPciWorld();
  ~SimPciWorld();
  SimPciWorld(const SimPciWorld&) = delete;
  SimPciWorld& operator=(const SimPciWorld&) = delete;
  SimCard& AddCard(int node);
  SimCard* Card(int node);
  // Nodes currently open through the simulated calls.
  int OpenNodes();
  // Makes installing the SIGIO handler fail, as the system may refuse it.
  void RefuseSignalHandler(bool refuse);
};

}  // namespace pcisim

#endif
