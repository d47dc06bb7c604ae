// The exported Corvella calls: argument checks, the 1-based numbers of
// applications turned into interface positions, one operation on the unit's
// accessory interface or calibration, and every exception turned into a
// result code. The state is process-wide and unlocked: calls must not overlap.
#include "corvellacif.h"

#include <strings.h>

#include <climits>
#include <cstring>

#include "Calibration.h"
#include "Corvella.h"
#include "CorvellaCifIndex.h"
#include "KelvoMath.h"
#include "SpectrographHardware.h"
#include "SpectrographList.h"
#include "SpectrographSDK.h"

namespace {

// Guards each call that goes through OnDevice. CorvellaInitialize sets it only once gList is known
// to be non-null, so a true value here also means the list may be dereferenced.
bool gInitialised = false;
// Stays 0 until the list has reported its count, and Forget puts it back to 0, so
// validDeviceNumber refuses every number in between.
int gNumberDevices = 0;
// Borrowed from TSpectrographSDK: nothing here deletes it, and it must not be used after
// TSpectrographSDK::Kill.
TSpectrographList* gList = nullptr;

constexpr int kSerialSize = CORVELLA_SERIAL_NUMBER_SIZE;
constexpr size_t kBlazeSize = CORVELLA_BLAZE_SIZE;
constexpr int kFilterInfoSize = CORVELLA_FILTER_INFO_SIZE;
// One byte more than the longest text that may be set, for the terminator.
constexpr size_t kFilterInfoSetSize = CORVELLA_FILTER_INFO_MAX_SET + 1;
constexpr size_t kSlitModeSize = 16;
// Upper bound on the buffer size that CorvellaGetFunctionReturnDescription will believe, whatever
// larger size the caller names.
constexpr int kDescriptionLimit = 64;
constexpr int kDetectorOffsetLimit = 240000;
constexpr int kGratingOffsetLimit = 20000;

// A missing interface or calibration fails the call like a failed operation.
template <class T>
T& Need(T* object) {
  // The 1 does not reach the application: OnDevice catches the exception without reading it and
  // returns CORVELLA_COMMUNICATION_ERROR.
  if (object == nullptr) throw TCorvellaException(1);
  return *object;
}

// Dereferences gList without a test, so it may run only after gInitialised has been checked or, as
// in CorvellaInitialize, after the list was found non-null.
TSpectrographHardware& Unit(int device) { return Need(gList->GetDevice(device)); }

// The common frame: initialised, a device of the list, then the call's own
// checks and its operation, whose exceptions of any type become 20201.
template <class Body>
unsigned int OnDevice(int device, Body body) noexcept {
  // Tested before the device number: with no list the count is 0, and every device would otherwise
  // be reported as a bad first parameter.
  if (!gInitialised) return CORVELLA_NOT_INITIALIZED;
  if (!validDeviceNumber(device)) return CORVELLA_PARAM1_INVALID;
  try {
    // Bodies may call other exported calls, which pass through this frame again, as CheckGrating
    // and CorvellaSetWavelength do. A plain non-recursive lock taken here would therefore deadlock
    // on the inner call.
    return body(Unit(device));
  } catch (...) {
    // The function is noexcept, so this catch is what keeps a hardware exception from ending the
    // process. Results returned by the body, such as a parameter code, pass through unchanged.
    return CORVELLA_COMMUNICATION_ERROR;
  }
}

// Ranges written so that NaN falls outside them.
bool Within(float value, float low, float high) { return value >= low && value <= high; }
// Both ends are included. A range whose high end is below its low end accepts nothing, which is
// how a unit reporting 0 gratings refuses grating 1.
bool Within(int value, int low, int high) { return value >= low && value <= high; }

int Flag(bool value) { return value ? 1 : 0; }

// The grating check shared by the grating calls: the unit's count must be
// readable (else 20201) and the grating within 1..count (else 20267).
unsigned int CheckGrating(int device, int grating) {
  int count = 0;
  // Any failure of the inner call is folded into one code, so that its own parameter numbering is
  // not mistaken for that of the outer call.
  if (CorvellaGetNumberGratings(device, &count) != CORVELLA_SUCCESS) return CORVELLA_COMMUNICATION_ERROR;
  // With a count of 3, gratings 1 to 3 pass while 0 and 4 are refused. Callers then hand grating -
  // 1 to the interface, which counts from 0.
  if (!Within(grating, 1, count)) return CORVELLA_PARAM2_INVALID;
  return CORVELLA_SUCCESS;
}

// Hands back the unit's pointer even when it is null, so callers test it. They also check the
// flipper number first, because a wrong one throws in the translation and would surface as a
// communication error instead of a parameter error.
ISpectrographFlipper* FlipperAt(TSpectrographHardware& unit, int flipper) {
  return unit.GetFlipperInterface(SDKFlipperIndexToFlipperPosition(flipper));
}

// Follows the same contract as FlipperAt: the pointer may be null, and the slit number must
// already be within 1..4 to get a parameter code for a bad one.
ISpectrographSlit* SlitAt(TSpectrographHardware& unit, int slit) {
  return unit.GetSlitInterface(SDKSlitIndexToSlitPosition(slit));
}

// Throws when the device has no calibration, so it belongs inside an OnDevice body, where that
// becomes CORVELLA_COMMUNICATION_ERROR.
TCalibration& CalibrationOf(int device) { return Need(gList->GetCalibration(device)); }

// The slit's mode, read as the unit gives it within 15 characters; "SLIT"
// when it cannot be read.
void ReadSlitMode(ISpectrographSlit& slit, char (&mode)[kSlitModeSize]) {
  std::strcpy(mode, "SLIT");
  try {
    const char* text = slit.GetSlitMode();
    // Clearing the whole array first guarantees a terminator, since strncpy adds none when the
    // text fills the 15 characters it may copy. A null text leaves an empty mode rather than
    // "SLIT"; CorvellaSetAutoSlitWidth treats both as a slit without the wide range.
    std::memset(mode, 0, sizeof mode);
    if (text != nullptr) std::strncpy(mode, text, sizeof mode - 1);
  } catch (...) {
    std::strcpy(mode, "SLIT");
  }
}

const char* Description(int code) {
  // The codes are compared as unsigned values, so a negative code becomes a very large number. A
  // code without a case of its own gets the default text, never a null pointer.
  switch (static_cast<unsigned int>(code)) {
    case CORVELLA_COMMUNICATION_ERROR: return "COMMUNICATION ERROR";
    case CORVELLA_SUCCESS: return "SUCCESS";
    case CORVELLA_PARAM1_INVALID: return "PARAMETER 1 INVALID";
    case CORVELLA_PARAM2_INVALID: return "PARAMETER 2 INVALID";
    case CORVELLA_PARAM3_INVALID: return "PARAMETER 3 INVALID";
    case CORVELLA_NOT_INITIALIZED: return "CORVELLA NOT INITIALIZED";
    default: return "ERROR CODE NOT AVAILABLE";
  }
}

// Drops the references without freeing anything. Afterwards OnDevice refuses each call until
// CorvellaInitialize succeeds in getting a list.
void Forget() {
  gList = nullptr;
  gNumberDevices = 0;
  gInitialised = false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Index translations

ISpectrographFlipper::TFlipperPosition SDKFlipperIndexToFlipperPosition(int flipper) {
  // Flippers count from 1. Inside OnDevice the throw for other numbers ends as a communication
  // error, so the exported calls check the range beforehand.
  switch (flipper) {
    case 1: return ISpectrographFlipper::EntranceFlipper;
    case 2: return ISpectrographFlipper::ExitFlipper;
    default: throw TCorvellaException(1);
  }
}

ISpectrographFlipper::TPortPosition SDKPortIndexToPortPosition(int port) {
  // Ports count from 0, unlike flippers and slits, so no shift by one may be applied here.
  switch (port) {
    case 0: return ISpectrographFlipper::Port0;
    case 1: return ISpectrographFlipper::Port1;
    default: throw TCorvellaException(1);
  }
}

ISpectrographSlit::TSlitPosition SDKSlitIndexToSlitPosition(int slit) {
  // Inputs are 1 and 2, outputs 3 and 4. The short calls without a slit number rely on this order:
  // they use 1 for the input slit and 3 for the output slit.
  switch (slit) {
    case 1: return ISpectrographSlit::InputSlit;
    case 2: return ISpectrographSlit::SecondInputSlit;
    case 3: return ISpectrographSlit::OutputSlit;
    case 4: return ISpectrographSlit::SecondOutputSlit;
    default: throw TCorvellaException(1);
  }
}

// Devices count from 0, so with two units 0 and 1 are valid and 2 is not. When the list is empty
// or forgotten, no number is valid.
bool validDeviceNumber(int device) { return device >= 0 && device < gNumberDevices; }

// ---------------------------------------------------------------------------
// General

unsigned int CorvellaInitialize(char* directory) {
  TSpectrographSDK* sdk = nullptr;
  try {
    // If the instance cannot be obtained, the call returns before Forget, and an earlier
    // initialisation stays in force.
    sdk = TSpectrographSDK::Instance();
  } catch (...) {
    return CORVELLA_NOT_INITIALIZED;
  }
  // The list of an earlier initialisation goes first, whatever follows.
  Forget();
  try {
    sdk->CreateSpectrographList(directory);
    gList = sdk->GetSpectrographList();
  } catch (...) {
    Forget();
    return CORVELLA_NOT_INITIALIZED;
  }
  // Leaves the state as Forget set it, which keeps the rule that gInitialised is never true with a
  // null list.
  if (gList == nullptr) return CORVELLA_NOT_INITIALIZED;
  // Set before the units are started, so a unit that fails to start does not close the library:
  // the call returns CORVELLA_COMMUNICATION_ERROR, yet later calls are still accepted.
  gInitialised = true;
  try {
    gNumberDevices = gList->GetNumberDevices();
    // The count is stored before the loop, and the first exception ends the loop. With three units
    // and a failure in unit 1, unit 0 has been initialised, unit 2 has not been reached, and all
    // three numbers remain valid for later calls.
    for (int i = 0; i < gNumberDevices; ++i) Unit(i).Initialise();
  } catch (...) {
    return CORVELLA_COMMUNICATION_ERROR;
  }
  return CORVELLA_SUCCESS;
}

unsigned int CorvellaClose() {
  // Runs whether or not an initialisation came before. Forget must follow, because it clears the
  // list pointer obtained from the instance that is being ended.
  TSpectrographSDK::Kill();
  Forget();
  return CORVELLA_SUCCESS;
}

unsigned int CorvellaGetNumberDevices(int* number) {
  // There is no device number to check, so this call tests the flag itself instead of using
  // OnDevice. A count of 0 is a successful answer.
  if (!gInitialised) return CORVELLA_NOT_INITIALIZED;
  *number = gNumberDevices;
  return CORVELLA_SUCCESS;
}

unsigned int CorvellaGetSerialNumber(int device, char* serial) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    // Filled locally so that the caller's buffer stays untouched if the unit throws.
    char text[kSerialSize] = {};
    unit.GetSerialNumber(text, kSerialSize);
    // Terminates the text even if the unit used all kSerialSize bytes.
    text[kSerialSize - 1] = '\0';
    // Copies the full kSerialSize bytes, not just the text, so the caller's buffer must always be
    // that large however short the serial number is.
    std::memcpy(serial, text, kSerialSize);
    return CORVELLA_SUCCESS;
  });
}

// Needs neither an initialised library nor a device, so an application can also describe the code
// of a failed CorvellaInitialize.
unsigned int CorvellaGetFunctionReturnDescription(int code, char* text, int size) {
  // Without room for even a terminator nothing is written to the buffer.
  if (size < 1) return CORVELLA_PARAM3_INVALID;
  const char* description = Description(code);
  const int limit = size < kDescriptionLimit ? size : kDescriptionLimit;
  const int length = static_cast<int>(std::strlen(description));
  // The comparison is strict because the terminator needs a byte too. "SUCCESS" has 7 characters:
  // a size of 8 takes it whole, while a size of 7 falls through to the shortened copy.
  if (length < limit) {
    std::memcpy(text, description, static_cast<size_t>(length) + 1);
    return CORVELLA_SUCCESS;
  }
  // Copies what fits and still reports the size as invalid, so the caller gets a terminated but
  // cut text: size 7 yields "SUCCES". With size 1 no characters are copied and the result is an
  // empty string.
  std::memcpy(text, description, static_cast<size_t>(limit) - 1);
  text[limit - 1] = '\0';
  return CORVELLA_PARAM3_INVALID;
}

unsigned int CorvellaEepromGetOpticalParams(int device, float* focalLength, float* angularDeviation,
                                            float* focalTilt) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    // The values are collected in locals, and the caller's three outputs are written together only
    // after the read has succeeded.
    float f = 0, a = 0, t = 0;
    Need(unit.GetEepromInterface()).GetOpticalParams(f, a, t);
    *focalLength = f;
    *angularDeviation = a;
    *focalTilt = t;
    return CORVELLA_SUCCESS;
  });
}

// Does no set-up work: the state keeps its initial values until CorvellaInitialize is called.
int DllEntryPoint(void*, unsigned long, void*) { return 1; }

// ---------------------------------------------------------------------------
// Wavelength

unsigned int CorvellaSetWavelength(int device, float wavelength) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    int grating = 0;
    float minimum = 0, maximum = 0;
    // The limits depend on the grating in use, so that is read first, and its 1-based number suits
    // the second call as it stands. Failures of either call become a communication error; passed
    // on directly, a grating refused as parameter 2 would look like a refused wavelength.
    if (CorvellaGetGrating(device, &grating) != CORVELLA_SUCCESS ||
        CorvellaGetWavelengthLimits(device, grating, &minimum, &maximum) != CORVELLA_SUCCESS)
      return CORVELLA_COMMUNICATION_ERROR;
    // Both limits are themselves allowed. With limits of 0 and 1200, a wavelength of 1200 is set
    // and 1200.5 is refused before the unit is asked to move.
    if (!Within(wavelength, minimum, maximum)) return CORVELLA_PARAM2_INVALID;
    Need(unit.GetWavelengthInterface()).SetWavelength(wavelength);
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetWavelength(int device, float* wavelength) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    // This getter has its own catch because it must also store 0.0 when the read fails. OnDevice
    // alone would return the same code but leave the output as it was; that is still what happens
    // when the library is uninitialised or the device number is wrong.
    try {
      const float value = Need(unit.GetWavelengthInterface()).GetWavelength();
      *wavelength = value;
    } catch (...) {
      *wavelength = 0.0f;
      return CORVELLA_COMMUNICATION_ERROR;
    }
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGotoZeroOrder(int device) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    Need(unit.GetWavelengthInterface()).GotoZeroOrder();
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaAtZeroOrder(int device, int* atZeroOrder) {
  *atZeroOrder = 0;
  // The output was set to 0 ahead of this frame, so it reads as "not at zero order" even when the
  // library is uninitialised, the device is invalid or the unit throws.
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    *atZeroOrder = Flag(Need(unit.GetWavelengthInterface()).AtZeroOrder());
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetDispersion(int device, float* low, float* high) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    float l = 0, h = 0;
    Need(unit.GetWavelengthInterface()).GetDispersion(l, h);
    *low = l;
    *high = h;
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetDispersionFor(int device, float wavelength, float* low, float* high, int pixel) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    float l = 0, h = 0;
    // Pixels count from 1 for applications and from 0 for the interface, so pixel 1 is passed as
    // 0. INT_MIN is passed as it is, because subtracting 1 from it would overflow a signed int,
    // which is undefined. Neither pixel nor wavelength is range-checked here.
    Need(unit.GetWavelengthInterface()).GetDispersionFor(wavelength, l, h, pixel == INT_MIN ? INT_MIN : pixel - 1);
    *low = l;
    *high = h;
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetWavelengthLimits(int device, int grating, float* minimum, float* maximum) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    // Runs before the interface is used, because grating - 1 is a meaningful index only for a
    // number within 1..count.
    const unsigned int checked = CheckGrating(device, grating);
    if (checked != CORVELLA_SUCCESS) return checked;
    float low = 0, high = 0;
    Need(unit.GetWavelengthInterface()).GetWavelengthLimits(grating - 1, low, high);
    *minimum = low;
    *maximum = high;
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaWavelengthIsPresent(int device, int* present) {
  *present = 0;
  // As in CorvellaAtZeroOrder, the 0 stored beforehand is what the caller finds after any failure.
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    *present = Flag(Need(unit.GetWavelengthInterface()).IsPresent());
    return CORVELLA_SUCCESS;
  });
}

// ---------------------------------------------------------------------------
// Gratings and turret

unsigned int CorvellaSetGrating(int device, int grating) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    const unsigned int checked = CheckGrating(device, grating);
    if (checked != CORVELLA_SUCCESS) return checked;
    // The interface counts from 0: grating 1 is passed as 0. CorvellaGetGrating adds the 1 back,
    // so a number read there can be given to this call again.
    Need(unit.GetGratingInterface()).SetGrating(grating - 1);
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetGrating(int device, int* grating) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    *grating = Need(unit.GetGratingInterface()).GetGrating() + 1;
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaWavelengthReset(int device) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    // The reset is done by the grating interface, although the call is named after the wavelength.
    Need(unit.GetGratingInterface()).Reset();
    return CORVELLA_SUCCESS;
  });
}

// Performs the same reset with the same checks and result codes as CorvellaWavelengthReset.
unsigned int CorvellaWavelengthUnsafeReset(int device) { return CorvellaWavelengthReset(device); }

// CheckGrating depends on this count, so a change here alters which gratings are accepted by each
// call that takes a grating number.
unsigned int CorvellaGetNumberGratings(int device, int* number) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    *number = Need(unit.GetGratingInterface()).GetNumberGratings();
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetGratingInfo(int device, int grating, float* lines, char* blaze, int* home, int* offset) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    const unsigned int checked = CheckGrating(device, grating);
    if (checked != CORVELLA_SUCCESS) return checked;
    float l = 0, h = 0, o = 0;
    const char* text = nullptr;
    Need(unit.GetGratingInterface()).GetGratingInfo(grating - 1, l, text, h, o);
    // The caller's buffer is not sized in the call: it holds kBlazeSize bytes.
    char copy[kBlazeSize] = {};
    // The text belongs to the unit, so it is copied at once. At most kBlazeSize - 1 characters are
    // taken and the last byte stays 0, which keeps a longer text terminated; a null text gives an
    // empty string.
    if (text != nullptr) std::strncpy(copy, text, kBlazeSize - 1);
    *lines = l;
    // Writes only the text and its terminator, leaving the rest of the caller's buffer unchanged,
    // unlike the serial number, which is copied at full size.
    std::memcpy(blaze, copy, std::strlen(copy) + 1);
    *home = KelvoUtility::TKelvoMath::Cast2Int(h);
    *offset = KelvoUtility::TKelvoMath::Cast2Int(o);
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaSetDetectorOffsetEx(int device, int entrancePort, int exitPort, int offset) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    // The offset is this call's fourth parameter, hence the code. Both limits are allowed, so
    // 240000 passes and 240001 does not. The two port numbers are passed on unchanged.
    if (!Within(offset, -kDetectorOffsetLimit, kDetectorOffsetLimit)) return CORVELLA_PARAM4_INVALID;
    Need(unit.GetGratingInterface()).SetDetectorOffset(entrancePort, exitPort, offset);
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetDetectorOffsetEx(int device, int entrancePort, int exitPort, int* offset) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    *offset = Need(unit.GetGratingInterface()).GetDetectorOffset(entrancePort, exitPort);
    return CORVELLA_SUCCESS;
  });
}

namespace {
// Serves the two calls that take only a device and an offset. They do not forward to
// CorvellaSetDetectorOffsetEx because the offset is their second parameter, and a bad one must be
// reported under that number. The entrance port is fixed at 0.
unsigned int SetDetectorOffsetOfPort(int device, int exitPort, int offset) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    if (!Within(offset, -kDetectorOffsetLimit, kDetectorOffsetLimit)) return CORVELLA_PARAM2_INVALID;
    Need(unit.GetGratingInterface()).SetDetectorOffset(0, exitPort, offset);
    return CORVELLA_SUCCESS;
  });
}
}  // namespace

unsigned int CorvellaSetDetectorOffset(int device, int offset) { return SetDetectorOffsetOfPort(device, 0, offset); }

// The getters can forward to the Ex call directly: it has no parameter check beyond the device,
// which is the first parameter in both.
unsigned int CorvellaGetDetectorOffset(int device, int* offset) {
  return CorvellaGetDetectorOffsetEx(device, 0, 0, offset);
}

// The name counts ports from 1 while the interface counts from 0, so port 2 is exit port 1.
unsigned int CorvellaSetDetectorOffsetPort2(int device, int offset) {
  return SetDetectorOffsetOfPort(device, 1, offset);
}

unsigned int CorvellaGetDetectorOffsetPort2(int device, int* offset) {
  return CorvellaGetDetectorOffsetEx(device, 0, 1, offset);
}

unsigned int CorvellaSetGratingOffset(int device, int grating, int offset) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    const unsigned int checked = CheckGrating(device, grating);
    if (checked != CORVELLA_SUCCESS) return checked;
    // Checked after the grating, so when both are wrong the caller is told about parameter 2.
    if (!Within(offset, -kGratingOffsetLimit, kGratingOffsetLimit)) return CORVELLA_PARAM3_INVALID;
    Need(unit.GetGratingInterface()).SetGratingOffset(grating - 1, offset);
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetGratingOffset(int device, int grating, int* offset) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    const unsigned int checked = CheckGrating(device, grating);
    if (checked != CORVELLA_SUCCESS) return checked;
    *offset = Need(unit.GetGratingInterface()).GetGratingOffset(grating - 1);
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGratingIsPresent(int device, int* present) {
  // Nothing is stored in advance here, unlike CorvellaWavelengthIsPresent: after a failure the
  // output keeps its old value, and a missing interface is reported as a communication error, not
  // as 0.
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    *present = Flag(Need(unit.GetGratingInterface()).IsPresent());
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaSetTurret(int device, int turret) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    // The range is fixed and not asked of the unit, unlike the grating count. Turrets 1 to 3 are
    // passed as 0 to 2, and CorvellaGetTurret adds the 1 back.
    if (!Within(turret, 1, 3)) return CORVELLA_PARAM2_INVALID;
    Need(unit.GetGratingInterface()).SetTurret(turret - 1);
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetTurret(int device, int* turret) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    *turret = Need(unit.GetGratingInterface()).GetTurret() + 1;
    return CORVELLA_SUCCESS;
  });
}

// ---------------------------------------------------------------------------
// Filter wheel

unsigned int CorvellaSetFilter(int device, int filter) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    // The filter calls share this fixed range of six positions, which the interface counts as 0 to
    // 5.
    if (!Within(filter, 1, 6)) return CORVELLA_PARAM2_INVALID;
    Need(unit.GetFilterInterface()).SetFilter(filter - 1);
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetFilter(int device, int* filter) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    *filter = Need(unit.GetFilterInterface()).GetFilter() + 1;
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetFilterInfo(int device, int filter, char* info) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    if (!Within(filter, 1, 6)) return CORVELLA_PARAM2_INVALID;
    char text[kFilterInfoSize] = {};
    // One byte less than the array is offered, and the last byte is then set to 0, so the text is
    // terminated even if the interface fills all the space it was given.
    Need(unit.GetFilterInterface()).GetFilterInfo(filter - 1, text, kFilterInfoSize - 1);
    text[kFilterInfoSize - 1] = '\0';
    // Only the text and its terminator are copied, but it can be as long as kFilterInfoSize - 1
    // characters, so the caller's buffer should have kFilterInfoSize bytes.
    std::memcpy(info, text, std::strlen(text) + 1);
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaSetFilterInfo(int device, int filter, const char* info) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    if (!Within(filter, 1, 6)) return CORVELLA_PARAM2_INVALID;
    char text[kFilterInfoSetSize] = {};
    // A text longer than CORVELLA_FILTER_INFO_MAX_SET characters is cut to that length and the
    // call still succeeds. The copy stops one byte short of the array's end, where the initial 0
    // remains as terminator.
    std::strncpy(text, info, kFilterInfoSetSize - 1);
    Need(unit.GetFilterInterface()).SetFilterInfo(filter - 1, text);
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaFilterReset(int device) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    Need(unit.GetFilterInterface()).Reset();
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaFilterIsPresent(int device, int* present) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    *present = Flag(Need(unit.GetFilterInterface()).IsPresent());
    return CORVELLA_SUCCESS;
  });
}

// ---------------------------------------------------------------------------
// Flipper mirrors and ports

unsigned int CorvellaSetFlipperMirror(int device, int flipper, int port) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    // Parameters are checked in their order in the call, before the interface is fetched, so a
    // wrong number is reported as such even on a unit without that flipper.
    if (!Within(flipper, 1, 2)) return CORVELLA_PARAM2_INVALID;
    if (!Within(port, 0, 1)) return CORVELLA_PARAM3_INVALID;
    ISpectrographFlipper* mirror = FlipperAt(unit, flipper);
    if (mirror == nullptr) return CORVELLA_COMMUNICATION_ERROR;
    // The translation cannot throw here, because the port has already been limited to 0 and 1.
    mirror->SetFlipperPort(SDKPortIndexToPortPosition(port));
    return CORVELLA_SUCCESS;
  });
}

// The port is returned as the enumerator's own number, with no counterpart to
// SDKPortIndexToPortPosition. Applications therefore see the values of TPortPosition, and
// renumbering that type would change what they read.
unsigned int CorvellaGetFlipperMirror(int device, int flipper, int* port) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    if (!Within(flipper, 1, 2)) return CORVELLA_PARAM2_INVALID;
    if (port == nullptr) return CORVELLA_PARAM3_INVALID;
    ISpectrographFlipper* mirror = FlipperAt(unit, flipper);
    if (mirror == nullptr) return CORVELLA_COMMUNICATION_ERROR;
    *port = static_cast<int>(mirror->GetPort());
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaFlipperMirrorReset(int device, int flipper) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    if (!Within(flipper, 1, 2)) return CORVELLA_PARAM2_INVALID;
    ISpectrographFlipper* mirror = FlipperAt(unit, flipper);
    if (mirror == nullptr) return CORVELLA_COMMUNICATION_ERROR;
    mirror->Reset();
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaFlipperMirrorIsPresent(int device, int flipper, int* present) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    if (!Within(flipper, 1, 2)) return CORVELLA_PARAM2_INVALID;
    if (present == nullptr) return CORVELLA_PARAM3_INVALID;
    ISpectrographFlipper* mirror = FlipperAt(unit, flipper);
    // A flipper the unit does not offer is an error here, while CorvellaAutoSlitIsPresent answers
    // 0 in the same situation.
    if (mirror == nullptr) return CORVELLA_COMMUNICATION_ERROR;
    *present = Flag(mirror->IsPresent());
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetCCDLimits(int device, int port, float* low, float* high) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    if (!Within(port, 0, 1)) return CORVELLA_PARAM2_INVALID;
    if (low == nullptr) return CORVELLA_PARAM3_INVALID;
    if (high == nullptr) return CORVELLA_PARAM4_INVALID;
    // The flipper is always the exit one; the port only selects which of its limits are read.
    ISpectrographFlipper* mirror = unit.GetFlipperInterface(ISpectrographFlipper::ExitFlipper);
    if (mirror == nullptr) return CORVELLA_COMMUNICATION_ERROR;
    float l = 0, h = 0;
    mirror->GetCCDLimits(SDKPortIndexToPortPosition(port), l, h);
    *low = l;
    *high = h;
    return CORVELLA_SUCCESS;
  });
}

// This call and the next three act on flipper 2, the exit flipper. Result codes come back
// unchanged, so they are numbered by the parameters of the forwarded call.
unsigned int CorvellaSetPort(int device, int port) { return CorvellaSetFlipperMirror(device, 2, port); }
unsigned int CorvellaGetPort(int device, int* port) { return CorvellaGetFlipperMirror(device, 2, port); }
unsigned int CorvellaFlipperReset(int device) { return CorvellaFlipperMirrorReset(device, 2); }
unsigned int CorvellaFlipperIsPresent(int device, int* present) {
  return CorvellaFlipperMirrorIsPresent(device, 2, present);
}

// ---------------------------------------------------------------------------
// Slits

unsigned int CorvellaSetAutoSlitWidth(int device, int slit, float width) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    if (!Within(slit, 1, 4)) return CORVELLA_PARAM2_INVALID;
    // First, wide check that holds for any slit and also refuses NaN. It spares a query to the
    // unit when no mode could make the width valid.
    if (!Within(width, 10.0f, 24000.0f)) return CORVELLA_PARAM3_INVALID;
    ISpectrographSlit* interface = SlitAt(unit, slit);
    if (interface == nullptr) return CORVELLA_COMMUNICATION_ERROR;
    // Only slits of the wide mode open beyond 2500.
    char mode[kSlitModeSize];
    ReadSlitMode(*interface, mode);
    // The comparison ignores case. A width of 3000 is set on a "SLIT-I24" slit but refused on any
    // other, while 2500 itself passes on both. A mode that could not be read counts as a narrow
    // slit, so a failed query can only reduce the range.
    if (strcasecmp(mode, "SLIT-I24") != 0 && width > 2500.0f) return CORVELLA_PARAM3_INVALID;
    interface->SetSlit(width);
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetAutoSlitWidth(int device, int slit, float* width) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    if (!Within(slit, 1, 4)) return CORVELLA_PARAM2_INVALID;
    if (width == nullptr) return CORVELLA_PARAM3_INVALID;
    ISpectrographSlit* interface = SlitAt(unit, slit);
    if (interface == nullptr) return CORVELLA_COMMUNICATION_ERROR;
    *width = interface->GetSlit();
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaAutoSlitReset(int device, int slit) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    if (!Within(slit, 1, 4)) return CORVELLA_PARAM2_INVALID;
    ISpectrographSlit* interface = SlitAt(unit, slit);
    if (interface == nullptr) return CORVELLA_COMMUNICATION_ERROR;
    interface->Reset();
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaAutoSlitIsPresent(int device, int slit, int* present) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    if (!Within(slit, 1, 4)) return CORVELLA_PARAM2_INVALID;
    if (present == nullptr) return CORVELLA_PARAM3_INVALID;
    // A null interface is a valid answer here: the slit is reported as absent and the call
    // succeeds. An exception while fetching or asking it still becomes a communication error.
    ISpectrographSlit* interface = SlitAt(unit, slit);
    *present = interface != nullptr ? Flag(interface->IsPresent()) : 0;
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaSetAutoSlitCoefficients(int device, int slit, int x1, int y1, int x2, int y2) {
  return OnDevice(device, [&](TSpectrographHardware&) {
    // Coefficients exist only for the first input slit, so the other slit numbers are refused
    // although the width calls accept them.
    if (slit != 1) return CORVELLA_PARAM2_INVALID;
    // The coefficients bypass the slit interface and go to the raw driver. A device without one
    // yields CORVELLA_NOT_SUPPORTED, which tells the caller that this is not a failed transfer.
    Corvella* driver = gList->GetRawCorvella(device);
    if (driver == nullptr) return CORVELLA_NOT_SUPPORTED;
    // The driver reports failure by a non-zero result rather than by an exception, so it has to be
    // turned into a code here.
    return driver->WriteSlitCoefficients(x1, y1, x2, y2) == 0 ? CORVELLA_SUCCESS : CORVELLA_COMMUNICATION_ERROR;
  });
}

unsigned int CorvellaGetAutoSlitCoefficients(int device, int slit, int* x1, int* y1, int* x2, int* y2) {
  return OnDevice(device, [&](TSpectrographHardware&) {
    if (slit != 1) return CORVELLA_PARAM2_INVALID;
    Corvella* driver = gList->GetRawCorvella(device);
    if (driver == nullptr) return CORVELLA_NOT_SUPPORTED;
    // Read into locals so that a failed read leaves all four of the caller's values unchanged.
    int a = 0, b = 0, c = 0, d = 0;
    if (driver->ReadSlitCoefficients(a, b, c, d) != 0) return CORVELLA_COMMUNICATION_ERROR;
    *x1 = a;
    *y1 = b;
    *x2 = c;
    *y2 = d;
    return CORVELLA_SUCCESS;
  });
}

// The calls without a slit number act on slit 1, the input slit. They forward everything, so the
// width limits and the mode check apply to them as well.
unsigned int CorvellaSetSlit(int device, float width) { return CorvellaSetAutoSlitWidth(device, 1, width); }
unsigned int CorvellaGetSlit(int device, float* width) { return CorvellaGetAutoSlitWidth(device, 1, width); }
unsigned int CorvellaSlitReset(int device) { return CorvellaAutoSlitReset(device, 1); }
unsigned int CorvellaSlitIsPresent(int device, int* present) { return CorvellaAutoSlitIsPresent(device, 1, present); }
unsigned int CorvellaSetSlitCoefficients(int device, int x1, int y1, int x2, int y2) {
  return CorvellaSetAutoSlitCoefficients(device, 1, x1, y1, x2, y2);
}
unsigned int CorvellaGetSlitCoefficients(int device, int* x1, int* y1, int* x2, int* y2) {
  return CorvellaGetAutoSlitCoefficients(device, 1, x1, y1, x2, y2);
}
// These four act on slit 3, the output slit, with the same checks as the numbered calls.
unsigned int CorvellaSetOutputSlit(int device, float width) { return CorvellaSetAutoSlitWidth(device, 3, width); }
unsigned int CorvellaGetOutputSlit(int device, float* width) { return CorvellaGetAutoSlitWidth(device, 3, width); }
unsigned int CorvellaOutputSlitReset(int device) { return CorvellaAutoSlitReset(device, 3); }
unsigned int CorvellaOutputSlitIsPresent(int device, int* present) {
  return CorvellaAutoSlitIsPresent(device, 3, present);
}

// ---------------------------------------------------------------------------
// Shutter

unsigned int CorvellaSetShutter(int device, int mode) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    // Only modes 0 and 1 are known here, and the number goes to the interface without a shift.
    if (!Within(mode, 0, 1)) return CORVELLA_PARAM2_INVALID;
    Need(unit.GetShutterInterface()).SetExternalShutter(mode);
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetShutter(int device, int* mode) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    *mode = Need(unit.GetShutterInterface()).GetExternalShutter();
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaIsModePossible(int device, int mode, int* possible) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    // A mode outside 0 and 1 is refused as a parameter error instead of being answered with "not
    // possible".
    if (!Within(mode, 0, 1)) return CORVELLA_PARAM2_INVALID;
    *possible = Flag(Need(unit.GetShutterInterface()).IsExternalModePossible(mode));
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaLoadShutterValues(int device) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    Need(unit.GetShutterInterface()).LoadShutterValues();
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaExternalChange(int device) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    Need(unit.GetShutterInterface()).ExternalChange();
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaShutterIsPresent(int device, int* present) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    *present = Flag(Need(unit.GetShutterInterface()).IsPresent());
    return CORVELLA_SUCCESS;
  });
}

// ---------------------------------------------------------------------------
// Accessory port

unsigned int CorvellaSetAccessory(int device, int line, int state) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    if (!Within(line, 1, 2)) return CORVELLA_PARAM2_INVALID;
    // The line keeps its 1-based number, unlike gratings and filters, so no 1 is subtracted. Any
    // state of 1 or more switches the line on; 0 and negative values switch it off.
    Need(unit.GetAccessoryInterface()).SetAccessory(line, state >= 1);
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetAccessoryState(int device, int line, int* state) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    if (!Within(line, 1, 2)) return CORVELLA_PARAM2_INVALID;
    *state = Flag(Need(unit.GetAccessoryInterface()).GetAccessoryState(line));
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaAccessoryIsPresent(int device, int* present) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    *present = Flag(Need(unit.GetAccessoryInterface()).IsPresent());
    return CORVELLA_SUCCESS;
  });
}

// ---------------------------------------------------------------------------
// Focus mirror

unsigned int CorvellaSetFocusMirror(int device, int steps) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    ISpectrographFocusMirror& mirror = Need(unit.GetFocusMirrorInterface());
    // The target position must stay within [0, maximum]; in 64 bits, so
    // that no sum wraps.
    const long long maximum = mirror.GetFocusMirrorMaxSteps();
    const long long current = mirror.GetMirrorFocus();
    // The steps are a movement from the current position, not a target. At position 120 with a
    // maximum of 500, values from -120 to 380 are accepted and 381 is refused. Subtracting on the
    // right-hand side keeps the caller's number out of any sum.
    if (steps < -current || steps > maximum - current) return CORVELLA_PARAM2_INVALID;
    // Passes on the movement itself, whereas CorvellaGetFocusMirror reads back the position.
    // Writing a value read there would move the mirror by that much again.
    mirror.SetMirrorFocus(steps);
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetFocusMirror(int device, int* position) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    *position = Need(unit.GetFocusMirrorInterface()).GetMirrorFocus();
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetFocusMirrorMaxSteps(int device, int* steps) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    *steps = Need(unit.GetFocusMirrorInterface()).GetFocusMirrorMaxSteps();
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaFocusMirrorReset(int device) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    ISpectrographFocusMirror* mirror = unit.GetFocusMirrorInterface();
    if (mirror == nullptr) return CORVELLA_COMMUNICATION_ERROR;
    mirror->Reset();
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaFocusMirrorIsPresent(int device, int* present) {
  return OnDevice(device, [&](TSpectrographHardware& unit) {
    *present = Flag(Need(unit.GetFocusMirrorInterface()).IsPresent());
    return CORVELLA_SUCCESS;
  });
}

// ---------------------------------------------------------------------------
// Pixel calibration

unsigned int CorvellaSetPixelWidth(int device, float width) {
  return OnDevice(device, [&](TSpectrographHardware&) {
    // Written as a negation so that NaN, for which every comparison is false, is refused too. A
    // width of exactly 1 is accepted.
    if (!(width >= 1.0f)) return CORVELLA_PARAM2_INVALID;
    CalibrationOf(device).SetPixelWidth(width);
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaSetNumberPixels(int device, int number) {
  return OnDevice(device, [&](TSpectrographHardware&) {
    if (number < 1) return CORVELLA_PARAM2_INVALID;
    // Needs a calibration for the device; a missing one throws in CalibrationOf and ends as a
    // communication error.
    CalibrationOf(device).SetNumberPixels(number);
    return CORVELLA_SUCCESS;
  });
}

// The width and count getters report -1.0 and 0 when the calibration cannot
// tell, not a failure.
unsigned int CorvellaGetPixelWidth(int device, float* width) {
  return OnDevice(device, [&](TSpectrographHardware&) {
    // This value survives if the calibration leaves its argument alone, and the call still
    // succeeds. Only a missing calibration or an exception makes it fail.
    float value = -1.0f;
    CalibrationOf(device).GetPixelWidth(value);
    *width = value;
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetNumberPixels(int device, int* number) {
  return OnDevice(device, [&](TSpectrographHardware&) {
    // Here 0 means "not known"; it cannot be confused with a count that was set, since
    // CorvellaSetNumberPixels refuses anything below 1.
    int value = 0;
    CalibrationOf(device).GetNumberPixels(value);
    *number = value;
    return CORVELLA_SUCCESS;
  });
}

unsigned int CorvellaGetCalibration(int device, float* values, int number) {
  return OnDevice(device, [&](TSpectrographHardware&) {
    // Both arguments are checked before the calibration is looked up, so a bad argument is
    // reported even for a device that has none.
    if (values == nullptr) return CORVELLA_PARAM2_INVALID;
    if (number < 1) return CORVELLA_PARAM3_INVALID;
    // The caller's array is passed straight on together with its length, so it must have room for
    // that many floats. A non-zero result becomes a communication error.
    return CalibrationOf(device).GetCalibration(values, number) == 0 ? CORVELLA_SUCCESS
                                                                     : CORVELLA_COMMUNICATION_ERROR;
  });
}

unsigned int CorvellaGetPixelCalibrationCoefficients(int device, float* c0, float* c1, float* c2, float* c3) {
  return OnDevice(device, [&](TSpectrographHardware&) {
    // Each pointer has its own code, and the first null one in parameter order decides the result.
    if (c0 == nullptr) return CORVELLA_PARAM2_INVALID;
    if (c1 == nullptr) return CORVELLA_PARAM3_INVALID;
    if (c2 == nullptr) return CORVELLA_PARAM4_INVALID;
    if (c3 == nullptr) return CORVELLA_PARAM5_INVALID;
    // The caller's pointers go directly to the calibration. Unlike
    // CorvellaGetAutoSlitCoefficients, no locals hold the values back, so callers should use them
    // only after CORVELLA_SUCCESS.
    return CalibrationOf(device).GetCalibrationConstants(c0, c1, c2, c3) == 0 ? CORVELLA_SUCCESS
                                                                              : CORVELLA_COMMUNICATION_ERROR;
  });
}
