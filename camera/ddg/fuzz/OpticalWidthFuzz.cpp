// Arbitrary EEPROM calibrations through the optical gate width calculation
// of both gated cameras: any structure version, point count (to 255, which
// the images refuse past what they hold), table values (equal, descending,
// not a number) and images that are not there. The calculation reads them
// through the slot's property routines, from the head image of a simulated
// USB gated camera's controller and a gated image loaded from a file. Every
// conversion ends without undefined behaviour, and a calibration the
// calculation cannot use leaves the width as asked.
//
// Byte 0 to 7 are the width, byte 8 the insertion delay (bit 0), the gating
// feature (bit 1) and whether the head (bit 2) or the gated image (bit 3) is
// missing from the slot, byte 9 which calculation runs (bit 0: the PCI one);
// the rest fills the images' calibration fields in the order below, fields
// past the end of the input holding 0.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AcqData.h"
#include "CameraCapabilities.h"
#include "EEFalcorData.h"
#include "EEGatrixData.h"
#include "EEPROMPropertyWrapper.h"
#include "GatrixEEPROMPropertyWrapper.h"
#include "GatrixOpticalCalculation.h"
#include "KelvoFuzzFiles.h"
#include "SimulatedHeads.h"
#include "SlotState.h"

namespace {

constexpr int kUsbGatedCamera = 15;
// The head image holds 25 points per table.
constexpr size_t kHeadTablePoints = 25;

// The calibration fields, taken from the input in order.
class Fields {
 public:
  Fields(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
  void Take(void* out, size_t bytes) {
    if (bytes == 0) return;
    std::memset(out, 0, bytes);
    const size_t n = mPos < mSize ? std::min(bytes, mSize - mPos) : 0;
    if (n > 0) std::memcpy(out, mData + mPos, n);
    mPos += bytes;
  }

 private:
  const uint8_t* mData;
  size_t mSize;
  size_t mPos = 0;
};

// The slot the calculation reads: its capabilities over the controller of a
// simulated USB gated camera and the two images with their property
// wrappers. Made once per process: a controller takes a while to build.
struct GatedSlot {
  explicit GatedSlot(TSimulatedHeads& heads) : micro(heads.Of(kUsbGatedCamera)), head(&micro, &acq), gated(&micro, &acq) {
    PCICardNum = 0;
    mMicroStatus[0] = kSlotIdle;
    gblpCameraCaps[0] = new TCameraCapabilities(&micro, &acq);
    // Any file makes the gated image valid: every field the file leaves out
    // takes the image's default, the maker's identity among them.
    static const uint8_t kSection[] = "[General]\n";
    const std::string file = KelvoFuzz::ScratchDir("optical_width_fuzz") + "gated.ini";
    if (!KelvoFuzz::WriteInput(file, kSection, sizeof kSection - 1) || gated.ReadFromFile(file.c_str()) != 0 ||
        !gated.IsValid())
      std::abort();
    std::remove(file.c_str());
  }
  Micro& micro;
  AcqData acq;
  EEFalcorData head;
  EEGatrixData gated;
  TEEPROMPropertyWrapper headWrapper{&head, &acq};
  TGatrixEEPROMPropertyWrapper gatedWrapper{&gated};
};

// The head's calibration from the input; the point count the image holds
// afterwards (a count it refuses leaves 0).
int FillHead(TEEPROMPropertyWrapper& wrapper, Fields& fields) {
  int32_t version = 0;
  fields.Take(&version, sizeof version);
  wrapper.Write(2, &version);
  uint8_t count = 0;
  wrapper.Write(604, &count);
  fields.Take(&count, 1);
  wrapper.Write(604, &count);
  for (unsigned long id : {605ul, 606ul, 607ul, 1076ul, 1077ul, 1078ul}) {
    float table[kHeadTablePoints];
    fields.Take(table, sizeof table);
    wrapper.Write(id, table);
  }
  for (unsigned long id : {610ul, 1074ul, 1075ul}) {
    float offset = 0.0f;
    fields.Take(&offset, sizeof offset);
    wrapper.Write(id, &offset);
  }
  uint8_t held = 0;
  wrapper.Read(604, &held);
  return held;
}

// The gated image's calibration from the input; the point count it holds
// afterwards (the image refuses 255, leaving 0).
int32_t FillGated(TGatrixEEPROMPropertyWrapper& wrapper, Fields& fields) {
  int32_t count = 0;
  wrapper.Write(40, &count);
  uint8_t asked = 0;
  fields.Take(&asked, 1);
  count = asked;
  wrapper.Write(40, &count);
  wrapper.Read(40, &count);
  std::vector<float> column(static_cast<size_t>(count));
  for (int id : {41, 42, 44}) {
    fields.Take(column.data(), column.size() * sizeof(float));
    wrapper.Write(id, column.data());
  }
  double fit[3];
  fields.Take(fit, sizeof fit);
  wrapper.Write(46, fit);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The slot's controller is deleted by a handler run at exit, before the
  // stand-in USB library's own state goes (see the head EEPROM fuzz).
  static TSimulatedHeads* heads = new TSimulatedHeads(KelvoFuzz::ScratchDir("optical_width_fuzz") + "none.ini");
  static GatedSlot* slot = new GatedSlot(*heads);
  static const bool releasedAtExit = (std::atexit([] {
                                        gEEPROMWrapper[0] = nullptr;
                                        gGatrixEEPROMWrapper[0] = nullptr;
                                        delete gblpCameraCaps[0];
                                        gblpCameraCaps[0] = nullptr;
                                        delete slot;
                                        heads->ReleaseAll();
                                        ::rmdir(KelvoFuzz::ScratchPath("optical_width_fuzz").c_str());
                                      }),
                                      true);
  (void)releasedAtExit;
  if (gblpCameraCaps[0]->GetCameraType() != kUsbGatedCamera) std::abort();
  if (size < 10) return 0;
  uint64_t width = 0;
  std::memcpy(&width, data, sizeof width);
  const int insertionDelay = data[8] & 1;
  const int gatingFeature = (data[8] >> 1) & 1;
  const bool headMissing = (data[8] & 4) != 0;
  const bool gatedMissing = (data[8] & 8) != 0;
  const bool pci = (data[9] & 1) != 0;
  Fields fields(data + 10, size - 10);
  if (pci) {
    const int32_t points = FillGated(slot->gatedWrapper, fields);
    gGatrixEEPROMWrapper[0] = gatedMissing ? nullptr : &slot->gatedWrapper;
    double optical = 0.0;
    std::memcpy(&optical, data, sizeof optical);
    TGatrixOpticalCalculation calculation;
    const double ttl = calculation.GetTTL(optical);
    const bool unusable = gatedMissing || points <= 3;
    if (unusable && !(ttl == optical || (std::isnan(ttl) && std::isnan(optical)))) std::abort();
  } else {
    const int points = FillHead(slot->headWrapper, fields);
    gEEPROMWrapper[0] = headMissing ? nullptr : &slot->headWrapper;
    TGatrixOpticalCalculation calculation;
    const uint64_t ttl = calculation.GetUSBGatrixTTL(width, insertionDelay, gatingFeature);
    // Fewer than 4 points is no calibration.
    if ((headMissing || points < 4) && ttl != width) std::abort();
  }
  gEEPROMWrapper[0] = nullptr;
  gGatrixEEPROMWrapper[0] = nullptr;
  return 0;
}
