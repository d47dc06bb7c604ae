// Every query of the reader library, asked of whatever file is loaded: the
// byte-array and the file targets both end with it. Each call must answer
// with a result code, without reading or writing past the buffers given.
#ifndef KELVO_KMFREADER_FUZZ_KTKMFQUERIES_H
#define KELVO_KMFREADER_FUZZ_KTKMFQUERIES_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "ktkmfio.h"

namespace ktkmffuzz {

// Each property of a source that is present is asked into text buffers of
// every size from 0 to two past its length, up to this.
constexpr unsigned int kSmallText = 24;

// Property names the reader knows, numbered where it takes a number, and a
// few it must refuse.
constexpr const char* kPropertyNames[] = {
    "UserText", "HeadModel", "FileName", "FormattedTime", "Metadata1", "Metadata0", "Metadata4294967296",
    "HighPrecisionTimeStamp1", "HighPrecisionTimeStamp0", "TimeStamp1", "SubImageLeft1", "SubImageBottom1",
    "SubImageRight2", "SubImageTop1", "SubImageHBin1", "SubImageVBin1", "ImageLeft", "ImageHBin", "ImageBottom",
    "XAxisUnit", "XAxisType", "YAxisUnit", "YAxisType", "ZAxisUnit", "ZAxisType", "ExposureTime",
    "KineticCycleTime", "Temperature", "UnstabalizedTemperature", "ReadPattern", "ReadPatternFullName",
    "Mode", "ModeFullName", "TriggerSource", "TriggerSourceFullName", "Operation", "GateMode", "GateWidth",
    "GateDelay", "GateWidthStep", "GateDelayStep", "EMRealGain", "PreAmplifierGain", "Threshold1",
    "Threshold4", "NumberThresholds", "NumberImages", "NumberSubImages", "FrameCount", "SWVersion",
    "SWVersionEx", "Serial", "DetectorFormatX", "DetectorFormatZ", "IsPhotonCountingEnabled",
    "IsCountConvert", "CountConvertMode", "DetectionWavelength", "Sensitivity", "SINumberSubFrames",
    "SIDisplacement", "OutputAEnabled", "OutputCWidth", "NoiseFilter", "AveragingFilterMode",
    "AveragingFactor", "BaselineClamp", "BaselineOffset", "StoreType", "DataType", "FlipX", "FlipY",
    "VerticalShiftSpeed", "VerticalClockAmp", "PixelReadOutTime", "IntegrationCycleTime",
    "NumberIntegrations", "NumberPulses", "ShutterDelay", "TriggerLevel", "CentreRow", "RowOffset",
    "TrackHeight", "PreScan", "ClockFrequency", "Software", "Version", "",
    "Unknown", "metadata1", "SubImageLeft", "SubImageLeft99999999999"};

inline void QueryLoadedFile() {
  int loaded = 0;
  KTKMF_IsLoaded(&loaded);
  KTKMF_IsLoaded(nullptr);
  for (int e = KTKMF_File; e <= KTKMF_KelvoImage + 1; ++e) {
    unsigned int high = 0, low = 0;
    KTKMF_GetStructureVersion(static_cast<KTKMF_StructureElement>(e), &high, &low);
  }
  for (int s = KTKMF_Signal; s <= KTKMF_Source + 1; ++s) {
    const auto source = static_cast<KTKMF_DataSource>(s);
    int present = 0;
    KTKMF_IsDataSourcePresent(source, &present);
    long long position = 0;
    KTKMF_GetDataStartBytePosition(source, &position);

    unsigned int subImages = 0;
    if (KTKMF_GetNumberSubImages(source, &subImages) == KTKMF_SUCCESS) {
      // Every sub-image, one past the last and the unsigned wrap of 0 - 1.
      const unsigned int last = subImages < 64 ? subImages + 1 : 64;
      for (unsigned int i = 0; i <= last; ++i) {
        unsigned int v[6] = {};
        KTKMF_GetSubImageInfo(source, i, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
      }
      unsigned int v[6] = {};
      KTKMF_GetSubImageInfo(source, 0xFFFFFFFFu, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    }

    for (const char* name : kPropertyNames) {
      KTKMF_PropertyType type = KTKMF_TypeU8;
      KTKMF_GetPropertyType(source, name, &type);
      char whole[256];
      if (KTKMF_GetPropertyValue(source, name, whole, sizeof whole) != KTKMF_SUCCESS || present == 0) continue;
      // Each size in a heap array of exactly that size, so one byte written
      // or read past it shows.
      const std::size_t length = strnlen(whole, sizeof whole);
      for (unsigned int size = 0; size <= length + 2 && size <= kSmallText; ++size) {
        std::unique_ptr<char[]> text(new char[size == 0 ? 1 : size]);
        KTKMF_GetPropertyValue(source, name, text.get(), size);
      }
    }

    for (int axis = KTKMF_CalibX; axis <= KTKMF_CalibZ + 1; ++axis)
      for (int pixel : {-1, 0, 1, 1 << 30}) {
        double value = 0;
        KTKMF_GetPixelCalibration(source, static_cast<KTKMF_CalibrationAxis>(axis), pixel, &value);
      }

    unsigned int pixels = 0, frames = 0;
    if (KTKMF_GetFrameSize(source, &pixels) != KTKMF_SUCCESS) continue;
    if (KTKMF_GetNumberFrames(source, &frames) != KTKMF_SUCCESS) continue;
    // Frames of a size the file claims but cannot hold were refused at
    // loading; keep the buffers small all the same. Buffers of exactly the
    // size asked for, and one float short, which must be refused.
    if (pixels == 0 || frames == 0 || pixels > (1u << 16) || frames > 64 || pixels * frames > (1u << 18)) continue;
    const std::size_t all = static_cast<std::size_t>(pixels) * frames;
    for (std::size_t length : {all, all - 1}) {
      std::vector<float> buffer(length + (length == 0 ? 1 : 0));
      KTKMF_GetAllFrames(source, buffer.data(), static_cast<unsigned int>(length));
    }
    for (unsigned int length : {pixels, pixels - 1}) {
      std::vector<float> buffer(length + (length == 0 ? 1 : 0));
      for (unsigned int index : {0u, frames - 1, frames}) KTKMF_GetFrame(source, index, buffer.data(), length);
    }
  }
}

}  // namespace ktkmffuzz

#endif
