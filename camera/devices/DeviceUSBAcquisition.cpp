// The acquisition of the USB transport: starting and stopping the slot's
// threads, starting and aborting an acquisition, the interrupt reads the
// threads wait on, the message thread's progress steps and the data thread's
// reads of each transfer.
#include <algorithm>
#include <memory>

#include "CameraController.h"
#include "CameraHooks.h"
#include "DeviceUSB.h"
#include "DeviceUSBInternal.h"
#include "I2cAddress.h"
#include "KelvoClock.h"
#include "KelvoEvent.h"
#include "KelvoLog.h"
#include "KelvoMisc.h"
#include "LibraryContext.h"
#include "SlotState.h"
#include "kelvostatus.h"

namespace {

constexpr unsigned int kRunTillAbortRestart = 21665;
constexpr int kCarrowXLProduct = 22;

struct DMRSTRUCT {
  uint64_t word;
  int slot;
};
DMRSTRUCT dmrStruct[kMaxCameraSlots];
unsigned int REACHED_RTA_LENGTH[kMaxCameraSlots];
// The message thread's event (manual reset) and the one message word of
// each slot: only the latest code survives. A progress request (codes 1 and
// 2) is remembered apart as well, so that a status or warning code posted
// before the message thread wakes cannot swallow it: a lost step for the last
// transfer of a finite series would leave the acquisition running for ever.
// The events are the library context's: the unload ends the threads that
// wait on them before it destroys them.
std::unique_ptr<KelvoUtility::TKelvoEvent>& USBEvent(int slot) { return LibraryContext().transportEvents[slot]; }
std::atomic<int> gblTheActualEvent[kMaxCameraSlots];
std::atomic<bool> gblProgressPending[kMaxCameraSlots];

constexpr unsigned int kRunTillAbortLength = 61750;
constexpr unsigned int kRunTillAbortFirstCount = 32499;
constexpr int kLostIdleMs = 25;

bool ContinuousMode(int mode) { return mode == 0 || mode == 5 || mode == 7; }

}  // namespace

std::atomic<int> DeviceUSBInternal::gblSWAcquiring[kMaxCameraSlots];
using DeviceUSBInternal::gblSWAcquiring;

void DeviceUSB::StopThreads() {
  mThreadsRun = false;
  // The data and second-interrupt threads wake and leave their loops.
  mAcquisitionEvent->Set();
  mStatusEvent->Set();
  // A read they have under way ends now rather than at its time-out, and
  // none begins until they are gone.
  CypressLibUsbDirect* devices = CypressLibUsbDirect::Instance();
  const bool cancelled = mThreadsStarted && devices->CancelReads(mHandle) == STATUS_SUCCESS;
  mDataThread.Join();
  mExtraThread.Join();
  mResetThread.Join();
  if (cancelled) devices->ResumeReads(mHandle);
  if (mMessageThread.Running()) {
    PostMessage(3);
    // The message thread sets its finished event as its last act; joining
    // it is the wait, so its event outlives every use.
    mMessageThread.Join();
  }
  CIRBUFFERINFO& ring = gblCirBuffer[mCameraIndex];
  delete ring.finishedEvent;
  ring.finishedEvent = nullptr;
  if (mThreadsStarted) USBEvent(mCameraIndex).reset();
  mThreadsStarted = false;
}

// ---------------------------------------------------------------------------
// Life cycle and acquisition

unsigned int DeviceUSB::Initialize(bool) {
  dmrStruct[mCameraIndex].slot = mCameraIndex;
  FlushFIFO(true);
  Reset();
  mOstrel[mCameraIndex] = mController != nullptr && mController->IsOstrelPresent() ? 1 : 0;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::VirtualizeInt(bool on) { return Initialize(on); }

void DeviceUSB::InitializeThreads() {
  if (mThreadsStarted) return;
  mThreadsStarted = true;
  mThreadsRun = true;
  dmrStruct[mCameraIndex].slot = mCameraIndex;
  // The message thread's records are set up here, before it starts, rather
  // than as its first acts: the caller's thread reads them (the spool record
  // in the acquisition status) and the other threads post to the event.
  THREADINFO& record = gblThreadDetails[mCameraIndex];
  record.driverEvent = nullptr;
  record.esdEvent = nullptr;
  record.cameraStatus = 0;
  USBEvent(mCameraIndex) = std::make_unique<KelvoUtility::TKelvoEvent>(true, false);
  gblTheActualEvent[mCameraIndex] = 0;
  gblProgressPending[mCameraIndex] = false;
  SPOOLINFO& spool = gblSpool[mCameraIndex];
  spool.imagesSaved = 0;
  spool.method = 0;
  spool.enabled = 0;
  spool.overflow = 0;
  spool.pixelType = 1;
  // The ring bookkeeping except the ring pointer.
  CIRBUFFERINFO& ring = gblCirBuffer[mCameraIndex];
  ring.data = nullptr;
  ring.ringImages = 0;
  ring.pixelsPerImage = 0;
  ring.first = 1;
  ring.finished = 0;
  delete ring.finishedEvent;
  ring.finishedEvent = new KelvoUtility::TKelvoEvent(true, false);
  mDataThread.Start(&DeviceUSB::USBThread, this);
  if (mController != nullptr && mController->IsExtraInterruptAvailable())
    mExtraThread.Start(&DeviceUSB::ExtraInterruptThread, this);
  mMessageThread.Start(&DeviceUSB::USBMessageRoutine, this);
  mResetThread.Start(&DeviceUSB::ESDInterruptThread, this);
}

unsigned int DeviceUSB::StartAcquisition() {
  THREADINFO& record = gblThreadDetails[mCameraIndex];
  // The data path files frames by accumulation and ring image: without
  // either there is nowhere to put a frame.
  if (record.accumulations < 1 || mRingImages < 1) return STATUS_ACQUISITION_ERROR;
  mDataLength = mController != nullptr ? mController->GetDataLength() : 0;
  if (record.acquisitionMode == 4 && mController != nullptr && !mController->IsTimeScanMode())
    mDataLength *= static_cast<unsigned int>(std::max(record.seriesLength.load(), 0));
  const uint64_t perTransfer = static_cast<uint64_t>(std::max(record.imagesPerTransfer.load(), 0));
  uint64_t size;
  if (record.metaDataOn != 0) {
    uint64_t pixels = mDataLength;
    if (mBytesPerPixel == 2) pixels = (pixels + 1) & ~uint64_t{1};
    size = mBytesPerPixel * pixels * perTransfer + perTransfer * (mMetaData->GetSizeOfMetaData() & ~1u);
  } else {
    size = static_cast<uint64_t>(mDataLength) * perTransfer * mBytesPerPixel;
  }
  size = (size + 511) & ~uint64_t{511};
  mTransferSize = size > 0xFFFFFFFFu ? 0 : static_cast<unsigned int>(size);
  mNativeOrder = mController != nullptr &&
                 ((mController->IsBrevanType() && mController->GetFPGAVersion() > 2) || mController->IsOstrelPresent());
  mTransferBuffer.assign(mTransferSize, 0);
  const bool wide = mRingPixelWidth == 0 || (mBytesPerPixel == 4 && mPhotonCounting[0] == 0);
  const uint64_t slotBytes = wide ? uint64_t{4} * mDataLength : uint64_t{2} * ((uint64_t{mDataLength} + 1) & ~uint64_t{1});
  if (slotBytes * mRingImages > mRingSize) return STATUS_DATA_BUFFER_ERROR;

  if (mController != nullptr && mController->GetFalcor() != 0 && record.acquisitionMode == 0) {
    if (record.runTillAbortCounter <= kRunTillAbortRestart) {
      ++record.runTillAbortCounter;
    } else {
      const unsigned char restart[2] = {Ti2cAddress::Clock, 0x01};
      mController->I2CBurstWrite(Ti2cAddress::EngineFPGA, 2, restart);
      mController->I2CBurstWrite(Ti2cAddress::EngineFPGA, 2, restart);
      record.runTillAbortCounter = 1;
    }
  }
  SetDelayGenerator();
  REACHED_RTA_LENGTH[mCameraIndex] = 1;

  if (mFreshStart) {
    std::lock_guard<std::mutex> stamps(mStampLock);
    mLastFrameNumber = 0;
    mTickStamps.Clear();
    mMissedTriggers.Clear();
    if (ProductID() == kCarrowXLProduct) mIRIGCodes.Clear();
    ResetMetaData();
    mAcquisitionStart = KelvoUtility::TKelvoMisc::getSystemTime();
    mFreshStart = false;
    record.imagesDone = 0;
    record.accumulationsDone = 0;
  }
  ResetInterruptErrorCount();
  gblSWAcquiring[mCameraIndex] = 1;
  SetCustomModeShutter(true);
  mIdle = false;
  mAcquisitionEvent->Set();
  if (record.statusReportBits[0] != 0 || record.statusReportBits[1] != 0) mStatusEvent->Set();
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::AbortAcquisition() {
  THREADINFO& record = gblThreadDetails[mCameraIndex];
  gblSWAcquiring[mCameraIndex] = 0;
  ClearThreadEvent(*mAcquisitionEvent);
  ClearThreadEvent(*mStatusEvent);
  while (mReading) KelvoUtility::SleepMilliseconds(10);
  FlushFIFO(false);
  mFreshStart = true;
  mFramesReceived = 0;
  mFramesBegun = 0;
  mLastImageSlot = 0;
  // The message thread's own abort, at the end of a series, comes after
  // its hand-over.
  EndRingHandOvers();
  KELVO_LOG(KelvoLog::verbose, "Abort acquisition: %d", mHandle);
  CypressLibUsbDirect::Instance()->USBDeviceAbort(mHandle);
  record.runTillAbortCounter = 0;
  if (mController != nullptr) mController->SetGateMode(5);
  mNativeOrder = false;
  SetCustomModeShutter(false);
  // The end is told last: a caller who sees the slot idle or is woken from
  // its wait may start the next acquisition or delete the controller, so
  // nothing of this abort may still be running then.
  mIdle = true;
  if (KelvoUtility::TKelvoEvent* event = record.waitEvent.load()) event->Set();
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetAcquisitionStatus(unsigned int* status) {
  bool acquiring = true;
  if (mIdle && !mReading) acquiring = gblSWAcquiring[mCameraIndex] != 0;
  unsigned int state = acquiring ? 3 : 1;
  if (gblSpool[mCameraIndex].enabled != 0 && gblSpool[mCameraIndex].overflow != 0) state = 4;
  if (status) *status = state;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetAcquisitionProgress(int* accumulations, int* images) {
  if (accumulations) *accumulations = gblThreadDetails[mCameraIndex].accumulationsDone;
  if (images) *images = gblThreadDetails[mCameraIndex].imagesDone;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetTotalNumberImagesAcquired(int* images) {
  if (images) *images = static_cast<int>(TotalAcquiredImages[mCameraIndex].load());
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetCurrentBuffer(int* buffer) {
  if (buffer) *buffer = 0;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetDMASize(unsigned int* size) {
  if (size) *size = 0;
  return STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The interrupt endpoints the acquisition threads wait on

bool DeviceUSB::Interrupt() {
  mAcquisitionEvent->Wait(-1);
  if (!mThreadsRun) return false;
  unsigned char byte = 0;
  bool ready = false;
  if (ReadInterruptByte(&byte)) {
    if (byte == 1 && gblSWAcquiring[mCameraIndex] > 0) {
      mReading = true;
      ready = true;
    } else if (byte == 8 && ProductID() == 15) {
      UpdateWarnings();
    }
  } else if (gblSWAcquiring[mCameraIndex] != 0 && IsFIFOFull()) {
    PostMessage(0);
  }
  return ready;
}

void DeviceUSB::UpdateWarnings() {
  unsigned char flags = 0;
  if (GetWarningFlags(&flags) != STATUS_SUCCESS) return;
  const bool phosphor = (flags & 1) != 0;
  const bool cooler = (flags & 2) == 0;
  const bool frontEnd = (flags & 4) == 0;
  if (phosphor != mPhosphorWarning) {
    mPhosphorWarning = phosphor;
    PostMessage(5);
  }
  if (cooler != mTECWarning) {
    mTECWarning = cooler;
    PostMessage(6);
  }
  if (frontEnd != mFrontEndWarning) {
    mFrontEndWarning = frontEnd;
    PostMessage(7);
  }
}

void DeviceUSB::ClearThreadEvent(KelvoUtility::TKelvoEvent& event) {
  event.Reset();
  // StopThreads clears the flag before it sets the event: a set that this
  // clear undid is seen here and made again.
  if (!mThreadsRun) event.Set();
}

bool DeviceUSB::ExtraInterrupt() {
  mStatusEvent->Wait(-1);
  if (!mThreadsRun) return false;
  char byte = 0;
  unsigned int received = 0;
  if (!BulkTransferIn(0, &byte, 1, &received, 0x86) || received != 1) return false;
  gblThreadDetails[mCameraIndex].cameraStatus = static_cast<unsigned char>(byte);
  if (byte != 0) PostMessage(4);
  return true;
}

// ---------------------------------------------------------------------------
// Acquisition threads and the data path

void DeviceUSB::PostMessage(int code) {
  if (code == 1 || code == 2) gblProgressPending[mCameraIndex] = true;
  gblTheActualEvent[mCameraIndex] = code;
  if (KelvoUtility::TKelvoEvent* event = USBEvent(mCameraIndex).get()) event->Set();
}

bool DeviceUSB::MessageThreadFinished() const { return gblCirBuffer[mCameraIndex].finished != 0; }

void DeviceUSB::USBThread(DeviceUSB* device) {
  while (device->mThreadsRun) {
    if (device->mCommunicationLost) {
      // The camera is not read while it is off the bus; the reset-check
      // thread brings it back.
      KelvoUtility::SleepMilliseconds(kLostIdleMs);
      continue;
    }
    if (!device->mReading && device->Interrupt()) {
      device->ProcessIntoCircularBuffer();
      device->PostMessage(1);
    }
  }
}

void DeviceUSB::ExtraInterruptThread(DeviceUSB* device) {
  while (device->mThreadsRun) {
    if (!device->ExtraInterrupt() && device->mThreadsRun && device->mCommunicationLost)
      KelvoUtility::SleepMilliseconds(kLostIdleMs);
  }
}

void DeviceUSB::USBMessageRoutine(DeviceUSB* device) {
  const int slot = device->mCameraIndex;
  THREADINFO& record = gblThreadDetails[slot];
  CIRBUFFERINFO& ring = gblCirBuffer[slot];
  KelvoUtility::TKelvoEvent* event = USBEvent(slot).get();
  for (;;) {
    event->Wait(-1);
    event->Reset();
    const int code = gblTheActualEvent[slot];
    if (code == 3) break;
    // The progress comes first, so that a waiter woken by code 0 sees it.
    if (gblProgressPending[slot].exchange(false)) device->ProgressStep();
    if (code == 0)
      if (KelvoUtility::TKelvoEvent* wait = record.waitEvent.load()) wait->Set();
  }
  ring.finished = 1;
  if (ring.finishedEvent != nullptr) ring.finishedEvent->Set();
}

void DeviceUSB::ProgressStep() {
  const int slot = mCameraIndex;
  THREADINFO& record = gblThreadDetails[slot];
  const unsigned int accumulations = static_cast<unsigned int>(std::max(record.accumulations.load(), 1));
  const int mode = record.acquisitionMode;
  const unsigned int run = RingRun();
  unsigned int frames = mFramesReceived.load();
  // A step that arrives after the acquisition ended (the abort cleared the
  // frame count) has nothing to report: run, it would zero the counts of
  // the series just finished.
  if (frames == 0 && gblSWAcquiring[slot] == 0) return;
  unsigned int image = frames / accumulations;
  const unsigned int remainder = frames % accumulations;
  if (remainder == 0 && ProductID() == 15 && gCameraHooks.ddgUpdateRequired != nullptr &&
      gCameraHooks.ddgUpdateRequired(slot) && gCameraHooks.updateDDGCommands != nullptr)
    gCameraHooks.updateDDGCommands(slot, image + 1);
  if (mController != nullptr && mController->IsRTARequiresRestart() && ContinuousMode(mode) &&
      mController->GetFalcor() != 0) {
    if (frames == 0 && record.runTillAbortCounter <= kRunTillAbortFirstCount) {
      ++record.runTillAbortCounter;
    } else if (static_cast<uint64_t>(REACHED_RTA_LENGTH[slot]) * kRunTillAbortLength > frames) {
      ++record.runTillAbortCounter;
    } else {
      mController->RestartUSBRTA();
      record.runTillAbortCounter = 1;
      ++REACHED_RTA_LENGTH[slot];
    }
  }
  const unsigned int series = static_cast<unsigned int>(std::max(record.seriesLength.load(), 0));
  if (mode == 4 && mController != nullptr && !mController->IsTimeScanMode()) image = frames = series;
  // Aborted since the count was read: the ring's memory may already be the
  // next preparation's.
  if (frames != 0 && !HandImagesToRing(run, frames)) return;
  record.imagesDone = static_cast<int>(image);
  record.accumulationsDone = static_cast<int>(remainder);
  TotalAcquiredImages[slot] = image;
  if (!ContinuousMode(mode) && static_cast<uint64_t>(frames) >= static_cast<uint64_t>(accumulations) * series) {
    // The series is complete: the abort also sets the wait event.
    AbortAcquisition();
    return;
  }
  if (KelvoUtility::TKelvoEvent* wait = record.waitEvent.load()) wait->Set();
}

bool DeviceUSB::readInterruptData(unsigned int timeout, void* data, unsigned int bytes, unsigned int* received,
                                  unsigned int endpoint) {
  CypressLibUsbDirect* devices = CypressLibUsbDirect::Instance();
  devices->SetTimeOut(mHandle, static_cast<int>(timeout));
  unsigned int total = 0;
  unsigned char* position = static_cast<unsigned char*>(data);
  unsigned int remaining = bytes;
  const unsigned int maxChunk = std::max(mMaxBulkRead, 1u);
  bool ok = true;
  while (remaining > 0) {
    const unsigned int chunk = std::min(remaining, maxChunk);
    unsigned int n = 0;
    const unsigned int result =
        devices->BulkTransferIn(mHandle, reinterpret_cast<char*>(position), static_cast<int>(chunk), &n, endpoint);
    if (result != STATUS_SUCCESS) {
      ok = false;
      break;
    }
    n = std::min(n, chunk);
    total += n;
    position += n;
    remaining -= n;
    // A short chunk ends the transfer: what follows would leave a gap
    // inside a frame.
    if (n < chunk) break;
  }
  if (received != nullptr) *received = total;
  return ok;
}

void DeviceUSB::ProcessIntoCircularBuffer() {
  const int slot = mCameraIndex;
  if (gblSWAcquiring[slot] == 0) {
    mReading = false;
    return;
  }
  THREADINFO& record = gblThreadDetails[slot];
  const bool metaData = record.metaDataOn != 0;
  unsigned int bytes = mTransferSize;
  uint64_t frameBytes;
  if (metaData) {
    uint64_t pixels = mDataLength;
    if (mBytesPerPixel == 2) pixels = (pixels + 1) & ~uint64_t{1};
    mMetaData->SetBytesPerPixel(mBytesPerPixel);
    frameBytes = mBytesPerPixel * pixels + (mMetaData->GetSizeOfMetaData() & ~1u);
  } else {
    frameBytes = static_cast<uint64_t>(mBytesPerPixel) * mDataLength;
  }
  if (frameBytes == 0 || frameBytes > mTransferBuffer.size()) {
    mReading = false;
    return;
  }
  const int mode = record.acquisitionMode;
  // A transfer holds at most its images per transfer, and no more than the
  // series still expects where the camera counts the series' frames: the
  // padding up to 512 bytes behind small frames is not a frame.
  unsigned int limit = static_cast<unsigned int>(std::max(record.imagesPerTransfer.load(), 1));
  if (mController != nullptr && mController->IsMultipleImagePerUSBInterruptAvailable() && mode != 5 && mode != 7) {
    const unsigned int total = mController->GetTotalFramesInUSBAcquisition();
    const unsigned int received = mFramesReceived;
    const unsigned int perTransfer = static_cast<unsigned int>(std::max(record.imagesPerTransfer.load(), 0));
    if (total >= received && total - received < perTransfer) {
      const uint64_t last = ((total - received) * frameBytes + 511) & ~uint64_t{511};
      bytes = static_cast<unsigned int>(std::min<uint64_t>(last, bytes));
    }
    if (total > 0 && total >= received) limit = std::min(limit, total - received);
  }
  const unsigned int timeOut = BulkTimeOut();
  if (HasSsResetOccurred() == 1) {
    // The camera left during the transfer: nothing arrived, so nothing is
    // stored; waiters wake and find the connection lost.
    mReading = false;
    if (KelvoUtility::TKelvoEvent* wait = record.waitEvent.load()) wait->Set();
    return;
  }
  unsigned int received = 0;
  if (!readInterruptData(timeOut, mTransferBuffer.data(), bytes, &received, 0x81)) {
    mReading = false;
    return;
  }
  StoreTransfer(mTransferBuffer.data(), received, static_cast<unsigned int>(frameBytes), limit);
  mReading = false;
}
