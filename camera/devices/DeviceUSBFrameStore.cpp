// Where the USB transport keeps what a series delivers: the memory of the
// transfer ring, the frames of each transfer stored into it, and the
// per-frame metadata records the metadata calls read.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "DeviceUSB.h"
#include "KelvoMisc.h"
#include "SDKLogger.h"
#include "SlotState.h"
#include "USBFrameStore.h"
#include "kelvostatus.h"

namespace {

constexpr unsigned int kMinimumRing = 48u << 20;

}  // namespace

// ---------------------------------------------------------------------------
// Transfer-ring memory

bool DeviceUSB::SetupCircularBuffer(unsigned int pixels) {
  // The old memory goes first and the slot's circular buffer is detached with it, so each refusal
  // below leaves no ring and a size of zero.
  mRing.reset();
  gblCirBuffer[mCameraIndex].buffer = nullptr;
  mRingSize = 0;
  mRingImages = 0;
  mRingPixelWidth = 0;
  const float bytes = 4.0f * static_cast<float>(pixels) + static_cast<float>(mMetaData->GetSizeOfMetaData());
  // Room for two images at four bytes a pixel plus metadata, rounded up to whole MiB. Without
  // metadata, 8,000,000 pixels take 30.5 MiB, rounded to 31, and give a 62 MiB ring; 5,000,000
  // round to 20, and twice that stays below the minimum.
  const unsigned int neededMiB = static_cast<unsigned int>(std::ceil(bytes / 1048576.0f));
  const uint64_t size = 2u * neededMiB > 48 ? (static_cast<uint64_t>(neededMiB) * 2) << 20 : kMinimumRing;
  // mRingSize holds 32 bits: 2047 MiB doubled still fits, 2048 MiB doubled is exactly 4 GiB and is
  // refused.
  if (size > 0xFFFFFFFFu) return false;
  mRing.reset(new (std::nothrow) unsigned char[size]);
  if (!mRing) return false;
  mRingSize = static_cast<unsigned int>(size);
  return true;
}

// Nothing is allocated here: both overloads hand out the start of mRing, so the two pointers share
// the same bytes. count is in elements, and the last successful call sets the width mark
// StoreTransfer reads, 0 for 32-bit and 1 for 16-bit.
void DeviceUSB::Allocate(unsigned int*& buffer, unsigned int count) {
  if (mRing && static_cast<uint64_t>(count) * 4 <= mRingSize) {
    buffer = reinterpret_cast<unsigned int*>(mRing.get());
    mRingPixelWidth = 0;
  } else {
    buffer = nullptr;
  }
}

void DeviceUSB::Allocate(unsigned short*& buffer, unsigned int count) {
  if (mRing && static_cast<uint64_t>(count) * 2 <= mRingSize) {
    buffer = reinterpret_cast<unsigned short*>(mRing.get());
    mRingPixelWidth = 1;
  } else {
    buffer = nullptr;
  }
}

// mRing owns the memory behind both pointer types, so there is nothing to release;
// SetupCircularBuffer does that when it sizes a new ring.
void DeviceUSB::Free(unsigned int*) {}
void DeviceUSB::Free(unsigned short*) {}

unsigned int DeviceUSB::GetCircularBufferSize(unsigned int* mebibytes) {
  if (mebibytes) *mebibytes = mRingSize >> 20;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::SetCirBuffer(TCircularBuffer* buffer) {
  gblCirBuffer[mCameraIndex].buffer = buffer;
  return STATUS_SUCCESS;
}

bool DeviceUSB::IsCircularBufferAvailable() { return true; }
bool DeviceUSB::GetCapability(unsigned int capability) { return capability <= 2; }
bool DeviceUSB::IsModeSupported(eMode mode) { return mode == eModeStandard; }

// ---------------------------------------------------------------------------
// The frames of a transfer into the ring

void DeviceUSB::StoreTransfer(const unsigned char* data, unsigned int received, unsigned int frameBytes,
                              unsigned int limit) {
  const int slot = mCameraIndex;
  THREADINFO& record = gblThreadDetails[slot];
  const unsigned int accumulations = static_cast<unsigned int>(std::max(record.accumulations.load(), 1));
  const unsigned int ringImages = std::max(mRingImages, 1u);
  TUSBFrameFormat format;
  format.pixels = mDataLength;
  format.bytesPerPixel = mBytesPerPixel;
  format.nativeOrder = mNativeOrder;
  format.photonCounting = mPhotonCounting[0] != 0;
  format.lowerThreshold = mPhotonCounting[1];
  format.upperThreshold = mPhotonCounting[2];
  const bool wide = mRingPixelWidth == 0 || (mBytesPerPixel == 4 && !format.photonCounting);
  // A 16-bit slot is rounded up to an even pixel count: 5 pixels take 12 bytes, against 20 in a
  // 32-bit slot.
  const uint64_t slotBytes =
      wide ? uint64_t{4} * mDataLength : uint64_t{2} * ((static_cast<uint64_t>(mDataLength) + 1) & ~uint64_t{1});
  const bool metaData = record.metaDataOn != 0;
  // An incomplete frame at the end is dropped, and limit keeps padding from counting as frames:
  // 512 bytes received at 100 a frame would make 5, but a limit of 2 stores 2.
  const unsigned int frames = frameBytes != 0 ? std::min(received / frameBytes, limit) : 0;
  const unsigned char* position = data;
  for (unsigned int f = 0; f < frames; ++f) {
    // Only this thread counts frames while acquiring.
    const unsigned int number = mFramesReceived.load(std::memory_order_relaxed) + 1;
    // Frame numbers start at 1. With two accumulations and two ring images, frame 5 gives (4 / 2)
    // % 2, slot 0, and replaces it; frame 6 lands in slot 0 too and is added.
    const unsigned int ringSlot = ((number - 1) / accumulations) % ringImages;
    // A frame that belongs to the image of the previous frame is added to
    // it; the first frame of each image replaces the slot's content.
    const bool sum = (number - 1) % accumulations != 0;
    const uint64_t offset = ringSlot * slotBytes;
    // Announced as begun before any pixel of it lands: a spool writer still
    // copying this slot's earlier image then sees the slot was reused.
    mFramesBegun.store(number, std::memory_order_relaxed);
    // A release store would order only the writes before it; the fence keeps the count ahead of
    // the writes that follow.
    std::atomic_thread_fence(std::memory_order_release);
    if (mRing && offset + slotBytes <= mRingSize)
      StoreUSBFrame(position, mRing.get() + offset, wide, sum, format);
    if (metaData) RecordFrameMetaData(position);
    position += frameBytes;
    mLastImageSlot = ringSlot + 1;
    // The count announces the frame to the message thread, which copies
    // the slot into the acquisition memory without a lock: it goes up only
    // once the frame is in its slot, and with release order so that a
    // reader of the new count also sees the pixels.
    mFramesReceived.store(number, std::memory_order_release);
  }
}

// ---------------------------------------------------------------------------
// Per-frame metadata

unsigned int DeviceUSB::RecordFrameMetaData(const unsigned char* frame) {
  mMetaData->SetBytesPerPixel(mBytesPerPixel);
  mMetaData->ParseMetaDataPacket(frame, mDataLength);
  const unsigned int result = mMetaData->StoreMetaData();
  // A packet that does not decode leaves the earlier records as they were, and StoreTransfer
  // ignores the result, so the frame itself still counts.
  if (result == MetaData::kDecoded) {
    mMetaDataLogger->LogMetadata();
    ProcessMetaData();
  }
  return result;
}

void DeviceUSB::ProcessMetaData() {
  unsigned int n = 0;
  uint64_t tick = 0;
  uint32_t frame = 0;
  uint16_t version = 0, missed = 0;
  mMetaData->getCIDData(MetaData::kTickCID, &tick, &n);
  mMetaData->getCIDData(MetaData::kFrameCID, &frame, &n);
  mMetaData->getCIDData(MetaData::kVersionCID, &version, &n);
  mMetaDataVersion = version;
  // Version 0 packets leave the previous control word and FIFO level in place; GetFIFOLevel
  // answers 0 for them instead.
  if (version != 0) {
    uint16_t word = 0;
    uint32_t level = 0;
    mMetaData->getCIDData(MetaData::kControlCID, &word, &n);
    mMetaData->getCIDData(MetaData::kFifoLevelCID, &level, &n);
    mMetaDataWord = word;
    mFIFOLevel = level;
  }
  if (version > 3) mMetaData->getCIDData(MetaData::kMissedTriggerCID, &missed, &n);
  TIRIGDataArray code;
  if (mMetaData->getCIDData(MetaData::kIRIGCID, code, &n) != 0) code.ResetAllData();

  std::lock_guard<std::mutex> stamps(mStampLock);
  mLastFrameNumber = frame;
  // Frame 1 goes to entry 0; with 1000 entries, frame 1001 takes entry 0 again. Readers use the
  // zero-based image number, so image 0 finds frame 1.
  const unsigned int entry = (frame - 1u) % mTicksCircularBuffer;
  if (frame != 1) {
    // Ticks are kept relative to frame 1, which sets mFirstTick below: 6000 after a first tick of
    // 5000 is stored as 1000. GetRawMetaDataInfo adds the first tick back.
    mTickStamps.Set(entry, tick - mFirstTick);
    mMissedTriggers.Set(entry, missed);
    mIRIGCodes.Set(entry, code);
    return;
  }
  // Whole picoseconds keep the tick arithmetic in integers: 25 ns becomes 25000 ps, and 4000 ticks
  // give 100000 ns.
  const unsigned long long tickPs = static_cast<unsigned long long>(std::floor(mTickInterval * 1000.0 + 0.5));
  mFirstFrameTime = version != 0
                        ? KelvoUtility::TKelvoMisc::getSystemTimeOffset(mAcquisitionStart, tick * tickPs / 1000)
                        : KelvoUtility::TKelvoMisc::getSystemTime();
  mFirstTick = tick;
  mTickStamps.Set(0, 0);
  mMissedTriggers.Set(0, missed);
  mIRIGCodes.Set(0, code);
}

// The caller must hold mStampLock. The range is half open: after frame 4 in a larger buffer,
// images 0 to 3 pass and 4 does not.
bool DeviceUSB::InRange(unsigned int image, int* availability) {
  unsigned int first = 0, last = 0;
  *availability = AvailableLocked(&first, &last);
  return *availability == 0 && image >= first && image < last;
}

// Takes the lock itself, so code that already holds mStampLock must call AvailableLocked; the
// mutex is not recursive.
int DeviceUSB::GetMetaDataInfoAvailable(unsigned int* first, unsigned int* last) {
  std::lock_guard<std::mutex> stamps(mStampLock);
  return AvailableLocked(first, last);
}

int DeviceUSB::AvailableLocked(unsigned int* first, unsigned int* last) {
  if (gblThreadDetails[mCameraIndex].metaDataOn == 0) return 1;
  if (mTickStamps.empty() || mMissedTriggers.empty() || mIRIGCodes.empty()) return 2;
  const unsigned int l = mLastFrameNumber;
  if (last) *last = l;
  // With 1000 entries and frame 1500 the latest, images 500 to 1499 are still held.
  if (first) *first = l >= mTicksCircularBuffer ? l - mTicksCircularBuffer : 0;
  return 0;
}

int DeviceUSB::GetMetaDataInfo(SYSTEMTIME* start, float* ms, unsigned int image) {
  std::lock_guard<std::mutex> stamps(mStampLock);
  if (ms) *ms = 0;
  if (start) *start = KelvoUtility::TKelvoMisc::TimeValToSYSTEMTIME(mFirstFrameTime);
  int availability = 0;
  // A nonzero availability (1 metadata off, 2 no record buffers) goes out as it is; 3 means an
  // image outside the held range.
  if (!InRange(image, &availability)) return availability != 0 ? availability : 3;
  const float product = mTickInterval * static_cast<float>(mTickStamps[image % mTicksCircularBuffer]);
  if (ms) *ms = static_cast<float>(static_cast<double>(product) * 1e-6);
  return 0;
}

int DeviceUSB::GetRelativeFrameTime(unsigned long long* ns, unsigned int image) {
  std::lock_guard<std::mutex> stamps(mStampLock);
  if (ns) *ns = 0;
  int availability = 0;
  if (!InRange(image, &availability)) return availability != 0 ? availability : 3;
  const unsigned long long tickPs = static_cast<unsigned long long>(mTickInterval * 1000.0 + 0.5);
  if (ns) *ns = mTickStamps[image % mTicksCircularBuffer] * tickPs / 1000;
  return 0;
}

int DeviceUSB::GetNumberMissedExternalTriggers(unsigned short* count, unsigned int image) {
  std::lock_guard<std::mutex> stamps(mStampLock);
  if (count) *count = 0;
  int availability = 0;
  if (!InRange(image, &availability)) return availability != 0 ? availability : 3;
  if (count) *count = mMissedTriggers[image % mTicksCircularBuffer];
  return 0;
}

int DeviceUSB::GetIRIGData(TIRIGDataArray& code, unsigned int image) {
  std::lock_guard<std::mutex> stamps(mStampLock);
  int availability = 0;
  if (!InRange(image, &availability)) {
    // code is left untouched when no metadata is available, but cleared for an image out of range.
    if (availability != 0) return availability;
    code.ResetAllData();
    return 3;
  }
  code = mIRIGCodes[image % mTicksCircularBuffer];
  return 0;
}

int DeviceUSB::GetRawMetaDataInfo(unsigned int* frame, unsigned long long* ticks, unsigned int image) {
  std::lock_guard<std::mutex> stamps(mStampLock);
  if (frame) *frame = mLastFrameNumber;
  if (ticks) *ticks = 0;
  int availability = 0;
  if (!InRange(image, &availability)) return availability != 0 ? availability : 3;
  if (ticks) *ticks = mTickStamps[image % mTicksCircularBuffer] + mFirstTick;
  return 0;
}

int DeviceUSB::GetFIFOLevel() { return mMetaDataVersion != 0 ? static_cast<int>(mFIFOLevel.load()) : 0; }
int DeviceUSB::GetMetaDataVersion() { return mMetaDataVersion; }
