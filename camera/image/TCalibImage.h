// A pixel image with its axis calibration: evaluates the calibration
// polynomials, converts between wavelength, Raman shift, photon energy and
// wavenumber units (and between position and time units), and names the
// axis types and units. Conversions answer -1 for a value they cannot
// convert.
#ifndef KELVO_IMAGE_TCALIBIMAGE_H
#define KELVO_IMAGE_TCALIBIMAGE_H

#include "TCalibImageData.h"
#include "TKelvoImage.h"

class TCalibImage : public TCalibImageData, public TKelvoImage {
public:
  // Axis type codes of X and Z.
  enum : int { UserType = 0, PixelNumber = 1, Wavelength = 2, RamanShift = 3, Position = 4, Time = 5, Sample = 6 };
  static constexpr int cmXTypes = 7;
  static constexpr int cmYTypes = 30;

  TCalibImage() = default;
  TCalibImage(TKelvoRect rect, unsigned int subImages, const TSubImage* list, unsigned int images,
              bool externalFrames, bool allocate, ePixelDataType type);
  explicit TCalibImage(const TKelvoImage& image);
  TCalibImage(const TCalibImage& other);
  ~TCalibImage() override = default;
  std::int64_t GetDataStartOffset() const override { return TKelvoImage::GetDataStartOffset(); }

  static void DefaultPixel(float length, float height);

  void SetXType(unsigned char code, const char* text);
  void SetYType(unsigned char code, const char* text);
  void SetZType(unsigned char code, const char* text);
  void SetXUnit(unsigned char code, const char* = nullptr) { mXUnit = code; }
  void SetYUnit(unsigned char code, const char* = nullptr) { mYUnit = code; }
  void SetZUnit(unsigned char code, const char* = nullptr) { mZUnit = code; }
  unsigned char GetXType() const { return mXType; }
  unsigned char GetXUnit() const { return mXUnit; }
  unsigned char GetYType() const { return mYType; }
  unsigned char GetYUnit() const { return mYUnit; }
  unsigned char GetZType() const { return mZType; }
  unsigned char GetZUnit() const { return mZUnit; }

  // -1 names the image's own type; null past the table.
  const char* GetXTypeText(int code) const;
  const char* GetYTypeText(int code) const;
  const char* GetZTypeText(int code) const;
  static const char* GetValidXTypeText(int code);
  // -1 for type or unit takes the image's own; a unit of 255 counts as 0;
  // null for a type or unit past the tables.
  const char* GetXUnitText(int type, int unit) const;
  const char* GetZUnitText() const;
  const char* GetYUnitText() const;
  static const char* GetValidXUnitText(int type, int unit);
  static const char* GetValidXUnits(unsigned char type);
  static const char* GetValidZUnits(unsigned char type);
  static const char* GetValidYUnits(unsigned char type);

  void SetXCalConstants(double c0, double c1, double c2, double c3);
  void SetYCalConstants(float c0, float c1, float c2, float c3);
  void SetZCalConstants(float c0, float c1, float c2, float c3);
  double GetXCalConstant(int i) const { return (i >= 0 && i < 4) ? mXCal[i] : 0.0; }
  float GetYCalConstant(int i) const { return (i >= 0 && i < 4) ? mYCal[i] : 0.0f; }
  float GetZCalConstant(int i) const { return (i >= 0 && i < 4) ? mZCal[i] : 0.0f; }
  float GetRayleighWavelength() const { return mRayleighWavelength; }
  void SetRayleighWavelength(float nm) { mRayleighWavelength = nm; }
  float GetPixelLength() const { return mPixelLength; }
  void SetPixelLength(float length) { mPixelLength = length; }
  float GetPixelHeight() const { return mPixelHeight; }
  void SetPixelHeight(float height) { mPixelHeight = height; }

  double GetXCal(float pixel) const;
  float GetYCal(float value) const;
  float GetZCal(float pixel) const;
  int GetXPixel(float value) const;
  int GetZPixel(float value) const;
  int GetYPixel(float) const { return 0; }

  static float ToNM(float value, int type, int unit, float rayleigh);
  static float FromNM(float value, int type, int unit, float rayleigh);
  static float Convert(float value, int fromType, int fromUnit, int toType, int toUnit, float rayleigh);
  static float ToUM(float value, int type, int unit);
  static float ToSec(float value, int type, int unit);

  // The element "TCalibImage": the empty calibration element and the pixel
  // image's element. Reading returns 0 when it is missing.
  int BuildXMLDataStructure(TKmfDataXML& xml);
  int ReadXMLDataStructure(TKmfDataXML& xml);
  void Persist() { TKelvoImage::Persist(); }

  // The calibration record followed by the pixel block record.
  friend std::ostream& operator<<(std::ostream& os, TCalibImage& image);
  friend std::istream& operator>>(std::istream& is, TCalibImage& image);

private:
  void SetIdentityCalibration();
};

#endif
