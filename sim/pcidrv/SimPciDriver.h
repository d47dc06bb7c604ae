// A simulated PCI controller card driver: device nodes that answer the
// driver's requests by ioctl code, kernel storage that maps into the process,
// notification by SIGIO or through the blocking wait request. It answers the
// system calls on the nodes (open, fcntl, ioctl, mmap, munmap, close, and
// sigaction for the SIGIO handler), so the driver wrapper and everything
// above it run unchanged. Two builds reach it:
//
// - kelvo_pcidrvsim, for programs that link the camera archives: the world
//   installs its calls in the driver wrapper's node call table
//   (PCINodeCalls) and its node prefix as the library's path override.
// - kelvo_pcidrvsim_standin (libkelvo_pcidrvsim.so), for programs that use
//   libkelvo.so loaded or linked: the program links it, so the library's
//   own system calls find its definitions before the C library's; it answers
//   those on the nodes' paths, descriptors and mappings and hands every
//   other call to the C library (dlsym RTLD_NEXT), under the sanitizers too
//   (their interceptors hand on to it). It must come before the simulated
//   cameras' archive on the link line, so that the program's world and cards
//   are the stand-in's: kelvo_loaded_test(... PCI_CARDS <n>) does that, and
//   sets KELVO_PCI_NODE_PREFIX, from which the library takes the node paths,
//   and PCISIM_CARDS_AT_LOAD=<n>: nodes 0 to n-1 hold cards of the default
//   configuration until a world takes their places, for a library linked
//   with the program, which counts the cards as it loads, before main. The
//   world sets KELVO_PCI_NODE_PREFIX itself when it is not set already.
#ifndef KELVO_SIM_PCIDRV_SIMPCIDRIVER_H
#define KELVO_SIM_PCIDRV_SIMPCIDRIVER_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SimI2CBus.h"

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
  uint64_t scatterBlockLimit = 0;  // 0x2D: non-zero caps the block's length
  bool handshakeStuck = false;   // the card never sets bit 0 of register 16
  std::set<unsigned long> refused;  // request codes the driver refuses
  // Refuses the request code from now on, or no longer, under the card's
  // lock: for a test whose library threads make requests meanwhile.
  void Refuse(unsigned long code, bool refuse);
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
  // Non-zero: progress fills the named storage as the card's transfers fill
  // a ring of frames of this many bytes, laid end to end and wrapping at its
  // end: from the first image not finished at the last report to the newest
  // one (the image in progress when accumulations is non-zero), each image's
  // frame with pixelValue plus the image's number. Pointing the card at new
  // storage (0x30), or a count below the last one (a new acquisition), starts
  // again at image 0. 0: the whole area with pixelValue.
  uint64_t frameBytes = 0;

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

  // The card's controller program, off until StartProgram: it takes each
  // instruction from the outgoing mailboxes (p3, p2, p1, then the code in
  // mailbox 1), its data words and checksum through mailbox 1, carries out
  // register transfers on the head's I2C bus (instructions 27 to 31) and
  // answers in incoming mailboxes 2 to 4, a reply at a time. Behaves as a
  // card of the first generation (no read handshake).
  struct Instruction {
    uint32_t code = 0, p1 = 0, p2 = 0, p3 = 0;
    std::vector<uint32_t> data;  // data words as received, checksum not included
    uint32_t checksum = 0;
    bool checksumGood = true;
    std::vector<uint8_t> answer;  // a burst read (30): the bytes the head answered
  };
  // Starts the program with the head of a product (identity registers from
  // the product table).
  void StartProgram(uint16_t headProduct);
  usbsim::SimI2CBus head;           // the head's bus; use while no instruction runs
  bool stallOutbound = false;       // the card never takes outgoing mailbox words
  bool wrongReplyCode = false;      // replies carry another instruction's code
  uint32_t refuseWithWord = 0;      // non-zero: replies lack the acknowledge bit, p1 = this word
  std::map<uint32_t, uint32_t> refuseCodes;  // instruction code → error word: only its replies are refused
  // Register transfers on the head's bus (instructions 27 to 30, 41 to 45)
  // that still go through before every later one finds the head not
  // answering (a head that drops off its bus part way); -1: never.
  int transfersLeft = -1;
  uint32_t hardwareWords[2] = {0x00260001, 0x00030004};  // instruction 2: p1, p2
  uint32_t programVersion = 0x000100A0;                  // instruction 3: p1
  uint32_t scatterAnswer = 0;       // instruction 35: reply p1
  // The engine FPGA's download stream: each burst (instruction 29) to 0x70
  // right after its register 0x1B was set to 0 is appended here instead of
  // reaching the registers. The fast register writes (codes 41 to 45) write
  // {p2, p3} to device p1 like instruction 27.
  std::vector<uint8_t> downloadStream;
  uint32_t bitstreamAnswer = 0;     // instruction 26: reply p1 (0 accepted)
  uint32_t powerState = 0;          // instruction 46: 2 asks it, 1 and 0 switch
  bool silentWhileSwitchingPower = false;  // no reply while switching (46 with 0 or 1)
  uint32_t auxInputs[8] = {};       // instruction 11: the port's value
  uint32_t auxOutputs[8] = {};      // instruction 12: last value per port
  uint32_t thresholdCount = 0;      // gating: instruction 40: reply p1
  // The stepper moves (instructions 32 and 34) carried out on the head's
  // bus: one-byte writes to device p1 of the move's pattern bytes in turn,
  // as many as the move's pulse count (32), or two per step (34). Off: the
  // card only answers them.
  bool carryOutStepperMoves = false;
  // Instructions the card takes (they are in Executed) but neither carries
  // out nor answers, as a card still busy when the library's time-out for
  // them runs out. Set before the instruction is sent.
  std::set<uint32_t> unansweredCodes;
  std::vector<Instruction> Executed();
  // Every word the library wrote to an outgoing mailbox, in order: {box, word}.
  std::vector<std::pair<int, uint32_t>> Written();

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
  // The card program (SimCardProgram.cpp).
  void ProgramTakes(int box, uint32_t word);
  void ProgramRead(int index);
  void Execute();
  void StepperMove(const Instruction& in);
  void PresentNextReply();
  using Reply = std::vector<std::pair<int, uint32_t>>;  // {mailbox index 5..7, word}
  bool mProgram = false;
  bool mEngineBlockNext = false;
  bool mCollecting = false;
  size_t mExpected = 0;  // data words still due, checksum included
  Instruction mInstruction;
  std::deque<Reply> mReplies;
  int mUnread = 0;
  std::vector<Instruction> mExecuted;
  std::vector<std::pair<int, uint32_t>> mWritten;
  uint64_t mLocks = 0;
  int mWaiting = 0;
  bool mCancel = false;
  int mOwner = 0;
  int mFlags = 0;
  size_t mMapped = 0;
  uint64_t mFirstUnfinished = 0;  // with frameBytes: the first image to write at the next report
  friend class World;
};

// Makes node numbers exist under a private prefix and has the library reach
// them (the node call table or the prefix of the stand-in); the destructor
// undoes both and closes the nodes left open. Cards made at load give way to
// the world's own.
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
