/*
 * Keeps the library's per-slot tables in step: it counts the attached cameras, selects the current
 * one, tells whether a slot may be talked to, and rebuilds what depends on its settings. Settings,
 * controller, status, capabilities and pattern generator sit in parallel arrays under one slot
 * number. UpdateAcqData turns the head EEPROM into settings, UpdateAcqStruct turns settings into
 * the sub-image list, and RecalculateTables passes them to the pattern generator. The last two,
 * like ReadINI, use the slot unchecked, so their callers must pass one whose settings and, except
 * for UpdateAcqStruct, controller exist.
 */
#include "CameraSlots.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "AcqData.h"
#include "AcquisitionStatus.h"
#include "CameraHooks.h"
#include "CameraCapabilities.h"
#include "CameraController.h"
#include "CameraModeChecker.h"
#include "ConfigDirectory.h"
#include "DetectorINIReader.h"
#include "EEFalcorData.h"
#include "ExportedCalls.h"
#include "KelvoDebugOutput.h"
#include "KelvoSystemSettings.h"
#include "KelvoSystemTable.h"
#include "PCICameraManager.h"
#include "PatternGenerator.h"
#include "ProductId.h"
#include "SubImageGenerators.h"
#include "TriggerBoard.h"
#include "USBCameraManager.h"
#include "kelvostatus.h"

namespace {

// Makes a new settings object for each question, so the conditions that use it ask it last, after
// the cheap tests.
bool DebugSwitchSet() { return KelvoUtility::TKelvoSystemSettings(DetectorINI).IsDebug(); }

int ConvertImage(EEFalcorData& image, AcqData& acq) { return image.UpdateAcqData(acq); }
// Atomic, so that a replacement made on one thread is seen by UpdateAcqData on another as either
// the old function or the new one. It is never null.
std::atomic<HeadImageConvert> gConvertImage{ConvertImage};
}  // namespace

void SetHeadImageConversion(HeadImageConvert convert) {
  // Null brings back the default conversion; UpdateAcqData calls the stored pointer without
  // testing it.
  gConvertImage.store(convert != nullptr ? convert : ConvertImage);
}

int CameraSystemDeviceNumber(char kind, int index) {
  switch (kind) {
    case 'U':
      // The sign is tested before the cast, because -1 as an unsigned index would become a huge
      // one.
      return index < 0 ? -1 : TUSBCameraManager::Instance()->GetDeviceNum(static_cast<unsigned int>(index));
    case 'P':
      // PCI cards follow the USB cameras; their device number is the node.
      return index - gblnNumberUSBCameras;
    case 'T':
      return index < 0 ? -1 : TTriggerManager::Instance()->GetDeviceNum(static_cast<unsigned int>(index));
    default:
      return -1;
  }
}

void _init() {
  gblnNumberPCICameras = static_cast<int32_t>(TPCICameraManager::Instance()->GetCount());
  gblnNumberUSBCameras = static_cast<int32_t>(TUSBCameraManager::Instance()->GetCount());
  gblnTotalNumberCameras = gblnNumberPCICameras + gblnNumberUSBCameras;
  gblbIsInitialised = true;
  // Handed over after the counts are set, because the 'P' case subtracts gblnNumberUSBCameras.
  SetSystemDeviceNumberFunction(CameraSystemDeviceNumber);
}

bool IsAcquiring(int slot) {
  if (!ValidSlot(slot) || mMicroStatus[slot] != kSlotAcquiring) return false;
  int scratch = 0;
  // Called for its effect on mMicroStatus, not for the value in scratch: the stored status may be
  // out of date until the slot is asked, so it is compared again afterwards.
  GetStatusOfSlot(slot, &scratch);
  return mMicroStatus[slot] == kSlotAcquiring;
}

bool performFunctionWhileAcquiring(int slot) {
  // True for an invalid slot too: the question is only whether a running acquisition stands in the
  // way, not whether the slot can be used.
  if (!ValidSlot(slot) || mMicroStatus[slot] != kSlotAcquiring) return true;
  const AcqData* acq = Acquisition[slot];
  if (gblpCameraCaps[slot] != nullptr && gblpCameraCaps[slot]->GetCameraType() == 1 && acq != nullptr &&
      (acq->mode == 7 || acq->mode == 5) && DebugSwitchSet())
    return true;
  // Without the debug exception above, talking during an acquisition needs a controller that
  // allows it or an active continuous mode.
  return (microProcessor[slot] != nullptr && microProcessor[slot]->CanTalkWhilstAcquiring()) ||
         getCameraInObixMode(slot);
}

bool getCameraInObixMode(int slot) {
  if (!ValidSlot(slot)) return false;
  const AcqData* acq = Acquisition[slot];
  // The slot need not be acquiring: initialised with settings is enough, as the answer is worked
  // out from the settings alone.
  if (mMicroStatus[slot] == kSlotNotInitialised || acq == nullptr) return false;
  TCameraModeChecker checker(acq->mbBroltAvailable, acq->GetHardwareContinuousMode(), acq->mode, acq->trigger_source,
                             acq->readout_mode, acq->mAdvancedTriggerModeState, acq->mbFPGAExtTrigFTAvailable,
                             acq->IsFTCropModeEnabled());
  return checker.CheckForContinuousModeActive();
}

namespace {

// A new array of count copies of records, or null for none.
TSubImage* CopyRecords(const TSubImage* records, int count) {
  // The copy matters for ownership: UpdateAcqStruct frees acq.sub_images with delete[], so
  // pointing it at the caller's track or area table would free that table.
  if (records == nullptr || count <= 0) return nullptr;
  TSubImage* copy = new TSubImage[static_cast<size_t>(count)];
  std::copy(records, records + count, copy);
  return copy;
}

void UseCropWindow(const AcqData& acq, TKelvoRect& rect) {
  // Y start goes to bottom and Y end to top, matching the full-sensor rectangle, whose bottom is
  // row 1.
  rect.left = acq.crop.GetCropXStart();
  rect.right = acq.crop.GetCropXEnd();
  rect.bottom = acq.crop.GetCropYStart();
  rect.top = acq.crop.GetCropYEnd();
}

}  // namespace

unsigned int UpdateAcqStruct(int slot) {
  AcqData& acq = *Acquisition[slot];
  TKelvoRect rect;
  // Coordinates count from 1 and include both ends: a sensor of 1024 by 256 gives left 1, right
  // 1024, bottom 1, top 256.
  rect.left = 1;
  rect.top = acq.no_vertical_pixels;
  rect.right = acq.no_horizontal_pixels;
  rect.bottom = 1;

  delete[] acq.sub_images;
  // Cleared at once, because the default case returns without a new list and the next call would
  // otherwise free the old one twice.
  acq.sub_images = nullptr;

  // Decided before the readout mode, which plays no part in mode 4; FKReadMode takes its place. A
  // list that was not built still answers STATUS_SUCCESS, with a count of 0.
  if (acq.mode == 4) {
    // Multi-track has no fast-kinetics list; the count follows what was built.
    acq.sub_images = GenerateFKSubImages(acq.FKReadMode, acq.FKRows, acq.FKTracks, 0, rect, acq.FKHBin, acq.FKVBin);
    acq.no_subimages = acq.sub_images != nullptr ? 1 : 0;
    return STATUS_SUCCESS;
  }

  switch (acq.readout_mode) {
    case 0: {
      acq.no_subimages = 1;
      int hbin = acq.mFVBHBin;
      if (acq.crop.IsCropModeEnabled()) {
        // The window must be in rect before the call below, which passes rect and its edges
        // separately. The crop's own binning then replaces mFVBHBin.
        UseCropWindow(acq, rect);
        hbin = acq.crop.GetCropXBin();
      }
      acq.sub_images = GenerateSubImagesFr(0, 0, 1, 0, rect, hbin, rect.left, rect.right, rect.bottom, rect.top);
      break;
    }
    case 1:
      // With 255 the left edge stays 1 and the right and top edges come from the Ferrovale size.
      // Otherwise only the horizontal range is narrowed and all rows stay available.
      if (acq.MultiTrackMode == 255) {
        rect.right = acq.FerrovaleWidth;
        rect.top = acq.FerrovaleHeight;
      } else {
        rect.left = acq.MultiTrackHStart;
        rect.right = acq.MultiTrackHEnd;
      }
      // Count and list must be worked out from the same finished rect, height and track number, or
      // the count would not fit the records.
      acq.no_subimages = NumberOfSubImages(acq.track_height, acq.multitrack_tracks, rect);
      acq.sub_images = GenerateSubImagesFr(1, acq.track_height, acq.multitrack_tracks, acq.track_offset, rect,
                                           acq.MultiTrackHBin, 0, 0, 0, 0);
      break;
    case 2: {
      // A missing table or a negative number counts as 0, which matches the null list CopyRecords
      // then returns.
      const int count = acq.RandomTrack.Tracks != nullptr ? std::max(acq.RandomTrack.noTracks, 0) : 0;
      acq.no_subimages = count;
      acq.sub_images = CopyRecords(acq.RandomTrack.Tracks, count);
      break;
    }
    case 3:
      acq.no_subimages = 1;
      // One track, with the centre row passed where multi-track passes its offset.
      acq.sub_images = GenerateSubImagesFr(3, acq.single_track_width, 1, acq.center_row, rect, acq.SingleTrackHBin, 0,
                                           0, 0, 0);
      break;
    case 4:
      acq.no_subimages = 1;
      // The crop window wins over the full-resolution flag, and that flag over the image the user
      // set.
      if (acq.crop.IsCropModeEnabled()) {
        UseCropWindow(acq, rect);
        acq.sub_images = GenerateSubImagesFr(4, acq.crop.GetCropYBin(), 1, 0, rect, acq.crop.GetCropXBin(), rect.left,
                                             rect.right, rect.bottom, rect.top);
      } else if (acq.FullResolution != 0) {
        // No image was chosen: the whole sensor unbinned, as the readout
        // program is built, so that the image size retrieval checks is
        // the size the camera sends.
        acq.sub_images = GenerateSubImagesFr(4, 1, 1, 0, rect, 1, rect.left, rect.right, rect.bottom, rect.top);
      } else {
        acq.sub_images = GenerateSubImagesFr(4, acq.FullImageVBin, 1, 0, rect, acq.FullImageHBin, acq.FullImageHStart,
                                             acq.FullImageHEnd, acq.FullImageVStart, acq.FullImageVEnd);
      }
      break;
    case 5: {
      // The stored count is the caller's; never copy beyond the area table.
      const int count = std::clamp(noComplexAreas[slot], 0, kMaxComplexAreas);
      acq.no_subimages = count;
      acq.sub_images = CopyRecords(complexAreas[slot], count);
      break;
    }
    case 6: {
      const TMultiTrackScan& scan = acq.mMultiTrackScan;
      acq.no_subimages = scan.NumberTracks;
      acq.sub_images = GenerateSISubImages(scan.TrackHeight, scan.NumberTracks, scan.TrackVBinning, scan.TrackHBinning,
                                           scan.TrackGap, scan.TrackOffset, scan.TrackHStart, scan.TrackHEnd);
      break;
    }
    default:
      // No list: the count must not describe records that are not there.
      acq.no_subimages = 0;
      return STATUS_PARAM1_INVALID;
  }
  return STATUS_SUCCESS;
}

void RecalculateTables(int slot) {
  AcqData& acq = *Acquisition[slot];
  char speedText[256] = {};
  char amplifierText[16] = {};

  float speed = 0.0f;
  const int index = acq.readout_index;
  // An index outside the table leaves the speed 0 and both texts empty; the generator is still set
  // up with them.
  if (index >= 0 && index < AcqData::kMaxReadoutSpeeds) {
    speed = acq.readout_speed[index];
    const int channel = acq.readout_channel[index];
    if (!acq.oldVornINI && channel >= 0 && channel < AcqData::kMaxChannels) {
      // A prefix "A" and a speed of 2.5 give "A2.5"; %g drops trailing zeros, so 1.0 is written as
      // "1". With oldVornINI set the text stays empty while the numeric speed is still passed on.
      std::snprintf(speedText, sizeof speedText, "%s%g", acq.mADChannels[channel].mSpeedPrefix,
                    static_cast<double>(speed));
      if (acq.mAmplifier != 0) std::strcpy(amplifierText, "-HR");
    }
  }

  microProcessor[slot]->SetupCropMode(acq);

  TPatternGenerator& generator = patternGenerator[slot];
  generator.SetHSpeed(speedText);
  generator.SetSelectedHSpeed(speed);
  generator.SetAmplifier(amplifierText);
  // The offset shifts the index: offset 4 and index 2 select speed 6.
  generator.SetSpeed(acq.mVSSpeedOffset + acq.v_readout_index);
  generator.SetAcquisitionMode(acq.mode);
  generator.SetupParameters(acq);
  // Takes no arguments, so it works from what the calls above left in the generator and has to
  // stay last.
  generator.WriteLoopBlocks();
}

unsigned int UpdateAcqData(int slot) {
  if (!ValidSlot(slot)) return STATUS_SUCCESS;
  // Its callers hold no lock: the slot's entries, its settings and its
  // capability object are read and replaced under the one the calls and the
  // temperature thread read them under (recursive, so the EM gain call
  // inside goes on).
  KelvoUtility::TAutoKelvoCriticalSection lock(globalMutex);
  ICameraController* micro = microProcessor[slot];
  AcqData* acq = Acquisition[slot];
  // The re-read follows a flush made outside the controller lock: a slot shut
  // down meanwhile has no controller to read through and keeps no settings.
  if (micro == nullptr || acq == nullptr) return STATUS_SUCCESS;
  EEFalcorData image(micro, acq);
  const int readResult = image.ReadFromEEPROM(true);
  // A failed read normally ends here with the settings and capabilities untouched. With the debug
  // switch set, the conversion goes on with whatever the image holds. The caller cannot tell the
  // cases apart, as every path returns STATUS_SUCCESS.
  if (readResult != 0 && !DebugSwitchSet()) return STATUS_SUCCESS;

  const int converted = gConvertImage.load()(image, *acq);
  if (gCameraHooks.setEMGainMode != nullptr) gCameraHooks.setEMGainMode(slot, 0);
  // The controller is set up only from a conversion that succeeded.
  if (converted == 0) {
    micro->InitializeTemperatureControl(image.GetCoolingType(), image.GetMinTemp(), image.GetMaxTemp(),
                                        static_cast<char>(image.GetTempOffset()));
    // The conversion may have changed the sensor width, so the multi-track range is stretched to
    // the right edge again; a narrower end chosen earlier is lost.
    acq->MultiTrackHEnd = acq->no_horizontal_pixels;
    micro->InitializeBrevanType(*acq);
    micro->WriteClockConfigsToFPGA(*acq);
    micro->SetSystemConfig(image.GetSystemConfig());
    // A running acquisition is not disturbed: the slot is marked in gNeedsUpload and PrepareFalcor
    // is left out here.
    if (mMicroStatus[slot] == kSlotAcquiring)
      gNeedsUpload[slot] = 1;
    else
      micro->PrepareFalcor(*acq);
  }

  // Replaced even after a failed conversion. Pointers to the old object are dead from here on, so
  // readers must fetch it from the table under globalMutex.
  delete gblpCameraCaps[slot];
  gblpCameraCaps[slot] = new TCameraCapabilities(micro, acq);
  return STATUS_SUCCESS;
}

bool IsBaselineClampOnInCropMode(int slot) {
  ICameraController* micro = ValidSlot(slot) ? microProcessor[slot] : nullptr;
  if (micro == nullptr) return false;
  int product = 0;
  micro->GetProductID(&product);
  // Judged by the product alone; neither the crop nor the clamp setting is looked at.
  return product == kProductFalcorUltra;
}

void InitialiseDebugInterface() { TKelvoDebugOutput::EnableAll(); }

int ReadINI(int slot) {
  // Filled from the slot first, so a limit the reader leaves alone keeps its value. All four are
  // copied back whatever the result.
  TCoolingLimits cooling;
  cooling.highest = mTemperature[slot].highest;
  cooling.lowest = mTemperature[slot].lowest;
  cooling.reportedHighest = mTemperature[slot].reportedHighest;
  cooling.reportedLowest = mTemperature[slot].reportedLowest;
  const int result = ReadINI(*Acquisition[slot], *microProcessor[slot], cooling);
  mTemperature[slot].highest = cooling.highest;
  mTemperature[slot].lowest = cooling.lowest;
  mTemperature[slot].reportedHighest = cooling.reportedHighest;
  mTemperature[slot].reportedLowest = cooling.reportedLowest;
  return result;
}

int SlotOfHandle(int handle) {
  // Should two slots hold the same handle, the lowest one is found.
  for (int slot = 0; slot < kMaxCameraSlots; ++slot)
    if (gblhCameraHandle[slot] == handle) return slot;
  return -1;
}

unsigned int SelectCameraByHandle(int handle) {
  const int slot = SlotOfHandle(handle);
  if (slot < 0) return STATUS_PARAM1_INVALID;
  // The current camera's generator already holds its lists.
  if (slot == PCICardNum) return STATUS_SUCCESS;
  // The slot becomes current whatever its status, but its generator is switched only when it is
  // idle or acquiring.
  PCICardNum = slot;
  if (mMicroStatus[slot] == kSlotIdle || mMicroStatus[slot] == kSlotAcquiring)
    patternGenerator[slot].SetCurrentSystem(slot);
  return STATUS_SUCCESS;
}

// The values are matched to the members by position, so they must follow the order in which the
// structure declares them.
void ResetCosmicRayFilter() { mFilter = {0, 3, 2.25f, 5, 1.5f, 10, 200}; }

void ResetCameraSlotsForTest() { ResetSlotStateForTest(); }
