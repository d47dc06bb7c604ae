// Settings of an attached spectrograph of the maker's family, as carried in
// an image header. The fields are the record: the export writers read them
// directly. Texts hold at most 31 characters (the serial 19); the blaze and
// model texts cannot contain a space or a line feed.
#ifndef KELVO_IMAGE_TCORVELLASAVE_H
#define KELVO_IMAGE_TCORVELLASAVE_H

#include <cstdint>
#include <istream>
#include <ostream>

class TCorvellaSave {
public:
  static constexpr std::uint32_t cmTextLength = 32;
  static constexpr std::uint32_t cmSerialLength = 20;

  TCorvellaSave() { SetDefaults(); }
  TCorvellaSave(const TCorvellaSave&) = default;
  TCorvellaSave& operator=(const TCorvellaSave&) = default;
  void SetDefaults();

  std::int32_t IsActive;
  std::int32_t WavePresent;
  float Wave;
  std::int32_t GratPresent;
  std::int32_t GratIndex;
  float GratLines;
  char GratBlaze[cmTextLength];
  char Model[cmTextLength];
  std::int32_t SlitPresent[4];
  float SlitWidth[4];
  std::int32_t FlipperPresent[2];
  std::int32_t FlipperPort[2];
  std::int32_t FilterPresent;
  std::int32_t FilterIndex;
  char FilterString[cmTextLength];
  std::int32_t AccessoryPresent;
  std::int32_t PortState[4];
  // Carried just before the model text since record 1.1; its meaning is the
  // spectrograph's.
  std::int32_t PreModelValue;
  char Serial[cmSerialLength];

  friend std::ostream& operator<<(std::ostream& os, const TCorvellaSave& save);
  friend std::istream& operator>>(std::istream& is, TCorvellaSave& save);
};

#endif
