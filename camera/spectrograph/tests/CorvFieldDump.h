// Every field of a configuration image as name and text, named as the
// simulator's fixture table names them, so that tests and the peer check can
// compare whole images.
#ifndef KELVO_SPECTROGRAPH_TESTS_CORVFIELDDUMP_H
#define KELVO_SPECTROGRAPH_TESTS_CORVFIELDDUMP_H

#include <cstdio>
#include <map>
#include <string>

#include "EECorvData.h"

// Nine significant digits tell any two different float values apart, so equal texts mean equal
// numbers and a difference in the last bit still shows. An int passes through the double
// unchanged, since a double holds 32-bit integers exactly.
inline std::string DumpNumber(double value, bool isFloat) {
  char text[40];
  if (isFloat)
    std::snprintf(text, sizeof text, "%.9g", value);
  else
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return text;
}

// The lambdas i and f choose the number format, so a float field passed to i would lose its
// fraction before the comparison. The names built by at and at2 are the map's keys, for example
// GRATLINES[1][0]; a name used twice would silently overwrite the first entry.
inline std::map<std::string, std::string> DumpFields(const EECorvData& d) {
  std::map<std::string, std::string> out;
  auto i = [&out](const std::string& name, int value) { out[name] = DumpNumber(value, false); };
  auto f = [&out](const std::string& name, float value) { out[name] = DumpNumber(value, true); };
  auto at = [](const char* name, int a) { return std::string(name) + "[" + std::to_string(a) + "]"; };
  auto at2 = [&at](const char* name, int a, int b) { return at(name, a) + "[" + std::to_string(b) + "]"; };

  out["IDSTRING"] = d.IDSTRING;
  out["IVERNO"] = d.IVERNO;
  out["DOM"] = d.DOM;
  out["DATE"] = d.DATE;
  out["SVERNO"] = d.SVERNO;
  i("COMMADD", d.COMMADD);
  f("FOCLEN", d.FOCLEN);
  f("ANGDEV", d.ANGDEV);
  f("FOCTLT", d.FOCTLT);
  f("CURRWAVE", d.CURRWAVE);
  f("CURRSLIT[0]", d.CURRSLIT[0]);
  f("CURRSLIT[1]", d.CURRSLIT[1]);
  i("CURRFILT", d.CURRFILT);
  i("CURRMIR", d.CURRMIR);
  // The names and the array pointers below run in parallel: index k picks both, so an entry added
  // or moved in one list must be added or moved in the other.
  const char* const motorFields[5] = {"MINDUM", "MAXDUM", "DELDUM", "MINSTEPS", "MAXSTEPS"};
  const int* motorArrays[5] = {d.MINDUM, d.MAXDUM, d.DELDUM, d.MINSTEPS, d.MAXSTEPS};
  for (int k = 0; k < 5; ++k)
    for (int m = 0; m < 5; ++m) i(at(motorFields[k], m), motorArrays[k][m]);
  i("TURRET", d.TURRET);
  i("DETOFFSET[0]", d.DETOFFSET[0]);
  i("DETOFFSET[1]", d.DETOFFSET[1]);
  for (int k = 0; k < 5; ++k) f(at("POLY", k), d.POLY[k]);
  f("Linear[0]", d.Linear[0]);
  f("Linear[1]", d.Linear[1]);
  // One counter walks the 3 by 3 table row by row: k = 5 gives row 1, column 2.
  for (int k = 0; k < 9; ++k) f(at2("Quadratic", k / 3, k % 3), d.Quadratic[k / 3][k % 3]);
  f("SINPHASE", d.SINPHASE);
  f("SINFREQUENCY", d.SINFREQUENCY);
  f("SINAMPLITUDE", d.SINAMPLITUDE);
  for (int k = 0; k < HOLE_SEARCH_COUNT; ++k) i(at("holeSearch", k), d.holeSearch[k]);
  i("NOTURRETS", d.NOTURRETS);
  for (int t = 0; t < 3; ++t) {
    i(at("NOGRATS", t), d.NOGRATS[t]);
    for (int g = 0; g < 3; ++g) {
      f(at2("GRATLINES", t, g), d.GRATLINES[t][g]);
      // The length is bounded by the field size because a text that fills the whole field has no
      // terminator, and building the string from the pointer alone would read past it.
      out[at2("GRATBLAZE", t, g)] = std::string(d.GRATBLAZE[t][g], strnlen(d.GRATBLAZE[t][g], EECorvData::kBlazeSize));
      i(at2("GRATOFFSET", t, g), d.GRATOFFSET[t][g]);
      i(at2("GRATSTART", t, g), d.GRATSTART[t][g]);
    }
  }
  for (int s = 0; s < 2; ++s) {
    for (int p = 0; p < 2; ++p) {
      // Each point gives two entries, such as POLYSLIT[0][1].x and POLYSLIT[0][1].y.
      i(at2("POLYSLIT", s, p) + ".x", d.POLYSLIT[s][p].x);
      i(at2("POLYSLIT", s, p) + ".y", d.POLYSLIT[s][p].y);
    }
    for (int c = 0; c < 3; ++c) f(at2("slitCurve", s, c), d.slitCurve[s][c]);
  }
  i("NOFILTS", d.NOFILTS);
  for (int k = 0; k < EECorvData::kMaxFilters; ++k) {
    out[at("LABEL", k)] = std::string(d.LABEL[k], strnlen(d.LABEL[k], EECorvData::kLabelSize));
    i(at("FILTERSENSORBITS", k), d.FILTERSENSORBITS[k]);
    i(at("FILTERDELTA", k), d.FILTERDELTA[k]);
  }
  i("FILTERRESETOFFSET", d.FILTERRESETOFFSET);
  i("SHUTTERMODE", d.SHUTTERMODE);
  i("SHUTTERTYPE", d.SHUTTERTYPE);
  i("SHUTTERCUSTOMBGMODE", d.SHUTTERCUSTOMBGMODE);
  i("SHUTTERCUSTOMAQMODE", d.SHUTTERCUSTOMAQMODE);
  f("SHUTTEROPENTIME", d.SHUTTEROPENTIME);
  f("SHUTTERCLOSETIME", d.SHUTTERCLOSETIME);
  f("SHUTTERFREQLIMIT", d.SHUTTERFREQLIMIT);
  return out;
}

#endif
