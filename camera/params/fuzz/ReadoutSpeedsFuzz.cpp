// The scan of a head's pattern file for its readout speeds
// (AcqData::ChannelSpeeds and ReadSpeedsFromPatternFile) fed arbitrary file
// contents. Byte 0 picks the pattern file's name, which decides how the scan
// runs: with or without the conventional (-HR) entries, sorted or in file
// order, and the section key it looks for.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "AcqData.h"
#include "KelvoFuzzFiles.h"

namespace {

const char* const kNames[] = {"head_1C.pat", "head_1H.pat", "head_1A.pat", "head_2N.pat",
                              "head_2Z.pat", "head_3P.pat", "head_4P.pat", "head_4Z.pat"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = KelvoFuzz::ScratchDir("readout_speeds_fuzz");
  if (size < 1) return 0;
  const std::string path = dir + kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  if (!KelvoFuzz::WriteInput(path, data + 1, size - 1)) return 0;
  AcqData acq;
  std::snprintf(acq.mDetectorINI, sizeof acq.mDetectorINI, "%sdetector.ini", dir.c_str());
  int count = 0, bits = 0;
  float speeds[ADChannel::kMaxSpeeds] = {};
  acq.ChannelSpeeds(path.c_str(), &count, speeds, &bits);
  std::remove(path.c_str());
  return 0;
}
