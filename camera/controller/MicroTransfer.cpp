// How many images one transfer carries, and the counting questions of the
// exported data calls.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "AcqData.h"
#include "AcqTimings.h"
#include "AcquisitionMode.h"
#include "CameraModeChecker.h"
#include "Device.h"
#include "I2cAddress.h"
#include "KelvoClock.h"
#include "KelvoCriticalSection.h"
#include "KelvoMath.h"
#include "Micro.h"
#include "SlotState.h"
#include "kelvostatus.h"

using KelvoUtility::TKelvoMath;

namespace {

// Decides how many images travel in one transfer or USB packet, copies single images out of the
// driver buffer, and answers related questions about the device. GetImagesPerDMA sizes from the
// scan settings and the cycle time, within the byte size stored by GetDMASizeBYTES and the time
// target stored by SetSecondsPerDMA, so both must be set before it. For USB packets it also
// programs the FPGA through WriteUSBPacketRegisters. GetDMAData later finds images using
// m_imagesPerDMA and, in run-till-abort modes, per-slot counters guarded by a critical section.
constexpr unsigned int kSizedTransfers = 3;
constexpr unsigned int kPacketBytes = 512;
constexpr float kSecondsPerUSBPacket = 0.01f;

// Keeps a negative setting from turning into a huge unsigned count.
unsigned int AsCount(int value) { return value < 0 ? 0u : static_cast<unsigned int>(value); }

bool ContinuousModeActive(const AcqData& data) {
  const TCameraModeChecker checker(data.mbBroltAvailable, data.GetHardwareContinuousMode(), data.mode,
                                   data.trigger_source, data.readout_mode, data.mAdvancedTriggerModeState,
                                   data.mbFPGAExtTrigFTAvailable, data.IsFTCropModeEnabled());
  return checker.CheckForContinuousModeActive();
}

}  // namespace

// Returns at least 1 and does not store the result in m_imagesPerDMA. It is more than a query: the
// USB part changes m_secondsPerDMA and m_framesInUSBAcquisition and writes registers.
unsigned int Micro::GetImagesPerDMA(AcqTimes* times, AcqData& data) {
  unsigned int n = 1;
  if (!m_usbDevicePresent && sVersion[m_slot][1] < kFirstMultiImageProgram) return n;
  const int mode = m_scan.acquisitionMode;
  const unsigned int pixels = m_scan.imagePixels;
  const unsigned int kinetics = AsCount(m_scan.kineticLength);
  const unsigned int accumulations = AsCount(m_scan.accumulations);
  // Without timings the cycle stays 0 and the time-based estimates below are skipped.
  float cycle = 0.0f;
  if (times != nullptr)
    cycle = mode == kAcqModeRealTime ? times->t[AcqTimes::DelayCycle] : times->t[AcqTimes::AccumulateCycle];

  if (mp_device != nullptr && mp_device->GetCapability(kSizedTransfers)) {
    unsigned int cap = 0;
    if (pixels != 0) {
      // Counts four bytes per pixel: 4194304 bytes and 1048576 pixels give 1 image. Sixteen-bit
      // transfers double that, stopping at UINT_MAX instead of wrapping.
      cap = TKelvoMath::Cast2UInt(m_dmaSizeBytes / 4.0 / pixels);
      if (m_sixteenBitTransfer != 0) cap = cap > UINT_MAX / 2 ? UINT_MAX : cap * 2;
    }
    // A limit of 0 means no limit.
    if (m_imagesPerDMALimit != 0 && m_imagesPerDMALimit < cap) cap = m_imagesPerDMALimit;
    if (pixels != 0 && cycle > 0.0f) {
      // As many cycles as fit the time target: 0.5 s at 0.125 s per cycle gives 4. A cycle longer
      // than the target still gets one image.
      const unsigned int k = cycle > m_secondsPerDMA ? 1u : TKelvoMath::Cast2UInt(m_secondsPerDMA / cycle);
      n = std::min(k, cap);
    }
    // Holds n to the number of images the mode will produce; the run-till-abort modes have no such
    // number.
    switch (mode) {
      case kAcqModeRealTime:
      case kAcqModeFrameTransferRunTillAbort:
        break;
      case kAcqModeAccumulate:
        n = std::min(n, accumulations);
        break;
      case kAcqModeKineticSeries:
        n = std::min(n, kinetics);
        break;
      case kAcqModeRunTillAbort:
        if (ContinuousModeActive(data)) n = 1;
        break;
      case kAcqModeFrameTransfer:
        if (data.mFrameTransferMode == 1)
          n = std::min(n, kinetics * accumulations);
        else if (data.mFrameTransferMode == 0)
          n = std::min(n, accumulations);
        break;
      case kAcqModeTimeDelayedIntegration:
        // This mode ignores the time target and is bounded by series length and buffer size alone.
        n = std::min(kinetics, cap);
        break;
      default:
        n = 1;
        break;
    }
    // A zero count or a zero cap may have brought n down to 0.
    n = std::max(n, 1u);
  }

  // With a known image size and cycle, this part replaces the n found above; otherwise that n
  // carries over.
  if (IsMultipleImagePerUSBInterruptAvailable()) {
    m_secondsPerDMA = kSecondsPerUSBPacket;
    unsigned int cap = kMaxImagesPerUSBPacket;
    if (m_imagesPerDMALimit != 0 && m_imagesPerDMALimit < cap) cap = m_imagesPerDMALimit;
    if (pixels != 0 && cycle > 0.0f) {
      // Rounds up, so a 0.003 s cycle gives 4 images per packet (3.33 before rounding).
      const unsigned int k =
          cycle > kSecondsPerUSBPacket ? 1u : TKelvoMath::Cast2UInt(std::ceil(kSecondsPerUSBPacket / cycle));
      n = std::max(std::min(k, cap), 1u);
    }
    unsigned int frames = 1;
    switch (mode) {
      case kAcqModeAccumulate:
        frames = accumulations;
        break;
      case kAcqModeKineticSeries:
        frames = kinetics * accumulations;
        break;
      case kAcqModeFastKinetics:
        n = 1;
        if (m_timeScanField == 1)
          frames = kinetics;
        else if (m_timeScanField == 0)
          frames = accumulations;
        break;
      case kAcqModeRunTillAbort:
      case kAcqModeFrameTransferRunTillAbort:
        // A total of 0 stands for an acquisition without a fixed end.
        frames = 0;
        if (IsRTARequiresRestart() || ContinuousModeActive(data)) n = 1;
        break;
      case kAcqModeFrameTransfer:
        frames = data.mFrameTransferMode == 1 ? kinetics * accumulations : accumulations;
        break;
      case kAcqModeFastKineticsVariant:
        frames = kinetics;
        break;
      default:
        n = 1;
        frames = 1;
        break;
    }
    unsigned int remainder = 0;
    // Run-till-abort modes are left out because their total of 0 would force n down to 1.
    if (n != 1 && !RunsTillAbort(mode)) {
      // An acquisition of no frames still sends one image per packet: a
      // packet size of 0 would divide by zero here and stop the camera
      // sending at all.
      n = std::max(std::min(n, frames), 1u);
      // The images in the last, partly filled packet: 10 frames at 4 per packet leave 2.
      remainder = frames % n;
    }
    m_framesInUSBAcquisition = static_cast<int>(frames);

    uint64_t words = GetDataLength();
    if (m_metaDataEnabled != 0 && mp_device != nullptr) {
      const int metaBytes = std::max(mp_device->GetSizeOfMetaData(), 0);
      // Image words are rounded up to an even number before the metadata is added: 1001 words and
      // 24 metadata bytes give 1002 + 12 = 1014.
      words = ((words + 1) & ~uint64_t{1}) + static_cast<uint64_t>(metaBytes) / 2;
    }
    const uint64_t packetBytes = 2 * words * n;
    const uint64_t remainderBytes = 2 * words * remainder;
    const bool packetAligned = packetBytes % kPacketBytes == 0;
    // When the frames divide evenly the last packet is a full one, so it shares the full packet's
    // answer.
    const bool lastPacketAligned = frames % n != 0 ? remainderBytes % kPacketBytes == 0 : packetAligned;
    WriteUSBPacketRegisters(n, frames, packetAligned, lastPacketAligned);
  }
  return n;
}

// Copies one image, counted from 1. The destination must have room for m_scan.imagePixels ints.
unsigned int Micro::GetDMAData(int* destination, int index) {
  // Image numbers start at 1: index 0 would address the words before the
  // transfer.
  if (index < 1 || destination == nullptr) return STATUS_NO_DATA_AVAILABLE;
  const uint64_t image = static_cast<uint64_t>(index);
  uint64_t size = GetDataLength();
  uint64_t start = 0;
  if (FastKineticsInOneTransfer()) {
    // The whole series came as one transfer: image index is its index-th
    // sub-image.
    const uint64_t series = AsCount(m_scan.fastKineticsLength);
    // Also catches a series of 0, which would otherwise be the divisor on the next line.
    if (image > series) return STATUS_NO_DATA_AVAILABLE;
    size /= series;
  } else if (image > m_scan.imagesPerDriverBuffer) {
    return STATUS_NO_DATA_AVAILABLE;
  }
  if (mp_driverBuffer == nullptr) return STATUS_NO_DATA_AVAILABLE;
  if (RunsTillAbort(m_scan.acquisitionMode)) {
    // The counters are tested and advanced under one lock, so two callers cannot claim the same
    // step.
    KelvoUtility::TAutoKelvoCriticalSection lock(RunTillAbort_CriticalSection[m_slot]);
    uint32_t& user = RunTillAbortUser[m_slot];
    uint32_t& loop = RunTillAbortLoop[m_slot];
    // The images acquired by the end of this transfer, over all passes of the ring: transfer 3
    // after 2 passes of 10, with 5 images each, gives 23 * 5 = 115. Until the slot's total reaches
    // that, there is no data.
    const uint64_t handedOut = (static_cast<uint64_t>(user) + static_cast<uint64_t>(loop) * m_circularBufferSize) *
                               m_imagesPerDMA;
    // A transfer number of 0 (the reset value before the first transfer is
    // handed out) would address the words before the ring.
    if (user == 0 || user == RunTillAbortBuffer[m_slot] || handedOut > TotalAcquiredImages[m_slot])
      return STATUS_NO_DATA_AVAILABLE;
    start += static_cast<uint64_t>(m_imagesPerDMA) * (user - 1) * size;
    // Only the transfer's last image moves on to the next transfer, so the others can be read
    // repeatedly before it. Transfer numbers wrap to 1, as 0 means none handed out.
    if (image == m_imagesPerDMA) {
      if (user >= m_circularBufferSize) {
        user = 1;
        ++loop;
      } else {
        ++user;
      }
    }
  }
  start += (image - 1) * size;
  std::memcpy(destination, mp_driverBuffer + start, static_cast<size_t>(m_scan.imagePixels) * sizeof(int));
  return STATUS_SUCCESS;
}

void Micro::WriteUSBPacketRegisters(unsigned int imagesPerPacket, unsigned int frames, bool packetAligned,
                                    bool lastPacketAligned) {
  // The flags take the top two bits of the byte they share with the packet count, leaving the
  // count six bits there.
  const unsigned char flags = static_cast<unsigned char>((lastPacketAligned ? 0x40 : 0) | (packetAligned ? 0x80 : 0));
  const unsigned char engine = static_cast<unsigned char>(Ti2cAddress::EngineFPGA);
  if (Is32BitFrameTotal()) {
    unsigned char packet[5] = {0x90};
    Kelvou32ToLittleEndian(imagesPerPacket, packet + 1);
    // The last byte is the count's highest in little-endian order. For 300 images with both flags
    // set the bytes are 2C 01 00 C0.
    packet[4] = static_cast<unsigned char>(packet[4] | flags);
    unsigned char total[5] = {0x92};
    Kelvou32ToLittleEndian(frames, total + 1);
    I2CBurstWrite(engine, 5, packet);
    I2CBurstWrite(engine, 5, total);
    return;
  }
  // Here the high byte goes first, the reverse of the 32-bit form: 300 images with both flags set
  // are sent as C1, then 2C.
  I2CWrite(engine, 0x90, static_cast<unsigned char>(flags | ((imagesPerPacket >> 8) & 0x3F)));
  I2CWrite(engine, 0x91, static_cast<unsigned char>(imagesPerPacket & 0xFF));
  I2CWrite(engine, 0x92, static_cast<unsigned char>((frames >> 8) & 0xFF));
  I2CWrite(engine, 0x93, static_cast<unsigned char>(frames & 0xFF));
}

// Uses the same conditions as GetImagesPerDMA; when false, that method returns 1.
bool Micro::IsMultipleImagesPerDMAAvailable() {
  if (!m_usbDevicePresent && sVersion[m_slot][1] < kFirstMultiImageProgram) return false;
  const bool sizedTransfers = mp_device != nullptr && mp_device->GetCapability(3);
  return sizedTransfers || IsMultipleImagePerUSBInterruptAvailable();
}

unsigned int Micro::GetDMASizeBYTES() {
  if (mp_device == nullptr) return STATUS_DEVICE_NOT_OPEN;
  unsigned int mebibytes = 0;
  const unsigned int status = mp_device->GetDMASize(&mebibytes);
  // Stored whatever the status. If the device leaves the size at 0, sizing falls back to one image
  // per transfer.
  m_dmaSizeBytes = static_cast<double>(mebibytes) * 1048576.0;
  return status;
}

int Micro::SetSecondsPerDMA(float seconds) {
  // A not-a-number target would make every later sizing comparison false.
  if (!(seconds >= 0.0f)) return 0;
  // A target of 0 is accepted and gives one image per transfer. A refused value leaves the old
  // target in place.
  m_secondsPerDMA = seconds;
  return 1;
}

unsigned int Micro::SetSpool(int active, int method, const char* path, int count, int value, bool flag) {
  m_spool.active = active;
  m_spool.method = method;
  m_spool.path[0] = '\0';
  if (path != nullptr) {
    // strncpy adds no terminator when the path fills the buffer, so the last byte is set by hand
    // and a longer path is cut.
    std::strncpy(m_spool.path, path, sizeof m_spool.path - 1);
    m_spool.path[sizeof m_spool.path - 1] = '\0';
  }
  m_spool.count = count;
  m_spool.value = value;
  m_spool.flag = flag;
  return STATUS_SUCCESS;
}

unsigned int Micro::GetSizeOfCircularBuffer(int* size) {
  *size = static_cast<int>(m_circularBufferSize);
  return STATUS_SUCCESS;
}

unsigned int Micro::GetAcquisitionProgress(int* accumulations, int* series) {
  if (mp_device == nullptr) return STATUS_DEVICE_NOT_OPEN;
  return mp_device->GetAcquisitionProgress(accumulations, series);
}

bool Micro::IsCircularBufferAvailable() { return mp_device != nullptr && mp_device->IsCircularBufferAvailable(); }

bool Micro::IsI2CAvailableDuringAcquisition() {
  return ProductIn({5, 7, 8, 9, 12, 13, 14, 15, 17, 18, 21, 22, 26});
}

void Micro::Delay(float ms) {
  // An infinite wait would never end, and a NaN fails the first test.
  if (!(ms > 0.0f) || !std::isfinite(ms)) return;
  const uint64_t start = KelvoUtility::LibraryMicroseconds();
  const double wanted = static_cast<double>(ms);
  // Spins on the clock without yielding, so the calling thread stays busy for the whole wait.
  while (static_cast<double>(KelvoUtility::LibraryMicroseconds() - start) / 1000.0 < wanted) {
  }
}
