// The pixel types the software filters are built for: unsigned 16-bit and
// 32-bit during acquisitions, signed 32-bit for post-processing.
#include "AveragingFilters.h"
#include "NoiseReductionFilter.h"
#include "PostProcess.h"

template class TRecursiveFilter<uint16_t>;
template class TRecursiveFilter<uint32_t>;
template class TRecursiveFilter<int32_t>;
template class TFrameAverageFilter<uint16_t>;
template class TFrameAverageFilter<uint32_t>;
template class TFrameAverageFilter<int32_t>;
template class TCountConvertFilter<uint16_t>;
template class TCountConvertFilter<uint32_t>;
template class TCountConvertFilter<int32_t>;
template class TNoiseReductionFilter<uint16_t>;
template class TNoiseReductionFilter<uint32_t>;
template class TNoiseReductionFilter<int32_t>;
template class TPostProcess<uint16_t>;
template class TPostProcess<uint32_t>;
template class TPostProcess<int32_t>;
