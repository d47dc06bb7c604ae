/*
 * Builds EEPROM images for tests from one table of fields, each with its page, offset, value and
 * the first version that stores it. The table is made once, on first use; MakeFixture walks it for
 * every image, skips the fields newer than the asked version and writes the others as
 * little-endian numbers or as text. A further field of a known kind therefore needs only a row in
 * BuildFields. Blaze texts have no fixed offset: their width, and the place of the third one,
 * follow from the major version.
 */
#include "SimSpectroFixtures.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace spectrosim {

namespace {

// Where the gratings of each turret are stored: page, then the offsets of
// the lines, blazes, offsets and starts of grating 1, and of the grating
// count.
struct TurretPlace {
  int page;
  int count;
  int lines;
  int blaze;
  int offset;
  int start;
};
// Each list takes 12 bytes, three gratings of four, so the next one begins right behind it: 22,
// 34, 46 and 58 for the first turret. The other two turrets share page 2.
constexpr TurretPlace kTurrets[3] = {{1, 21, 22, 34, 46, 58}, {2, 128, 129, 141, 153, 165}, {2, 177, 178, 190, 202, 214}};
// From 3.0 the third blaze of each turret moved to the end of the page.
constexpr int kThirdBlaze[3] = {230, 235, 240};

// Storage order: BuildFields puts name k at byte 4 * k of the motor's page, so MAXSTEPS, with k =
// 4, sits at 16.
const char* const kMotorFields[5] = {"MINDUM", "MAXDUM", "DELDUM", "MINSTEPS", "MAXSTEPS"};
// Hole-search entries in the order kept, with their page-1 offsets.
constexpr int kHoleOffsets[18] = {150, 158, 154, 162, 166, 170, 178, 174, 182,
                                  186, 194, 190, 198, 202, 206, 214, 210, 218};

std::string Indexed(const char* name, int i) { return std::string(name) + "[" + std::to_string(i) + "]"; }
// Indexed("GRATLINES", 1, 2) gives GRATLINES[1][2].
std::string Indexed(const char* name, int i, int j) { return Indexed(name, i) + "[" + std::to_string(j) + "]"; }

// The rows must not overlap within a version: MakeFixture writes them in turn, so a later row
// would overwrite an earlier one.
std::vector<FixtureField> BuildFields() {
  std::vector<FixtureField> f;
  // The default version 0.0 means that every image stores the field. A double holds any 32-bit
  // integer exactly, so one number member serves all numeric kinds.
  auto num = [&f](std::string name, FieldKind kind, int page, int offset, double value, int major = 0, int minor = 0) {
    f.push_back({std::move(name), kind, page, offset, 0, value, "", major, minor, 0, 0});
  };
  auto text = [&f](std::string name, int page, int offset, int width, std::string value, int major = 0, int minor = 0) {
    f.push_back({std::move(name), FieldKind::Text, page, offset, width, 0, std::move(value), major, minor, 0, 0});
  };

  // These 20 characters fill bytes 1 to 20 without a terminator, and the version text starts at
  // 21, so a reader has to stop at the width.
  text("IDSTRING", 0, 1, 20, "Fixture Spectrograph");
  text("IVERNO", 0, 31, 10, "VR0042");
  text("DOM", 0, 41, 10, "03/04/2015");
  text("DATE", 0, 52, 10, "05/06/16");
  num("FOCLEN", FieldKind::Float, 0, 63, 0.3125);
  num("ANGDEV", FieldKind::Float, 0, 67, 12.5);
  num("FOCTLT", FieldKind::Float, 0, 71, 7.25);
  num("CURRWAVE", FieldKind::Float, 0, 75, 500.5);
  num("CURRSLIT[0]", FieldKind::Float, 0, 79, 50.0);
  num("CURRFILT", FieldKind::Int, 0, 83, 3);
  num("CURRMIR", FieldKind::Int, 0, 87, 1);
  // Step positions kept by the driver, not part of the image.
  num("wavelength steps", FieldKind::Int, 0, 91, 123456);
  num("slit 1 steps", FieldKind::Int, 0, 95, 222);
  num("CURRSLIT[1]", FieldKind::Float, 0, 99, 75.0, 1, 2);
  num("slit 2 steps", FieldKind::Int, 0, 103, 333);

  // The limits of a motor open page motor + 1. The value shows where it belongs: MAXDUM of motor 2
  // is 20000 + 200 + 7 = 20207.
  for (int motor = 0; motor < 5; ++motor) {
    const int major = motor == 4 ? 1 : 0, minor = motor == 4 ? 2 : 0;
    for (int k = 0; k < 5; ++k)
      num(Indexed(kMotorFields[k], motor), FieldKind::Int, motor + 1, 4 * k, 10000 * (k + 1) + 100 * motor + 7, major,
          minor);
  }

  num("TURRET", FieldKind::Byte, 1, 20, 2);
  num("DETOFFSET[0]", FieldKind::Int, 1, 70, 205);
  num("DETOFFSET[1]", FieldKind::Int, 1, 226, -17, 1, 4);
  const double poly[5] = {1.5e-10, -2.25e-7, 3.5e-4, 0.125, 350.5};
  for (int i = 0; i < 5; ++i) num(Indexed("POLY", i), FieldKind::Float, 1, 74 + 4 * i, poly[i]);
  num("Linear[0]", FieldKind::Float, 1, 94, 0.5);
  num("Linear[1]", FieldKind::Float, 1, 98, 1.5);
  for (int i = 0; i < 9; ++i) num(Indexed("Quadratic", i / 3, i % 3), FieldKind::Float, 1, 102 + 4 * i, 0.25 * (i + 1));
  num("SINPHASE", FieldKind::Float, 1, 138, 0.625, 1, 1);
  num("SINFREQUENCY", FieldKind::Float, 1, 142, 1500.0, 1, 1);
  num("SINAMPLITUDE", FieldKind::Float, 1, 146, 2.5, 1, 1);
  // The offsets do not simply ascend: entry 1 (711) is at 158 and entry 2 (722) at 154, so a
  // reader that assumes plain order swaps the two.
  for (int i = 0; i < 18; ++i) num(Indexed("holeSearch", i), FieldKind::Int, 1, kHoleOffsets[i], 700 + 11 * i, 1, 1);
  num("NOTURRETS", FieldKind::Byte, 1, 222, 3, 1, 1);

  const char* const blazes[3][3] = {{"12345", "500", "MIRR"}, {"250", "30000", "1000"}, {"1500", "750", "99999"}};
  for (int t = 0; t < 3; ++t) {
    const TurretPlace& p = kTurrets[t];
    num(Indexed("NOGRATS", t), FieldKind::Byte, p.page, p.count, 3, 1, 1);
    for (int g = 0; g < 3; ++g) {
      num(Indexed("GRATLINES", t, g), FieldKind::Float, p.page, p.lines + 4 * g, 150.0 * (t + 1) * (g + 1), 1, 1);
      // The offset stays 0 here because MakeFixture works it out from turret, grating and version.
      f.push_back({Indexed("GRATBLAZE", t, g), FieldKind::Blaze, p.page, 0, 0, 0, blazes[t][g], 1, 1, t, g});
      num(Indexed("GRATOFFSET", t, g), FieldKind::Int, p.page, p.offset + 4 * g, 10 * t + g - 5, 1, 1);
      num(Indexed("GRATSTART", t, g), FieldKind::Int, p.page, p.start + 4 * g, 100000 * g + 7 * t + 1, 1, 1);
    }
  }

  // A row holds x and y of the first point, then x and y of the second.
  const int points[2][4] = {{-100, 20, 900, 2000}, {-50, 15, 700, 1800}};
  for (int s = 0; s < 2; ++s) {
    const int major = s == 1 ? 1 : 0, minor = s == 1 ? 2 : 0, base = s == 0 ? 20 : 84;
    num(Indexed("POLYSLIT", s, 0) + ".x", FieldKind::Int, 2, base, points[s][0], major, minor);
    num(Indexed("POLYSLIT", s, 0) + ".y", FieldKind::Int, 2, base + 4, points[s][1], major, minor);
    num(Indexed("POLYSLIT", s, 1) + ".x", FieldKind::Int, 2, base + 8, points[s][2], major, minor);
    num(Indexed("POLYSLIT", s, 1) + ".y", FieldKind::Int, 2, base + 12, points[s][3], major, minor);
  }

  num("NOFILTS", FieldKind::Byte, 3, 20, 5);
  const char* const labels[5] = {"Red", "Green", "Blue", "ND0.5", "Longpass9"};
  for (int i = 0; i < 5; ++i) text(Indexed("LABEL", i), 3, 21 + 10 * i, 10, labels[i]);
  num("FILTERRESETOFFSET", FieldKind::Int, 3, 90, 170, 1, 3);
  for (int i = 0; i < 5; ++i) {
    num(Indexed("FILTERSENSORBITS", i), FieldKind::Byte, 3, 81 + i, 2 * i + 1, 1, 3);
    num(Indexed("FILTERDELTA", i), FieldKind::Int, 3, 94 + 4 * i, 900 * i, 1, 3);
  }

  num("SHUTTERMODE", FieldKind::Byte, 4, 128, 1, 1, 1);
  num("SHUTTERTYPE", FieldKind::Byte, 4, 129, 2, 1, 1);
  num("SHUTTEROPENTIME", FieldKind::Float, 4, 130, 15.5, 1, 1);
  num("SHUTTERCLOSETIME", FieldKind::Float, 4, 134, 16.5, 1, 1);
  num("SHUTTERFREQLIMIT", FieldKind::Float, 4, 138, 8.5, 1, 1);
  num("SHUTTERCUSTOMBGMODE", FieldKind::Byte, 4, 142, 2, 1, 1);
  num("SHUTTERCUSTOMAQMODE", FieldKind::Byte, 4, 143, 3, 1, 1);
  return f;
}

// Copies without a bounds check; offset + count must stay within the page.
void PutBytes(Page& page, int offset, const void* data, int count) {
  std::memcpy(page.data() + offset, data, static_cast<std::size_t>(count));
}

// A text takes its characters and, when there is room, a terminator.
void PutText(Page& page, int offset, int width, const std::string& text) {
  for (int i = 0; i < width; ++i) {
    // Bytes behind the terminator stay erased: "3.1" in a width of 10 writes four bytes and leaves
    // six.
    if (i > static_cast<int>(text.size())) break;
    page[static_cast<std::size_t>(offset + i)] = i < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[i]) : 0;
  }
}

}  // namespace

const std::vector<std::string>& FixtureVersions() {
  static const std::vector<std::string> versions = {"1.0", "1.1", "1.2", "1.3", "1.4", "2.7", "3.0", "3.1"};
  return versions;
}

const std::vector<FixtureField>& FixtureFields() {
  // The table lives until the program ends, so callers may keep references to its fields.
  static const std::vector<FixtureField> fields = BuildFields();
  return fields;
}

// The minor number counts only between equal majors: 3.0 stores a field that came with 1.4,
// although 0 is less than 4.
bool FixtureStores(const FixtureField& field, int major, int minor) {
  return major > field.fromMajor || (major == field.fromMajor && minor >= field.fromMinor);
}

int FixtureBlazeDigits(int major) { return major < 3 ? 4 : 5; }

EepromImage MakeFixture(const std::string& version) {
  int major = 0, minor = 0;
  // Text that does not parse leaves 0.0, and then only the fields without a first version are
  // written.
  std::sscanf(version.c_str(), "%d.%d", &major, &minor);
  EepromImage image;
  image.pages[0][0] = kCorvellaEngineAddress;
  PutText(image.pages[0], 21, 10, version);
  for (const FixtureField& field : FixtureFields()) {
    if (!FixtureStores(field, major, minor)) continue;
    Page& page = image.pages[static_cast<std::size_t>(field.page)];
    switch (field.kind) {
      case FieldKind::Byte:
        page[static_cast<std::size_t>(field.offset)] = static_cast<uint8_t>(field.number);
        break;
      case FieldKind::Int: {
        // The step through int32_t keeps negative values defined; -17 becomes FFFFFFEF and is
        // stored as EF FF FF FF.
        const uint32_t word = static_cast<uint32_t>(static_cast<int32_t>(field.number));
        const uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
        PutBytes(page, field.offset, bytes, 4);
        break;
      }
      case FieldKind::Float: {
        const float value = static_cast<float>(field.number);
        uint32_t word = 0;
        // Takes the bit pattern of the float, and the shifts below fix the byte order whatever the
        // host uses: 12.5 is stored as 00 00 48 41.
        std::memcpy(&word, &value, 4);
        const uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
        PutBytes(page, field.offset, bytes, 4);
        break;
      }
      case FieldKind::Text:
        PutText(page, field.offset, field.width, field.text);
        break;
      case FieldKind::Blaze: {
        // Exactly d bytes: the text cut to d characters, zero-padded.
        const int digits = FixtureBlazeDigits(major);
        // With five digits a third blaze at 34 + 2 * 5 = 44 would run into the grating offsets at
        // 46, hence its separate place from 3.0 on.
        const int offset = major >= 3 && field.grating == 2 ? kThirdBlaze[field.turret]
                                                             : kTurrets[field.turret].blaze + digits * field.grating;
        // Unlike PutText this writes the full width: "500" gets one zero in four digits and two in
        // five, while "12345" is cut to "1234" before 3.0.
        for (int i = 0; i < digits; ++i)
          page[static_cast<std::size_t>(offset + i)] =
              i < static_cast<int>(field.text.size()) ? static_cast<uint8_t>(field.text[i]) : 0;
        break;
      }
    }
  }
  return image;
}

}  // namespace spectrosim
