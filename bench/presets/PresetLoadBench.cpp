// Cost of loading the preset modes (medians, ours and the reference taking
// turns).
//
// preset_load_64_modes: the store's load of a 64-mode preset file and a
// 64-mode user file for a camera type given as text (parse, validation
// against the DTD, the mode tables), against a bare parse and validation of
// the same two files with the XML library.
#include <libxml/parser.h>
#include <libxml/valid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "KelvoBench.h"
#include "KelvoPaths.h"
#include "ModalisXML.h"

namespace {

std::string WorkDir() {
  // An empty variable counts as unset. Taken as it is, it would put the work directory straight
  // under the file system root.
  const char* dir = std::getenv("KELVO_BENCH_DIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// Builds one camera type with 64 modes, named prefix plus 0 to 63. The differing prefixes keep the
// names in the preset file apart from those in the user file.
std::string Modes(const std::string& type, const std::string& prefix) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE modalis SYSTEM \"modalis.dtd\">\n<modalis>\n";
  text += "  <supported_camera type=\"" + type + "\">\n";
  for (int i = 0; i < 64; ++i) {
    // The gain grows with the index, from 0 for mode 0 to 630 for mode 63, so the modes differ in
    // more than their names.
    text += "    <mode_name name=\"" + prefix + std::to_string(i) + "\">\n"
            "      <mode_description>a mode of the benchmark</mode_description>\n"
            "      <output_amplifier>Electron Multiplying</output_amplifier>\n"
            "      <electron_multiplying_gain>" + std::to_string(10 * i) + "</electron_multiplying_gain>\n"
            "      <readout_rate>10</readout_rate>\n      <shift_speed>0.3</shift_speed>\n"
            "      <vertical_clock_amplitude>Normal</vertical_clock_amplitude>\n"
            "      <preamplifier_gain>2</preamplifier_gain>\n      <frame_transfer>ON</frame_transfer>\n"
            "    </mode_name>\n";
  }
  return text + "  </supported_camera>\n</modalis>\n";
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  KelvoBench::Require(static_cast<bool>(out), "cannot write " + path);
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool ParseAndValidate(const std::string& file, const std::string& dtdPath) {
  // These options do not load the external DTD named in the DOCTYPE, so the DTD is parsed
  // separately below and validated against explicitly.
  xmlDoc* doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
  xmlDtd* dtd = xmlParseDTD(nullptr, reinterpret_cast<const xmlChar*>(dtdPath.c_str()));
  xmlValidCtxt* context = xmlNewValidCtxt();
  // A file or DTD that failed to parse is null and stops the test before xmlValidateDtd, giving
  // false. The frees below accept null, so both outcomes share one way out.
  const bool valid = doc != nullptr && dtd != nullptr && xmlValidateDtd(context, doc, dtd) == 1;
  xmlFreeValidCtxt(context);
  // The DTD was parsed on its own and does not belong to the document, so each needs its own free.
  xmlFreeDtd(dtd);
  xmlFreeDoc(doc);
  return valid;
}

}  // namespace

int main() {
  // The process id keeps benchmarks that run at the same time in separate directories. mkdir also
  // fails on a directory that already exists, so a run does not start among old files.
  const std::string dir = WorkDir() + "/bench_presets_" + std::to_string(::getpid());
  KelvoBench::Require(::mkdir(dir.c_str(), 0755) == 0, "cannot make " + dir);
  KelvoBench::Require(::chdir(dir.c_str()) == 0, "cannot enter " + dir);
  Write(dir + "/modalis.dtd", Read(PRESET_DATA_DIR "/modalis.dtd"));
  Write(dir + "/presetmodes.xml", Modes("FalcorKV512", "preset "));
  Write(dir + "/user.xml", Modes("FalcorKV512", "user "));
  // The override is set before the store is first fetched, so the store's loads come after the
  // preset directory points at the files just written.
  KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::PresetModeDir, dir);

  MDXML& store = MDXML::Instance();
  const auto times = KelvoBench::Alternate(
      31,
      [&] {
        KelvoBench::Require(store.PopulateForCameraType("FalcorKV512", "user.xml", 8) == STATUS_SUCCESS, "load");
        // The count is checked inside the timed body, so a load that reports success but does not
        // hold the 64 user modes ends the benchmark instead of giving a figure.
        KelvoBench::Require(store.NumberOfModes(MDXML::kUser) == 64, "64 user modes");
      },
      [&] {
        // Both files are parsed in each turn because one load of the store covers both. The
        // reported rate is the inverse of the median: 4 ms per load reads as 250 loads/s.
        KelvoBench::Require(ParseAndValidate(dir + "/presetmodes.xml", dir + "/modalis.dtd"), "preset file");
        KelvoBench::Require(ParseAndValidate(dir + "/user.xml", dir + "/modalis.dtd"), "user file");
      });
  // Loads per second: two files of 64 modes each per load.
  KelvoBench::ReportThroughput("preset_load_64_modes", 1.0 / times.first.Median(), 1.0 / times.second.Median(),
                               "loads/s");
  // The files go first, since rmdir removes only an empty directory.
  for (const char* name : {"/modalis.dtd", "/presetmodes.xml", "/user.xml"}) std::remove((dir + name).c_str());
  ::rmdir(dir.c_str());
  return 0;
}
