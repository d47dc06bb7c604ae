// Per-frame metadata of the current camera: the switch, and the start time
// and frame times its transport records. A transport without metadata (a
// PCI card) keeps no table and writes nothing.
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "MetadataAnswer.h"
#include "Micro.h"
#include "kelvo.h"

namespace {

// The transport's answer to a metadata question as a status code. A
// controller without a transport answers a status code of its own.
unsigned int MetaDataStatus(int answer) {
  const int own = answer >= static_cast<int>(STATUS_REQUEST_FAILED) ? answer : static_cast<int>(STATUS_REQUEST_FAILED);
  return MetadataCode(answer, static_cast<unsigned int>(own));
}

}  // namespace

extern "C" {

unsigned int SetMetaData(int state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: state[ %d ]\n", state);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Failed()
      .Capability(
          [](const TCameraCapabilities& caps) {
            return caps.FeaturesMetaData() ? STATUS_SUCCESS : STATUS_UNAVAILABLE;
          },
          TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, state == 0 || state == 1)
      .ActOnController([&](Micro& micro) -> unsigned int {
        micro.SetMetaData(state);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

int GetMSTimingsEnabled(void) {
  KELVO_CALL_FRAME(call);
  int enabled = 0;
  call.ActOnController([&](Micro& micro) -> unsigned int {
    enabled = micro.GetMSTimingsEnabled();
    return STATUS_SUCCESS;
  });
  call.Result("Result: i ret[ %d ]\n", enabled);
  return enabled;
}

unsigned int GetMetaDataInfo(SYSTEMTIME* TimeOfStart, float* timeFromStart, unsigned int index) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: TimeOfStart[%p ]  timeFromStart[%p ]  index[ %u ]\n", static_cast<void*>(TimeOfStart),
              static_cast<void*>(timeFromStart), index);
  call.NotInitialised()
      .Param(1, TimeOfStart != nullptr)
      .Param(2, timeFromStart != nullptr)
      .ActOnController([&](Micro& micro) {
        return MetaDataStatus(micro.GetMetaDataInfo(TimeOfStart, timeFromStart, index));
      });
  return call.Result("Result: ui ret[ %u ]  timeToStart[ %f ]\n", call.Code(),
                     static_cast<double>(Out(timeFromStart)));
}

unsigned int GetRelativeImageTimes(unsigned int first, unsigned int last, unsigned long long* array,
                                   unsigned int size) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: first[ %u ]  last[ %u ]  array[%p ]  size[ %u ]\n", first, last, static_cast<void*>(array),
              size);
  call.NotInitialised()
      .Param(1, first != 0)
      .Param(2, last >= first)
      .Param(3, array != nullptr)
      .Param(4, [&] { return uint64_t{last} - first + 1 == size; })
      .ActOnController([&](Micro& micro) -> unsigned int {
        for (unsigned int k = first; k <= last; ++k) {
          const unsigned int result = MetaDataStatus(micro.GetRelativeFrameTime(&array[k - first], k - 1));
          if (result != STATUS_SUCCESS) return result;
          if (k == last) break;  // last may be the largest unsigned value
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
