/*
 * Packs an acquisition setup configuration into 32-bit words and unpacks it again. Both directions
 * share one field list for words 5 to 18, so their order cannot drift apart; words 0 to 4 need
 * conversions and are written out in each function.
 */
#include "AMConfiguration.h"

#include <cstring>
#include <type_traits>

namespace {

// Words 5 to 18, in the order they travel; the float fields go as their bit
// patterns.
template <typename Words, typename Configuration>
void ForEachWordField(Words& w, Configuration& c) {
  // The constness of the word picks the direction: the const words of FromAMConfiguration are read
  // into the fields, writable ones are filled from them.
  auto move = [](auto& word, auto& field) {
    static_assert(sizeof(field) == sizeof(word), "every field travels as one 32-bit word");
    if constexpr (std::is_const_v<std::remove_reference_t<decltype(word)>>) {
      std::memcpy(&field, &word, sizeof(word));
    } else {
      std::memcpy(&word, &field, sizeof(word));
    }
  };
  move(w[5], c.mHeight);
  move(w[6], c.mWidth);
  move(w[7], c.mReadMode);
  move(w[8], c.mNoiseFilterMode);
  move(w[9], c.mAveragingMode);
  move(w[10], c.mCountConvertMode);
  move(w[11], c.mNoiseThreshold);
  move(w[12], c.mFrameAverageCount);
  move(w[13], c.mAveragingFactor);
  move(w[14], c.mSensitivity);
  move(w[15], c.mBaseline);
  move(w[16], c.mEMGain);
  move(w[17], c.mQuantumEfficiency);
  move(w[18], c.mAccumulations);
}

}  // namespace

TAMConfiguration ToAMConfiguration(const TAcquisitionSetupConfiguration& c) {
  TAMConfiguration out{};
  out.mWords[0] = c.mCompress ? 1u : 0u;
  out.mWords[1] = c.mMultiFile ? 1u : 0u;
  out.mWords[2] = c.mFilesPerDirectory;
  // Higher bits are dropped here: a size of 0x100000001 travels as 1.
  out.mWords[3] = static_cast<uint32_t>(c.mFileSize);
  out.mWords[4] = static_cast<uint32_t>(c.mSpoolFormat);
  ForEachWordField(out.mWords, c);
  return out;
}

TAcquisitionSetupConfiguration FromAMConfiguration(const TAMConfiguration& in) {
  TAcquisitionSetupConfiguration c;
  // Any nonzero word reads as true, although packing writes only 0 or 1.
  c.mCompress = in.mWords[0] != 0;
  c.mMultiFile = in.mWords[1] != 0;
  c.mFilesPerDirectory = in.mWords[2];
  c.mFileSize = in.mWords[3];
  c.mSpoolFormat = static_cast<int32_t>(in.mWords[4]);
  ForEachWordField(in.mWords, c);
  return c;
}
