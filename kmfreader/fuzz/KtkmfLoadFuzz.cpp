// Feeds arbitrary bytes to the byte-array load in both access modes and asks
// the loaded file for its frames and properties: every call must answer with
// a result code, without reading out of bounds, leaking or allocating without
// limit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ktkmfio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 0xFFFFFFFFu) return 0;
  // A copy of exactly size bytes, so a read past the caller's array shows.
  const std::vector<std::uint8_t> bytes(data, data + size);
  for (KTKMF_ReadMode mode : {KTKMF_ReadAll, KTKMF_ReadHeaderOnly}) {
    KTKMF_SetFileAccessMode(mode);
    if (KTKMF_ReadFromByteArray(bytes.data(), static_cast<unsigned int>(size)) == KTKMF_LOAD_FAILED) continue;
    KTKMF_SetFileAccessMode(KTKMF_ReadAll);
    for (int s = KTKMF_Signal; s <= KTKMF_Source; ++s) {
      const auto source = static_cast<KTKMF_DataSource>(s);
      unsigned int pixels = 0, frames = 0, high = 0, low = 0;
      if (KTKMF_GetFrameSize(source, &pixels) != KTKMF_SUCCESS) continue;
      KTKMF_GetNumberFrames(source, &frames);
      KTKMF_GetStructureVersion(KTKMF_CalibImage, &high, &low);
      // Frames of a size the file claims but cannot hold were refused at
      // loading; keep the buffers small all the same.
      if (pixels <= (1u << 16) && frames <= 64 && pixels * frames <= (1u << 18)) {
        std::vector<float> buffer(static_cast<std::size_t>(pixels) * frames + 1);
        KTKMF_GetAllFrames(source, buffer.data(), static_cast<unsigned int>(buffer.size()));
        if (frames) KTKMF_GetFrame(source, frames - 1, buffer.data(), pixels);
      }
      char text[64];
      for (const char* name : {"UserText", "HeadModel", "FileName", "FormattedTime", "Metadata1",
                               "HighPrecisionTimeStamp1", "SubImageLeft1", "XAxisUnit", "ZAxisType"})
        KTKMF_GetPropertyValue(source, name, text, sizeof text);
      double value = 0;
      KTKMF_GetPixelCalibration(source, KTKMF_CalibX, 1, &value);
    }
  }
  KTKMF_CloseFile();
  return 0;
}
