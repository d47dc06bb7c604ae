// Exposure ring, delay, trigger and mode registers of the engine FPGA. Each
// register image is compared with the last one the camera took, and only
// the images that changed are written.
#include <algorithm>
#include <bitset>
#include <cstring>
#include <vector>

#include "AcqTimings.h"
#include "FPGAExposureRegister.h"
#include "I2cAddress.h"
#include "Micro.h"
#include "PatternGenerator.h"
#include "SlotState.h"
#include "SoftTriggerValidate.h"
#include "kelvostatus.h"

namespace {

// The backups hold this many exposures, which bounds the ring.
constexpr int kMaxRing = 16;
constexpr int kMaxBytesPerValue = 4;
// One leading byte, up to 16 values of 4 bytes and the spare byte: 1 + 64 + 1 = 66.
constexpr size_t kValueImageSize = kMaxRing * kMaxBytesPerValue + 2;
constexpr size_t kScaleImageSize = kMaxBytesPerValue + 2;
constexpr size_t kMinExternalImageSize = 16;
constexpr int kMaxMinExternalBytes = 9;
// Base instruction code for PCI cards. The number of register writes that follow is added to it,
// so the bare 41 announces none.
constexpr uint32_t kFastWriteCode = 41;
// Trigger modes that may be changed while an acquisition runs; 10 is the
// software trigger.
constexpr unsigned char kSoftwareTrigger = 10;

}  // namespace

// The deleters are defined where the headers of both types are included, because delete needs the
// complete type to run its destructor.
void Micro::TAcqTimesDelete::operator()(AcqTimes* times) const { delete times; }
void Micro::TSoftTriggerDelete::operator()(TSoftTriggerValidate* check) const { delete check; }

bool Micro::AcquisitionRuns() const {
  // The bounds are tested before the table is indexed. A slot outside it counts as not acquiring,
  // so the exposure code treats it as idle.
  return m_slot >= 0 && m_slot < kMaxCameraSlots && mMicroStatus[m_slot] == kSlotAcquiring;
}

// Builds the mode byte without sending it. Outside mode 3 both trigger inputs start disabled, and
// enableCameraTrigger later clears one of the disable bits. Mode 3 leaves DisableEXTTrigger clear
// from the start.
unsigned char Micro::ModeByte(int mode, bool overlapped) {
  const bool mirela = IsMirelaPresent();
  if (mode == 3) {
    unsigned char byte = Ti2cAddress::EnableRTVideoMode | Ti2cAddress::EnableBroltMode |
                         Ti2cAddress::EnableExternalExposureMode;
    if (mirela) byte |= Ti2cAddress::DisableSEXTTrigger | Ti2cAddress::EnablePDClearPulse;
    return byte;
  }
  unsigned char byte = mode == 1 ? 0x03 : mode == 2 ? 0x01 : 0x00;
  byte |= Ti2cAddress::DisableEXTTrigger | Ti2cAddress::DisableSEXTTrigger | Ti2cAddress::EnableRTVideoMode;
  // The clear pulse is left out just for overlapped readout on heads other than Mirela.
  if (mirela || !overlapped) byte |= Ti2cAddress::EnablePDClearPulse;
  return byte;
}

unsigned int Micro::setUpModeIfNeedBe(int mode, bool overlapped, int writesToFollow) {
  const unsigned char byte = ModeByte(mode, overlapped);
  // A PCI card learns from the instruction code how many register writes
  // follow the mode byte.
  if (writesToFollow == 0) return I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::Mode, byte);
  // Three writes to follow give 41 + 3 = 44.
  return I2CFastWrite(kFastWriteCode + static_cast<uint32_t>(writesToFollow), Ti2cAddress::EngineFPGA,
                      Ti2cAddress::Mode, byte);
}

unsigned int Micro::enableCameraTrigger(int mode, bool overlapped) {
  // While an acquisition runs, trigger modes other than these four are refused before anything is
  // written.
  const bool changeable = m_triggerMode == 1 || m_triggerMode == 7 || m_triggerMode == kSoftwareTrigger ||
                          m_triggerMode == 11;
  if (AcquisitionRuns() && !changeable) return STATUS_REQUEST_FAILED;
  // The byte is rebuilt with the same function as in setUpModeIfNeedBe, so the two writes can
  // differ in the trigger disable bit alone.
  unsigned char byte = ModeByte(mode, overlapped);
  if (m_triggerMode == kSoftwareTrigger)
    byte = static_cast<unsigned char>(byte & ~Ti2cAddress::DisableSEXTTrigger);
  else
    byte = static_cast<unsigned char>(byte & ~Ti2cAddress::DisableEXTTrigger);
  return I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::Mode, byte);
}

// Builds the register images, compares them with the backups, then sends the mode byte, the
// changed images and finally the trigger enable. The backups are replaced after all of that
// succeeded, so a retry after a failed write sends the same changes again. A failed status blocks
// the later writes, but the images are still computed and the exposure limits still returned.
unsigned int Micro::DoExposureTimeRegWrite(int mode, int count, float* exposures, float* actualExposures,
                                           float* minimumExposure, float* maximumExposure, float clockSpeed,
                                           float shiftSpeed, bool overlapped, int hardwareContinuousMode,
                                           bool fastSwitching) {
  // The backups, and so the registers, hold at most 16 exposures.
  if (count < 1 || count > kMaxRing) return STATUS_PARAM1_INVALID;
  if (exposures == nullptr) return STATUS_PARAM3_INVALID;
  if (actualExposures == nullptr) return STATUS_PARAM4_INVALID;
  const bool idle = !AcquisitionRuns();
  const bool mirela = IsMirelaPresent();
  unsigned int status = STATUS_SUCCESS;
  if (idle) status = I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::ArmLatch, 1);

  std::vector<float> ring(exposures, exposures + count);
  // Works on a copy, so the caller's array keeps its values while exposures below the minimum are
  // raised to it.
  for (float& e : ring) e = std::max(e, m_minimumExposure);
  // Mirela and Falcor Ultra count in units ten times finer than the other heads.
  const float timeUnit = mirela || IsFalcorUltraPresent() ? 1e-6f : 1e-5f;

  const float t = mp_acqTimes != nullptr ? (*mp_acqTimes)[AcqTimes::AccumulateCycle] : 0.0f;
  // Default delay base, kept unless one of the mode 2 cases below replaces it. Without acquisition
  // timings t is 0, and so is this.
  float delayBase = 2 * t;
  if (mode == 2) {
    if (mirela && overlapped) {
      float times[4] = {0, 0, 0, 0};
      patternGenerator[m_slot].GetTimings(&times[0], &times[1], &times[2], &times[3], 1, "BLOCK2");
      delayBase = times[2];
    } else if (mirela) {
      // Both start at zero, so a read that delivers nothing keeps the 2 * t base. Version 4.4
      // switches to t, while 4.3 stays at 2 * t.
      unsigned char major = 0, minor = 0;
      I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::MajorVersion, &major);
      I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::MinorVersion, &minor);
      if (major >= 5 || (major == 4 && minor > 3)) delayBase = t;
    } else if (overlapped) {
      delayBase = 0;
    }
  }
  TFPGAExposureRegister registers(mode, count, ring.data(), actualExposures, clockSpeed, shiftSpeed, t, overlapped,
                                  fastSwitching, timeUnit, delayBase);
  const size_t scaleLength = 1 + static_cast<size_t>(registers.GetBytesPerScale());
  // One leading byte comes before the values: 3 exposures of 4 bytes give 1 + 12 = 13.
  const size_t valueLength = 1 + static_cast<size_t>(count) * static_cast<size_t>(registers.GetBytesPerExposure());

  if (idle && mode == 2 && hardwareContinuousMode == 4 && status == STATUS_SUCCESS) {
    unsigned char image[kMinExternalImageSize] = {};
    const double ticks = 2e6 * static_cast<double>(m_minimumExternalExposure);
    // Converting a double outside the unsigned range is undefined, so the ends are clamped first.
    // A minimum of 0.5 gives 1000000 ticks, and a negative one gives 0.
    const unsigned int value = ticks <= 0 ? 0u : ticks >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<unsigned int>(ticks);
    const int length = registers.GetByteForMinExternalExposure(value, image);
    // A length outside 1 to 9 is not sent, and the failed status then holds back the writes that
    // follow.
    status = length >= 1 && length <= kMaxMinExternalBytes ? I2CBurstWrite(Ti2cAddress::EngineFPGA, length, image)
                                                           : static_cast<unsigned int>(STATUS_REQUEST_FAILED);
  }

  // Images carry one spare byte past what is written; it takes part in the
  // comparison with the backups as the registers' own layout has it.
  unsigned char exposureScale[kScaleImageSize] = {}, exposureValues[kValueImageSize] = {};
  unsigned char delayScale[kScaleImageSize] = {}, delayValues[kValueImageSize] = {};
  registers.GetExposureScaleValuesForReg(exposureScale);
  if (!registers.GetExposureValuesForReg(exposureValues)) return STATUS_PARAM3_INVALID;
  // Returns a mask: 1 when the scale image differs, 2 when the values differ, 3 for both. If only
  // one exposure value changed, the result is 2 and the scale is not resent.
  auto changes = [count](const TRegisterBackup& scale, const unsigned char* scaleImage, size_t scaleSize,
                         const TRegisterBackup& values, const unsigned char* valueImage, size_t valueSize) {
    // With no backup yet, or one taken for another ring length, there is nothing comparable, so
    // both images count as changed.
    if (scale.bytes.empty() || values.bytes.empty() || scale.count != count || values.count != count) return 3;
    int mask = 0;
    if (std::memcmp(scale.bytes.data(), scaleImage, scaleSize) != 0) mask |= 1;
    if (std::memcmp(values.bytes.data(), valueImage, valueSize) != 0) mask |= 2;
    return mask;
  };
  const int exposureChanges = changes(m_exposureScaleBackup, exposureScale, scaleLength + 1, m_exposureBackup,
                                      exposureValues, valueLength + 1);
  // In mode 3 delay images are built for Mirela alone.
  const bool delays = mirela || mode != 3;
  int delayChanges = 0;
  if (delays) {
    registers.GetExposureDelayScaleValuesForReg(delayScale);
    if (!registers.GetExposureDelayValuesForReg(delayValues)) return STATUS_PARAM3_INVALID;
    delayChanges = changes(m_delayScaleBackup, delayScale, scaleLength + 1, m_delayBackup, delayValues,
                           valueLength + 1);
  }
  // The set bits are the number of burst writes: an exposure mask of 3 and a delay mask of 2 make
  // three.
  int writes = static_cast<int>(std::bitset<2>(static_cast<unsigned long>(exposureChanges)).count());
  if (mode != 3) writes += static_cast<int>(std::bitset<2>(static_cast<unsigned long>(delayChanges)).count());
  // USB cameras need no write count, and zero makes setUpModeIfNeedBe use the plain write.
  if (m_usbDevicePresent) writes = 0;

  // The mode byte goes first. Outside mode 3 it disables both triggers, so the ring is not changed
  // with a trigger enabled.
  if (status == STATUS_SUCCESS) status = setUpModeIfNeedBe(mode, overlapped, writes);

  // Mirela heads take the ring with its last exposure first.
  const int bytesPerValue = registers.GetBytesPerExposure();
  // Moves each value one place on and the last to the front, behind the unchanged leading byte: A
  // B C becomes C A B. The backups keep the original order, which is what the comparison uses.
  auto reordered = [&](const unsigned char* image) {
    std::vector<unsigned char> out(image, image + valueLength);
    if (mirela && count > 1) {
      for (int i = 0; i < count; ++i)
        std::memcpy(out.data() + 1 + ((i + 1) % count) * bytesPerValue, image + 1 + i * bytesPerValue,
                    static_cast<size_t>(bytesPerValue));
    }
    return out;
  };
  // The first failed write sticks in status and turns the remaining calls into no-ops.
  auto write = [&](const unsigned char* image, size_t length) {
    if (status == STATUS_SUCCESS) status = I2CBurstWrite(Ti2cAddress::EngineFPGA, static_cast<int>(length), image);
  };
  if (mode != 3 && (delayChanges & 1)) write(delayScale, scaleLength);
  if (delays && (delayChanges & 2)) write(reordered(delayValues).data(), valueLength);
  if (exposureChanges & 1) write(exposureScale, scaleLength);
  if (exposureChanges & 2) write(reordered(exposureValues).data(), valueLength);

  // The trigger is enabled once the whole ring is in place. A refusal here also leaves the backups
  // unsaved.
  if (status == STATUS_SUCCESS) status = enableCameraTrigger(mode, overlapped);
  if (status == STATUS_SUCCESS) {
    auto save = [count](TRegisterBackup& backup, const unsigned char* image, size_t size) {
      backup.bytes.assign(image, image + size);
      backup.count = count;
    };
    // The full arrays are saved, not just the bytes written, so a later comparison that includes
    // the spare byte stays inside the backup.
    save(m_exposureScaleBackup, exposureScale, sizeof exposureScale);
    save(m_exposureBackup, exposureValues, sizeof exposureValues);
    if (mode != 3) {
      save(m_delayScaleBackup, delayScale, sizeof delayScale);
      save(m_delayBackup, delayValues, sizeof delayValues);
    }
  }
  registers.GetMinMaxExpForScale(minimumExposure, maximumExposure);
  return status;
}

unsigned int Micro::SendSoftTrigger() {
  if (m_usbDevicePresent) return I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::RunTilAbortSoftTrigger, 1);
  // No register writes follow a trigger, so the base code is sent with nothing added.
  return I2CFastWrite(kFastWriteCode, Ti2cAddress::EngineFPGA, Ti2cAddress::RunTilAbortSoftTrigger, 1);
}

unsigned int Micro::GetObixFireStatus(unsigned int* status) {
  if (status == nullptr) return STATUS_PARAM1_INVALID;
  // Other cameras report 0 without a bus access. On Ostrel types the result is 3 with the fire bit
  // set and 4 with it clear; a failed read leaves the caller's value alone.
  if (!IsOstrelPresent()) {
    *status = 0;
    return STATUS_SUCCESS;
  }
  unsigned char flags = 0;
  if (I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::ObixStatusFlags, &flags) != STATUS_SUCCESS)
    return STATUS_REQUEST_FAILED;
  *status = (flags & Ti2cAddress::Fire) != 0 ? 3 : 4;
  return STATUS_SUCCESS;
}

unsigned int Micro::GetObixTriggerEnableStatus(int* status) {
  if (status == nullptr) return STATUS_PARAM1_INVALID;
  unsigned char flags = 0;
  if (I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::ObixStatusFlags, &flags) != STATUS_SUCCESS)
    return STATUS_REQUEST_FAILED;
  // Both bits must be set for the result 0. Either one alone gives 1, so zero here means enabled.
  const unsigned char armed = Ti2cAddress::TriggerEnable | Ti2cAddress::ARM;
  *status = (flags & armed) == armed ? 0 : 1;
  return STATUS_SUCCESS;
}

unsigned int Micro::DeleteSoftTriggerClassIfExists() {
  if (mp_softTrigger != nullptr) {
    mp_softTrigger.reset();
    // Emptied backups make the next DoExposureTimeRegWrite treat its images as changed. If there
    // was no soft trigger object, the backups stay valid.
    for (TRegisterBackup* backup : {&m_exposureScaleBackup, &m_exposureBackup, &m_delayScaleBackup, &m_delayBackup})
      *backup = TRegisterBackup{};
  }
  return STATUS_SUCCESS;
}
