// What the current camera and the library are: detector and pixel size,
// head model, serial number, the head's model-type record, hardware and
// software versions and the version texts. The settings record is read in a
// controller step, under globalMutex, so a shut-down cannot free it midway.
#include <cstdio>
#include <cstring>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraSlots.h"
#include "LibraryVersion.h"
#include "Micro.h"
#include "ServiceRoutines.h"
#include "kelvo.h"

namespace {

// The head model text GetHeadModel writes: at most this many bytes with its
// terminator (kelvo.h tells the caller).
constexpr std::size_t kHeadModelBytes = 240;
// The size is taken from the record's own field, so the copy in GetDICameraInfo keeps fitting if
// the declared name length changes.
constexpr std::size_t kFriendlyNameBytes = sizeof(KelvoModelTypeInfo::szCameraFriendlyName);
// A driver version text of the service routines holds at most 80 characters.
constexpr std::size_t kDriverTextBytes = 81;

constexpr unsigned int kLowByte = 0xFF;
constexpr unsigned int kLowHalf = 0xFFFF;

// GetVersionInfo handles every id other than the driver's in its library branch, so this test is
// what keeps an unknown id from being answered with the library version.
bool KnownVersionId(KT_VersionInfoId id) { return id == KT_SDK_VERSION || id == KT_DRIVER_VERSION; }

// The trace of the version text: the caller's buffer only when the call
// filled it.
const char* VersionTrace(const TCallFrame& call, const char* text) {
  // On failure the buffer may be null or still hold whatever the caller had there, without a
  // terminator, so an empty text is traced instead.
  return call.Code() == STATUS_SUCCESS ? OutText(text) : "";
}

}  // namespace

// Kept for the library's interface; nothing uses it.
int GetVersionInfoString(const char*, char*, unsigned int) { return static_cast<int>(0xFFFFFFFFu); }

extern "C" {

// Gives the detector size in pixels from the slot's settings record; the camera itself is not
// asked. Both pointer checks have to precede the controller step, because the step writes through
// the pointers without testing them.
unsigned int GetDetector(int* xpixels, int* ypixels) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: xpixels[%p ]  ypixels[%p ]\n", static_cast<void*>(xpixels), static_cast<void*>(ypixels));
  call.NotInitialised()
      .Param(1, xpixels != nullptr)
      .Param(2, ypixels != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        const AcqData& acq = *Acquisition[call.Slot()];
        *xpixels = acq.no_horizontal_pixels;
        *ypixels = acq.no_vertical_pixels;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  xpixels[ %d ]  ypixels[ %d ]\n", call.Code(), Out(xpixels), Out(ypixels));
}

// Works like GetDetector, with the pixel width and height of the settings record as floating-point
// values.
unsigned int GetPixelSize(float* xSize, float* ySize) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: xSize[%p ]  ySize[%p ]\n", static_cast<void*>(xSize), static_cast<void*>(ySize));
  call.NotInitialised()
      .Param(1, xSize != nullptr)
      .Param(2, ySize != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        const AcqData& acq = *Acquisition[call.Slot()];
        *xSize = acq.pixel_width;
        *ySize = acq.pixel_height;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  xSize[ %f ]  ySize[ %f ]\n", call.Code(), static_cast<double>(Out(xSize)),
                     static_cast<double>(Out(ySize)));
}

// No buffer length is passed, so the caller must provide room for kHeadModelBytes; a longer model
// text is cut without an error code.
unsigned int GetHeadModel(char* name) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: name[%p ]\n", static_cast<void*>(name));
  call.NotInitialised().Param(1, name != nullptr).ActOnController([&](Micro&) -> unsigned int {
    const char* head = Acquisition[call.Slot()]->szHead;
    // One byte is held back for the terminator: a text of 300 characters gives length 239, and the
    // zero goes to name[239], the last of the 240 bytes. A null szHead counts as length 0 and
    // yields an empty string with success.
    const std::size_t length = head != nullptr ? strnlen(head, kHeadModelBytes - 1) : 0;
    // The test keeps a null head away from memcpy, which does not allow a null source even for
    // zero bytes.
    if (length > 0) std::memcpy(name, head, length);
    name[length] = '\0';
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  name[ %s ]\n", call.Code(),
                     call.Code() == STATUS_SUCCESS ? name : "");
}

// Unlike its neighbours, this call makes no NotInitialised check of its own, and it takes the
// number from the controller instead of the settings record. The output is cleared in a separate
// step beforehand, so the caller finds 0 if the controller step is not reached; that clearing must
// stay behind the null check.
unsigned int GetCameraSerialNumber(int* number) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: number[%p ]\n", static_cast<void*>(number));
  call.Param(1, number != nullptr)
      .Check([&]() -> unsigned int {
        *number = 0;
        return STATUS_SUCCESS;
      })
      .ActOnController([&](Micro& micro) -> unsigned int {
        micro.GetSerial(number);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  number[ %d ]\n", call.Code(), Out(number));
}

// Fills a KelvoModelTypeInfo through an untyped pointer, so the caller must supply at least that
// many bytes; no size is passed that could be checked. The call is refused while an acquisition
// runs.
unsigned int GetDICameraInfo(void* info) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: info[%p ]\n", info);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Param(1, info != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        const AcqData& acq = *Acquisition[call.Slot()];
        // The caller's memory need not be aligned: each field is copied to
        // its offset; the three bytes before the serial number stay as the
        // caller had them.
        auto* record = static_cast<unsigned char*>(info);
        record[offsetof(KelvoModelTypeInfo, byModelTypeMajor)] = acq.mModelTypeMajor;
        record[offsetof(KelvoModelTypeInfo, byModelTypeMinor)] = acq.mModelTypeMinor;
        record[offsetof(KelvoModelTypeInfo, byModelTypeRevision)] = acq.mModelTypeRevision;
        // The zeroed local array is copied whole, so the caller's field is overwritten to its end
        // with zeros behind the text. Limiting the length to one less than the field keeps a
        // terminator even when the stored name fills its array.
        char name[kFriendlyNameBytes] = {};
        std::memcpy(name, acq.mCameraFriendlyName, strnlen(acq.mCameraFriendlyName, kFriendlyNameBytes - 1));
        std::memcpy(record + offsetof(KelvoModelTypeInfo, szCameraFriendlyName), name, sizeof name);
        // Converting to a kelvou32 local first makes the number of bytes copied follow that type,
        // whatever the type of mSerialNumber.
        const kelvou32 serial = static_cast<kelvou32>(acq.mSerialNumber);
        std::memcpy(record + offsetof(KelvoModelTypeInfo, nSerialNumber), &serial, sizeof serial);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Four of the values come from the controller's hardware words; d1 and d2 have two possible
// sources, chosen by the controller generation. All six pointers are written without a further
// test inside the step, so each needs its check in the chain.
unsigned int GetHardwareVersion(unsigned int* pcb, unsigned int* decode, unsigned int* serpar, unsigned int* clocks,
                                unsigned int* d1, unsigned int* d2) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pcb[%p ] decode[%p ]  serpar[%p ]  clocks[%p ]  d1[%p ]  d2[%p ]\n", static_cast<void*>(pcb),
              static_cast<void*>(decode), static_cast<void*>(serpar), static_cast<void*>(clocks),
              static_cast<void*>(d1), static_cast<void*>(d2));
  call.NotInitialised()
      .Param(1, pcb != nullptr)
      .Param(2, decode != nullptr)
      .Param(3, serpar != nullptr)
      .Param(4, clocks != nullptr)
      .Param(5, d1 != nullptr)
      .Param(6, d2 != nullptr)
      .Acquiring(IsAcquiring)
      .Failed()
      .ActOnController([&](Micro& micro) -> unsigned int {
        // Zeroed first, so that fields GetHardware leaves untouched reach the caller as 0. The
        // outputs are written whatever it answers, and its code is returned at the end.
        Micro::THardware hardware{};
        const unsigned int result = micro.GetHardware(&hardware);
        *pcb = hardware.words[0];
        *decode = hardware.words[1];
        *serpar = hardware.words[2];
        *clocks = hardware.words[3];
        // With a non-zero generation the pair is the engine version read from the FPGA. Otherwise
        // it is packed in one word, d1 in the upper and d2 in the lower 16 bits: 0x00020005 gives
        // d1 = 2 and d2 = 5.
        if (micro.m_falcorGeneration != 0) {
          unsigned char major = 0, minor = 0;
          micro.GetEngineVersionFromFPGA(major, minor);
          *d1 = major;
          *d2 = minor;
        } else {
          *d1 = hardware.extra >> 16;
          *d2 = hardware.extra & kLowHalf;
        }
        return result;
      });
  return call.Result("Result: ui ret[ %u ]  pcb[ %u ]  decode[ %u ]  serpar[ %u ]  clocks[ %u ]  d1[ %u ]  d2[ %u ]\n",
                     call.Code(), Out(pcb), Out(decode), Out(serpar), Out(clocks), Out(d1), Out(d2));
}

// Collects three version pairs: the controller program's, the driver's and the library's. Only the
// controller program query decides the returned code, and the other two pairs are filled in even
// when it fails.
unsigned int GetSoftwareVersion(unsigned int* eprom, unsigned int* coffile, unsigned int* vxdrev,
                                unsigned int* vxdver, unsigned int* dllrev, unsigned int* dllver) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: eprom[%p ] coffile[%p ]  vxdrev[%p ]  vxdver[%p ]  dllrev[%p ]  dllver[%p ]\n",
              static_cast<void*>(eprom), static_cast<void*>(coffile), static_cast<void*>(vxdrev),
              static_cast<void*>(vxdver), static_cast<void*>(dllrev), static_cast<void*>(dllver));
  call.NotInitialised()
      .Param(1, eprom != nullptr)
      .Param(2, coffile != nullptr)
      .Param(3, vxdrev != nullptr)
      .Param(4, vxdver != nullptr)
      .Param(5, dllrev != nullptr)
      .Param(6, dllver != nullptr)
      .Acquiring(IsAcquiring)
      .Failed()
      .ActOnController([&](Micro& micro) -> unsigned int {
        Micro::TUpSoftware program{};
        const unsigned int result = micro.GetUpSoftware(&program);
        *eprom = program.first;
        *coffile = program.second;
        // The driver version is split by bytes, the lowest into vxdrev and the next into vxdver:
        // 0x0203 gives vxdrev 3 and vxdver 2. Starting at 0 makes both 0 if GetVersion stores
        // nothing.
        unsigned int driver = 0;
        micro.GetVersion(&driver);
        *vxdrev = driver & kLowByte;
        *vxdver = (driver >> 8) & kLowByte;
        unsigned int build = 0, revision = 0;
        // The arguments go in the order major, minor, build, revision, so dllver receives the
        // major and dllrev the minor number, the reverse of their order in this call's parameter
        // list. Build and revision are dropped here; GetVersionInfo reports them.
        getSDKVersion(*dllver, *dllrev, build, revision);
        return result;
      });
  return call.Result(
      "Result: ui ret[ %u ]  eprom[ %u ]  cof[ %u ]  vxdrev[ %u ]  vxdver[ %u ]  dllrev[ %u ]  dllver[ %u ]\n",
      call.Code(), Out(eprom), Out(coffile), Out(vxdrev), Out(vxdver), Out(dllrev), Out(dllver));
}

// Writes a version as text. The library version can be asked for without an initialised camera,
// while the driver version needs one. A text too long for bufferLen is cut and still answered with
// success.
unsigned int GetVersionInfo(KT_VersionInfoId id, char* versionInfo, unsigned int bufferLen) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _id[ %d ] _sz_versionInfo[%p ]  _ui32_bufferLen[ %lu ]\n", static_cast<int>(id),
              static_cast<void*>(versionInfo), static_cast<unsigned long>(bufferLen));
  // The numbers are the positions in the call, so a bad id is reported as 20066, a null buffer as
  // 20067 and a zero length as 20068. A length of 0 has to be refused because snprintf would then
  // write no terminator, and the trace reads the buffer as a string.
  call.Param(1, KnownVersionId(id)).Param(3, bufferLen != 0).Param(2, versionInfo != nullptr);
  if (id == KT_DRIVER_VERSION) {
    call.NotInitialised().Failed().Act([&]() -> unsigned int {
      // The service routine is given no buffer length, so it writes to a local array of full size
      // and only the copy below is fitted to the caller's buffer.
      char text[kDriverTextBytes] = {};
      // Whatever code the service routine fails with, the caller sees STATUS_UNAVAILABLE.
      if (ktsys_GetDriverVersion(text) != STATUS_SUCCESS) return STATUS_UNAVAILABLE;
      std::snprintf(versionInfo, bufferLen, "%s", text);
      return STATUS_SUCCESS;
    });
  } else {
    call.Act([&]() -> unsigned int {
      unsigned int major = 0, minor = 0, build = 0, revision = 0;
      getSDKVersion(major, minor, build, revision);
      std::snprintf(versionInfo, bufferLen, "%d.%d.%d.%d%s", static_cast<int>(major), static_cast<int>(minor),
                    static_cast<int>(build), static_cast<int>(revision), "");
      return STATUS_SUCCESS;
    });
  }
  return call.Result("Result: ui ret[ %u ]  version[ %s ]\n", call.Code(), VersionTrace(call, versionInfo));
}

}  // extern "C"
