// The private information tags that both TIFF writers (the export and the
// spooler's greyscale writer) put in their image directories: their numbers,
// their field types and their order. Described once here so the two writers,
// and whatever reads their files, cannot drift apart.
#ifndef KELVO_EXPORT_TIFFPRIVATETAGS_H
#define KELVO_EXPORT_TIFFPRIVATETAGS_H

#include <array>
#include <cstdint>

namespace TiffPrivateTag {

constexpr std::uint16_t kAcquisitionMode = 0x1309;
constexpr std::uint16_t kTriggerMode = 0x130A;
constexpr std::uint16_t kExposureTime = 0x130C;
// The export puts the header's delay here; the spooler's writer the
// accumulate cycle time.
constexpr std::uint16_t kDelay = 0x130D;
constexpr std::uint16_t kAccumulateCycleTime = 0x130E;
constexpr std::uint16_t kKineticCycleTime = 0x1311;
constexpr std::uint16_t kPixelReadoutTime = 0x1312;
constexpr std::uint16_t kVerticalShiftSpeed = 0x1329;

}  // namespace TiffPrivateTag

namespace TiffFieldType {

constexpr std::uint16_t kByte = 1;
constexpr std::uint16_t kAscii = 2;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kRational = 5;
constexpr std::uint16_t kFloat = 11;
constexpr std::uint16_t kDouble = 12;

}  // namespace TiffFieldType

namespace TiffPrivateTag {

struct TInformationTag {
  std::uint16_t tag;
  std::uint16_t type;
};

// The eight in tag order: the two mode codes as bytes, the times and the
// vertical shift speed as floats.
constexpr std::array<TInformationTag, 8> kInformationTags = {{
    {kAcquisitionMode, TiffFieldType::kByte},
    {kTriggerMode, TiffFieldType::kByte},
    {kExposureTime, TiffFieldType::kFloat},
    {kDelay, TiffFieldType::kFloat},
    {kAccumulateCycleTime, TiffFieldType::kFloat},
    {kKineticCycleTime, TiffFieldType::kFloat},
    {kPixelReadoutTime, TiffFieldType::kFloat},
    {kVerticalShiftSpeed, TiffFieldType::kFloat},
}};

// The values of the eight, in the order of kInformationTags.
using TInformationValues = std::array<double, kInformationTags.size()>;

}  // namespace TiffPrivateTag

#endif
