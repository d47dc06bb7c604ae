// Optical to electrical (TTL) gate width from the calibration points of the
// gated cameras' EEPROMs. Every read that fails, and a calibration of fewer
// than 4 points, leaves the width as asked: the gate is then programmed
// with the optical width.
#include "GatrixOpticalCalculation.h"

#include <cstdint>
#include <vector>

#include "CameraCapabilities.h"
#include "KelvoMath.h"
#include "ServiceRoutines.h"
#include "SlotState.h"
#include "kelvostatus.h"

using KelvoUtility::TKelvoMath;

namespace {

constexpr int kUsbGatedCameraType = 15;
constexpr int32_t kFirstVersion3Layout = 31;
constexpr uint32_t kMinPoints = 4;
// The head EEPROM holds at most this many gate points per table.
constexpr uint32_t kMaxHeadPoints = 25;

enum : unsigned long {
  kStructureVersion = 2,
  kPointCount = 604,
  kTtlTable = 605,
  kSecondTable = 606,
  kFourthTable = 607,
  kOffset1 = 610,
  kOffset2 = 1074,
  kOffset3 = 1075,
  kInsertionDelayTable = 1076,
  kNormalTable = 1077,
  kGatingFeatureTable = 1078,
};

enum : unsigned long { kPciPointCount = 40, kPciColumn1 = 41, kPciColumn2 = 42, kPciColumn4 = 44, kPciFit = 46 };

bool ReadHead(unsigned long id, void* value) { return ktsys_EEPRD(id, value) == STATUS_SUCCESS; }

bool ReadGated(unsigned long id, void* value) { return ktsys_GATRIXEEPRD(id, value) == STATUS_SUCCESS; }

// The head's point count, when it describes a usable calibration: 4 to 25
// points. A count above what the tables hold is not a calibration.
bool ReadHeadPointCount(uint32_t& n) {
  uint8_t count = 0;
  if (!ReadHead(kPointCount, &count)) return false;
  n = count;
  return n >= kMinPoints && n <= kMaxHeadPoints;
}

// Linear interpolation between the calibration points in single precision;
// above the last point the width grows by the gate offset G (ns).
uint64_t Interpolate(uint64_t width, uint32_t n, const float* ttlNs, const float* opticalPs, float offsetNs) {
  const float w = static_cast<float>(width);
  float result;
  if (!(w > opticalPs[n - 1])) {
    uint32_t i = 0;
    for (uint32_t k = 0; k <= n - 2; ++k)
      if (opticalPs[k] <= w) i = k;
    const float x0 = 1000.0f * ttlNs[i];
    const float x1 = 1000.0f * ttlNs[i + 1];
    const float dy = opticalPs[i + 1] - opticalPs[i];
    // Two points with the same optical width give the first point's TTL
    // width rather than a division by zero.
    result = dy == 0.0f ? x0 : x0 + (w - opticalPs[i]) * (x1 - x0) / dy;
  } else {
    result = w + 1000.0f * offsetNs;
  }
  return TKelvoMath::Cast2UInt64(static_cast<double>(result));
}

uint64_t GetVersion2TTL(uint64_t width) {
  uint32_t n = 0;
  if (!ReadHeadPointCount(n)) return width;
  float ttl[kMaxHeadPoints] = {}, second[kMaxHeadPoints] = {}, fourth[kMaxHeadPoints] = {};
  float offset = 0.0f;
  if (!ReadHead(kTtlTable, ttl) || !ReadHead(kSecondTable, second) || !ReadHead(kFourthTable, fourth) ||
      !ReadHead(kOffset1, &offset))
    return width;
  if (0.5 * 1000.0 * (static_cast<double>(second[0]) + static_cast<double>(fourth[0])) >
      static_cast<double>(width))
    return width;
  float optical[kMaxHeadPoints];
  for (uint32_t i = 0; i < n; ++i) optical[i] = 500.0f * (second[i] + fourth[i]);
  return Interpolate(width, n, ttl, optical, offset);
}

uint64_t GetVersion3TTL(uint64_t width, int insertionDelay, int gatingFeature) {
  uint32_t n = 0;
  if (!ReadHeadPointCount(n)) return width;
  float ttl[kMaxHeadPoints] = {}, column[kMaxHeadPoints] = {};
  float offset = 0.0f;
  unsigned long table = kGatingFeatureTable, offsetId = kOffset3;
  if (insertionDelay == 1) {
    table = kInsertionDelayTable;
    offsetId = kOffset1;
  } else if (gatingFeature == 0) {
    table = kNormalTable;
    offsetId = kOffset2;
  }
  if (!ReadHead(kTtlTable, ttl) || !ReadHead(table, column) || !ReadHead(offsetId, &offset)) return width;
  float optical[kMaxHeadPoints];
  for (uint32_t i = 0; i < n; ++i) optical[i] = 1000.0f * column[i];
  if (static_cast<float>(width) < optical[0]) return width;
  return Interpolate(width, n, ttl, optical, offset);
}

}  // namespace

TGatrixOpticalCalculation::TGatrixOpticalCalculation() {
  int32_t version = 0;
  m_structureVersion = ReadHead(kStructureVersion, &version) ? version : 0;
}

uint64_t TGatrixOpticalCalculation::GetUSBGatrixTTL(uint64_t opticalWidth, int insertionDelay, int gatingFeature) {
  const int slot = PCICardNum;
  const TCameraCapabilities* caps = ValidSlot(slot) ? gblpCameraCaps[slot] : nullptr;
  if (caps == nullptr || caps->GetCameraType() != kUsbGatedCameraType) return opticalWidth;
  if (m_structureVersion < kFirstVersion3Layout) return GetVersion2TTL(opticalWidth);
  return GetVersion3TTL(opticalWidth, insertionDelay, gatingFeature);
}

double TGatrixOpticalCalculation::GetTTL(double opticalWidth) {
  int32_t n = 0;
  if (!ReadGated(kPciPointCount, &n) || n <= 3) return opticalWidth;
  // The gated EEPROM copies as many values as its own count, which is the
  // count just read: the buffers are sized from it.
  const size_t points = static_cast<size_t>(n);
  std::vector<float> c1(points), c2(points), c4(points);
  double k[3] = {0.0, 0.0, 0.0};
  if (!ReadGated(kPciColumn1, c1.data()) || !ReadGated(kPciColumn2, c2.data()) ||
      !ReadGated(kPciColumn4, c4.data()) || !ReadGated(kPciFit, k))
    return opticalWidth;
  const double w = opticalWidth;
  const double first = static_cast<double>(c2[0]) + static_cast<double>(c4[0]);
  const double last = static_cast<double>(c2[points - 1]) + static_cast<double>(c4[points - 1]);
  if (0.5 * 1000.0 * first > w) return w;
  if (500.0 * last > w) {
    const double x = w / 1000.0;
    return 1000.0 * (k[0] + k[1] * x + k[2] * x * x);
  }
  return w + 1000.0 * (static_cast<double>(c1[points - 1]) - 0.5 * last);
}

uint64_t GetUSBGatrixTTL(uint64_t opticalWidth, int insertionDelay, int gatingFeature) {
  return TGatrixOpticalCalculation().GetUSBGatrixTTL(opticalWidth, insertionDelay, gatingFeature);
}
