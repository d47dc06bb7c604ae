/*
 * Moves single numbered values between caller buffers and the in-memory image of a camera head's
 * EEPROM. Read and Write both end in Transfer, which differs only in copy direction; it looks the
 * id up in the text table, then the byte table, then a switch for the remaining kinds. Writes
 * change the shared image alone, and Flush later sends that image and its calibration points to
 * the chip. The point count (id 40) has to be written before the point arrays (ids 41 to 45),
 * because it sets how many bytes they move.
 */
#include "GatrixEEPROMPropertyWrapper.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "EEGatrixData.h"

namespace {

// Property ids of the text fields (2 to 14 and 24 to 32, 37).
struct TextId {
  int id;
  EEGatrixData::TextField field;
};
constexpr TextId kTextIds[] = {
    {2, EEGatrixData::IdString},      {3, EEGatrixData::SoftwareVersion},  {4, EEGatrixData::InstrumentSerial},
    {5, EEGatrixData::DateOfManufacture}, {6, EEGatrixData::DateOfChange}, {7, EEGatrixData::Operator},
    {8, EEGatrixData::HeadPrefix},    {9, EEGatrixData::HeadModel},        {10, EEGatrixData::Sensor},
    {12, EEGatrixData::Grade},        {13, EEGatrixData::Features},        {14, EEGatrixData::SensorSerial},
    {24, EEGatrixData::TubeDiameter}, {25, EEGatrixData::GateWidth},       {26, EEGatrixData::TubeOption},
    {27, EEGatrixData::Photocathode}, {28, EEGatrixData::Phosphor},        {29, EEGatrixData::PalVersion},
    {30, EEGatrixData::GaterVersion}, {31, EEGatrixData::DdgVersion},      {32, EEGatrixData::PldVersion},
    {37, EEGatrixData::Headboard},
};

struct ByteId {
  int id;
  EEGatrixData::ByteField field;
};
constexpr ByteId kByteIds[] = {
    {11, EEGatrixData::CoolerType}, {18, EEGatrixData::FrameTransfer}, {19, EEGatrixData::PhotonCounting},
    {22, EEGatrixData::SlowReadout}, {23, EEGatrixData::Nimo},         {33, EEGatrixData::Tessaline},
    {34, EEGatrixData::GenII},      {35, EEGatrixData::Filmless},      {36, EEGatrixData::DdgPresent},
    {38, EEGatrixData::DirectGate},
};

// Texts travel up to their terminator, at most 20 characters; the rest of
// the field is zeroed, terminator included.
void CopyPropertyText(char* to, const char* from) {
  // The bounded length lets a full 20-character text arrive without a terminator. At least one
  // zero always follows: "3.12" copies 4 characters and clears the other 17 of the 21 bytes, so no
  // tail of a longer earlier text survives.
  const size_t length = strnlen(from, EEGatrixData::kTextLength);
  std::memcpy(to, from, length);
  std::memset(to + length, 0, EEGatrixData::kTextLength + 1 - length);
}

void Move(void* image, void* buffer, size_t size, bool toImage) {
  if (toImage)
    std::memcpy(image, buffer, size);
  else
    std::memcpy(buffer, image, size);
}

}  // namespace

int TGatrixEEPROMPropertyWrapper::Read(int id, void* buffer) { return Transfer(id, buffer, false); }

int TGatrixEEPROMPropertyWrapper::Write(int id, const void* buffer) {
  // Transfer only reads the buffer when it moves a value into the image.
  return Transfer(id, const_cast<void*>(buffer), true);
}

int TGatrixEEPROMPropertyWrapper::Transfer(int id, void* buffer, bool toImage) {
  // Validity is tested before the id, so an invalid image answers 2 even for an unknown id.
  if (mImage == nullptr || !mImage->IsValid()) return 2;
  if (id < 1 || id > 46 || buffer == nullptr) return 1;
  EEGatrixData& image = *mImage;
  for (const TextId& text : kTextIds) {
    if (text.id != id) continue;
    if (toImage)
      CopyPropertyText(image.Text(text.field), static_cast<const char*>(buffer));
    else
      CopyPropertyText(static_cast<char*>(buffer), image.Text(text.field));
    return 0;
  }
  for (const ByteId& byte : kByteIds) {
    if (byte.id == id) {
      Move(&image.Byte(byte.field), buffer, 1, toImage);
      return 0;
    }
  }
  switch (id) {
    case 1:
      Move(&image.Marker(), buffer, 1, toImage);
      return 0;
    case 15:
      // One copy covers width and height because they are neighbours in the float array. Ids 16
      // and 17 rely on the enum order in the same way, so new fields must not be put between them.
      Move(&image.Float(EEGatrixData::PixelWidth), buffer, 2 * sizeof(float), toImage);
      return 0;
    case 16:
      Move(&image.Int(EEGatrixData::ImageColumns), buffer, 2 * sizeof(int32_t), toImage);
      return 0;
    case 17:
      Move(&image.Int(EEGatrixData::Dummy1), buffer, 4 * sizeof(int32_t), toImage);
      return 0;
    case 20:
      Move(&image.Int(EEGatrixData::RegisterSize), buffer, sizeof(int32_t), toImage);
      return 0;
    case 21:
      Move(&image.Int(EEGatrixData::SlowFactor), buffer, sizeof(int32_t), toImage);
      return 0;
    case 39:
      if (toImage)
        CopyPropertyText(image.TableMarker(), static_cast<const char*>(buffer));
      else
        CopyPropertyText(static_cast<char*>(buffer), image.TableMarker());
      return 0;
    case 40: {
      int32_t count = image.PointCount();
      if (!toImage) {
        std::memcpy(buffer, &count, sizeof count);
        return 0;
      }
      std::memcpy(&count, buffer, sizeof count);
      // The count field of the chip admits up to 254 points; the arrays
      // follow the count so that ids 41 to 45 never reach past them.
      if (count < 0 || count > 254) return 1;
      // Resizes the point arrays as well, so from here on ids 41 to 45 expect buffers for the new
      // count.
      image.SetPointCount(count);
      return 0;
    }
    case 46: {
      // All 0 before the first fit.
      std::vector<double>& fitted = image.Coefficients();
      // The vector is empty until a fit has run; it needs three elements before either copy
      // direction can use its storage.
      fitted.resize(3, 0.0);
      Move(fitted.data(), buffer, 3 * sizeof(double), toImage);
      return 0;
    }
    // Reached by 41 to 45 alone, since every other id from 1 to 46 is in a table or has a case. An
    // id removed from those would land here and index outside the five arrays.
    default: {  // 41 to 45: p1 to p5 of every point
      std::vector<float>& points = image.Points(id - 41);
      const size_t count = static_cast<size_t>(image.PointCount());
      if (points.size() < count) points.resize(count, 0.0f);
      Move(points.data(), buffer, count * sizeof(float), toImage);
      return 0;
    }
  }
}

int TGatrixEEPROMPropertyWrapper::Flush() {
  if (mImage == nullptr) return 1;
  // Both writes are attempted, even when the first one fails, and the results are combined at the
  // end.
  const int written = mImage->WriteToEEPROM();
  // Copies: the refit replaces the image's arrays.
  const int count = mImage->PointCount();
  std::vector<float> p[5];
  for (int j = 0; j < 5; ++j) {
    p[j] = mImage->Points(j);
    p[j].resize(static_cast<size_t>(count), 0.0f);
  }
  // The table's capacity is checked in this call: a count of 200 is accepted by id 40 but refused
  // here with 1.
  const int table = mImage->WriteValues(p[0].data(), p[1].data(), p[2].data(), p[3].data(), p[4].data(), count);
  // A singular fit (-1) is no write failure.
  return written == 1 || table == 1 ? 1 : 0;
}

int TGatrixEEPROMPropertyWrapper::Version(int* major, int* minor) {
  if (mImage == nullptr || !mImage->IsValid()) return 2;
  if (major == nullptr || minor == nullptr) return 1;
  char text[EEGatrixData::kTextLength + 1];
  CopyPropertyText(text, mImage->Text(EEGatrixData::SoftwareVersion));
  char* point = std::strchr(text, '.');
  // Cutting at the point is done on the local copy, so the image keeps its text. "4.12" gives 4
  // and 12, "4" gives 4 and 0, and "4.05" gives a minor number of 5.
  if (point != nullptr) *point = '\0';
  *major = std::atoi(text);
  *minor = point != nullptr ? std::atoi(point + 1) : 0;
  return 0;
}
