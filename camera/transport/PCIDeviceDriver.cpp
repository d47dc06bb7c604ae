/*
 * Wraps the controller card's device node: Open gets a descriptor and the other calls turn their
 * arguments into ioctl requests on it. Most requests pack their values into an array of unsigned
 * long, send it through Record and unpack the answers on success; the simpler ones hand a single
 * variable, or nothing, directly to Request. Both ways end in Request, which refuses to run
 * without an open node and reduces the driver's answer to one of the result codes. All system
 * calls go through the table from GetPCINodeCalls.
 */
#include "PCIDeviceDriver.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "KelvoPaths.h"
#include "PCINodeCalls.h"

namespace {
constexpr int kDone = 0;
// Returned before any system call is made, so it says nothing about the card. kRefused means that
// the driver itself turned the request down.
constexpr int kNotOpen = 1;
constexpr int kOpenFailed = 2;
constexpr int kRefused = 3;
}  // namespace

TPCIDeviceDriver::TPCIDeviceDriver(bool quiet) : mQuiet(quiet) {}

TPCIDeviceDriver::~TPCIDeviceDriver() { Close(); }

// perror adds the text for the current errno, so this must be called straight after the failed
// call, before anything else can change errno.
void TPCIDeviceDriver::Report(const char* text) const {
  if (!mQuiet) perror(text);
}

int TPCIDeviceDriver::Open(int card) {
  // An open object keeps its card: asking for another number returns kDone without switching, so
  // Close has to come first. Here and in the rest of the class, only a descriptor above 0 counts
  // as open.
  if (mDescriptor > 0) return kDone;
  const PCINodeCalls& calls = GetPCINodeCalls();
  mCardNumber = card;
  const std::string node =
      KelvoUtility::GetKelvoPath(KelvoUtility::KelvoPath::PciDeviceNodePrefix) + std::to_string(card);
  mDescriptor = calls.open(node.c_str(), O_RDWR);
  if (mDescriptor <= 0) {
    Report("\nopen() failed");
    return kOpenFailed;
  }
  // Names this process as the receiver of the node's SIGIO signals. It comes before O_ASYNC is
  // set, so that the signals have an owner from the start.
  if (calls.fcntl(mDescriptor, F_SETOWN, static_cast<long>(getpid())) < 0) {
    Report("\nUnable to set process ID");
    return kOpenFailed;
  }
  // F_SETFL replaces the status flags as a whole, so the present ones are read first and O_ASYNC
  // is added to them.
  const int flags = calls.fcntl(mDescriptor, F_GETFL, 0);
  if (flags < 0) {
    Report("\nUnable to get flags");
    return kOpenFailed;
  }
  if (calls.fcntl(mDescriptor, F_SETFL, static_cast<long>(flags | O_ASYNC)) < 0) {
    Report("\nUnable to set flags");
    return kOpenFailed;
  }
  return kDone;
}

void TPCIDeviceDriver::Close() {
  if (mDescriptor > 0) {
    GetPCINodeCalls().close(mDescriptor);
    // Makes a second Close harmless, such as the one from the destructor after an explicit call.
    mDescriptor = 0;
  }
}

bool TPCIDeviceDriver::IsOpen() { return mDescriptor > 0; }

int TPCIDeviceDriver::Map(void*& address, unsigned long length) {
  if (!IsOpen()) return kNotOpen;
  void* mapped = GetPCINodeCalls().mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, mDescriptor, 0);
  // kDone says only that the node was open. A mapping that the kernel refused shows as a null
  // address, so callers must test the address as well.
  address = mapped == MAP_FAILED ? nullptr : mapped;
  return kDone;
}

// Needs the open node, so unmap before Close. The length should be the one given to Map.
int TPCIDeviceDriver::Unmap(void* address, unsigned long length) {
  if (!IsOpen()) return kNotOpen;
  GetPCINodeCalls().munmap(address, length);
  return kDone;
}

int TPCIDeviceDriver::Request(unsigned long code, void* arg) {
  if (!IsOpen()) return kNotOpen;
  return GetPCINodeCalls().ioctl(mDescriptor, code, arg) < 0 ? kRefused : kDone;
}

// Sends a copy of the words and copies them back only on success, so a refused request leaves the
// caller's array as it was. N comes from the array itself, which keeps both loops in step with its
// size. The array must be as long as the record that the driver reads and writes for that code.
template <int N>
int TPCIDeviceDriver::Record(unsigned long code, unsigned long (&words)[N]) {
  unsigned long record[N];
  for (int i = 0; i < N; ++i) record[i] = words[i];
  const int result = Request(code, record);
  if (result == kDone)
    for (int i = 0; i < N; ++i) words[i] = record[i];
  return result;
}

int TPCIDeviceDriver::MailboxWrite(unsigned long mailbox, unsigned long value) {
  unsigned long r[2] = {mailbox, value};
  return Record(PCIRequest::MailboxWrite, r);
}

// Word 0 carries the mailbox number in and word 1 brings the value out. On failure value keeps
// what it held, a rule that the other reads through Record follow too.
int TPCIDeviceDriver::MailboxRead(unsigned long mailbox, unsigned long& value) {
  unsigned long r[2] = {mailbox, 0};
  const int result = Record(PCIRequest::MailboxRead, r);
  if (result == kDone) value = r[1];
  return result;
}

int TPCIDeviceDriver::OpregWrite(unsigned long reg, unsigned long value) {
  unsigned long r[2] = {reg, value};
  return Record(PCIRequest::OpregWrite, r);
}

int TPCIDeviceDriver::OpregRead(unsigned long reg, unsigned long& value) {
  unsigned long r[2] = {reg, 0};
  const int result = Record(PCIRequest::OpregRead, r);
  if (result == kDone) value = r[1];
  return result;
}

int TPCIDeviceDriver::NvramWrite(unsigned long address, unsigned char byte) {
  unsigned long r[2] = {address, byte};
  return Record(PCIRequest::NvramWrite, r);
}

int TPCIDeviceDriver::NvramRead(unsigned long address, unsigned char& byte) {
  unsigned long r[2] = {address, 0};
  const int result = Record(PCIRequest::NvramRead, r);
  // Only the low byte of the answer counts: 0x1A5 gives 0xA5.
  if (result == kDone) byte = static_cast<unsigned char>(r[1] & 0xFF);
  return result;
}

int TPCIDeviceDriver::VxDStatus(unsigned long& first, unsigned long& second) {
  unsigned long r[2] = {0, 0};
  const int result = Record(PCIRequest::VxDStatus, r);
  if (result == kDone) first = r[0], second = r[1];
  return result;
}

int TPCIDeviceDriver::VxDVersion(unsigned long& version) {
  unsigned long r[1] = {0};
  const int result = Record(PCIRequest::VxDVersion, r);
  if (result == kDone) version = r[0];
  return result;
}

int TPCIDeviceDriver::LockDMABuffers(unsigned long size, unsigned long& first, unsigned long& second) {
  // The two references work in both directions: their present values go to the driver, so they
  // must be set before the call, and its answers replace them.
  unsigned long r[3] = {size, first, second};
  const int result = Record(PCIRequest::LockDMABuffers, r);
  if (result == kDone) first = r[1], second = r[2];
  return result;
}

// Takes the pair by value, so the caller's copies still hold the old numbers after the unlock.
int TPCIDeviceDriver::UnlockDMABuffers(unsigned long size, unsigned long first, unsigned long second) {
  unsigned long r[3] = {size, first, second};
  return Record(PCIRequest::UnlockDMABuffers, r);
}

int TPCIDeviceDriver::VirtualizeInt() { return Request(PCIRequest::VirtualizeInt, nullptr); }
int TPCIDeviceDriver::DevirtualizeInt() { return Request(PCIRequest::DevirtualizeInt, nullptr); }
// The caller's variable goes to the driver directly, without the copy that Record makes. Its
// present value is visible to the driver, so set it before the call; the same goes for the other
// calls that pass an address to Request.
int TPCIDeviceDriver::ResetMicro(unsigned long& value) { return Request(PCIRequest::ResetMicro, &value); }
// The driver gets the bare array and no length, so the caller must supply as many words as this
// request uses.
int TPCIDeviceDriver::ScanParams(unsigned long* params, int) { return Request(PCIRequest::ScanParams, params); }

int TPCIDeviceDriver::Inport(unsigned long port, unsigned long& value, unsigned long& extra) {
  unsigned long r[3] = {port, 0, 0};
  const int result = Record(PCIRequest::Inport, r);
  if (result == kDone) value = r[1], extra = r[2];
  return result;
}

int TPCIDeviceDriver::InportB(unsigned long port, unsigned long& value, unsigned long& extra) {
  unsigned long r[3] = {port, 0, 0};
  const int result = Record(PCIRequest::InportB, r);
  if (result == kDone) value = r[1], extra = r[2];
  return result;
}

int TPCIDeviceDriver::Outport(unsigned long port, unsigned long value, unsigned long& status) {
  // The caller's status travels in word 2 and is replaced from there on success, so it should be
  // set beforehand. OutportB does the same.
  unsigned long r[3] = {port, value, status};
  const int result = Record(PCIRequest::Outport, r);
  if (result == kDone) status = r[2];
  return result;
}

int TPCIDeviceDriver::OutportB(unsigned long port, unsigned long value, unsigned long& status) {
  unsigned long r[3] = {port, value, status};
  const int result = Record(PCIRequest::OutportB, r);
  if (result == kDone) status = r[2];
  return result;
}

int TPCIDeviceDriver::LockLargeDMABuffer(unsigned long a, unsigned long b, unsigned long c, unsigned long& first,
                                         unsigned long& second) {
  // The three inputs fill words 0 to 2 and the two answers come back in words 3 and 4, which start
  // at 0.
  unsigned long r[5] = {a, b, c, 0, 0};
  const int result = Record(PCIRequest::LockLargeDMABuffer, r);
  if (result == kDone) first = r[3], second = r[4];
  return result;
}

int TPCIDeviceDriver::ScanStatus(unsigned long& first, unsigned long& state) {
  unsigned long r[2] = {0, 0};
  const int result = Record(PCIRequest::ScanStatus, r);
  if (result == kDone) first = r[0], state = r[1];
  return result;
}

int TPCIDeviceDriver::SetPhotonCounting(unsigned long a, unsigned long b) {
  unsigned long r[2] = {a, b};
  return Record(PCIRequest::SetPhotonCounting, r);
}

int TPCIDeviceDriver::SetDataPointer(unsigned long address, unsigned long count, unsigned long bytes) {
  // The order of the words is the driver's record layout and must not be changed on this side
  // alone.
  unsigned long r[3] = {address, count, bytes};
  return Record(PCIRequest::SetDataPointer, r);
}

int TPCIDeviceDriver::ScanStart(unsigned long& value) {
  unsigned long r[1] = {0};
  const int result = Record(PCIRequest::ScanStart, r);
  if (result == kDone) value = r[0];
  return result;
}

int TPCIDeviceDriver::ScanAbort(unsigned long& value) {
  unsigned long r[1] = {0};
  const int result = Record(PCIRequest::ScanAbort, r);
  if (result == kDone) value = r[0];
  return result;
}

int TPCIDeviceDriver::GetSignalType(unsigned long& type) { return Request(PCIRequest::GetSignalType, &type); }
int TPCIDeviceDriver::GetMessage(unsigned long& message) { return Request(PCIRequest::GetMessage, &message); }

int TPCIDeviceDriver::GetAcqProgress(unsigned long& first, unsigned long& series, unsigned long& accumulation) {
  unsigned long r[3] = {0, 0, 0};
  const int result = Record(PCIRequest::GetAcqProgress, r);
  // The three values come from one request, so they are updated together or not at all.
  if (result == kDone) first = r[0], series = r[1], accumulation = r[2];
  return result;
}

int TPCIDeviceDriver::NextKinetic() { return Request(PCIRequest::NextKinetic, nullptr); }
int TPCIDeviceDriver::FreeKernelStorage() { return Request(PCIRequest::FreeKernelStorage, nullptr); }

int TPCIDeviceDriver::AllocateKernelStorage(unsigned long size) {
  // Only the size is filled in, but the record is four words long. What the driver writes back
  // ends with this function; the caller learns only the result code.
  unsigned long r[4] = {size, 0, 0, 0};
  return Record(PCIRequest::AllocateKernelStorage, r);
}

int TPCIDeviceDriver::GetDataOffset(unsigned long& offset) { return Request(PCIRequest::GetDataOffset, &offset); }
int TPCIDeviceDriver::GetDMAMode(unsigned long& mode) { return Request(PCIRequest::GetDMAMode, &mode); }

int TPCIDeviceDriver::IsCircularBufferAvailable(unsigned long& flag) {
  // Goes through Record and a local word, so flag stays unchanged when the request is refused.
  unsigned long r[1] = {0};
  const int result = Record(PCIRequest::IsCircularBufferAvailable, r);
  if (result == kDone) flag = r[0];
  return result;
}

int TPCIDeviceDriver::GetDMASize(unsigned long& size) { return Request(PCIRequest::GetDMASize, &size); }
int TPCIDeviceDriver::GetCurrentBuffer(unsigned long& index) { return Request(PCIRequest::GetCurrentBuffer, &index); }
int TPCIDeviceDriver::GetCircularBufferSize(unsigned long& size) {
  return Request(PCIRequest::GetCircularBufferSize, &size);
}
int TPCIDeviceDriver::WaitDriverEvent() { return Request(PCIRequest::WaitDriverEvent, nullptr); }
int TPCIDeviceDriver::CancelWaitDriverEvent() { return Request(PCIRequest::CancelWaitDriverEvent, nullptr); }

int TPCIDeviceDriver::GetCapability(unsigned long id, unsigned long& value) {
  // One word serves both ways: it holds the id on the way in and the capability's value on the way
  // out.
  unsigned long r[1] = {id};
  const int result = Record(PCIRequest::GetCapability, r);
  if (result == kDone) value = r[0];
  return result;
}

int TPCIDeviceDriver::GetCardType(unsigned long& type) { return Request(PCIRequest::GetCardType, &type); }
int TPCIDeviceDriver::GetCamEvent(unsigned long& event) { return Request(PCIRequest::GetCamEvent, &event); }
// Passes the address of the parameter, which is this function's own copy, so nothing the driver
// writes there reaches the caller. SetCameraStatusEnable works the same way.
int TPCIDeviceDriver::Set16BitOutput(unsigned long flag) { return Request(PCIRequest::Set16BitOutput, &flag); }

int TPCIDeviceDriver::SetOperationMode(unsigned long mode) {
  unsigned long r[1] = {mode};
  return Record(PCIRequest::SetOperationMode, r);
}

int TPCIDeviceDriver::SetTriggerMode(unsigned long mode) {
  unsigned long r[1] = {mode};
  return Record(PCIRequest::SetTriggerMode, r);
}

int TPCIDeviceDriver::GetSaturatedPixelCount(unsigned long& count) {
  return Request(PCIRequest::GetSaturatedPixelCount, &count);
}
int TPCIDeviceDriver::SetCameraStatusEnable(unsigned long mask) {
  return Request(PCIRequest::SetCameraStatusEnable, &mask);
}

int TPCIDeviceDriver::GetKernelDMAAddress(unsigned long& first, unsigned long& second) {
  unsigned long r[2] = {0, 0};
  const int result = Record(PCIRequest::GetKernelDMAAddress, r);
  if (result == kDone) first = r[0], second = r[1];
  return result;
}

int TPCIDeviceDriver::GetIRQ(int& irq) {
  // The driver is given a full unsigned long, as in the other requests, because an int is narrower
  // on 64-bit Linux and a write of a whole word would run past it.
  unsigned long word = 0;
  const int result = Request(PCIRequest::GetIRQ, &word);
  // Keeps the low 32 bits and reads them as a signed number: 11 stays 11, and 0xFFFFFFFF becomes
  // -1.
  if (result == kDone) irq = static_cast<int>(static_cast<unsigned int>(word & 0xFFFFFFFFul));
  return result;
}
