// EEPROM images of the maker's spectrographs for each stored structure
// version the tests need, built from one table of field values.
#ifndef KELVO_SIM_SPECTRO_SIMSPECTROFIXTURES_H
#define KELVO_SIM_SPECTRO_SIMSPECTROFIXTURES_H

#include <string>
#include <vector>

#include "SimSpectroBus.h"

namespace spectrosim {

enum class FieldKind { Byte, Int, Float, Text, Blaze };

// One stored value. Blaze entries are placed by the layout rule of their
// version (turret, grating); every other entry sits at page and offset.
// A field is stored only in images of version fromMajor.fromMinor or newer.
struct FixtureField {
  std::string name;  // the image field, as the configuration image names it
  FieldKind kind;
  int page;
  int offset;
  int width;  // bytes of a text
  double number;
  std::string text;
  int fromMajor;
  int fromMinor;
  int turret;   // blaze entries, from 0
  int grating;  // blaze entries, from 0
};

// The structure versions there are images of.
const std::vector<std::string>& FixtureVersions();
// Every field of the images, the control address and version text excluded.
const std::vector<FixtureField>& FixtureFields();
// Whether version (major, minor) stores the field.
bool FixtureStores(const FixtureField& field, int major, int minor);
// Characters of a blaze text in that version.
int FixtureBlazeDigits(int major);
// The image of one version ("3.0" and so on): control address 16, the
// version text, and every field the version stores. Other bytes are erased.
EepromImage MakeFixture(const std::string& version);

}  // namespace spectrosim

#endif
