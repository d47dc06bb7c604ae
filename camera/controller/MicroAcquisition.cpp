// The controller side of an acquisition: the acquisition memory and scan
// parameters a prepare sets up, start, abort, the run-till-abort restarts,
// and the counting questions the exported data calls ask of the store.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>

#include "AcqData.h"
#include "AcquisitionMode.h"
#include "AcquisitionSetupProxy.h"
#include "Device.h"
#include "I2cAddress.h"
#include "KelvoClock.h"
#include "KelvoCriticalSection.h"
#include "KelvoSpoolKeys.h"
#include "KelvoMemoryStatistics.h"
#include "KelvoMisc.h"
#include "Micro.h"
#include "PrivateProfile.h"
#include "SlotState.h"
#include "SpoolerControl.h"
#include "kelvostatus.h"

namespace {

// Prepares, starts, aborts and restarts acquisitions, and answers how many images the store holds.
// A prepare chooses a memory kind from the spool and shape settings, sets up the store, sizes the
// scratch images, sends the scan parameters and hands the ring to the device, recording the
// outcome in one flag. A start prepares first when that flag is down, resets the slot's
// run-till-abort counters under their lock, then starts the driver before the camera. The flag is
// lowered again by the start, so a prepare serves one start only. The counting methods share
// StoreRange and correct its answer for fast kinetics.
constexpr uint32_t kRestartPauseMs = 10;
constexpr int kRequestReadWriteFPGA = 0xB0;

}  // namespace

// Does nothing when a setup already exists or no device is open, so the pointer can still be null
// afterwards; the methods below test it before use.
void Micro::CreateAcquisitionSetup() {
  if (mp_acquisitionSetup == nullptr && mp_device != nullptr)
    mp_acquisitionSetup = new TAcquisitionSetupProxy(mp_device);
}

void Micro::DestroyAcquisitionSetup() {
  // The memory goes first: its writers may still be inside a control's
  // spooler.
  delete mp_acquisitionSetup;
  // Cleared before DestroySpoolerControls runs, because that method calls Free on any setup it
  // still finds and would otherwise reach the deleted object.
  mp_acquisitionSetup = nullptr;
  DestroySpoolerControls();
  // The controls were built from these keys, so the keys are deleted only once both controls are
  // gone.
  delete mp_spoolKeys;
  mp_spoolKeys = nullptr;
}

// ---- Format spoolers ----

TKelvoSpoolKeys& Micro::GetSpoolKeys() {
  // Built on first use and owned here until DestroyAcquisitionSetup; a call after that builds a
  // fresh set. The allocation can throw, which is why SetupFormatSpool calls this inside its try
  // block.
  if (mp_spoolKeys == nullptr) mp_spoolKeys = new TKelvoSpoolKeys();
  return *mp_spoolKeys;
}

// Returns a reference to the pointer itself, so the template code can store a new control in the
// member that matches its pixel type.
template <>
TSpoolerControl<unsigned short>*& Micro::SpoolerControlSlot<unsigned short>() {
  return mp_spoolerControl16;
}

template <>
TSpoolerControl<unsigned int>*& Micro::SpoolerControlSlot<unsigned int>() {
  return mp_spoolerControl32;
}

void Micro::DestroySpoolerControls() {
  // With no control in either slot the method leaves the store and its length alone; only a store
  // that may spool through a control has to be freed here.
  if (mp_spoolerControl16 == nullptr && mp_spoolerControl32 == nullptr) return;
  // The store set up last may spool through a control: its writers are
  // stopped and its chain let go before the spooler they write to goes.
  if (mp_acquisitionSetup != nullptr) mp_acquisitionSetup->Free();
  m_storeLength = 0;
  delete mp_spoolerControl16;
  mp_spoolerControl16 = nullptr;
  delete mp_spoolerControl32;
  mp_spoolerControl32 = nullptr;
}

// Read from the ini file at each setup, so a changed entry counts from the next prepare; defaultMB
// stands in when the entry is missing.
unsigned long long Micro::MaxSpoolFileSizeMB(unsigned int defaultMB) const {
  const int mb = GetPrivateProfileInt("System", "MaxFileSizeMB", static_cast<int>(defaultMB), m_detectorIni);
  // A negative size names no file size; the control refuses 0.
  return mb > 0 ? static_cast<unsigned long long>(mb) : 0ull;
}

// An answer of 1 has its own status for FITS only. From a KMF or TIFF control the same 1, like any
// other non-zero answer, becomes the general setup error.
unsigned int Micro::SpoolControlStatus(TMemoryKind kind, unsigned int answer) {
  if (answer == 0) return STATUS_SUCCESS;
  if (kind == TMemoryKind::Fits && answer == 1) return STATUS_SPOOL_INIT_REFUSED;
  return STATUS_SPOOL_SETUP_ERROR;
}

template <typename T>
unsigned int Micro::SetupFormatSpool(TMemoryKind kind, unsigned int length) {
  // Owns the control until it has initialized, so an exception or a refused Initialize deletes it
  // and leaves the slot empty. From the release on, the slot owns it, even if the memory setup
  // that follows fails; DestroySpoolerControls then deletes it.
  std::unique_ptr<TSpoolerControl<T>> control;
  unsigned int answer = kSpoolControlThrew;
  try {
    const TKelvoSpoolKeys& keys = GetSpoolKeys();
    switch (kind) {
      case TMemoryKind::Fits:
        control = std::make_unique<TFitsSpoolerControl<T>>(m_spool.path, m_shape.fitsDataType, length, keys);
        break;
      case TMemoryKind::Kmf:
        control = std::make_unique<TKmfSpoolerControl<T>>(m_spool.path, length, keys,
                                                          MaxSpoolFileSizeMB(kDefaultKmfMaxFileSizeMB));
        break;
      default:
        control = std::make_unique<TTiffSpoolerControl<T>>(m_spool.path, length, keys,
                                                           MaxSpoolFileSizeMB(kDefaultTiffMaxFileSizeMB), true);
        break;
    }
    answer = control->Initialize();
  } catch (const std::exception&) {
    answer = kSpoolControlThrew;
  }
  const unsigned int status = SpoolControlStatus(kind, answer);
  if (status != STATUS_SUCCESS) return status;  // the control goes with its failure
  TSpoolerControl<T>*& slot = SpoolerControlSlot<T>();
  // Overwrites nothing: SetupAcquisitionMemory has destroyed both controls before it calls this
  // method.
  slot = control.release();
  int result;
  // The pixel size picks the store function at compile time. File code 0 goes with the control's
  // own spooler, whereas the built-in chain passes code 1 or 2 and a null spooler.
  if constexpr (sizeof(T) == 4)
    result = mp_acquisitionSetup->SetupSpooledUnsignedLong(m_shape.imageCount, length, m_shape.accumulations,
                                                           m_spool.path, 0, this, slot->GetSpooler());
  else
    result = mp_acquisitionSetup->SetupSpooledUnsignedShort(m_shape.imageCount, length, m_shape.accumulations,
                                                            m_spool.path, 0, this, slot->GetSpooler());
  if (result != 0) return STATUS_MEMORY_OR_FILE_ERROR;
  m_storeLength = length;
  return STATUS_SUCCESS;
}

void Micro::SetDefectColumns(const int* columns, int count) {
  // Writes the whole table, so columns of an earlier, longer list never linger: entries past count
  // become 0, a null list clears everything, and columns beyond kMaxDefectColumns are ignored.
  for (int i = 0; i < kMaxDefectColumns; ++i)
    m_defectColumns[i] = columns != nullptr && i < count ? columns[i] : 0;
}

unsigned int Micro::GetDataLength() {
  // Summed in 64 bits so that the extra row cannot wrap. With photon counting in read mode 4,
  // 1,048,576 pixels and a width of 1024 give 1,049,600. PrepareAcquisition turns the 0 of an
  // oversized length into a memory error.
  uint64_t length = m_dataLength;
  if (m_shape.photonCountingCCD && m_shape.readMode == 4) length += m_shape.imageWidth;
  // A length beyond 32 bits names no image the memory could hold.
  return length > UINT32_MAX ? 0u : static_cast<unsigned int>(length);
}

// ---- Prepare ----

Micro::TMemoryKind Micro::ChooseMemory() const {
  // An active spool outranks the circular buffer mode, which is looked at only when nothing is
  // spooled.
  if (m_spool.active != 0) {
    switch (m_spool.method) {
      case 5:
        return TMemoryKind::Fits;
      case 6:
        return TMemoryKind::Kmf;
      case 7:
        return TMemoryKind::Tiff;
      case 4:
        return TMemoryKind::RamDisk;
      case 0:
        return TMemoryKind::BuiltInSpool32;
      case 2:
        return TMemoryKind::BuiltInSpool16;
      // Methods 0 and 2 fix the width of the file whatever the store holds; a method not listed,
      // such as 1 or 3, follows the store's own width.
      default:
        return m_shape.sixteenBitStore ? TMemoryKind::BuiltInSpool16 : TMemoryKind::BuiltInSpool32;
    }
  }
  switch (m_shape.circularBufferPointerMode) {
    case 0:
      return TMemoryKind::Fixed;
    case 1:
      return TMemoryKind::CircularBufferPointer;
    // A mode other than 0 or 1 sets up no store, and SetupAcquisitionMemory reports that as a
    // memory error.
    default:
      return TMemoryKind::None;
  }
}

unsigned int Micro::SetupAcquisitionMemory(unsigned int length) {
  if (mp_acquisitionSetup == nullptr) return STATUS_MEMORY_OR_FILE_ERROR;
  // Done before the kind is chosen, so that a change of format or pixel width cannot leave the
  // previous control behind in the other slot.
  DestroySpoolerControls();
  const bool sixteen = m_shape.sixteenBitStore;
  const unsigned int images = m_shape.imageCount;
  const unsigned int repeats = m_shape.accumulations;
  const char* stem = m_spool.path;
  // Starts as a failure, so a kind that calls no setup function, as None does, ends in the error
  // below.
  int result = -1;
  const TMemoryKind kind = ChooseMemory();
  switch (kind) {
    case TMemoryKind::Fits:
    case TMemoryKind::Kmf:
    case TMemoryKind::Tiff:
      return sixteen ? SetupFormatSpool<unsigned short>(kind, length) : SetupFormatSpool<unsigned int>(kind, length);
    case TMemoryKind::BuiltInSpool32:
    case TMemoryKind::BuiltInSpool16: {
      // The built-in chain's file values: 1 for 32-bit, 2 for 16-bit.
      const int code = kind == TMemoryKind::BuiltInSpool32 ? 1 : 2;
      // The store's width picks the function and the code picks the file's width, so the two can
      // differ: method 0 with a sixteen-bit store passes code 1 to the unsigned short setup.
      result = sixteen
                   ? mp_acquisitionSetup->SetupSpooledUnsignedShort(images, length, repeats, stem, code, this, nullptr)
                   : mp_acquisitionSetup->SetupSpooledUnsignedLong(images, length, repeats, stem, code, this, nullptr);
      break;
    }
    case TMemoryKind::RamDisk: {
      // Kept in memory only when each image fits with room to spare.
      const uint64_t imageBytes = uint64_t{length} * (sixteen ? 2u : 4u);
      const uint64_t available = KelvoUtility::TKelvoMemoryStatistics::Instance().GetAvailablePhysical();
      // Dividing avoids a product that could overflow, but needs a non-zero image count, which
      // PrepareAcquisition has checked. For 1000 sixteen-bit images of 1,048,576 pixels, the
      // quotient must exceed 2,097,152 bytes. A RAM disk that passes falls through to the fixed
      // store.
      if (!(available / images > imageBytes)) return STATUS_MEMORY_OR_FILE_ERROR;
      [[fallthrough]];
    }
    case TMemoryKind::Fixed:
      result = sixteen ? mp_acquisitionSetup->SetupFixedUnsignedShort(images, length, repeats, this, nullptr)
                       : mp_acquisitionSetup->SetupFixedUnsignedLong(images, length, repeats, this, nullptr);
      break;
    case TMemoryKind::CircularBufferPointer:
      result = sixteen ? mp_acquisitionSetup->SetupCircularBufferPointerUnsignedShort(length, repeats, this)
                       : mp_acquisitionSetup->SetupCircularBufferPointerUnsignedLong(length, repeats, this);
      break;
    case TMemoryKind::None:
      break;
  }
  if (result != 0) return STATUS_MEMORY_OR_FILE_ERROR;
  m_storeLength = length;
  return STATUS_SUCCESS;
}

unsigned int Micro::AllocateOtherMemory() {
  // The larger of the two lengths is used, so the scratch images cover the plain data length as
  // well as the one with the photon counting row.
  const size_t length = std::max<size_t>(m_dataLength, GetDataLength());
  // An unchanged length keeps the arrays with whatever they contain; they are zeroed only when
  // they are resized.
  if (length == m_scratchLength) return STATUS_SUCCESS;
  bool ok = true;
  try {
    m_scratch32.assign(length, 0);
  } catch (const std::bad_alloc&) {
    m_scratch32.clear();
    ok = false;
  }
  try {
    m_scratch16.assign(length, 0);
  } catch (const std::bad_alloc&) {
    m_scratch16.clear();
    ok = false;
  }
  // A length is recorded only for scratch images that exist: the next
  // prepare must try again rather than trust missing arrays.
  m_scratchLength = ok ? length : 0;
  return ok ? STATUS_SUCCESS : STATUS_MEMORY_OR_FILE_ERROR;
}

unsigned int Micro::SetScanParameters() {
  if (mp_device == nullptr) return STATUS_DEVICE_NOT_OPEN;
  TCircularBufferProxy* ring = mp_acquisitionSetup != nullptr ? mp_acquisitionSetup->GetCircularBuffer() : nullptr;
  // The device reads these words by position, so their order must not change. The ring count in
  // word 4 is 0 when the store has no circular buffer, and the ring exists only after the memory
  // setup, which therefore comes first.
  int words[8] = {static_cast<int>(m_shape.accumulations),
                  static_cast<int>(m_shape.imageCount),
                  m_shape.acquisitionMode,
                  1,
                  static_cast<int>(ring != nullptr ? ring->GetNumberImages() : 0),
                  0,
                  static_cast<int>(m_imagesPerDMA),
                  static_cast<int>(m_shape.prescans)};
  // A non-zero storage mode replaces words 1, 3 and 4 with fixed values, whatever image count and
  // ring the shape has led to.
  if (GetStorageMode() != 0) {
    words[1] = 1;
    words[3] = 0;
    words[4] = 1;
  }
  return mp_device->SetScanParameters(words, sizeof words);
}

unsigned int Micro::PrepareAcquisition() {
  // Refusing a zero image count here also protects the division by it in the RAM disk check.
  if (m_shape.imageCount == 0 || m_dataLength == 0) return STATUS_NO_ACQUISITION_SIZE;
  const unsigned int length = GetDataLength();
  unsigned int result =
      length == 0 ? static_cast<unsigned int>(STATUS_MEMORY_OR_FILE_ERROR) : SetupAcquisitionMemory(length);
  if (result == STATUS_SUCCESS) {
    FlushFIFO();
    result = AllocateOtherMemory();
  }
  if (result == STATUS_SUCCESS) result = SetScanParameters();
  // Both pointers are known to be set at this point: SetScanParameters fails without a device, and
  // SetupAcquisitionMemory fails without a setup.
  if (result == STATUS_SUCCESS) mp_device->SetCirBuffer(mp_acquisitionSetup->GetCircularBuffer());
  m_acquisitionPrepared = result == STATUS_SUCCESS;
  return result;
}

bool Micro::IsAcquisitionPrepared() const { return m_acquisitionPrepared; }

void Micro::SetAcquisitionPrepared(bool prepared) { m_acquisitionPrepared = prepared; }

unsigned int Micro::UnprepareAcquisition() {
  // Frees the store but leaves a format control in its slot; the next memory setup or the
  // destruction of the setup deletes it.
  if (mp_acquisitionSetup != nullptr) mp_acquisitionSetup->Free();
  m_storeLength = 0;
  m_acquisitionPrepared = false;
  return STATUS_SUCCESS;
}

// ---- Start and abort ----

unsigned int Micro::SendStart(uint32_t first, uint32_t second) {
  // The two words are the physical addresses of the DMA buffers, and their order tells the camera
  // which one to fill first; RestartRTA swaps them for that reason.
  TInstruction instruction{KelvoInstruction::kStart, first, second, 0}, reply;
  return static_cast<unsigned int>(UpLoadInstruction(instruction, reply, nullptr));
}

void Micro::SendAbort() {
  TInstruction instruction{KelvoInstruction::kAbort, 0, 0, 0}, reply;
  UpLoadInstruction(instruction, reply, nullptr);
}

void Micro::PulseSequencerClock() {
  // Low is written before high, so the line ends at 1 and the sequencer sees a rising edge on each
  // call.
  const unsigned char low[2] = {Ti2cAddress::Clock, 0};
  const unsigned char high[2] = {Ti2cAddress::Clock, 1};
  I2CBurstWrite(Ti2cAddress::EngineFPGA, 2, low);
  I2CBurstWrite(Ti2cAddress::EngineFPGA, 2, high);
}

unsigned int Micro::StartAcquisition() {
  if (m_usbDevicePresent && mp_device != nullptr) mp_device->SetUSBFirePulseThreadRequired(m_firePulseThread);
  if (!m_acquisitionPrepared) {
    const unsigned int prepared = PrepareAcquisition();
    if (prepared != STATUS_SUCCESS) return prepared;
  }
  // Raised before the driver and the camera are started; when either fails, AbortAcquisition below
  // lowers it again.
  m_acquiring = 1;
  SetUSBFirmwareMode(1);

  if (ValidSlot(m_slot)) {
    // Resets the counters as one step for any thread that takes the same lock. The lock is
    // released at the end of this block, so it is not held while the driver starts.
    KelvoUtility::TAutoKelvoCriticalSection lock(RunTillAbort_CriticalSection[m_slot]);
    RunTillAbortBuffer[m_slot] = 1;
    // The first transfer handed out is transfer 1: with 0 the run-till-abort
    // retrieval would address the words before the ring, and never move on.
    RunTillAbortUser[m_slot] = 1;
    RunTillAbortLoop[m_slot] = 0;
    TotalAcquiredImages[m_slot] = 0;
    ImagesRetrieved[m_slot] = 0;
  }
  // The driver is started before the camera receives its start instruction, so it is ready for the
  // first transfer. Without a device the start instruction is not sent at all.
  unsigned int result =
      mp_device != nullptr ? mp_device->StartAcquisition() : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
  SendSoftwareStart();
  if (result == STATUS_SUCCESS) {
    unsigned int first = 0, second = 0;
    GetPhysicalDMAAddress(first, second);
    result = SendStart(first, second);
  }
  if (result != STATUS_SUCCESS) AbortAcquisition();
  // Lowered after success as well as failure, so each further start sets up its memory again
  // unless a prepare comes in between.
  m_acquisitionPrepared = false;
  return result;
}

void Micro::SendSoftwareStart() {
  if (!m_usbDevicePresent) return;
  const int mode = m_shape.acquisitionMode;
  const AcqData* data = ValidSlot(m_slot) ? Acquisition[m_slot] : nullptr;
  // Only a run-till-abort mode on one of these heads waits for the sensor flush; the others go
  // straight to the register write.
  if (RunsTillAbort(mode) && data != nullptr &&
      (IsPellanCCDPresent() || IsCarrowXLPresent() || IsCarrowLRPresent() || IsFalcorUltraPresent())) {
    // The time to flush the sensor: rows × microseconds per row.
    const int index = data->v_readout_index;
    const int speeds = static_cast<int>(sizeof data->v_readout_speed / sizeof data->v_readout_speed[0]);
    // An index outside the speed table counts as 0, which leaves just the fixed 10 ms of the sleep
    // below.
    const double perRow = index >= 0 && index < speeds ? data->v_readout_speed[index] : 0.0;
    const double micros = static_cast<double>(data->no_vertical_pixels) * perRow / 1000.0;
    // The range test keeps negative, NaN and huge values away from the integer conversion, and the
    // mask holds the wait to at most 65,535. For example, 2048 rows at 11.3 give 23.14, cut to 23,
    // and the sleep becomes 33 ms.
    const unsigned long flushMs = micros >= 0.0 && micros < 9.0e15 ? static_cast<uint64_t>(micros) & 0xFFFFu : 0;
    KelvoUtility::TKelvoMisc::TimedSleep(flushMs + 10);
  }
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::SoftwareStart, 1);
}

unsigned int Micro::AbortAcquisition() {
  // The camera is told to stop before the driver is. The steps after the driver call run whatever
  // it answers, so the slot ends up idle even without a device, and only the driver's answer is
  // returned.
  SendAbort();
  const unsigned int result =
      mp_device != nullptr ? mp_device->AbortAcquisition() : static_cast<unsigned int>(STATUS_DEVICE_NOT_OPEN);
  m_acquiring = 0;
  if (ValidSlot(m_slot)) KelvoMessagePending[m_slot] = 0;
  if (m_falcorGeneration != 0) PulseSequencerClock();
  // Comes last, when neither the camera nor the driver has been left running to feed the spooler.
  if (mp_acquisitionSetup != nullptr) mp_acquisitionSetup->CleanupSpooler();
  return result;
}

void Micro::RestartRTA() {
  // Stops and restarts the camera only: the store, the slot's counters and the prepared flag stay
  // as they are, so the series continues.
  SendAbort();
  if (m_falcorGeneration != 0) {
    PulseSequencerClock();
    KelvoUtility::SleepMilliseconds(kRestartPauseMs);
  }
  // Stays 0 when there is no device to ask, which selects the normal buffer order.
  int current = 0;
  if (mp_device != nullptr) mp_device->GetCurrentBuffer(&current);
  unsigned int first = 0, second = 0;
  GetPhysicalDMAAddress(first, second);
  // The camera goes on filling the buffer the driver expects next; an index
  // other than 0 or 1 counts as 0.
  if (current == 1)
    SendStart(second, first);
  else
    SendStart(first, second);
}

void Micro::RestartUSBRTA() {
  if (m_falcorGeneration != 0) {
    PulseSequencerClock();
    KelvoUtility::SleepMilliseconds(kRestartPauseMs);
  }
  // Writes the same software start register as SendSoftwareStart, but through a direct vendor
  // request and without the flush wait. No abort and no buffer addresses are sent on this path.
  char start = 1;
  KelvoVendorRequest(kRequestReadWriteFPGA, Ti2cAddress::SoftwareStart, Ti2cAddress::EngineFPGA, 1, 0, &start);
}

// ---- Counters over the store ----

bool Micro::StoreRange(unsigned int& first, unsigned int& last) {
  // Zeroed before any return, because GetTotalNumberImagesAcquired ignores the answer and reports
  // last as it stands. A true answer means that a store exists, not that it holds images.
  first = last = 0;
  if (mp_acquisitionSetup == nullptr) return false;
  switch (mp_acquisitionSetup->GetStoreType()) {
    case 1:
      if (auto* store = mp_acquisitionSetup->GetMemoryStoreUnsignedLong()) {
        store->GetAvailableImages(first, last);
        return true;
      }
      return false;
    case 2:
      if (auto* store = mp_acquisitionSetup->GetMemoryStoreUnsignedShort()) {
        store->GetAvailableImages(first, last);
        return true;
      }
      return false;
    default:
      return false;
  }
}

bool Micro::FastKineticsInOneTransfer() {
  // In this case the whole series arrives as one stored transfer, so the store's range counts
  // transfers, not frames, and callers convert it with FastKineticsFrames.
  return m_scan.acquisitionMode == kAcqModeFastKinetics && m_scan.fastKineticsSplit != 1 && !IsTimeScanMode();
}

unsigned int Micro::FastKineticsFrames(unsigned int first, unsigned int last) {
  // The series counts once its one transfer is stored: an empty store
  // answers first 1 and last 0.
  return first == 1 && last >= 1 ? static_cast<unsigned int>(std::max(m_scan.fastKineticsLength, 0)) : 0;
}

unsigned int Micro::GetNumberAvailableImages(int* first, int* last) {
  int accumulations = 0;
  int series = 0;
  GetAcquisitionProgress(&accumulations, &series);
  unsigned int from = 0, to = 0;
  // Without a store both outputs are left unwritten, so a caller has to test the status before
  // reading them.
  if (!StoreRange(from, to)) return STATUS_NO_DATA_AVAILABLE;
  // With a series length of 8, a stored range of 1 to 1 becomes 1 to 8, while the empty range of 1
  // to 0 becomes 0 and is reported as no data.
  if (FastKineticsInOneTransfer()) to = FastKineticsFrames(from, to);
  unsigned int result = STATUS_SUCCESS;
  if (to != 0) {
    *first = static_cast<int>(from);
    *last = static_cast<int>(to);
  } else {
    *first = *last = 0;
    result = STATUS_NO_DATA_AVAILABLE;
  }
  // While frames are being accumulated the newest image is not finished.
  if (accumulations > 0) {
    --*first;
    --*last;
  }
  return result;
}

unsigned int Micro::GetNumberNewImages(int* first, int* last) {
  const unsigned int result = GetNumberAvailableImages(first, last);
  if (result != STATUS_SUCCESS) return result;
  const int retrieved = ValidSlot(m_slot) ? ImagesRetrieved[m_slot] : 0;
  if (retrieved == *last) {
    *first = retrieved;
    return STATUS_NO_DATA_AVAILABLE;
  }
  // Moves the start past what was already retrieved: with 1 to 10 available and 4 retrieved, the
  // answer is 5 to 10. If the store has already moved on to 7 to 12, the start stays at 7.
  if (retrieved >= *first) *first = retrieved + 1;
  return STATUS_SUCCESS;
}

unsigned int Micro::GetTotalNumberImagesAcquired(int* total) {
  // Without a store, last stays 0, so the total is 0 and the call still succeeds.
  unsigned int first = 0, last = 0;
  StoreRange(first, last);
  if (FastKineticsInOneTransfer()) last = FastKineticsFrames(first, last);
  *total = static_cast<int>(last);
  return STATUS_SUCCESS;
}

unsigned int Micro::GetSpoolProgress(int* total) { return GetTotalNumberImagesAcquired(total); }

unsigned int Micro::GetImagesInAcquisitionDataset() {
  unsigned int first = 0, last = 0;
  // No store, or an empty one (first 1, last 0), holds no image.
  if (!StoreRange(first, last) || last < first || last == 0) return 0;
  // Both ends are included, so a range of 5 to 12 is 8 images.
  return last - first + 1;
}
