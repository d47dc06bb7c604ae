// Calibration of the three axes of an image: X (sensor columns, typically a
// wavelength), Y (the data values) and Z (sensor rows). Each axis has a type
// code with its name, a unit code and the four coefficients of a cubic
// polynomial in the pixel number. Also the calibration record of the
// multi-channel file.
#ifndef KELVO_IMAGE_TCALIBIMAGEDATA_H
#define KELVO_IMAGE_TCALIBIMAGEDATA_H

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

class TKmfDataXML;

class TCalibImageData {
public:
  // Longest axis type text a record may carry.
  static constexpr std::int64_t cmMaxTypeText = 65535;
  static float mDefaultPixelLength;
  static float mDefaultPixelHeight;

  TCalibImageData();
  TCalibImageData(const TCalibImageData&) = default;
  TCalibImageData& operator=(const TCalibImageData&) = default;

  // The element "TCalibImageData" holds no values: the calibration travels
  // in the record.
  int BuildXMLDataStructure(TKmfDataXML& xml);
  int ReadXMLDataStructure(TKmfDataXML& xml);

  std::uint32_t GetCalibVersionHigh() const { return mVersionHigh; }
  std::uint32_t GetCalibVersionLow() const { return mVersionLow; }
  int GetXInWavelength() const { return mXInWavelength; }
  void SetXInWavelength(int on) { mXInWavelength = on; }

  friend std::ostream& operator<<(std::ostream& os, TCalibImageData& data);
  friend std::istream& operator>>(std::istream& is, TCalibImageData& data);

protected:
  std::uint8_t mXType = 0;
  std::uint8_t mXUnit = 0;
  std::uint8_t mYType = 0;
  std::uint8_t mYUnit = 0;
  std::uint8_t mZType = 0;
  std::uint8_t mZUnit = 0;
  double mXCal[4] = {0, 0, 0, 0};
  float mYCal[4] = {0, 0, 0, 0};
  float mZCal[4] = {0, 0, 0, 0};
  std::optional<std::string> mXTypeText;
  std::optional<std::string> mYTypeText;
  std::optional<std::string> mZTypeText;
  float mRayleighWavelength = 0.0f;
  float mPixelLength;
  float mPixelHeight;
  std::int32_t mXInWavelength = 1;
  std::uint32_t mVersionHigh = 1;
  std::uint32_t mVersionLow = 4;
};

#endif
