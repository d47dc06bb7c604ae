// The float retrieval and save calls as the library exports them: the
// bodies of FloatData.cpp and SaveCalls.cpp over the library's own sources,
// its exported retrieval calls and header queries.
#include "CallFrame.h"
#include "FloatData.h"
#include "SaveCalls.h"
#include "SaveSources.h"
#include "SlotState.h"
#include "kelvo.h"

// The retrieval calls and header queries the saves read through.
extern "C" {
// C linkage keeps parameter types out of the symbol name, so the linker cannot catch a signature
// here that drifts from its definition.
unsigned int GetAcquiredData(kelvo32* array, kelvou32 size);
unsigned int GetNewData(kelvo32* array, kelvou32 size);
unsigned int GetImages(kelvo32 first, kelvo32 last, kelvo32* array, kelvou32 size, kelvo32* validfirst,
                       kelvo32* validlast);
unsigned int GetPreAmpGain(int index, float* gain);
unsigned int GetSensitivity(int channel, int horizontalSpeed, int amplifier, int preAmpGain, float* sensitivity);
}
// Declared outside the block above because it has C++ linkage; moving it inside would make the
// linker look for a different symbol.
unsigned int ktsys_GetRawMetaDataInfo(unsigned int* word, unsigned long long* ticks, unsigned int frame);

namespace {

// Holds no state: each override passes its arguments on unchanged and returns the call's own
// status code, which the writers compare with STATUS_SUCCESS and, for a failed FITS or EDF read,
// hand back to the caller.
class TLibrarySaveSources final : public TSaveSources {
 public:
  unsigned int Temperature(float* value) override { return GetTemperatureF(value); }
  unsigned int MetaDataInfo(SYSTEMTIME* start, float* fromStart, unsigned int index) override {
    return GetMetaDataInfo(start, fromStart, index);
  }
  unsigned int RelativeImageTimes(unsigned int first, unsigned int last, unsigned long long* array,
                                  unsigned int size) override {
    return GetRelativeImageTimes(first, last, array, size);
  }
  unsigned int RawMetaData(unsigned int* word, unsigned long long* ticks, unsigned int frame) override {
    return ktsys_GetRawMetaDataInfo(word, ticks, frame);
  }
  unsigned int PreAmpGain(int index, float* gain) override { return GetPreAmpGain(index, gain); }
  unsigned int Sensitivity(int channel, int speed, int amplifier, int gain, float* sensitivity) override {
    return GetSensitivity(channel, speed, amplifier, gain, sensitivity);
  }
  // The int32_t pointer goes through without a cast, which compiles only while kelvo32 is the same
  // type as int32_t.
  unsigned int AcquiredData(int32_t* array, uint32_t size) override { return GetAcquiredData(array, size); }
  unsigned int Images(int32_t first, int32_t last, int32_t* array, uint32_t size, int32_t* validFirst,
                      int32_t* validLast) override {
    return GetImages(first, last, array, size, validFirst, validLast);
  }
  unsigned int AcquiredImages(uint32_t first, uint32_t last, int32_t* array, uint32_t size) override {
    return ktsys_GetAcquiredImages(first, last, array, size);
  }
  // The FITS key writer passes a 17-byte buffer and counts index from 0; it takes any code other
  // than STATUS_SUCCESS to mean that image has no IRIG data.
  unsigned int IRIGData(unsigned char* data, unsigned int index) override { return GetIRIGData(data, index); }
};

}  // namespace

TSaveSources& LibrarySaveSources() {
  // Built on the first call, with the language guarding against two threads building it at once,
  // then shared by every save; callers get a reference and must not delete it.
  static TLibrarySaveSources sources;
  return sources;
}

extern "C" {

unsigned int GetAcquiredFloatData(float* array, kelvou32 size) {
  KELVO_CALL_FRAME(call);
  // The retrieval is passed as a function, so this export and GetNewFloatData share one body and
  // differ only in that argument.
  return FloatDataCall(call, array, size, GetAcquiredData);
}

unsigned int GetNewFloatData(float* array, kelvou32 size) {
  KELVO_CALL_FRAME(call);
  return FloatDataCall(call, array, size, GetNewData);
}

unsigned int SaveAsCommentedKmf(char* path, char* comment) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: path[ %s ]  comment[ %s ]\n", OutText(path), OutText(comment));
  SaveKmfIn(call, LibrarySaveSources(), path, comment);
  // The status comes from the frame, not from the body's return, so this must stay after the
  // SaveKmfIn call.
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SaveAsKmf(char* path) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: path[ %s ]\n", OutText(path));
  // Put to the frame ahead of whatever SaveKmfIn checks; it does not return by itself, so the next
  // line is reached even with a null path.
  call.Param(1, path != nullptr);
  // The comment argument is evaluated before SaveKmfIn can refuse a bad slot, so the index needs
  // its own guard; an invalid slot passes a null comment.
  SaveKmfIn(call, LibrarySaveSources(), path, ValidSlot(call.Slot()) ? gPersistKmfComment[call.Slot()] : nullptr);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SaveAsCalibratedKmf(char* path, int x_data_type, int x_unit, float* x_cal, float rayleighWavelength) {
  KELVO_CALL_FRAME(call);
  // The variadic format needs a void pointer for %p, and x_cal is logged as an address, so its
  // coefficients are never read here.
  call.Params("Params: path[ %s ]  x_data_type[ %d ]  x_unit[ %d ]  x_cal[%p ]  rayleighWavelength[ %f ]\n",
              OutText(path), x_data_type, x_unit, static_cast<void*>(x_cal), static_cast<double>(rayleighWavelength));
  SaveCalibratedKmfIn(call, LibrarySaveSources(), path, x_data_type, x_unit, x_cal);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SaveAsRaw(char* szFileTitle, int type) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: szFileTitle[ %s ]  type[ %d ]\n", OutText(szFileTitle), type);
  SaveRawIn(call, LibrarySaveSources(), szFileTitle, type);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SaveAsBmp(const char* path, const char* palette, kelvo32 ymin, kelvo32 ymax) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: path[ %s ]  palette[ %s ]  ymin[ %d ]  ymax[ %d ]\n", OutText(path), OutText(palette), ymin,
              ymax);
  SaveBmpIn(call, LibrarySaveSources(), path, palette, ymin, ymax);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
