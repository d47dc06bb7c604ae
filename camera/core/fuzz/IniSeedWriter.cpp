// Writes the seed files of the INI fuzz targets with the library's INI
// document: a detector INI of a classic head and its controller, and a
// document of the kinds of values the library stores (text, numbers, flags).
#include <string>

#include "KelvoFuzzFiles.h"
#include "KelvoIniParser.h"

namespace {

struct Entry {
  const char* section;
  const char* key;
  const char* value;
};

// The first write that fails ends the function before SaveIni is reached, so a document with a
// missing entry is not saved. SaveIni and WriteString both report success as 0, which is turned
// into a bool here.
bool Save(const std::string& path, std::initializer_list<Entry> entries) {
  KelvoUtility::TKelvoIniParser ini;
  for (const Entry& e : entries)
    if (ini.WriteString(e.section, e.key, e.value) != 0) return false;
  return KelvoFuzz::SeedWritten(ini.SaveIni(path.c_str()) == 0, path);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = KelvoFuzz::SeedFolder(argc, argv);
  if (dir.empty()) return 2;

  // The entries refer to one another: Head and Controller name the sections DV420 and CC010, and
  // the Cooling value "Vacuum" is the key looked for in the section Cooling. Rename them together.
  // The file name is appended directly, so dir has to end in its separator.
  const bool detector = Save(dir + "detector.ini", {
      {"System", "Operation", "4"},
      {"System", "Head", "DV420"},
      {"System", "Controller", "CC010"},
      {"DV420", "Pixel", "26.5,24"},
      {"DV420", "Format", "1024x255"},
      {"DV420", "Type", "1"},
      {"DV420", "Falcor", "0"},
      {"DV420", "Gatrix", "1"},
      {"DV420", "PhotonCountingCCD", "1"},
      {"DV420", "EMCCDRegisterSize", "512"},
      {"DV420", "DummyPixels", "8,7,2,1"},
      {"DV420", "DataHShiftSpeed", "0.125,0.0625,0.125,0.25,0"},
      {"DV420", "DataVShiftSpeed", "16,8,4,0.0000001,2"},
      {"DV420", "DummyVShiftSpeed", "12"},
      {"DV420", "DummyHShiftSpeed", "1"},
      {"DV420", "FKVShiftSpeed", "8,4,2"},
      {"DV420", "Cooling", "Vacuum"},
      {"DV420", "TemperatureShutdown", "-80"},
      {"DV420", "IOCResetCompensationTimeMS", "7.5"},
      {"CC010", "ReadOutSpeeds", "16,8,4,2"},
      {"CC010", "PipeLine", "3,3,3,3,0,0,0,0"},
      {"Cooling", "Vacuum", "20,-100,28,-100"},
  });

  // The values cover a path with a space, a negative number, a flag and a fraction, and one
  // section name holds a space too.
  KelvoUtility::TKelvoIniParser ini;
  ini.WriteString("Spool", "Path", "/data/run 1");
  ini.WriteLong("Spool", "Count", -42);
  ini.WriteBoolean("Spool", "Enabled", true);
  ini.WriteDouble("Spool", "Exposure", 0.25);
  ini.WriteString("Grating 1", "Lines", "1200");
  ini.WriteString("Grating 1", "Blaze", "500nm");
  const bool document = KelvoFuzz::SeedWritten(ini.SaveIni((dir + "document.ini").c_str()) == 0, dir + "document.ini");
  // Both saves have run by now, so a failed first document does not keep the second from being
  // tried.
  return detector && document ? 0 : 1;
}
