/*
 * Keeps simulated cards in a table by node number and lets system-call-like functions reach them
 * through real descriptors on the null device. An opened path becomes a descriptor whose slot
 * holds a raw card pointer; later calls look that slot up and hand the request to the card, which
 * answers it under its own lock. Notifications travel the other way: they are queued on the card,
 * wake blocked waiters or raise SIGIO, and are then fetched by request. The world object owns the
 * cards' lifetime, so descriptors must be cleared before the cards go.
 */
#include "SimPciDriver.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "SimNodes.h"

namespace pcisim {

namespace {

// Size of the descriptor lookup array; Open refuses a descriptor at or above it with EMFILE.
constexpr int kDescriptors = 4096;

// The node table: cards by node number, and the node mappings the library
// holds. Made on first use, by whichever call comes first, and never
// destroyed: the library may call in before main and after the world.
struct NodeTable {
  NodeTable() {
    // A program linked with the camera library counts the cards as it
    // loads, before any world exists: the cards named here sit at nodes 0
    // and on until a world takes their places.
    const char* atLoad = std::getenv("PCISIM_CARDS_AT_LOAD");
    const long count = atLoad != nullptr ? std::strtol(atLoad, nullptr, 10) : 0;
    // At most eight cards are made, and a value that does not start with a number counts as 0.
    for (long node = 0; node < count && node < 8; ++node) cards[static_cast<int>(node)] = std::make_unique<SimCard>();
  }
  std::map<int, std::unique_ptr<SimCard>> cards;
};

std::mutex gWorldLock;
// Where node storage is mapped; taken alone, never while calling out.
std::mutex gMappedLock;
std::vector<void*>* gMapped = nullptr;
// Open node descriptors and their cards; lock-free to read, as every
// descriptor call of the process asks.
std::atomic<SimCard*> gDescriptors[kDescriptors];

// Called with gWorldLock held.
NodeTable& Table() {
  static NodeTable* table = new NodeTable;
  return *table;
}

// Called with gMappedLock held. The list hangs off a plain pointer, so it can be used before
// static constructors have run.
std::vector<void*>& Mapped() {
  if (gMapped == nullptr) gMapped = new std::vector<void*>;
  return *gMapped;
}

// The card takes its storage back: whatever mapping of it the library held
// ends with it.
void Withdraw(void* storage) {
  std::lock_guard<std::mutex> lock(gMappedLock);
  std::vector<void*>& mapped = Mapped();
  // Map adds one entry per call, so the same address may be listed several times; all of them go
  // here, while Unmap removes just one.
  mapped.erase(std::remove(mapped.begin(), mapped.end(), storage), mapped.end());
}

// Null for a descriptor that is out of range or not a node's. The acquire load pairs with the
// release store in Open, so the card is seen fully built.
SimCard* ByDescriptor(int fd) {
  return fd >= 0 && fd < kDescriptors ? gDescriptors[fd].load(std::memory_order_acquire) : nullptr;
}

}  // namespace

namespace nodes {

bool IsNodePath(const char* path) {
  // The length leaves out the terminating zero, so whatever follows the prefix is accepted here
  // and judged by Open.
  return path != nullptr && std::strncmp(path, kPrefix, sizeof kPrefix - 1) == 0;
}

int Open(const char* path) {
  // The path must already have passed IsNodePath; the prefix is skipped without another check.
  const char* number = path + sizeof kPrefix - 1;
  char* end = nullptr;
  const long node = *number != '\0' ? std::strtol(number, &end, 10) : -1;
  std::lock_guard<std::mutex> lock(gWorldLock);
  auto card = Table().cards.find(static_cast<int>(node));
  // With nothing after the prefix, end stays null; with "3x" it stops at the x. Both are refused,
  // even if node 3 exists.
  if (end == nullptr || *end != '\0' || card == Table().cards.end()) {
    errno = ENOENT;
    return -1;
  }
  // A real descriptor keeps the numbers unique and positive.
  const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd >= kDescriptors) {
    ::close(fd);
    errno = EMFILE;
    return -1;
  }
  // Each open gets its own slot, so several descriptors may lead to one card. A failed open falls
  // through with the errno it set.
  if (fd >= 0) gDescriptors[fd].store(card->second.get(), std::memory_order_release);
  return fd;
}

bool Owns(int fd) { return ByDescriptor(fd) != nullptr; }

int Fcntl(int fd, int command, long argument) {
  SimCard* card = ByDescriptor(fd);
  if (card == nullptr) {
    errno = EBADF;
    return -1;
  }
  // AsyncOwner leaves a value alone when it is given a negative one, so owner and flags can be set
  // by separate calls.
  if (command == F_SETOWN) return card->AsyncOwner(static_cast<int>(argument), -1) ? 0 : -1;
  if (command == F_GETFL) return O_RDWR;
  if (command == F_SETFL) return card->AsyncOwner(-1, static_cast<int>(argument)) ? 0 : -1;
  errno = EINVAL;
  return -1;
}

int Ioctl(int fd, unsigned long request, void* argument) {
  SimCard* card = ByDescriptor(fd);
  if (card == nullptr) {
    errno = EBADF;
    return -1;
  }
  return card->Ioctl(request, argument);
}

void* Map(size_t length, int fd, off_t offset) {
  SimCard* card = ByDescriptor(fd);
  // A mapping must start at offset 0 and may be shorter than the storage, but not longer. What is
  // returned is the card's own memory, so both sides see the same bytes.
  if (card == nullptr || card->failMapping || card->storage == nullptr || offset != 0 ||
      length > card->storageSize)
    return MAP_FAILED;
  std::lock_guard<std::mutex> lock(gMappedLock);
  Mapped().push_back(card->storage);
  return card->storage;
}

bool Unmap(void* address) {
  std::lock_guard<std::mutex> lock(gMappedLock);
  std::vector<void*>& mapped = Mapped();
  auto it = std::find(mapped.begin(), mapped.end(), address);
  if (it == mapped.end()) return false;
  mapped.erase(it);
  return true;
}

int Close(int fd) {
  if (ByDescriptor(fd) == nullptr) {
    errno = EBADF;
    return -1;
  }
  // The slot is cleared before the descriptor is closed. Once closed, its number may be handed out
  // by an open on another thread, and a late clear would wipe that one's card.
  gDescriptors[fd].store(nullptr, std::memory_order_release);
  return ::close(fd);
}

std::atomic<bool> gRefuseSignalHandler{false};

}  // namespace nodes

SimCard::~SimCard() {
  if (storage == nullptr) return;
  // The address leaves the list before the memory is released, so Unmap cannot claim an address
  // the system has since given to something else.
  Withdraw(storage);
  ::munmap(storage, mMapped);
}

bool SimCard::AsyncOwner(int pid, int flags) {
  std::lock_guard<std::mutex> lock(mLock);
  if (pid >= 0) mOwner = pid;
  if (flags >= 0) mFlags = flags;
  return true;
}

// Incoming boxes 1 to 4 are mailbox indexes 4 to 7, each with a four-bit status group in register
// 13. Box 2 is index 5, so its flag is bit 20.
void SimCard::SetInbound(int box, uint32_t value) {
  std::lock_guard<std::mutex> lock(mLock);
  mMailbox[box + 3] = value;
  mOpreg[13] |= 1ull << (4 * (box + 3));
}

// Reading counts as taking the word: the box's whole status group is cleared, so the mailbox shows
// as empty again.
uint64_t SimCard::Outbound(int box) {
  std::lock_guard<std::mutex> lock(mLock);
  mOpreg[13] &= ~(0xFull << (4 * (box - 1)));
  return mMailbox[box - 1];
}

void SimCard::SetNvram(unsigned address, uint64_t word) {
  std::lock_guard<std::mutex> lock(mLock);
  mNvram[address & 0xFF] = word;
}

void SimCard::Refuse(unsigned long code, bool refuse) {
  std::lock_guard<std::mutex> lock(mLock);
  if (refuse)
    refused.insert(code);
  else
    refused.erase(code);
}

int SimCard::Requests(unsigned long code) {
  std::lock_guard<std::mutex> lock(mLock);
  // Refused requests are counted too, since Ioctl counts before it checks for refusal.
  return mCounts[code];
}

uint64_t SimCard::Opreg(unsigned reg) {
  std::lock_guard<std::mutex> lock(mLock);
  return mOpreg[reg & 31];
}

void SimCard::Push(const Pending& p) {
  bool raise = false;
  int owner = 0;
  {
    std::lock_guard<std::mutex> lock(mLock);
    mQueue.push_back(p);
    // SIGIO needs both an owner and O_ASYNC set through Fcntl, and is left out when capability 2
    // is present.
    raise = capabilities.count(2) == 0 && (mFlags & O_ASYNC) != 0 && mOwner > 0;
    owner = mOwner;
  }
  // Waking and signalling happen after the lock is released: the signal handler may run on this
  // very thread and make requests, which would deadlock on mLock.
  mWake.notify_all();
  if (raise) kill(owner, SIGIO);
}

void SimCard::PostMessage(uint64_t message) { Push({0, {message, 0, 0}}); }
void SimCard::PostCameraEvent(uint64_t bits) { Push({4, {bits, 0, 0}}); }

void SimCard::PostProgress(uint64_t images, uint64_t accumulations, uint32_t pixelValue) {
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Pixels go where the library pointed the card, but never outside the
    // storage the card owns.
    auto* address = reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(dataPointer[0]));
    const uint64_t bytes = dataPointer[2];
    // Progress is still reported when the named area is not inside the storage; just the pixel
    // writing is skipped.
    const bool inside = storage != nullptr && address >= storage && address + bytes <= storage + storageSize;
    if (inside && frameBytes != 0) {
      // Only whole frames count. An area smaller than one frame gives 0, and the loop then writes
      // nothing instead of dividing by zero.
      const uint64_t frames = bytes / frameBytes;
      // The newest image is the one in progress when accumulations is non-zero.
      const uint64_t end = accumulations != 0 ? images + 1 : images;
      if (end < mFirstUnfinished) mFirstUnfinished = 0;
      // With 4 frames, mFirstUnfinished 3, images 5 and accumulations 2, end is 6, so images 3, 4
      // and 5 go to frames 3, 0 and 1. With pixelValue 100 the last is filled with 105. The mark
      // then becomes 5, so the unfinished image 5 is written again at the next report.
      for (uint64_t image = mFirstUnfinished; frames != 0 && image < end; ++image) {
        unsigned char* frame = address + (image % frames) * frameBytes;
        const uint32_t value = pixelValue + static_cast<uint32_t>(image);
        // Any value other than 1, including the initial 2, means 32-bit pixels.
        if (sixteenBit == 1) {
          for (uint64_t i = 0; i < frameBytes / 2; ++i) reinterpret_cast<uint16_t*>(frame)[i] = static_cast<uint16_t>(value);
        } else {
          for (uint64_t i = 0; i < frameBytes / 4; ++i) reinterpret_cast<uint32_t*>(frame)[i] = value;
        }
      }
      mFirstUnfinished = std::max(mFirstUnfinished, images);
    } else if (inside) {
      if (sixteenBit == 1) {
        for (uint64_t i = 0; i < bytes / 2; ++i) reinterpret_cast<uint16_t*>(address)[i] = static_cast<uint16_t>(pixelValue);
      } else {
        for (uint64_t i = 0; i < bytes / 4; ++i) reinterpret_cast<uint32_t*>(address)[i] = pixelValue;
      }
    }
  }
  // Push takes mLock itself, so the block above must have ended. The pixels are in place before
  // anyone is told of them.
  Push({1, {0, images, accumulations}});
}

void SimCard::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mLock);
    // The flag stays set until a wait consumes it, so a cancel that comes before the wait makes
    // that wait return at once.
    mCancel = true;
  }
  mWake.notify_all();
}

int SimCard::Ioctl(unsigned long code, void* argument) {
  auto* w = static_cast<uint64_t*>(argument);
  std::unique_lock<std::mutex> lock(mLock);
  ++mCounts[code];
  if (refused.count(code) != 0) {
    errno = EIO;
    return -1;
  }
  if (code == 0x00006C48) {  // wait for a notification
    // Waiting takes nothing from the queue; request 0x80086C37 does. After a cancel the caller may
    // therefore find the queue empty.
    mWake.wait(lock, [this] { return mCancel || !mQueue.empty(); });
    mCancel = false;
    return 0;
  }
  if (code == 0x00006C54) {
    mCancel = true;
    lock.unlock();
    mWake.notify_all();
    return 0;
  }
  return Handle(code, w);
}

// Called with mLock held. The argument words serve as input and output. Leaving the switch by
// break means a bad value and gives EINVAL, while an unknown code gives ENOTTY.
int SimCard::Handle(unsigned long code, uint64_t* w) {
  switch (code) {
    case 0x40086C01:  // mailbox write, boxes 0..3
      if (w[0] > 3) break;
      mMailbox[w[0]] = w[1];
      mOpreg[13] |= 1ull << (4 * w[0]);
      if (mProgram) ProgramTakes(static_cast<int>(w[0]), static_cast<uint32_t>(w[1]));
      return 0;
    case 0x80086C02:  // mailbox read, boxes 4..7
      if (w[0] < 4 || w[0] > 7) break;
      w[1] = mMailbox[w[0]];
      // The status is cleared before the program hears of the read, because ProgramRead may put
      // the next reply into this same mailbox and set its flag again. The other order would lose
      // that flag.
      mOpreg[13] &= ~(0xFull << (4 * w[0]));
      if (mProgram) ProgramRead(static_cast<int>(w[0]));
      return 0;
    case 0x40086C06:  // operation register write
      if (w[0] > 31) break;
      // Register 16 answers these two writes instead of storing them: 3 leaves 1, and 1 leaves 0.
      // When stuck, 3 leaves 2, with bit 0 clear, and 1 stays 1.
      if (w[0] == 16 && w[1] == 3)  // asked to read the mailboxes
        mOpreg[16] = handshakeStuck ? 2 : 1;
      else if (w[0] == 16 && w[1] == 1)  // told a box was read
        mOpreg[16] = handshakeStuck ? 1 : 0;
      else
        mOpreg[w[0]] = w[1];
      // The mailbox and FIFO reset bits of the reset register restart the
      // program's exchange.
      if (mProgram && w[0] == 15 && (w[1] & 0x0E000000ull) != 0) {
        mCollecting = false;
        mExpected = 0;
        mReplies.clear();
        mUnread = 0;
        mOpreg[13] = 0;
      }
      return 0;
    case 0x80086C07:
      if (w[0] > 31) break;
      w[1] = mOpreg[w[0]];
      if (w[0] == 13 && stallOutbound) w[1] |= 1;  // mailbox 1 never taken
      return 0;
    case 0x40086C0D:
      if (w[0] > 255) break;
      mNvram[w[0]] = w[1];
      return 0;
    case 0x80086C0E:
      if (w[0] > 255) break;
      w[1] = mNvram[w[0]];
      return 0;
    case 0x80086C1E: w[0] = status[0], w[1] = status[1]; return 0;
    case 0x80086C1F: w[0] = version; return 0;
    case 0xC0086C20:
      // No memory is locked; the answer is a made-up address that moves on by 0x100000 each time.
      // The first request with 4096 gives 0x10100000 and 0x10101000.
      ++mLocks;
      w[1] = 0x10000000 + mLocks * 0x100000;
      w[2] = w[1] + w[0];
      return 0;
    case 0x40086C21: std::memcpy(unlocked, w, sizeof unlocked); return 0;
    case 0x00006C22: case 0x00006C23: case 0x00006C3A: return 0;
    case 0x80086C24: w[0] = 0; return 0;
    case 0x40086C25: std::memcpy(scanParams, w, sizeof scanParams); return 0;
    // The answer depends on the first word, so different inputs can be told apart: 1 gives 0x5A5B,
    // 3 gives 0x5A59.
    case 0xC0086C28: case 0xC0086C29: w[1] = w[0] ^ 0x5A5A; w[2] = 0; return 0;
    case 0xC0086C2A: case 0xC0086C2B: lastPort[0] = w[0], lastPort[1] = w[1]; w[2] = portStatus; return 0;
    case 0xC0086C2D:  // one physical block per DMA buffer, covering the bytes asked for
      // The lowest bit of the first word picks 0x20000000 or 0x21000000. With a limit of 4096, a
      // request for 10000 bytes gets 4096; with limit 0 it gets all 10000.
      w[3] = 0x20000000 + (w[0] & 1) * 0x01000000;
      w[4] = scatterBlockLimit != 0 && scatterBlockLimit < w[1] ? scatterBlockLimit : w[1];
      return 0;
    case 0x80086C2E: w[0] = 0; w[1] = scanState; return 0;
    case 0x40086C2F: photon[0] = w[0], photon[1] = w[1]; return 0;
    case 0x40086C30: std::memcpy(dataPointer, w, sizeof dataPointer), mFirstUnfinished = 0; return 0;
    case 0x80086C34: scanState = 1; w[0] = 0; return 0;
    case 0x80086C35: scanState = 0; w[0] = 0; return 0;
    case 0x80086C37:
      if (mQueue.empty()) break;  // nothing pending for this card
      // The message is kept in mCurrent because its words are fetched by the separate requests
      // below. They must follow this one, before the next message is taken.
      mCurrent = mQueue.front();
      mQueue.pop_front();
      *w = mCurrent.type;
      return 0;
    case 0x80086C38: case 0x80086C4C: *w = mCurrent.words[0]; return 0;
    case 0x80086C39: std::memcpy(w, mCurrent.words, sizeof mCurrent.words); return 0;
    // Only the size drops to 0; the memory stays mapped for the next request to reuse.
    case 0x00006C3C: storageSize = 0; return 0;
    case 0x40086C3D:
      // The mapping only grows. After 8192 bytes, asking for 4096 keeps the same memory and its
      // contents, while 16384 replaces it with zeroed pages at a possibly different address.
      if (w[0] > mMapped) {
        if (storage != nullptr) {
          Withdraw(storage);
          ::munmap(storage, mMapped);
        }
        void* m = ::mmap(nullptr, w[0], PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) {
          // The old memory is already gone, so the fields are reset to keep the destructor from
          // unmapping it again.
          storage = nullptr, mMapped = 0, storageSize = 0;
          break;
        }
        storage = static_cast<unsigned char*>(m);
        mMapped = w[0];
      }
      storageSize = w[0];
      return 0;
    case 0x80086C3E: *w = dataOffset; return 0;
    case 0x80086C42: *w = dmaMode; return 0;
    case 0x80086C44: w[0] = circularBufferFlag; return 0;
    case 0x80086C45: *w = dmaSize; return 0;
    case 0x80086C46: *w = currentBuffer; return 0;
    case 0x80086C47: *w = circularBufferSize; return 0;
    // The id is overwritten by its own answer, 1 or 0.
    case 0xC0086C49: w[0] = capabilities.count(w[0]) != 0 ? 1 : 0; return 0;
    case 0x80086C4B: *w = cardType; return 0;
    case 0x40086C4D: sixteenBit = *w; return 0;
    case 0x40086C4E: operationMode = w[0]; return 0;
    case 0x40086C4F: triggerMode = w[0]; return 0;
    case 0x80086C50: *w = 0; return 0;
    case 0x40086C51: statusMask = *w; return 0;
    case 0x80086C52: w[0] = kernelAddress[0], w[1] = kernelAddress[1]; return 0;
    case 0x80086C53: *w = irq; return 0;
    default:
      errno = ENOTTY;
      return -1;
  }
  errno = EINVAL;
  return -1;
}

SimPciWorld::SimPciWorld() {
  {
    // Cards the program was started with give way to the world's own.
    std::lock_guard<std::mutex> lock(gWorldLock);
    // The old cards go before Attach, so the library first reaches the nodes with an empty table.
    Table().cards.clear();
  }
  nodes::Attach();
}

SimPciWorld::~SimPciWorld() {
  nodes::gRefuseSignalHandler.store(false);
  nodes::Detach();
  std::lock_guard<std::mutex> lock(gWorldLock);
  // The slots hold raw pointers, so each is emptied before the cards are destroyed below.
  for (std::atomic<SimCard*>& d : gDescriptors)
    if (d.load() != nullptr) {
      d.store(nullptr);
      ::close(static_cast<int>(&d - gDescriptors));
    }
  Table().cards.clear();
}

void SimPciWorld::RefuseSignalHandler(bool refuse) { nodes::gRefuseSignalHandler.store(refuse); }

SimCard& SimPciWorld::AddCard(int node) {
  std::lock_guard<std::mutex> lock(gWorldLock);
  auto& slot = Table().cards[node];
  // A card already at this node is destroyed, which ends references to it. Adding cards at other
  // nodes leaves existing references valid.
  slot = std::make_unique<SimCard>();
  slot->SetNvram(69, '@');
  return *slot;
}

SimCard* SimPciWorld::Card(int node) {
  std::lock_guard<std::mutex> lock(gWorldLock);
  auto it = Table().cards.find(node);
  return it == Table().cards.end() ? nullptr : it->second.get();
}

int SimPciWorld::OpenNodes() {
  int open = 0;
  // Counts descriptors, so a node opened twice counts as two. No lock is taken, so opens and
  // closes on other threads may change the figure meanwhile.
  for (const std::atomic<SimCard*>& d : gDescriptors) open += d.load() != nullptr ? 1 : 0;
  return open;
}

}  // namespace pcisim
