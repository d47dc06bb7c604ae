// The colour calls that need no image of the camera: demosaicing a mosaic
// frame the caller holds, the camera's mosaic offsets, and the white balance
// of three colour planes.
#include <cmath>
#include <cstdint>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraSlots.h"
#include "ColourDemosaic.h"
#include "FilterKernels.h"
#include "KelvoCpu.h"
#include "KelvoMath.h"
#include "Micro.h"
#include "kelvo.h"

namespace {

constexpr uint16_t kLargestValue = 65535;

bool ValidDemosaicInfo(const ColorDemosaicInfo& info) {
  return info.width > 1 && info.height > 1 && (info.algorithm == 0 || info.algorithm == 1) &&
         (info.xPhase == 0 || info.xPhase == 1) && info.yPhase >= 0 && info.yPhase <= 3;
}

bool ValidBalanceInfo(const ColorBalanceInfo& info) {
  return info.width > 1 && info.height > 1 && (info.algorithm == 0 || info.algorithm == 1) && info.left >= 0 &&
         info.right >= info.left && info.right <= info.width - 1 && info.bottom >= 0 && info.top >= info.bottom &&
         info.top <= info.height - 1 && info.operation >= 0 && info.operation <= 3;
}

uint64_t RegionSum(const WORD* plane, const ColorBalanceInfo& info) {
  uint64_t sum = 0;
  for (int64_t r = info.bottom; r <= info.top; ++r) {
    const WORD* row = plane + r * info.width;
    for (int64_t c = info.left; c <= info.right; ++c) sum += row[c];
  }
  return sum;
}

// Each value times factor, truncated and kept within 0 to 65535: a bright
// pixel balanced past the top reads white, not its low bits, and a negative
// or undefined product reads 0. With a finite factor every product is a
// number, so the clamp alone decides and the loop vectorises; the wider
// kernels give the same values.
void Scale(WORD* plane, int64_t count, float factor) {
  using KelvoUtility::TKelvoMath;
  if (!std::isfinite(factor)) {
    for (int64_t i = 0; i < count; ++i)
      plane[i] = static_cast<WORD>(
          TKelvoMath::keepWithinMinMax<unsigned int>(TKelvoMath::Cast2UInt(plane[i] * factor), 0, kLargestValue));
    return;
  }
  using TScale = int64_t (*)(uint16_t*, int64_t, float);
  const TScale kernel = KelvoUtility::WidestKernel<TScale>(
      {{KelvoUtility::TVectorLevel::Avx512, KelvoFilterDetail::BalanceScaleAvx512},
       {KelvoUtility::TVectorLevel::Avx2, KelvoFilterDetail::BalanceScaleAvx2}});
  int64_t i = kernel != nullptr ? kernel(plane, count, factor) : 0;
  for (; i < count; ++i) {
    const float product = TKelvoMath::keepWithinMinMax<float>(static_cast<float>(plane[i]) * factor, 0.0f,
                                                              static_cast<float>(kLargestValue));
    plane[i] = static_cast<WORD>(static_cast<int32_t>(product));
  }
}

unsigned int Balance(WORD* red, WORD* green, WORD* blue, float* relR, float* relB, const ColorBalanceInfo& info) {
  constexpr int kApplyGiven = 0, kComputeOnly = 1, kWeighted = 1;
  if (info.operation != kApplyGiven) {
    const uint64_t r = RegionSum(red, info), g = RegionSum(green, info), b = RegionSum(blue, info);
    if (r == 0 || b == 0) {
      *relR = 1.0f;
      *relB = 1.0f;
      return STATUS_DIVISION_BY_ZERO;
    }
    if (info.algorithm == kWeighted) {
      *relR = static_cast<float>(2.0 * static_cast<double>(g) / (3.0 * static_cast<double>(r)));
      *relB = static_cast<float>(2.0 * static_cast<double>(g) / (3.0 * static_cast<double>(b)));
    } else {
      *relR = static_cast<float>(g) / static_cast<float>(r);
      *relB = static_cast<float>(g) / static_cast<float>(b);
    }
    if (info.operation == kComputeOnly) return STATUS_SUCCESS;
  }
  const int64_t count = static_cast<int64_t>(info.width) * info.height;
  Scale(red, count, *relR);
  Scale(blue, count, *relB);
  return STATUS_SUCCESS;
}

}  // namespace

extern "C" {

unsigned int DemosaicImage(WORD* input, WORD* red, WORD* green, WORD* blue, ColorDemosaicInfo* info) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: input[%p ]  red[%p ]  green[%p ]  blue[%p ]  info[%p ]\n", static_cast<void*>(input),
              static_cast<void*>(red), static_cast<void*>(green), static_cast<void*>(blue), static_cast<void*>(info));
  call.Param(1, input != nullptr)
      .Param(2, red != nullptr)
      .Param(3, green != nullptr)
      .Param(4, blue != nullptr)
      .Param(5, info != nullptr)
      .Param(5, [&] { return ValidDemosaicInfo(*info); })
      .Act([&] {
        // The phase and background stay in the library's object, as every
        // later user finds them; the lock keeps another user's from mixing in.
        KelvoUtility::TAutoKelvoCriticalSection guard(RGBLock);
        RGB.SetPhase(info->xPhase, info->yPhase);
        RGB.SetBackground(info->background);
        if (info->algorithm == 0) {
          RGB.RGB2x2(info->width, info->height, input, red, green, blue);
        } else {
          RGB.RGB3x3(info->width, info->height, input, red, green, blue);
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetCYMGShift(int* xShift, int* yShift) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: xShift[%p ]  yShift[%p ]\n", static_cast<void*>(xShift), static_cast<void*>(yShift));
  call.NotInitialised()
      .Param(1, xShift != nullptr)
      .Param(2, yShift != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        const AcqData& acq = *Acquisition[call.Slot()];
        *xShift = acq.mDeltaX;
        *yShift = acq.mDeltaY;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  Xshift[ %d ]  Yshift[ %d ]\n", call.Code(), Out(xShift), Out(yShift));
}

unsigned int WhiteBalance(WORD* red, WORD* green, WORD* blue, float* relR, float* relB, ColorBalanceInfo* info) {
  // No trace: the call is made per displayed image.
  KELVO_CALL_FRAME(call);
  call.Param(1, red != nullptr)
      .Param(2, green != nullptr)
      .Param(3, blue != nullptr)
      .Param(4, relR != nullptr)
      .Param(5, relB != nullptr)
      .Param(6, info != nullptr)
      .Param(6, [&] { return ValidBalanceInfo(*info); })
      .Act([&] { return Balance(red, green, blue, relR, relB, *info); });
  return call.Code();
}

}  // extern "C"
