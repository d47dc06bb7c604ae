// Settings of a spectrograph of another maker, as carried in an image header.
// The four settings are only carried; the serial and the iris values travel
// in the file's XML footer, not in the record.
#ifndef KELVO_IMAGE_TSPECTROGRAPHSAVE_H
#define KELVO_IMAGE_TSPECTROGRAPHSAVE_H

#include <cstdint>
#include <istream>
#include <ostream>

class TSpectrographSave {
public:
  static constexpr std::uint32_t cmTextLength = 32;
  static constexpr std::uint32_t cmSerialLength = 20;

  TSpectrographSave() { SetDefaults(); }
  TSpectrographSave(const TSpectrographSave&) = default;
  TSpectrographSave& operator=(const TSpectrographSave&) = default;
  void SetDefaults();

  std::int32_t IsActive;
  float Setting1;
  float Setting2;
  float Setting3;
  float Setting4;
  char Description[cmTextLength];
  char Serial[cmSerialLength];
  std::int32_t DirectIrisPresent;
  std::int32_t SideIrisPresent;
  std::int32_t DirectIrisPosition;
  std::int32_t SideIrisPosition;

  friend std::ostream& operator<<(std::ostream& os, const TSpectrographSave& save);
  friend std::istream& operator>>(std::istream& is, TSpectrographSave& save);
};

#endif
