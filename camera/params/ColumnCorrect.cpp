/*
 * Sends the list of defective sensor positions to the camera's FPGA, converted to the coordinates
 * of the image being read, and switches the correction on or off. A write gathers binning, region
 * and amplifier type, mirrors the columns if the amplifier requires it, and stops if nothing
 * differs from the last successful write. Otherwise it converts the positions, sends them in one
 * burst and remembers what was sent. That memory belongs to the single shared instance, so Reset
 * is needed to force the same data out again.
 */
#include "ColumnCorrect.h"

#include <algorithm>

#include "AcqData.h"
#include "ControllerI2C.h"
#include "I2cAddress.h"
#include "KelvoLog.h"
#include "kelvostatus.h"

namespace {
// Fills both values of an unused slot in the list of column and row pairs.
constexpr std::uint16_t kNoDefect = 0xFFFF;

enum ReadMode { FullVerticalBinning = 0, MultiTrack = 1, RandomTrack = 2, SingleTrack = 3, Image = 4, MultiTrackScan = 6 };
}  // namespace

ColumnCorrect& ColumnCorrect::Instance() {
  // Held in the library's own storage, so unloading the library leaves
  // nothing behind (it holds only plain values: nothing to tear down).
  static ColumnCorrect instance;
  return instance;
}

ColumnCorrect::ColumnCorrect() { std::fill(std::begin(mWrittenDefects), std::end(mWrittenDefects), kNoDefect); }

// Zero geometry makes the next comparison differ for certain, because getBinningValue never
// answers a binning below 1.
void ColumnCorrect::Reset() {
  mWrittenAmplifierType = -1;
  std::fill(std::begin(mWrittenDefects), std::end(mWrittenDefects), kNoDefect);
  std::fill(std::begin(mWrittenGeometry), std::end(mWrittenGeometry), std::uint16_t{0});
}

// The limits add up: the read mode's binning, the fast-kinetics binning in mode 4 and the crop
// binning must each pass where they apply. A read mode not listed leaves hbin at 0, which passes.
bool ColumnCorrect::IsBinningValid(AcqData& data) const {
  int hbin = 0;
  switch (data.readout_mode) {
    case Image: hbin = data.FullImageHBin; break;
    case SingleTrack: hbin = data.SingleTrackHBin; break;
    case MultiTrack: hbin = data.MultiTrackHBin; break;
    case RandomTrack: hbin = data.CustomTrackHBin; break;
    case FullVerticalBinning: hbin = data.mFVBHBin; break;
    case MultiTrackScan: hbin = data.mMultiTrackScan.TrackHBinning; break;
    default: break;
  }
  if (hbin > kMaxBinning) return false;
  if (data.mode == 4 && data.FKHBin > kMaxBinning) return false;
  if (data.crop.IsCropModeEnabled()) return data.crop.GetCropXBin() <= kMaxBinning;
  return true;
}

// Unlike IsBinningValid, this takes one source only: the read mode's own binning, and fast
// kinetics or crop just for read modes not listed. Modes without a vertical setting answer 1.
void ColumnCorrect::getBinningValue(AcqData& data, unsigned short* horizontal, unsigned short* vertical) const {
  int h = 1, v = 1;
  switch (data.readout_mode) {
    case Image: h = data.FullImageHBin; v = data.FullImageVBin; break;
    case SingleTrack: h = data.SingleTrackHBin; break;
    case MultiTrack: h = data.MultiTrackHBin; break;
    case RandomTrack: h = data.CustomTrackHBin; break;
    case FullVerticalBinning: h = data.mFVBHBin; break;
    case MultiTrackScan: h = data.mMultiTrackScan.TrackHBinning; v = data.mMultiTrackScan.TrackVBinning; break;
    default:
      if (data.mode == 4) {
        h = data.FKHBin;
        v = data.FKVBin;
      } else if (data.crop.IsCropModeEnabled()) {
        h = data.crop.GetCropXBin();
        v = data.crop.GetCropYBin();
      }
      break;
  }
  // A binning below 1 would divide by zero when the defects are converted.
  *horizontal = static_cast<unsigned short>(std::clamp(h, 1, 0xFFFF));
  *vertical = static_cast<unsigned short>(std::clamp(v, 1, 0xFFFF));
}

// Mirrors columns for zero-based coordinates: with a width of 1024, column 10 becomes 1013 and the
// region 0 to 99 becomes 924 to 1023. Values at or beyond the width, such as the no-defect mark,
// stay as they are.
void ColumnCorrect::flipCoordinates(int width, std::uint16_t* values, Geometry& geometry) {
  for (int i = 0; i < kValues; i += 2)
    if (values[i] < width) values[i] = static_cast<std::uint16_t>(width - values[i] - 1);
  const int x0 = geometry.x0;
  geometry.x0 = width - geometry.x1 - 1;
  geometry.x1 = width - x0 - 1;
}

// Compares the defect list as stored in the settings, before any mirroring, because that is the
// form kept after a write. The geometry is narrowed to 16 bits just as when it was saved, so both
// sides match even for a start of -1.
bool ColumnCorrect::dataHasChanged(const std::uint16_t* stored, int amplifierType, const Geometry& geometry) const {
  if (!std::equal(stored, stored + kValues, mWrittenDefects)) return true;
  if (amplifierType != mWrittenAmplifierType) return true;
  const std::uint16_t g[6] = {static_cast<std::uint16_t>(geometry.x0), static_cast<std::uint16_t>(geometry.y0),
                              static_cast<std::uint16_t>(geometry.x1), static_cast<std::uint16_t>(geometry.y1),
                              static_cast<std::uint16_t>(geometry.h),  static_cast<std::uint16_t>(geometry.v)};
  return !std::equal(g, g + 6, mWrittenGeometry);
}

// Region limits are zero-based and inclusive. With x0 100, y0 20 and binning 2 by 4, a defect at
// column 150, row 60 becomes 25, 10. A row below the region is raised to its first row, while a
// column outside it or a row above it empties the slot.
void ColumnCorrect::remapDefectCoords(std::uint16_t* values, const Geometry& g) {
  for (int i = 0; i < kValues; i += 2) {
    const int c = values[i];
    int r = values[i + 1];
    if (g.x0 <= c && c <= g.x1 && r <= g.y1) {
      r = std::max(r, g.y0);
      values[i] = static_cast<std::uint16_t>((c - g.x0) / g.h);
      values[i + 1] = static_cast<std::uint16_t>((r - g.y0) / g.v);
    } else {
      values[i] = kNoDefect;
      values[i + 1] = kNoDefect;
    }
  }
}

unsigned int ColumnCorrect::WriteDefectCorrectionToFPGA(AcqData& data, IControllerI2C* controller) {
  const int width = data.crop.GetOriginalCCDXSize();
  unsigned short h = 1, v = 1;
  getBinningValue(data, &h, &v);
  Geometry geometry{data.FullImageHStart - 1, data.FullImageVStart - 1, data.FullImageHEnd - 1,
                    data.FullImageVEnd - 1, h, v};
  data.getTypeAmplifier(data.mAmplifier, &mAmplifierType);

  std::uint16_t values[kValues];
  std::copy(data.mDefectColumns, data.mDefectColumns + kValues, values);
  if (mAmplifierType != 0) flipCoordinates(width, values, geometry);

  // Checked before the controller, so a call with nothing new to send succeeds even without one.
  if (!dataHasChanged(data.mDefectColumns, mAmplifierType, geometry)) return STATUS_SUCCESS;
  // Without a controller there is nothing to write to: the call is refused as
  // with an invalid first parameter.
  if (controller == nullptr) return STATUS_PARAM1_INVALID;

  // Done after the comparison, on the local copy, so the settings keep their sensor coordinates.
  remapDefectCoords(values, geometry);
  unsigned char burst[kBurstLength];
  // The register address leads, then each value low byte first: 0x0123 goes out as 0x23, 0x01.
  // kBurstLength must therefore cover 1 + 2 * kValues bytes.
  burst[0] = Ti2cAddress::PixelDefect;
  for (int i = 0; i < kValues; ++i) {
    burst[1 + 2 * i] = static_cast<unsigned char>(values[i] & 0xFF);
    burst[2 + 2 * i] = static_cast<unsigned char>(values[i] >> 8);
  }
  const unsigned int status = controller->I2CBurstWrite(Ti2cAddress::EngineFPGA, kBurstLength, burst);
  // Remembered only on success, so after a failed write the next call tries again.
  if (status == STATUS_SUCCESS) {
    std::copy(data.mDefectColumns, data.mDefectColumns + kValues, mWrittenDefects);
    mWrittenAmplifierType = mAmplifierType;
    const int g[6] = {geometry.x0, geometry.y0, geometry.x1, geometry.y1, geometry.h, geometry.v};
    for (int i = 0; i < 6; ++i) mWrittenGeometry[i] = static_cast<std::uint16_t>(g[i]);
  }
  KELVO_LOG(KelvoLog::debug, "Column Correction I2C Write ReturnCode[ %d ]", static_cast<int>(status));
  return status;
}

unsigned int ColumnCorrect::SetDefectCorrectionEnabled(unsigned short enable, IControllerI2C* controller) {
  // The request is remembered even when there is no controller to send it to.
  mEnabled = enable;
  if (controller == nullptr) return STATUS_PARAM1_INVALID;
  return controller->I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::DefectCorrectionEnable,
                              static_cast<unsigned char>(enable & 0xFF));
}

unsigned int ColumnCorrect::GetDefectCorrectionEnabled(unsigned short* enable, IControllerI2C* controller) {
  if (enable == nullptr || controller == nullptr) return STATUS_PARAM1_INVALID;
  unsigned char value = 0;
  const unsigned int status = controller->I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::DefectCorrectionEnable, &value);
  // A failed read leaves both the caller's value and mEnabled as they were.
  if (status != STATUS_SUCCESS) return status;
  mEnabled = value;
  *enable = value;
  return status;
}
