// The configuration text file of a spectrograph: read through the
// private-profile reader, written through the INI document.
#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EECorvData.h"
#include "KelvoIniParser.h"
#include "KelvoLocale.h"
#include "KelvoPlatformEmulation.h"
#include "PrivateProfile.h"

namespace {

// Moves the spectrograph's image between the fields of EECorvData and named keys in sections of a
// text file. Both directions first complete the path, then fix the number format, and share the
// key tables below so that their names agree. Reading looks up one key at a time, with a default
// text and a size limit; the file's version, read early, decides which groups of keys are looked
// up, and the fields of a skipped group keep their earlier values. Writing changes a document in
// memory and saves it only when no key was refused.
const char* const kGeneral = "General";
const char* const kWave = "wave";
const char* const kSlit = "slit";
const char* const kFilter = "filter";
const char* const kFlipper = "flipper";
const char* const kShutter = "shutter";

// The order is shared with MotorSection::defaults and with the five-element arrays in ReadFromFile
// and WriteToFile, which are matched by index alone. Reordering one of them without the others
// would put, say, a MAXSTEPS value into MINSTEPS.
const char* const kMotorKeys[5] = {"MINDUM", "MAXDUM", "DELDUM", "MINSTEPS", "MAXSTEPS"};

// The file's sections of the motors and the defaults of their five keys.
struct MotorSection {
  int motor;
  const char* section;
  // Appended to each key. The two slits share one section, so slit 2 is told apart only by its
  // "2": its last key is "MAXSTEPS2" in "slit".
  const char* suffix;
  const char* defaults[5];
};
// These defaults replace the field's value when a key is missing, and they can differ from the
// initial values in the class: slit 1 gets a MAXSTEPS of 1000 here, while the field starts at
// 4800.
const MotorSection kMotorSections[] = {
    {CORVELLA_MOTOR_WAVELENGTH, kWave, "", {"5000", "80000", "1000", "0", "480000"}},
    {CORVELLA_MOTOR_SLIT1, kSlit, "", {"40000", "80000", "1000", "0", "1000"}},
    {CORVELLA_MOTOR_SLIT2, kSlit, "2", {"40000", "80000", "1000", "0", "1000"}},
    {CORVELLA_MOTOR_FILTER, kFilter, "", {"20000", "30000", "1000", "0", "4800"}},
    {CORVELLA_MOTOR_FLIPPER, kFlipper, "", {"100000", "100000", "1000", "0", "80"}},
};

// Indexed by TCorvellaHoleSearch, so the order must follow that enum. A name left out would still
// compile, but the last entry would be a null pointer, from which the key string cannot be built.
const char* const kHoleSearchKeys[HOLE_SEARCH_COUNT] = {
    "HOLE1FINDDIST", "HOLE1FINDMAXDUM", "HOLE1FINDMINDUM", "HOLE1FINDDELTA", "HOLE1INTODIST", "HOLE1EDGEDIST",
    "HOLE1EDGEMAXDUM", "HOLE1EDGEMINDUM", "HOLE1EDGEDELTA", "HOLE2FINDDIST", "HOLE2FINDMAXDUM", "HOLE2FINDMINDUM",
    "HOLE2FINDDELTA", "HOLE2INTODIST", "HOLE2EDGEDIST", "HOLE2EDGEMAXDUM", "HOLE2EDGEMINDUM", "HOLE2EDGEDELTA"};
// Same order as the keys, and the same numbers as the initial values of holeSearch; a change
// belongs in both places.
const char* const kHoleSearchDefaults[HOLE_SEARCH_COUNT] = {
    "480000", "80000", "4000", "1000", "1000", "5000", "80000", "5000",   "1000",
    "3000",   "80000", "10000", "1000", "10",  "2000", "400000", "400000", "1000"};

const char* const kSensorBitsDefaults[EECorvData::kMaxFilters] = {"4", "12", "8", "10", "2", "6"};
const char* const kDeltaDefaults[EECorvData::kMaxFilters] = {"0", "800", "1600", "2400", "3200", "4000"};

// First index the slit, second the point. The names are easily confused: "POLYSLIT2" is the second
// point of slit 1, "POLYSLIT12" the first point of slit 2.
const char* const kSlitPointKeys[2][2] = {{"POLYSLIT1", "POLYSLIT2"}, {"POLYSLIT12", "POLYSLIT22"}};
// Indexed by point and used for both slits: -80 steps at a width of 10, 800 steps at 2200.
const char* const kSlitPointDefaults[2] = {"-80,10", "800,2200"};

// Blaze texts of the file keep four characters.
constexpr std::size_t kFileBlazeLength = 4;

std::string Key(const char* base, int number) { return std::string(base) + std::to_string(number); }

// Turret t (from 0) appends nothing, 2 or 3 to its key names.
std::string TurretKey(const char* base, int turret) {
  // With the grating number added by Key, turret 0 and grating 0 give "GRATLINES1", turret 1 and
  // grating 0 "GRATLINES21", turret 2 and grating 2 "GRATLINES33".
  return turret == 0 ? std::string(base) : Key(base, turret + 1);
}

// Parsing stops at the first character that is no decimal digit, so "12abc" gives 12 and a text
// without leading digits gives 0, not the key's default.
int ToInt(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

// atof, with values beyond the float range going to infinity explicitly.
float ToFloat(const std::string& text) {
  // The range is checked on the double because casting a value outside the float range is
  // undefined in C++. For example "1e39" becomes INFINITY; a NaN fails both comparisons and passes
  // through the cast.
  double value = std::strtod(text.c_str(), nullptr);
  if (value > FLT_MAX) return INFINITY;
  if (value < -FLT_MAX) return -INFINITY;
  return static_cast<float>(value);
}

// The comma-separated fields of a list value.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    // An empty text gives one empty field and "1," gives "1" and an empty one, so the result has
    // at least one element. Blanks are kept.
    fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// Field i of a list value; a missing or empty field takes the key's default.
std::string ListField(const std::string& value, const char* defaultValue, std::size_t i) {
  std::vector<std::string> fields = Fields(value);
  // Defaults apply field by field: the value "5" with the default "0,1" yields "5" for field 0 and
  // "1" for field 1. The final "0" is reached only when the default list is too short as well.
  if (i < fields.size() && !fields[i].empty()) return fields[i];
  std::vector<std::string> defaults = Fields(defaultValue);
  return i < defaults.size() ? defaults[i] : std::string("0");
}

class ProfileReader {
 public:
  // Keeps only the pointer, so the path string must outlive the reader.
  explicit ProfileReader(const char* file) : mFile(file) {}
  std::string Text(const char* section, const std::string& key, const char* defaultValue, unsigned size) const {
    // The size counts the terminator: 10 leaves room for nine characters, and a longer value is
    // cut before it is parsed. The zero fill keeps the buffer a valid string.
    std::vector<char> buffer(size, '\0');
    GetPrivateProfileString(section, key.c_str(), defaultValue, buffer.data(), size, mFile);
    return buffer.data();
  }
  int Int(const char* section, const std::string& key, const char* defaultValue, unsigned size = 10) const {
    return ToInt(Text(section, key, defaultValue, size));
  }
  float Float(const char* section, const std::string& key, const char* defaultValue, unsigned size = 10) const {
    return ToFloat(Text(section, key, defaultValue, size));
  }
  void Floats(const char* section, const char* key, const char* defaultValue, unsigned size, float* out,
              std::size_t count) const {
    std::string value = Text(section, key, defaultValue, size);
    for (std::size_t i = 0; i < count; ++i) out[i] = ToFloat(ListField(value, defaultValue, i));
  }
  TKelvoPoint Point(const char* section, const char* key, const char* defaultValue) const {
    std::string value = Text(section, key, defaultValue, 10);
    return TKelvoPoint(ToInt(ListField(value, defaultValue, 0)), ToInt(ListField(value, defaultValue, 1)));
  }

 private:
  const char* mFile;
};

class ProfileWriter {
 public:
  explicit ProfileWriter(KelvoUtility::TKelvoIniParser& ini) : mIni(ini) {}
  void Text(const char* section, const std::string& key, const char* value) {
    // A refused key does not stop the run; the failure is remembered until Failed is asked, so the
    // callers need no check after each key.
    if (mIni.WriteString(section, key.c_str(), value) != 0) mFailed = true;
  }
  void Int(const char* section, const std::string& key, int value) { Text(section, key, std::to_string(value).c_str()); }
  // Nine significant digits give every float back unchanged when read.
  void Float(const char* section, const std::string& key, float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    Text(section, key, text);
  }
  void Floats(const char* section, const char* key, const float* values, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
      char number[32];
      std::snprintf(number, sizeof number, "%.9g", static_cast<double>(values[i]));
      // A bare comma is what Fields splits at, so {0, 1} is written as "0,1". The decimal point
      // must therefore not be a comma.
      if (i > 0) text += ',';
      text += number;
    }
    Text(section, key, text.c_str());
  }
  void Point(const char* section, const char* key, const TKelvoPoint& point) {
    Text(section, key, (std::to_string(point.x) + "," + std::to_string(point.y)).c_str());
  }
  bool Failed() const { return mFailed; }

 private:
  KelvoUtility::TKelvoIniParser& mIni;
  bool mFailed = false;
};

// The full path of a configuration file: a name without directory is in the
// working directory, no name is "spectrograph", no extension is ".ini".
// False for a null path or a result the private-profile reader refuses.
bool ResolvePath(const char* path, std::string& resolved) { return EECorvData::ResolveConfigPath(path, resolved); }

}  // namespace

bool EECorvData::ResolveConfigPath(const char* path, std::string& resolved) {
  if (path == nullptr) return false;
  // No part is longer than the path it was split from, so this room, terminator included, fits
  // each of the four buffers.
  const std::size_t room = std::strlen(path) + 8;
  std::vector<char> drive(room, '\0'), directory(room, '\0'), name(room, '\0'), extension(room, '\0');
  fnsplit(path, drive.data(), directory.data(), name.data(), extension.data());
  std::string dir = directory.data();
  // Only a missing directory is filled in; a relative one such as "sub/" stays relative. With
  // "unit7" the result is the working directory followed by "unit7.ini".
  if (dir.empty()) {
    char cwd[kMaxProfilePath];
    if (GetCurrentDirectory(sizeof cwd, cwd) == 0) return false;
    dir = cwd;
  }
  std::string base = name[0] != '\0' ? std::string(name.data()) : std::string("spectrograph");
  std::string ext = extension[0] != '\0' ? std::string(extension.data()) : std::string(".ini");
  // The four spare characters leave room for a separator that fnmerge puts in and for the
  // terminator.
  std::vector<char> merged(std::strlen(drive.data()) + dir.size() + base.size() + ext.size() + 4, '\0');
  fnmerge(merged.data(), drive.data(), dir.c_str(), base.c_str(), ext.c_str());
  resolved = merged.data();
  // The limit counts the terminator, hence "less than". On this failure resolved already holds the
  // long path; on the earlier ones it is unchanged.
  return resolved.size() < kMaxProfilePath;
}

namespace {

void CopyFileText(char* destination, std::size_t size, const std::string& source) {
  // Cuts the text to size - 1 characters and terminates it. Passing it through "%s" keeps a
  // percent sign in the file's text from being taken as a format.
  std::snprintf(destination, size, "%s", source.c_str());
}

}  // namespace

int EECorvData::ReadFromFile(const char* path) {
  std::string file;
  if (!ResolvePath(path, file)) return 1;
  // strtod takes its decimal point from the locale; under one that uses a comma, "11.83" would be
  // read as 11. This has to come before the first number.
  KelvoLocale locale("C");
  ProfileReader in(file.c_str());

  // Any control address but the controller's is a mistake in the file.
  in.Int(kGeneral, "COMMADD", "16");
  COMMADD = kCorvellaEngineAddress;
  // Read before the fields that depend on it. Without the key the version is "1.0", and the groups
  // that came with 1.1 to 1.4 are skipped.
  std::string version = in.Text(kGeneral, "SVERNO", "1.0", 10);
  CopyFileText(SVERNO, kTextSize, version);
  // Fills the pair of numbers the class keeps; a text it cannot split leaves the earlier pair. The
  // tests below use v instead, which is 0 for a text that does not start with a number.
  SplitVersionString(SVERNO, versionMajor, versionMinor);
  const double v = std::strtod(version.c_str(), nullptr);
  CopyFileText(IDSTRING, kTextSize, in.Text(kGeneral, "IDSTRING", "Kelvo Technology", 20));
  CopyFileText(IVERNO, kTextSize, in.Text(kGeneral, "IVERNO", "QT117", 10));
  CopyFileText(DOM, kTextSize, in.Text(kGeneral, "DOM", "01/01/2001", 11));
  CopyFileText(DATE, kTextSize, in.Text(kGeneral, "DATE", "02/02/2002", 11));
  FOCLEN = in.Float(kGeneral, "FOCLEN", "0.2573600113", 20);
  ANGDEV = in.Float(kGeneral, "ANGDEV", "11.82999992", 20);
  FOCTLT = in.Float(kGeneral, "FOCTLT", "6.699999809", 20);
  CURRFILT = in.Int(kGeneral, "CURRFILT", "0");
  CURRMIR = in.Int(kGeneral, "CURRMIR", "0");
  CURRWAVE = in.Float(kGeneral, "CURRWAVE", "0");
  CURRSLIT[0] = in.Float(kGeneral, "CURRSLIT", "0");
  if (v >= 1.2) CURRSLIT[1] = in.Float(kGeneral, "CURRSLIT2", "0");

  for (const MotorSection& m : kMotorSections) {
    if (m.motor == CORVELLA_MOTOR_SLIT2 && v < 1.2) continue;
    // Pointers into the image in the order of kMotorKeys, so that one loop can fill five different
    // arrays.
    int* fields[5] = {&MINDUM[m.motor], &MAXDUM[m.motor], &DELDUM[m.motor], &MINSTEPS[m.motor], &MAXSTEPS[m.motor]};
    for (int k = 0; k < 5; ++k) *fields[k] = in.Int(m.section, std::string(kMotorKeys[k]) + m.suffix, m.defaults[k]);
  }

  DETOFFSET[0] = in.Int(kWave, "DETOFFSET", "192");
  if (v >= 1.4) DETOFFSET[1] = in.Int(kWave, "DETOFFSET2", "0");
  TURRET = in.Int(kWave, "TURRET", "1");
  // TURRET is a 1-based index into the turret arrays, so a value such as 0 or 4 falls back to 1
  // rather than pointing outside them.
  if (TURRET < 1 || TURRET > kMaxTurrets) TURRET = 1;
  // "POLY1" is the coefficient of x^4 and "POLY5" the constant, as the array is ordered.
  for (int i = 0; i < 5; ++i) POLY[i] = in.Float(kWave, Key("POLY", i + 1), "0", 20);
  in.Floats(kWave, "Linear", "0,1", 20, Linear, 2);
  for (int i = 0; i < 3; ++i) in.Floats(kWave, Key("Quadratic", i + 1).c_str(), "0,0,0", 100, Quadratic[i], 3);
  if (v >= 1.1) {
    SINPHASE = in.Float(kWave, "SINPHASE", "0.812", 20);
    SINFREQUENCY = in.Float(kWave, "SINFREQUENCY", "2000.0", 20);
    SINAMPLITUDE = in.Float(kWave, "SINAMPLITUDE", "0.0", 20);
    for (int i = 0; i < HOLE_SEARCH_COUNT; ++i) holeSearch[i] = in.Int(kWave, kHoleSearchKeys[i], kHoleSearchDefaults[i]);
  }

  for (int slit = 0; slit < 2; ++slit) {
    // An older file leaves both the points and the curve of slit 2 as they were, so the two still
    // belong together.
    if (slit == 1 && v < 1.2) break;
    for (int p = 0; p < 2; ++p) POLYSLIT[slit][p] = in.Point(kSlit, kSlitPointKeys[slit][p], kSlitPointDefaults[p]);
    // The curve is derived from the two points and is not in the file, so it has to be recomputed
    // once both are read.
    UpdateSlitCurve(slit);
  }

  NOFILTS = std::min(in.Int(kFilter, "NOFILTS", "6"), static_cast<int>(kMaxFilters));
  // NOFILTS is capped at the array size but may stay negative; the loops use this floor instead. A
  // 9 in the file gives 6 and 6 positions, a -1 stays -1 with 0 positions. Entries beyond the
  // count keep their earlier contents.
  const int positions = std::max(NOFILTS, 0);
  for (int i = 0; i < positions; ++i)
    CopyFileText(LABEL[i], kLabelSize, in.Text(kFilter, Key("LABEL", i + 1), "label", 10));
  if (v >= 1.3) {
    FILTERRESETOFFSET = in.Int(kFilter, "FILTERRESETOFFSET", "160");
    for (int i = 0; i < positions; ++i)
      FILTERSENSORBITS[i] =
          static_cast<unsigned char>(in.Int(kFilter, "FILTER" + std::to_string(i + 1) + "SENSORBITS", kSensorBitsDefaults[i]));
    for (int i = 0; i < positions; ++i)
      FILTERDELTA[i] = in.Int(kFilter, "FILTER" + std::to_string(i + 1) + "DELTA", kDeltaDefaults[i]);
  }

  if (v >= 1.1) {
    SHUTTERMODE = static_cast<signed char>(in.Int(kShutter, "SHUTTERMODE", "0"));
    SHUTTERTYPE = static_cast<signed char>(in.Int(kShutter, "SHUTTERTYPE", "1"));
    SHUTTERCUSTOMBGMODE = static_cast<signed char>(in.Int(kShutter, "SHUTTERCUSTOMBGMODE", "3"));
    SHUTTERCUSTOMAQMODE = static_cast<signed char>(in.Int(kShutter, "SHUTTERCUSTOMAQMODE", "0"));
    SHUTTEROPENTIME = in.Float(kShutter, "SHUTTEROPENTIME", "20.0", 20);
    SHUTTERCLOSETIME = in.Float(kShutter, "SHUTTERCLOSETIME", "20.0", 20);
    SHUTTERFREQLIMIT = in.Float(kShutter, "SHUTTERFREQLIMIT", "10.0", 20);

    NOTURRETS = in.Int(kWave, "NOTURRETS", "3");
    // Runs over all three turrets whatever NOTURRETS says, so the unused ones are filled too, from
    // their keys or the defaults.
    for (int t = 0; t < kMaxTurrets; ++t) {
      int count = in.Int(kWave, TurretKey("NOGRATS", t), "3");
      // A count out of range becomes 3, not the nearest limit: both 0 and 5 give 3. It must be
      // settled before the loops below, which use it as their bound.
      NOGRATS[t] = (count >= 1 && count <= kMaxGratings) ? count : kMaxGratings;
      for (int g = 0; g < NOGRATS[t]; ++g) GRATLINES[t][g] = in.Float(kWave, Key(TurretKey("GRATLINES", t).c_str(), g + 1), "300");
      for (int g = 0; g < NOGRATS[t]; ++g) {
        std::string blaze = in.Text(kWave, Key(TurretKey("GRATBLAZE", t).c_str(), g + 1), "300", 10);
        CopyFileText(GRATBLAZE[t][g], kBlazeSize, blaze.substr(0, kFileBlazeLength));
      }
      for (int g = 0; g < NOGRATS[t]; ++g) GRATOFFSET[t][g] = in.Int(kWave, Key(TurretKey("GRATOFFSET", t).c_str(), g + 1), "0");
      for (int g = 0; g < NOGRATS[t]; ++g) GRATSTART[t][g] = in.Int(kWave, Key(TurretKey("GRATSTART", t).c_str(), g + 1), "0");
    }
  }

  // Set last, when the fields are filled. The two flags name the source of the image, so a read
  // from the file withdraws the EEPROM's.
  configPath = file;
  fileValid = true;
  eepromValid = false;
  return 0;
}

int EECorvData::WriteToFile(const char* path) {
  std::string file;
  if (!ResolvePath(path, file)) return 1;
  KelvoLocale locale("C");
  // The file's other keys are kept: an existing file that cannot be loaded
  // (or is no regular file) is left alone rather than replaced by the image's
  // keys alone.
  KelvoUtility::TKelvoIniParser ini;
  struct stat info;
  // The order of the tests matters: LoadIni, which also fills the document, runs only for a
  // regular file. When stat fails, the document stays empty and a new file is started.
  if (stat(file.c_str(), &info) == 0 && (!S_ISREG(info.st_mode) || ini.LoadIni(file.c_str()) != 0)) return 1;
  ProfileWriter out(ini);

  out.Text(kGeneral, "COMMADD", "16");
  out.Text(kGeneral, "IDSTRING", IDSTRING);
  // The version is written unchanged although the keys of later versions are written as well. A
  // "1.0" image therefore stores its second slit, but reading that file skips it again.
  out.Text(kGeneral, "SVERNO", SVERNO);
  out.Text(kGeneral, "IVERNO", IVERNO);
  out.Text(kGeneral, "DOM", DOM);
  out.Text(kGeneral, "DATE", DATE);
  out.Float(kGeneral, "FOCLEN", FOCLEN);
  out.Float(kGeneral, "ANGDEV", ANGDEV);
  out.Float(kGeneral, "FOCTLT", FOCTLT);
  out.Int(kGeneral, "CURRFILT", CURRFILT);
  out.Int(kGeneral, "CURRMIR", CURRMIR);
  out.Float(kGeneral, "CURRWAVE", CURRWAVE);
  out.Float(kGeneral, "CURRSLIT", CURRSLIT[0]);
  out.Float(kGeneral, "CURRSLIT2", CURRSLIT[1]);

  for (const MotorSection& m : kMotorSections) {
    // Same order as kMotorKeys; this is the counterpart of the pointer array in ReadFromFile.
    const int values[5] = {MINDUM[m.motor], MAXDUM[m.motor], DELDUM[m.motor], MINSTEPS[m.motor], MAXSTEPS[m.motor]};
    for (int k = 0; k < 5; ++k) out.Int(m.section, std::string(kMotorKeys[k]) + m.suffix, values[k]);
  }

  out.Int(kWave, "TURRET", TURRET);
  out.Int(kWave, "DETOFFSET", DETOFFSET[0]);
  out.Int(kWave, "DETOFFSET2", DETOFFSET[1]);
  for (int i = 0; i < 5; ++i) out.Float(kWave, Key("POLY", i + 1), POLY[i]);
  out.Floats(kWave, "Linear", Linear, 2);
  for (int i = 0; i < 3; ++i) out.Floats(kWave, Key("Quadratic", i + 1).c_str(), Quadratic[i], 3);
  out.Float(kWave, "SINPHASE", SINPHASE);
  out.Float(kWave, "SINFREQUENCY", SINFREQUENCY);
  out.Float(kWave, "SINAMPLITUDE", SINAMPLITUDE);
  for (int i = 0; i < HOLE_SEARCH_COUNT; ++i) out.Int(kWave, kHoleSearchKeys[i], holeSearch[i]);

  for (int slit = 0; slit < 2; ++slit)
    for (int p = 0; p < 2; ++p) out.Point(kSlit, kSlitPointKeys[slit][p], POLYSLIT[slit][p]);

  // The fields are public and can hold any count, so the loops are bounded at both ends while the
  // key gets NOFILTS itself: an 8 is stored as 8 with six filters.
  const int positions = std::max(0, std::min(NOFILTS, static_cast<int>(kMaxFilters)));
  out.Int(kFilter, "NOFILTS", NOFILTS);
  for (int i = 0; i < positions; ++i) {
    char label[kLabelSize + 1];
    // The precision stops the copy after ten characters, so a label that fills its array without a
    // terminator is not read past its end.
    std::snprintf(label, sizeof label, "%.*s", kLabelSize, LABEL[i]);
    out.Text(kFilter, Key("LABEL", i + 1), label);
  }
  out.Int(kFilter, "FILTERRESETOFFSET", FILTERRESETOFFSET);
  for (int i = 0; i < positions; ++i) {
    out.Int(kFilter, "FILTER" + std::to_string(i + 1) + "SENSORBITS", FILTERSENSORBITS[i]);
    out.Int(kFilter, "FILTER" + std::to_string(i + 1) + "DELTA", FILTERDELTA[i]);
  }

  // The signed char widens to int in the call, so 3 is written as the digit "3" and not as a
  // character code.
  out.Int(kShutter, "SHUTTERMODE", SHUTTERMODE);
  out.Int(kShutter, "SHUTTERTYPE", SHUTTERTYPE);
  out.Int(kShutter, "SHUTTERCUSTOMBGMODE", SHUTTERCUSTOMBGMODE);
  out.Int(kShutter, "SHUTTERCUSTOMAQMODE", SHUTTERCUSTOMAQMODE);
  out.Float(kShutter, "SHUTTEROPENTIME", SHUTTEROPENTIME);
  out.Float(kShutter, "SHUTTERCLOSETIME", SHUTTERCLOSETIME);
  out.Float(kShutter, "SHUTTERFREQLIMIT", SHUTTERFREQLIMIT);

  out.Int(kWave, "NOTURRETS", NOTURRETS);
  for (int t = 0; t < kMaxTurrets; ++t) {
    // Unlike the reader, this does not replace a count out of range: a 0 is written as 0 without
    // grating keys, and reading it back gives three gratings.
    const int gratings = std::max(0, std::min(NOGRATS[t], static_cast<int>(kMaxGratings)));
    out.Int(kWave, TurretKey("NOGRATS", t), NOGRATS[t]);
    for (int g = 0; g < gratings; ++g) out.Float(kWave, Key(TurretKey("GRATLINES", t).c_str(), g + 1), GRATLINES[t][g]);
    for (int g = 0; g < gratings; ++g) {
      char blaze[kBlazeSize];
      // Limits the text to 31 characters in case it has no terminator. The cut to four characters
      // is made only in ReadFromFile.
      std::snprintf(blaze, sizeof blaze, "%.*s", kBlazeSize - 1, GRATBLAZE[t][g]);
      out.Text(kWave, Key(TurretKey("GRATBLAZE", t).c_str(), g + 1), blaze);
    }
    for (int g = 0; g < gratings; ++g) out.Int(kWave, Key(TurretKey("GRATOFFSET", t).c_str(), g + 1), GRATOFFSET[t][g]);
    for (int g = 0; g < gratings; ++g) out.Int(kWave, Key(TurretKey("GRATSTART", t).c_str(), g + 1), GRATSTART[t][g]);
  }

  // Checked before saving, so a refused key leaves the file on disk as it was. Neither outcome
  // changes the image, configPath or the valid flags.
  if (out.Failed()) return 1;
  return ini.SaveIni(file.c_str()) == 0 ? 0 : 1;
}
