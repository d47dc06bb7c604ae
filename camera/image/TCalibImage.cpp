/*
 * Gives an image physical axes: X, Y and Z each have a type code with its text, a unit and four
 * coefficients of a cubic polynomial. The type setters keep code and text in step through
 * AssignType and the static tables. GetXCal and GetZCal evaluate a position inside the image
 * rectangle, and LocatePixel inverts them by search. Wavelengths and Raman shifts convert through
 * nanometres, by ToNM and then FromNM. The XML and stream forms put the calibration part before
 * the image part, and writer and reader must keep that order.
 */
#include "TCalibImage.h"

#include <algorithm>
#include <cmath>

#include "KelvoMath.h"
#include "TKmfDataXML.h"

using KelvoUtility::TKelvoMath;

namespace {

const char* const kXTypeTexts[TCalibImage::cmXTypes] = {"User type", "Pixel number", "Wavelength", "Raman shift",
                                                        "Position",  "Time",         "Sample"};

// The units of each X and Z type follow each other, each type's list ended by
// an empty slot.
const char* const kXUnitTexts[] = {" ",   "",     " ",   "",    " nm",   " um", " cm-1", " eV", "",    " cm-1", "",
                                   " um", " mm",  " cm", " ui", " in",   "",    " ms",   " secs", "", " ",     ""};
// First slot and length of each type's list in kXUnitTexts, so the three tables must change
// together. Position, entry 4, starts at slot 11; its unit 2 is slot 13, " cm".
const int kXUnitStart[TCalibImage::cmXTypes] = {0, 2, 4, 9, 11, 17, 20};
const int kXUnitCount[TCalibImage::cmXTypes] = {1, 1, 4, 1, 5, 2, 1};

const char* const kYTypeTexts[TCalibImage::cmYTypes] = {
    "User type", "Counts", "Counts (Bg Corrected)", "Absorptance", "Reflectance", "Transmittance",
    "Absorbance Units (AU)", "Absorption Coeff. (/m)", "Attenuation", "Data*Ref", "Log(10)", "Irradiance",
    "Irr. Cal.", "Radiance", "Rad. Cal.", "Raman Intensity", "Counts (Flatfielded)", "Counts (per second)",
    "Counts (Bg corrected per second)", "A", "B", "C", "A-B", "A-C", "B-C", "A/B", "C/B", "(A-C)/(B-C)",
    "Electrons", "Photons"};
const char* const kYUnitTexts[TCalibImage::cmYTypes] = {
    "", "", "", " %", " %", " %", "", "", " db", "", "", " uW/cm2/nm", " uW/cm2/nm", " uW/cm2/sr/nm",
    " uW/cm2/sr/nm", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""};

// Marks a refused conversion. It is an ordinary float, so callers must compare against it, as
// GetXCal does.
constexpr float kNotConvertible = -1.0f;
// Photon energy in eV times wavelength in nm, so the same division works both ways: 2 eV gives
// 619.926 nm.
constexpr double kPlanckNm = 1239.852;

float F(double v) { return static_cast<float>(v); }

// Code 0 takes the caller's text, and a null or empty one leaves the target as it was. Other codes
// ignore the caller's text and use the table; a code without an entry clears the target.
void AssignType(std::optional<std::string>& target, unsigned char code, int count, const char* const* table,
                const char* text) {
  if (code == 0) {
    if (text && *text) target = std::string(text);
    return;
  }
  if (code < count) {
    target = std::string(table[code]);
  } else {
    target.reset();
  }
}

// Position units to micrometres, and back.
const double kPerMicrometre[5] = {1.0, 0.001, 0.0001, 39.37, 3.937e-5};

}  // namespace

TCalibImage::TCalibImage(TKelvoRect rect, unsigned int subImages, const TSubImage* list, unsigned int images,
                         bool externalFrames, bool allocate, ePixelDataType type)
    : TKelvoImage(rect, subImages, list, images, externalFrames, allocate, type) {
  SetIdentityCalibration();
}

TCalibImage::TCalibImage(const TKelvoImage& image) : TKelvoImage(image) { SetIdentityCalibration(); }

TCalibImage::TCalibImage(const TCalibImage& other) : TCalibImageData(), TKelvoImage(other) {
  SetXType(other.mXType, other.mXTypeText ? other.mXTypeText->c_str() : nullptr);
  SetYType(other.mYType, other.mYTypeText ? other.mYTypeText->c_str() : nullptr);
  SetZType(other.mZType, other.mZTypeText ? other.mZTypeText->c_str() : nullptr);
  mXUnit = other.mXUnit;
  mYUnit = other.mYUnit;
  mZUnit = other.mZUnit;
  for (int i = 0; i < 4; ++i) {
    mXCal[i] = other.mXCal[i];
    mYCal[i] = other.mYCal[i];
    mZCal[i] = other.mZCal[i];
  }
  mRayleighWavelength = other.mRayleighWavelength;
  mPixelLength = other.mPixelLength;
  mPixelHeight = other.mPixelHeight;
  mXInWavelength = other.mXInWavelength;
}

// Coefficients 0, 1, 0, 0 make each polynomial return its input, so pixel 37 calibrates to 37. The
// pixel sizes are copied from the defaults now; a later DefaultPixel call does not update them.
void TCalibImage::SetIdentityCalibration() {
  SetXType(PixelNumber, nullptr);
  SetYType(1, nullptr);
  SetZType(PixelNumber, nullptr);
  mXUnit = mYUnit = mZUnit = 0;
  SetXCalConstants(0.0, 1.0, 0.0, 0.0);
  SetYCalConstants(0.0f, 1.0f, 0.0f, 0.0f);
  SetZCalConstants(0.0f, 1.0f, 0.0f, 0.0f);
  mRayleighWavelength = 0.0f;
  mPixelLength = mDefaultPixelLength;
  mPixelHeight = mDefaultPixelHeight;
}

void TCalibImage::DefaultPixel(float length, float height) {
  mDefaultPixelLength = length;
  mDefaultPixelHeight = height;
}

void TCalibImage::SetXType(unsigned char code, const char* text) {
  if (code == 255) {
    // 255 stands for the user type under its table name.
    mXType = 0;
    mXTypeText = std::string(kXTypeTexts[0]);
    return;
  }
  mXType = code;
  AssignType(mXTypeText, code, cmXTypes, kXTypeTexts, text);
}

void TCalibImage::SetYType(unsigned char code, const char* text) {
  // An unknown Y code becomes 1, "Counts", so a code stored here has a table entry. SetZType
  // instead keeps an unknown code and clears its text.
  if (code >= cmYTypes) code = 1;
  mYType = code;
  AssignType(mYTypeText, code, cmYTypes, kYTypeTexts, text);
}

void TCalibImage::SetZType(unsigned char code, const char* text) {
  mZType = code;
  AssignType(mZTypeText, code, cmXTypes, kXTypeTexts, text);
}

// Code -1 asks for the image's own text, which can be a user's. That pointer is good only until
// the type is set again.
const char* TCalibImage::GetXTypeText(int code) const {
  if (code == -1) return mXTypeText ? mXTypeText->c_str() : nullptr;
  return GetValidXTypeText(code);
}

const char* TCalibImage::GetYTypeText(int code) const {
  if (code == -1) return mYTypeText ? mYTypeText->c_str() : nullptr;
  return (code >= 0 && code < cmYTypes) ? kYTypeTexts[code] : nullptr;
}

const char* TCalibImage::GetZTypeText(int code) const {
  if (code == -1) return mZTypeText ? mZTypeText->c_str() : nullptr;
  return GetValidXTypeText(code);
}

const char* TCalibImage::GetValidXTypeText(int code) { return (code >= 0 && code < cmXTypes) ? kXTypeTexts[code] : nullptr; }

const char* TCalibImage::GetValidXUnitText(int type, int unit) {
  if (type < 0 || type >= cmXTypes || unit < 0) return nullptr;
  // Must come before the count check, which would refuse 255. That check keeps the index out of
  // the next type's list: Wavelength has units 0 to 3, so unit 4 gives null.
  if (unit == 255) unit = 0;
  if (unit >= kXUnitCount[type]) return nullptr;
  return kXUnitTexts[kXUnitStart[type] + unit];
}

const char* TCalibImage::GetXUnitText(int type, int unit) const {
  if (type == -1) type = mXType;
  if (unit == -1) unit = mXUnit;
  return GetValidXUnitText(type, unit);
}

const char* TCalibImage::GetZUnitText() const { return GetValidXUnitText(mZType, mZUnit); }

const char* TCalibImage::GetYUnitText() const { return GetValidYUnits(mYType); }

const char* TCalibImage::GetValidXUnits(unsigned char type) { return GetValidXUnitText(type, 0); }

const char* TCalibImage::GetValidZUnits(unsigned char type) { return GetValidXUnitText(type, 0); }

const char* TCalibImage::GetValidYUnits(unsigned char type) { return type < cmYTypes ? kYUnitTexts[type] : nullptr; }

void TCalibImage::SetXCalConstants(double c0, double c1, double c2, double c3) {
  mXCal[0] = c0;
  mXCal[1] = c1;
  mXCal[2] = c2;
  mXCal[3] = c3;
}

void TCalibImage::SetYCalConstants(float c0, float c1, float c2, float c3) {
  mYCal[0] = c0;
  mYCal[1] = c1;
  mYCal[2] = c2;
  mYCal[3] = c3;
}

void TCalibImage::SetZCalConstants(float c0, float c1, float c2, float c3) {
  mZCal[0] = c0;
  mZCal[1] = c1;
  mZCal[2] = c2;
  mZCal[3] = c3;
}

double TCalibImage::GetXCal(float pixel) const {
  const TKelvoRect rect = GetImageFormat();
  if (pixel < static_cast<float>(rect.left) || pixel > static_cast<float>(rect.right)) return 0.0;
  const double p = pixel;
  double x = mXCal[0] + mXCal[1] * p + mXCal[2] * p * p + mXCal[3] * p * p * p;
  // Here the polynomial yields nanometres, which are converted to the axis's own type and unit.
  // When that is refused, as for a Raman shift with a Rayleigh wavelength of 0, x stays in
  // nanometres.
  if (mXInWavelength == 1) {
    const double y = Convert(F(x), Wavelength, 0, mXType, mXUnit, mRayleighWavelength);
    if (!TKelvoMath::Equals(y, -1.0)) x = y;
  }
  return x;
}

float TCalibImage::GetYCal(float v) const { return mYCal[0] + mYCal[1] * v + mYCal[2] * v * v + mYCal[3] * v * v * v; }

float TCalibImage::GetZCal(float p) const {
  const TKelvoRect rect = GetImageFormat();
  if (p < static_cast<float>(rect.bottom) || p > static_cast<float>(rect.top)) return 0.0f;
  return mZCal[0] + mZCal[1] * p + mZCal[2] * p * p + mZCal[3] * p * p * p;
}

namespace {

// Finds the position between first and last whose calibration is nearest the
// value: bisection from first, then one pixel on when the next pixel's
// calibration is nearer. 0 when the value lies outside the calibrated range.
template <typename Eval>
int LocatePixel(int first, int last, double value, double tolerance, bool wholeSteps, Eval eval) {
  const double low = eval(first);
  const double high = eval(last);
  // The direction and the range check come from the two end values alone, so the search relies on
  // a calibration that steadily rises or falls between them.
  const bool rising = high >= low;
  if (value < std::min(low, high) || value > std::max(low, high)) return 0;
  double position = first;
  double step = (last - first) / 2.0;
  if (wholeSteps) step = std::floor(step);
  // A span of 1023 pixels starts with a step of 511.5, which drops below 1e-6 after 29 halvings,
  // well within the 64 passes. Whole steps end once the floor gives 0.
  for (int pass = 0; pass < 64 && step > 1e-6; ++pass) {
    const double at = eval(position);
    if (std::fabs(at - value) <= tolerance) break;
    // Moves towards last while the value lies ahead; on a falling calibration that means at is
    // still above the value.
    if ((at < value) == rising) {
      position = std::min<double>(position + step, last);
    } else {
      position = std::max<double>(position - step, first);
    }
    step = wholeSteps ? std::floor(step / 2.0) : step / 2.0;
  }
  int pixel = static_cast<int>(std::lround(position));
  if (pixel > first && pixel < last) {
    // Compares the value with the midpoint of two neighbours: for calibrations 10 and 12 and a
    // value of 11.5, 22 is below 23, so the next pixel is taken. The pixel < last condition keeps
    // pixel + 1 in range.
    const double sum = eval(pixel) + eval(pixel + 1);
    if ((rising && sum < 2.0 * value) || (!rising && sum > 2.0 * value)) ++pixel;
  }
  return pixel;
}

}  // namespace

int TCalibImage::GetXPixel(float value) const {
  const TKelvoRect rect = GetImageFormat();
  return LocatePixel(rect.left, rect.right, value, 0.0001, false,
                     [this](double p) { return GetXCal(static_cast<float>(p)); });
}

int TCalibImage::GetZPixel(float value) const {
  const TKelvoRect rect = GetImageFormat();
  return LocatePixel(rect.bottom, rect.top, value, 0.0, true,
                     [this](double p) { return static_cast<double>(GetZCal(static_cast<float>(p))); });
}

float TCalibImage::ToNM(float value, int type, int unit, float rayleigh) {
  if (type == Wavelength) {
    // Zero returns before units 2 and 3 would divide by it. In unit 2, 20000 cm-1 becomes 1 /
    // (20000 * 1e-7) = 500 nm.
    if (TKelvoMath::Equals(value, 0.0f)) return value;
    if (value < 0) return kNotConvertible;
    switch (unit) {
      case 1: return F(value / 0.001);
      case 2: return F(1.0 / F(value * 1e-7));
      case 3: return F(kPlanckNm / value);
      default: return value;
    }
  }
  if (type == RamanShift) {
    if (value == 0.0f) return rayleigh;
    if (rayleigh <= 0.0f) return kNotConvertible;
    // The shift is subtracted from the Rayleigh line's wave number. With 500 nm and 1000 cm-1, w
    // is 10000 and the result is 10000 * 500 / 9500, about 526.3 nm. When w equals rayleigh the
    // divisor would be zero.
    const float w = F(1.0 / F(value * 1e-7));
    if (w == rayleigh) return kNotConvertible;
    return w * rayleigh / (w - rayleigh);
  }
  return kNotConvertible;
}

float TCalibImage::FromNM(float value, int type, int unit, float rayleigh) {
  if (TKelvoMath::Equals(value, 0.0f)) return 0.0f;
  if (type == Wavelength) {
    switch (unit) {
      case 1: return F(value * 0.001);
      case 2: return F(1.0 / F(value * 1e-7));
      case 3: return F(kPlanckNm / value);
      default: return value;
    }
  }
  if (type == RamanShift) {
    if (rayleigh <= 0.0f) return kNotConvertible;
    const float difference = value - rayleigh;
    const float product = value * rayleigh;
    // Inverse of the Raman branch in ToNM: 526.316 nm against 500 nm gives 26.316 / (263158 *
    // 1e-7), about 1000 cm-1.
    return F(difference / F(product * 1e-7));
  }
  return kNotConvertible;
}

float TCalibImage::Convert(float value, int fromType, int fromUnit, int toType, int toUnit, float rayleigh) {
  if (fromType != toType) {
    // From wavelength or Raman shift to a type other than these two, the value comes back
    // unchanged, not as kNotConvertible.
    if (fromType == Wavelength && toType != RamanShift) return value;
    if (fromType == RamanShift && toType != Wavelength) return value;
  }
  switch (fromType) {
    case Wavelength:
    case RamanShift:
      return FromNM(ToNM(value, fromType, fromUnit, rayleigh), toType, toUnit, rayleigh);
    // Goes through micrometres: 2 mm is 2 / 0.001 = 2000 um, then 2000 * 0.0001 = 0.2 cm. An
    // unknown source unit is taken as micrometres, and an unknown target unit returns them.
    case Position: {
      float um = value;
      if (fromUnit >= 1 && fromUnit <= 4) um = F(value / kPerMicrometre[fromUnit]);
      if (toUnit >= 0 && toUnit <= 4) return F(um * kPerMicrometre[toUnit]);
      return um;
    }
    case Time: {
      // Unit 0 is milliseconds and any other code counts as seconds, so 1500 in unit 0 becomes 1.5
      // in unit 1.
      const float seconds = fromUnit == 0 ? F(value * 0.001) : value;
      return toUnit == 0 ? F(seconds * 1000.0) : seconds;
    }
    default:
      return value;
  }
}

// Stricter than Convert: another type, a negative value or an unknown unit is refused. Zero
// returns before the unit is checked, since it is zero in each of them.
float TCalibImage::ToUM(float value, int type, int unit) {
  if (type != Position) return kNotConvertible;
  if (value == 0.0f) return 0.0f;
  if (value < 0.0f || unit < 0 || unit > 4) return kNotConvertible;
  return F(value / kPerMicrometre[unit]);
}

float TCalibImage::ToSec(float value, int type, int unit) {
  if (type != Time) return kNotConvertible;
  if (value == 0.0f) return 0.0f;
  if (value < 0.0f) return kNotConvertible;
  // Milliseconds are a thousandth of a second.
  if (unit == 0) return F(value * 0.001);
  if (unit == 1) return value;
  return kNotConvertible;
}

int TCalibImage::BuildXMLDataStructure(TKmfDataXML& xml) {
  xml.AddChildNode("TCalibImage");
  TCalibImageData::BuildXMLDataStructure(xml);
  TKelvoImage::BuildXMLDataStructure(xml);
  xml.PopNode();
  return 1;
}

int TCalibImage::ReadXMLDataStructure(TKmfDataXML& xml) {
  // Without the node nothing is read and PopNode is not called, as it pairs with a successful
  // SetFirstChildNode. The final 1 says that the node was found, not how the base readers fared.
  if (!xml.SetFirstChildNode("TCalibImage")) return 0;
  TCalibImageData::ReadXMLDataStructure(xml);
  TKelvoImage::ReadXMLDataStructure(xml);
  xml.PopNode();
  return 1;
}

std::ostream& operator<<(std::ostream& os, TCalibImage& image) {
  os << static_cast<TCalibImageData&>(image);
  os << static_cast<TKelvoImageData&>(image);
  return os;
}

std::istream& operator>>(std::istream& is, TCalibImage& image) {
  is >> static_cast<TCalibImageData&>(image);
  // A failed calibration record ends the read here, so the image part is not filled from a stream
  // at an unknown position.
  if (!is) return is;
  is >> static_cast<TKelvoImageData&>(image);
  return is;
}
