// Arbitrary EEPROM property answers through the optical gate width
// calculation of both gated cameras: any structure version, point count
// (to 255), table values (equal, descending, not a number) and failing
// reads. Every conversion ends without undefined behaviour, and a
// calibration the calculation cannot use leaves the width as asked.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "AcqData.h"
#include "CameraCapabilities.h"
#include "GatrixOpticalCalculation.h"
#include "NeutralMicro.h"
#include "SlotState.h"
#include "kelvostatus.h"

namespace {

// The property answers, taken from the input in the order the calculation
// reads them; once the input runs out every read fails.
class Answers {
 public:
  void Reset(const uint8_t* data, size_t size) {
    mData = data;
    mSize = size;
    mPos = 0;
    pciPoints = 0;
    headPoints = -1;
  }
  bool Take(void* out, size_t bytes) {
    if (mPos + bytes > mSize) return false;
    std::memcpy(out, mData + mPos, bytes);
    mPos += bytes;
    return true;
  }
  // A read that the input says fails (its top nibble all ones).
  bool Fails() {
    uint8_t b = 0;
    return !Take(&b, 1) || (b & 0xF0) == 0xF0;
  }
  int32_t pciPoints = 0;
  int headPoints = -1;  // the head's count once read

 private:
  const uint8_t* mData = nullptr;
  size_t mSize = 0;
  size_t mPos = 0;
};
Answers answers;

// The head EEPROM holds 25 points per table; the gated EEPROM as many as its
// own count.
constexpr size_t kHeadTablePoints = 25;

// A controller of the USB gated camera, for the slot's capabilities.
class GatedController : public NeutralMicro {
 public:
  void GetProductID(int* id) override { *id = 15; }
};

}  // namespace

unsigned int ktsys_EEPRD(unsigned long id, void* value) {
  if (answers.Fails()) return STATUS_NOT_INITIALISED;
  switch (id) {
    case 2: return answers.Take(value, sizeof(int32_t)) ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
    case 604: {
      uint8_t count = 0;
      if (!answers.Take(&count, 1)) return STATUS_PARAM1_INVALID;
      answers.headPoints = count;
      std::memcpy(value, &count, 1);
      return STATUS_SUCCESS;
    }
    case 605: case 606: case 607: case 1076: case 1077: case 1078:
      return answers.Take(value, kHeadTablePoints * sizeof(float)) ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
    case 610: case 1074: case 1075: return answers.Take(value, sizeof(float)) ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
    default: return STATUS_PARAM1_INVALID;
  }
}

unsigned int ktsys_GATRIXEEPRD(unsigned long id, void* value) {
  if (answers.Fails()) return STATUS_NOT_INITIALISED;
  switch (id) {
    case 40: {
      uint8_t count = 0;
      if (!answers.Take(&count, 1)) return STATUS_PARAM1_INVALID;
      answers.pciPoints = count;
      std::memcpy(value, &answers.pciPoints, sizeof answers.pciPoints);
      return STATUS_SUCCESS;
    }
    case 41: case 42: case 44:
      return answers.Take(value, static_cast<size_t>(answers.pciPoints) * sizeof(float)) ? STATUS_SUCCESS
                                                                                         : STATUS_PARAM1_INVALID;
    case 46: return answers.Take(value, 3 * sizeof(double)) ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
    default: return STATUS_PARAM1_INVALID;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static AcqData acq;
  static GatedController controller;
  static TCameraCapabilities* caps = [] {
    PCICardNum = 0;
    gblpCameraCaps[0] = new TCameraCapabilities(&controller, &acq);
    return gblpCameraCaps[0];
  }();
  if (caps->GetCameraType() != 15) std::abort();
  if (size < 10) return 0;
  uint64_t width = 0;
  std::memcpy(&width, data, sizeof width);
  const int insertionDelay = data[8] & 1;
  const int gatingFeature = (data[8] >> 1) & 1;
  const bool pci = (data[9] & 1) != 0;
  answers.Reset(data + 10, size - 10);
  if (pci) {
    double optical = 0.0;
    std::memcpy(&optical, data, sizeof optical);
    TGatrixOpticalCalculation calculation;
    const double ttl = calculation.GetTTL(optical);
    if (answers.pciPoints <= 3 && !(ttl == optical || (std::isnan(ttl) && std::isnan(optical)))) std::abort();
  } else {
    TGatrixOpticalCalculation calculation;
    const uint64_t ttl = calculation.GetUSBGatrixTTL(width, insertionDelay, gatingFeature);
    // A count outside 4 to 25 points is no calibration.
    const bool unusable = answers.headPoints >= 0 && (answers.headPoints < 4 || answers.headPoints > 25);
    if (unusable && ttl != width) std::abort();
  }
  return 0;
}
