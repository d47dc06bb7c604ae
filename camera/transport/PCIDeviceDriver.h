// The PCI controller card's kernel driver, reached through its device node
// (one per card): asynchronous notification, the driver's requests, and the
// mapping of the driver's DMA storage.
//
// Every request answers 0 done, 1 node not open (nothing sent), 3 refused by
// the driver; Open answers 0 or 2. Out-words of records reach the caller only
// when the request was done.
#ifndef KELVO_TRANSPORT_PCIDEVICEDRIVER_H
#define KELVO_TRANSPORT_PCIDEVICEDRIVER_H

namespace PCIRequest {
// Linux ioctl codes of type 'l' with an encoded size of 8.
constexpr unsigned long MailboxWrite = 0x40086C01;
// On the generic Linux layout the top two bits give the direction seen from the caller, followed
// by 14 bits of size, 8 of type and 8 of number. Here 0x80086C02 splits into 2 (driver to caller),
// 8 bytes, 0x6C ('l') and number 2; a leading 4 means caller to driver and C means both. The
// signatures, not these bits, show which words a method takes: MailboxRead also needs a mailbox
// number.
constexpr unsigned long MailboxRead = 0x80086C02;
constexpr unsigned long OpregWrite = 0x40086C06;
constexpr unsigned long OpregRead = 0x80086C07;
constexpr unsigned long NvramWrite = 0x40086C0D;
constexpr unsigned long NvramRead = 0x80086C0E;
constexpr unsigned long VxDStatus = 0x80086C1E;
constexpr unsigned long VxDVersion = 0x80086C1F;
// Encoded both ways because the size goes in and two words come back; the unlock code is caller to
// driver only, as its three words all go in.
constexpr unsigned long LockDMABuffers = 0xC0086C20;
constexpr unsigned long UnlockDMABuffers = 0x40086C21;
// A code starting 0x0000 has no direction and size 0, which suits the methods without parameters,
// such as VirtualizeInt and NextKinetic.
constexpr unsigned long VirtualizeInt = 0x00006C22;
constexpr unsigned long DevirtualizeInt = 0x00006C23;
constexpr unsigned long ResetMicro = 0x80086C24;
constexpr unsigned long ScanParams = 0x40086C25;
constexpr unsigned long Inport = 0xC0086C28;
constexpr unsigned long InportB = 0xC0086C29;
constexpr unsigned long Outport = 0xC0086C2A;
constexpr unsigned long OutportB = 0xC0086C2B;
constexpr unsigned long LockLargeDMABuffer = 0xC0086C2D;
constexpr unsigned long ScanStatus = 0x80086C2E;
constexpr unsigned long SetPhotonCounting = 0x40086C2F;
// The size field stays at 8 although SetDataPointer takes three values, which as unsigned longs
// fill 24 bytes on 64-bit Linux. A record's length therefore cannot be read off its code; it has
// to match what the driver expects.
constexpr unsigned long SetDataPointer = 0x40086C30;
// Starting, aborting and resetting are encoded as reads because they hand a word back, so the
// direction does not tell a query from an action.
constexpr unsigned long ScanStart = 0x80086C34;
constexpr unsigned long ScanAbort = 0x80086C35;
constexpr unsigned long GetSignalType = 0x80086C37;
constexpr unsigned long GetMessage = 0x80086C38;
constexpr unsigned long GetAcqProgress = 0x80086C39;
constexpr unsigned long NextKinetic = 0x00006C3A;
constexpr unsigned long FreeKernelStorage = 0x00006C3C;
constexpr unsigned long AllocateKernelStorage = 0x40086C3D;
constexpr unsigned long GetDataOffset = 0x80086C3E;
constexpr unsigned long GetDMAMode = 0x80086C42;
constexpr unsigned long IsCircularBufferAvailable = 0x80086C44;
constexpr unsigned long GetDMASize = 0x80086C45;
constexpr unsigned long GetCurrentBuffer = 0x80086C46;
constexpr unsigned long GetCircularBufferSize = 0x80086C47;
constexpr unsigned long WaitDriverEvent = 0x00006C48;
constexpr unsigned long GetCapability = 0xC0086C49;
constexpr unsigned long GetCardType = 0x80086C4B;
constexpr unsigned long GetCamEvent = 0x80086C4C;
constexpr unsigned long Set16BitOutput = 0x40086C4D;
constexpr unsigned long SetOperationMode = 0x40086C4E;
constexpr unsigned long SetTriggerMode = 0x40086C4F;
constexpr unsigned long GetSaturatedPixelCount = 0x80086C50;
constexpr unsigned long SetCameraStatusEnable = 0x40086C51;
constexpr unsigned long GetKernelDMAAddress = 0x80086C52;
constexpr unsigned long GetIRQ = 0x80086C53;
constexpr unsigned long CancelWaitDriverEvent = 0x00006C54;
}  // namespace PCIRequest

// Callers that hold this interface instead of the concrete class can be given another
// implementation, since its methods are all virtual and it keeps no state. Results come back
// through references, which leaves the return value free for the answer code.
class TPCIDeviceDriverStub {
 public:
  virtual ~TPCIDeviceDriverStub() = default;
  virtual int Open(int card) = 0;
  virtual void Close() = 0;
  // A mapping belongs to the caller: the driver class has no field for it, so the address and
  // length must be kept and passed to Unmap. Test address for null as well as the answer, because
  // 0 alone does not prove that memory was mapped.
  virtual int Map(void*& address, unsigned long length) = 0;
  virtual int Unmap(void* address, unsigned long length) = 0;
  virtual bool IsOpen() = 0;
  virtual int GetDMAMode(unsigned long& mode) = 0;
  // Nothing here remembers what was locked. Keep the size and both returned words, because
  // UnlockDMABuffers asks for all three.
  virtual int LockDMABuffers(unsigned long size, unsigned long& first, unsigned long& second) = 0;
  virtual int UnlockDMABuffers(unsigned long size, unsigned long first, unsigned long second) = 0;
  virtual int VirtualizeInt() = 0;
  virtual int DevirtualizeInt() = 0;
  virtual int SetDataPointer(unsigned long address, unsigned long count, unsigned long bytes) = 0;
  // When polling, check the answer before looking at state. After 1 or 3 both references still
  // hold whatever the caller had in them, so a stale state can pass for a new one.
  virtual int ScanStatus(unsigned long& first, unsigned long& state) = 0;
  virtual int ScanStart(unsigned long& value) = 0;
  virtual int LockLargeDMABuffer(unsigned long a, unsigned long b, unsigned long c, unsigned long& first,
                                 unsigned long& second) = 0;
  virtual int VxDVersion(unsigned long& version) = 0;
  virtual int VxDStatus(unsigned long& first, unsigned long& second) = 0;
  virtual int ScanAbort(unsigned long& value) = 0;
  virtual int ResetMicro(unsigned long& value) = 0;
  // Size the array by what the driver reads, not by count: a smaller count does not shorten the
  // read, and an array that is too short would be read past its end.
  virtual int ScanParams(unsigned long* params, int count) = 0;
  virtual int SetPhotonCounting(unsigned long a, unsigned long b) = 0;
  virtual int IsCircularBufferAvailable(unsigned long& flag) = 0;
  virtual int GetCapability(unsigned long id, unsigned long& value) = 0;
  virtual int WaitDriverEvent() = 0;
  virtual int CancelWaitDriverEvent() = 0;
  virtual int GetSignalType(unsigned long& type) = 0;
  virtual int GetMessage(unsigned long& message) = 0;
  virtual int GetAcqProgress(unsigned long& first, unsigned long& series, unsigned long& accumulation) = 0;
  virtual int NextKinetic() = 0;
  virtual int FreeKernelStorage() = 0;
  virtual int AllocateKernelStorage(unsigned long size) = 0;
  virtual int GetDataOffset(unsigned long& offset) = 0;
  virtual int GetCurrentBuffer(unsigned long& index) = 0;
  virtual int GetDMASize(unsigned long& size) = 0;
  virtual int GetCircularBufferSize(unsigned long& size) = 0;
  virtual int GetCardType(unsigned long& type) = 0;
  virtual int GetCamEvent(unsigned long& event) = 0;
  virtual int SetCameraStatusEnable(unsigned long mask) = 0;
  virtual int Set16BitOutput(unsigned long flag) = 0;
  virtual int SetOperationMode(unsigned long mode) = 0;
  virtual int SetTriggerMode(unsigned long mode) = 0;
  virtual int GetSaturatedPixelCount(unsigned long& count) = 0;
  virtual int Inport(unsigned long port, unsigned long& value, unsigned long& extra) = 0;
  virtual int InportB(unsigned long port, unsigned long& value, unsigned long& extra) = 0;
  virtual int Outport(unsigned long port, unsigned long value, unsigned long& status) = 0;
  virtual int OutportB(unsigned long port, unsigned long value, unsigned long& status) = 0;
  virtual int OpregRead(unsigned long reg, unsigned long& value) = 0;
  virtual int OpregWrite(unsigned long reg, unsigned long value) = 0;
  virtual int MailboxWrite(unsigned long mailbox, unsigned long value) = 0;
  virtual int MailboxRead(unsigned long mailbox, unsigned long& value) = 0;
};

// Holds one descriptor for one card at a time. The private helper Record takes its array by
// reference, so the word count N comes from the array's type; a plain pointer does not compile
// there, which keeps the count and the storage in step.
class TPCIDeviceDriver : public TPCIDeviceDriverStub {
 public:
  explicit TPCIDeviceDriver(bool quiet);
  ~TPCIDeviceDriver() override;
  // Copying is ruled out because two objects would then hold the same descriptor number, and
  // closing it through one would leave the other with a number the system may hand out again.
  TPCIDeviceDriver(const TPCIDeviceDriver&) = delete;
  TPCIDeviceDriver& operator=(const TPCIDeviceDriver&) = delete;

  // Opens node <prefix><card> for asynchronous notification (SIGIO to this
  // process); 0 also when already open, else 2.
  int Open(int card) override;
  void Close() override;
  // Maps length bytes of the driver's kernel storage; address is null when
  // the mapping failed (the answer is still 0).
  int Map(void*& address, unsigned long length) override;
  int Unmap(void* address, unsigned long length) override;
  bool IsOpen() override;
  int GetDMAMode(unsigned long& mode) override;
  int LockDMABuffers(unsigned long size, unsigned long& first, unsigned long& second) override;
  int UnlockDMABuffers(unsigned long size, unsigned long first, unsigned long second) override;
  int VirtualizeInt() override;
  int DevirtualizeInt() override;
  int SetDataPointer(unsigned long address, unsigned long count, unsigned long bytes) override;
  int ScanStatus(unsigned long& first, unsigned long& state) override;
  int ScanStart(unsigned long& value) override;
  int LockLargeDMABuffer(unsigned long a, unsigned long b, unsigned long c, unsigned long& first,
                         unsigned long& second) override;
  int VxDVersion(unsigned long& version) override;
  int VxDStatus(unsigned long& first, unsigned long& second) override;
  int ScanAbort(unsigned long& value) override;
  int ResetMicro(unsigned long& value) override;
  // The driver reads the words it expects; count is not passed.
  int ScanParams(unsigned long* params, int count) override;
  int SetPhotonCounting(unsigned long a, unsigned long b) override;
  int IsCircularBufferAvailable(unsigned long& flag) override;
  int GetCapability(unsigned long id, unsigned long& value) override;
  // Blocks until the driver has a notification or CancelWaitDriverEvent.
  int WaitDriverEvent() override;
  // Has to come from a different thread than the one inside WaitDriverEvent, since that one is
  // blocked in its request. Call this before joining a waiting thread, or the join lasts until the
  // driver's next notification.
  int CancelWaitDriverEvent() override;
  int GetSignalType(unsigned long& type) override;
  int GetMessage(unsigned long& message) override;
  int GetAcqProgress(unsigned long& first, unsigned long& series, unsigned long& accumulation) override;
  int NextKinetic() override;
  int FreeKernelStorage() override;
  int AllocateKernelStorage(unsigned long size) override;
  int GetDataOffset(unsigned long& offset) override;
  int GetCurrentBuffer(unsigned long& index) override;
  int GetDMASize(unsigned long& size) override;
  int GetCircularBufferSize(unsigned long& size) override;
  int GetCardType(unsigned long& type) override;
  int GetCamEvent(unsigned long& event) override;
  int SetCameraStatusEnable(unsigned long mask) override;
  int Set16BitOutput(unsigned long flag) override;
  int SetOperationMode(unsigned long mode) override;
  int SetTriggerMode(unsigned long mode) override;
  int GetSaturatedPixelCount(unsigned long& count) override;
  int Inport(unsigned long port, unsigned long& value, unsigned long& extra) override;
  int InportB(unsigned long port, unsigned long& value, unsigned long& extra) override;
  int Outport(unsigned long port, unsigned long value, unsigned long& status) override;
  int OutportB(unsigned long port, unsigned long value, unsigned long& status) override;
  int OpregRead(unsigned long reg, unsigned long& value) override;
  int OpregWrite(unsigned long reg, unsigned long value) override;
  int MailboxWrite(unsigned long mailbox, unsigned long value) override;
  int MailboxRead(unsigned long mailbox, unsigned long& value) override;

  // This and the three methods below are neither virtual nor part of the base class, so a caller
  // needs the concrete type to use them.
  int NvramWrite(unsigned long address, unsigned char byte);
  // Only the low byte of the driver's word.
  int NvramRead(unsigned long address, unsigned char& byte);
  int GetKernelDMAAddress(unsigned long& first, unsigned long& second);
  // The low 32 bits of the driver's word.
  int GetIRQ(int& irq);

 private:
  // Sends a request whose argument is arg (null: none).
  int Request(unsigned long code, void* arg);
  // Sends a record of n words; on success copies them back into words.
  template <int N>
  int Record(unsigned long code, unsigned long (&words)[N]);
  void Report(const char* text) const;

  int mCardNumber = 0;
  // Starts at 0, not at the -1 that a failed open returns, so a test for a negative value does not
  // tell a fresh object from an open one.
  int mDescriptor = 0;
  // Has no default here, unlike the two fields above, so the constructor must set it.
  bool mQuiet;
};

#endif
