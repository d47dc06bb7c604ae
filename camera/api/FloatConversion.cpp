#include "FloatConversion.h"

#include <cfloat>
#include <cmath>

#include "AcqData.h"
#include "AcquisitionMode.h"
#include "KelvoCpu.h"
#include "KelvoGeometry.h"
#include "KelvoVectorIntrinsics.h"
#include "PixelConvert.h"

namespace {

using KelvoUtility::TVectorLevel;

bool Finite(float value) { return value < FLT_MAX && value > -FLT_MAX; }

// A value of the types over x (10, 17) or over d, b and r. Each rule starts
// from 0, so a guarded rule whose guard fails delivers 0.
struct TRule {
  const TFloatConversion& c;

  float Counts(float x) const {
    switch (c.dataType) {
      case 10:
        return x > 0.0f && Finite(x) ? std::log10(x) : 0.0f;
      case 17: {
        if (!(c.exposure > 0.0f) || !Finite(x)) return 0.0f;
        const float perSecond = x / c.exposure * 1000.0f;
        return c.fastKinetics ? perSecond * 1000.0f : perSecond;
      }
      default:
        return x;
    }
  }

  float Referenced(float x, float b, float r) const {
    const float d = x - b;
    const float q = r != 0.0f ? d / r : 0.0f;
    const bool qUsable = q > 0.0f && Finite(q);
    switch (c.dataType) {
      case 2:
        return d;
      case 3:
        return static_cast<float>((1.0 - static_cast<double>(d) / static_cast<double>(r)) * 100.0);
      case 4:
      case 5:
        return 100.0f * d / r;
      case 6:
        return qUsable ? std::log10(1.0f / q) : 0.0f;
      case 7:
        return qUsable ? std::log(1.0f / q) : 0.0f;
      case 8:
        return qUsable ? 10.0f * std::log10(q) : 0.0f;
      case 9:
      case 15:
        return x * r;
      case 16:
        return c.referenceMean * d / r;
      case 18: {
        if (!(c.exposure > 0.0f) || !Finite(d)) return 0.0f;
        return d * (c.fastKinetics ? 1000000.0f : 1000.0f) / c.exposure;
      }
      default:
        return x;
    }
  }
};

enum class TNeeds { kNothing, kBackground, kReference, kBoth };

TNeeds NeedsOf(int dataType) {
  switch (dataType) {
    case 2:
    case 18:
      return TNeeds::kBackground;
    case 9:
    case 15:
      return TNeeds::kReference;
    case 3: case 4: case 5: case 6: case 7: case 8: case 16:
      return TNeeds::kBoth;
    default:
      return TNeeds::kNothing;
  }
}

// out[from, to) := in - background, each converted to float first: the rule
// itself, and the pixels around the vectors.
void Subtract(const int32_t* in, const int32_t* background, float* out, uint64_t from, uint64_t to) {
  for (uint64_t i = from; i < to; ++i) out[i] = static_cast<float>(in[i]) - static_cast<float>(background[i]);
}

// out[0, n) := in - background.
using TSubtractKernel = void (*)(const int32_t*, const int32_t*, float*, uint64_t);

void SubtractAll(const int32_t* in, const int32_t* background, float* out, uint64_t n) {
  Subtract(in, background, out, 0, n);
}

#if defined(__x86_64__)
// The same rule a vector at a time: the packed conversions round as the
// scalar ones do and the packed subtraction is the scalar one in each lane,
// so every width gives the same floats. The three streams (counts,
// background, output) are what limits it, so the output of a whole frame no
// one reads at once goes out with streaming stores.
template <bool Streaming>
void SubtractSse2(const int32_t* in, const int32_t* background, float* out, uint64_t n) {
  const KelvoPixel::TStreamedLines lines = KelvoPixel::StreamedLines(out, n, Streaming);
  uint64_t i = lines.begin;
  Subtract(in, background, out, 0, i);
  for (; i + 4 <= lines.end; i += 4) {
    const __m128 v = _mm_sub_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))),
                                _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(background + i))));
    if constexpr (Streaming)
      _mm_stream_ps(out + i, v);
    else
      _mm_storeu_ps(out + i, v);
  }
  Subtract(in, background, out, i, n);
}

template <bool Streaming>
__attribute__((target("avx2"))) void SubtractAvx2(const int32_t* in, const int32_t* background, float* out,
                                                  uint64_t n) {
  const KelvoPixel::TStreamedLines lines = KelvoPixel::StreamedLines(out, n, Streaming);
  uint64_t i = lines.begin;
  Subtract(in, background, out, 0, i);
  for (; i + 8 <= lines.end; i += 8) {
    const __m256 v =
        _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i))),
                      _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(background + i))));
    if constexpr (Streaming)
      _mm256_stream_ps(out + i, v);
    else
      _mm256_storeu_ps(out + i, v);
  }
  Subtract(in, background, out, i, n);
}

template <bool Streaming>
__attribute__((target("avx512f"))) void SubtractAvx512(const int32_t* in, const int32_t* background, float* out,
                                                      uint64_t n) {
  const KelvoPixel::TStreamedLines lines = KelvoPixel::StreamedLines(out, n, Streaming);
  uint64_t i = lines.begin;
  Subtract(in, background, out, 0, i);
  for (; i + 16 <= lines.end; i += 16) {
    const __m512 v = _mm512_sub_ps(_mm512_cvtepi32_ps(_mm512_loadu_si512(in + i)),
                                   _mm512_cvtepi32_ps(_mm512_loadu_si512(background + i)));
    if constexpr (Streaming)
      _mm512_stream_ps(out + i, v);
    else
      _mm512_storeu_ps(out + i, v);
  }
  Subtract(in, background, out, i, n);
}

template <bool Streaming>
TSubtractKernel WidestSubtract() {
  return KelvoUtility::WidestKernel<TSubtractKernel>({{TVectorLevel::Avx512, SubtractAvx512<Streaming>},
                                                      {TVectorLevel::Avx2, SubtractAvx2<Streaming>},
                                                      {TVectorLevel::Sse2, SubtractSse2<Streaming>},
                                                      {TVectorLevel::Portable, SubtractAll}});
}
#endif

// The background subtraction with the processor's widest kernel, chosen
// once for all the images of a series.
TSubtractKernel SubtractKernel([[maybe_unused]] bool streaming) {
#if defined(__x86_64__)
  return streaming ? WidestSubtract<true>() : WidestSubtract<false>();
#else
  return SubtractAll;
#endif
}

}  // namespace

uint64_t FloatImagePixels(const AcqData& acq) {
  int64_t sum = 0;
  for (int32_t i = 0; acq.sub_images != nullptr && i < acq.no_subimages; ++i) {
    const TSubImage& s = acq.sub_images[i];
    const int64_t bins = int64_t{s.vertical_bin} * s.horizontal_bin;
    if (bins == 0) continue;
    sum += (int64_t{s.right} - s.left + 1) * (int64_t{s.top} - s.bottom + 1) / bins;
  }
  return sum > 0 ? static_cast<uint64_t>(sum) : 0;
}

uint64_t FloatImageCount(const AcqData& acq) {
  int32_t count = 1;
  if (acq.mode == kAcqModeKineticSeries || acq.mode == kAcqModeTimeDelayedIntegration ||
      (acq.mode == kAcqModeFrameTransfer && acq.FrameTransferAcqMode == 1)) {
    count = acq.number_in_series;
  } else if (acq.mode == kAcqModeFastKinetics) {
    count = acq.FKTracks;
  }
  return count > 0 ? static_cast<uint64_t>(count) : 0;
}


void ConvertSignal(const TFloatConversion& c, const int32_t* in, float* out, uint64_t size) {
  const TNeeds needs = NeedsOf(c.dataType);
  const uint64_t p = c.pixels;
  const bool background = c.background != nullptr && c.backgroundCount == p;
  const bool reference = c.reference != nullptr && c.referenceCount == p;
  const bool held = p != 0 && ((needs != TNeeds::kBackground && needs != TNeeds::kBoth) || background) &&
                    ((needs != TNeeds::kReference && needs != TNeeds::kBoth) || reference);
  // N × P cannot wrap: both come from 32-bit settings.
  const uint64_t end = c.images * p < size ? c.images * p : size;
  // An output this large is not read back from the cache before it leaves
  // it, unless a rule below reads it back at once.
  const bool large = size * sizeof(float) >= KelvoPixel::kStreamingBytes;
  // The background-corrected counts, the commonest type, in one pass.
  if (c.dataType == 2 && held) {
    const TSubtractKernel subtract = SubtractKernel(large);
    for (uint64_t start = 0; start < end; start += p)
      subtract(in + start, c.background, out + start, end - start < p ? end - start : p);
    KelvoPixel::Copy(in + end, in + size, out + end, large);
    if (large) KelvoPixel::FenceStreams();
    return;
  }
  const bool ruled = c.dataType == 10 || c.dataType == 17 || (needs != TNeeds::kNothing && held);
  KelvoPixel::Copy(in, in + size, out, large && !ruled);
  if (large && !ruled) KelvoPixel::FenceStreams();
  const TRule rule{c};
  if (needs == TNeeds::kNothing) {
    if (c.dataType == 10 || c.dataType == 17)
      for (uint64_t i = 0; i < size; ++i) out[i] = rule.Counts(out[i]);
    return;
  }
  if (!held) return;
  for (uint64_t start = 0; start < end; start += p) {
    const uint64_t n = end - start < p ? end - start : p;
    float* image = out + start;
    for (uint64_t i = 0; i < n; ++i) {
      const float b = background ? static_cast<float>(c.background[i]) : 0.0f;
      const float r = reference ? static_cast<float>(c.reference[i]) : 0.0f;
      image[i] = rule.Referenced(image[i], b, r);
    }
  }
}
