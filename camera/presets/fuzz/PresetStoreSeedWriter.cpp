// Seeds of the preset-store fuzz target: the project's preset file and user
// files the store itself wrote (a mode with every parameter, a bare mode,
// and a file that also holds another camera's section); one of them with an
// entity declared in its internal subset and referenced in a value, and the
// two bytes of an overlong form that once made the store write a file it
// could not read back.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "KelvoClock.h"
#include "KelvoFuzzFiles.h"
#include "KelvoPaths.h"
#include "ModalisXML.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Write(const std::string& text, const std::string& to) {
  return KelvoFuzz::SeedWritten(
      !text.empty() && KelvoFuzz::WriteInput(to, reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), to);
}

bool Copy(const std::string& from, const std::string& to) { return Write(Read(from), to); }

// A written user file whose value is an entity of its internal subset.
bool WithInternalSubset(const std::string& from, const std::string& to) {
  std::string text = Read(from);
  const std::string doctype = "<!DOCTYPE modalis SYSTEM \"modalis.dtd\">";
  const std::string value = ">every parameter<";
  const std::size_t d = text.find(doctype), v = text.find(value);
  if (d == std::string::npos || v == std::string::npos || v < d) return KelvoFuzz::SeedWritten(false, to);
  text.replace(v, value.size(), ">&e;&e;&e;<");
  text.replace(d, doctype.size(), "<!DOCTYPE modalis SYSTEM \"modalis.dtd\" [<!ENTITY e \"every parameter\">]>");
  return Write(text, to);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = KelvoFuzz::SeedFolder(argc, argv);
  if (dir.empty() || ::chdir(dir.c_str()) != 0) return 1;
  KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::PresetModeDir, PRESET_DATA_DIR);
  KelvoUtility::SetManualTime(true);
  bool ok = Copy(PRESET_DATA_DIR "/presetmodes.xml", dir + "presets.xml");

  MDXML& store = MDXML::Instance();
  store.PopulateForCameraType("FalcorKV512", "one.xml", 7);
  ok = store.AddMode("Everything", 10, "every parameter", 15) == STATUS_SUCCESS && ok;
  ok = store.SetValue("Everything", "output_amplifier", "Electron Multiplying") == STATUS_SUCCESS && ok;
  ok = store.SetValue("Everything", "electron_multiplying_gain", 250) == STATUS_SUCCESS && ok;
  ok = store.SetValue("Everything", "readout_rate", 10.0f) == STATUS_SUCCESS && ok;
  ok = store.SetValue("Everything", "shift_speed", 0.3f) == STATUS_SUCCESS && ok;
  ok = store.SetValue("Everything", "vertical_clock_amplitude", "Normal") == STATUS_SUCCESS && ok;
  ok = store.SetValue("Everything", "preamplifier_gain", 2.0f) == STATUS_SUCCESS && ok;
  ok = store.SetValue("Everything", "frame_transfer", "ON & <off>") == STATUS_SUCCESS && ok;
  ok = store.AddMode("Bare", 4, "nothing stored", 14) == STATUS_SUCCESS && ok;
  ok = KelvoFuzz::SeedWritten(store.WriteToFile("one.xml", 7) == STATUS_SUCCESS, dir + "one.xml") && ok;
  ok = WithInternalSubset(dir + "one.xml", dir + "internal_subset.xml") && ok;
  ok = Write("\xC1\x96", dir + "overlong_description") && ok;

  // Another camera's section kept beside the first one's.
  ok = Copy(dir + "one.xml", dir + "two.xml") && ok;
  store.PopulateForCameraType("FalcorUltraKV888", "two.xml", 7);
  ok = store.AddMode("Second", 6, "the other camera", 16) == STATUS_SUCCESS && ok;
  ok = KelvoFuzz::SeedWritten(store.WriteToFile("two.xml", 7) == STATUS_SUCCESS, dir + "two.xml") && ok;
  return ok ? 0 : 1;
}
