// The save calls' bodies. Each makes its refusals, builds the header image
// in one controller step (the slot's settings and controller are reached
// only there), then reads the pixels through the public retrieval calls and
// writes the file outside globalMutex, so a long save holds up no other
// request to the camera.
#include "SaveCalls.h"

#include <algorithm>
#include <memory>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "Micro.h"
#include "SaveImage.h"
#include "SaveSources.h"
#include "SaveWriters.h"
#include "SlotState.h"
#include "TNimboImage.h"

namespace {

// isXDataTypeValid: the X calibration type and unit as the file stores
// them, or the refusal of either.
unsigned int isXDataTypeValid(int type, int& unit) {
  constexpr int kPixelNumber = 1, kWavelength = 2, kRamanShift = 3, kPosition = 4, kTime = 5;
  switch (type) {
    case kPixelNumber:
      return STATUS_SUCCESS;
    case kRamanShift:
      // For this type the caller's unit is neither checked nor kept.
      unit = 0;
      return STATUS_SUCCESS;
    case kWavelength:
    case kPosition:
    case kTime: {
      const int units = type == kWavelength ? 4 : type == kPosition ? 5 : 2;
      // Callers count units from 1 and the file from 0. Unit 4 of a wavelength is stored as 3,
      // while unit 3 of a time is above its limit of 2 and is refused with unit unchanged.
      if (unit < 1 || unit > units) return STATUS_PARAM3_INVALID;
      unit -= 1;
      return STATUS_SUCCESS;
    }
    default:
      return STATUS_PARAM2_INVALID;
  }
}

}  // namespace

// Returns the frame it was given, so a caller can chain further steps or, as SaveBmpIn does, go on
// with call itself.
TCallFrame& SaveSlotChecks(TCallFrame& call, const char* path) {
  return call.NotInitialised().Acquiring(IsAcquiring).Failed().Param(1, path != nullptr);
}

// The capability step comes first because the controller step copies caps into the header and
// hands it to WriteKeys. Without a capability object it is skipped and caps keeps its initial
// values.
TCallFrame& BuildSaveHeader(TCallFrame& call, TSaveSources& sources, TSaveHeader& header, bool setComment,
                            const char* comment) {
  TSaveCapabilities caps;
  call.Capability(
      [&](const TCameraCapabilities& c) {
        caps.cameraType = c.GetCameraType();
        caps.sensorPortConfiguration = c.FeaturesSensorPortConfiguration();
        return STATUS_SUCCESS;
      },
      TCallFrame::kSkipWithoutCapabilities);
  return call.CheckController([&](Micro& micro) -> unsigned int {
    AcqData& acq = *Acquisition[call.Slot()];
    header.image = GetImage(acq, acq.store_type, header.allocate);
    // The writers dereference header.image, so a missing image must end the call here.
    if (!header.image) return STATUS_MEMORY_OR_FILE_ERROR;
    header.storeType = acq.store_type;
    header.operation = acq.SystemOperation;
    header.cameraType = caps.cameraType;
    // Without sub-images, first keeps its zeroed value and the array is not read.
    if (acq.sub_images != nullptr && acq.no_subimages > 0) header.first = acq.sub_images[0];
    // Done after GetImage, so an image that cannot be built leaves the slot's working comment as
    // it was.
    if (setComment) CopyToKmfComment(call.Slot(), comment);
    WriteKeys(*header.image, call.Slot(), acq, micro, caps, sources);
    return STATUS_SUCCESS;
  });
}

// The file is written in a step after the header's, reached only when nothing was refused, so
// header.image is set by then.
unsigned int SaveKmfIn(TCallFrame& call, TSaveSources& sources, const char* path, const char* comment) {
  TSaveHeader header;
  SaveSlotChecks(call, path);
  BuildSaveHeader(call, sources, header, true, comment).Act([&] {
    return WriteKmfFile(path, sources, *header.image, header.storeType);
  });
  return call.Code();
}

unsigned int SaveCalibratedKmfIn(TCallFrame& call, TSaveSources& sources, const char* path, int type, int unit,
                                 const float* coefficients) {
  int stored = unit;
  TSaveHeader header;
  // Parameters are judged before the slot, the reverse of SaveSlotChecks: a bad type on an
  // uninitialised camera is answered with the parameter's code.
  call.Param(1, path != nullptr)
      .Check([&] { return isXDataTypeValid(type, stored); })
      .Param(4, coefficients != nullptr)
      .NotInitialised()
      .Acquiring(IsAcquiring)
      .Failed()
      .CheckController([&](Micro&) -> unsigned int {
        // Stored before BuildSaveHeader, which passes the same settings to WriteKeys. The
        // calibration stays in the slot even if building the header or writing the file then
        // fails.
        AcqData& acq = *Acquisition[call.Slot()];
        acq.x_data_type = type;
        acq.x_unit = static_cast<uint8_t>(stored);
        // Reads four floats, which the caller must supply.
        std::copy(coefficients, coefficients + 4, acq.x_cal);
        return STATUS_SUCCESS;
      });
  // This argument is evaluated even when an earlier step has refused the call, so the slot must be
  // checked before it indexes the comment table.
  BuildSaveHeader(call, sources, header, true, ValidSlot(call.Slot()) ? gPersistKmfComment[call.Slot()] : nullptr)
      .Act([&] { return WriteKmfFile(path, sources, *header.image, header.storeType); });
  return call.Code();
}

// type is not examined here but passed on to WriteRawFile, after the header has been built. The
// slot's working comment is left alone.
unsigned int SaveRawIn(TCallFrame& call, TSaveSources& sources, const char* path, int type) {
  TSaveHeader header;
  SaveSlotChecks(call, path);
  BuildSaveHeader(call, sources, header, false, nullptr).Act([&] {
    return WriteRawFile(path, sources, *header.image, type);
  });
  return call.Code();
}

unsigned int SaveBmpIn(TCallFrame& call, TSaveSources& sources, const char* path, const char* palette,
                       int32_t ymin, int32_t ymax) {
  TSaveHeader header;
  SaveSlotChecks(call, path);
  // Comes after the slot refusals, so a null palette is reported only for a slot that could be
  // saved.
  call.Param(2, palette != nullptr);
  BuildSaveHeader(call, sources, header, false, nullptr).Act([&] {
    return WriteBmpFiles(path, sources, *header.image, header.first, palette, ymin, ymax);
  });
  return call.Code();
}
