// Multi-channel files written by the camera library's own writer, for the
// reader's tests, its peer check, its benchmark and its fuzz seeds.
#ifndef KELVO_SIM_KMFSERIES_KMFREADERFIXTURES_H
#define KELVO_SIM_KMFSERIES_KMFREADERFIXTURES_H

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "KmfFile.h"
#include "TNimboImage.h"

namespace KmfReaderFixtures {

// Value k of frame f (from 0): distinct in every frame and source.
inline float PixelValue(int source, std::uint32_t frame, std::uint32_t k) {
  // Source 2, frame 1, k 5 gives 200000 + 1000 + 5 + 0.25 = 201005.25. Values stay distinct while
  // k is below 1000 and the frame below 100; from there on one field runs into the next. The
  // quarter is exact in a float at this size and shows up any conversion to integers.
  return static_cast<float>(source * 100000 + static_cast<int>(frame) * 1000 + static_cast<int>(k)) + 0.25f;
}

inline std::unique_ptr<TNimboImage> MakeSeries(int source, TKelvoRect rect, int subImages, const TSubImage* subs,
                                               std::uint32_t frames) {
  auto image = std::make_unique<TNimboImage>(rect, subImages, subs, frames, false, true, DataStore::PixelFloat);
  const std::uint32_t length = static_cast<std::uint32_t>(image->GetDataLength());
  for (std::uint32_t f = 0; f < frames; ++f) {
    // The image numbers its frames from 1, PixelValue from 0. Each frame obtained for writing is
    // released again before the next.
    float* pixels = image->ObtainWriteImagePtr(f + 1);
    for (std::uint32_t k = 0; k < length; ++k) pixels[k] = PixelValue(source, f, k);
    image->ReleaseImagePtr(f + 1);
  }
  return image;
}

// Signal: 8 x 4 pixels, one sub-image, 3 frames with time stamps and tick
// counts; Background: the same sensor in two binned sub-images, 2 frames.
struct SignalBackground {
  // Both images stay owned here; Bytes only lends them to the writer.
  std::unique_ptr<TNimboImage> signal;
  std::unique_ptr<TNimboImage> background;

  SignalBackground() {
    const TSubImage whole{1, 4, 8, 1, 1, 1};
    signal = MakeSeries(0, TKelvoRect(1, 4, 8, 1), 1, &whole, 3);
    signal->SetStoreType(0);
    signal->SetHead(7);
    signal->SetExposureTime(0.25f);
    signal->SetKineticCycleTime(0.5f);
    signal->SetReadPattern(4);
    signal->SetMode(3);
    signal->SetTriggerSource(10);
    signal->SetHeadModel("DU970P");
    signal->SetFilename("/data/run1.kmf");
    signal->SetSWVersionEx(4, 33, 30001, 0);
    signal->SetTime(1700000000);
    signal->SetEMRealGain(12345);
    // 16 is the length of the text without its terminator.
    signal->GetUserText().SetText("calibration lamp", 16);
    for (std::uint32_t f = 1; f <= 3; ++f) signal->SetImageTime(f, 100 * f);
    signal->SetMetaData(1);
    signal->CreateMetaData(3, true);
    signal->SetImageTicks(1, 1000);
    // Does not fit in 32 bits, so a reader that narrows tick counts gets this frame wrong.
    signal->SetImageTicks(2, 5000000000ull);
    signal->SetImageTicks(3, 1000 + 20000000);
    // At 100 ns a tick, frame 3 lies 20000000 ticks, or 2 s, after frame 1. Its count is below
    // that of frame 2, so the ticks do not rise steadily.
    signal->SetTickInterval(100.0);  // 10 MHz
    // A reference into the image, so the assignments below change the image itself.
    TICCDSave& iccd = signal->GetICCDSave();
    iccd.GateWidth = 1000;
    iccd.GateDelay = 25000;
    iccd.GateMode = 7;
    iccd.OutEnabled[1] = 1;
    iccd.OutPolarity[1] = 1;
    // Also beyond 32 bits, and set on another output than the enabled one.
    iccd.OutWidth[2] = 4000000000000ull;
    iccd.DelayStepCoeff1 = 2.5;
    signal->SetXType(2, nullptr);
    signal->SetXCalConstants(500.0, 0.5, 0.0, 0.0);
    signal->SetZCalConstants(1.0, 2.0, 0.0, 0.0);

    // The first part takes rows 1 to 2 with binning factors of 1, the second rows 3 to 4 with
    // factors of 2, so the two differ in layout within one frame.
    const TSubImage parts[2] = {{1, 2, 8, 1, 1, 1}, {1, 4, 8, 3, 2, 2}};
    background = MakeSeries(2, TKelvoRect(1, 4, 8, 1), 2, parts, 2);
    background->SetStoreType(1);
    background->SetMode(5);
    background->SetKineticCycleTime(0.125f);
  }

  std::string Bytes() const {
    // The position in the array is the source number: signal in 0, background in 2, matching the
    // source passed to MakeSeries. Sources without an image are null.
    TNimboImage* sources[KmfFile::cmSources] = {signal.get(), nullptr, background.get(), nullptr, nullptr};
    std::ostringstream os;
    KmfFile::WriteFile(os, sources);
    return os.str();
  }
};

// A single-source file of frames x (width x height) float pixels.
inline std::string SeriesFile(int width, int height, std::uint32_t frames) {
  // The one sub-image covers the whole sensor, counted from 1, without binning.
  const TSubImage whole{1, height, width, 1, 1, 1};
  std::unique_ptr<TNimboImage> image = MakeSeries(0, TKelvoRect(1, height, width, 1), 1, &whole, frames);
  std::ostringstream os;
  KmfFile::WriteFile(os, *image, 0);
  return os.str();
}

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps the bytes free of newline translation, and an existing file is replaced.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so it gives false as well.
  return static_cast<bool>(file);
}

}  // namespace KmfReaderFixtures

#endif
