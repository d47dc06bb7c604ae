// The instruction protocol of a PCI controller card and the controller's thin
// operations onto its transport.
//
// An instruction goes out through the four outgoing mailboxes (p3, p2, p1,
// then the code, which the card takes as the signal to read them), any data
// follows one word at a time through outgoing mailbox 1 and ends with the
// 32-bit sum of the words, and the reply comes back in incoming mailboxes 2
// to 4. The slot's mailbox lock is held for the whole exchange.
#include <algorithm>
#include <cstring>
#include <vector>

#include "AcquisitionSetupProxy.h"
#include "Device.h"
#include "DevicePCI.h"
#include "I2cAddress.h"
#include "KelvoClock.h"
#include "KelvoCriticalSection.h"
#include "Micro.h"
#include "SDKLogger.h"
#include "SlotState.h"
#include "kelvostatus.h"

using namespace KelvoInstruction;

namespace {

constexpr unsigned int kMailboxSuccess = STATUS_SUCCESS;
constexpr int kAllMailboxes = 0;
constexpr int kReplyMailbox = 2;
constexpr int kHeaderSignal = static_cast<int>(0xFFFF0000u);
constexpr int kWordSignal = 0xF0000;
constexpr uint32_t kOstrelSettleMs = 100;
constexpr unsigned char kUSBControlRegister = 0xC9;
constexpr unsigned char kUSBControlEnable = 0x08;
constexpr int kAutoGainRequest = 0xBC;
constexpr int kPageBytes = 4096;
// The scan state of an acquisition whose spool failed.
constexpr unsigned int kScanSpoolFailed = 4;

uint32_t ByteSwap(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

// The word at a byte offset; a last, partial word is padded with zeros
// rather than read beyond the caller's count.
uint32_t WordAt(const unsigned char* data, unsigned int offset, unsigned int count) {
  uint32_t word = 0;
  std::memcpy(&word, data + offset, std::min(4u, count - offset));
  return word;
}

}  // namespace

template <typename Ready>
bool Micro::MailboxWait(Ready ready) {
  // A ready mailbox (the common case, once per data word) costs no clock
  // reading. The elapsed time is an unsigned difference, so a wrap of the
  // millisecond counter does not end a wait early.
  if (ready()) return true;
  const uint32_t start = static_cast<uint32_t>(KelvoUtility::LibraryMilliseconds());
  int counted = 0;
  for (;;) {
    if (ready()) return true;
    const uint32_t elapsed = static_cast<uint32_t>(KelvoUtility::LibraryMilliseconds()) - start;
    if (elapsed >= m_mailboxTimeout && ++counted >= kMailboxCountedPolls) return false;
  }
}

bool Micro::ByteSend(const unsigned char* data, unsigned int count, uint32_t& sum) {
  Device& device = *mp_device;
  sum = 0;
  for (unsigned int i = 0; i < count; ++i) {
    if (!MailboxWait([&] { return device.OutMailBoxEmpty(1) == kMailboxSuccess; })) return false;
    device.QuickSendToMailBox(1, data[i]);
    device.SignalAddOnToReadMailBoxes(kWordSignal);
    device.WaitAddOnToReadMailBoxes();
    sum += data[i];
  }
  return true;
}

bool Micro::Send(const unsigned char* data, unsigned int count, uint32_t& sum) {
  Device& device = *mp_device;
  sum = 0;
  for (unsigned int offset = 0; offset < count; offset += 4) {
    const uint32_t word = WordAt(data, offset, count);
    if (!MailboxWait([&] { return device.OutMailBoxEmpty(1) == kMailboxSuccess; })) return false;
    device.QuickSendToMailBox(1, word);
    device.SignalAddOnToReadMailBoxes(kWordSignal);
    device.WaitAddOnToReadMailBoxes();
    sum += word;
  }
  return true;
}

unsigned int Micro::Send(uint32_t word) {
  Device& device = *mp_device;
  if (!MailboxWait([&] { return device.OutMailBoxEmpty(1) == kMailboxSuccess; })) return STATUS_CAMERA_NOT_RESPONDING;
  device.QuickSendToMailBox(1, word);
  device.SignalAddOnToReadMailBoxes(kWordSignal);
  device.WaitAddOnToReadMailBoxes();
  return kMailboxSuccess;
}

bool Micro::ReadReply(TInstruction& reply, unsigned int& status) {
  Device& device = *mp_device;
  if (!MailboxWait([&] { return device.InMailBoxEmpty(kReplyMailbox) != kMailboxSuccess; })) return false;
  unsigned int word = 0;
  status = device.ReadFromMailBox(2, &word);
  reply.code = word;
  if (status == kMailboxSuccess) {
    status = device.ReadFromMailBox(3, &word);
    reply.p1 = word;
  }
  if (status == kMailboxSuccess) {
    status = device.ReadFromMailBox(4, &word);
    reply.p2 = word;
  }
  device.SignalMailBoxRead();
  reply.p3 = 0;
  return true;
}

int Micro::UpLoadInstruction(const TInstruction& instruction, TInstruction& reply, unsigned char* payload) {
  if (mDemoMode || m_usbDevicePresent) return kMailboxSuccess;
  if (m_interruptVirtualised == 0 || mp_device == nullptr || m_slot < 0 || m_slot >= kMaxCameraSlots)
    return STATUS_CAMERA_NOT_RESPONDING;
  KelvoUtility::TAutoKelvoCriticalSection lock(MailBoxSection[m_slot]);
  Device& device = *mp_device;
  auto giveUp = [&device] {
    device.ResetMailAndFifos();
    return static_cast<int>(STATUS_CAMERA_NOT_RESPONDING);
  };

  if (!MailboxWait([&] { return device.OutMailBoxEmpty(kAllMailboxes) == kMailboxSuccess; }) ||
      !MailboxWait([&] { return device.InMailBoxEmpty(kAllMailboxes) == kMailboxSuccess; }))
    return giveUp();

  unsigned int status = device.QuickSendToMailBox(4, instruction.p3);
  if (status == kMailboxSuccess) status = device.QuickSendToMailBox(3, instruction.p2);
  if (status == kMailboxSuccess) status = device.QuickSendToMailBox(2, instruction.p1);
  if (status == kMailboxSuccess) status = device.QuickSendToMailBox(1, instruction.code);
  if (status == kMailboxSuccess) status = device.SignalAddOnToReadMailBoxes(kHeaderSignal);
  if (status == kMailboxSuccess) status = device.WaitAddOnToReadMailBoxes();
  // The card has not taken a complete instruction: nothing it answers now
  // would belong to this one.
  if (status != kMailboxSuccess) return giveUp();

  const uint32_t code = instruction.code;
  if (payload != nullptr && code != kI2CBurstRead) {
    uint32_t sum = 0;
    bool sent = false;
    switch (code) {
      case kUpLoadCode: {
        // Program words are big-endian in the file; the card takes host values.
        for (uint32_t i = 0; i < instruction.p1 / 4; ++i) {
          uint32_t word = 0;
          std::memcpy(&word, payload + 4 * i, 4);
          word = ByteSwap(word);
          std::memcpy(payload + 4 * i, &word, 4);
        }
        sent = Send(payload, instruction.p1, sum);
        break;
      }
      case kI2CBurstWrite: sent = ByteSend(payload, instruction.p2, sum); break;
      case kI2CStepperMove:
      case kI2CRampStepperMove: sent = Send(payload, instruction.p2, sum); break;
      default: sent = Send(payload, instruction.p1, sum); break;
    }
    if (!sent) return STATUS_CAMERA_NOT_RESPONDING;
    // A lost checksum word shows as a missing reply.
    Send(sum);
  }

  if (!ReadReply(reply, status)) return giveUp();

  if (code == kI2CBurstRead && payload != nullptr && status == kMailboxSuccess && reply.code == (code | kAcknowledge)) {
    for (uint32_t i = 0; i < instruction.p2; ++i) {
      if (!MailboxWait([&] { return device.InMailBoxEmpty(kReplyMailbox) != kMailboxSuccess; })) return giveUp();
      unsigned int word = 0;
      device.ReadFromMailBox(2, &word);
      device.SignalMailBoxRead();
      payload[i] = static_cast<unsigned char>(word & 0xFF);
    }
  }

  if ((code == kI2CBurstWrite || code == kI2CStepperMove || code == kI2CRampStepperMove) && status == kMailboxSuccess) {
    if (!ReadReply(reply, status)) return giveUp();
  }

  const uint32_t replyCode = reply.code & ~kAcknowledge;
  if (code == kI2CWrite && status == kMailboxSuccess && replyCode != kI2CWrite) return STATUS_CAMERA_NOT_RESPONDING;
  if (code != kUpLoadCode && status != kMailboxSuccess) return static_cast<int>(status);
  if (replyCode != code) return STATUS_REPLY_MISMATCH;
  if ((reply.code & kAcknowledge) != 0) return kMailboxSuccess;
  return static_cast<int>(reply.p1);
}

// ---- Pass-through operations ----

unsigned int Micro::Inport(int port) {
  unsigned int value = 0;
  if (mp_device != nullptr) mp_device->Inport(static_cast<unsigned int>(port), &value);
  return value;
}

unsigned int Micro::Inportb(int port) {
  unsigned int value = 0;
  if (mp_device != nullptr) mp_device->Inportb(static_cast<unsigned int>(port), &value);
  return value;
}

unsigned int Micro::Outport(int port, unsigned short value) {
  return mp_device != nullptr ? mp_device->Outport(static_cast<unsigned int>(port), value)
                              : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

unsigned int Micro::Outportb(int port, unsigned char value) {
  return mp_device != nullptr ? mp_device->Outportb(static_cast<unsigned int>(port), value)
                              : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

int Micro::Reset() {
  if (m_slot >= 0 && m_slot < kMaxCameraSlots)
    Images_acquired[m_slot] = Accumulated[m_slot] = Bg_images_analysed[m_slot] = Bg_accumulation_analysed[m_slot] = 0;
  return mp_device != nullptr ? static_cast<int>(mp_device->Reset()) : static_cast<int>(STATUS_DEVICE_NOT_OPEN);
}

unsigned int Micro::ResetMicro() {
  return mp_device != nullptr ? mp_device->ResetMicro()
                              : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

int Micro::VirtualiseInterrupt(bool scatter) {
  unsigned int result = kMailboxSuccess;
  if (!mDemoMode && m_interruptVirtualised == 0 && mp_device != nullptr) {
    result = mp_device->SetCallBack();
    if (result == kMailboxSuccess) result = mp_device->VirtualizeInt(scatter);
    if (result == kMailboxSuccess && mp_devicePCI != nullptr) {
      m_pciLocation[0] = mp_devicePCI->GetSlot();
      m_pciLocation[1] = mp_devicePCI->GetBus();
      m_pciLocation[2] = mp_devicePCI->GetDevice();
      m_pciLocation[3] = mp_devicePCI->GetFunction();
      m_interruptVirtualised = 1;
    }
  }
  NextMessage();
  GetDMASizeBYTES();
  return static_cast<int>(result);
}

unsigned int Micro::DevirtualiseInterrupt() {
  unsigned int result = kMailboxSuccess;
  if (m_interruptVirtualised != 0 && mp_device != nullptr) result = mp_device->DevirtualizeInt();
  m_interruptVirtualised = 0;
  if (m_slot >= 0 && m_slot < kMaxCameraSlots) processing[m_slot] = 1;
  return result;
}

void Micro::InitializeThreads() {
  if (mp_device != nullptr) mp_device->InitializeThreads();
}

unsigned int Micro::ConfigureDriverMemory(int width, int height) {
  if (mDemoMode) return kMailboxSuccess;
  return mp_device != nullptr ? mp_device->ConfigureDriverMemory(width, height)
                              : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

int Micro::ScatterDMAInitialize(int width, int height) {
  if (width <= 0) return STATUS_PARAM1_INVALID;
  if (height <= 0) return STATUS_PARAM2_INVALID;
  const uint64_t bytes = 4ull * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // The card's list counts 32-bit byte lengths.
  if (bytes > 0xFFFFFFFFull) return STATUS_PARAM2_INVALID;
  if (mp_device == nullptr) return STATUS_DEVICE_NOT_OPEN;
  const uint32_t pages = static_cast<uint32_t>((bytes + kPageBytes - 1) / kPageBytes);
  int result = kMailboxSuccess;
  for (int buffer = 0; buffer < 2 && result == static_cast<int>(kMailboxSuccess); ++buffer) {
    std::vector<DMABlock> blocks(pages, DMABlock{0, 0});
    result = static_cast<int>(
        mp_device->ScatterDMAInitialize(buffer, static_cast<int>(bytes), static_cast<int>(pages), blocks.data()));
    if (result != static_cast<int>(kMailboxSuccess)) break;
    // One entry per 4096-byte page of each physical block, never past the
    // block's end, until the buffer's pages are listed.
    std::vector<uint32_t> list;
    list.reserve(2 * pages);
    for (const DMABlock& block : blocks) {
      for (uint32_t offset = 0; offset < block.length && list.size() < 2ull * pages; offset += kPageBytes) {
        list.push_back(block.address + offset);
        list.push_back(std::min<uint32_t>(kPageBytes, block.length - offset));
      }
      if (list.size() >= 2ull * pages) break;
    }
    // A list that does not cover the buffer would send the card's DMA to
    // addresses nobody locked.
    if (list.size() < 2ull * pages) {
      result = STATUS_DEVICE_REQUEST_FAILED;
      break;
    }
    TInstruction instruction;
    instruction.code = kScatterDMAInitialize;
    instruction.p1 = 8 * pages;
    instruction.p2 = static_cast<uint32_t>(buffer);
    TInstruction reply;
    result = UpLoadInstruction(instruction, reply, reinterpret_cast<unsigned char*>(list.data()));
    if (result == static_cast<int>(kMailboxSuccess) && reply.p1 != 0) result = STATUS_HEAD_VERSION_ERROR;
  }
  return result;
}

unsigned int Micro::GetVersion(unsigned int* version) {
  unsigned int value = 0;
  const unsigned int result = mp_device != nullptr ? mp_device->GetVxDVersion(&value)
                                                   : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
  value = (value & 0xFFFFu) + 0x03020000u;
  if (version != nullptr) *version = value;
  if (m_slot >= 0 && m_slot < kMaxCameraSlots) {
    vxdVersion[m_slot] = value;
    processing[m_slot] = 0;
  }
  return result;
}

unsigned int Micro::GetScanStatus(unsigned int* state) {
  unsigned int status = 0;
  unsigned int read = STATUS_SUCCESS;
  if (mp_device != nullptr) read = mp_device->GetAcquisitionStatus(&status);
  // The transport only knows its own spool record; the files of a spooled
  // acquisition are written by the acquisition memory's spool chain. An
  // image that chain could not write is lost, so the run reports a failed
  // spool rather than a normal end. The last image reaches the chain before
  // the transport reports the end, so a failure on it is seen here too. The
  // run must stop then whatever the transport could tell.
  if (mp_acquisitionSetup != nullptr && mp_acquisitionSetup->SpoolFailed()) {
    status = kScanSpoolFailed;
    read = STATUS_SUCCESS;
  }
  *state = status;
  return read;
}

unsigned int Micro::NextMessage() {
  if (m_slot >= 0 && m_slot < kMaxCameraSlots) processing[m_slot] = 0;
  return mp_device != nullptr ? mp_device->GetNextMessage() : kMailboxSuccess;
}

unsigned int Micro::GetVxDStatus(void* status) {
  return mp_device != nullptr ? mp_device->GetVxDStatus(status) : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

bool Micro::CanGetCurrentBuffer() {
  int buffer = 0;
  return mp_device != nullptr && mp_device->GetCurrentBuffer(&buffer) != STATUS_DEVICE_REQUEST_FAILED;
}

unsigned int Micro::ConfigRead(unsigned char* data, unsigned int length) {
  return mp_device != nullptr ? mp_device->ConfigRead(data, length) : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

unsigned int Micro::ConfigWrite(unsigned char* data, unsigned int length) {
  return mp_device != nullptr ? mp_device->ConfigWrite(data, length)
                              : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

unsigned int Micro::NVRAMRead(unsigned int address, unsigned char* value) {
  return mp_device != nullptr ? mp_device->NVRAMRead(address, value)
                              : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

unsigned int Micro::NVRAMWrite(unsigned int address, unsigned char value) {
  return mp_device != nullptr ? mp_device->NVRAMWrite(address, value)
                              : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
}

void Micro::LogVendorRequest(int request, int value, int index, int length, int direction, const char* data,
                                 unsigned int result) {
  if (mp_vendorRequestLogger == nullptr) return;
  unsigned int count = 0;
  mp_vendorRequestLogger->VendorRequest(m_slot, request, value, index, length, direction, &count, data, result);
}

// ---- Ostrel head set-up ----

void Micro::PrepareOstrel(bool toviR, unsigned char usbControl) {
  if (!m_firmwareLoaded || m_afeInitialised) return;
  m_toviR = toviR;
  if (!m_toviR) DisableAutoGain();
  EnableUSBControl(usbControl);
  InitializeAFE();
  m_afeInitialised = true;
}

void Micro::EnableUSBControl(unsigned char value) {
  if ((value & kUSBControlEnable) != 0) return;
  I2CWrite(Ti2cAddress::EngineFPGA, kUSBControlRegister, static_cast<unsigned char>(value | kUSBControlEnable));
  KelvoUtility::SleepMilliseconds(kOstrelSettleMs);
}

void Micro::DisableAutoGain() {
  if (mp_device == nullptr) return;
  char settings[5] = {};
  mp_device->KelvoVendorRequest(kAutoGainRequest, 0, 0, 5, 1, settings);
  if (settings[0] != 0 || settings[1] != 0) {
    settings[0] = settings[1] = 0;
    mp_device->KelvoVendorRequest(kAutoGainRequest, 0, 0, 5, 0, settings);
  }
  KelvoUtility::SleepMilliseconds(kOstrelSettleMs);
}
